/*
 * Performs one blocking GET with libcurl and turns every ending into a FetchOutcome. While the
 * transfer runs, libcurl calls Write to gather the body in a Sink on the caller's stack and, when
 * a cancel flag was given, Progress to ask whether to stop. Afterwards the result is sorted: first
 * the endings these callbacks forced, then other transfer errors, then statuses outside 2xx, and
 * last the body itself.
 */
#include "bridge/HttpFetch.h"

#include <curl/curl.h>

#include <memory>

#include <nlohmann/json.hpp>

namespace {

struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool overflow = false;
};

// Taking fewer bytes than offered makes libcurl end the transfer with a write error, so returning
// 0 stops it; overflow records the real cause for httpGet. A body of exactly cap bytes passes:
// with cap 1048576 and 1048000 held, 576 more fit, 577 do not.
std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // The size may not be announced, so the cap is checked as the body streams in.
    if (sink->body.size() + n > sink->cap) {
        sink->overflow = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

// libcurl asks at least once a second, also while nothing arrives.
int Progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

FetchOutcome httpGet(const std::string& url, const FetchLimits& limits, const std::atomic<bool>* cancel) {
    using R = Outcome<std::string>;
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return R::Fail("cannot start a transfer");
    CURL* c = curl.get();
    Sink sink;
    sink.cap = static_cast<std::size_t>(limits.maxBytes);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "oblakin-bridge/" OBLAKIN_VERSION);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // many threads; no SIGALRM for name look-ups
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);
    // Refuses an announced size over the cap before the body is read; Write covers the rest.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (cancel) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
        // Progress calls are off by default; without this the cancel flag would never be looked
        // at.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode rc = curl_easy_perform(c);
    // Overflow is tested before the general case, where it would show up only as a write error.
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) return R::Fail("the answer is larger than expected");
    if (rc == CURLE_ABORTED_BY_CALLBACK) return R::Fail("the bridge is stopping");
    if (rc != CURLE_OK) return R::Fail(error[0] ? error : curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        // The API says why in {"error":true,"reason":"..."}.
        std::string why = "HTTP status " + std::to_string(status);
        // Without exceptions, a body that is not JSON parses to a discarded value, which is no
        // object, so the bare status text stands.
        const auto answer = nlohmann::json::parse(sink.body, nullptr, false);
        if (answer.is_object() && answer.contains("reason") && answer["reason"].is_string())
            why += ": " + answer["reason"].get<std::string>();
        FetchOutcome refused = R::Fail(std::move(why));
        // Set only here: transfer failures and 2xx answers both leave status at 0.
        refused.status = static_cast<int>(status);
        // Seconds or an HTTP date, as seconds from now; libcurl gives 0 when the header is absent
        // (and for "Retry-After: 0", which then counts as absent too).
        curl_off_t retryAfter = 0;
        if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
            refused.retryAfter = std::chrono::seconds(retryAfter);
        return refused;
    }
    return R::Ok(std::move(sink.body));
}
