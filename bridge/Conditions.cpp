#include "bridge/Conditions.h"

#include <algorithm>
#include <array>

namespace {

// The widget translates only the phrases of its table, so each code takes the closest one:
// drizzle reads as light showers, freezing drizzle and freezing rain as a wintry mix, and a
// thunderstorm (with or without hail) as rain and wind.
constexpr std::array<Condition, 28> kConditions = {{
    {0, "Sunny", "Clear", "sunny", "clear"},
    {1, "Mostly Sunny", "Mostly Clear", "partly", "partlynight"},
    {2, "Partly Cloudy", "Partly Cloudy", "partly", "partlynight"},
    {3, "Cloudy", "Cloudy", "cloudy", "cloudy"},
    {45, "Fog", "Fog", "fog", "fog"},
    {48, "Fog", "Fog", "fog", "fog"},
    {51, "Few Showers", "Few Showers", "drizzle", "drizzle"},
    {53, "Scattered Showers", "Scattered Showers", "drizzle", "drizzle"},
    {55, "Showers", "Showers", "drizzle", "drizzle"},
    {56, "Wintry Mix", "Wintry Mix", "sleet", "sleet"},
    {57, "Wintry Mix", "Wintry Mix", "sleet", "sleet"},
    {61, "Rain", "Rain", "rain", "rain"},
    {63, "Rain", "Rain", "rain", "rain"},
    {65, "Rain", "Rain", "rain", "rain"},
    {66, "Wintry Mix", "Wintry Mix", "sleet", "sleet"},
    {67, "Wintry Mix", "Wintry Mix", "sleet", "sleet"},
    {71, "Snow", "Snow", "snow", "snow"},
    {73, "Snow", "Snow", "snow", "snow"},
    {75, "Snow", "Snow", "snow", "snow"},
    {77, "Snow", "Snow", "snow", "snow"},
    {80, "Scattered Showers", "Scattered Showers", "rain", "rain"},
    {81, "Rain Showers", "Rain Showers", "rain", "rain"},
    {82, "Rain Showers", "Rain Showers", "rain", "rain"},
    {85, "Scattered Snow Showers", "Scattered Snow Showers", "snow", "snow"},
    {86, "Snow Showers", "Snow Showers", "snow", "snow"},
    {95, "Rain/Wind", "Rain/Wind", "thunder", "thunder"},
    {96, "Rain/Wind", "Rain/Wind", "thunder", "thunder"},
    {99, "Rain/Wind", "Rain/Wind", "thunder", "thunder"},
}};

constexpr Condition kUnknown = {-1, "N/A", "N/A", "na", "na"};

static_assert(std::ranges::is_sorted(kConditions, {}, &Condition::code));

}  // namespace

const Condition& conditionOf(int wmoCode) {
    const auto it = std::ranges::lower_bound(kConditions, wmoCode, {}, &Condition::code);
    return it != kConditions.end() && it->code == wmoCode ? *it : kUnknown;
}

std::span<const Condition> knownConditions() { return kConditions; }
const Condition& unknownCondition() { return kUnknown; }
