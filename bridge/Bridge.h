#pragma once
// The feed server's answers, apart from the HTTP plumbing: which address gives which document,
// with the forecast API's answers cached and fetched once per place at a time, within one budget
// of calls to the service and within a bounded time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/Answer.h"
#include "bridge/FlightCache.h"
#include "bridge/HttpFetch.h"
#include "bridge/OpenMeteo.h"
#include "bridge/Places.h"
#include "bridge/Refusals.h"
#include "bridge/UpstreamBudget.h"

struct BridgeConfig {
    std::string forecastBase = "https://api.open-meteo.com";
    std::string placeSearchBase = "https://geocoding-api.open-meteo.com";
    std::string selfHost = "127.0.0.1";           // host:port of the feeds' icon addresses: the bridge's
                                                  // own, whatever Host a request names
    std::chrono::seconds forecastTtl{600};        // how long a forecast is fresh
    std::chrono::seconds oldForecastGrace{3600};  // how long past that it may stand in for a new one
    std::chrono::milliseconds patience{2000};     // the wait for the service when an old one could stand in
    // Every answer goes out within this time of the request's arrival, whatever the service and
    // the name look-ups do: the widget waits longer, so it hears the bridge's own word.
    std::chrono::milliseconds answerWithin{2500};
    std::chrono::seconds placeTtl{86400};  // a name the search found
    std::chrono::seconds searchTtl{3600};  // a name it found nothing for; the search page's lists
    // Places kept per cache; at least a day's budget of calls, so that no flood of other places
    // can push out a place in use before its time.
    std::size_t cacheCapacity = 1024;
    BudgetLimits budget;
};

class Bridge {
public:
    using Clock = FlightCache<Weather>::Clock;
    using Now = FlightCache<Weather>::Now;
    using WallClock = std::function<std::int64_t()>;  // Unix seconds

    Bridge(BridgeConfig config, Fetcher fetch, Now now = Clock::now, WallClock wall = {});

    // target: the request's path and query as sent (still percent-encoded). The answer comes by
    // `deadline` (real time) at the latest, by default answerWithin from now.
    Answer Handle(std::string_view target);
    Answer Handle(std::string_view target, std::chrono::steady_clock::time_point deadline);

    // The answer when it can be given at once, with no call to the service and no wait for one:
    // pages, icons, fresh forecasts, and old ones while the service may not be asked.
    std::optional<Answer> Quick(std::string_view target);

    // Calls made to the forecast API and the place search so far.
    std::uint64_t UpstreamCalls() const { return upstreamCalls_.load(); }

private:
    std::optional<Answer> Serve(std::string_view target, std::chrono::steady_clock::time_point deadline, bool quick);
    std::optional<Answer> Feed(std::string_view segment, std::chrono::steady_clock::time_point deadline, bool quick);
    Answer Icon(std::string_view file) const;
    Outcome<std::optional<Place>> SearchPlace(const std::string& name);
    Outcome<Weather> FetchForecast(const Coordinates& at, const std::string& key, CallFor call);
    FetchOutcome Fetch(const std::string& url, CallFor call);
    // The failure answer for a budget that is spent.
    Answer SpentAnswer(const UpstreamBudget::Spent& spent, std::string_view what) const;
    std::string WallTime(Clock::time_point at) const;

    const BridgeConfig config_;
    const Fetcher fetch_;
    const Now now_;
    const WallClock wall_;
    const std::map<std::string, std::vector<std::uint8_t>, std::less<>> icons_;
    const std::vector<std::string> builtInKeys_;  // the built-in cities' forecasts are always in use
    std::atomic<std::uint64_t> upstreamCalls_{0};
    UpstreamBudget budget_;
    Refusals refusals_;
    // Last: fetches still running on their threads use the members above until they are gone.
    FlightCache<std::optional<Place>> places_;
    FlightCache<std::vector<PlaceMatch>> matches_;
    FlightCache<Weather> forecasts_;
};
