// The window's place between runs: the state file's path, what is read from it and what is
// ignored, and its writing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/WindowPlace.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// An absolute state home wins, with or without its trailing slash. An empty or relative one falls
// back to .local/state under home, and when home is not absolute either, the result is an empty
// path.
TEST(WindowPlacePath, FollowsXdgStateHomeElseTheHomeFolder) {
    const struct {
        const char* stateHome;
        const char* home;
        const char* path;
    } cases[] = {
        {"/s", "/h", "/s/oblakin/window-place"},
        {"/s/", "/h", "/s/oblakin/window-place"},
        {"", "/h", "/h/.local/state/oblakin/window-place"},
        {"relative/state", "/h", "/h/.local/state/oblakin/window-place"},  // not absolute: ignored
        {"", "", ""},
        {"", "relative", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowPlacePath(c.stateHome, c.home), c.path) << c.stateHome << " " << c.home;
}

// The file lies two folders below the temporary one. Neither folder exists until Write or
// WriteWindowPlace makes it, so a test can start with nothing there.
class WindowPlaceFile : public ::testing::Test {
protected:
    void Write(std::string_view bytes) {
        fs::create_directories(fs::path(path_).parent_path());
        writeFile(path_, std::string(bytes));
    }
    std::string Read() const { return readFile(path_); }

    // Keep this order: dir_ is initialised from tmp_, and path_ from dir_.
    TempDir tmp_;
    fs::path dir_ = tmp_.path();
    std::string path_ = (dir_ / "state" / "oblakin" / "window-place").string();
};

// The line end may be missing, but one space must part the numbers and nothing may follow the
// line. The case with a zero byte gives its length, 9, because a plain literal would end at "600"
// and never test the rest.
TEST_F(WindowPlaceFile, OnlyOneLineOfTwoCoordinatesIsRead) {
    const struct {
        std::string bytes;
        std::optional<WindowPlace> place;
    } cases[] = {
        {"600 400\n", WindowPlace{600, 400}},
        {"600 400", WindowPlace{600, 400}},
        {"-1200 -35\n", WindowPlace{-1200, -35}},
        {"32767 -32768\n", WindowPlace{32767, -32768}},
        {"32768 0\n", std::nullopt},  // beyond what an X desktop has
        {"0 -32769\n", std::nullopt},
        {"99999999999999999999 0\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"600\n", std::nullopt},
        {"600 \n", std::nullopt},
        {" 600 400\n", std::nullopt},
        {"600  400\n", std::nullopt},
        {"+600 400\n", std::nullopt},
        {"600 400\n\n", std::nullopt},
        {"600 400\r\n", std::nullopt},
        {"600 400 7\n", std::nullopt},
        {"600,400\n", std::nullopt},
        {"6OO 400\n", std::nullopt},
        {"- 400\n", std::nullopt},
        {std::string("600\0 400\n", 9), std::nullopt},
        {"600 400\n" + std::string(kMaxWindowPlaceFileSize, ' '), std::nullopt},  // too large
    };
    for (const auto& c : cases) {
        Write(c.bytes);
        EXPECT_EQ(ReadWindowPlace(path_), c.place) << "\"" << c.bytes << "\"";
    }
}

TEST_F(WindowPlaceFile, NoFileOrNoRegularFileGivesNothing) {
    EXPECT_EQ(ReadWindowPlace(path_), std::nullopt);
    // This also makes the parent folders, which mkfifo needs below.
    fs::create_directories(path_);  // a folder in its place
    EXPECT_EQ(ReadWindowPlace(path_), std::nullopt);
    // Removes only the empty last folder, since mkfifo fails on a name that exists.
    fs::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);  // read without waiting for a writer
    EXPECT_EQ(ReadWindowPlace(path_), std::nullopt);
}

TEST_F(WindowPlaceFile, WriteMakesPrivateFoldersAndReplacesTheFileWhole) {
    ASSERT_EQ(WriteWindowPlace(path_, {-20, 700}), 0);
    EXPECT_EQ(Read(), "-20 700\n");
    EXPECT_EQ(ReadWindowPlace(path_), (WindowPlace{-20, 700}));
    // Both folders were made by the write above. The mask drops the set-id and sticky bits, so
    // only the rwx bits must equal 0700.
    for (const fs::path& folder : {fs::path(path_).parent_path(), fs::path(path_).parent_path().parent_path()}) {
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    }
    // The new text is shorter, 4 bytes over 8, so an overwrite without truncation would leave a
    // tail.
    ASSERT_EQ(WriteWindowPlace(path_, {5, 6}), 0);
    EXPECT_EQ(Read(), "5 6\n");
    // Nothing but the file is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(WindowPlaceFile, AFolderThatCannotBeMadeIsReported) {
    // The temporary stream closes at the end of this statement. A plain file in a folder's place
    // gives ENOTDIR even for root, which a permission bit would not stop.
    std::ofstream(dir_ / "state") << "a file where the folder should be";
    EXPECT_EQ(WriteWindowPlace(path_, {1, 2}), ENOTDIR);
}

}  // namespace
