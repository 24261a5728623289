/*
 * Keeps the error text of 400 answers by key until their hold expires.
 */
#include "bridge/Refusals.h"

#include <algorithm>

void Refusals::Note(const std::string& key, const FetchOutcome& answer) {
    if (answer.status != 400) return;
    // Without Retry-After this is 300 seconds; longer waits are cut to 86400.
    const std::chrono::seconds hold = std::min(answer.retryAfter.value_or(kHoldOff), kLongest);
    std::lock_guard lock(mutex_);
    const auto now = now_();
    held_.Put(key, answer.error, now + hold, now);
}

std::optional<std::string> Refusals::Find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const std::string* reason = held_.Find(key, now_());
    if (!reason) return std::nullopt;
    return *reason;
}
