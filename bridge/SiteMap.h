#pragma once
// The bridge's own web pages, in Bulgarian: the site map at "/" that the widget's add-city help
// points to, the built-in cities' feeds ("RSS Feeds") with an XML picture carrying each feed's
// address, and a place search that gives a feed address and a city name per match.
// Plain HTML without scripts; every text from a request or from the place search is escaped.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/Answer.h"
#include "bridge/OpenMeteo.h"
#include "bridge/Outcome.h"

// Looks a place name (UTF-8) up: its matches, or why there are none.
using PlaceSearch = std::function<Outcome<std::vector<PlaceMatch>>(const std::string& name)>;

// The page or picture at `path` (`query`: the text after '?', still encoded), or nothing when
// the path is none of the site's. selfHost: the bridge's own host:port, which every feed
// address on the pages names, whatever host the browser used.
std::optional<Answer> sitePage(std::string_view path, std::string_view query, std::string_view selfHost,
                               const PlaceSearch& search);
