/*
 * Turns a request target into an Answer: the site's own pages are tried first, then feeds, then
 * icons, and anything else is a 404. Handle and Quick both run Serve; Quick gives nullopt where
 * the service would have to be called or waited for, and Handle goes on to the wait. A feed
 * request resolves its place, then its forecast, each through a FlightCache whose fetches reach
 * the service only by way of Fetch and its shared budget. Recorded refusals and the budget are
 * checked before a forecast is fetched, and a kept old forecast stands in when no new one can be
 * had.
 */
#include "bridge/Bridge.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "bridge/Icons.h"
#include "bridge/RssFeed.h"
#include "bridge/SiteMap.h"
#include "platform/LogLine.h"

namespace {

using Deadline = std::chrono::steady_clock::time_point;

constexpr std::string_view kFeedPrefix = "/weather/rss/local/";
constexpr std::string_view kIconPrefix = "/icons/";
constexpr std::string_view kRssType = "application/rss+xml; charset=utf-8";
// Longer targets get a 404 before any parsing.
constexpr std::size_t kMaxTarget = 2048;
// The wait a 429 without Retry-After asks for, and the longest one honoured.
constexpr std::chrono::seconds kPauseWithoutRetryAfter{60};
constexpr std::chrono::seconds kLongestPause{86400};
// A wait that no deadline reaches: the deadline alone ends it.
constexpr std::chrono::milliseconds kNoPatience{std::chrono::hours(24 * 365)};

Answer Text(int status, std::string body, std::string note = {}) {
    return {status, "text/plain; charset=utf-8", std::move(body) + "\n", {}, std::move(note)};
}

// Two decimals, so 42.6977, 23.3219 becomes 42.70, 23.32 and neighbouring places share one
// forecast and one cache key.
Coordinates Rounded(const Coordinates& at) {
    return {std::round(at.latitude * 100) / 100, std::round(at.longitude * 100) / 100};
}

// Upstream texts go into a one-line log and a short body.
constexpr std::size_t kMaxReason = 200;

// Rounded exactly as Feed rounds its places; otherwise the built-in cities would not be recognised
// there and would count as new places.
std::vector<std::string> BuiltInKeys() {
    std::vector<std::string> keys;
    for (const BuiltInPlace& p : builtInPlaces()) keys.push_back(coordinatesKey(Rounded(p.at)));
    return keys;
}

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Each cache holds at least a day's calls plus 16 spare entries: with a capacity of 1024 and 5000
// calls a day it gets 5016. An empty wall falls back to the system clock.
Bridge::Bridge(BridgeConfig config, Fetcher fetch, Now now, WallClock wall)
    : config_(std::move(config)),
      fetch_(std::move(fetch)),
      now_(now),
      wall_(wall ? std::move(wall) : WallClock(SystemSeconds)),
      icons_(drawIcons()),
      builtInKeys_(BuiltInKeys()),
      budget_(config_.budget, now),
      refusals_(config_.cacheCapacity, now),
      places_(config_.placeTtl, std::max<std::size_t>(config_.cacheCapacity, config_.budget.perDay + 16), now,
              [this](const std::optional<Place>& p) -> Clock::duration {
                  // A place that was found is kept for placeTtl, an empty search result only for
                  // searchTtl.
                  return p ? Clock::duration(config_.placeTtl) : Clock::duration(config_.searchTtl);
              }),
      matches_(config_.searchTtl, std::max<std::size_t>(config_.cacheCapacity, config_.budget.perDay + 16), now),
      forecasts_(config_.forecastTtl, std::max<std::size_t>(config_.cacheCapacity, config_.budget.perDay + 16), now, {},
                 config_.oldForecastGrace) {}

// The one way to the service. A spent budget comes back as an ordinary failure with nothing sent,
// so callers handle it like a failed download.
FetchOutcome Bridge::Fetch(const std::string& url, CallFor call) {
    if (const auto spent = budget_.Take(call))
        return Outcome<std::string>::Fail(spent->why + " until " + WallTime(spent->until));
    ++upstreamCalls_;
    FetchOutcome answer = fetch_(url);
    // The service's limits are the bridge's, not one place's: every call waits.
    if (answer.status == 429)
        budget_.Hold(std::min(answer.retryAfter.value_or(kPauseWithoutRetryAfter), kLongestPause));
    return answer;
}

// Carries a moment of the bridge's own clock over to calendar time by adding the seconds still
// ahead to the wall clock: 90 s ahead at wall time 1000 gives 1090. A moment already past shows as
// now.
std::string Bridge::WallTime(Clock::time_point at) const {
    const auto ahead = std::chrono::duration_cast<std::chrono::seconds>(at - now_()).count();
    const std::time_t t = static_cast<std::time_t>(wall_() + std::max<std::int64_t>(ahead, 0));
    // gmtime_r writes into a local buffer, where gmtime would share one between threads.
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return buf;
}

Answer Bridge::SpentAnswer(const UpstreamBudget::Spent& spent, std::string_view what) const {
    // Rounded up, so a client that obeys Retry-After does not come back early: 0.2 s left gives 1,
    // and a time already past is also sent as 1.
    const auto wait = std::chrono::ceil<std::chrono::seconds>(spent.until - now_()).count();
    Answer a = Text(503,
                    std::string(what) + ": the forecast service's budget is spent (" + spent.why + ") until " +
                        WallTime(spent.until) + ".",
                    "budget spent: " + spent.why);
    a.headers.emplace_back("Retry-After", std::to_string(std::max<std::int64_t>(wait, 1)));
    return a;
}

// Has three outcomes: a failure, success with a place, and success with nullopt when the search
// worked but knows no such name. Only the last leads to the 404 for an unknown place.
Outcome<std::optional<Place>> Bridge::SearchPlace(const std::string& name) {
    using R = Outcome<std::optional<Place>>;
    // The prefix keeps names apart from the coordinate keys in the same refusals_.
    const std::string key = "search:" + name;
    if (const auto refusal = refusals_.Find(key)) return R::Fail(*refusal);
    const FetchOutcome answer = Fetch(placeSearchUrl(config_.placeSearchBase, name), CallFor::NewPlace);
    refusals_.Note(key, answer);
    return answer ? parsePlaceSearch(*answer.value) : R::Fail(answer.error);
}

Outcome<Weather> Bridge::FetchForecast(const Coordinates& at, const std::string& key, CallFor call) {
    const FetchOutcome answer = Fetch(forecastUrl(config_.forecastBase, at), call);
    refusals_.Note(key, answer);
    if (!answer) return Outcome<Weather>::Fail(answer.error);
    Outcome<Weather> weather = parseForecast(*answer.value);
    // Stamped with wall time because it goes out as Last-Modified; an old forecast served later
    // therefore still shows when it was really fetched.
    if (weather) weather.value->fetchedAt = wall_();
    return weather;
}

Answer Bridge::Handle(std::string_view target) {
    return Handle(target, std::chrono::steady_clock::now() + config_.answerWithin);
}

// The dereference relies on nullopt being returned only when quick is true; a new nullopt return
// in Serve or Feed must keep to that.
Answer Bridge::Handle(std::string_view target, Deadline deadline) { return *Serve(target, deadline, false); }

std::optional<Answer> Bridge::Quick(std::string_view target) {
    return Serve(target, std::chrono::steady_clock::now(), true);
}

std::optional<Answer> Bridge::Serve(std::string_view target, Deadline deadline, bool quick) {
    if (target.size() > kMaxTarget) return Text(404, "No such page.", "address too long");
    const std::string_view path = target.substr(0, target.find('?'));
    // Without a question mark path is the whole target, and the min keeps substr in range and the
    // query empty. "/a?q=x" gives "q=x".
    const std::string_view query = target.substr(std::min(path.size() + 1, target.size()));
    bool needsService = false;
    const auto searchPlaces = [&](const std::string& name) {
        using R = Outcome<std::vector<PlaceMatch>>;
        if (const auto kept = matches_.Last(name); kept && kept->fresh) return R::Ok(kept->value);
        if (quick) {
            needsService = true;
            // A placeholder to let sitePage finish; needsService makes Serve discard the page
            // built from it.
            return R::Fail({});
        }
        if (const auto spent = budget_.Check(CallFor::NewPlace))
            return R::Fail("the forecast service's budget is spent until " + WallTime(spent->until));
        // An empty result means the deadline came first. The fetch may still be running then, so
        // it holds its own copy of name.
        const auto found = matches_.Get(
            name,
            [this, name] {
                const auto answer = Fetch(placeSearchUrl(config_.placeSearchBase, name), CallFor::NewPlace);
                return answer ? parsePlaceMatches(*answer.value) : R::Fail(answer.error);
            },
            kNoPatience, deadline);
        return found ? *found : R::Fail("the place search gave no answer in time");
    };
    // Empty when the address is not one of the site's pages, and the search goes on below.
    if (auto page = sitePage(path, query, config_.selfHost, searchPlaces)) {
        if (needsService) return std::nullopt;
        return std::move(*page);
    }
    if (path.starts_with(kFeedPrefix)) return Feed(path.substr(kFeedPrefix.size()), deadline, quick);
    if (path.starts_with(kIconPrefix)) return Icon(path.substr(kIconPrefix.size()));
    return Text(404, "No such page.");
}

Answer Bridge::Icon(std::string_view file) const {
    if (!file.ends_with(".gif")) return Text(404, "No such icon.");
    // "rain.gif" is looked up as "rain"; the map's transparent comparison takes the string_view
    // without building a string.
    const auto it = icons_.find(file.substr(0, file.size() - 4));
    if (it == icons_.end()) return Text(404, "No such icon.");
    return {200, "image/gif", std::string(it->second.begin(), it->second.end()), {}, {}};
}

std::optional<Answer> Bridge::Feed(std::string_view segment, Deadline deadline, bool quick) {
    // Tested before decoding, so only a literal slash is refused here; an encoded %2F goes on to
    // parsePlace.
    if (segment.find('/') != std::string_view::npos) return Text(404, "No such page.");
    const auto decoded = percentDecode(segment);
    const auto query = decoded ? parsePlace(*decoded) : std::nullopt;
    if (!query) return Text(404, "No such place: use a built-in code, LAT,LON or a place name.", "bad place");

    Place place;
    if (const auto* name = std::get_if<PlaceName>(&*query)) {
        std::optional<Place> found;
        // The kept value may itself be empty: a name recently searched in vain is answered 404
        // below without another call.
        if (const auto kept = places_.Last(name->text); kept && kept->fresh) {
            found = kept->value;
        } else {
            if (quick) return std::nullopt;
            if (const auto spent = budget_.Check(CallFor::NewPlace))
                return SpentAnswer(*spent, "The place search is unavailable");
            const auto searched = places_.Get(
                name->text, [this, text = name->text] { return SearchPlace(text); }, kNoPatience, deadline);
            const std::string why = logSafe(searched ? searched->error : "no answer in time", kMaxReason);
            if (!searched || !*searched) {
                // The budget is looked at again because the failed call may itself have met a 429
                // and put it on hold. A 503 with Retry-After then tells the client more than a
                // 502.
                if (const auto spent = budget_.Check(CallFor::NewPlace))
                    return SpentAnswer(*spent, "The place search is unavailable");
                return Text(502, "The place search is unavailable: " + why, why);
            }
            found = *searched->value;
        }
        if (!found) return Text(404, "No place of that name was found.", "unknown place");
        place = std::move(*found);
    } else {
        place = std::get<Place>(*query);
    }

    // A fresh forecast; else the service's; else, for an hour, the old one.
    const Coordinates at = Rounded(place.at);
    const std::string key = coordinatesKey(at);
    const auto kept = forecasts_.Last(key);
    // A place with a kept forecast, or a built-in city, counts as a renewal, so the budget can
    // tell places in use from new ones.
    const CallFor call =
        kept || std::ranges::find(builtInKeys_, key) != builtInKeys_.end() ? CallFor::Renewal : CallFor::NewPlace;
    // Our own address, never the request's Host: a feed must not point the widget elsewhere.
    const auto feed = [&](const Weather& w, Freshness freshness, std::string note) {
        Answer a{
            200,
            std::string(kRssType),
            rssFeed(w, place.title, "http://" + config_.selfHost + "/icons/", "https://open-meteo.com/", freshness),
            {{"Last-Modified", httpDate(w.fetchedAt)}},
            std::move(note)};
        // HTTP's own mark for an answer served past its freshness.
        if (freshness == Freshness::Old) a.headers.emplace_back("Warning", "110 - \"Response is Stale\"");
        return a;
    };
    // Reads kept without a test, so it may be called only where kept is known to hold a forecast.
    const auto old = [&](const std::string& why) {
        return feed(kept->value, Freshness::Old, "old forecast: " + logSafe(why, kMaxReason));
    };
    if (kept && kept->fresh) return feed(kept->value, Freshness::Fresh, {});

    // The service is not to be asked: answered at once, also on the quick path.
    if (const auto refusal = refusals_.Find(key)) {
        if (kept) return old(*refusal);
        const std::string why = logSafe(*refusal, kMaxReason);
        return Text(502, "No forecast: " + why, why);
    }
    // Checked before the fetch so that a spent budget is answered at once; Fetch asks again, as
    // other requests may use up the budget in between.
    if (const auto spent = budget_.Check(call)) {
        if (kept) return old("the forecast service's budget is spent: " + spent->why);
        return SpentAnswer(*spent, "No forecast");
    }
    // The service has had its time already, for an earlier request: the old one at once.
    if (kept && forecasts_.Overdue(key, config_.patience))
        return old("no answer within " + std::to_string(config_.patience.count()) + " ms");
    if (quick) return std::nullopt;

    // Copies: the fetch may outlive this request.
    auto fetch = [this, at, key, call] { return FetchForecast(at, key, call); };
    // With an old forecast in hand the wait ends after patience, 2000 ms by default; without one
    // it lasts until the deadline.
    const auto answered = forecasts_.Get(key, fetch, kept ? config_.patience : kNoPatience, deadline);
    if (answered && *answered) return feed(*answered->value, Freshness::Fresh, {});
    // Two kinds of failure: the fetch ended with an error, or no answer came in time and answered
    // is empty.
    const std::string why = answered ? answered->error : "the forecast service gave no answer in time";
    if (kept) return old(why);
    if (const auto spent = budget_.Check(call)) return SpentAnswer(*spent, "No forecast");
    const std::string safe = logSafe(why, kMaxReason);
    return Text(502, "No forecast: " + safe, safe);
}
