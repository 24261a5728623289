/*
 * Keeps the city catalogue as two parallel arrays, where one index gives a city's name and its
 * feed address; the entries start empty until FillBuiltInCities copies the constant table into the
 * first eight.
 */
#include "settings/Catalogue.h"

#include "platform/Cp1251.h"

std::array<std::string, kCatalogueSize> cityNames;
std::array<std::string, kCatalogueSize> cityFeedUrls;
std::int32_t lastBuiltInIndex = 7;
std::int32_t lastCityIndex = 7;
std::int32_t selectedCityIndex = 0;

// A row's position becomes its city's index in both arrays: София, the second row, lands at 1.
const std::array<BuiltInCity, kBuiltInCount> kBuiltInCities = {{
    {"Враца"_cp, "BUXX0008"},
    {"София"_cp, "BUXX0005"},
    {"Варна"_cp, "BUXX0007"},
    {"Пловдив"_cp, "BUXX0004"},
    {"Бургас"_cp, "BUXX0001"},
    {"Стара Загора"_cp, "BUXX0006"},
    {"Плевен"_cp, "BUXX0003"},
    {"Русе"_cp, "BUXX0011"},
}};

std::string_view BuiltInFeedHost() { return OBLAKIN_RSS_HOST; }

// The code goes into the path as given, unescaped.
std::string BuiltInFeedUrl(std::string_view locationCode) {
    return std::string("http://") + OBLAKIN_RSS_HOST + "/weather/rss/local/" + std::string(locationCode) +
           "?cm_ven=LWO&cm_cat=rss&par=LWO_rss";
}

std::string ServiceHomePage() { return std::string("http://") + OBLAKIN_RSS_HOST + "/"; }

// Leaves entries from 8 on, lastCityIndex and selectedCityIndex untouched, so a repeated call
// keeps user cities.
void FillBuiltInCities() {
    for (int i = 0; i < kBuiltInCount; ++i) {
        cityNames[i] = std::string(kBuiltInCities[i].name);
        cityFeedUrls[i] = BuiltInFeedUrl(kBuiltInCities[i].locationCode);
    }
    lastBuiltInIndex = kBuiltInCount - 1;
}
