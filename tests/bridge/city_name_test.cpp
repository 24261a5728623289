// The city name the search page suggests: what the widget's 13-character Windows-1251 name
// field can hold, and still recognisable.
#include <gtest/gtest.h>

#include "bridge/CityName.h"
#include "platform/Cp1251.h"

namespace {

TEST(CityName, FitsTheWidgetsNameField) {
    struct Case {
        std::string_view name;
        std::string_view suggested;
    };
    const Case cases[] = {
        {"Враца", "Враца"},
        {"Стара Загора", "Стара Загора"},  // 12: as it is
        {"Велико Търново", "В. Търново"},  // 14: the first word to its initial
        {"Горна Оряховица", "Г. Оряховица"},
        {"Рио де Жанейро", "Р. де Жанейро"},            // short enough once the first word is cut
        {"Бяла Слатина Нова Махала", "Б. С. Н. Маха"},  // every word but the last, then cut
        {"Llanfairpwllgwyngyll", "Llanfairpwllg"},      // one long word: cut
        {"Dolno-Kamartsi Selo", "D. Selo"},
        {"Łódź", "Lodz"},  // letters Windows-1251 lacks
        {"São Paulo", "Sao Paulo"},
        {"București", "Bucuresti"},
        {"Zürich – Oerlikon", "Z. – Oerlikon"},      // the dash is in Windows-1251
        {"  Sofia\t \xC2\xA0 City ", "Sofia City"},  // blanks of any kind, once
        {"Bad\r\nName", "BadName"},                  // a name is one line of the settings file
        {"東京", "35.7,139.8"},                      // nothing left: the coordinates
        {"", "35.7,139.8"},
        {"--------------", "35.7,139.8"},  // dashes alone, cut to the field: nothing left
        {"-------------x", "35.7,139.8"},
    };
    for (const Case& c : cases) {
        const std::string got = suggestedCityName(c.name, {35.68, 139.76});
        EXPECT_EQ(got, c.suggested) << c.name;
        const std::string cp = cp1251::FromUtf8(got);
        EXPECT_LE(cp.size(), kCityNameLimit) << c.name;
        EXPECT_EQ(cp.find('?'), std::string::npos) << c.name;  // every character typeable
    }
    EXPECT_EQ(suggestedCityName("", {-89.99, -179.99}), "-90.0,-180.0");
}

}  // namespace
