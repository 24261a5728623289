#pragma once
// The settings file: slide speed, selected city, automatic refresh, then the user cities as
// name and address line pairs. Windows-1251 text, every line ending in CR LF.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kSettingsFileName = "Nastroiki_za_Oblakin.oblak";
// Written when the file cannot be opened: "10", "0", "да".
inline constexpr std::string_view kDefaultSettings = "10\r\n0\r\n\xE4\xE0\r\n";

struct LoadedSettings {
    int slideSpeed = 10;                // 1..20
    std::int32_t selectedCityIndex = 0; // within 0..lastCityIndex
    bool autoRefresh = false;
    // What was wrong with a damaged file, as Windows-1251 sentences for the user; the values
    // above then hold their defaults.
    std::vector<std::string> problems;
};

// Opens the file (creating it with the default lines when it cannot be opened; raises
// EInOutError when it cannot be created either), fills the catalogue's built-in and user
// cities and returns the three settings.
LoadedSettings LoadSettingsFile(const std::string& path);

struct SettingsToSave {
    std::string slideSpeedText;  // the speed as shown, Windows-1251
    std::int32_t selectedCityIndex = 0;
    bool autoRefresh = false;
};

// The file's bytes for these settings and the catalogue's user cities.
std::string FormatSettings(const SettingsToSave& settings);

// Rewrites the file: raises EInOutError, writing nothing, when the file cannot be opened for
// reading (removed since start-up). The new content goes to a file beside it that is then
// renamed over it, so a failed write leaves the old file whole.
void SaveSettingsFile(const std::string& path, const SettingsToSave& settings);
