#pragma once
// Answers kept per key for a while, with one fetch at a time per key: callers that ask for a
// key while its fetch runs wait for that fetch and share its outcome. Failures, and answers the
// keep test turns down, are shared with those waiting but never kept, so the next caller tries
// again.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/Outcome.h"

template <class Value>
class FlightCache {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    using Keep = std::function<bool(const Value&)>;

    FlightCache(Clock::duration ttl, std::size_t capacity, Now now = Clock::now, Keep keep = {})
        : ttl_(ttl), capacity_(capacity), now_(std::move(now)), keep_(std::move(keep)) {}

    template <class Fetch>
    Outcome<Value> Get(const std::string& key, Fetch&& fetch) {
        std::unique_lock lock(mutex_);
        if (const auto it = entries_.find(key); it != entries_.end()) {
            if (now_() < it->second.expires) return Outcome<Value>::Ok(it->second.value);
            entries_.erase(it);
        }
        if (const auto it = flights_.find(key); it != flights_.end()) {
            const std::shared_ptr<Flight> flight = it->second;
            done_.wait(lock, [&] { return flight->done; });
            return flight->outcome;
        }
        const auto flight = std::make_shared<Flight>();
        flights_.emplace(key, flight);
        lock.unlock();

        Outcome<Value> outcome;
        try {
            outcome = fetch();
        } catch (const std::exception& e) {
            outcome = Outcome<Value>::Fail(e.what());
        }

        lock.lock();
        if (outcome && (!keep_ || keep_(*outcome.value))) Store(key, *outcome.value);
        flight->outcome = outcome;
        flight->done = true;
        flights_.erase(key);
        done_.notify_all();
        return outcome;
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        Value value;
        Clock::time_point expires;
    };
    struct Flight {
        bool done = false;
        Outcome<Value> outcome;
    };

    // Keeps at most capacity_ answers: expired ones go first, then the one that expires soonest.
    void Store(const std::string& key, const Value& value) {
        const auto now = now_();
        if (entries_.size() >= capacity_ && !entries_.contains(key)) {
            std::erase_if(entries_, [&](const auto& e) { return e.second.expires <= now; });
            if (entries_.size() >= capacity_) {
                auto oldest = entries_.begin();
                for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                    if (it->second.expires < oldest->second.expires) oldest = it;
                }
                if (oldest != entries_.end()) entries_.erase(oldest);
            }
        }
        if (capacity_ > 0) entries_.insert_or_assign(key, Entry{value, now + ttl_});
    }

    const Clock::duration ttl_;
    const std::size_t capacity_;
    const Now now_;
    const Keep keep_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::shared_ptr<Flight>> flights_;
};
