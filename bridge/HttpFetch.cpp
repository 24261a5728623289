#include "bridge/HttpFetch.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

FetchOutcome httpGet(const std::string& url, const TransferLimits& limits) {
    using R = Outcome<std::string>;
    std::string body;
    const auto append = [&body](std::string_view piece) {
        body += piece;
        return true;
    };
    CurlGet get(url, limits, "oblakin-bridge/" OBLAKIN_VERSION, append);
    if (get.handle()) curl_easy_setopt(get.handle(), CURLOPT_ACCEPT_ENCODING, "");

    const CURLcode rc = get.Perform();
    if (get.TooLarge()) return R::Fail("the answer is larger than expected");
    if (rc == CURLE_ABORTED_BY_CALLBACK) return R::Fail("the bridge is stopping");
    if (rc != CURLE_OK) return R::Fail(get.Error());
    const long status = get.Status();
    if (status < 200 || status > 299) {
        // The API says why in {"error":true,"reason":"..."}.
        std::string why = "HTTP status " + std::to_string(status);
        const auto answer = nlohmann::json::parse(body, nullptr, false);
        if (answer.is_object() && answer.contains("reason") && answer["reason"].is_string())
            why += ": " + answer["reason"].get<std::string>();
        FetchOutcome refused = R::Fail(std::move(why));
        refused.status = static_cast<int>(status);
        // Seconds or an HTTP date, as seconds from now; libcurl gives 0 when the header is absent
        // (and for "Retry-After: 0", which then counts as absent too).
        curl_off_t retryAfter = 0;
        if (curl_easy_getinfo(get.handle(), CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
            refused.retryAfter = std::chrono::seconds(retryAfter);
        return refused;
    }
    return R::Ok(std::move(body));
}
