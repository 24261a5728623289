#include "bridge/Bridge.h"

#include <algorithm>
#include <cmath>

#include "bridge/Icons.h"
#include "bridge/RssFeed.h"
#include "bridge/SiteMap.h"
#include "platform/LogLine.h"

namespace {

constexpr std::string_view kFeedPrefix = "/weather/rss/local/";
constexpr std::string_view kIconPrefix = "/icons/";
constexpr std::size_t kMaxTarget = 2048;

Reply Text(int status, std::string body, std::string note = {}) {
    return {status, "text/plain; charset=utf-8", std::move(body) + "\n", std::move(note), {}};
}

Coordinates Rounded(const Coordinates& at) {
    return {std::round(at.latitude * 100) / 100, std::round(at.longitude * 100) / 100};
}

// Upstream texts go into a one-line log and a short body.
constexpr std::size_t kMaxReason = 200;

}  // namespace

Bridge::Bridge(BridgeConfig config, Fetcher fetch, Now now)
    : config_(std::move(config)),
      fetch_(std::move(fetch)),
      icons_(drawIcons()),
      refusals_(config_.cacheCapacity, now),
      // A name that matched nothing is asked again next time: an empty answer may be the
      // service's passing fault, and a typo costs one call per refresh.
      places_(config_.placeTtl, config_.cacheCapacity, now, [](const std::optional<Place>& p) { return p.has_value(); }),
      forecasts_(config_.forecastTtl, config_.cacheCapacity, now, {}, config_.oldForecastGrace) {}

FetchOutcome Bridge::Fetch(const std::string& url) {
    ++upstreamCalls_;
    return fetch_(url);
}

Outcome<std::optional<Place>> Bridge::SearchPlace(const std::string& name) {
    using R = Outcome<std::optional<Place>>;
    const std::string key = "search:" + name;
    if (const auto refusal = refusals_.Find(key)) return R::Fail(*refusal);
    const FetchOutcome answer = Fetch(placeSearchUrl(config_.placeSearchBase, name));
    refusals_.Note(key, answer);
    return answer ? parsePlaceSearch(*answer.value) : R::Fail(answer.error);
}

Outcome<Weather> Bridge::FetchForecast(const Coordinates& at, const std::string& key) {
    const FetchOutcome answer = Fetch(forecastUrl(config_.forecastBase, at));
    refusals_.Note(key, answer);
    return answer ? parseForecast(*answer.value) : Outcome<Weather>::Fail(answer.error);
}

Outcome<Weather> Bridge::AskForecast(const Coordinates& at, const std::string& key, bool oldAtHand) {
    if (const auto refusal = refusals_.Find(key)) return Outcome<Weather>::Fail(*refusal);
    // Copies: the fetch may outlive this request.
    auto fetch = [this, at, key] { return FetchForecast(at, key); };
    if (!oldAtHand) return forecasts_.Get(key, fetch);
    // An old forecast could stand in: the service has the patience's time to answer.
    if (auto answered = forecasts_.Get(key, fetch, config_.patience)) return std::move(*answered);
    return Outcome<Weather>::Fail("no answer within " + std::to_string(config_.patience.count()) + " ms");
}

Reply Bridge::Handle(std::string_view target) {
    if (target.size() > kMaxTarget) return Text(404, "No such page.", "address too long");
    const std::string_view path = target.substr(0, target.find('?'));
    const std::string_view query = target.substr(std::min(path.size() + 1, target.size()));
    const auto searchPlaces = [this](const std::string& name) {
        const auto answer = Fetch(placeSearchUrl(config_.placeSearchBase, name));
        return answer ? parsePlaceMatches(*answer.value) : Outcome<std::vector<PlaceMatch>>::Fail(answer.error);
    };
    if (auto page = sitePage(path, query, config_.selfHost, searchPlaces)) return std::move(*page);
    if (path.starts_with(kFeedPrefix)) return Feed(path.substr(kFeedPrefix.size()));
    if (path.starts_with(kIconPrefix)) return Icon(path.substr(kIconPrefix.size()));
    return Text(404, "No such page.");
}

Reply Bridge::Icon(std::string_view file) const {
    if (!file.ends_with(".gif")) return Text(404, "No such icon.");
    const auto it = icons_.find(file.substr(0, file.size() - 4));
    if (it == icons_.end()) return Text(404, "No such icon.");
    return {200, "image/gif", std::string(it->second.begin(), it->second.end()), {}, {}};
}

Reply Bridge::Feed(std::string_view segment) {
    if (segment.find('/') != std::string_view::npos) return Text(404, "No such page.");
    const auto decoded = percentDecode(segment);
    const auto query = decoded ? parsePlace(*decoded) : std::nullopt;
    if (!query) return Text(404, "No such place: use a built-in code, LAT,LON or a place name.", "bad place");

    Place place;
    if (const auto* name = std::get_if<PlaceName>(&*query)) {
        const auto found = places_.Get(name->text, [&] { return SearchPlace(name->text); });
        if (!found) {
            const std::string why = logSafe(found.error, kMaxReason);
            return Text(502, "The place search is unavailable: " + why, why);
        }
        if (!*found.value) return Text(404, "No place of that name was found.", "unknown place");
        place = **found.value;
    } else {
        place = std::get<Place>(*query);
    }

    // A fresh forecast; else the service's; else, for an hour, the old one.
    const Coordinates at = Rounded(place.at);
    const std::string key = coordinatesKey(at);
    const auto kept = forecasts_.Last(key);
    const Outcome<Weather> weather =
        kept && kept->fresh ? Outcome<Weather>::Ok(kept->value) : AskForecast(at, key, kept.has_value());

    // Our own address, never the request's Host: a feed must not point the widget elsewhere.
    const auto feed = [&](const Weather& w, Freshness freshness) {
        return rssFeed(w, place.title, "http://" + config_.selfHost + "/icons/", "https://open-meteo.com/", freshness);
    };
    if (weather) return {200, "application/rss+xml; charset=utf-8", feed(*weather.value, Freshness::Fresh), {}, {}};
    if (kept) {
        return {200, "application/rss+xml; charset=utf-8", feed(kept->value, Freshness::Old),
                "old forecast: " + logSafe(weather.error, kMaxReason), {}, true};
    }
    const std::string why = logSafe(weather.error, kMaxReason);
    return Text(502, "No forecast: " + why, why);
}
