/*
 * Builds the request URLs for Open-Meteo's forecast and place search, and turns the JSON answers
 * into the program's own values. No request is sent from here. The parsers check a field before
 * using it and report trouble as a failed Outcome with a message. They keep apart a value that is
 * missing, which is often acceptable, and one that is odd. A forecast fails as a whole on an odd
 * value it reads, whereas a place search skips unusable entries and keeps the rest.
 */
#include "bridge/OpenMeteo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/PercentEncode.h"

namespace {

using nlohmann::json;

// Removes every trailing slash, because the paths appended later begin with one. The result is a
// view into the caller's text.
std::string_view Base(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return base;
}

std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// Temperatures beyond any on Earth mean an answer that is not what it claims to be.
bool Plausible(double celsius) { return std::isfinite(celsius) && celsius > -130 && celsius < 95; }

// Without is_day, the hours from dawn to dusk count as day, the year round.
constexpr int kDawnHour = 6;
// The dusk hour itself is already night: 17 counts as day, 18 does not.
constexpr int kDuskHour = 18;

// Only a JSON number passes; a number written as a string gives none.
std::optional<double> NumberAt(const json& j) {
    if (!j.is_number()) return std::nullopt;
    return j.get<double>();
}

// Callers read fields with a null default, so an absent field and an explicit null both count as
// missing here.
bool Missing(const json& j) { return j.is_null(); }

// Has two kinds of "no code": a missing value becomes kMissingCode and is accepted, while an odd
// one gives none and makes the caller fail.
std::optional<int> CodeAt(const json& j) {
    if (Missing(j)) return kMissingCode;
    if (!j.is_number()) return std::nullopt;
    const double v = j.get<double>();
    // The range is checked before the cast, since converting a double that doesn't fit an int is
    // undefined. 3.0 passes as 3; 3.5 is refused.
    if (!std::isfinite(v) || v < 0 || v > 1000 || v != std::floor(v)) return std::nullopt;
    return static_cast<int>(v);
}

// The API says why it refused in {"error":true,"reason":"..."}.
std::string RefusalReason(const json& j) {
    const auto reason = j.find("reason");
    return reason != j.end() && reason->is_string() ? reason->get<std::string>() : std::string("?");
}

struct LocalTime {
    int year = 0, month = 0, day = 0;
    // The hour also tells the two forms of text apart: the observation must have one, the daily
    // dates must not.
    int hour = -1, minute = 0;  // hour -1: a date alone

    bool SameDate(const LocalTime& o) const { return year == o.year && month == o.month && day == o.day; }
};

// "YYYY-MM-DD", optionally followed by "THH:MM".
std::optional<LocalTime> ParseTime(const json& j) {
    if (!j.is_string()) return std::nullopt;
    const std::string s = j.get<std::string>();
    LocalTime t;
    int n = 0;
    // %n stores how many characters were read. Requiring 10 refuses unpadded dates: a one-digit
    // month still yields three numbers, but n is 9.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &t.year, &t.month, &t.day, &n) != 3 || n != 10) return std::nullopt;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return std::nullopt;
    if (s.size() > 10) {
        if (std::sscanf(s.c_str() + 10, "T%2d:%2d", &t.hour, &t.minute) != 2 || t.hour < 0 || t.hour > 23 ||
            t.minute < 0 || t.minute > 59)
            return std::nullopt;
    }
    return t;
}

std::string DateText(const LocalTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

// A temperature of the answer: a number in range, none for a null, or a failure that names
// what is odd.
Outcome<std::optional<double>> Temperature(const json& j, const std::string& what) {
    using R = Outcome<std::optional<double>>;
    // A null is a success holding no value, so callers must test the Outcome first and then the
    // optional inside it.
    if (Missing(j)) return R::Ok(std::nullopt);
    const auto v = NumberAt(j);
    if (!v || !Plausible(*v)) return R::Fail("the forecast answer has an odd " + what);
    return R::Ok(*v);
}

// Unix seconds of a local date and time at a place whose offset from UTC is given.
std::int64_t UnixSeconds(const LocalTime& t, std::int64_t offsetSeconds) {
    using namespace std::chrono;
    const sys_days date{year{t.year} / t.month / t.day};
    // Counts the place's local time as if it were UTC, then takes the offset off: 02:00 with an
    // offset of 7200 gives that day's 00:00 UTC. A date alone counts as midnight. The 64-bit day
    // count keeps the product from overflowing.
    return std::int64_t{date.time_since_epoch().count()} * 86400 + std::max(t.hour, 0) * 3600 + t.minute * 60 -
           offsetSeconds;
}

}  // namespace

// The fields asked for are the ones parseForecast reads, so the two must change together.
std::string forecastUrl(std::string_view base, const Coordinates& at) {
    // Celsius, the service's own unit: the feed's whole Fahrenheit numbers are chosen from it.
    // Daily values are dated with the zone's offset cut to whole hours, so in a half-hour zone
    // the first day can be yesterday: a day before and four ahead always hold the observation's
    // date and the two after it.
    return std::string(Base(base)) + "/v1/forecast?latitude=" + Number(at.latitude) +
           "&longitude=" + Number(at.longitude) +
           "&current=temperature_2m,weather_code,is_day"
           "&daily=weather_code,temperature_2m_max,temperature_2m_min"
           "&timezone=auto&past_days=1&forecast_days=4";
}

std::string placeSearchUrl(std::string_view base, std::string_view name) {
    // Encoding keeps a space or an ampersand in the name from ending the parameter or starting
    // another.
    return std::string(Base(base)) + "/v1/search?name=" + percentEncode(name, PercentKeep::Unreserved) +
           "&count=10&language=bg&format=json";
}

// Stops at the first problem and returns its message, so a caller never receives a half-filled
// Weather.
Outcome<Weather> parseForecast(std::string_view text) {
    using R = Outcome<Weather>;
    // The last argument makes bad JSON come back as a discarded value instead of an exception.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return R::Fail("the forecast answer is not JSON");
    // Checked before the values, because a refusal lacks them and would otherwise be reported
    // without its reason.
    if (j.contains("error")) return R::Fail("the forecast service refused: " + RefusalReason(j));
    const auto current = j.find("current");
    const auto daily = j.find("daily");
    if (current == j.end() || !current->is_object() || daily == j.end() || !daily->is_object())
        return R::Fail("the forecast answer has no current or daily values");

    Weather w;
    const auto now = ParseTime(current->value("time", json()));
    // A date alone parses too, but the local hour is needed below, so it is refused here.
    if (!now || now->hour < 0) return R::Fail("the forecast answer has no time of observation");
    w.localHour = now->hour;
    w.localMinute = now->minute;
    const auto temp = Temperature(current->value("temperature_2m", json()), "current temperature");
    if (!temp) return R::Fail(temp.error);
    // Temperature() accepts a null, which is fine for a daily value but not for the current one.
    if (!*temp.value) return R::Fail("the forecast service gave no current temperature");
    w.temperatureC = **temp.value;
    const json& offset = j.value("utc_offset_seconds", json());
    // A missing offset is taken as 0, so the local time is then read as UTC.
    const auto offsetSeconds = Missing(offset) ? std::optional<double>(0) : NumberAt(offset);
    // Only whole seconds of at most a day either way pass, which also keeps the cast below exact.
    if (!offsetSeconds || std::fabs(*offsetSeconds) > 86400 || *offsetSeconds != std::floor(*offsetSeconds))
        return R::Fail("the forecast answer has an odd utc_offset_seconds");
    w.observedAt = UnixSeconds(*now, static_cast<std::int64_t>(*offsetSeconds));
    const auto code = CodeAt(current->value("weather_code", json()));
    if (!code) return R::Fail("the forecast answer has an odd weather code");
    w.code = *code;
    const json& isDay = current->value("is_day", json());
    // Without the flag the local hour decides; with it, any number but 0 means day.
    if (Missing(isDay)) {
        w.isDay = now->hour >= kDawnHour && now->hour < kDuskHour;
    } else if (const auto flag = NumberAt(isDay)) {
        w.isDay = *flag != 0;
    } else {
        return R::Fail("the forecast answer has an odd is_day");
    }

    const json& times = daily->value("time", json());
    const json& codes = daily->value("weather_code", json());
    const json& highs = daily->value("temperature_2m_max", json());
    const json& lows = daily->value("temperature_2m_min", json());
    // The four lists are read by one shared index, so a length that differs would pair values with
    // the wrong date or run past an end. An absent list is null here and fails as well.
    for (const json* a : {&times, &codes, &highs, &lows}) {
        if (!a->is_array() || a->size() != times.size()) return R::Fail("the forecast answer's daily values are odd");
    }
    // "Today" is the observation's own date, wherever the daily dates begin.
    std::size_t today = 0;
    // With five dates starting the day before the observation, this stops at index 1, and 1 + 3
    // fits within 5. If no date matches, today ends at times.size() and the check below refuses
    // the answer.
    while (today < times.size()) {
        const auto date = ParseTime(times[today]);
        if (!date) return R::Fail("the forecast answer's daily dates are odd");
        if (date->SameDate(*now)) break;
        ++today;
    }
    if (today + w.days.size() > times.size())
        return R::Fail("the forecast answer holds no three days from " + DateText(*now));
    for (std::size_t i = 0; i < w.days.size(); ++i) {
        const std::size_t at = today + i;
        // The search stopped at today, so the later dates have not been parsed before. One with a
        // time of day is refused.
        const auto date = ParseTime(times[at]);
        if (!date || date->hour >= 0) return R::Fail("the forecast answer's daily dates are odd");
        DayForecast& day = w.days[i];
        day.year = date->year;
        day.month = date->month;
        day.day = date->day;
        const auto c = CodeAt(codes[at]);
        if (!c) return R::Fail("the forecast answer has an odd weather code");
        day.code = *c;
        const auto high = Temperature(highs[at], "high for " + DateText(*date));
        if (!high) return R::Fail(high.error);
        const auto low = Temperature(lows[at], "low for " + DateText(*date));
        if (!low) return R::Fail(low.error);
        // A high or low the service left null stays empty in the forecast and doesn't fail it.
        day.highC = *high.value;
        day.lowC = *low.value;
    }
    return R::Ok(w);
}

namespace {

// A coordinate of a search entry; the service leaves out a field whose value is zero.
std::optional<double> CoordinateAt(const json& r, const char* key) {
    // Absent or null gives 0.0, so a place on the equator or the prime meridian is kept. A value
    // of another type gives none, and the caller skips the entry.
    const auto it = r.find(key);
    return it == r.end() || it->is_null() ? 0.0 : NumberAt(*it);
}

}  // namespace

// Picks the first usable entry in Bulgaria, or else the first usable one anywhere. Finding nothing
// is a success without a place, not a failure.
Outcome<std::optional<Place>> parsePlaceSearch(std::string_view text) {
    using R = Outcome<std::optional<Place>>;
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return R::Fail("the place search answer is not JSON");
    if (j.contains("error")) return R::Fail("the place search refused: " + RefusalReason(j));
    const auto results = j.find("results");
    if (results == j.end()) return R::Ok(std::nullopt);  // no match
    if (!results->is_array()) return R::Fail("the place search answer has odd results");

    std::optional<Place> first, bulgarian;
    for (const json& r : *results) {
        if (!r.is_object()) continue;
        const auto lat = CoordinateAt(r, "latitude");
        const auto lon = CoordinateAt(r, "longitude");
        const json& name = r.value("name", json());
        // Finiteness is tested first because a NaN would pass both range comparisons. The name is
        // read as a string only after is_string() has held.
        if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::fabs(*lat) > 90 ||
            std::fabs(*lon) > 180 || !name.is_string() || name.get_ref<const std::string&>().empty())
            continue;
        Place p{{*lat, *lon}, shortPlaceName(name.get<std::string>())};
        if (!first) first = p;
        const json& country = r.value("country_code", json());
        if (!bulgarian && country.is_string() && country.get<std::string>() == "BG") bulgarian = p;
    }
    return R::Ok(bulgarian ? bulgarian : first);
}

// Keeps the service's order, with no preference for a country. Skipped entries don't count towards
// the limit.
Outcome<std::vector<PlaceMatch>> parsePlaceMatches(std::string_view text, std::size_t limit) {
    using R = Outcome<std::vector<PlaceMatch>>;
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return R::Fail("the place search answer is not JSON");
    if (j.contains("error")) return R::Fail("the place search refused: " + RefusalReason(j));
    const auto results = j.find("results");
    if (results == j.end()) return R::Ok({});
    if (!results->is_array()) return R::Fail("the place search answer has odd results");

    // Gives empty text for an absent field or one that isn't a string, so a match may lack its
    // region or country. Only an empty name drops the entry.
    const auto text_at = [](const json& r, const char* key) {
        const auto it = r.find(key);
        return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::vector<PlaceMatch> matches;
    for (const json& r : *results) {
        // Tested before anything is added, so a limit of 0 gives an empty list.
        if (matches.size() == limit) break;
        if (!r.is_object()) continue;
        const auto lat = CoordinateAt(r, "latitude");
        const auto lon = CoordinateAt(r, "longitude");
        PlaceMatch m{{},
                     shortPlaceName(text_at(r, "name")),
                     shortPlaceName(text_at(r, "admin1")),
                     shortPlaceName(text_at(r, "country"))};
        if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::fabs(*lat) > 90 ||
            std::fabs(*lon) > 180 || m.name.empty())
            continue;
        // Filled in only now, because either coordinate could have been empty before the check
        // above.
        m.at = {*lat, *lon};
        matches.push_back(std::move(m));
    }
    return R::Ok(std::move(matches));
}
