#pragma once
// The settings file: slide speed, selected city, automatic refresh, then the user cities as
// name and address line pairs. Windows-1251 text, every line ending in CR LF.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Errors.h"

inline constexpr std::string_view kSettingsFileName = "Nastroiki_za_Oblakin.oblak";
// Written when the file does not exist: "10", "0", "да".
inline constexpr std::string_view kDefaultSettings = "10\r\n0\r\n\xE4\xE0\r\n";
// A settings file is a few lines; anything larger is not one.
inline constexpr std::size_t kMaxSettingsFileSize = std::size_t{1} << 20;

// What start-up found at the settings path.
enum class SettingsFileState {
    Read,          // read (its values may still be damaged: see problems)
    Created,       // missing, created with the default lines
    NotCreated,    // missing and could not be created: running on the default lines
    Unreadable,    // there but not readable as a settings file: running on the default lines,
                   // the file is left as it is
    DanglingLink,  // a symbolic link to nothing: running on the default lines, the link is left
                   // as it is
};

// What was at the settings path when this program last read or wrote it: the bytes of a file it
// could read, else what tells one file from another. A save replaces only that.
struct SettingsFileSnapshot {
    bool exists = false;
    bool readable = false;
    std::string bytes;  // when readable
    // When not readable: which file it was, and when it last changed.
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::timespec modified{};

    bool operator==(const SettingsFileSnapshot& other) const;
};
SettingsFileSnapshot TakeSettingsSnapshot(const std::string& path);

struct LoadedSettings {
    int slideSpeed = 10;                 // 1..20
    std::int32_t selectedCityIndex = 0;  // within 0..lastCityIndex
    bool autoRefresh = false;
    SettingsFileState state = SettingsFileState::Read;
    // Why the file could not be created or read, as a Windows-1251 phrase for the user.
    std::string reason;
    // DanglingLink: where the link points, as it stands in the link (file-system bytes).
    std::string linkTarget;
    // What was wrong with a damaged file, as Windows-1251 sentences for the user; the values
    // above then hold their defaults.
    std::vector<std::string> problems;
    // The file as read (or as created), for the first save.
    SettingsFileSnapshot seen;
};

// Reads the file, or creates it with the default lines when it does not exist, fills the
// catalogue's built-in and user cities and returns the three settings. Never overwrites a file
// that is there, and never stops: a file that cannot be created or read leaves the defaults.
// First removes what saves that were killed left beside the file.
LoadedSettings LoadSettingsFile(const std::string& path);

struct SettingsToSave {
    std::string slideSpeedText;  // the speed as shown, Windows-1251
    std::int32_t selectedCityIndex = 0;
    bool autoRefresh = false;
};

// The file's bytes for these settings and the catalogue's user cities.
std::string FormatSettings(const SettingsToSave& settings);

// A save that did not happen. what() is the whole sentence for the message box (UTF-8), status
// the short form for the status line (Windows-1251).
struct ESettingsNotSaved : EInOutError {
    ESettingsNotSaved(const std::string& sentence, std::string statusText)
        : EInOutError(sentence), status(std::move(statusText)) {}
    std::string status;
};

// What a save took in from a file that another program had changed since `seen`.
struct SettingsMerge {
    int citiesTakenIn = 0;               // user cities the other program added, now in the catalogue too
    int citiesTakenOut = 0;              // user cities it removed, now gone from the catalogue too
    std::int32_t selectedCityIndex = 0;  // the selected city's index in the catalogue as it is now
    bool changed() const { return citiesTakenIn > 0 || citiesTakenOut > 0; }
};

// Rewrites the file: raises ESettingsNotSaved, writing nothing, when the file cannot be opened
// for reading (removed since start-up) or cannot be written. The new content goes to a file
// beside it that is then renamed over it, so a failed write leaves the old file whole. When the
// path is a symbolic link, the file it leads to is rewritten that way and the link stays.
// afterSettingLines, when given, runs once the three setting lines are in the new file, before
// the user cities are written.
// The file is replaced only while it is still `seen`. When another program (a second widget)
// has changed it, the user cities that program added are taken into the catalogue (appended)
// and those it removed are taken out (not the selected city), and the save is made again over
// its file; the three setting lines are this save's. `seen` becomes what was written.
SettingsMerge SaveSettingsFile(const std::string& path, const SettingsToSave& settings, SettingsFileSnapshot& seen,
                               const std::function<void()>& afterSettingLines = {});
