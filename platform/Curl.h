#pragma once
// One blocking GET through libcurl, set up the same way for the widget's downloads and the
// bridge's calls to the forecast API: http and https only (redirects too), no signals (the
// bridge runs many threads), limits on connecting, stalling, the whole transfer, the redirects
// and the body's size, libcurl's own words for what went wrong.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct LoopbackRoute {
    int port = 0;  // 0: none
    int to = 0;
    bool operator==(const LoopbackRoute&) const = default;
};

// Limits that end a transfer, so a dead or hostile server holds the caller for a bounded time
// and cannot fill its memory or disk. The defaults are the widget's feed download.
struct TransferLimits {
    long connectSeconds = 10;         // to establish the connection
    long stallSeconds = 10;           // with no byte arriving
    long totalSeconds = 20;           // for the whole transfer
    std::int64_t maxBytes = 4 << 20;  // body size; 0 = no cap
    // When given and set, ends the transfer within about a second (CURLE_ABORTED_BY_CALLBACK):
    // the program is stopping and must not wait for a slow server.
    const std::atomic<bool>* cancel = nullptr;
    long maxRedirects = 20;
    // When set, connections to 127.0.0.1:port go to 127.0.0.1:to instead, the request unchanged
    // (libcurl's CURLOPT_CONNECT_TO): to this user's own bridge, where another user's program
    // holds the bridge's port.
    LoopbackRoute route = {};
};

// Takes the body a piece at a time as it arrives; false ends the transfer as a failed write.
using BodySink = std::function<bool(std::string_view piece)>;

class CurlGet {
public:
    CurlGet(const std::string& url, const TransferLimits& limits, const std::string& agent, BodySink sink);
    CurlGet(const CurlGet&) = delete;
    CurlGet& operator=(const CurlGet&) = delete;

    // For options of one caller's own; null when libcurl could not start a transfer.
    CURL* handle() const { return curl_.get(); }

    // CURLE_FAILED_INIT when there is no handle.
    CURLcode Perform();

    // The body passed the cap, announced or as it streamed in.
    bool TooLarge() const { return tooLarge_ || code_ == CURLE_FILESIZE_EXCEEDED; }
    // The sink refused a piece.
    bool SinkFailed() const { return sinkFailed_; }
    // Of the last response; 0 when none came.
    long Status() const;
    // What went wrong, in libcurl's words; empty when nothing did.
    std::string Error() const;

private:
    struct Cleanup {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };
    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self);

    std::unique_ptr<CURL, Cleanup> curl_;
    std::unique_ptr<curl_slist, Cleanup> connectTo_;
    BodySink sink_;
    std::int64_t maxBytes_;
    std::int64_t received_ = 0;
    bool tooLarge_ = false;
    bool sinkFailed_ = false;
    CURLcode code_ = CURLE_OK;
    char error_[CURL_ERROR_SIZE] = {};
};
