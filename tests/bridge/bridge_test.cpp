// The bridge's answers with a scripted forecast API: addresses, caching, failures, old forecasts
// standing in, refusals.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "bridge/Bridge.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kForecast = R"({"current":{"time":"2026-12-16T14:00","temperature_2m":5.2,
 "weather_code":3,"is_day":1},"daily":{"time":["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"],
 "weather_code":[0,3,61,71,0],"temperature_2m_max":[6.0,7.3,8.7,2.2,1.0],
 "temperature_2m_min":[-1.0,-1.5,1.0,-5.0,-6.0]}})";

// Answers by the start of the call's address; counts the calls.
struct ScriptedApi {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::string forecast = std::string(kForecast);
    std::string search =
        R"({"results":[{"name":"Велико Търново","latitude":43.08,"longitude":25.63,"country_code":"BG"}]})";
    std::string failure;  // when set, every call fails with it
    int status = 0;       // ... as an answer of this status
    std::optional<std::chrono::seconds> retryAfter;
    std::optional<std::shared_future<void>> hold;  // when set, calls wait for it first

    Fetcher fetcher() {
        return [this](const std::string& url) {
            std::unique_lock lock(mutex);
            calls.push_back(url);
            if (hold) {
                const auto until = *hold;
                lock.unlock();
                until.wait();
                lock.lock();
            }
            if (!failure.empty()) {
                FetchOutcome refused = Outcome<std::string>::Fail(failure);
                refused.status = status;
                refused.retryAfter = retryAfter;
                return refused;
            }
            return FetchOutcome(
                Outcome<std::string>::Ok(url.find("/v1/search") != std::string::npos ? search : forecast));
        };
    }
    std::size_t Calls() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

struct Clock {
    FlightCache<Weather>::Clock::time_point now{};
};

std::string Header(const Answer& a, std::string_view name) {
    for (const auto& [n, v] : a.headers)
        if (n == name) return v;
    return {};
}

// An old forecast, marked as HTTP marks a stale answer.
bool Old(const Answer& a) { return Header(a, "Warning") == "110 - \"Response is Stale\""; }

class BridgeTest : public ::testing::Test {
protected:
    BridgeConfig Config() {
        BridgeConfig c;
        c.forecastBase = "http://api";
        c.placeSearchBase = "http://geo";
        c.selfHost = "127.0.0.1:8186";
        c.patience = 10s;  // ample: the scripted API answers at once
        return c;
    }
    ScriptedApi api;
    Clock clock;
    Bridge bridge{Config(), api.fetcher(), [this] { return clock.now; }};
};

TEST_F(BridgeTest, AddressesAndTheirAnswers) {
    struct Case {
        std::string target;
        int status;
        std::string_view contentType;  // start of it
    };
    const Case cases[] = {
        {"/weather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss", 200, "application/rss+xml"},
        {"/weather/rss/local/43.08,25.63", 200, "application/rss+xml"},
        {"/weather/rss/local/%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE%20%D0%A2%D1%8A%D1%80%D0%BD%D0%BE%D0%B2%D0%BE", 200,
         "application/rss+xml"},
        {"/weather/rss/local/%C2%E5%EB%E8%EA%EE%20%D2%FA%F0%ED%EE%E2%EE", 200, "application/rss+xml"},
        {"/icons/sunny.gif", 200, "image/gif"},
        {"/", 200, "text/html"},
        {"/rss", 200, "text/html"},
        {"/images/xml.gif", 200, "image/gif"},
        {"/icons/sunny.png", 404, "text/plain"},
        {"/icons/../../etc/passwd", 404, "text/plain"},
        {"/icons/nothing.gif", 404, "text/plain"},
        {"/weather/rss/local/", 404, "text/plain"},
        {"/weather/rss/local/..", 404, "text/plain"},
        {"/weather/rss/local/../../x", 404, "text/plain"},
        {"/weather/rss/local/%2E%2E%2Fetc", 404, "text/plain"},
        {"/weather/rss/local/So%00fia", 404, "text/plain"},
        {"/weather/rss/local/%zz", 404, "text/plain"},
        {"/weather/rss/local/" + std::string(10000, 'a'), 404, "text/plain"},
        {"/weather/rss/local/" + std::string(300, 'a'), 404, "text/plain"},
        {"/weather/rss/local/91,0", 404, "text/plain"},
        {"/weather/rss/locale/BUXX0008", 404, "text/plain"},
        {"/etc/passwd", 404, "text/plain"},
        {"", 404, "text/plain"},
    };
    for (const Case& c : cases) {
        const Answer r = bridge.Handle(c.target);
        EXPECT_EQ(r.status, c.status) << c.target.substr(0, 60);
        EXPECT_TRUE(r.contentType.starts_with(c.contentType)) << c.target.substr(0, 60) << ": " << r.contentType;
        EXPECT_FALSE(r.body.empty());
    }
    // The refused addresses never reached the API. The feeds took three calls: a forecast for
    // the built-in city, one for the coordinates, and one search for the name, which arrives
    // twice (UTF-8, Windows-1251) and lies at those same coordinates.
    std::lock_guard lock(api.mutex);
    EXPECT_EQ(api.calls.size(), 3u);
}

TEST_F(BridgeTest, OneUpstreamCallPerPlaceForTenMinutes) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bridge.Handle("/weather/rss/local/BUXX0008").status, 200);
    // The same place by coordinates shares the answer.
    EXPECT_EQ(bridge.Handle("/weather/rss/local/43.21,23.55").status, 200);
    EXPECT_EQ(bridge.UpstreamCalls(), 1u);
    clock.now += 10min;
    EXPECT_EQ(bridge.Handle("/weather/rss/local/BUXX0008").status, 200);
    EXPECT_EQ(bridge.UpstreamCalls(), 2u);
    std::lock_guard lock(api.mutex);
    EXPECT_EQ(api.calls[0].rfind("http://api/v1/forecast?latitude=43.2100&longitude=23.5500&", 0), 0u) << api.calls[0];
}

TEST_F(BridgeTest, WithoutAnOldForecastAFailureIs502WithAShortText) {
    const std::string failures[] = {"Connection refused", "Operation timed out after 8001 milliseconds", "\x01\xff"};
    for (const std::string& f : failures) {
        api.failure = f;
        const Answer r = bridge.Handle("/weather/rss/local/BUXX0005");
        EXPECT_EQ(r.status, 502) << f;
        EXPECT_TRUE(r.contentType.starts_with("text/plain"));
        EXPECT_LT(r.body.size(), 300u);
        EXPECT_EQ(r.body.find('\x01'), std::string::npos);
    }
    api.failure.clear();
    for (const char* garbage : {"<html>", R"({"current":{}})", ""}) {
        api.forecast = garbage;
        EXPECT_EQ(bridge.Handle("/weather/rss/local/BUXX0005").status, 502) << garbage;
    }
    // A missing temperature: the 502 says which.
    api.forecast = std::string(kForecast).replace(kForecast.find("5.2"), 3, "null");
    EXPECT_EQ(bridge.Handle("/weather/rss/local/BUXX0005").body,
              "No forecast: the forecast service gave no current temperature\n");
    api.failure = "down";
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Paris").status, 502);  // the place search fails alike
}

// For an hour past its expiry, a place's last forecast stands in, marked as old, whenever the
// service fails; every request still asks the service first.
TEST_F(BridgeTest, TheLastForecastStandsInForAnHourWhenTheServiceFails) {
    const Answer fresh = bridge.Handle("/weather/rss/local/BUXX0005");
    ASSERT_EQ(fresh.status, 200);
    EXPECT_FALSE(Old(fresh));
    const std::string nullTemperature = std::string(kForecast).replace(kForecast.find("5.2"), 3, "null");
    struct Case {
        std::string failure, forecast;
        std::chrono::minutes age;
        int status;
    };
    const Case cases[] = {
        {"Connection refused", {}, 11min, 200},
        {"", "<html>", 30min, 200},
        {"", nullTemperature, 69min, 200},
        {"Connection refused", {}, 70min, 502},  // expired an hour ago
    };
    for (const Case& c : cases) {
        clock.now = {};
        clock.now += c.age;
        api.failure = c.failure;
        api.forecast = c.forecast;
        const std::size_t before = api.Calls();
        const Answer r = bridge.Handle("/weather/rss/local/BUXX0005");
        EXPECT_EQ(api.Calls(), before + 1) << c.age.count();
        EXPECT_EQ(r.status, c.status) << c.age.count();
        if (r.status != 200) continue;
        EXPECT_TRUE(Old(r));
        EXPECT_NE(r.body.find("<description>Old forecast, observed 2026-12-16 14:00 local time"), std::string::npos);
        EXPECT_EQ(r.body.substr(r.body.find("<item>")), fresh.body.substr(fresh.body.find("<item>")));
        EXPECT_TRUE(r.note.starts_with("old forecast: ")) << r.note;
    }
    // The service back: a fresh one again.
    api.failure.clear();
    api.forecast = std::string(kForecast);
    const Answer again = bridge.Handle("/weather/rss/local/BUXX0005");
    EXPECT_EQ(again.status, 200);
    EXPECT_FALSE(Old(again));
}

// When an old forecast could stand in, the service has the patience's time to answer; the old one
// goes out then, and the service's late answer is kept for the next request.
TEST_F(BridgeTest, AnOldForecastGoesOutWhenTheServiceIsSlow) {
    BridgeConfig config = Config();
    config.patience = 100ms;
    Bridge impatient(config, api.fetcher(), [this] { return clock.now; });
    ASSERT_EQ(impatient.Handle("/weather/rss/local/BUXX0005").status, 200);
    clock.now += 11min;
    std::promise<void> release;
    api.hold = release.get_future().share();
    for (int i = 0; i < 3; ++i) {
        const Answer r = impatient.Handle("/weather/rss/local/BUXX0005");
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(Old(r));
    }
    // The service has had its time: the old one comes at once, without a worker.
    const auto quick = impatient.Quick("/weather/rss/local/BUXX0005");
    ASSERT_TRUE(quick);
    EXPECT_TRUE(Old(*quick));
    EXPECT_EQ(quick->note, "old forecast: no answer within 100 ms");
    release.set_value();
    // The late answer lands and is served fresh.
    for (int i = 0; i < 500 && Old(impatient.Handle("/weather/rss/local/BUXX0005")); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(Old(impatient.Handle("/weather/rss/local/BUXX0005")));
    EXPECT_EQ(api.Calls(), 2u);  // one call for the three requests that found it slow
}

// A 400 stands for five minutes, or as long as its Retry-After says, for that place: the service
// is not asked about it meanwhile, and the old forecast or the refusal's reason goes out.
TEST_F(BridgeTest, RefusalsAreKeptPerPlace) {
    struct Case {
        int status;
        std::optional<std::chrono::seconds> retryAfter;
        std::chrono::seconds holds;
    };
    const Case cases[] = {
        {400, std::nullopt, 300s},
        {400, 120s, 120s},
        {400, std::chrono::seconds(86400 * 365), 86400s},  // at most a day
        {503, 120s, 0s},                                   // not a refusal: asked again at once
    };
    int place = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holds.count());
        clock.now = {};
        // One place with an old forecast, one without.
        const std::string withOld = "/weather/rss/local/" + std::to_string(10 + place) + ",10";
        const std::string withoutOld = "/weather/rss/local/" + std::to_string(10 + place) + ",20";
        ++place;
        api.failure.clear();
        ASSERT_EQ(bridge.Handle(withOld).status, 200);
        clock.now += 11min;
        api.failure = "HTTP status " + std::to_string(c.status) + ": Parameter out of range";
        api.status = c.status;
        api.retryAfter = c.retryAfter;
        const std::size_t before = api.Calls();
        const Answer old = bridge.Handle(withOld);
        EXPECT_TRUE(Old(old));
        EXPECT_EQ(old.note, "old forecast: " + api.failure);  // the log says why
        EXPECT_EQ(bridge.Handle(withoutOld).body, "No forecast: " + api.failure + "\n");
        EXPECT_EQ(api.Calls(), before + 2);
        api.failure.clear();
        if (c.holds > 0s) {
            clock.now += c.holds - 1s;
            // The old forecast while it is at hand (an hour past its ten minutes), else the 502.
            EXPECT_EQ(Old(bridge.Handle(withOld)), clock.now < FlightCache<Weather>::Clock::time_point(70min));
            EXPECT_EQ(bridge.Handle(withoutOld).status, 502);
            EXPECT_EQ(api.Calls(), before + 2);
            clock.now += 1s;
        }
        const Answer fresh = bridge.Handle(withoutOld);
        EXPECT_EQ(fresh.status, 200);
        EXPECT_FALSE(Old(fresh));
        EXPECT_EQ(api.Calls(), before + 3);
    }
}

// A 429 is the service's limit for the whole bridge: no call at all for its Retry-After (a
// minute without one), whatever the place or the kind of call; kept forecasts still go out.
TEST_F(BridgeTest, A429HoldsEveryCall) {
    for (const auto& [retryAfter, holds] :
         {std::pair<std::optional<std::chrono::seconds>, std::chrono::seconds>{3600s, 3600s}, {std::nullopt, 60s}}) {
        SCOPED_TRACE(holds.count());
        clock.now += 2h;
        api.failure.clear();
        ASSERT_EQ(bridge.Handle("/weather/rss/local/BUXX0005").status, 200);
        clock.now += 11min;
        api.failure = "HTTP status 429: Minutely API request limit exceeded";
        api.status = 429;
        api.retryAfter = retryAfter;
        EXPECT_EQ(bridge.Handle("/weather/rss/local/1,2").status, 503);
        const std::size_t calls = api.Calls();
        api.failure.clear();
        clock.now += holds - 1s;
        const Answer old = bridge.Handle("/weather/rss/local/BUXX0005");
        EXPECT_EQ(Old(old), holds < 1h);  // at hand for an hour past its ten minutes
        for (int i = 0; i < 180; ++i)
            EXPECT_EQ(bridge.Handle("/weather/rss/local/1." + std::to_string(i) + ",7").status, 503);
        const Answer spent = bridge.Handle("/weather/rss/local/Paris");
        EXPECT_EQ(spent.status, 503);
        EXPECT_NE(spent.body.find("budget is spent (the forecast service asked for a pause) until 20"),
                  std::string::npos)
            << spent.body;
        EXPECT_EQ(Header(spent, "Retry-After"), "1");
        EXPECT_EQ(api.Calls(), calls);
        clock.now += 1s;
        EXPECT_EQ(bridge.Handle("/weather/rss/local/1,2").status, 200);
        EXPECT_EQ(api.Calls(), calls + 1);
    }
}

// One budget for every client: at most 60 calls a minute and 2,000 a day, of which new places
// may use three quarters. A flood of new places gets 503s once its share is spent, and the places
// in use keep their forecasts.
TEST_F(BridgeTest, AFloodOfNewPlacesStaysWithinTheBudget) {
    const auto place = [](int i, int lon) {
        char at[64];
        std::snprintf(at, sizeof at, "/weather/rss/local/%d.%02d,%d", i / 100, i % 100, lon);
        return std::string(at);
    };
    for (const BuiltInPlace& p : builtInPlaces())
        ASSERT_EQ(bridge.Handle("/weather/rss/local/" + std::string(p.code)).status, 200);
    ASSERT_EQ(bridge.Handle("/weather/rss/local/Paris").status, 200);  // a search and a forecast, both new
    int refused = 0;
    for (int i = 0; i < 1500; ++i) {
        const Answer a = bridge.Handle(place(i, 11));
        if (a.status == 503) {
            ++refused;
            EXPECT_TRUE(
                a.body.starts_with("No forecast: the forecast service's budget is spent (the bridge's 45 calls a "
                                   "minute for new places are spent) until 20"))
                << a.body;
        }
    }
    EXPECT_EQ(api.Calls(), 8u + 45u);
    EXPECT_EQ(refused, 1500 - 43);
    // A day of a new place every 8 seconds, and the widget's refresh every half hour.
    for (int second = 8; second <= 86400; second += 8) {
        clock.now += 8s;
        bridge.Handle(place(second / 8, 12));
        if (second % 1800 == 0) {
            EXPECT_EQ(bridge.Handle("/weather/rss/local/BUXX0008").status, 200) << second;
            EXPECT_EQ(bridge.Handle("/weather/rss/local/Paris").status, 200) << second;
        }
    }
    EXPECT_LE(api.Calls(), 2000u + 53u);  // the day's budget, and the first minute's before it
    for (const BuiltInPlace& p : builtInPlaces())
        EXPECT_EQ(bridge.Handle("/weather/rss/local/" + std::string(p.code)).status, 200);
}

// Place searches cost one call a name for an hour, also when they find nothing; the search
// page's lists too.
TEST_F(BridgeTest, SearchesAreKept) {
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(bridge.Handle("/rss/search?name=Paris").status, 200);
        EXPECT_EQ(bridge.Handle("/weather/rss/local/Paris").status, 200);
    }
    EXPECT_EQ(api.Calls(), 3u);  // the page's search, the feed's, its forecast
    api.search = R"({"generationtime_ms":0.3})";
    for (int i = 0; i < 300; ++i) EXPECT_EQ(bridge.Handle("/weather/rss/local/Nowhere").status, 404);
    EXPECT_EQ(api.Calls(), 4u);
    clock.now += 1h;
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Nowhere").status, 404);
    EXPECT_EQ(api.Calls(), 5u);
}

// What can come from the cache comes at once, without the service: fresh forecasts, pages and
// icons; anything else is left to a worker.
TEST_F(BridgeTest, QuickAnswersNeedNoCallToTheService) {
    EXPECT_FALSE(bridge.Quick("/weather/rss/local/BUXX0005"));
    EXPECT_FALSE(bridge.Quick("/weather/rss/local/Paris"));
    EXPECT_FALSE(bridge.Quick("/rss/search?name=Paris"));
    EXPECT_EQ(api.Calls(), 0u);
    ASSERT_EQ(bridge.Handle("/weather/rss/local/BUXX0005").status, 200);
    ASSERT_EQ(bridge.Handle("/weather/rss/local/Paris").status, 200);
    for (const char* target :
         {"/weather/rss/local/BUXX0005", "/weather/rss/local/Paris", "/", "/icons/sunny.gif", "/nothing"}) {
        const auto quick = bridge.Quick(target);
        ASSERT_TRUE(quick) << target;
        EXPECT_EQ(quick->body, bridge.Handle(target).body) << target;
    }
    EXPECT_EQ(api.Calls(), 3u);
    clock.now += 11min;
    EXPECT_FALSE(bridge.Quick("/weather/rss/local/BUXX0005"));  // expired: the service is asked first
}

// The whole answer within its deadline, whatever the service does: the old forecast when there
// is one, else 502; the service's answer still lands for later requests.
TEST_F(BridgeTest, EveryAnswerComesByItsDeadline) {
    ASSERT_EQ(bridge.Handle("/weather/rss/local/BUXX0005").status, 200);
    clock.now += 11min;
    std::promise<void> release;
    api.hold = release.get_future().share();
    const auto start = std::chrono::steady_clock::now();
    for (const char* target : {"/weather/rss/local/BUXX0005", "/weather/rss/local/BUXX0008", "/weather/rss/local/Paris",
                               "/rss/search?name=Paris"}) {
        const Answer a = bridge.Handle(target, std::chrono::steady_clock::now() + 50ms);
        EXPECT_EQ(a.status, target == std::string_view("/weather/rss/local/BUXX0005") ? 200 : 502) << target;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // not the service's time: it never answers
    release.set_value();
}

// The time of the data travels with it: Last-Modified on every feed, when its data came.
TEST_F(BridgeTest, FeedsCarryTheTimeOfTheirData) {
    std::int64_t wall = 1797423300;
    Bridge timed(
        Config(), api.fetcher(), [this] { return clock.now; }, [&wall] { return wall; });
    const Answer fresh = timed.Handle("/weather/rss/local/BUXX0005");
    EXPECT_EQ(Header(fresh, "Last-Modified"), "Wed, 16 Dec 2026 12:15:00 GMT");
    EXPECT_NE(fresh.body.find("<lastBuildDate>Wed, 16 Dec 2026 12:15:00 GMT</lastBuildDate>"), std::string::npos);
    clock.now += 11min;
    wall += 660;
    api.failure = "Connection refused";
    const Answer old = timed.Handle("/weather/rss/local/BUXX0005");
    EXPECT_TRUE(Old(old));
    EXPECT_EQ(Header(old, "Last-Modified"), "Wed, 16 Dec 2026 12:15:00 GMT");
    EXPECT_EQ(old.note, "old forecast: Connection refused");
}

TEST_F(BridgeTest, NamesAreLookedUpOnceAndUnknownNamesAre404) {
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Veliko%20Tarnovo").status, 200);
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Veliko%20Tarnovo").status, 200);
    EXPECT_EQ(bridge.UpstreamCalls(), 2u);  // one search, one forecast
    api.search = R"({"generationtime_ms":0.3})";
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Nowhere").status, 404);
    // A place at longitude 0, which the search leaves out.
    api.search = R"({"results":[{"name":"Гринуич","latitude":51.48,"country_code":"GB"}]})";
    const Answer greenwich = bridge.Handle("/weather/rss/local/Greenwich");
    EXPECT_EQ(greenwich.status, 200);
    EXPECT_NE(greenwich.body.find("Weather for Гринуич"), std::string::npos);
    std::lock_guard lock(api.mutex);
    EXPECT_EQ(api.calls[0], "http://geo/v1/search?name=Veliko%20Tarnovo&count=10&language=bg&format=json");
    EXPECT_NE(api.calls.back().find("/v1/forecast?latitude=51.4800&longitude=0.0000&"), std::string::npos);
}

TEST_F(BridgeTest, IconAddressesAreTheBridgesOwn) {
    const Answer r = bridge.Handle("/weather/rss/local/BUXX0008");
    EXPECT_NE(r.body.find("&lt;img src=&quot;http://127.0.0.1:8186/icons/cloudy.gif&quot;"), std::string::npos);
}

}  // namespace
