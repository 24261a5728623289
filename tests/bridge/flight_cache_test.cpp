// One answer per key for a while; concurrent callers share one fetch; failures are not kept; a
// flight always lands; callers with little patience leave a slow fetch running.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "bridge/FlightCache.h"

namespace {

using namespace std::chrono_literals;

// Test time moves only when a test changes now. The function from fn() holds a pointer to this
// object, so the clock must outlive the cache that uses it; the tests declare it first.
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
    // At 599 s the answer is inside its 600 s lifetime and the counter stays at 1. One second
    // later its age equals the lifetime, which already counts as expired, so the fetch runs again
    // and gives 2.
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
}

// Whatever a fetch throws, its flight lands as a failure: neither its callers nor later ones for
// that key wait for ever, and the next caller fetches again.
TEST(FlightCache, AFlightLandsWhateverItsFetchThrows) {
    struct NotAnException {};
    // Only the first of these throws something derived from std::exception. A handler for that
    // type alone would miss the int, the plain struct and the string.
    const std::function<Outcome<int>()> throwers[] = {
        []() -> Outcome<int> { throw std::runtime_error("boom"); },
        []() -> Outcome<int> { throw 42; },
        []() -> Outcome<int> { throw NotAnException{}; },
        []() -> Outcome<int> { throw std::string("text"); },
    };
    FlightCache<int> cache(600s, 10);
    int n = 0;
    for (const auto& thrower : throwers) {
        SCOPED_TRACE(n);
        const std::string key = std::to_string(n++);
        // Callers who join the flight while it runs share its failure.
        std::atomic<bool> started{false};
        std::atomic<int> failures{0};
        // Setting started before the sleep lets the main thread add the other three callers only
        // once a flight is under way, and the 50 ms give them time to join it. A caller that comes
        // too late runs the thrower itself and fails too, so the count of 4 does not depend on
        // timing.
        const auto slowThrower = [&] {
            started = true;
            std::this_thread::sleep_for(50ms);
            return thrower();
        };
        std::vector<std::thread> callers;
        callers.emplace_back([&] { failures += !cache.Get(key, slowThrower); });
        while (!started) std::this_thread::yield();
        for (int i = 0; i < 3; ++i) callers.emplace_back([&] { failures += !cache.Get(key, slowThrower); });
        for (auto& t : callers) t.join();
        EXPECT_EQ(failures.load(), 4);
        EXPECT_EQ(*cache.Get(key, [] { return Outcome<int>::Ok(5); }).value, 5);

        // On a thread of its own, too.
        const auto background = cache.Get("b" + key, thrower, 5s);
        ASSERT_TRUE(background.has_value());
        EXPECT_FALSE(*background);
        EXPECT_FALSE(background->error.empty());
        EXPECT_EQ(*cache
                       .Get(
                           "b" + key, [] { return Outcome<int>::Ok(6); }, 5s)
                       ->value,
                  6);
    }
    // The text of a standard exception becomes the failure's error.
    EXPECT_EQ(cache.Get("x", throwers[0]).error, "boom");
}

TEST(FlightCache, ConcurrentCallersForOneKeyShareOneFetch) {
    FlightCache<int> cache(600s, 10);
    std::atomic<int> calls{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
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
    // Two keys, so two fetches for 40 callers. This holds however the threads are scheduled: one
    // that arrives after the landing finds the kept 42.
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
    // Not exactly 1, because a failure is not kept: a thread that arrives after the first flight
    // has landed starts another.
    EXPECT_LT(calls.load(), 10);  // the threads overlapped in the fetch
    EXPECT_TRUE(cache.Get("k", [] { return Outcome<int>::Ok(1); }));
}

TEST(FlightCache, HoldsNoMoreThanItsCapacity) {
    FakeClock clock;
    FlightCache<int> cache(600s, 3, clock.fn());
    for (int i = 0; i < 100; ++i) {
        // Gives each entry its own age, so that "newest" has a meaning. The whole loop spans 100
        // s, well inside the 600 s lifetime, so entries go because of the capacity of 3 and not by
        // expiry.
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

TEST(FlightCache, AnswersGivenNoLifetimeAreAskedForAgain) {
    // The fourth argument sets the lifetime from the answer itself. Here -1 gets 0 s and is
    // fetched again at once, while 2 gets 600 s, so the third call returns it without running its
    // fetch.
    FlightCache<int> cache(600s, 10, FlightCache<int>::Clock::now,
                           [](const int& v) { return v > 0 ? FlightCache<int>::Clock::duration(600s) : 0s; });
    int calls = 0;
    EXPECT_EQ(*cache.Get("k", [&] { return Outcome<int>::Ok(-(++calls)); }).value, -1);
    EXPECT_EQ(*cache.Get("k", [&] { return Outcome<int>::Ok(++calls); }).value, 2);
    EXPECT_EQ(*cache.Get("k", [&] { return Outcome<int>::Ok(++calls); }).value, 2);
}

}  // namespace

namespace {

TEST(FlightCache, AnExpiredAnswerStaysAtHandForItsGraceTime) {
    FakeClock clock;
    FlightCache<int> cache(600s, 10, clock.fn(), {}, 3600s);
    EXPECT_FALSE(cache.Last("k"));
    cache.Get("k", [] { return Outcome<int>::Ok(1); });
    struct Case {
        std::chrono::seconds age;
        bool atHand, fresh;
    };
    // Both limits are exclusive: fresh ends at exactly 600 s, and the grace time ends at 600 +
    // 3600 = 4200 s.
    const Case cases[] = {
        {0s, true, true}, {599s, true, true}, {600s, true, false}, {4199s, true, false}, {4200s, false, false}};
    for (const Case& c : cases) {
        clock.now = {};
        clock.now += c.age;
        const auto last = cache.Last("k");
        ASSERT_EQ(last.has_value(), c.atHand) << c.age.count();
        if (last) {
            EXPECT_EQ(last->value, 1);
            EXPECT_EQ(last->fresh, c.fresh) << c.age.count();
        }
    }
    // A failed fetch leaves the old answer where it was.
    clock.now = {};
    // The entry was stored at time zero, so it is now expired but within its grace. The last case
    // looked at it at 4200 s, so this also relies on Last not removing an entry it finds too old.
    clock.now += 700s;
    EXPECT_FALSE(cache.Get("k", [] { return Outcome<int>::Fail("down"); }));
    EXPECT_EQ(cache.Last("k")->value, 1);
}

TEST(FlightCache, ImpatientCallersLeaveASlowFetchRunningAndItsAnswerIsKept) {
    FlightCache<int> cache(600s, 10);
    std::promise<void> release;
    // A shared_future can be copied, so the fetch can carry its own copy; a plain future would
    // make the lambda move-only.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    const auto slow = [&calls, released] {
        ++calls;
        released.wait();
        return Outcome<int>::Ok(7);
    };
    EXPECT_FALSE(cache.Get("k", slow, 50ms).has_value());
    // Later callers find the flight past its patience and do not wait, nor start another.
    EXPECT_FALSE(cache.Get("k", slow, 50ms).has_value());
    EXPECT_EQ(calls.load(), 1);
    // Must come before the next call, which has no time limit and would otherwise wait for ever on
    // the held fetch. That call's own fetch would give -1, so a 7 shows that it was not run.
    release.set_value();
    // A patient caller joins the flight and gets its answer, which is then kept.
    EXPECT_EQ(*cache.Get("k", [] { return Outcome<int>::Ok(-1); }).value, 7);
    EXPECT_EQ(*cache.Get("k", slow, 50ms)->value, 7);
    EXPECT_EQ(calls.load(), 1);
}

TEST(FlightCache, AFetchStillRunningEndsBeforeTheCacheGoes) {
    std::atomic<bool> finished{false};
    {
        // The inner scope destroys the cache while the fetch is still asleep: with a patience of 0
        // ms, Get returns long before the 100 ms are over. The flag is declared outside because
        // the fetch writes to it during that destruction.
        FlightCache<int> cache(600s, 10);
        const auto slow = [&finished] {
            std::this_thread::sleep_for(100ms);
            finished = true;
            return Outcome<int>::Ok(1);
        };
        EXPECT_FALSE(cache.Get("k", slow, 0ms).has_value());
    }
    // True only if the cache's destructor waited for the running fetch.
    EXPECT_TRUE(finished.load());
}

}  // namespace
