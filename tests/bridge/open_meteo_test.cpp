// Reading the forecast API's answers, as the real service writes them (null for a missing value,
// zero fields left out of the place search, daily dates in whole-hour offsets), and the addresses
// of the two calls.
#include <gtest/gtest.h>

#include "bridge/Conditions.h"
#include "bridge/OpenMeteo.h"

namespace {

// Asked with past_days=1: the first day is yesterday.
constexpr std::string_view kForecast = R"({"latitude":43.2,"longitude":23.56,"timezone":"Europe/Sofia",
 "utc_offset_seconds":7200,
 "current":{"time":"2026-12-16T14:15","interval":900,"temperature_2m":5.2,"weather_code":3,"is_day":1},
 "daily":{"time":["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"],"weather_code":[2,3,61,71,0],
          "temperature_2m_max":[6.0,7.3,8.7,2.2,1.0],"temperature_2m_min":[-1.0,-1.5,1.0,-5.0,-6.0]}})";

// Swaps the first occurrence only, so a fragment has to be long enough to meet the intended place
// first: "weather_code":3, with its comma hits the current value, while the daily list of that
// name begins with a bracket. A fragment that is not in the text fails the test and the text comes
// back unchanged, so a row cannot quietly run on the unedited sample.
std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
    std::string s(text);
    const auto at = s.find(from);
    // A non-fatal check, because gtest's ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// The sample holds five dates from the 15th on and the observation is of the 16th, so days[0]
// comes from position 1 of each daily list, days[1] from position 2 and days[2] from position 3.
TEST(OpenMeteo, ReadsTheDocumentedForecastAnswerFromTheObservationsDateOn) {
    const auto w = parseForecast(kForecast);
    ASSERT_TRUE(w) << w.error;
    EXPECT_DOUBLE_EQ(w.value->temperatureC, 5.2);
    EXPECT_EQ(w.value->code, 3);
    EXPECT_TRUE(w.value->isDay);
    // Hour and minute stay in the place's local time, while observedAt is UTC: 14:15 less the 7200
    // s of utc_offset_seconds.
    EXPECT_EQ(w.value->localHour, 14);
    EXPECT_EQ(w.value->localMinute, 15);
    EXPECT_EQ(w.value->observedAt, 1797423300);  // 12:15 UTC: local time less the zone's offset
    EXPECT_EQ(w.value->days[0].day, 16);
    EXPECT_EQ(w.value->days[0].code, 3);
    // A day's low and high are optional and have to be dereferenced; the current temperature above
    // is a plain number, as an answer without it is refused.
    EXPECT_DOUBLE_EQ(*w.value->days[0].lowC, -1.5);
    EXPECT_EQ(w.value->days[1].code, 61);
    EXPECT_EQ(w.value->days[2].day, 18);
    EXPECT_DOUBLE_EQ(*w.value->days[2].highC, 2.2);
}

// The service dates daily values with the zone's offset cut to whole hours: just after local
// midnight in India (+5:30) the days still begin the day before yesterday; in Newfoundland (-3:30)
// just before midnight they begin with today.
TEST(OpenMeteo, TodayIsTheObservationsDateInEveryZone) {
    struct Case {
        std::string_view now;
        std::string_view dates;
        int today, dayAfter;  // days of month of days[0] and days[2]; 0: refused
    };
    // The observation's date is looked up in the list and needs two more dates after it. On the
    // 17th at 00:15 it stands at position 2, which gives 17, 18, 19; the year's end gives 31, 1,
    // 2. The last three rows are refused: from the 18th on only two dates remain, the 20th lies
    // after the list and the 14th before it.
    const Case cases[] = {
        {"2026-12-16T14:15", R"(["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"])", 16, 18},
        {"2026-12-17T00:15", R"(["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"])", 17, 19},
        {"2026-12-16T23:45", R"(["2026-12-16","2026-12-17","2026-12-18","2026-12-19","2026-12-20"])", 16, 18},
        {"2026-12-31T00:00", R"(["2026-12-29","2026-12-30","2026-12-31","2027-01-01","2027-01-02"])", 31, 2},
        {"2026-12-18T09:00", R"(["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"])", 0, 0},
        {"2026-12-20T09:00", R"(["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"])", 0, 0},
        {"2026-12-14T09:00", R"(["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"])", 0, 0},
    };
    for (const Case& c : cases) {
        // The codes and temperatures of the sample stay as they are under the new dates, so only
        // the days of the month are checked below.
        std::string json = Replace(kForecast, "2026-12-16T14:15", c.now);
        json = Replace(json, R"(["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"])", c.dates);
        const auto w = parseForecast(json);
        if (c.today == 0) {
            EXPECT_FALSE(w) << c.now;
            EXPECT_NE(w.error.find("no three days from"), std::string::npos) << w.error;
            continue;
        }
        // ASSERT leaves the whole test and not just this round, as the lines after it dereference
        // the value.
        ASSERT_TRUE(w) << c.now << ": " << w.error;
        EXPECT_EQ(w.value->days[0].day, c.today) << c.now;
        EXPECT_EQ(w.value->days[2].day, c.dayAfter) << c.now;
    }
}

TEST(OpenMeteo, MissingValues) {
    struct Case {
        std::string_view from, to;
        std::string_view error;  // empty: read, with the checks below
    };
    // Positions 1 to 3 of a daily list become days 0 to 2, so a null at position 0 or 4 must leave
    // no trace in the result.
    const Case cases[] = {
        // Codes and is_day have stand-ins; values outside the three days do not matter.
        {R"("weather_code":3,)", R"("weather_code":null,)", ""},
        {R"("is_day":1)", R"("is_day":null)", ""},
        {R"(,"is_day":1)", "", ""},
        {"[2,3,61,71,0]", "[2,null,61,null,null]", ""},
        {"[6.0,7.3,8.7,2.2,1.0]", "[null,7.3,8.7,2.2,null]", ""},
        {"[-1.0,-1.5,1.0,-5.0,-6.0]", "[null,-1.5,1.0,-5.0,null]", ""},
        // A day's temperature has none: that day alone has none.
        {"[6.0,7.3,8.7,2.2,1.0]", "[6.0,null,8.7,2.2,1.0]", ""},
        {"[-1.0,-1.5,1.0,-5.0,-6.0]", "[-1.0,-1.5,null,-5.0,-6.0]", ""},
        {"[6.0,7.3,8.7,2.2,1.0]", "[6.0,7.3,8.7,null,1.0]", ""},
        // The current temperature has none: the failure names it.
        {R"("temperature_2m":5.2)", R"("temperature_2m":null)", "the forecast service gave no current temperature"},
        {R"(,"temperature_2m":5.2)", "", "the forecast service gave no current temperature"},
    };
    for (const Case& c : cases) {
        const auto w = parseForecast(Replace(kForecast, c.from, c.to));
        // The message is compared whole: a null temperature and one left out have to give the very
        // same text.
        if (!c.error.empty()) {
            EXPECT_FALSE(w) << c.to;
            EXPECT_EQ(w.error, c.error);
            continue;
        }
        ASSERT_TRUE(w) << c.to << ": " << w.error;
        // Picks the row with a null current code. Comparing addresses asks for the one shared
        // unknown condition, not merely for one with equal contents.
        if (c.from.starts_with(R"("weather_code")")) {
            EXPECT_EQ(&conditionOf(w.value->code), &unknownCondition());
        }
        // Only the day whose value is null lacks it.
        for (std::size_t d = 0; d < 3; ++d) {
            // The day is the null's position less one: position 1 is day 0, position 3 is day 2.
            // As && binds tighter than ?:, noHigh is false for the other rows, which therefore
            // must have all three highs.
            const bool noHigh = c.to == "[6.0,null,8.7,2.2,1.0]" ? d == 0 : c.to == "[6.0,7.3,8.7,null,1.0]" && d == 2;
            EXPECT_EQ(w.value->days[d].highC.has_value(), !noHigh) << c.to << " day " << d;
            // This null stands at position 2, hence day 1. A day without a high still has its low,
            // and the other way round.
            EXPECT_EQ(w.value->days[d].lowC.has_value(), !(c.to == "[-1.0,-1.5,null,-5.0,-6.0]" && d == 1)) << c.to;
        }
        // The nulls at positions 1 and 3 belong to days 0 and 2. The 61 between them must stay
        // with day 1; if nulls were dropped from the list, it would move up to day 0.
        if (c.to.starts_with("[2,null")) {
            EXPECT_EQ(&conditionOf(w.value->days[0].code), &unknownCondition());
            EXPECT_EQ(w.value->days[1].code, 61);
            EXPECT_EQ(&conditionOf(w.value->days[2].code), &unknownCondition());
        }
    }
}

TEST(OpenMeteo, WithoutIsDayTheHoursFromSixToEighteenAreDay) {
    // The element type is spelled out because a range-for cannot deduce it from nested braces.
    for (const auto& [hour, day] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"05:45", false}, {"06:00", true}, {"14:15", true}, {"17:45", true}, {"18:00", false}, {"23:45", false}}) {
        std::string json = Replace(kForecast, R"("is_day":1)", R"("is_day":null)");
        // The sample has 14:15 only in the current time, so the date and the daily values stay.
        // The hours are local: 06:00 here is 04:00 UTC and still counts as day. 06:00 itself is
        // in, 18:00 itself is out.
        json = Replace(json, "14:15", hour);
        const auto w = parseForecast(json);
        ASSERT_TRUE(w) << w.error;
        EXPECT_EQ(w.value->isDay, day) << hour;
    }
}

TEST(OpenMeteo, RefusesForecastAnswersOfAnotherShape) {
    // Owning strings, since Replace returns temporaries that a string_view would outlive. A list
    // of four highs for five dates is refused although the one lacking is outside the three days;
    // a null in that place is accepted. 1e308 fits a double, so it is refused for its size and not
    // for its form, and 3.5 is refused because a code is a whole number.
    const std::string cases[] = {
        "",
        "<html>Bad gateway</html>",
        "[1,2,3]",
        R"({"error":true,"reason":"Latitude must be in range of -90 to 90°."})",
        Replace(kForecast, "[2,3,61,71,0]", "[]"),
        Replace(kForecast, "[6.0,7.3,8.7,2.2,1.0]", "[6.0,7.3,8.7,2.2]"),
        Replace(kForecast, R"("temperature_2m":5.2)", R"("temperature_2m":"5")"),
        Replace(kForecast, R"("temperature_2m":5.2)", R"("temperature_2m":1e308)"),
        Replace(kForecast, R"("weather_code":3,)", R"("weather_code":3.5,)"),
        Replace(kForecast, R"("is_day":1)", R"("is_day":"yes")"),
        Replace(kForecast, R"("time":"2026-12-16T14:15")", R"("time":"yesterday")"),
        Replace(kForecast, R"("time":"2026-12-16T14:15")", R"("time":"2026-12-16")"),
        Replace(kForecast, R"("2026-12-18")", R"("2026-13-18")"),
        Replace(kForecast, R"("current":)", R"("now":)"),
        Replace(kForecast, R"("daily":)", R"("days":)"),
    };
    for (const std::string& c : cases) {
        const auto w = parseForecast(c);
        EXPECT_FALSE(w) << c;
        EXPECT_FALSE(w.error.empty());
    }
    // The service's own error object, whose reason is passed on in the message. The index is tied
    // to the order of the list above, so a row put in before it has to change it.
    EXPECT_NE(parseForecast(cases[3]).error.find("Latitude must be"), std::string::npos);
}

TEST(OpenMeteo, PlaceSearchPrefersABulgarianMatch) {
    const auto first =
        parsePlaceSearch(R"({"results":[{"name":"Враца","latitude":43.21,"longitude":23.55,"country_code":"BG"}]})");
    // Two questions in one: whether the answer could be read, and whether it held a match. The
    // order matters, as the value may be looked at only after a successful read.
    ASSERT_TRUE(first && *first.value);
    EXPECT_EQ((*first.value)->title, "Враца");

    // The Bulgarian entry wins although it comes second.
    const auto preferred = parsePlaceSearch(R"({"results":[
        {"name":"Levski","latitude":41.0,"longitude":44.0,"country_code":"GE"},
        {"name":"Левски","latitude":43.36,"longitude":25.14,"country_code":"BG"}]})");
    ASSERT_TRUE(preferred && *preferred.value);
    EXPECT_EQ((*preferred.value)->title, "Левски");

    // With no Bulgarian entry a match from elsewhere is still taken, here one without any
    // country_code.
    const auto abroad = parsePlaceSearch(R"({"results":[{"name":"Париж","latitude":48.85,"longitude":2.35}]})");
    ASSERT_TRUE(abroad && *abroad.value);
    EXPECT_DOUBLE_EQ((*abroad.value)->at.longitude, 2.35);
}

// The service leaves out fields whose value is zero, and the whole list when nothing matched;
// one entry it cannot use never spoils the others.
TEST(OpenMeteo, PlaceSearchEntriesWithFieldsLeftOut) {
    struct Case {
        std::string_view json;
        std::string_view title;  // empty: no match
        double latitude, longitude;
    };
    // An absent or null coordinate counts as 0, but one of the wrong type or out of range
    // (latitude 95) rules its entry out, as does an absent or empty name. So the fourth row passes
    // over two entries and takes the third, with longitude 0.
    const Case cases[] = {
        {R"({"results":[{"name":"Гринуич","latitude":51.48,"country_code":"GB"}]})", "Гринуич", 51.48, 0},
        {R"({"results":[{"name":"Кито","longitude":-78.5,"latitude":null}]})", "Кито", 0, -78.5},
        {R"({"results":[{"name":"Нула"}]})", "Нула", 0, 0},
        {R"({"results":[{"latitude":1,"longitude":2},{"name":"","latitude":1},{"name":"Б","latitude":3}]})", "Б", 3, 0},
        {R"({"results":[7,{"name":"X","latitude":"north"},{"name":"Y","latitude":95},{"name":"Z","latitude":4}]})", "Z",
         4, 0},
        {R"({"results":[{"latitude":1,"longitude":2}]})", "", 0, 0},
        {R"({"generationtime_ms":0.2})", "", 0, 0},
        {R"({"results":[]})", "", 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = parsePlaceSearch(c.json);
        ASSERT_TRUE(r) << c.json << ": " << r.error;
        // Finding nothing is a successful read with an empty optional, which keeps it apart from a
        // failure.
        ASSERT_EQ(r.value->has_value(), !c.title.empty()) << c.json;
        if (c.title.empty()) continue;
        EXPECT_EQ((*r.value)->title, c.title);
        EXPECT_DOUBLE_EQ((*r.value)->at.latitude, c.latitude) << c.json;
        EXPECT_DOUBLE_EQ((*r.value)->at.longitude, c.longitude) << c.json;
    }
    // A list left out means no match, but results of another type is a failure, and so is the
    // service's error object.
    for (const char* bad : {"", "nonsense", R"({"results":{}})",
                            R"({"error":true,"reason":"Parameter count must be between 1 and 100."})"})
        EXPECT_FALSE(parsePlaceSearch(bad)) << bad;
}

// A hostile or self-hosted place search cannot make the feeds and the cache grow with its names.
TEST(OpenMeteo, PlaceNamesFromTheSearchAreBounded) {
    std::string name;
    for (int i = 0; i < 450000; ++i) name += "Я";  // 900 kB
    const auto found = parsePlaceSearch(R"({"results":[{"name":")" + name + R"(","latitude":1,"longitude":2}]})");
    ASSERT_TRUE(found && *found.value);
    // An overlong name is shortened, not refused. The limit counts bytes, as substr does, and this
    // letter takes two bytes in UTF-8.
    EXPECT_EQ((*found.value)->title, name.substr(0, kMaxPlaceName));
}

TEST(OpenMeteo, CallAddresses) {
    // The base's closing slash is not doubled, and coordinates are written with four decimals. One
    // past day and four forecast days make the five dates of the sample above, which leaves room
    // for a list that begins a day early or late.
    EXPECT_EQ(forecastUrl("https://api.open-meteo.com/", {43.21, -23.5}),
              "https://api.open-meteo.com/v1/forecast?latitude=43.2100&longitude=-23.5000"
              "&current=temperature_2m,weather_code,is_day&daily=weather_code,temperature_2m_max,temperature_2m_min"
              "&timezone=auto&past_days=1&forecast_days=4");
    // The name is percent-encoded byte by byte, with & as %26 and = as %3D, so that text typed as
    // a place cannot add a parameter to the call.
    EXPECT_EQ(placeSearchUrl("http://127.0.0.1:9", "Велико Търново&x=1"),
              "http://127.0.0.1:9/v1/search?name=%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE%20"
              "%D0%A2%D1%8A%D1%80%D0%BD%D0%BE%D0%B2%D0%BE%26x%3D1&count=10&language=bg&format=json");
}

}  // namespace

// The site's search lists every usable match, in the service's order, at most ten.
TEST(OpenMeteo, PlaceMatchesForTheSearchPage) {
    // Three of the nine entries are usable. A name has to be non-empty text and the coordinates
    // valid; region and country may be absent, null or of another type.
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
    // The country was the number 3: an unusable extra field becomes empty text and does not cost
    // the entry its place.
    EXPECT_EQ((*listed.value)[2].country, "");

    std::string many = R"({"results":[)";
    // The comma goes before every entry but the first, as JSON allows none after the last.
    for (int i = 0; i < 15; ++i)
        many += std::string(i ? "," : "") + R"({"name":"P)" + std::to_string(i) + R"(","latitude":1,"longitude":2})";
    many += "]}";
    const auto capped = parsePlaceMatches(many);
    ASSERT_TRUE(capped);
    ASSERT_EQ(capped.value->size(), 10u);
    // Of P0 to P14 the first ten stay, so the cut is at the end of the service's order.
    EXPECT_EQ(capped.value->back().name, "P9");

    for (const char* none : {R"({"generationtime_ms":0.2})", R"({"results":[]})"}) {
        const auto r = parsePlaceMatches(none);
        ASSERT_TRUE(r) << none;
        EXPECT_TRUE(r.value->empty()) << none;
    }
    // A bare array is refused as well: the list has to be inside an object, even when it would be
    // empty.
    for (const char* bad : {"", "nonsense", "[]", R"({"results":{}})", R"({"error":true,"reason":"Bad name"})"})
        EXPECT_FALSE(parsePlaceMatches(bad)) << bad;
    EXPECT_NE(parsePlaceMatches(R"({"error":true,"reason":"Bad name"})").error.find("Bad name"), std::string::npos);
}
