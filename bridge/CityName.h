#pragma once
// A city name to type into the widget for a place found by the site's search.
#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/Places.h"

// The widget's name field takes at most this many characters, each one byte of Windows-1251.
inline constexpr std::size_t kCityNameLimit = 13;

// The place's own name (UTF-8) where it fits the field; else with its first words cut to an
// initial ("Велико Търново" gives "В. Търново"); else cut at the limit. Letters Windows-1251
// lacks become their plain Latin letter (ó → o) or are left out, since the widget cannot hold
// them; a name with nothing left becomes the coordinates. Answers UTF-8.
std::string suggestedCityName(std::string_view utf8Name, const Coordinates& at);
