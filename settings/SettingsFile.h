#pragma once
// The settings file: slide speed, selected city, automatic refresh, then the user cities as
// name and address line pairs. Windows-1251 text, every line ending in CR LF.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kSettingsFileName = "Nastroiki_za_Oblakin.oblak";
// Written when the file does not exist: "10", "0", "да".
inline constexpr std::string_view kDefaultSettings = "10\r\n0\r\n\xE4\xE0\r\n";
// A settings file is a few lines; anything larger is not one.
inline constexpr std::size_t kMaxSettingsFileSize = std::size_t{1} << 20;

// What start-up found at the settings path.
enum class SettingsFileState {
    Read,        // read (its values may still be damaged: see problems)
    Created,     // missing, created with the default lines
    NotCreated,  // missing and could not be created: running on the default lines
    Unreadable,  // there but not readable as a settings file: running on the default lines,
                 // the file is left as it is
    DanglingLink,  // a symbolic link to nothing: running on the default lines, the link is left
                   // as it is
};

struct LoadedSettings {
    int slideSpeed = 10;                // 1..20
    std::int32_t selectedCityIndex = 0; // within 0..lastCityIndex
    bool autoRefresh = false;
    SettingsFileState state = SettingsFileState::Read;
    // Why the file could not be created or read, as a Windows-1251 phrase for the user.
    std::string reason;
    // DanglingLink: where the link points, as it stands in the link (file-system bytes).
    std::string linkTarget;
    // What was wrong with a damaged file, as Windows-1251 sentences for the user; the values
    // above then hold their defaults.
    std::vector<std::string> problems;
};

// Reads the file, or creates it with the default lines when it does not exist, fills the
// catalogue's built-in and user cities and returns the three settings. Never overwrites a file
// that is there, and never stops: a file that cannot be created or read leaves the defaults.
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
// renamed over it, so a failed write leaves the old file whole. When the path is a symbolic
// link, the file it leads to is rewritten that way and the link stays. afterSettingLines, when given,
// runs once the three setting lines are in the new file, before the user cities are written.
void SaveSettingsFile(const std::string& path, const SettingsToSave& settings,
                      const std::function<void()>& afterSettingLines = {});
