// One answer per key for a while; concurrent callers share one fetch; failures are not kept.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/FlightCache.h"

namespace {

using namespace std::chrono_literals;

struct FakeClock {
    FlightCache<int>::Clock::time_point now{};
    FlightCache<int>::Now fn() {
        return [this] { return now; };
    }
};

TEST(FlightCache, KeepsAnAnswerUntilItExpires) {
    FakeClock clock;
    FlightCache<int> cache(600s, 10, clock.fn());
    int calls = 0;
    const auto fetch = [&] { return Outcome<int>::Ok(++calls); };
    EXPECT_EQ(*cache.Get("a", fetch).value, 1);
    clock.now += 599s;
    EXPECT_EQ(*cache.Get("a", fetch).value, 1);
    clock.now += 1s;
    EXPECT_EQ(*cache.Get("a", fetch).value, 2);
    EXPECT_EQ(*cache.Get("b", fetch).value, 3);
}

TEST(FlightCache, FailuresAreNotKeptAndAnExpiredAnswerIsNotServedInstead) {
    FakeClock clock;
    FlightCache<int> cache(600s, 10, clock.fn());
    EXPECT_TRUE(cache.Get("a", [] { return Outcome<int>::Ok(7); }));
    clock.now += 601s;
    const auto failed = cache.Get("a", [] { return Outcome<int>::Fail("down"); });
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error, "down");
    EXPECT_EQ(*cache.Get("a", [] { return Outcome<int>::Ok(8); }).value, 8);
    const auto thrown = cache.Get("b", []() -> Outcome<int> { throw std::runtime_error("boom"); });
    EXPECT_EQ(thrown.error, "boom");
}

TEST(FlightCache, ConcurrentCallersForOneKeyShareOneFetch) {
    FlightCache<int> cache(600s, 10);
    std::atomic<int> calls{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<int> got(40, 0);
    for (int i = 0; i < 40; ++i) {
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            const auto r = cache.Get(i % 2 ? "odd" : "even", [&] {
                ++calls;
                std::this_thread::sleep_for(100ms);
                return Outcome<int>::Ok(42);
            });
            got[i] = r ? *r.value : -1;
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 2);
    for (const int v : got) EXPECT_EQ(v, 42);
}

TEST(FlightCache, WaitersShareAFailureAndTheNextCallerTriesAgain) {
    FlightCache<int> cache(600s, 10);
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    for (int i = 0; i < 10; ++i) {
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            const auto r = cache.Get("k", [&] {
                ++calls;
                std::this_thread::sleep_for(100ms);
                return Outcome<int>::Fail("down");
            });
            failures += !r;
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 10);
    EXPECT_LT(calls.load(), 10);  // the threads overlapped in the fetch
    EXPECT_TRUE(cache.Get("k", [] { return Outcome<int>::Ok(1); }));
}

TEST(FlightCache, HoldsNoMoreThanItsCapacity) {
    FakeClock clock;
    FlightCache<int> cache(600s, 3, clock.fn());
    for (int i = 0; i < 100; ++i) {
        clock.now += 1s;
        cache.Get(std::to_string(i), [i] { return Outcome<int>::Ok(i); });
    }
    EXPECT_EQ(cache.Size(), 3u);
    int calls = 0;
    cache.Get("99", [&] { return Outcome<int>::Ok(++calls); });  // the newest is still kept
    EXPECT_EQ(calls, 0);
}

}  // namespace

namespace {

TEST(FlightCache, AnswersTheKeepTestTurnsDownAreAskedForAgain) {
    FlightCache<int> cache(600s, 10, FlightCache<int>::Clock::now, [](const int& v) { return v > 0; });
    int calls = 0;
    EXPECT_EQ(*cache.Get("k", [&] { return Outcome<int>::Ok(-(++calls)); }).value, -1);
    EXPECT_EQ(*cache.Get("k", [&] { return Outcome<int>::Ok(++calls); }).value, 2);
    EXPECT_EQ(*cache.Get("k", [&] { return Outcome<int>::Ok(++calls); }).value, 2);
}

}  // namespace
