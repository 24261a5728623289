// The feed the bridge writes, read back the way the widget reads it.
#include <gtest/gtest.h>

#include <fstream>

#include "bridge/RssFeed.h"
#include "forecast/Feed.h"
#include "forecast/Forecast.h"
#include "forecast/Translate.h"
#include "forecast/XmlDocument.h"
#include "forecast/TempDir.h"
#include "platform/Cp1251.h"

namespace {

Weather Sample() {
    Weather w;
    w.temperatureF = 41.3;
    w.code = 3;
    w.isDay = true;
    w.localHour = 14;
    w.days = {{{2026, 12, 16, 3, 45.1, 30.2}, {2026, 12, 17, 61, 47.6, 33.8}, {2026, 12, 18, 71, 36.0, 23.0}}};
    return w;
}

FeedPieces ReadBack(const std::string& feed) {
    TempDir dir;
    const std::string path = dir.file("feed.xml");
    std::ofstream(path, std::ios::binary) << feed;
    TXMLDocument document;
    FeedPieces pieces = readFeedFile(document, path);
    document.SetActive(false);
    return pieces;
}

TEST(RssFeed, TheWidgetCutsIconConditionTemperatureAndThreeLines) {
    const FeedPieces p = ReadBack(rssFeed(Sample(), "Враца", "http://127.0.0.1:8186/icons/", "https://open-meteo.com/"));
    EXPECT_EQ(p.iconUrl, "http://127.0.0.1:8186/icons/cloudy.gif");
    EXPECT_EQ(p.condition, "Cloudy");
    EXPECT_EQ(p.fahrenheit, 41);
    EXPECT_EQ(p.lines[0], "Today: Cloudy/High 45&deg;F");
    EXPECT_EQ(p.lines[1], "Tomorrow: Rain/High 48&deg;F");
    EXPECT_EQ(p.lines[2], "Fri: Snow/High 36&deg;F");

    std::string line = p.lines[2];
    translatePhrases(line);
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
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8CharLength(text.substr(i));
        if (n == 0) return false;
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        if (n == 1 && b(0) < 0x20 && b(0) != '\t' && b(0) != '\n' && b(0) != '\r') return false;
        if (n == 3 && b(0) == 0xEF && b(1) == 0xBF && (b(2) == 0xBE || b(2) == 0xBF)) return false;
        i += n;
    }
    return true;
}

TEST(RssFeed, CharactersXmlForbidsAreDropped) {
    const struct {
        std::string text, escaped;
    } cases[] = {
        {"Вр\xEF\xBF\xBEа\xEF\xBF\xBFца", "Враца"},
        {"a\x01" "b\x1F\rc\td\ne", "abc\td\ne"},
        {"\x80x\xC3", "x"},                        // bytes that form no character
        {"\xED\xA0\x80y\xF4\x90\x80\x80", "y"},  // a surrogate, past U+10FFFF
        {"😀€Ж\xEF\xBF\xBD\x7F", "😀€Ж\xEF\xBF\xBD\x7F"},
        {"<&>\"'", "&lt;&amp;&gt;&quot;'"},
    };
    for (const auto& c : cases) EXPECT_EQ(xmlEscape(c.text), c.escaped) << c.text;

    const std::string feed = rssFeed(Sample(), "Вр\xEF\xBF\xBEаца\xEF\xBF\xBF\x01", "http://h/icons/", "https://open-meteo.com/");
    EXPECT_TRUE(OnlyXmlCharacters(feed));
    EXPECT_NE(feed.find("<title>Weather for Враца</title>"), std::string::npos);
}

// The longest place name, all of it markup, still makes a feed far below what the widget takes.
TEST(RssFeed, TheLongestPlaceNameMakesASmallFeed) {
    const std::string feed = rssFeed(Sample(), std::string(kMaxPlaceName, '"'), "http://127.0.0.1:8186/icons/",
                                     "https://open-meteo.com/");
    EXPECT_LT(feed.size(), 16u * 1024);
    EXPECT_LT(static_cast<std::int64_t>(feed.size()), ForecastLimits{}.feed.maxBytes);
    EXPECT_EQ(ReadBack(feed).condition, "Cloudy");
}

TEST(RssFeed, CurrentConditionsByDayAndNightAndEveryTemperatureShape) {
    struct Case {
        double f;
        int code;
        bool isDay;
        std::string_view icon, condition;
        std::int32_t fahrenheit;
    };
    const Case cases[] = {
        {41.5, 0, true, "sunny", "Sunny", 42},   // halves away from zero
        {41.4, 0, false, "clear", "Clear", 41},  // a clear night is not sunny
        {-4.5, 71, false, "snow", "Snow", -5},   // below 0 F: the widget reads the minus
        {-0.4, 2, false, "partlynight", "Partly Cloudy", 0},
        {104.0, 95, true, "thunder", "Rain Wind", 104},  // one line in the condition label
        {50.0, 12, true, "na", "N/A", 50},       // a code the API does not define
    };
    for (const Case& c : cases) {
        Weather w = Sample();
        w.temperatureF = c.f;
        w.code = c.code;
        w.isDay = c.isDay;
        const FeedPieces p = ReadBack(rssFeed(w, "X", "http://h/icons/", "https://open-meteo.com/"));
        EXPECT_EQ(p.iconUrl, "http://h/icons/" + std::string(c.icon) + ".gif") << c.f;
        EXPECT_EQ(p.condition, c.condition) << c.f;
        EXPECT_EQ(p.fahrenheit, c.fahrenheit) << c.f;
    }
}

TEST(RssFeed, FirstLineSpeaksOfTodayUntilThreeInTheAfternoonThenOfTheNight) {
    struct Case {
        int hour;
        std::string_view first;
    };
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
    clear.days[0].code = 0;
    clear.localHour = 20;
    EXPECT_EQ(forecastLines(clear)[0], "Tonight: Clear/Low 34&deg;F");
}

TEST(RssFeed, WeekdayOfTheDayAfterTomorrowAndNegativeLowsWithAnAsciiMinus) {
    Weather w = Sample();
    w.localHour = 20;
    w.days[1].lowF = -5.2;
    w.days[2] = {2027, 1, 3, 0, -0.6, -12.5};  // a Sunday
    const auto lines = forecastLines(w);
    EXPECT_EQ(lines[0], "Tonight: Cloudy/Low -5&deg;F");
    EXPECT_EQ(lines[2], "Sun: Sunny/High -1&deg;F");
    EXPECT_EQ(forecastText(lines),
              "Tonight: Cloudy/Low -5&deg;F-<br>Tomorrow: Rain/High 48&deg;F-<br>Sun: Sunny/High -1&deg;F-<br>");
}

}  // namespace
