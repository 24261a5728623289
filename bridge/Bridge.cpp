#include "bridge/Bridge.h"

#include <algorithm>
#include <cmath>

#include "bridge/Icons.h"
#include "bridge/RssFeed.h"
#include "bridge/SiteMap.h"

namespace {

constexpr std::string_view kFeedPrefix = "/weather/rss/local/";
constexpr std::string_view kIconPrefix = "/icons/";
constexpr std::size_t kMaxTarget = 2048;

Reply Text(int status, std::string body, std::string note = {}) {
    return {status, "text/plain; charset=utf-8", std::move(body) + "\n", std::move(note), {}};
}

// A Host header fit to stand in an address inside the feed; anything else is replaced.
bool PlainHost(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

Coordinates Rounded(const Coordinates& at) {
    return {std::round(at.latitude * 100) / 100, std::round(at.longitude * 100) / 100};
}

// Upstream texts go into a one-line log and a short body: printable ASCII only, bounded.
std::string Printable(std::string_view s) {
    std::string out;
    for (const char c : s.substr(0, 200)) out += c >= 0x20 && c < 0x7F ? c : ' ';
    return out;
}

}  // namespace

Bridge::Bridge(BridgeConfig config, Fetcher fetch, Now now)
    : config_(std::move(config)),
      fetch_(std::move(fetch)),
      icons_(drawIcons()),
      forecasts_(config_.forecastTtl, config_.cacheCapacity, now),
      // A name that matched nothing is asked again next time: an empty answer may be the
      // service's passing fault, and a typo costs one call per refresh.
      places_(config_.placeTtl, config_.cacheCapacity, now, [](const std::optional<Place>& p) { return p.has_value(); }) {}

Outcome<std::string> Bridge::Fetch(const std::string& url) {
    ++upstreamCalls_;
    return fetch_(url);
}

Reply Bridge::Handle(std::string_view target, std::string_view host) {
    if (target.size() > kMaxTarget) return Text(404, "No such page.", "address too long");
    const std::string_view path = target.substr(0, target.find('?'));
    const std::string_view query = target.substr(std::min(path.size() + 1, target.size()));
    const auto searchPlaces = [this](const std::string& name) {
        const auto answer = Fetch(placeSearchUrl(config_.placeSearchBase, name));
        return answer ? parsePlaceMatches(*answer.value) : Outcome<std::vector<PlaceMatch>>::Fail(answer.error);
    };
    if (auto page = sitePage(path, query, config_.selfHost, searchPlaces)) return std::move(*page);
    if (path.starts_with(kFeedPrefix)) return Feed(path.substr(kFeedPrefix.size()), host);
    if (path.starts_with(kIconPrefix)) return Icon(path.substr(kIconPrefix.size()));
    return Text(404, "No such page.");
}

Reply Bridge::Icon(std::string_view file) const {
    if (!file.ends_with(".gif")) return Text(404, "No such icon.");
    const auto it = icons_.find(file.substr(0, file.size() - 4));
    if (it == icons_.end()) return Text(404, "No such icon.");
    return {200, "image/gif", std::string(it->second.begin(), it->second.end()), {}, {}};
}

Reply Bridge::Feed(std::string_view segment, std::string_view host) {
    if (segment.find('/') != std::string_view::npos) return Text(404, "No such page.");
    const auto decoded = percentDecode(segment);
    const auto query = decoded ? parsePlace(*decoded) : std::nullopt;
    if (!query) return Text(404, "No such place: use a built-in code, LAT,LON or a place name.", "bad place");

    Place place;
    if (const auto* name = std::get_if<PlaceName>(&*query)) {
        const auto found = places_.Get(name->text, [&] {
            const auto answer = Fetch(placeSearchUrl(config_.placeSearchBase, name->text));
            return answer ? parsePlaceSearch(*answer.value) : Outcome<std::optional<Place>>::Fail(answer.error);
        });
        if (!found) {
            return Text(502, "The place search is unavailable: " + Printable(found.error), Printable(found.error));
        }
        if (!*found.value) return Text(404, "No place of that name was found.", "unknown place");
        place = **found.value;
    } else {
        place = std::get<Place>(*query);
    }

    const Coordinates at = Rounded(place.at);
    const auto weather = forecasts_.Get(coordinatesKey(at), [&] {
        const auto answer = Fetch(forecastUrl(config_.forecastBase, at));
        return answer ? parseForecast(*answer.value) : Outcome<Weather>::Fail(answer.error);
    });
    if (!weather) return Text(502, "The forecast service is unavailable: " + Printable(weather.error), Printable(weather.error));

    const std::string self = PlainHost(host) ? std::string(host) : config_.selfHost;
    return {200, "application/rss+xml; charset=utf-8",
            rssFeed(*weather.value, place.title, "http://" + self + "/icons/", "https://open-meteo.com/"), {}, {}};
}
