#pragma once
// A settings file in a fresh directory, loaded and saved as the window does: each save starts
// from what the last load or save saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "settings/SettingsFile.h"
#include "support/TempDir.h"

class SettingsFileTest : public ::testing::Test {
protected:
    void Write(std::string_view bytes) { writeFile(path_, std::string(bytes)); }
    std::string Read() const { return readFile(path_); }
    // Loads as start-up does and keeps what was read, for the next Save.
    LoadedSettings Load() {
        LoadedSettings s = LoadSettingsFile(path_);
        seen_ = s.seen;
        return s;
    }
    SettingsMerge Save(const SettingsToSave& settings, const std::function<void()>& afterSettingLines = {}) {
        return SaveSettingsFile(path_, settings, seen_, afterSettingLines);
    }
    // How many entries the directory holds.
    static long Entries(const std::filesystem::path& dir) {
        return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
    }

    TempDir tmp_;
    std::filesystem::path dir_ = tmp_.path();
    std::string path_ = (dir_ / std::string(kSettingsFileName)).string();
    SettingsFileSnapshot seen_;
};
