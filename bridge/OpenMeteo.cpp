#include "bridge/OpenMeteo.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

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
bool PlausibleF(double f) { return std::isfinite(f) && f > -200 && f < 200; }

std::optional<double> NumberAt(const json& j) {
    if (!j.is_number()) return std::nullopt;
    return j.get<double>();
}

std::optional<int> CodeAt(const json& j) {
    if (!j.is_number()) return std::nullopt;
    const double v = j.get<double>();
    if (!std::isfinite(v) || v < 0 || v > 1000 || v != std::floor(v)) return std::nullopt;
    return static_cast<int>(v);
}

// The API says why it refused in {"error":true,"reason":"..."}.
std::string RefusalReason(const json& j) {
    const auto reason = j.find("reason");
    return reason != j.end() && reason->is_string() ? reason->get<std::string>() : std::string("?");
}

// "YYYY-MM-DD", optionally followed by "THH:MM"; the hour is -1 when absent.
bool ParseTime(const json& j, int& y, int& m, int& d, int& hour) {
    if (!j.is_string()) return false;
    const std::string s = j.get<std::string>();
    hour = -1;
    int n = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &n) != 3 || n != 10) return false;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    if (s.size() > 10) {
        int minute = 0;
        if (std::sscanf(s.c_str() + 10, "T%2d:%2d", &hour, &minute) != 2 || hour < 0 || hour > 23) return false;
    }
    return true;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string forecastUrl(std::string_view base, const Coordinates& at) {
    return std::string(Base(base)) + "/v1/forecast?latitude=" + Number(at.latitude) +
           "&longitude=" + Number(at.longitude) +
           "&current=temperature_2m,weather_code,is_day"
           "&daily=weather_code,temperature_2m_max,temperature_2m_min"
           "&temperature_unit=fahrenheit&timezone=auto&forecast_days=3";
}

std::string placeSearchUrl(std::string_view base, std::string_view name) {
    return std::string(Base(base)) + "/v1/search?name=" + PercentEncode(name) + "&count=10&language=bg&format=json";
}

Outcome<Weather> parseForecast(std::string_view text) {
    using R = Outcome<Weather>;
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return R::Fail("the forecast answer is not JSON");
    if (j.contains("error")) return R::Fail("the forecast service refused: " + RefusalReason(j));
    const auto current = j.find("current");
    const auto daily = j.find("daily");
    if (current == j.end() || !current->is_object() || daily == j.end() || !daily->is_object())
        return R::Fail("the forecast answer has no current or daily values");

    Weather w;
    const auto temp = NumberAt(current->value("temperature_2m", json()));
    const auto code = CodeAt(current->value("weather_code", json()));
    const auto isDay = NumberAt(current->value("is_day", json()));
    int y, m, d;
    if (!temp || !PlausibleF(*temp) || !code || !isDay ||
        !ParseTime(current->value("time", json()), y, m, d, w.localHour) || w.localHour < 0)
        return R::Fail("the forecast answer's current values are missing or odd");
    w.temperatureF = *temp;
    w.code = *code;
    w.isDay = *isDay != 0;

    const json& times = daily->value("time", json());
    const json& codes = daily->value("weather_code", json());
    const json& highs = daily->value("temperature_2m_max", json());
    const json& lows = daily->value("temperature_2m_min", json());
    for (const json* a : {&times, &codes, &highs, &lows}) {
        if (!a->is_array() || a->size() < w.days.size()) return R::Fail("the forecast answer holds fewer than three days");
    }
    for (std::size_t i = 0; i < w.days.size(); ++i) {
        DayForecast& day = w.days[i];
        int hour;
        const auto c = CodeAt(codes[i]);
        const auto hi = NumberAt(highs[i]);
        const auto lo = NumberAt(lows[i]);
        if (!ParseTime(times[i], day.year, day.month, day.day, hour) || !c || !hi || !lo || !PlausibleF(*hi) ||
            !PlausibleF(*lo))
            return R::Fail("the forecast answer's daily values are missing or odd");
        day.code = *c;
        day.highF = *hi;
        day.lowF = *lo;
    }
    return R::Ok(w);
}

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
        if (!r.is_object()) return R::Fail("the place search answer has odd results");
        const auto lat = NumberAt(r.value("latitude", json()));
        const auto lon = NumberAt(r.value("longitude", json()));
        const json& name = r.value("name", json());
        if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::fabs(*lat) > 90 ||
            std::fabs(*lon) > 180 || !name.is_string())
            return R::Fail("the place search answer has odd results");
        Place p{{*lat, *lon}, name.get<std::string>()};
        if (!first) first = p;
        const json& country = r.value("country_code", json());
        if (!bulgarian && country.is_string() && country.get<std::string>() == "BG") bulgarian = p;
    }
    return R::Ok(bulgarian ? bulgarian : first);
}

Outcome<std::vector<PlaceMatch>> parsePlaceMatches(std::string_view text, std::size_t limit) {
    using R = Outcome<std::vector<PlaceMatch>>;
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return R::Fail("the place search answer is not JSON");
    if (j.contains("error")) return R::Fail("the place search refused: " + RefusalReason(j));
    const auto results = j.find("results");
    if (results == j.end()) return R::Ok({});
    if (!results->is_array()) return R::Fail("the place search answer has odd results");

    const auto text_at = [](const json& r, const char* key) {
        const auto it = r.find(key);
        return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::vector<PlaceMatch> matches;
    for (const json& r : *results) {
        if (matches.size() == limit) break;
        if (!r.is_object()) continue;
        const auto lat = NumberAt(r.value("latitude", json()));
        const auto lon = NumberAt(r.value("longitude", json()));
        PlaceMatch m{{}, text_at(r, "name"), text_at(r, "admin1"), text_at(r, "country")};
        if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::fabs(*lat) > 90 ||
            std::fabs(*lon) > 180 || m.name.empty())
            continue;
        m.at = {*lat, *lon};
        matches.push_back(std::move(m));
    }
    return R::Ok(std::move(matches));
}
