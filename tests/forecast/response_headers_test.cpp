/*
 * Checks how a response's headers are read: HTTP dates turned into seconds since 1970, Warning
 * values searched for code 110, and whole runs of header lines. The first two tests call
 * parseHttpDate and warnsStale directly on tables of texts. The last feeds lines one by one, in
 * order, into a fresh ResponseHeaders and looks at stale and lastModified only after the final
 * line, since a later status line throws away what an earlier response had set.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "forecast/ResponseHeaders.h"

namespace {

TEST(HttpDate, OnlyTheFixedFormWithATrueWeekdayIsRead) {
    const struct {
        const char* text;
        // nullopt means refused. 0 and -1 are real answers, the epoch and the second before it, so
        // neither could serve as a failure mark.
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
        {"Fri, 31 Dec 1999 23:59:60 GMT", 946684800},  // a leap second
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},   // the 6th was a Sunday
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},  // the obsolete forms
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Mon, 29 Feb 2100 00:00:00 GMT", std::nullopt},  // no leap year
        {"Sat, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:4x:37 GMT", std::nullopt},
        {"Sun, 06 Nov +994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.seconds) << c.text;
}

// A comma or an escaped quote inside a quoted string neither ends the string nor starts a new
// entry, so the 110 in the fourth case is mere text. The code must match whole (1100 fails) and
// something must follow it (a bare 110 fails).
TEST(StaleWarning, Code110AnywhereInTheList) {
    const struct {
        const char* value;
        bool stale;
    } cases[] = {
        {"110 - \"Response is Stale\"", true},
        {"110 oblakin-bridge \"Response is Stale\" \"Sun, 06 Nov 1994 08:49:37 GMT\"", true},
        {"199 - \"one, two\", 110 - \"Response is Stale\"", true},
        {"199 - \"a quoted \\\"110 - x\\\", and more\"", false},
        {"111 - \"Revalidation Failed\"", false},
        {"1100 - \"x\"", false},
        {"110", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(warnsStale(c.value), c.stale) << c.value;
}

// libcurl hands over every response's header lines; what counts is the last response's.
TEST(ResponseHeaderLines, TheFinalResponseAlone) {
    const struct {
        std::vector<std::string> lines;
        bool stale;
        std::optional<std::int64_t> lastModified;
    } cases[] = {
        {{"HTTP/1.1 200 OK\r\n", "warning: 110 - \"Response is Stale\"\r\n",
          "LAST-MODIFIED:  Sun, 06 Nov 1994 08:49:37 GMT\r\n", "\r\n"},
         true,
         784111777},
        {{"HTTP/1.1 302 Found\r\n", "Warning: 110 - \"Response is Stale\"\r\n",
          "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         false,
         std::nullopt},
        {{"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/2 200\r\n", "warning: 110 - \"x\"\r\n", "\r\n"},
         true,
         std::nullopt},
        {{"HTTP/1.1 200 OK\r\n", "Last-Modified: yesterday\r\n", "X-Warning: 110 - \"x\"\r\n"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        ResponseHeaders headers;
        // In the redirect case the 302 sets both values, then the 200 line clears them, giving
        // false and nullopt.
        for (const std::string& line : c.lines) headers.take(line);
        EXPECT_EQ(headers.stale, c.stale) << c.lines[0];
        EXPECT_EQ(headers.lastModified, c.lastModified) << c.lines[0];
    }
}

}  // namespace
