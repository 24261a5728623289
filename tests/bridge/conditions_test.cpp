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

// The closest English phrase where the table has one; Bulgarian, left as it is by the widget's
// translation, for the weather a person must not miss, each with an icon of its own.
TEST(Conditions, DocumentedChoicesForCodesTheWidgetHasNoWordFor) {
    struct Case {
        int code;
        std::string_view phrase;
        std::string_view bulgarian;
        std::string_view icon;
    };
    const Case cases[] = {
        {0, "Sunny", "Слънчево", "sunny"},
        {51, "Few Showers", "Малко Валежи", "drizzle"},                 // light drizzle
        {56, "Замръзващ Ръмеж", "Замръзващ Ръмеж", "freezingdrizzle"},  // freezing drizzle
        {57, "Замръзващ Ръмеж", "Замръзващ Ръмеж", "freezingdrizzle"},
        {66, "Замръзващ Дъжд", "Замръзващ Дъжд", "sleet"},  // freezing rain
        {67, "Замръзващ Дъжд", "Замръзващ Дъжд", "sleet"},
        {85, "Scattered Snow Showers", "Слаби Снеговалежи", "snow"},
        {95, "Гръмотевична Буря", "Гръмотевична Буря", "thunder"},  // thunderstorm
        {96, "Буря с Градушка", "Буря с Градушка", "thunderhail"},  // thunderstorm with hail
        {99, "Буря с Градушка", "Буря с Градушка", "thunderhail"},
        {4, "N/A", "Няма информация", "na"},  // not a code the API sends
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conditionOf(c.code).day, c.phrase) << c.code;
        EXPECT_EQ(conditionOf(c.code).dayIcon, c.icon) << c.code;
        std::string text = cp1251::FromUtf8(c.phrase);
        translatePhrases(text);
        EXPECT_EQ(cp1251::ToUtf8(text), c.bulgarian) << c.code;
    }
}

TEST(Conditions, NightPhrases) {
    EXPECT_EQ(conditionOf(0).night, "Clear");
    EXPECT_EQ(conditionOf(1).night, "Mostly Clear");
}

}  // namespace
