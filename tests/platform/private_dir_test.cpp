// Private directories: what a sweep removes after an owner that was killed, and what it leaves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/PrivateDir.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A directory made by a PrivateDir in a child that is then killed, as a crashed widget leaves it.
std::string LeftByAKilledOwner(const std::string& base) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const PrivateDir dir(base, "oblakin-");
        std::ofstream(dir.path() + "/feed.xml") << "<rss/>";
        const std::string line = dir.path() + "\n";
        (void)!::write(pipeFds[1], line.data(), line.size());
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string path;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') path += c;
    ::close(pipeFds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return path;
}

TEST(PrivateDir, ASweepRemovesOnlyWhatAKilledOwnerLeft) {
    const TempDir temp;
    const std::string base = temp.path();
    const std::string abandoned = LeftByAKilledOwner(base);
    ASSERT_FALSE(abandoned.empty());
    ASSERT_TRUE(fs::exists(abandoned + "/feed.xml"));

    const PrivateDir live(base, "oblakin-");
    fs::create_directory(base + "/oblakin-nolock");    // not made by a PrivateDir
    fs::create_directory(base + "/other-123456");      // another prefix
    fs::create_directory(base + "/oblakin-toolong1");  // not mkdtemp's length
    std::ofstream(base + "/oblakin-file00") << "";     // not a directory
    const std::string target = LeftByAKilledOwner(base + "/oblakin-nolock");
    fs::create_directory_symlink(target, base + "/oblakin-link00");  // a link to an abandoned one

    EXPECT_EQ(PrivateDir::SweepAbandoned(base, "oblakin-"), 1);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(live.path()));
    for (const char* kept : {"oblakin-nolock", "other-123456", "oblakin-toolong1", "oblakin-file00"})
        EXPECT_TRUE(fs::exists(base + "/" + kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(base + "/oblakin-link00"));
    EXPECT_TRUE(fs::exists(target + "/feed.xml")) << "a sweep went through a link";

    // The live one goes with its owner, and a second sweep finds nothing.
    EXPECT_EQ(PrivateDir::SweepAbandoned(base, "oblakin-"), 0);
}

TEST(PrivateDir, GoesWithTheObjectAndFailsWithoutABase) {
    const TempDir temp;
    std::string path;
    {
        const PrivateDir dir(temp.path(), "oblakin-");
        path = dir.path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(PrivateDir(temp.file("missing"), "oblakin-").path().empty());
    EXPECT_EQ(PrivateDir::SweepAbandoned(temp.file("missing"), "oblakin-"), 0);
}

// Where the one-widget lock goes: never into a folder another user owns or may enter, wherever
// that folder stands in the order of places.
TEST(SessionFolder, AFolderOfAnotherUserOrOpenToOthersIsPassedOver) {
    const TempDir temp;
    const uid_t me = ::getuid();
    const bool root = ::geteuid() == 0;
    const std::string tmpRoot = temp.file("tmp"), cache = temp.file("cache"), runtime = temp.file("runtime");
    const std::string inTmp = tmpRoot + "/oblakin-" + std::to_string(me), inCache = cache + "/oblakin-box";
    const auto folder = [](const std::string& path, fs::perms perms) {
        fs::create_directories(path);
        fs::permissions(path, perms);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        bool runtimeSet;
        std::string chosen;
    } cases[] = {
        {"runtime folder", [&] { folder(runtime, fs::perms::owner_all); }, true, runtime},
        {"runtime folder open to others", [&] { folder(runtime, fs::perms::all); }, true, inTmp},
        {"no runtime folder: one of ours made in tmp", [] {}, false, inTmp},
        {"ours in tmp, but open to others", [&] { folder(inTmp, fs::perms::all); }, false, inCache},
        {"a link in tmp",
         [&] {
             folder(temp.file("elsewhere"), fs::perms::owner_all);
             fs::create_directories(tmpRoot);
             fs::create_directory_symlink(temp.file("elsewhere"), inTmp);
         },
         false, inCache},
        {"another user's in tmp",
         [&] {
             folder(inTmp, fs::perms::owner_all);
             if (root) {
                 ASSERT_EQ(::chown(inTmp.c_str(), 65534, 65534), 0);
             }
         },
         false, root ? inCache : inTmp},
        {"another user's in tmp and in the cache",
         [&] {
             folder(inTmp, fs::perms::owner_all);
             folder(inCache, fs::perms::owner_all);
             if (root) {
                 ASSERT_EQ(::chown(inTmp.c_str(), 65534, 65534), 0);
                 ASSERT_EQ(::chown(inCache.c_str(), 65534, 65534), 0);
             }
         },
         false, root ? "" : inTmp},
    };
    for (const auto& c : cases) {
        for (const std::string& p : {tmpRoot, cache, runtime}) fs::remove_all(p);
        fs::create_directories(tmpRoot);
        c.make();
        const SessionFolder chosen = ChooseSessionFolder({c.runtimeSet ? runtime : "", tmpRoot, cache, "box", me});
        EXPECT_EQ(chosen.path, c.chosen) << c.what;
        EXPECT_EQ(chosen.why.empty(), !c.chosen.empty()) << c.what << ": " << chosen.why;
        if (!chosen.path.empty()) {
            EXPECT_EQ(fs::status(chosen.path).permissions() & fs::perms::all, fs::perms::owner_all) << c.what;
        }
    }
}

// One holder at a time; the file goes with its holder; a planted file is never used.
TEST(LockFile, OneHolderAndNothingLeftAfterIt) {
    const TempDir temp;
    const std::string path = temp.file("oblakin-_0.lock");
    {
        LockFile first(path), second(path);
        EXPECT_EQ(first.TryTake(), LockFile::Take::Held);
        EXPECT_EQ(first.TryTake(), LockFile::Take::Held);
        EXPECT_EQ(second.TryTake(), LockFile::Take::HeldByOther);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path)) << "the lock file stays after its holder";

    // The holder goes while another has the file open: that one takes a new file, not the
    // removed one, and so does a third that comes later.
    auto first = std::make_unique<LockFile>(path);
    ASSERT_EQ(first->TryTake(), LockFile::Take::Held);
    const int early = ::open(path.c_str(), O_RDWR);
    first.reset();
    ASSERT_EQ(::flock(early, LOCK_EX | LOCK_NB), 0);  // what a late taker of the old file would get
    LockFile next(path), third(path);
    EXPECT_EQ(next.TryTake(), LockFile::Take::Held);
    EXPECT_EQ(third.TryTake(), LockFile::Take::HeldByOther);
    ::close(early);

    const struct {
        const char* what;
        std::function<void(const std::string&)> plant;
    } planted[] = {
        {"open to others",
         [](const std::string& p) {
             std::ofstream(p) << "";
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
         }},
        {"a link",
         [&temp](const std::string& p) {
             std::ofstream(temp.file("target")) << "";
             fs::create_symlink(temp.file("target"), p);
         }},
        {"another user's",
         [](const std::string& p) {
             std::ofstream(p) << "";
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
             if (::chown(p.c_str(), 65534, 65534) != 0) fs::remove(p);
         }},
    };
    for (const auto& c : planted) {
        const std::string other = temp.file(std::string("planted-") + c.what);
        c.plant(other);
        if (!fs::exists(fs::symlink_status(other))) continue;  // cannot be planted by this user
        LockFile lock(other);
        EXPECT_EQ(lock.TryTake(), LockFile::Take::Failed) << c.what;
    }
}

}  // namespace
