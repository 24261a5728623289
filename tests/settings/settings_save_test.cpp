// Saves that cannot lose anything: a failed one says why in Bulgarian and keeps the old file, one
// that finds the file changed by another widget takes that widget's cities in, and what a killed
// save leaves goes at the next start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SettingsFixture.h"
#include "platform/Cp1251.h"
#include "settings/Catalogue.h"
#include "settings/ReplaceFile.h"
#include "support/FileSizeLimit.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// Runs body in a child process: its text (empty: all went well, "skip: ...": this machine cannot
// do it) comes back through a pipe. The child ends with _exit, so nothing of the parent's state
// is torn down twice.
std::string InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
    return text;
}

bool WriteProc(const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// In this (child) process: a user and mount namespace of its own with a tmpfs of `options` at
// dir, as a full or read-only disk is made without touching the machine's.
bool OwnTmpfs(const std::string& dir, const char* options) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteProc("/proc/self/setgroups", "deny");
    if (!WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return false;
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
}

const std::string kFile = "10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n";

}  // namespace

// Each failure: the box's sentence, the status line's words, the old file as it was and no new
// file left beside it.
TEST_F(SettingsFileTest, AFailedSaveSaysWhyInBulgarianAndKeepsTheOldFile) {
    const std::string fsDir = (dir_ / "disk").string();
    fs::create_directory(fsDir);
    const std::string inDisk = fsDir + "/" + std::string(kSettingsFileName);
    const std::string bigCity(64 * 1024, 'x');
    std::optional<FileSizeLimit> limit;  // set only in a child
    struct Case {
        const char* what;
        std::string path;
        // Makes the trouble; returns "skip: ..." when this machine cannot.
        std::function<std::string(const std::string& path)> make;
        std::string sentence;  // UTF-8
        std::string status;    // UTF-8
    };
    const Case cases[] = {
        {"full disk", inDisk,
         [&](const std::string& p) -> std::string {
             if (!OwnTmpfs(fsDir, "size=64k")) return "skip: no mount namespace";
             writeFile(p, kFile);
             std::ofstream filler(fsDir + "/filler", std::ios::binary);
             for (int i = 0; i < 64 && filler; ++i) filler << std::string(4096, 'f') << std::flush;
             return {};
         },
         "Настройките не бяха съхранени: дискът е пълен. Старият файл е запазен.", "Не е съхранено: дискът е пълен"},
        {"read-only", inDisk,
         [&](const std::string& p) -> std::string {
             if (!OwnTmpfs(fsDir, "size=64k")) return "skip: no mount namespace";
             writeFile(p, kFile);
             if (::mount(nullptr, fsDir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                 return "skip: no remount";
             return {};
         },
         "Настройките не бяха съхранени: файловата система е само за четене. Старият файл е запазен.",
         "Не е съхранено: файловата система е само за четене"},
        {"no permission", path_,
         [&](const std::string& p) -> std::string {
             writeFile(p, kFile);
             ::chmod(p.c_str(), 0644);
             // The folder may be read but not written; root writes everywhere, so it saves as
             // another user.
             ::chmod(dir_.c_str(), 0555);
             if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return "skip: no setuid";
             return {};
         },
         "Настройките не бяха съхранени: няма право на достъп. Старият файл е запазен.",
         "Не е съхранено: няма право на достъп"},
        {"file size limit", path_,
         [&](const std::string& p) -> std::string {
             writeFile(p, kFile);
             limit.emplace(1024);  // for the rest of this child
             return {};
         },
         "Настройките не бяха съхранени: надхвърля разрешения размер на файл. Старият файл е запазен.",
         "Не е съхранено: надхвърля разрешения размер на файл"},
        {"link to nothing", path_,
         [&](const std::string& p) -> std::string {
             fs::create_symlink("dotfiles/oblak", p);
             return {};
         },
         "Настройките не бяха съхранени: файлът " + path_ +
             " е символна връзка към „dotfiles/oblak“, където няма файл. Връзката е оставена, каквато е.",
         "Не е съхранено: връзката не води до файл"},
        // Any other cause: the system's own words.
        {"link to itself", path_,
         [&](const std::string& p) -> std::string {
             fs::create_symlink(kSettingsFileName, p);
             return {};
         },
         "Настройките не бяха съхранени: " + std::string(std::strerror(ELOOP)) + ". Старият файл е запазен.",
         "Не е съхранено: " + std::string(std::strerror(ELOOP))},
    };
    for (const Case& c : cases) {
        const std::string result = InChild([&]() -> std::string {
            if (std::string trouble = c.make(c.path); !trouble.empty()) return trouble;
            const LoadedSettings loaded = LoadSettingsFile(c.path);
            SettingsFileSnapshot seen = loaded.seen;
            const std::string before = readFile(c.path);
            cityNames[9] = bigCity;
            lastCityIndex = 9;
            try {
                SaveSettingsFile(c.path, {"12", 0, true}, seen);
                return "saved";
            } catch (const ESettingsNotSaved& e) {
                if (e.what() != c.sentence) return std::string("box: ") + e.what();
                if (cp1251::ToUtf8(e.status) != c.status) return "status: " + cp1251::ToUtf8(e.status);
            }
            if (readFile(c.path) != before) return "the old file changed";
            for (const auto& entry : fs::directory_iterator(fs::path(c.path).parent_path())) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with(std::string(kSettingsFileName) + ".")) return "left " + name;
            }
            return {};
        });
        ::chmod(dir_.c_str(), 0700);
        fs::remove_all(path_);
        if (result.starts_with("skip: ")) {
            std::printf("%s: %s\n", c.what, result.c_str());
            continue;
        }
        EXPECT_EQ(result, "") << c.what;
    }
}

// Another widget saved since this one read the file: what it added is taken in, what it removed
// goes, and the setting lines are this save's.
TEST_F(SettingsFileTest, ASaveTakesInWhatAnotherWidgetSavedMeanwhile) {
    using Cities = std::vector<std::pair<std::string, std::string>>;
    const auto file = [](const char* lines, const Cities& cities) {
        std::string f = lines;
        for (const auto& [name, url] : cities) f += name + "\r\n" + url + "\r\n";
        return f;
    };
    const Cities start = {{"A", "a"}, {"B", "b"}};
    struct Case {
        const char* what;
        std::string theirs;  // the file the other widget wrote
        Cities ours;         // this widget's user cities at its save
        int selected;        // and its selected city
        std::string written;
        int takenIn, takenOut;
    };
    const Case cases[] = {
        {"both added",
         file("5\r\n0\r\n\xE4\xE0\r\n", {{"A", "a"}, {"B", "b"}, {"Alfa", "1"}}),
         {{"A", "a"}, {"B", "b"}, {"Beta", "2"}},
         10,
         file("12\r\n10\r\n\xED\xE5\r\n", {{"A", "a"}, {"B", "b"}, {"Beta", "2"}, {"Alfa", "1"}}),
         1,
         0},
        {"it removed one before ours",
         file("10\r\n0\r\n\xE4\xE0\r\n", {{"B", "b"}}),
         {{"A", "a"}, {"B", "b"}},
         9,
         file("12\r\n8\r\n\xED\xE5\r\n", {{"B", "b"}}),
         0,
         1},
        {"it removed our selected one",
         file("10\r\n0\r\n\xE4\xE0\r\n", {{"A", "a"}}),
         {{"A", "a"}, {"B", "b"}},
         9,
         file("12\r\n9\r\n\xED\xE5\r\n", {{"A", "a"}, {"B", "b"}}),
         0,
         0},
        {"both added the same",
         file("10\r\n0\r\n\xE4\xE0\r\n", {{"A", "a"}, {"B", "b"}, {"C", "c"}}),
         {{"A", "a"}, {"B", "b"}, {"C", "c"}},
         0,
         file("12\r\n0\r\n\xED\xE5\r\n", {{"A", "a"}, {"B", "b"}, {"C", "c"}}),
         0,
         0},
        {"it edited one",
         file("10\r\n0\r\n\xE4\xE0\r\n", {{"A", "a2"}, {"B", "b"}}),
         {{"A", "a"}, {"B", "b"}},
         0,
         file("12\r\n0\r\n\xED\xE5\r\n", {{"B", "b"}, {"A", "a2"}}),
         1,
         1},
        {"it changed a setting only",
         file("3\r\n1\r\n\xED\xE5\r\n", start),
         {{"A", "a"}},
         0,
         file("12\r\n0\r\n\xED\xE5\r\n", {{"A", "a"}}),
         0,
         0},
    };
    for (const Case& c : cases) {
        Write(file("10\r\n0\r\n\xE4\xE0\r\n", start));
        Load();
        Write(c.theirs);
        for (std::size_t i = 0; i < c.ours.size(); ++i) {
            cityNames[8 + i] = c.ours[i].first;
            cityFeedUrls[8 + i] = c.ours[i].second;
        }
        lastCityIndex = 7 + static_cast<int>(c.ours.size());
        const SettingsMerge merge = Save({"12", c.selected, false});
        EXPECT_EQ(Read(), c.written) << c.what;
        EXPECT_EQ(merge.citiesTakenIn, c.takenIn) << c.what;
        EXPECT_EQ(merge.citiesTakenOut, c.takenOut) << c.what;
        EXPECT_EQ(FormatSettings({"12", merge.selectedCityIndex, false}), c.written) << c.what << ": the catalogue";
        // What was written is what the next save compares with: no merge again.
        EXPECT_FALSE(Save({"12", merge.selectedCityIndex, false}).changed()) << c.what;
        EXPECT_EQ(Entries(dir_), 1) << c.what;
    }

    // The other one removed the file: nothing is written.
    Write(kFile);
    Load();
    fs::remove(path_);
    try {
        Save({"12", 0, false});
        ADD_FAILURE() << "saved over a removed file";
    } catch (const ESettingsNotSaved& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Настройките не бяха съхранени: файлът " + path_ + " е премахнат, докато програмата работи.");
    }
    EXPECT_FALSE(fs::exists(path_));
}

// Two widgets (two processes) on one file, each adding cities and saving after each, at the
// same time: every city either added is in the file at the end.
TEST_F(SettingsFileTest, TwoWidgetsSavingAtOnceKeepEveryCity) {
    Write(kFile);
    constexpr int kEach = 8;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> widgets;
    for (const char* who : {"alfa", "beta"}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            LoadedSettings loaded = LoadSettingsFile(path_);
            char c;
            (void)!::read(go[0], &c, 1);  // both have read the file before either saves
            int code = 0;
            for (int i = 0; i < kEach; ++i) {
                ++lastCityIndex;
                cityNames[lastCityIndex] = who + std::to_string(i);
                cityFeedUrls[lastCityIndex] = "http://" + std::string(who) + "/" + std::to_string(i);
                try {
                    SaveSettingsFile(path_, {"10", 0, true}, loaded.seen);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s: %s\n", who, e.what());
                    code = 1;
                }
            }
            ::_exit(code);
        }
        widgets.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // both go
    for (const pid_t pid : widgets) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Load();
    std::set<std::string> names;
    for (int i = 8; i <= lastCityIndex; ++i) names.insert(cityNames[i]);
    EXPECT_EQ(lastCityIndex, 8 + 2 * kEach) << "each city once";
    EXPECT_TRUE(names.contains("A"));
    for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(names.contains("alfa" + std::to_string(i))) << i;
        EXPECT_TRUE(names.contains("beta" + std::to_string(i))) << i;
    }
}

// Saves killed at any moment, 30 times: the file is always one whole version, and the next
// start leaves no new file of theirs beside it.
TEST_F(SettingsFileTest, KilledSavesLeaveNothingAfterTheNextStart) {
    Write(kFile);
    std::set<std::string> whole = {kFile};
    std::mt19937 random(27);
    int killedMidWrite = 0;
    for (int round = 0; round < 30; ++round) {
        cityNames[8] = "A";
        cityFeedUrls[8] = std::string(200 + round, 'u');
        lastCityIndex = 8;
        whole.insert(FormatSettings({"12", 0, true}));
        const bool inTheWrite = round % 2 == 0;
        const pid_t pid = ::fork();
        if (pid == 0) {
            SettingsFileSnapshot seen = TakeSettingsSnapshot(path_);
            // Killed between the setting lines and the cities, or wherever the parent's signal
            // finds it in a loop of saves.
            const std::function<void()> die = [] { ::raise(SIGKILL); };
            for (;;) SaveSettingsFile(path_, {"12", 0, true}, seen, inTheWrite ? die : std::function<void()>{});
        }
        if (!inTheWrite) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(whole.contains(Read())) << "round " << round << ": a torn file";
        killedMidWrite += inTheWrite ? 1 : 0;
    }
    EXPECT_GE(Entries(dir_), 1 + killedMidWrite) << "each save killed in its write left its new file";
    Load();
    EXPECT_EQ(Entries(dir_), 1);
    EXPECT_TRUE(whole.contains(Read()));
}

// What the start-up sweep removes beside the settings file, and what it leaves.
TEST_F(SettingsFileTest, TheSweepTakesOnlyThisProgramsAbandonedFilesOfThisUser) {
    Write(kFile);
    const std::string base = path_ + ".";
    writeFile(base + "Ab3xY9", "left by a killed save");
    writeFile(base + "Ab3xY", "five characters");
    writeFile(base + "Ab3x-9", "not mkstemp's");
    writeFile(path_ + "-Ab3xY9", "another name");
    writeFile((dir_ / "other.oblak.Ab3xY9").string(), "another file's");
    writeFile((dir_ / "target").string(), "a link's target");
    fs::create_symlink("target", base + "LinkXY");
    fs::create_directory(base + "DirXYZ");
    // A save under way in another process holds its new file locked.
    writeFile(base + "Held12", "being written");
    const Fd held(::open((base + "Held12").c_str(), O_RDONLY));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        writeFile(base + "Nobody", "another user's");
        ASSERT_EQ(::chown((base + "Nobody").c_str(), kNobody, kNobody), 0);
    }
    // The one left through a link lies beside the link's target.
    fs::create_directories(dir_ / "dotfiles");
    writeFile((dir_ / "dotfiles" / "oblak").string(), kFile);
    writeFile((dir_ / "dotfiles" / "oblak.Zz0099").string(), "left beside the target");
    const std::string link = (dir_ / "linked").string();
    fs::create_symlink("dotfiles/oblak", link);

    EXPECT_EQ(SweepAbandonedReplacements(path_), 1);
    EXPECT_FALSE(fs::exists(base + "Ab3xY9"));
    for (const char* stays : {"Ab3xY", "Ab3x-9", "LinkXY", "DirXYZ", "Held12"}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(base + stays))) << stays;
    }
    if (root) {
        EXPECT_TRUE(fs::exists(base + "Nobody"));
    }
    EXPECT_TRUE(fs::exists(path_ + "-Ab3xY9"));
    EXPECT_TRUE(fs::exists(dir_ / "other.oblak.Ab3xY9"));
    EXPECT_EQ(readFile((dir_ / "target").string()), "a link's target");
    EXPECT_EQ(Read(), kFile);

    EXPECT_EQ(SweepAbandonedReplacements(link), 1);
    EXPECT_FALSE(fs::exists(dir_ / "dotfiles" / "oblak.Zz0099"));
    EXPECT_TRUE(fs::exists(dir_ / "dotfiles" / "oblak"));
}
