#include "bridge/RssFeed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "bridge/Conditions.h"
#include "bridge/Fahrenheit.h"

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun:", "Mon:", "Tue:", "Wed:", "Thu:", "Fri:", "Sat:"};
// From this local hour on, the first line speaks of the coming night.
constexpr int kEveningHour = 15;

std::string Degrees(double celsius) { return std::to_string(feedFahrenheit(celsius)) + "&deg;F"; }

// Sent in the feed in place of a forecast item the widget never reads, for a day with values left out.
constexpr std::string_view kNoDayForecast = "No forecast for this day";

std::string_view Weekday(const DayForecast& d) {
    using namespace std::chrono;
    const year_month_day ymd{year{d.year}, month{static_cast<unsigned>(d.month)}, day{static_cast<unsigned>(d.day)}};
    if (!ymd.ok()) return "N/A";
    return kWeekdays[weekday{sys_days{ymd}}.c_encoding()];
}

// An item of the channel; guid: unique to the place, the data and the item.
std::string Item(std::string_view title, std::string_view description, std::string_view guid, std::string_view date) {
    return "<item><title>" + xmlEscape(title) + "</title><description>" + xmlEscape(description) +
           "</description><pubDate>" + std::string(date) + "</pubDate><guid isPermaLink=\"false\">" + xmlEscape(guid) +
           "</guid></item>";
}

// The condition label holds one line: a slash, which the widget turns into a line break, becomes
// a space ("Rain/Wind"), except in "N/A", which the widget translates whole.
std::string OneLine(std::string_view phrase) {
    std::string out(phrase);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '/' && !(i > 0 && out.compare(i - 1, 3, "N/A") == 0)) out[i] = ' ';
    }
    return out;
}

std::string Date(const DayForecast& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string Description(const Weather& w, Freshness freshness) {
    constexpr std::string_view kSource = "Weather from Open-Meteo.com, served by oblakin-bridge";
    if (freshness == Freshness::Fresh) return std::string(kSource);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d", w.localHour, w.localMinute);
    return "Old forecast, observed " + Date(w.days[0]) + " " + time +
           " local time: the forecast service is unavailable. " + std::string(kSource);
}

}  // namespace

std::string xmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Bytes that form no character, U+FFFE and U+FFFF are no XML characters: dropped.
            const std::size_t n = utf8CharLength(s.substr(i));
            const std::string_view ch = s.substr(i, n);
            if (n > 0 && ch != "\xEF\xBF\xBE" && ch != "\xEF\xBF\xBF") out += ch;
            i += std::max<std::size_t>(n, 1);
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (c >= 0x20 || c == '\t' || c == '\n') out += c;
        }
        ++i;
    }
    return out;
}

std::string currentText(std::string_view iconUrl, std::string_view condition, long fahrenheit) {
    // 10 characters before the address, 11 from its closing quote to the condition, 6 from the
    // comma to the temperature: the widget cuts by these positions.
    return "<img src=\"" + std::string(iconUrl) + "\" alt=\"\" />" + std::string(condition) + ", and " +
           std::to_string(fahrenheit) + "&deg;F. Observed by Open-Meteo.";
}

std::array<std::string, 3> forecastLines(const Weather& w) {
    const DayForecast& today = w.days[0];
    const DayForecast& tomorrow = w.days[1];
    const DayForecast& after = w.days[2];
    // The widget's labels hold one short line each: the slash, which the widget turns into a
    // line break, puts the temperature under the condition.
    const auto line = [](std::string_view day, std::string_view phrase, std::string_view which,
                         const std::optional<double>& celsius) {
        if (!celsius) return std::string(day) + " " + std::string(kNoForecast);
        return std::string(day) + " " + std::string(phrase) + "/" + std::string(which) + " " + Degrees(*celsius);
    };
    return {w.localHour < kEveningHour ? line("Today:", conditionOf(today.code).day, "High", today.highC)
                                       // The night's low falls in the small hours, on tomorrow's date.
                                       : line("Tonight:", conditionOf(today.code).night, "Low", tomorrow.lowC),
            line("Tomorrow:", conditionOf(tomorrow.code).day, "High", tomorrow.highC),
            line(Weekday(after), conditionOf(after.code).day, "High", after.highC)};
}

std::string forecastText(const std::array<std::string, 3>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "-<br>";
    return out;
}

std::string httpDate(std::int64_t unixSeconds) {
    using namespace std::chrono;
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const sys_seconds t{seconds{unixSeconds}};
    const sys_days date = floor<days>(t);
    const year_month_day ymd{date};
    const hh_mm_ss<seconds> time{t - date};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[weekday{date}.c_encoding()].data(),
                  static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1].data(),
                  static_cast<int>(ymd.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return buf;
}

std::string rssFeed(const Weather& w, std::string_view placeTitle, std::string_view iconBase, std::string_view link,
                    Freshness freshness) {
    const Condition& now = conditionOf(w.code);
    const std::string phrase = OneLine(w.isDay ? now.day : now.night);
    const std::string iconUrl = std::string(iconBase) + std::string(w.isDay ? now.dayIcon : now.nightIcon) + ".gif";
    const std::string title = "Weather for " + std::string(placeTitle);
    const std::string esc = xmlEscape(link);

    // Channel children 0..9, the current conditions at 10, five items, the forecast at 16.
    std::string body;
    body += "<title>" + xmlEscape(title) + "</title>";
    body += "<link>" + esc + "</link>";
    body += "<description>" + Description(w, freshness) + "</description>";
    body += "<language>en-us</language>";
    body += "<copyright>Weather data by Open-Meteo.com (CC BY 4.0)</copyright>";
    body += "<generator>oblakin-bridge</generator>";
    body += "<ttl>10</ttl>";
    body += "<lastBuildDate>" + httpDate(w.fetchedAt) + "</lastBuildDate>";
    body += "<category>weather</category>";
    body += "<image><title>" + xmlEscape(title) + "</title><url>" + xmlEscape(iconUrl) + "</url><link>" + esc +
            "</link></image>";
    const std::string observed = httpDate(w.observedAt);
    const std::string guid = "oblakin-bridge:" + std::string(placeTitle) + ":" + std::to_string(w.observedAt) + ":";
    body += Item("Current Weather Conditions In " + std::string(placeTitle),
                 currentText(iconUrl, phrase, feedFahrenheit(w.temperatureC)), guid + "now", observed);
    for (std::size_t i = 0; i < w.days.size(); ++i) {
        const DayForecast& d = w.days[i];
        const std::string text = d.highC && d.lowC ? std::string(conditionOf(d.code).day) + ", High " +
                                                         Degrees(*d.highC) + " Low " + Degrees(*d.lowC)
                                                   : std::string(kNoDayForecast);
        body += Item("Forecast for " + Date(d), text, guid + Date(d), observed);
    }
    body += Item("Place", std::string(placeTitle), guid + "place", observed);
    body += Item("Source", "Weather data by Open-Meteo.com", guid + "source", observed);
    body += Item("Forecast", forecastText(forecastLines(w)), guid + "forecast", observed);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>" + body + "</channel></rss>\n";
}
