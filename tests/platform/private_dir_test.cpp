// Private directories: what a sweep removes after an owner that was killed, and what it leaves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    fs::create_directory(base + "/oblakin-nolock");            // not made by a PrivateDir
    fs::create_directory(base + "/other-123456");              // another prefix
    fs::create_directory(base + "/oblakin-toolong1");          // not mkdtemp's length
    std::ofstream(base + "/oblakin-file00") << "";             // not a directory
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

}  // namespace
