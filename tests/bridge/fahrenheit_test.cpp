// The feed's whole Fahrenheit numbers come back, through the widget's own conversion, as the
// service's Celsius rounded to a whole degree (halves away from zero).
#include <gtest/gtest.h>

#include "bridge/Fahrenheit.h"
#include "forecast/Translate.h"
#include "platform/Cp1251.h"

namespace {

// Tenths of a degree rounded to whole degrees, halves away from zero, in integers.
long Rounded(int tenths) { return tenths >= 0 ? (tenths + 5) / 10 : -((-tenths + 5) / 10); }

TEST(Fahrenheit, TheWidgetShowsTheServicesCelsiusFromMinus40To50InTenths) {
    for (int tenths = -400; tenths <= 500; ++tenths) {
        const double celsius = tenths / 10.0;
        const long f = feedFahrenheit(celsius);
        EXPECT_EQ(wholeCelsius(celsius), Rounded(tenths)) << celsius;
        EXPECT_EQ(fahrenheitToCelsius(f), Rounded(tenths)) << celsius << " C as " << f << " F";
    }
}

TEST(Fahrenheit, ThroughTheWidgetsTranslationOfAForecastLine) {
    struct Case {
        double celsius;
        long fahrenheit;
        std::string_view shown;
    };
    const Case cases[] = {
        {33.6, 93, "34°C"},                       // 92.48 °F would be written 92 and shown as 33
        {33.4, 91, "33°C"},    {0.5, 34, "1°C"},  // halves away from zero
        {-0.5, 30, "-1°C"},    {-0.4, 32, "0°C"},
        {-17.8, 0, "-18°C"},   {-20.0, -4, "-20°C"},  // below 0 °F: the widget reads the minus
        {-40.0, -40, "-40°C"}, {37.9, 100, "38°C"},   // three digits
        {50.0, 122, "50°C"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feedFahrenheit(c.celsius), c.fahrenheit) << c.celsius;
        std::string line = "High " + std::to_string(feedFahrenheit(c.celsius)) + "&deg;F";
        translatePhrases(line);
        EXPECT_EQ(cp1251::ToUtf8(line), "Най-висока температура " + std::string(c.shown)) << c.celsius;
    }
}

}  // namespace
