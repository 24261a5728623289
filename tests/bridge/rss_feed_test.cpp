// The feed the bridge writes, read back the way the widget reads it.
#include <gtest/gtest.h>

#include <fstream>

#include "bridge/RssFeed.h"
#include "forecast/Feed.h"
#include "forecast/Forecast.h"
#include "forecast/Translate.h"
#include "forecast/XmlDocument.h"
#include "platform/Cp1251.h"
#include "support/TempDir.h"

namespace {

// The weather most tests start from and then change in one or two fields. Many expected strings
// below are worked out from these numbers, so a change here means recomputing them.
Weather Sample() {
    Weather w;
    w.temperatureC = 5.2;
    w.code = 3;
    w.isDay = true;
    w.localHour = 14;
    w.localMinute = 15;
    // Each day is year, month, day, weather code, high and low in Celsius. The dates run from a
    // Wednesday to a Friday, which is why the third line of the feed begins with "Fri".
    w.days = {{{2026, 12, 16, 3, 7.3, -1.0}, {2026, 12, 17, 61, 8.7, 1.0}, {2026, 12, 18, 71, 2.2, -5.0}}};
    return w;
}

// Sends a feed through a real file and the widget's own reader, so the tests check what the widget
// would get and not just what the bridge wrote. The pieces are returned by value and stay usable
// after the document is closed.
FeedPieces ReadBack(const std::string& feed) {
    TempDir dir;
    const std::string path = dir.file("feed.xml");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before readFeedFile opens it. Binary mode keeps the bytes as the bridge made
    // them.
    std::ofstream(path, std::ios::binary) << feed;
    TXMLDocument document;
    FeedPieces pieces = readFeedFile(document, path);
    document.SetActive(false);
    return pieces;
}

TEST(RssFeed, TheWidgetCutsIconConditionTemperatureAndThreeLines) {
    const FeedPieces p =
        ReadBack(rssFeed(Sample(), "Враца", "http://127.0.0.1:8186/icons/", "https://open-meteo.com/"));
    EXPECT_EQ(p.iconUrl, "http://127.0.0.1:8186/icons/cloudy.gif");
    EXPECT_EQ(p.condition, "Cloudy");
    // Celsius is rounded first and converted afterwards: 5.2 becomes 5, and 5 * 9 / 5 + 32 is 41.
    // The highs go the same way: 7.3 to 7 to 44.6 to 45, 8.7 to 9 to 48.2 to 48, 2.2 to 2 to 35.6
    // to 36.
    EXPECT_EQ(p.fahrenheit, 41);
    EXPECT_EQ(p.lines[0], "Today: Cloudy/High 45&deg;F");
    EXPECT_EQ(p.lines[1], "Tomorrow: Rain/High 48&deg;F");
    EXPECT_EQ(p.lines[2], "Fri: Snow/High 36&deg;F");

    std::string line = p.lines[2];
    translatePhrases(line);
    // translatePhrases works in place on Windows-1251 text, hence the conversion before comparing.
    // The 36 F of the feed turns back into the 2 C it came from.
    EXPECT_EQ(cp1251::ToUtf8(line), "Петък: Сняг\n\rНай-висока температура 2°C");
}

TEST(RssFeed, MarkupInThePlaceNameStaysText) {
    const std::string feed = rssFeed(Sample(), "<b>\"A&B\"</b>\x01", "http://h/icons/", "https://open-meteo.com/");
    EXPECT_NE(feed.find("&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(feed.find('\x01'), std::string::npos);
    EXPECT_EQ(ReadBack(feed).condition, "Cloudy");
}

// Whether every character of a UTF-8 text is one XML 1.0 allows.
bool OnlyXmlCharacters(std::string_view text) {
    // There is no step in the loop header because characters differ in length; the body advances
    // by the length of the one just checked.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8CharLength(text.substr(i));
        // A length of zero means no valid character starts here. Returning is also what ends the
        // loop, since adding zero to i would never move on.
        if (n == 0) return false;
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        // Below 0x20, XML 1.0 allows only tab, line feed and carriage return.
        if (n == 1 && b(0) < 0x20 && b(0) != '\t' && b(0) != '\n' && b(0) != '\r') return false;
        // EF BF BE and EF BF BF are U+FFFE and U+FFFF, which are valid UTF-8 but forbidden in XML
        // 1.0.
        if (n == 3 && b(0) == 0xEF && b(1) == 0xBF && (b(2) == 0xBE || b(2) == 0xBF)) return false;
        i += n;
    }
    return true;
}

TEST(RssFeed, CharactersXmlForbidsAreDropped) {
    // The second text is split into several literals because "\x01b" would be read as one longer
    // hexadecimal escape. Its carriage return is dropped as well, though XML would allow it, while
    // tab and line feed stay. U+FFFD and 0x7F pass unchanged, and so does the apostrophe.
    const struct {
        std::string text, escaped;
    } cases[] = {
        {"Вр\xEF\xBF\xBEа\xEF\xBF\xBFца", "Враца"},
        {"a\x01"
         "b\x1F\rc\td\ne",
         "abc\td\ne"},
        {"\x80x\xC3", "x"},                      // bytes that form no character
        {"\xED\xA0\x80y\xF4\x90\x80\x80", "y"},  // a surrogate, past U+10FFFF
        {"😀€Ж\xEF\xBF\xBD\x7F", "😀€Ж\xEF\xBF\xBD\x7F"},
        {"<&>\"'", "&lt;&amp;&gt;&quot;'"},
    };
    for (const auto& c : cases) EXPECT_EQ(xmlEscape(c.text), c.escaped) << c.text;

    const std::string feed =
        rssFeed(Sample(), "Вр\xEF\xBF\xBEаца\xEF\xBF\xBF\x01", "http://h/icons/", "https://open-meteo.com/");
    EXPECT_TRUE(OnlyXmlCharacters(feed));
    EXPECT_NE(feed.find("<title>Weather for Враца</title>"), std::string::npos);
}

// The longest place name, all of it markup, still makes a feed far below what the widget takes.
TEST(RssFeed, TheLongestPlaceNameMakesASmallFeed) {
    // A double quote is the worst case for size: it grows from one byte to the six of &quot;, more
    // than any other character xmlEscape replaces in the table above.
    const std::string feed =
        rssFeed(Sample(), std::string(kMaxPlaceName, '"'), "http://127.0.0.1:8186/icons/", "https://open-meteo.com/");
    EXPECT_LT(feed.size(), 16u * 1024);
    EXPECT_LT(static_cast<std::int64_t>(feed.size()), ForecastLimits{}.feed.maxBytes);
    EXPECT_EQ(ReadBack(feed).condition, "Cloudy");
}

TEST(RssFeed, CurrentConditionsByDayAndNightAndEveryTemperatureShape) {
    struct Case {
        double celsius;
        int code;
        bool isDay;
        std::string_view icon, condition;
        std::int32_t fahrenheit;
    };
    // The expected Fahrenheit tells apart the two orders of rounding. 5.5 C gives 6, then 42.8,
    // then 43, where a direct conversion would give 41.9 and so 42. Likewise -20.5 gives -21, then
    // -5.8, then -6, not the -5 that -4.9 would round to.
    const Case cases[] = {
        {5.5, 0, true, "sunny", "Sunny", 43},    // 6 C, halves away from zero
        {5.4, 0, false, "clear", "Clear", 41},   // a clear night is not sunny
        {-20.5, 71, false, "snow", "Snow", -6},  // below 0 F: the widget reads the minus
        {-0.4, 2, false, "partlynight", "Partly Cloudy", 32},
        {40.0, 95, true, "thunder", "Гръмотевична Буря", 104},  // Bulgarian as it is
        {10.0, 12, true, "na", "N/A", 50},                      // a code the API does not define
        {10.0, kMissingCode, false, "na", "N/A", 50},           // one the service left out
    };
    for (const Case& c : cases) {
        Weather w = Sample();
        w.temperatureC = c.celsius;
        w.code = c.code;
        w.isDay = c.isDay;
        const FeedPieces p = ReadBack(rssFeed(w, "X", "http://h/icons/", "https://open-meteo.com/"));
        EXPECT_EQ(p.iconUrl, "http://h/icons/" + std::string(c.icon) + ".gif") << c.celsius;
        // The condition is read back in Windows-1251, so it is converted to UTF-8 before it meets
        // the literals of this file.
        EXPECT_EQ(cp1251::ToUtf8(p.condition), c.condition) << c.celsius;
        EXPECT_EQ(p.fahrenheit, c.fahrenheit) << c.celsius;
    }
}

TEST(RssFeed, FirstLineSpeaksOfTodayUntilThreeInTheAfternoonThenOfTheNight) {
    struct Case {
        int hour;
        std::string_view first;
    };
    // Hours 14 and 15 pin both sides of the switch. The night's 34 F comes from the low of
    // days[1], 1.0 C or 33.8 F; the low of days[0], -1.0 C, would have shown 30.
    const Case cases[] = {
        {0, "Today: Cloudy/High 45&deg;F"},
        {14, "Today: Cloudy/High 45&deg;F"},
        {15, "Tonight: Cloudy/Low 34&deg;F"},  // the coming night's low is tomorrow's minimum
        {23, "Tonight: Cloudy/Low 34&deg;F"},
    };
    for (const Case& c : cases) {
        Weather w = Sample();
        w.localHour = c.hour;
        EXPECT_EQ(forecastLines(w)[0], c.first) << c.hour;
    }
    Weather clear = Sample();
    // In the evening the condition is still that of days[0], even though the low is taken from
    // days[1]. Code 0 is worded "Clear" at night, not "Sunny".
    clear.days[0].code = 0;
    clear.localHour = 20;
    EXPECT_EQ(forecastLines(clear)[0], "Tonight: Clear/Low 34&deg;F");
}

TEST(RssFeed, WeekdayOfTheDayAfterTomorrowAndNegativeLowsWithAnAsciiMinus) {
    Weather w = Sample();
    w.localHour = 20;
    // -20.6 rounds to -21, which is -5.8 F and is written as -6.
    w.days[1].lowC = -20.6;
    // The date jumps over the year's end on purpose: the weekday has to come from the date itself,
    // not from counting on from the first day. The high, -18.6, rounds to -19, then -2.2 F, then
    // -2.
    w.days[2] = {2027, 1, 3, 0, -18.6, -24.7};  // a Sunday
    const auto lines = forecastLines(w);
    EXPECT_EQ(lines[0], "Tonight: Cloudy/Low -6&deg;F");
    EXPECT_EQ(lines[2], "Sun: Sunny/High -2&deg;F");
    // The separator follows every line, the last one included.
    EXPECT_EQ(forecastText(lines),
              "Tonight: Cloudy/Low -6&deg;F-<br>Tomorrow: Rain/High 48&deg;F-<br>Sun: Sunny/High -2&deg;F-<br>");
}

// A day the service gave no temperature for is still a line, saying there is no forecast; the
// other lines and the current weather are as ever.
TEST(RssFeed, ADayWithoutItsTemperatureIsALineSayingSo) {
    struct Missing {
        int day;
        bool high;  // else the low
        int hour;
        std::array<std::string_view, 3> shown;
    };
    // Only the value a line really uses may blank it. Today's high matters at 14 but not at 20,
    // when the first line shows tomorrow's low. Losing that low at 20 blanks the first line alone,
    // since tomorrow's own line needs just the high.
    const Missing cases[] = {
        {2,
         true,
         14,
         {"Днес: Облачно\n\rНай-висока температура 7°C", "Утре: Дъжд\n\rНай-висока температура 9°C",
          "Петък: Няма данни"}},
        {0,
         true,
         14,
         {"Днес: Няма данни", "Утре: Дъжд\n\rНай-висока температура 9°C", "Петък: Сняг\n\rНай-висока температура 2°C"}},
        {0,
         true,
         20,
         {"Тази вечер: Облачно\n\rНай-ниска температура 1°C", "Утре: Дъжд\n\rНай-висока температура 9°C",
          "Петък: Сняг\n\rНай-висока температура 2°C"}},
        {1,
         false,
         20,
         {"Тази вечер: Няма данни", "Утре: Дъжд\n\rНай-висока температура 9°C",
          "Петък: Сняг\n\rНай-висока температура 2°C"}},
    };
    for (const Missing& c : cases) {
        Weather w = Sample();
        w.localHour = c.hour;
        (c.high ? w.days[c.day].highC : w.days[c.day].lowC).reset();
        FeedPieces p = ReadBack(rssFeed(w, "X", "http://h/icons/", "https://open-meteo.com/"));
        // The current temperature has its own field, so a gap in the days leaves it at 41.
        EXPECT_EQ(p.fahrenheit, 41);
        for (int i = 0; i < 3; ++i) {
            translatePhrases(p.lines[i]);
            EXPECT_EQ(cp1251::ToUtf8(p.lines[i]), c.shown[i]) << c.day << " " << c.hour;
        }
    }
}

// The widget shows the service's Celsius rounded, whatever the rounding of Fahrenheit would give.
TEST(RssFeed, TheWidgetShowsTheServicesCelsiusExactly) {
    Weather w = Sample();
    // Rounded first, 33.6 C is 34, then 93.2 and 93 F, which the widget turns back into 33.9 and
    // shows as 34. Rounding only the Fahrenheit would send 92, and the widget would show 33. The
    // way back is exact because half a degree Fahrenheit is less than 0.3 C.
    w.temperatureC = 33.6;  // 92.48 F
    w.days[0].highC = 33.5;
    w.days[1].highC = -0.5;
    w.days[2].highC = 18.3;
    FeedPieces p = ReadBack(rssFeed(w, "X", "http://h/icons/", "https://open-meteo.com/"));
    EXPECT_EQ(fahrenheitToCelsius(p.fahrenheit), 34);
    const std::string_view shown[] = {"Днес: Облачно\n\rНай-висока температура 34°C",
                                      "Утре: Дъжд\n\rНай-висока температура -1°C",
                                      "Петък: Сняг\n\rНай-висока температура 18°C"};
    for (int i = 0; i < 3; ++i) {
        translatePhrases(p.lines[i]);
        EXPECT_EQ(cp1251::ToUtf8(p.lines[i]), shown[i]);
    }
}

TEST(RssFeed, AnOldForecastSaysSoInTheChannelDescription) {
    const std::string fresh = rssFeed(Sample(), "X", "http://h/icons/", "https://open-meteo.com/");
    const std::string old = rssFeed(Sample(), "X", "http://h/icons/", "https://open-meteo.com/", Freshness::Old);
    EXPECT_NE(fresh.find("<description>Weather from Open-Meteo.com, served by oblakin-bridge</description>"),
              std::string::npos);
    // The observation time is put together from the date of days[0] and from localHour and
    // localMinute.
    EXPECT_NE(old.find("<description>Old forecast, observed 2026-12-16 14:15 local time: the forecast service is "
                       "unavailable. Weather from Open-Meteo.com, served by oblakin-bridge</description>"),
              std::string::npos);
    // The widget reads the old one as it reads any.
    const FeedPieces p = ReadBack(old);
    EXPECT_EQ(p.condition, "Cloudy");
    EXPECT_EQ(p.lines[0], "Today: Cloudy/High 45&deg;F");
}

}  // namespace
