#include <gtest/gtest.h>

#include <string>

#include "forecast/Translate.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"

namespace {

struct Case {
    std::string input;
    std::string expected;  // Windows-1251
};

std::string Translated(std::string text) {
    translatePhrases(text);
    return text;
}

const std::string kBreak = "\n\r";

class Translation : public testing::TestWithParam<Case> {};

TEST_P(Translation, GivesTheExactBytes) {
    EXPECT_EQ(Translated(GetParam().input), GetParam().expected) << cp1251::ToUtf8(Translated(GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, Translation,
    testing::Values(
        Case{"Mostly Cloudy", std::string("Предимно Облачно"_cp)},
        Case{"Partly Cloudy", std::string("Частично Облачно"_cp)},
        Case{"Scattered Snow Showers", std::string("Слаби Снеговалежи"_cp)},
        Case{"Few Showers Late", std::string("Малко Валежи по-късно"_cp)},
        Case{"Wintry Mix", std::string("Зимно Смесване"_cp)},
        Case{"Rain/Snow", std::string("Дъжд"_cp) + kBreak + std::string("Сняг"_cp)},
        Case{"Low 45&deg;F", std::string("Най-ниска температура 7°C"_cp)},
        Case{"Tonight: Low 8&deg;F", std::string("Тази вечер: Най-ниска температура -13°C"_cp)},
        Case{"Tomorrow: High 77&deg;F", std::string("Утре: Най-висока температура 25°C"_cp)},
        Case{"Mon: Partly Cloudy 59&deg;F", std::string("Понеделник: Частично Облачно 15°C"_cp)},
        Case{"High 39&deg;F Low 32&deg;F", std::string("Най-висока температура 4°C Най-ниска температура 0°C"_cp)},
        // Capitals AM and PM are replaced wherever they stand, also inside a word.
        Case{"Showers AM", std::string("Валежи сутринта"_cp)}, Case{"Fog PM", std::string("Мъгла следобяд"_cp)},
        Case{"CAMP", "C" + std::string("сутринта"_cp) + "P"},
        // "Sunny" goes before "Sun:", and "Sun" alone stays English.
        Case{"Sunny", std::string("Слънчево"_cp)}, Case{"Sun: Sunny", std::string("Неделя: Слънчево"_cp)},
        Case{"Sun rises", "Sun rises"}, Case{"Rain & Snow", std::string("Дъжд "_cp) + kBreak + std::string(" Сняг"_cp)},
        Case{"N/A", std::string("Няма информация"_cp)}, Case{"Rain Showers", std::string("Валеж от Дъжд"_cp)},
        // Two signs: both numbers, left to right, each once.
        Case{"50&deg;F 50&deg;F", std::string("10°C 10°C"_cp)},
        // Whole numbers: three digits and a minus sign are read in full.
        Case{"High 100&deg;F", std::string("Най-висока температура 38°C"_cp)},
        Case{"Low -4&deg;F", std::string("Най-ниска температура -20°C"_cp)},
        Case{"Low -40&deg;F", std::string("Най-ниска температура -40°C"_cp)},
        // A sign at position 2 reads only the byte before it.
        Case{"5&deg;F", std::string("-15°C"_cp)}, Case{"Calm", "Calm"},
        // Only converted signs change: every other byte, 0xFC ("ь") included, stays.
        Case{std::string("Сибирь 5&deg;F, шофьор"_cp), std::string("Сибирь -15°C, шофьор"_cp)},
        Case{std::string("ь5°ь"_cp), std::string("ь-15°ь"_cp)}, Case{std::string("ьь"_cp), std::string("ьь"_cp)},
        // A minus sign directly before the digits is read with them.
        Case{"Tonight: Low -5&deg;F", std::string("Тази вечер: Най-ниска температура -21°C"_cp)}, Case{"", ""}));

struct Conversion {
    int fahrenheit;
    int celsius;
};

class Conversions : public testing::TestWithParam<Conversion> {};

TEST_P(Conversions, ReplaceTheNumberBeforeTheSign) {
    const auto [f, c] = GetParam();
    EXPECT_EQ(fahrenheitToCelsius(f), c);
    EXPECT_EQ(Translated(std::to_string(f) + "&deg;F"), std::to_string(c) +
                                                            "\xB0"
                                                            "C");
}

INSTANTIATE_TEST_SUITE_P(Examples, Conversions,
                         testing::Values(Conversion{0, -18}, Conversion{5, -15}, Conversion{8, -13}, Conversion{15, -9},
                                         Conversion{31, -1}, Conversion{32, 0}, Conversion{33, 1}, Conversion{39, 4},
                                         Conversion{45, 7}, Conversion{50, 10}, Conversion{59, 15}, Conversion{77, 25},
                                         Conversion{99, 37}, Conversion{123, 51}, Conversion{-22, -30}));

TEST(TranslationErrors, NoNumberBeforeTheSignIsAConversionError) {
    for (const std::string text : {"Low &deg;F", "&deg;F", "x&deg;F", "\xB0"}) {
        std::string t = text;
        EXPECT_THROW(translatePhrases(t), EConvertError) << text;
    }
    std::string partly = "Mostly Cloudy &deg;F";
    try {
        translatePhrases(partly);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "' ' is not a valid integer value");
    }
    // Left part-translated: the phrases are done, the sign is still marked.
    EXPECT_EQ(partly.substr(0, 16), std::string("Предимно Облачно"_cp));
}

TEST(TranslationErrors, NumberTooLargeForAnIntegerIsAConversionError) {
    std::string text = "99999999999&deg;F";
    EXPECT_THROW(translatePhrases(text), EConvertError);
}

TEST(ReplaceAll, ReplacesLeftToRightInOnePass) {
    std::string text = "aaab";
    replaceAll("ab", "b", text);  // what a replacement brings in is not searched again
    EXPECT_EQ(text, "aab");
    text = "aXa";
    replaceAll("a", "aa", text);  // ends although the replacement holds the phrase
    EXPECT_EQ(text, "aaXaa");
    text = "xyx";
    replaceAll("", "z", text);
    EXPECT_EQ(text, "xyx");
    replaceAll("x", "", text);
    EXPECT_EQ(text, "y");
}

// Long texts full of hits: every row of the table, then the temperature pass, in one pass each.
TEST(ReplaceAll, LongTextsFullOfHitsComeOutWhole) {
    std::string ampersands(200000, '&');
    translatePhrases(ampersands);
    ASSERT_EQ(ampersands.size(), 400000u);
    EXPECT_EQ(ampersands.find_first_not_of("\n\r"), std::string::npos);
    EXPECT_EQ(ampersands.substr(0, 4), "\n\r\n\r");

    std::string degrees;
    for (int i = 0; i < 100000; ++i) degrees += "50&deg;F ";
    translatePhrases(degrees);
    std::string expected;
    for (int i = 0; i < 100000; ++i)
        expected +=
            "10\xB0"
            "C ";
    EXPECT_EQ(degrees, expected);
}

TEST(TextToInteger, ReadsWholeSignedNumbersOnly) {
    EXPECT_EQ(textToInteger("0"), 0);
    EXPECT_EQ(textToInteger("-2147483648"), INT32_MIN);
    EXPECT_EQ(textToInteger("2147483647"), INT32_MAX);
    for (const char* bad : {"", "-", "2147483648", " 1", "1 ", "1a"}) {
        EXPECT_THROW(textToInteger(bad), EConvertError) << bad;
    }
}

}  // namespace
