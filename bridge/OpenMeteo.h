#pragma once
// The two calls to the forecast API (forecast, place search): their addresses and the reading
// of their JSON answers.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/Outcome.h"
#include "bridge/Places.h"

struct DayForecast {
    int year = 0, month = 0, day = 0;  // local date at the place
    int code = 0;                      // WMO code
    double highF = 0, lowF = 0;
};

struct Weather {
    double temperatureF = 0;
    int code = 0;
    bool isDay = true;
    int localHour = 0;  // hour of the observation, local time at the place
    std::array<DayForecast, 3> days;  // today, tomorrow, the day after
};

// base: scheme and host of the API, e.g. "https://api.open-meteo.com" (a trailing slash is
// ignored).
std::string forecastUrl(std::string_view base, const Coordinates& at);
// name: UTF-8; asks for Bulgarian names and up to ten matches.
std::string placeSearchUrl(std::string_view base, std::string_view name);

// Reads a forecast answer; anything short of the current values and three whole days fails.
Outcome<Weather> parseForecast(std::string_view json);

// Reads a place-search answer: the first match in Bulgaria, else the first match; an empty
// optional when nothing matched. Fails on an answer of another shape.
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
