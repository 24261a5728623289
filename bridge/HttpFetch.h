#pragma once
// One blocking GET of a JSON answer from the forecast API, through libcurl.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/Outcome.h"
#include "platform/Curl.h"

// The body of a 2xx answer, or why there is none (for another status, with the reason the
// service's JSON error answer gives); for an answer of another status, that status and the wait
// its Retry-After header asks for.
struct FetchOutcome : Outcome<std::string> {
    // Implicit, so that a fetcher may answer with a plain outcome.
    FetchOutcome(Outcome<std::string> outcome = {}) : Outcome(std::move(outcome)) {}
    int status = 0;  // 0 when no answer came
    std::optional<std::chrono::seconds> retryAfter;
};

using Fetcher = std::function<FetchOutcome(const std::string& url)>;

// Under the bridge's own limits (Options.h); a cancel flag set in them ends the transfer early
// (within about a second) as a failure.
FetchOutcome httpGet(const std::string& url, const TransferLimits& limits);
