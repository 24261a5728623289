// Reading the forecast API's answers, and the addresses of the two calls.
#include <gtest/gtest.h>

#include "bridge/OpenMeteo.h"

namespace {

constexpr std::string_view kForecast = R"({"latitude":43.2,"longitude":23.56,"timezone":"Europe/Sofia",
 "utc_offset_seconds":7200,
 "current":{"time":"2026-12-16T14:00","interval":900,"temperature_2m":41.3,"weather_code":3,"is_day":1},
 "daily":{"time":["2026-12-16","2026-12-17","2026-12-18"],"weather_code":[3,61,71],
          "temperature_2m_max":[45.1,47.6,36.0],"temperature_2m_min":[30.2,33.8,23.0]}})";

std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
    std::string s(text);
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(OpenMeteo, ReadsTheDocumentedForecastAnswer) {
    const auto w = parseForecast(kForecast);
    ASSERT_TRUE(w) << w.error;
    EXPECT_DOUBLE_EQ(w.value->temperatureF, 41.3);
    EXPECT_EQ(w.value->code, 3);
    EXPECT_TRUE(w.value->isDay);
    EXPECT_EQ(w.value->localHour, 14);
    EXPECT_EQ(w.value->days[2].day, 18);
    EXPECT_EQ(w.value->days[1].code, 61);
    EXPECT_DOUBLE_EQ(w.value->days[0].lowF, 30.2);
}

TEST(OpenMeteo, RefusesForecastAnswersOfAnotherShape) {
    const std::string cases[] = {
        "",
        "<html>Bad gateway</html>",
        "[1,2,3]",
        R"({"error":true,"reason":"Latitude must be in range of -90 to 90°."})",
        Replace(kForecast, R"("weather_code":[3,61,71])", R"("weather_code":[])"),
        Replace(kForecast, R"("temperature_2m_max":[45.1,47.6,36.0])", R"("temperature_2m_max":[45.1,47.6])"),
        Replace(kForecast, "[45.1,47.6,36.0]", "[45.1,null,36.0]"),
        Replace(kForecast, R"("temperature_2m":41.3)", R"("temperature_2m":null)"),
        Replace(kForecast, R"("temperature_2m":41.3)", R"("temperature_2m":"41")"),
        Replace(kForecast, R"("temperature_2m":41.3)", R"("temperature_2m":1e308)"),
        Replace(kForecast, R"("weather_code":3,)", R"("weather_code":3.5,)"),
        Replace(kForecast, R"("time":"2026-12-16T14:00")", R"("time":"yesterday")"),
        Replace(kForecast, R"("2026-12-18")", R"("2026-13-18")"),
        Replace(kForecast, R"("current":)", R"("now":)"),
    };
    for (const std::string& c : cases) {
        const auto w = parseForecast(c);
        EXPECT_FALSE(w) << c;
        EXPECT_FALSE(w.error.empty());
    }
    EXPECT_NE(parseForecast(cases[3]).error.find("Latitude must be"), std::string::npos);
}

TEST(OpenMeteo, PlaceSearchPrefersABulgarianMatch) {
    const auto first = parsePlaceSearch(
        R"({"results":[{"name":"Враца","latitude":43.21,"longitude":23.55,"country_code":"BG"}]})");
    ASSERT_TRUE(first && *first.value);
    EXPECT_EQ((*first.value)->title, "Враца");

    const auto preferred = parsePlaceSearch(R"({"results":[
        {"name":"Levski","latitude":41.0,"longitude":44.0,"country_code":"GE"},
        {"name":"Левски","latitude":43.36,"longitude":25.14,"country_code":"BG"}]})");
    ASSERT_TRUE(preferred && *preferred.value);
    EXPECT_EQ((*preferred.value)->title, "Левски");

    const auto abroad = parsePlaceSearch(R"({"results":[{"name":"Париж","latitude":48.85,"longitude":2.35}]})");
    ASSERT_TRUE(abroad && *abroad.value);
    EXPECT_DOUBLE_EQ((*abroad.value)->at.longitude, 2.35);

    for (const char* none : {R"({"generationtime_ms":0.2})", R"({"results":[]})"}) {
        const auto r = parsePlaceSearch(none);
        ASSERT_TRUE(r) << none;
        EXPECT_FALSE(*r.value) << none;
    }
    for (const char* bad : {"", "nonsense", R"({"results":{}})", R"({"results":[{"name":"X"}]})",
                            R"({"results":[{"name":"X","latitude":95,"longitude":1}]})",
                            R"({"error":true,"reason":"Parameter count must be between 1 and 100."})"})
        EXPECT_FALSE(parsePlaceSearch(bad)) << bad;
}

TEST(OpenMeteo, CallAddresses) {
    EXPECT_EQ(forecastUrl("https://api.open-meteo.com/", {43.21, -23.5}),
              "https://api.open-meteo.com/v1/forecast?latitude=43.2100&longitude=-23.5000"
              "&current=temperature_2m,weather_code,is_day&daily=weather_code,temperature_2m_max,temperature_2m_min"
              "&temperature_unit=fahrenheit&timezone=auto&forecast_days=3");
    EXPECT_EQ(placeSearchUrl("http://127.0.0.1:9", "Велико Търново&x=1"),
              "http://127.0.0.1:9/v1/search?name=%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE%20"
              "%D0%A2%D1%8A%D1%80%D0%BD%D0%BE%D0%B2%D0%BE%26x%3D1&count=10&language=bg&format=json");
}

}  // namespace

// The site's search lists every usable match, in the service's order, at most ten.
TEST(OpenMeteo, PlaceMatchesForTheSearchPage) {
    const auto listed = parsePlaceMatches(R"({"results":[
        {"name":"Левски","latitude":43.36,"longitude":25.14,"admin1":"Плевен","country":"България"},
        {"name":"Levski","latitude":41.0,"longitude":44.0},
        {"latitude":1,"longitude":2},
        {"name":"","latitude":1,"longitude":2},
        {"name":"Far","latitude":95,"longitude":2},
        {"name":"NaN","latitude":"x","longitude":2},
        {"name":7,"latitude":1,"longitude":2},
        "odd",
        {"name":"Last","latitude":-1.5,"longitude":-2.5,"admin1":null,"country":3}]})");
    ASSERT_TRUE(listed) << listed.error;
    ASSERT_EQ(listed.value->size(), 3u);
    const PlaceMatch& first = (*listed.value)[0];
    EXPECT_EQ(first.name, "Левски");
    EXPECT_EQ(first.region, "Плевен");
    EXPECT_EQ(first.country, "България");
    EXPECT_DOUBLE_EQ(first.at.latitude, 43.36);
    EXPECT_EQ((*listed.value)[1].region, "");
    EXPECT_EQ((*listed.value)[2].name, "Last");
    EXPECT_EQ((*listed.value)[2].country, "");

    std::string many = R"({"results":[)";
    for (int i = 0; i < 15; ++i) many += std::string(i ? "," : "") + R"({"name":"P)" + std::to_string(i) + R"(","latitude":1,"longitude":2})";
    many += "]}";
    const auto capped = parsePlaceMatches(many);
    ASSERT_TRUE(capped);
    ASSERT_EQ(capped.value->size(), 10u);
    EXPECT_EQ(capped.value->back().name, "P9");

    for (const char* none : {R"({"generationtime_ms":0.2})", R"({"results":[]})"}) {
        const auto r = parsePlaceMatches(none);
        ASSERT_TRUE(r) << none;
        EXPECT_TRUE(r.value->empty()) << none;
    }
    for (const char* bad : {"", "nonsense", "[]", R"({"results":{}})", R"({"error":true,"reason":"Bad name"})"})
        EXPECT_FALSE(parsePlaceMatches(bad)) << bad;
    EXPECT_NE(parsePlaceMatches(R"({"error":true,"reason":"Bad name"})").error.find("Bad name"), std::string::npos);
}
