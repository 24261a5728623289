#pragma once
// A city's address as the refresh asks for it. An address typed without http:// or https://
// is a place for the local bridge, by name ("Банско") or by coordinates ("43.08,25.63"): the
// settings file keeps it as typed, and only the request names the bridge.
#include <string>
#include <string_view>

// typed (Windows-1251) as it is when it starts with http:// or https:// (in any case); else
// http://bridgeHost/weather/rss/local/ followed by the text percent-encoded as UTF-8.
std::string FeedAddressOf(std::string_view typed, std::string_view bridgeHost);
