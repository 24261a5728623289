#pragma once
// The city catalogue: built-in cities at 0..7, user cities from 8 to lastCityIndex.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kCatalogueSize = 501;
inline constexpr int kBuiltInCount = 8;

// Names and feed addresses, Windows-1251; entries above lastCityIndex hold no city.
extern std::array<std::string, kCatalogueSize> cityNames;
extern std::array<std::string, kCatalogueSize> cityFeedUrls;
extern std::int32_t lastBuiltInIndex;   // always 7
extern std::int32_t lastCityIndex;      // 7 + number of user cities
extern std::int32_t selectedCityIndex;  // whose forecast is fetched

struct BuiltInCity {
    std::string_view name;          // Windows-1251
    std::string_view locationCode;  // e.g. BUXX0008
};
extern const std::array<BuiltInCity, kBuiltInCount> kBuiltInCities;

// The built-in cities' feed host, host:port (set at configure time).
std::string_view BuiltInFeedHost();

// The feed address of a location code on the built-in feed host.
std::string BuiltInFeedUrl(std::string_view locationCode);

// The home page of the forecast service that the built-in cities' feeds come from.
std::string ServiceHomePage();

// Fills entries 0..7 with the built-in cities and sets lastBuiltInIndex.
void FillBuiltInCities();
