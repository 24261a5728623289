/*
 * Picks two facts out of header lines fed in one at a time: whether a warning marks the answer as
 * stale, and its modification time. A status line wipes what was gathered, so lines must come in
 * the order received and the result holds only after the last one. A date passes through layout,
 * field ranges and weekday in turn, and fails as a whole if one of them does.
 */
#include "forecast/ResponseHeaders.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 7> kWeekdays{"Thu", "Fri", "Sat", "Sun",
                                                    "Mon", "Tue", "Wed"};  // from 1970-01-01
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it from shifting other months.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from 1 March: 6 November gives (153 * 8 + 2) / 5 + 6 - 1 = 250.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, 146097 days. For 1970-01-01, era is 4 and doe 135080, so 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// n decimal digits at text[at], nothing else.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t n) {
    // The caller must make sure that at + n lies within text; no bound is checked here.
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

template <std::size_t N>
std::optional<std::size_t> IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Header names are compared without regard to case.
bool NameIs(std::string_view name, std::string_view expected) {
    // Only name is lowered, so expected must be given in lower case.
    if (name.size() != expected.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != expected[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> parseHttpDate(std::string_view t) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": every character has its place.
    constexpr std::string_view kShape = "Www, DD Mmm YYYY HH:MM:SS GMT";
    // Comes first because the fixed positions read below all rely on this length.
    if (t.size() != kShape.size()) return std::nullopt;
    if (t.substr(3, 2) != ", " || t[7] != ' ' || t[11] != ' ' || t[16] != ' ' || t[19] != ':' || t[22] != ':' ||
        t.substr(25) != " GMT")
        return std::nullopt;
    const auto weekday = IndexOf(kWeekdays, t.substr(0, 3));
    const auto month = IndexOf(kMonths, t.substr(8, 3));
    const auto day = Digits(t, 5, 2), year = Digits(t, 12, 4);
    const auto hour = Digits(t, 17, 2), minute = Digits(t, 20, 2), second = Digits(t, 23, 2);
    if (!weekday || !month || !day || !year || !hour || !minute || !second) return std::nullopt;
    constexpr std::array<int, 12> kDaysIn{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int monthDays = kDaysIn[*month] + (*month == 1 && LeapYear(*year) ? 1 : 0);
    // A leap second (60) is allowed by the form; it counts as the next second.
    if (*day < 1 || *day > monthDays || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::int64_t days = DaysFromCivil(*year, static_cast<unsigned>(*month) + 1, static_cast<unsigned>(*day));
    // The remainder is negative before 1970, hence the + 7: day -1 gives 6, "Wed".
    if (((days % 7) + 7) % 7 != static_cast<std::int64_t>(*weekday)) return std::nullopt;
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

bool warnsStale(std::string_view value) {
    // Commas inside a quoted warning text do not separate warnings.
    bool quoted = false, escaped = false;
    std::size_t start = 0;
    // Runs one step past the end so that the last warning, which no comma follows, is tested too.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size()) {
            const char c = value[i];
            if (escaped) {
                escaped = false;
                continue;
            }
            if (quoted && c == '\\') {
                escaped = true;
                continue;
            }
            if (c == '"') quoted = !quoted;
            if (quoted || c != ',') continue;
        }
        const std::string_view warning = Trim(value.substr(start, i - start));
        // The blank after the code keeps a longer number such as 1100 from matching.
        if (warning.size() > 4 && warning.substr(0, 3) == "110" && (warning[3] == ' ' || warning[3] == '\t'))
            return true;
        start = i + 1;
    }
    return false;
}

void ResponseHeaders::take(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        *this = {};
        return;
    }
    const std::size_t colon = line.find(':');
    // Lines without a colon, such as the blank one that ends the headers, change nothing.
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    if (NameIs(name, "warning")) {
        // Warnings may be spread over several lines; one stale warning is enough, and later lines
        // cannot clear it.
        stale = stale || warnsStale(value);
    } else if (NameIs(name, "last-modified")) {
        // The last such line wins, and one with an unreadable date clears an earlier value.
        lastModified = parseHttpDate(value);
    }
}
