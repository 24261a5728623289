#pragma once
// HTTP download of one address into a file, blocking, streamed in chunks of at most 1024
// bytes.
#include <string>
#include <string_view>

// Cleared at the start of every refresh; set by a failed write while downloading or by an
// unreadable feed. While set, downloads write empty files.
extern bool downloadFailed;

// Limits that end a dead transfer, so the window cannot hang for ever on a silent server.
struct DownloadLimits {
    long connectSeconds = 15;  // to establish the connection
    long stallSeconds = 30;    // with no byte arriving
};

// Fetches url (http or https, redirects followed, proxy from the usual environment variables,
// the executable's file name as agent) into path, created or truncated even when the request
// fails. Any status's body lands in the file; a failed connection leaves it short or empty. A
// failed write sets downloadFailed and resets selectedCityIndex to 0. Raises EInOutError when
// the file cannot be created or closed. Always returns true.
bool downloadUrlToFile(std::string_view url, const std::string& path, const DownloadLimits& limits = {});
