// A child process: its output line, its end by every way, and that it never outlives us.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"
#include "support/ProcessAlive.h"

namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

bool GoneWithin(pid_t pid, std::chrono::milliseconds within) {
    for (auto waited = 0ms; waited < within; waited += 10ms) {
        if (!Alive(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return !Alive(pid);
}

TEST(ChildProcess, ItsLineComesBackAndItEndsWithTheObject) {
    pid_t pid = 0;
    {
        ChildProcess child("/bin/sh", Args{"-c", "echo first; echo second; exec sleep 30"});
        ASSERT_TRUE(child.started()) << child.startError();
        pid = child.pid();
        const ChildProcess::Line first = child.ReadLine(5s);
        EXPECT_EQ(first.end, ChildProcess::Line::End::Line);
        EXPECT_EQ(first.text, "first");
        EXPECT_EQ(child.ReadLine(5s).text, "second");
        EXPECT_EQ(child.ReadLine(100ms).end, ChildProcess::Line::End::TimedOut);
        EXPECT_TRUE(child.Running());
    }
    // Ended and reaped: no zombie is left, the id is no child of ours any more.
    EXPECT_FALSE(Alive(pid));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, OneThatEndsByItselfClosesItsOutputAndLeavesItsStatus) {
    ChildProcess child("/bin/sh", Args{"-c", "printf partial; exit 3"});
    ASSERT_TRUE(child.started());
    const ChildProcess::Line line = child.ReadLine(5s);
    EXPECT_EQ(line.end, ChildProcess::Line::End::Closed);
    EXPECT_EQ(line.text, "partial");
    EXPECT_TRUE(child.WaitForExit(5s));
    ASSERT_TRUE(child.Status().has_value());
    EXPECT_TRUE(WIFEXITED(*child.Status()));
    EXPECT_EQ(WEXITSTATUS(*child.Status()), 3);
    child.Terminate();  // nothing left to end: no signal goes to a reused id
}

TEST(ChildProcess, OneThatIgnoresTerminationIsKilledAfterTheGrace) {
    ChildProcess child("/usr/bin/env", Args{"python3", "-c",
                                            "import signal, time\n"
                                            "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                            "print('ready', flush=True)\n"
                                            "time.sleep(60)\n"});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.ReadLine(10s).text, "ready");
    const auto before = std::chrono::steady_clock::now();
    child.Terminate(300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    ASSERT_TRUE(child.Status().has_value());
    EXPECT_TRUE(WIFSIGNALED(*child.Status()));
    EXPECT_EQ(WTERMSIG(*child.Status()), SIGKILL);
    EXPECT_FALSE(Alive(child.pid()));
}

// Ignored and blocked signals would survive exec: a child that ignored SIGTERM could only be
// killed, one that blocked it would never see its parent's death.
TEST(ChildProcess, StartsWithDefaultSignalsWhateverOursAre) {
    const auto oldHandler = std::signal(SIGTERM, SIG_IGN);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGHUP);
    sigprocmask(SIG_BLOCK, &blocked, &old);
    // grep shows the masks it was started with (a shell would reset them itself).
    ChildProcess masks("/bin/grep", Args{"-E", "^Sig(Blk|Ign)", "/proc/self/status"});
    ChildProcess sleeper("/bin/sleep", Args{"30"});
    sigprocmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGTERM, oldHandler);
    ASSERT_TRUE(masks.started());
    ASSERT_TRUE(sleeper.started());
    // Signals 32 to SIGRTMIN-1 belong to the C library, which refuses to set them and installs
    // its own handlers where it needs them; they stay as the environment left them (a build
    // chroot may ignore them), so they are left out of the comparison.
    std::uint64_t library = 0;
    for (int s = 32; s < SIGRTMIN; ++s) library |= std::uint64_t{1} << (s - 1);
    for (const char* name : {"SigBlk", "SigIgn"}) {
        const std::string line = masks.ReadLine(5s).text;
        const std::string prefix = std::string(name) + ":\t";
        ASSERT_TRUE(line.starts_with(prefix)) << line;
        EXPECT_EQ(std::stoull(line.substr(prefix.size()), nullptr, 16) & ~library, 0u) << line;
    }
    sleeper.Terminate(5s);
    ASSERT_TRUE(sleeper.Status().has_value());
    EXPECT_TRUE(WIFSIGNALED(*sleeper.Status()));
    EXPECT_EQ(WTERMSIG(*sleeper.Status()), SIGTERM);  // it heeded SIGTERM, no kill was needed
}

TEST(ChildProcess, ReadsNothingAndHoldsNothingOfOurs) {
    // A descriptor opened without O_CLOEXEC, as a lock file might be.
    const int ours = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(ours, 3);
    const std::string script =
        "if read -r x; then echo input; else echo no-input; fi; "
        "if [ -e /proc/$$/fd/" +
        std::to_string(ours) + " ]; then echo held; else echo free; fi";
    ChildProcess child("/bin/sh", Args{"-c", script});
    ::close(ours);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.ReadLine(5s).text, "no-input");
    EXPECT_EQ(child.ReadLine(5s).text, "free");
}

TEST(ChildProcess, AProgramThatCannotRunSaysWhy) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path plain = dir / ("oblakin-not-a-program-" + std::to_string(::getpid()));
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const struct {
        std::string program;
        int error;
    } cases[] = {
        {(dir / "oblakin-no-such-program").string(), ENOENT}, {plain.string(), EACCES}, {dir.string(), EACCES}};
    for (const auto& c : cases) {
        ChildProcess child(c.program, Args{});
        EXPECT_FALSE(child.started()) << c.program;
        EXPECT_EQ(child.startError(), c.error) << c.program;
        EXPECT_FALSE(child.Running());
    }
    std::filesystem::remove(plain);
}

// The parent killed outright runs no destructor; the kernel ends the child for it.
TEST(ChildProcess, DiesWithAParentThatIsKilled) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        ::close(pipeFds[0]);
        ChildProcess child("/bin/sleep", Args{"60"});
        const pid_t pid = child.started() ? child.pid() : 0;
        [[maybe_unused]] const ssize_t ignored = ::write(pipeFds[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    pid_t grandchild = 0;
    ASSERT_EQ(::read(pipeFds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(pipeFds[0]);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(Alive(grandchild));
    ::kill(middle, SIGKILL);
    ::waitpid(middle, nullptr, 0);
    EXPECT_TRUE(GoneWithin(grandchild, 5s)) << "the child outlived its killed parent";
}

}  // namespace
