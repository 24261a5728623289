// The bridge's answers with a scripted forecast API: addresses, caching, failures.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "bridge/Bridge.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kForecast = R"({"current":{"time":"2026-12-16T14:00","temperature_2m":41.3,
 "weather_code":3,"is_day":1},"daily":{"time":["2026-12-16","2026-12-17","2026-12-18"],"weather_code":[3,61,71],
 "temperature_2m_max":[45.1,47.6,36.0],"temperature_2m_min":[30.2,33.8,23.0]}})";

// Answers by the start of the call's address; counts the calls.
struct ScriptedApi {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::string forecast = std::string(kForecast);
    std::string search = R"({"results":[{"name":"Велико Търново","latitude":43.08,"longitude":25.63,"country_code":"BG"}]})";
    std::string failure;  // when set, every call fails with it

    Fetcher fetcher() {
        return [this](const std::string& url) {
            std::lock_guard lock(mutex);
            calls.push_back(url);
            if (!failure.empty()) return Outcome<std::string>::Fail(failure);
            return Outcome<std::string>::Ok(url.find("/v1/search") != std::string::npos ? search : forecast);
        };
    }
};

struct Clock {
    FlightCache<Weather>::Clock::time_point now{};
};

class BridgeTest : public ::testing::Test {
protected:
    BridgeConfig Config() {
        BridgeConfig c;
        c.forecastBase = "http://api";
        c.placeSearchBase = "http://geo";
        c.selfHost = "127.0.0.1:8186";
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
        const Reply r = bridge.Handle(c.target, "127.0.0.1:8186");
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
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bridge.Handle("/weather/rss/local/BUXX0008", "h").status, 200);
    // The same place by coordinates shares the answer.
    EXPECT_EQ(bridge.Handle("/weather/rss/local/43.21,23.55", "h").status, 200);
    EXPECT_EQ(bridge.UpstreamCalls(), 1u);
    clock.now += 10min;
    EXPECT_EQ(bridge.Handle("/weather/rss/local/BUXX0008", "h").status, 200);
    EXPECT_EQ(bridge.UpstreamCalls(), 2u);
    std::lock_guard lock(api.mutex);
    EXPECT_EQ(api.calls[0].rfind("http://api/v1/forecast?latitude=43.2100&longitude=23.5500&", 0), 0u) << api.calls[0];
}

TEST_F(BridgeTest, UpstreamFailureIs502WithAShortTextAndNeverTheExpiredForecast) {
    ASSERT_EQ(bridge.Handle("/weather/rss/local/BUXX0005", "h").status, 200);
    clock.now += 11min;
    const std::string failures[] = {"Connection refused", "Operation timed out after 8001 milliseconds", "\x01\xff"};
    for (const std::string& f : failures) {
        api.failure = f;
        const Reply r = bridge.Handle("/weather/rss/local/BUXX0005", "h");
        EXPECT_EQ(r.status, 502) << f;
        EXPECT_TRUE(r.contentType.starts_with("text/plain"));
        EXPECT_LT(r.body.size(), 300u);
        EXPECT_EQ(r.body.find('\x01'), std::string::npos);
    }
    api.failure.clear();
    for (const char* garbage : {"<html>", R"({"current":{}})", ""}) {
        api.forecast = garbage;
        EXPECT_EQ(bridge.Handle("/weather/rss/local/BUXX0005", "h").status, 502) << garbage;
    }
    api.failure = "down";
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Paris", "h").status, 502);  // the place search fails alike
}

TEST_F(BridgeTest, NamesAreLookedUpOnceAndUnknownNamesAre404) {
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Veliko%20Tarnovo", "h").status, 200);
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Veliko%20Tarnovo", "h").status, 200);
    EXPECT_EQ(bridge.UpstreamCalls(), 2u);  // one search, one forecast
    api.search = R"({"generationtime_ms":0.3})";
    EXPECT_EQ(bridge.Handle("/weather/rss/local/Nowhere", "h").status, 404);
    std::lock_guard lock(api.mutex);
    EXPECT_EQ(api.calls[0], "http://geo/v1/search?name=Veliko%20Tarnovo&count=10&language=bg&format=json");
}

TEST_F(BridgeTest, IconAddressesUseTheRequestsHostOnlyWhenItIsPlain) {
    struct Case {
        std::string host;
        std::string icon;
    };
    const Case cases[] = {
        {"localhost:8186", "http://localhost:8186/icons/cloudy.gif"},
        {"[::1]:8186", "http://[::1]:8186/icons/cloudy.gif"},
        {"", "http://127.0.0.1:8186/icons/cloudy.gif"},
        {"evil\"/><x", "http://127.0.0.1:8186/icons/cloudy.gif"},
        {"a b", "http://127.0.0.1:8186/icons/cloudy.gif"},
    };
    for (const Case& c : cases) {
        const Reply r = bridge.Handle("/weather/rss/local/BUXX0008", c.host);
        EXPECT_NE(r.body.find("&lt;img src=&quot;" + c.icon + "&quot;"), std::string::npos) << c.host;
    }
}

}  // namespace
