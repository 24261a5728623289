#pragma once
// One blocking GET of a JSON answer from the forecast API, through libcurl.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/Outcome.h"

// The widget's own download limits, so a dead service cannot hold a request for longer than
// the widget would wait. The bridge runs with shorter ones (see Options.h).
struct FetchLimits {
    long connectSeconds = 10;
    long stallSeconds = 10;   // no byte arriving
    long totalSeconds = 20;   // the whole transfer
    long maxBytes = 1 << 20;  // a forecast answer is a few kB
};

// The body of a 2xx answer, or why there is none (for another status, with the reason the
// service's JSON error answer gives); for an answer of another status, that status and the wait
// its Retry-After header asks for.
struct FetchOutcome : Outcome<std::string> {
    // Implicit, so that a fetcher may answer with a plain outcome.
    FetchOutcome(Outcome<std::string> outcome = {}) : Outcome(std::move(outcome)) {}  // NOLINT(google-explicit-constructor)
    int status = 0;  // 0 when no answer came
    std::optional<std::chrono::seconds> retryAfter;
};

using Fetcher = std::function<FetchOutcome(const std::string& url)>;

// cancel, when given and set, ends the transfer early (within about a second) as a failure.
FetchOutcome httpGet(const std::string& url, const FetchLimits& limits, const std::atomic<bool>* cancel = nullptr);
