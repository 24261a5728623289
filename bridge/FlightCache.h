#pragma once
// Answers kept per key for a while, with one fetch at a time per key: callers that ask for a
// key while its fetch runs wait for that fetch and share its outcome. Failures, and answers the
// lifetime function gives no time, are shared with those waiting but never kept, so the next
// caller tries again. An expired answer stays at hand for a grace time, for callers that would rather have an
// old answer than none.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/ExpiringMap.h"
#include "bridge/Outcome.h"

template <class Value>
class FlightCache {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // How long an answer stays fresh, when it is not the cache's one time for all; zero: not kept.
    using Lifetime = std::function<Clock::duration(const Value&)>;

    // A kept answer and whether it is still fresh.
    struct Kept {
        Value value;
        bool fresh = false;
    };

    FlightCache(Clock::duration ttl, std::size_t capacity, Now now = Clock::now, Lifetime lifetime = {},
                Clock::duration grace = {})
        : ttl_(ttl), grace_(grace), now_(std::move(now)), lifetime_(std::move(lifetime)), entries_(capacity) {}

    // Fetches still under way on their own threads finish before the cache goes.
    ~FlightCache() {
        std::list<std::future<void>> running;
        {
            std::lock_guard lock(mutex_);
            running.swap(background_);
        }
    }

    FlightCache(const FlightCache&) = delete;
    FlightCache& operator=(const FlightCache&) = delete;

    // The fresh answer for key, else the outcome of a fetch run on the caller's thread (or of the
    // one already under way).
    template <class Fetch>
    Outcome<Value> Get(const std::string& key, Fetch&& fetch) {
        std::unique_lock lock(mutex_);
        if (const Value* fresh = Fresh(key)) return Outcome<Value>::Ok(*fresh);
        if (const auto it = flights_.find(key); it != flights_.end()) {
            const std::shared_ptr<Flight> flight = it->second;
            done_.wait(lock, [&] { return flight->done; });
            return flight->outcome;
        }
        const auto flight = Start(key);
        lock.unlock();
        Land(key, flight, Run(fetch));
        return flight->outcome;
    }

    // The same, but a new fetch runs on a thread of its own and the caller waits for the fetch
    // only until `patience` after it began, and never past `deadline`: nothing when it is still
    // under way by then. Its outcome is kept when it lands, for later callers. The patience and
    // the deadline are real time, whatever clock the cache's ages follow.
    template <class Fetch>
    std::optional<Outcome<Value>> Get(
        const std::string& key, Fetch fetch, std::chrono::milliseconds patience,
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
        std::unique_lock lock(mutex_);
        if (const Value* fresh = Fresh(key)) return Outcome<Value>::Ok(*fresh);
        std::shared_ptr<Flight> flight;
        if (const auto it = flights_.find(key); it != flights_.end()) {
            flight = it->second;
        } else {
            flight = Start(key);
            std::erase_if(background_, [](const std::future<void>& f) {
                return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
            try {
                background_.push_back(std::async(
                    std::launch::async,
                    [this, key, flight, fetch = std::move(fetch)]() mutable { Land(key, flight, Run(fetch)); }));
            } catch (...) {
                // No thread to run it on: the flight ends at once, failed.
                lock.unlock();
                Land(key, flight, Outcome<Value>::Fail("no thread for the fetch"));
                return flight->outcome;
            }
        }
        const auto until = deadline - flight->began > patience ? flight->began + patience : deadline;
        if (!done_.wait_until(lock, until, [&] { return flight->done; })) return std::nullopt;
        return flight->outcome;
    }

    // Whether a fetch for key has been under way for at least `patience` (real time).
    bool Overdue(const std::string& key, std::chrono::milliseconds patience) const {
        std::lock_guard lock(mutex_);
        const auto it = flights_.find(key);
        return it != flights_.end() && std::chrono::steady_clock::now() - it->second->began >= patience;
    }

    // The answer kept for key, fresh or expired less than the grace time ago.
    std::optional<Kept> Last(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto now = now_();
        const Entry* entry = entries_.Find(key, now);
        if (!entry) return std::nullopt;
        return Kept{entry->value, now < entry->expires};
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return entries_.Size();
    }

private:
    struct Entry {
        Value value;
        Clock::time_point expires;
    };
    struct Flight {
        bool done = false;
        Outcome<Value> outcome;
        std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    };

    const Value* Fresh(const std::string& key) const {
        const auto now = now_();
        const Entry* entry = entries_.Find(key, now);
        return entry && now < entry->expires ? &entry->value : nullptr;
    }

    std::shared_ptr<Flight> Start(const std::string& key) {
        auto flight = std::make_shared<Flight>();
        flights_.emplace(key, flight);
        return flight;
    }

    // Whatever the fetch throws becomes a failure, so that the flight always lands and nobody
    // waits for it for ever.
    template <class Fetch>
    static Outcome<Value> Run(Fetch& fetch) {
        try {
            return fetch();
        } catch (const std::exception& e) {
            return Outcome<Value>::Fail(e.what());
        } catch (...) {
            return Outcome<Value>::Fail("the fetch failed");
        }
    }

    void Land(const std::string& key, const std::shared_ptr<Flight>& flight, Outcome<Value> outcome) {
        std::lock_guard lock(mutex_);
        flight->outcome = std::move(outcome);
        flight->done = true;
        flights_.erase(key);
        done_.notify_all();
        const Outcome<Value>& landed = flight->outcome;
        if (!landed) return;
        const Clock::duration ttl = lifetime_ ? lifetime_(*landed.value) : ttl_;
        if (ttl > Clock::duration::zero()) Store(key, *landed.value, ttl);
    }

    // An answer stays at hand until its grace time is over; the fullest cache drops first the
    // answers past it, then the one that expires soonest.
    void Store(const std::string& key, const Value& value, Clock::duration ttl) {
        const auto now = now_();
        entries_.Put(key, Entry{value, now + ttl}, now + ttl + grace_, now);
    }

    const Clock::duration ttl_;
    const Clock::duration grace_;
    const Now now_;
    const Lifetime lifetime_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    ExpiringMap<Entry, Clock> entries_;
    std::map<std::string, std::shared_ptr<Flight>> flights_;
    std::list<std::future<void>> background_;  // fetches running on their own threads
};
