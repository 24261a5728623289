#pragma once
// The RSS document the widget reads: channel child 10 carries the current conditions, child 16
// the forecast, both as description texts in the widget's fixed layout.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/OpenMeteo.h"

// The current-conditions text: '<img src="' ICON '" alt="" />' CONDITION ', and ' F '&deg;F...'.
std::string currentText(std::string_view iconUrl, std::string_view condition, long fahrenheit);

// The three forecast lines, "DAY CONDITION/High NN&deg;F": "Today:" before 15:00 local time,
// else "Tonight:" with the coming night's low instead; then "Tomorrow:" and the weekday after.
// A line whose temperature the service left out says so: "DAY " kNoForecast.
std::array<std::string, 3> forecastLines(const Weather& w);

// The lines joined, each ended by "-<br>" (a hyphen and the four characters the widget skips).
std::string forecastText(const std::array<std::string, 3>& lines);

// What a forecast line says in place of a day the service gave no temperature for; Bulgarian,
// which the widget shows as it is.
inline constexpr std::string_view kNoForecast = "Няма данни";

// Whether a feed carries the service's latest answer or an older one standing in for it.
enum class Freshness { Fresh, Old };

// The whole document (UTF-8). iconBase ends with a slash; icons are iconBase + NAME + ".gif".
// Temperatures go out as the whole Fahrenheit numbers that the widget shows as the service's
// Celsius; an old forecast says so, and when it was observed, in the channel's description.
// The channel's lastBuildDate is when the bridge had the data from the service, each item's
// pubDate when it was observed; each item has a guid of its own.
std::string rssFeed(const Weather& w, std::string_view placeTitle, std::string_view iconBase, std::string_view link,
                    Freshness freshness = Freshness::Fresh);

// Unix seconds as HTTP's IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT" (also a date RSS takes).
std::string httpDate(std::int64_t unixSeconds);

// Text for XML character data and attribute values (UTF-8); drops what XML cannot carry: C0
// controls but tab and line feed, U+FFFE, U+FFFF and bytes that form no UTF-8 character.
std::string xmlEscape(std::string_view utf8);
