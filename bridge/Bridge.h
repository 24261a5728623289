#pragma once
// The feed server's answers, apart from the HTTP plumbing: which address gives which document,
// with the forecast API's answers cached and fetched once per place at a time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/FlightCache.h"
#include "bridge/HttpFetch.h"
#include "bridge/OpenMeteo.h"
#include "bridge/Places.h"
#include "bridge/Refusals.h"

struct BridgeConfig {
    std::string forecastBase = "https://api.open-meteo.com";
    std::string placeSearchBase = "https://geocoding-api.open-meteo.com";
    std::string selfHost = "127.0.0.1";  // host:port of the feeds' icon addresses: the bridge's
                                         // own, whatever Host a request names
    std::chrono::seconds forecastTtl{600};      // how long a forecast is fresh
    std::chrono::seconds oldForecastGrace{3600};  // how long past that it may stand in for a new one
    std::chrono::milliseconds patience{2000};   // the wait for the service when an old one could stand in
    std::chrono::seconds placeTtl{86400};
    std::size_t cacheCapacity = 1024;   // places kept; an answer is a few hundred bytes
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string note;  // for the log: why a request failed
    std::vector<std::pair<std::string, std::string>> headers;  // more response headers
    bool old = false;  // an old forecast stands in for a new one
};

class Bridge {
public:
    using Now = FlightCache<Weather>::Now;

    Bridge(BridgeConfig config, Fetcher fetch, Now now = FlightCache<Weather>::Clock::now);

    // target: the request's path and query as sent (still percent-encoded).
    Reply Handle(std::string_view target);

    // Calls made to the forecast API and the place search so far.
    std::uint64_t UpstreamCalls() const { return upstreamCalls_.load(); }

private:
    Reply Feed(std::string_view segment);
    Reply Icon(std::string_view file) const;
    Outcome<std::optional<Place>> SearchPlace(const std::string& name);
    Outcome<Weather> FetchForecast(const Coordinates& at, const std::string& key);
    // The service's forecast for a place, unless it refused lately; with oldAtHand, nothing
    // after the patience's time.
    Outcome<Weather> AskForecast(const Coordinates& at, const std::string& key, bool oldAtHand);
    FetchOutcome Fetch(const std::string& url);

    const BridgeConfig config_;
    const Fetcher fetch_;
    const std::map<std::string, std::vector<std::uint8_t>, std::less<>> icons_;
    std::atomic<std::uint64_t> upstreamCalls_{0};
    Refusals refusals_;
    FlightCache<std::optional<Place>> places_;
    // Last: fetches still running on its threads use the members above until it is gone.
    FlightCache<Weather> forecasts_;
};
