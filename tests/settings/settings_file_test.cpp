#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/Cp1251.h"
#include "platform/Errors.h"
#include "settings/Catalogue.h"
#include "settings/SettingsFile.h"

namespace fs = std::filesystem;

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("oblakin-settings-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / std::string(kSettingsFileName)).string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(std::string_view bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(SettingsFileTest, MissingFileIsCreatedWithTheDefaultBytes) {
    const LoadedSettings s = LoadSettingsFile(path_);
    EXPECT_EQ(Read(), std::string("10\r\n0\r\n\xE4\xE0\r\n"));
    EXPECT_EQ(s.slideSpeed, 10);
    EXPECT_EQ(s.selectedCityIndex, 0);
    EXPECT_TRUE(s.autoRefresh);
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(lastBuiltInIndex, 7);
    EXPECT_EQ(lastCityIndex, 7);
    EXPECT_EQ(cityNames[0], "Враца"_cp);
    EXPECT_EQ(cityNames[5], "Стара Загора"_cp);
    EXPECT_EQ(cityFeedUrls[0], "http://" OBLAKIN_TEST_RSS_HOST "/weather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss");
    EXPECT_EQ(cityFeedUrls[7], "http://" OBLAKIN_TEST_RSS_HOST "/weather/rss/local/BUXX0011?cm_ven=LWO&cm_cat=rss&par=LWO_rss");
}

TEST_F(SettingsFileTest, SpeedOutsideOneToTwentyBecomesTen) {
    const std::pair<const char*, int> cases[] = {{"0", 10}, {"21", 10}, {"-5", 10}, {"100", 10},
                                                 {"1", 1},  {"20", 20}, {" 7", 7}};
    for (const auto& [line, speed] : cases) {
        Write(std::string(line) + "\r\n0\r\n\xE4\xE0\r\n");
        const LoadedSettings s = LoadSettingsFile(path_);
        EXPECT_EQ(s.slideSpeed, speed) << line;
        EXPECT_TRUE(s.problems.empty()) << line;
    }
}

TEST_F(SettingsFileTest, AutomaticRefreshOnlyForExactlyDa) {
    const std::pair<std::string_view, bool> cases[] = {
        {"да"_cp, true}, {"Да"_cp, false}, {"да "_cp, false}, {" да"_cp, false}, {"не"_cp, false}, {"", false}};
    for (const auto& [line, on] : cases) {
        Write("10\r\n0\r\n" + std::string(line) + "\r\n");
        EXPECT_EQ(LoadSettingsFile(path_).autoRefresh, on) << cp1251::ToUtf8(line);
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
        const LoadedSettings s = LoadSettingsFile(path_);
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
    const LoadedSettings s = LoadSettingsFile(path_);
    const SettingsToSave save{std::to_string(s.slideSpeed), s.selectedCityIndex, s.autoRefresh};
    SaveSettingsFile(path_, save);
    EXPECT_EQ(Read(), file);
    SaveSettingsFile(path_, save);
    EXPECT_EQ(Read(), file);
}

TEST_F(SettingsFileTest, SaveKeepsPermissionsAndLeavesNoTemporaryFile) {
    Write("10\r\n0\r\n\xE4\xE0\r\n");
    ::chmod(path_.c_str(), 0600);
    LoadSettingsFile(path_);
    SaveSettingsFile(path_, {"12", 3, false});
    EXPECT_EQ(Read(), "12\r\n3\r\n\xED\xE5\r\n");
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, SaveFailsWithoutWritingWhenTheFileWasRemoved) {
    LoadSettingsFile(path_);
    fs::remove(path_);
    EXPECT_THROW(SaveSettingsFile(path_, {"10", 0, true}), EInOutError);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsFileTest, FailedSaveLeavesTheOldFileWhole) {
    const std::string file = "10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n";
    Write(file);
    LoadSettingsFile(path_);
    cityNames[9] = std::string(100, 'x');
    lastCityIndex = 9;
    // A file size limit makes the write fail half way, as a full disk would.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    EXPECT_THROW(SaveSettingsFile(path_, {"10", 0, true}), EInOutError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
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
        {"fast\r\n1\r\n\xE4\xE0\r\n", 10, 1, 1},                 // line 1 not a number
        {"5\r\nx\r\n\xE4\xE0\r\n", 5, 0, 1},                     // line 2 not a number
        {"5\r\n8\r\n\xE4\xE0\r\n", 5, 0, 1},                     // no city 8 without user cities
        {"5\r\n-1\r\nA\r\n", 5, 0, 1},                           // negative index
        {"5\r\n99999999999\r\n\xE4\xE0\r\n", 5, 0, 1},           // beyond 32 bits
        {"", 10, 0, 2},                                          // empty file
        {"5\r\n8\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n", 5, 8, 0},   // city 8 exists
    };
    for (const Case& c : cases) {
        Write(c.file);
        const LoadedSettings s = LoadSettingsFile(path_);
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
    const LoadedSettings s = LoadSettingsFile(path_);
    EXPECT_EQ(lastCityIndex, 500);
    EXPECT_EQ(cityNames[500], "c492");
    EXPECT_EQ(cityFeedUrls[500], "u492");
    EXPECT_EQ(s.selectedCityIndex, 500);
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0].substr(0, 2), "2 ");
    EXPECT_EQ(Read(), file);
}

}  // namespace
