// The test helper for a child server: where it listens, and a child that does not say so ended
// within the wait rather than left running or waited on for ever.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "support/ChildServer.h"
#include "support/ProcessAlive.h"

namespace {

using namespace std::chrono_literals;

// Waits a bounded while for the process to be gone.
bool GoneSoon(pid_t pid) {
    for (int i = 0; i < 500 && Alive(pid); ++i) ::usleep(10'000);
    return !Alive(pid);
}

// No child of this process is left, running or unreaped.
bool NoChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(ChildServer, TakesThePortFromTheListeningLineAndTellsWhetherItRuns) {
    ChildServer child({"sh", "-c", "echo 'listening on http://127.0.0.1:4321/'; exec sleep 60"});
    EXPECT_EQ(child.port(), 4321);
    EXPECT_EQ(child.url("/feed"), "http://127.0.0.1:4321/feed");
    EXPECT_TRUE(child.running());
    ::kill(child.pid(), SIGKILL);
    for (int i = 0; i < 500 && child.running(); ++i) ::usleep(10'000);
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildServer, OneThatDoesNotSayItListensIsEndedInTime) {
    const struct {
        const char* what;
        std::vector<std::string> argv;
    } cases[] = {
        {"silent", {"sleep", "60"}},
        {"says something else", {"sh", "-c", "echo 'starting up'; exec sleep 60"}},
        {"another address", {"sh", "-c", "echo 'listening on http://0.0.0.0:4321/'; exec sleep 60"}},
        {"a line without its end", {"sh", "-c", "printf 'listening on http://127.0.0.1:4321/'; exec sleep 60"}},
        {"ends at once", {"true"}},
        {"no such program", {"no-such-program-here"}},
    };
    for (const auto& c : cases) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_THROW(ChildServer(c.argv, false, 500ms), std::runtime_error) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << c.what;
        EXPECT_TRUE(NoChildLeft()) << c.what;
    }
}

// Neither the server nor what it started outlives the object, nor a test process that dies
// without ending it (as one killed at its timeout does).
TEST(ChildServer, NothingItStartedOutlivesTheObjectOrTheTest) {
    pid_t server = 0, grandchild = 0;
    {
        ChildServer child({"sh", "-c", "sleep 60 & echo \"listening on http://127.0.0.1:$!/\"; wait"});
        server = child.pid();
        grandchild = child.port();  // the port stands for the id of the server's own child here
        ASSERT_TRUE(Alive(grandchild));
    }
    EXPECT_TRUE(GoneSoon(server));
    EXPECT_TRUE(GoneSoon(grandchild));

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        ChildServer child({"sh", "-c", "echo 'listening on http://127.0.0.1:4321/'; exec sleep 60"});
        const pid_t id = child.pid();
        (void)!::write(report[1], &id, sizeof id);
        ::kill(::getpid(), SIGKILL);  // no destructor runs
    }
    ::close(report[1]);
    pid_t orphan = 0;
    ASSERT_EQ(::read(report[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
    ::close(report[0]);
    ::waitpid(test, nullptr, 0);
    EXPECT_TRUE(GoneSoon(orphan)) << "the server outlived the test process that started it";
    if (Alive(orphan)) ::kill(orphan, SIGKILL);
}

TEST(ChildServer, SigtermEndsItWhateverThisProcessIgnoresOrBlocks) {
    // A child keeps blocked and ignored signals across exec unless told otherwise.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, &old);
    const auto handler = ::signal(SIGTERM, SIG_IGN);
    ChildServer child({"sh", "-c", "echo 'listening on http://127.0.0.1:4321/'; exec sleep 60"});
    ::signal(SIGTERM, handler);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);

    ::kill(child.pid(), SIGTERM);
    for (int i = 0; i < 500 && child.running(); ++i) ::usleep(10'000);
    EXPECT_FALSE(child.running()) << "SIGTERM did not end it";
    if (child.running()) ::kill(child.pid(), SIGKILL);  // else the end of the object waits for ever
}

}  // namespace
