// Every weather code the forecast API can send reads as Bulgarian in the widget, and has an icon.
#include <gtest/gtest.h>

#include "bridge/Conditions.h"
#include "bridge/Icons.h"
#include "forecast/Translate.h"
#include "platform/Cp1251.h"

namespace {

bool HasLatin(std::string_view s) {
    for (const char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    }
    return false;
}

TEST(Conditions, EveryCodeTranslatesWithoutEnglishLeftAndHasAnIcon) {
    const auto icons = drawIcons();
    // The API's codes are 0..99; anything else falls back the same way.
    for (int code = -1; code <= 100; ++code) {
        const Condition& c = conditionOf(code);
        for (const std::string_view phrase : {c.day, c.night}) {
            std::string text = cp1251::FromUtf8(phrase);
            translatePhrases(text);
            EXPECT_FALSE(HasLatin(text)) << "code " << code << ": \"" << phrase << "\" -> " << cp1251::ToUtf8(text);
            EXPECT_EQ(phrase.find_first_of(",-"), std::string_view::npos) << "the widget cuts at these: " << phrase;
        }
        EXPECT_TRUE(icons.contains(c.dayIcon)) << code;
        EXPECT_TRUE(icons.contains(c.nightIcon)) << code;
    }
}

TEST(Conditions, DocumentedChoicesForCodesTheWidgetHasNoWordFor) {
    struct Case {
        int code;
        std::string_view phrase;
        std::string_view bulgarian;
    };
    const Case cases[] = {
        {0, "Sunny", "Слънчево"},
        {51, "Few Showers", "Малко Валежи"},           // light drizzle
        {56, "Wintry Mix", "Зимно Смесване"},          // freezing drizzle
        {67, "Wintry Mix", "Зимно Смесване"},          // freezing rain
        {85, "Scattered Snow Showers", "Слаби Снеговалежи"},
        {95, "Rain/Wind", "Дъжд\n\rВятър"},            // thunderstorm
        {99, "Rain/Wind", "Дъжд\n\rВятър"},            // thunderstorm with hail
        {4, "N/A", "Няма информация"},                 // not a code the API sends
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conditionOf(c.code).day, c.phrase) << c.code;
        std::string text = cp1251::FromUtf8(c.phrase);
        translatePhrases(text);
        EXPECT_EQ(cp1251::ToUtf8(text), c.bulgarian) << c.code;
    }
    EXPECT_EQ(conditionOf(0).night, "Clear");
    EXPECT_EQ(conditionOf(1).night, "Mostly Clear");
}

}  // namespace
