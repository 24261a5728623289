#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "SettingsFixture.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"
#include "settings/Catalogue.h"
#include "settings/SettingsFile.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Exit code of a child that loaded the settings: 10 + the state when it ran on the default
// lines with the built-in cities, 1 otherwise. _exit skips the sanitizers' exit checks, which
// cannot run once privileges are dropped.
[[noreturn]] void ExitWithLoadResult(const std::string& path) {
    const LoadedSettings s = LoadSettingsFile(path);
    const bool defaults = s.slideSpeed == 10 && s.selectedCityIndex == 0 && s.autoRefresh && lastCityIndex == 7 &&
                          cityNames[0] == "Враца"_cp && !s.reason.empty();
    ::_exit(defaults ? 10 + static_cast<int>(s.state) : 1);
}

TEST_F(SettingsFileTest, MissingFileIsCreatedWithTheDefaultBytes) {
    const LoadedSettings s = Load();
    EXPECT_EQ(Read(), std::string("10\r\n0\r\n\xE4\xE0\r\n"));
    EXPECT_EQ(s.slideSpeed, 10);
    EXPECT_EQ(s.selectedCityIndex, 0);
    EXPECT_TRUE(s.autoRefresh);
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(lastBuiltInIndex, 7);
    EXPECT_EQ(lastCityIndex, 7);
    EXPECT_EQ(cityNames[0], "Враца"_cp);
    EXPECT_EQ(cityNames[5], "Стара Загора"_cp);
    EXPECT_EQ(cityFeedUrls[0],
              "http://" OBLAKIN_TEST_RSS_HOST "/weather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss");
    EXPECT_EQ(cityFeedUrls[7],
              "http://" OBLAKIN_TEST_RSS_HOST "/weather/rss/local/BUXX0011?cm_ven=LWO&cm_cat=rss&par=LWO_rss");
}

TEST_F(SettingsFileTest, SpeedOutsideOneToTwentyBecomesTen) {
    const std::pair<const char*, int> cases[] = {{"0", 10}, {"21", 10}, {"-5", 10}, {"100", 10},
                                                 {"1", 1},  {"20", 20}, {" 7", 7}};
    for (const auto& [line, speed] : cases) {
        Write(std::string(line) + "\r\n0\r\n\xE4\xE0\r\n");
        const LoadedSettings s = Load();
        EXPECT_EQ(s.slideSpeed, speed) << line;
        EXPECT_TRUE(s.problems.empty()) << line;
    }
}

TEST_F(SettingsFileTest, AutomaticRefreshOnlyForExactlyDa) {
    const std::pair<std::string_view, bool> cases[] = {{"да"_cp, true},   {"Да"_cp, false}, {"да "_cp, false},
                                                       {" да"_cp, false}, {"не"_cp, false}, {"", false}};
    for (const auto& [line, on] : cases) {
        Write("10\r\n0\r\n" + std::string(line) + "\r\n");
        EXPECT_EQ(Load().autoRefresh, on) << cp1251::ToUtf8(line);
    }
}

TEST_F(SettingsFileTest, UserCitiesFollowTheBuiltInOnes) {
    struct Case {
        std::string file;
        int lastCity;
        std::vector<std::pair<std::string, std::string>> cities;
    };
    const Case cases[] = {
        {"10\r\n9\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\nB\r\nhttp://b/\r\n", 9, {{"A", "http://a/"}, {"B", "http://b/"}}},
        // the address line is missing after the last name
        {"10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\nB", 9, {{"A", "http://a/"}, {"B", ""}}},
        // one empty line after line 3 is one city with an empty name and address
        {"10\r\n0\r\n\xE4\xE0\r\n\r\n", 8, {{"", ""}}},
        // lines are taken as they stand, blanks included; LF-only line ends read too
        {"10\n0\n\xE4\xE0\n My city \n http://x \n", 8, {{" My city ", " http://x "}}},
    };
    for (const Case& c : cases) {
        Write(c.file);
        const LoadedSettings s = Load();
        EXPECT_TRUE(s.problems.empty());
        ASSERT_EQ(lastCityIndex, c.lastCity);
        for (std::size_t i = 0; i < c.cities.size(); ++i) {
            EXPECT_EQ(cityNames[8 + i], c.cities[i].first);
            EXPECT_EQ(cityFeedUrls[8 + i], c.cities[i].second);
        }
        EXPECT_EQ(cityNames[lastCityIndex + 1], "");
    }
}

TEST_F(SettingsFileTest, SaveOfALoadedFileIsByteIdentical) {
    const std::string file = "7\r\n9\r\n\xED\xE5\r\n\xC4\xEE\xEC\r\nhttp://h/1\r\n\r\nhttp://h/2\r\n";
    Write(file);
    const LoadedSettings s = Load();
    const SettingsToSave save{std::to_string(s.slideSpeed), s.selectedCityIndex, s.autoRefresh};
    Save(save);
    EXPECT_EQ(Read(), file);
    Save(save);
    EXPECT_EQ(Read(), file);
}

TEST_F(SettingsFileTest, SaveKeepsPermissionsAndLeavesNoTemporaryFile) {
    Write("10\r\n0\r\n\xE4\xE0\r\n");
    ::chmod(path_.c_str(), 0600);
    Load();
    Save({"12", 3, false});
    EXPECT_EQ(Read(), "12\r\n3\r\n\xED\xE5\r\n");
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Settings kept elsewhere (a repository of dotfiles) and linked, through a chain of relative
// links: the save rewrites the file at the end of the chain, beside it, and every link stays.
TEST_F(SettingsFileTest, SaveThroughALinkRewritesItsFileAndKeepsTheLink) {
    const fs::path kept = dir_ / "dotfiles" / "oblakin";
    fs::create_directories(kept);
    fs::create_directories(dir_ / "links");
    std::ofstream(kept / "settings", std::ios::binary) << "7\r\n0\r\n\xED\xE5\r\n";
    ::chmod((kept / "settings").c_str(), 0600);
    fs::create_symlink("../dotfiles/oblakin/settings", dir_ / "links" / "oblak");
    fs::create_symlink("links/oblak", path_);

    const LoadedSettings s = Load();
    EXPECT_EQ(s.state, SettingsFileState::Read);
    EXPECT_EQ(s.slideSpeed, 7);
    Save({"12", 0, true});

    EXPECT_EQ(fs::read_symlink(path_), "links/oblak");
    EXPECT_EQ(fs::read_symlink(dir_ / "links" / "oblak"), "../dotfiles/oblakin/settings");
    EXPECT_EQ(Read(), "12\r\n0\r\n\xE4\xE0\r\n");
    EXPECT_EQ(fs::status(kept / "settings").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

// A link to nothing at start-up: the defaults in memory, the link untouched and nothing made
// where it points; a save then fails as for a removed file, and the link still stays.
TEST_F(SettingsFileTest, ALinkToNothingIsLeftAlone) {
    fs::create_symlink("dotfiles/oblak", path_);
    const LoadedSettings s = Load();
    EXPECT_EQ(s.state, SettingsFileState::DanglingLink);
    EXPECT_EQ(s.linkTarget, "dotfiles/oblak");
    EXPECT_EQ(s.slideSpeed, 10);
    EXPECT_EQ(s.selectedCityIndex, 0);
    EXPECT_TRUE(s.autoRefresh);
    EXPECT_EQ(lastCityIndex, 7);
    EXPECT_THROW(Save({"10", 0, true}), EInOutError);
    EXPECT_EQ(fs::read_symlink(path_), "dotfiles/oblak");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, SaveFailsWithoutWritingWhenTheFileWasRemoved) {
    Load();
    fs::remove(path_);
    EXPECT_THROW(Save({"10", 0, true}), EInOutError);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsFileTest, FailedSaveLeavesTheOldFileWhole) {
    const std::string file = "10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n";
    Write(file);
    Load();
    cityNames[9] = std::string(100, 'x');
    lastCityIndex = 9;
    // A file size limit makes the write fail half way, as a full disk would.
    {
        const FileSizeLimit limit(64);
        EXPECT_THROW(Save({"10", 0, true}), EInOutError);
    }
    EXPECT_EQ(Read(), file);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, DamagedValuesFallBackAndAreReported) {
    struct Case {
        std::string file;
        int speed;
        int city;
        std::size_t problems;
    };
    const Case cases[] = {
        {"fast\r\n1\r\n\xE4\xE0\r\n", 10, 1, 1},                // line 1 not a number
        {"5\r\nx\r\n\xE4\xE0\r\n", 5, 0, 1},                    // line 2 not a number
        {"5\r\n8\r\n\xE4\xE0\r\n", 5, 0, 1},                    // no city 8 without user cities
        {"5\r\n-1\r\nA\r\n", 5, 0, 1},                          // negative index
        {"5\r\n99999999999\r\n\xE4\xE0\r\n", 5, 0, 1},          // beyond 32 bits
        {"", 10, 0, 2},                                         // empty file
        {"5\r\n8\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n", 5, 8, 0},  // city 8 exists
    };
    for (const Case& c : cases) {
        Write(c.file);
        const LoadedSettings s = Load();
        EXPECT_EQ(s.slideSpeed, c.speed) << c.file;
        EXPECT_EQ(s.selectedCityIndex, c.city) << c.file;
        EXPECT_EQ(s.problems.size(), c.problems) << c.file;
        EXPECT_EQ(Read(), c.file) << "a damaged file stays as it is until the user saves";
    }
}

TEST_F(SettingsFileTest, CitiesBeyondTheCatalogueAreReportedNotLost) {
    std::string file = "10\r\n500\r\n\xE4\xE0\r\n";
    for (int i = 0; i < 495; ++i) file += "c" + std::to_string(i) + "\r\nu" + std::to_string(i) + "\r\n";
    Write(file);
    const LoadedSettings s = Load();
    EXPECT_EQ(lastCityIndex, 500);
    EXPECT_EQ(cityNames[500], "c492");
    EXPECT_EQ(cityFeedUrls[500], "u492");
    EXPECT_EQ(s.selectedCityIndex, 500);
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0].substr(0, 2), "2 ");
    EXPECT_EQ(Read(), file);
}

// Automatic refresh is switched between the setting lines and the user cities: a failure before
// that point leaves it as it was, a failure after it does not.
TEST_F(SettingsFileTest, SaveRunsItsStepAfterTheThirdLineIsInTheNewFile) {
    const std::string file = "10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n";
    Write(file);
    Load();
    std::string seen;
    Save({"12", 8, false}, [&] {
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path() == path_) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    });
    EXPECT_EQ(seen, "12\r\n8\r\n\xED\xE5\r\n");
    EXPECT_EQ(Read(), "12\r\n8\r\n\xED\xE5\r\nA\r\nhttp://a/\r\n");

    cityNames[8] = std::string(200, 'x');
    const struct {
        rlim_t limit;
        bool stepRuns;
    } cases[] = {{4, false}, {20, true}};
    for (const auto& c : cases) {
        Write(file);
        bool ran = false;
        {
            const FileSizeLimit limit(c.limit);
            EXPECT_THROW(Save({"10", 0, true}, [&] { ran = true; }), EInOutError);
        }
        EXPECT_EQ(ran, c.stepRuns) << c.limit;
        EXPECT_EQ(Read(), file);
    }
}

// A file that is there but cannot be read is not replaced by the default lines: the user's
// cities would be lost.
TEST_F(SettingsFileTest, UnreadableFileIsNeverOverwritten) {
    const std::string file = "10\r\n8\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n";
    Write(file);
    // Root reads every file: the load runs as another user who owns the directory and the
    // file but may not read it.
    const uid_t nobody = 65534;
    if (::geteuid() == 0) {
        // A root of a user namespace that maps no other user (unshare -r) cannot hand them over.
        if (::chown(dir_.c_str(), nobody, nobody) != 0) GTEST_SKIP() << "no other user to own the file here";
        ASSERT_EQ(::chown(path_.c_str(), nobody, nobody), 0);
    }
    ::chmod(path_.c_str(), 0200);
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(2);
            ExitWithLoadResult(path_);
        },
        ::testing::ExitedWithCode(10 + static_cast<int>(SettingsFileState::Unreadable)), "");
    ::chmod(path_.c_str(), 0600);
    EXPECT_EQ(Read(), file);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Only a regular file of at most 1 MiB is read. Anything else in its place counts as damaged,
// and none of it may hold up start-up: each load runs in a child that an alarm would stop.
TEST_F(SettingsFileTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    const std::string head = "10\r\n0\r\n\xE4\xE0\r\n";
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"directory", [](const std::string& p) { fs::create_directory(p); }},
        {"1 MiB + 1",
         [&head](const std::string& p) {
             std::ofstream(p, std::ios::binary) << head << std::string(kMaxSettingsFileSize + 1 - head.size(), 'x');
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(path_);
        c.make(path_);
        const auto before = fs::symlink_status(path_).type();
        EXPECT_EXIT(
            {
                ::alarm(10);
                ExitWithLoadResult(path_);
            },
            ::testing::ExitedWithCode(10 + static_cast<int>(SettingsFileState::Unreadable)), "")
            << c.what;
        EXPECT_EQ(fs::symlink_status(path_).type(), before) << c.what;
    }
    fs::remove_all(path_);
    Write("5\r\n0\r\n\xE4\xE0\r\n" + std::string(kMaxSettingsFileSize - head.size(), 'x'));
    const LoadedSettings s = Load();
    EXPECT_EQ(s.state, SettingsFileState::Read);
    EXPECT_EQ(s.slideSpeed, 5);
    EXPECT_EQ(cityNames[8].size(), kMaxSettingsFileSize - head.size());
}

// A FIFO in the file's place does not hold up the save either; the save replaces it.
TEST_F(SettingsFileTest, SaveOverAFifoDoesNotWait) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            ::alarm(10);
            Load();
            Save({"10", 0, true});
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Start-up goes on without a file when none can be made: the built-in cities and the default
// lines, and the reason for the user.
TEST_F(SettingsFileTest, MissingFileThatCannotBeCreatedLeavesTheDefaults) {
    Write("not a directory");
    const std::string underAFile = path_ + "/" + std::string(kSettingsFileName);
    const struct {
        const char* what;
        std::string path;
        rlim_t limit;
        std::string reason;
    } cases[] = {
        {"folder missing", underAFile, RLIM_INFINITY, std::string("папката му не съществува"_cp)},
        {"disk full", (dir_ / "other.oblak").string(), 0, std::string("надхвърля разрешения размер на файл"_cp)},
    };
    for (const auto& c : cases) {
        LoadedSettings s;
        {
            const FileSizeLimit limit(c.limit);
            s = LoadSettingsFile(c.path);
        }
        EXPECT_EQ(s.state, SettingsFileState::NotCreated) << c.what;
        EXPECT_EQ(s.reason, c.reason) << c.what;
        EXPECT_EQ(s.slideSpeed, 10);
        EXPECT_EQ(s.selectedCityIndex, 0);
        EXPECT_TRUE(s.autoRefresh);
        EXPECT_TRUE(s.problems.empty());
        EXPECT_EQ(lastCityIndex, 7);
        EXPECT_EQ(cityNames[7], "Русе"_cp);
        EXPECT_FALSE(fs::exists(c.path)) << c.what;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, ABadLineIsQuotedByItsFirstFortyCharacters) {
    Write(std::string(10000, '7') + "x\r\n0\r\n\xE4\xE0\r\n");
    const LoadedSettings s = Load();
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_NE(s.problems[0].find(std::string(40, '7') + std::string("…"_cp)), std::string::npos)
        << s.problems[0].size();
    EXPECT_EQ(s.problems[0].find(std::string(41, '7')), std::string::npos);
}

}  // namespace
