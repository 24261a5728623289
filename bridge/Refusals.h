#pragma once
// The places the forecast service refused to answer for (400: a request it cannot serve), so
// that it is not asked about them again for a while: asking again at once only repeats the
// refusal. A 429 (its limits passed) concerns every place: the upstream budget holds it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/ExpiringMap.h"
#include "bridge/HttpFetch.h"

class Refusals {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // How long a refusal holds when it names no Retry-After, and the longest one honoured (a
    // day).
    static constexpr std::chrono::seconds kHoldOff{300};
    static constexpr std::chrono::seconds kLongest{86400};

    Refusals(std::size_t capacity, Now now) : now_(std::move(now)), held_(capacity) {}

    // Remembers the answer for key when it is a refusal; other outcomes change nothing.
    void Note(const std::string& key, const FetchOutcome& answer);

    // The refusal's reason while it holds.
    std::optional<std::string> Find(const std::string& key) const;

private:
    const Now now_;
    mutable std::mutex mutex_;
    ExpiringMap<std::string, Clock> held_;
};
