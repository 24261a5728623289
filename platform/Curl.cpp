#include "platform/Curl.h"

namespace {

// libcurl asks at least once a second, also while nothing arrives.
int Progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

}  // namespace

CurlGet::CurlGet(const std::string& url, const TransferLimits& limits, const std::string& agent, BodySink sink)
    : curl_(curl_easy_init()), sink_(std::move(sink)), maxBytes_(limits.maxBytes) {
    CURL* c = curl_.get();
    if (!c) return;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // many threads; no SIGALRM for name look-ups
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    // No byte for stallSeconds: below 1 byte per second over that time.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);
    // An announced size is refused at once; one not announced is capped in Write.
    if (limits.maxBytes > 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    if (limits.route.port > 0) {
        const std::string route =
            "127.0.0.1:" + std::to_string(limits.route.port) + ":127.0.0.1:" + std::to_string(limits.route.to);
        connectTo_.reset(curl_slist_append(nullptr, route.c_str()));
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo_.get());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    if (limits.cancel) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.cancel));
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);  // a name look-up cut short is not waited for
    }
}

std::size_t CurlGet::Write(char* data, std::size_t size, std::size_t count, void* self) {
    auto* get = static_cast<CurlGet*>(self);
    const std::size_t bytes = size * count;
    if (get->maxBytes_ > 0 && get->received_ + static_cast<std::int64_t>(bytes) > get->maxBytes_) {
        get->tooLarge_ = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!get->sink_(std::string_view(data, bytes))) {
        get->sinkFailed_ = true;
        return CURL_WRITEFUNC_ERROR;
    }
    get->received_ += static_cast<std::int64_t>(bytes);
    return bytes;
}

CURLcode CurlGet::Perform() {
    code_ = curl_ ? curl_easy_perform(curl_.get()) : CURLE_FAILED_INIT;
    return code_;
}

long CurlGet::Status() const {
    long status = 0;
    if (curl_) curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string CurlGet::Error() const {
    if (!curl_) return "cannot start a transfer";
    if (code_ == CURLE_OK) return {};
    return error_[0] ? error_ : curl_easy_strerror(code_);
}
