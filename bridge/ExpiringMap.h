#pragma once
// Values by key, each until a time of its own, at most a given number of them. Not locked: its
// owner locks.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>

template <class Value, class Clock = std::chrono::steady_clock>
class ExpiringMap {
public:
    explicit ExpiringMap(std::size_t capacity) : capacity_(capacity) {}

    // Past the capacity, values that have ended go first, then the one that ends soonest.
    void Put(const std::string& key, Value value, typename Clock::time_point until, typename Clock::time_point now) {
        if (items_.size() >= capacity_ && !items_.contains(key)) {
            std::erase_if(items_, [&](const auto& item) { return item.second.until <= now; });
            if (items_.size() >= capacity_ && !items_.empty()) {
                auto soonest = items_.begin();
                for (auto it = items_.begin(); it != items_.end(); ++it) {
                    if (it->second.until < soonest->second.until) soonest = it;
                }
                items_.erase(soonest);
            }
        }
        if (capacity_ > 0) items_.insert_or_assign(key, Item{std::move(value), until});
    }

    // The value while it has not ended.
    const Value* Find(const std::string& key, typename Clock::time_point now) const {
        const auto it = items_.find(key);
        return it != items_.end() && now < it->second.until ? &it->second.value : nullptr;
    }

    std::size_t Size() const { return items_.size(); }

private:
    struct Item {
        Value value;
        typename Clock::time_point until;
    };
    const std::size_t capacity_;
    std::map<std::string, Item> items_;
};
