// The local bridge on demand: which addresses are its, how it is found, probed and started, with
// small stand-in programs in place of the real bridge (the window's tests run the real one).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "forecast/LocalBridge.h"
#include "support/LocalPort.h"
#include "support/ProcessAlive.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

TEST(LocalBridgeAddress, OnlyTheBridgesOwnHostAndPortAreIts) {
    const char* const bridge = "127.0.0.1:8186";
    const struct {
        const char* url;
        bool its;
    } cases[] = {
        {"http://127.0.0.1:8186/weather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss", true},
        {"http://127.0.0.1:8186/weather/rss/local/\xC2\xE5\xEB\xE8\xEA\xEE \xD2\xFA\xF0\xED\xEE\xE2\xEE", true},
        {"HTTP://LocalHost:8186/weather/rss/local/43.08,25.63", true},
        {"http://127.0.0.1:08186", true},
        {"http://user@127.0.0.1:8186/", true},
        {"http://127.0.0.1:8187/weather/rss/local/BUXX0008", false},
        {"http://127.0.0.1/weather/rss/local/BUXX0008", false},  // port 80
        {"https://127.0.0.1:8186/weather/rss/local/BUXX0008", false},
        {"http://127.0.0.2:8186/", false},
        {"http://[::1]:8186/", false},
        {"http://example.org:8186/", false},
        {"http://127.0.0.1:8186@example.org/", false},  // the host is example.org
        {"http://127.0.0.1:81860/", false},
        {"http://127.0.0.1:8186x/", false},
        {"ftp://127.0.0.1:8186/", false},
        {"127.0.0.1:8186/weather", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLocalBridgeAddress(c.url, bridge), c.its) << c.url;

    // A built-in host elsewhere is never a local bridge's, not even for its own addresses.
    EXPECT_FALSE(IsLocalBridgeAddress("http://weather.example.org:8186/x", "weather.example.org:8186"));
    EXPECT_FALSE(IsLocalBridgeAddress("http://127.0.0.1:8186/x", ""));
    EXPECT_TRUE(IsLocalBridgeAddress("http://127.0.0.1/x", "localhost"));
}

TEST(LocalBridgeAddress, PortOfTheConfiguredHost) {
    EXPECT_EQ(LocalBridgePort("127.0.0.1:8186"), 8186);
    EXPECT_EQ(LocalBridgePort("localhost:9000"), 9000);
    EXPECT_EQ(LocalBridgePort("127.0.0.1"), 80);
    EXPECT_EQ(LocalBridgePort("weather.example.org:8186"), std::nullopt);
    EXPECT_EQ(LocalBridgePort("127.0.0.1:0"), std::nullopt);
    EXPECT_EQ(LocalBridgePort(""), std::nullopt);
}

class LocalBridgeFiles : public ::testing::Test {
protected:
    // An executable script at dir/name.
    std::string script(const std::filesystem::path& folder, const std::string& text,
                       const std::string& name = "oblakin-bridge") const {
        std::filesystem::create_directories(folder);
        const std::filesystem::path p = folder / name;
        std::ofstream(p) << text;
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p.string();
    }
    std::filesystem::path root() const { return dir.path(); }
    TempDir dir;
};

TEST_F(LocalBridgeFiles, FoundBesideTheProgramElseOnPath) {
    const std::filesystem::path own = root() / "own", a = root() / "a", b = root() / "b";
    const std::string inB = script(b, "#!/bin/sh\n");
    const std::string pathList = a.string() + ":" + b.string();
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(a / "oblakin-bridge");  // a folder of that name is no program
    EXPECT_EQ(FindBridgeExecutable(own.string(), pathList), inB);

    std::ofstream(own / "oblakin-bridge") << "not executable";
    EXPECT_EQ(FindBridgeExecutable(own.string(), pathList), inB);
    const std::string beside = script(own, "#!/bin/sh\n");
    EXPECT_EQ(FindBridgeExecutable(own.string(), pathList), beside);

    // Relative folders on PATH are not looked in: what runs must not depend on the current folder.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(root());
    EXPECT_EQ(FindBridgeExecutable("", "b::."), "");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(FindBridgeExecutable("", ""), "");
}

TEST(LocalBridgeProbe, AnswersOnlyWhereSomethingListens) {
    const PortHolder listening(true), bound(false);
    EXPECT_TRUE(SomethingListens(listening.port(), 500ms));
    EXPECT_FALSE(SomethingListens(bound.port(), 500ms));
    EXPECT_FALSE(SomethingListens(FreePort(), 500ms));
    EXPECT_TRUE(PortTaken(listening.port()));
    EXPECT_TRUE(PortTaken(bound.port()));
    EXPECT_FALSE(PortTaken(FreePort()));
}

// A stand-in bridge: listens on the port after --port, says so as the bridge does, and notes
// each start in a file beside it.
constexpr char kListeningBridge[] = R"(#!/usr/bin/env python3
import os, socket, sys, time
open(os.path.join(os.path.dirname(sys.argv[0]), "starts"), "a").write(" ".join(sys.argv[1:]) + "\n")
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[2])))
s.listen()
print("starting up")
print("listening on http://127.0.0.1:%s/" % sys.argv[2], flush=True)
time.sleep(120)
)";

class LocalBridgeStart : public LocalBridgeFiles {
protected:
    int starts() const {
        std::ifstream in(root() / "starts");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    LocalBridgeConfig config(int port, std::string program) const {
        return {"127.0.0.1:" + std::to_string(port), std::move(program), 2000ms};
    }
    static std::string feed(int port) {
        return "http://127.0.0.1:" + std::to_string(port) + "/weather/rss/local/BUXX0008";
    }
};

TEST_F(LocalBridgeStart, StartsWhenNothingAnswersAndAgainAfterItDied) {
    const int port = FreePort();
    LocalBridge bridge(config(port, script(root(), kListeningBridge)));
    int told = 0;
    EXPECT_EQ(bridge.EnsureFor(feed(port), [&told] { ++told; }), BridgeState::Started);
    EXPECT_EQ(told, 1);
    const pid_t first = bridge.ChildPid();
    ASSERT_GT(first, 0);
    {
        std::ifstream in(root() / "starts");
        std::string args;
        std::getline(in, args);
        EXPECT_EQ(args, "--port " + std::to_string(port));
    }
    // Running: used as it is.
    EXPECT_EQ(bridge.EnsureFor(feed(port)), BridgeState::Answering);
    EXPECT_EQ(bridge.ChildPid(), first);
    EXPECT_EQ(starts(), 1);

    // Died: the next refresh that needs it starts it again.
    ::kill(first, SIGKILL);
    for (int i = 0; i < 100 && SomethingListens(port, 100ms); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(bridge.ChildPid(), 0);
    EXPECT_EQ(bridge.EnsureFor(feed(port)), BridgeState::Started);
    const pid_t second = bridge.ChildPid();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(starts(), 2);
}

TEST_F(LocalBridgeStart, EndsWithTheObject) {
    const int port = FreePort();
    pid_t pid = 0;
    {
        LocalBridge bridge(config(port, script(root(), kListeningBridge)));
        ASSERT_EQ(bridge.EnsureFor(feed(port)), BridgeState::Started);
        pid = bridge.ChildPid();
        ASSERT_TRUE(Alive(pid));
    }
    EXPECT_FALSE(Alive(pid));
    EXPECT_FALSE(SomethingListens(port, 500ms));
}

TEST_F(LocalBridgeStart, NothingStartsForAnotherAddressOrWhereSomethingAnswers) {
    const PortHolder running(true);
    const int free = FreePort();
    const std::string program = script(root(), kListeningBridge);
    const struct {
        int bridgePort;
        std::string url;
        BridgeState state;
    } cases[] = {
        {running.port(), feed(running.port()), BridgeState::Answering},
        {free, feed(running.port()), BridgeState::NotNeeded},
        {free, "https://127.0.0.1:" + std::to_string(free) + "/", BridgeState::NotNeeded},
        {free, "http://example.org:" + std::to_string(free) + "/", BridgeState::NotNeeded},
    };
    for (const auto& c : cases) {
        LocalBridge bridge(config(c.bridgePort, program));
        EXPECT_EQ(bridge.EnsureFor(c.url, [] { ADD_FAILURE() << "a start was announced"; }), c.state) << c.url;
        EXPECT_EQ(bridge.ChildPid(), 0) << c.url;
    }
    EXPECT_EQ(starts(), 0);
    LocalBridge elsewhere({"weather.example.org:80", program, 2000ms});
    EXPECT_EQ(elsewhere.EnsureFor("http://weather.example.org/x"), BridgeState::NotNeeded);
}

TEST_F(LocalBridgeStart, WhatWentWrongWhenItCannotBeStarted) {
    // Shell stand-ins note their process id beside them.
    const std::string kNotes = "#!/bin/sh\necho $$ >\"$(dirname \"$0\")/pid\"\n";
    const PortHolder held;  // the port is taken by a program that does not answer
    const int free = FreePort();
    std::ofstream(root() / "plain") << "#!/bin/sh\n";
    const struct {
        const char* what;
        int port;
        std::string program;
        BridgeState state;
        // A stand-in that ends by itself is waited for long enough to end on a busy machine
        // (Python under a sanitizer takes its time); one that never listens costs the whole wait.
        std::chrono::milliseconds wait = 300ms;
    } cases[] = {
        {"missing", free, (root() / "none").string(), BridgeState::NotFound},
        {"not executable", free, (root() / "plain").string(), BridgeState::CannotStart},
        {"port held", held.port(), script(root() / "held", kListeningBridge), BridgeState::PortTaken, 20s},
        {"exits at once", free, script(root() / "exits", kNotes + "echo 'cannot' >&2\nexit 1\n"),
         BridgeState::ExitedAtOnce, 20s},
        {"never listens", free, script(root() / "mute", kNotes + "exec sleep 60\n"), BridgeState::NoListen},
        {"says something else", free,
         script(root() / "odd", kNotes + "echo 'listening on http://127.0.0.1:1/'\n"
                                         "exec sleep 60\n"),
         BridgeState::NoListen},
    };
    for (const auto& c : cases) {
        LocalBridge bridge({"127.0.0.1:" + std::to_string(c.port), c.program, c.wait});
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(bridge.EnsureFor(feed(c.port)), c.state) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - before, c.wait + 3s) << c.what;
        EXPECT_EQ(bridge.ChildPid(), 0) << c.what;
        std::ifstream pidFile(std::filesystem::path(c.program).parent_path() / "pid");
        pid_t pid = 0;
        if (pidFile >> pid) {
            EXPECT_FALSE(Alive(pid)) << c.what << ": a failed start leaves its process running";
        }
    }
}

TEST_F(LocalBridgeStart, AnExitCutsTheWaitShortAndEndsTheStart) {
    // A slow bridge must not hold the window's way out for the whole wait.
    const std::string program =
        script(root() / "slow", "#!/bin/sh\necho $$ >\"$(dirname \"$0\")/pid\"\nexec sleep 60\n");
    LocalBridge bridge({"127.0.0.1:" + std::to_string(FreePort()), program, 20s});
    std::atomic<bool> exiting{false};
    const auto pidPath = std::filesystem::path(program).parent_path() / "pid";
    std::thread signal([&exiting, &pidPath] {
        // Once the stand-in runs, so that the test sees a process that was there to end.
        for (int i = 0; i < 500 && !std::filesystem::exists(pidPath); ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(50ms);
        exiting.store(true);
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(bridge.EnsureFor(feed(bridge.port().value()), {}, &exiting), BridgeState::Cancelled);
    signal.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(bridge.ChildPid(), 0);
    std::ifstream pidFile(pidPath);
    pid_t pid = 0;
    ASSERT_TRUE(pidFile >> pid);
    EXPECT_FALSE(Alive(pid));
}

}  // namespace
