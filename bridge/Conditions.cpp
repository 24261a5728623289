#include "bridge/Conditions.h"

#include <algorithm>
#include <array>

namespace {

// The widget translates the phrases of its table and leaves Cyrillic as it is. Each code takes
// the closest English phrase (drizzle reads as light showers); where the table has no word for
// the weather and a neighbour would hide what matters (a thunderstorm, ice on the roads), the
// phrase is Bulgarian, written in the table's style.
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
    {56, "Замръзващ Ръмеж", "Замръзващ Ръмеж", "freezingdrizzle", "freezingdrizzle"},
    {57, "Замръзващ Ръмеж", "Замръзващ Ръмеж", "freezingdrizzle", "freezingdrizzle"},
    {61, "Rain", "Rain", "rain", "rain"},
    {63, "Rain", "Rain", "rain", "rain"},
    {65, "Rain", "Rain", "rain", "rain"},
    {66, "Замръзващ Дъжд", "Замръзващ Дъжд", "sleet", "sleet"},
    {67, "Замръзващ Дъжд", "Замръзващ Дъжд", "sleet", "sleet"},
    {71, "Snow", "Snow", "snow", "snow"},
    {73, "Snow", "Snow", "snow", "snow"},
    {75, "Snow", "Snow", "snow", "snow"},
    {77, "Snow", "Snow", "snow", "snow"},
    {80, "Scattered Showers", "Scattered Showers", "rain", "rain"},
    {81, "Rain Showers", "Rain Showers", "rain", "rain"},
    {82, "Rain Showers", "Rain Showers", "rain", "rain"},
    {85, "Scattered Snow Showers", "Scattered Snow Showers", "snow", "snow"},
    {86, "Snow Showers", "Snow Showers", "snow", "snow"},
    {95, "Гръмотевична Буря", "Гръмотевична Буря", "thunder", "thunder"},
    {96, "Буря с Градушка", "Буря с Градушка", "thunderhail", "thunderhail"},
    {99, "Буря с Градушка", "Буря с Градушка", "thunderhail", "thunderhail"},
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
