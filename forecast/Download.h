#pragma once
// HTTP download of one address into a file, blocking, streamed in chunks of at most 1024
// bytes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Curl.h"

// How a transfer ended.
enum class DownloadEnd {
    Complete,      // the body arrived whole (any HTTP status)
    AddressWrong,  // not an http(s) address, malformed, or redirected in circles
    NoConnection,  // name not resolved, refused, dropped, TLS failure, no connection in time
    TimedOut,      // connected, then nothing within the stall limit, or not done within the total
    TooLarge,      // the body passed TransferLimits::maxBytes
    WriteFailed,   // the file could not take the bytes (a full disk)
};

struct DownloadResult {
    DownloadEnd end = DownloadEnd::Complete;
    int curlCode = 0;     // libcurl's result
    long httpStatus = 0;  // of the last response; 0 when none came
    std::string detail;   // libcurl's words for what went wrong, empty when nothing did
    // From the last response's headers: the server says this is an old answer it kept
    // (Warning 110), and when its data was fetched (Last-Modified, Unix seconds).
    bool stale = false;
    std::optional<std::int64_t> lastModified;

    // The server could not be reached or did not deliver: worth trying again later. An answer of
    // 500 or above counts too; any other status is the address's fault.
    bool networkFailure() const {
        return end == DownloadEnd::NoConnection || end == DownloadEnd::TimedOut || end == DownloadEnd::TooLarge ||
               (end == DownloadEnd::Complete && httpStatus >= 500);
    }
    bool statusOk() const { return httpStatus >= 200 && httpStatus <= 299; }
};

// Trying again while the network is not there yet (a machine just woken from sleep): a transfer
// that found no connection, or a server whose service behind it is not answering yet (500 and
// above, or an old kept answer), is repeated every pause until `within` has passed since the
// first try. The last try's result stands. Zero: one try.
struct ConnectRetry {
    std::chrono::milliseconds within{0};
    std::chrono::milliseconds pause{5000};
};

// A typed address as sent: Windows-1251 text is taken as UTF-8 characters, and every byte that
// may not stand in a URL (non-ASCII, blanks, controls, quotes, angle brackets ...) is
// percent-encoded. "%" and the URL's own delimiters stay as they are. (An address that already
// is UTF-8, from a command line: percentEncode(url, PercentKeep::UrlText).)
std::string encodeAddress(std::string_view cp1251Url);

// Fetches url (Windows-1251 text; http or https, redirects followed, proxy from the usual
// environment variables, the executable's file name as agent) into path, created or truncated
// even when the request fails. Any status's body lands in the file; a failed transfer leaves
// what arrived. A failed write ends the transfer with WriteFailed. Raises EInOutError when the
// file cannot be created or closed. limits.cancel also ends the pauses between retries.
DownloadResult downloadUrlToFile(std::string_view url, const std::string& path, const TransferLimits& limits = {},
                                 const ConnectRetry& retry = {});
