#pragma once
// The two calls to the forecast API (forecast, place search): their addresses and the reading
// of their JSON answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/Outcome.h"
#include "bridge/Places.h"

// The weather code of a value the service left out (null): no code of the table, so it reads as
// the unknown condition.
inline constexpr int kMissingCode = -1;

struct DayForecast {
    int year = 0, month = 0, day = 0;   // local date at the place
    int code = 0;                       // WMO code
    std::optional<double> highC, lowC;  // none where the service gave none (null)
};

struct Weather {
    double temperatureC = 0;
    int code = 0;
    bool isDay = true;
    int localHour = 0, localMinute = 0;  // time of the observation, local time at the place
    std::int64_t observedAt = 0;         // the same as Unix seconds
    std::int64_t fetchedAt = 0;          // when the bridge had it from the service, Unix seconds
    std::array<DayForecast, 3> days;     // the observation's date, the next day, the one after
};

// base: scheme and host of the API, e.g. "https://api.open-meteo.com" (a trailing slash is
// ignored).
std::string forecastUrl(std::string_view base, const Coordinates& at);
// name: UTF-8; asks for Bulgarian names and up to ten matches.
std::string placeSearchUrl(std::string_view base, std::string_view name);

// Reads a forecast answer. A missing (null) weather code is the unknown condition, a missing
// is_day follows the local hour, a missing day's temperature is none; a missing current
// temperature fails with a text that names it, as does an answer of another shape. The time of
// observation is placed by the answer's utc_offset_seconds (none: UTC).
Outcome<Weather> parseForecast(std::string_view json);

// Reads a place-search answer: the first match in Bulgaria, else the first match; an empty
// optional when nothing matched. The service leaves out fields whose value is zero, so a missing
// coordinate is 0; entries without a name, or with coordinates that are no place's, are passed
// over. Fails on an answer of another shape.
Outcome<std::optional<Place>> parsePlaceSearch(std::string_view json);

// One match of the place search, as the site's search page lists it (UTF-8; the region and the
// country may be empty).
struct PlaceMatch {
    Coordinates at;
    std::string name;
    std::string region;
    std::string country;
};

// Reads a place-search answer: at most `limit` matches in the service's order, leaving out any
// without a name or usable coordinates; none when nothing matched. Fails on an answer of
// another shape.
Outcome<std::vector<PlaceMatch>> parsePlaceMatches(std::string_view json, std::size_t limit = 10);
