#pragma once
// What the widget reads from an answer's header lines: whether the server says the forecast is
// an old one it kept (Warning 110) and when its data was fetched (Last-Modified).
#include <cstdint>
#include <optional>
#include <string_view>

// An HTTP date in the one form servers must send (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT"),
// as Unix seconds; nothing for any other form, a weekday that does not fit the date, or a field
// out of range.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

// A Warning header's value: a comma-separated list of "code agent text [date]"; true when one of
// its warnings has the code 110 ("Response is Stale").
bool warnsStale(std::string_view warningValue);

// Header lines of a transfer as libcurl hands them over, one at a time with their line end.
// Every response of a transfer (redirects, 1xx, a proxy's CONNECT) starts with a status line,
// which forgets what the earlier ones said: what stays is the final response's.
struct ResponseHeaders {
    bool stale = false;
    std::optional<std::int64_t> lastModified;

    void take(std::string_view line);
};
