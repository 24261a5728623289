// The window brings its own bridge: when the chosen city's address is the local bridge's and
// nothing answers there, a refresh starts the real oblakin-bridge (over the stand-in forecast
// API) as the window's child; it ends with the window.
#include <QFontMetrics>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ForecastFixture.h"
#include "app/Globals.h"
#include "forecast/LocalBridge.h"
#include "settings/Catalogue.h"
#include "support/ChildServer.h"
#include "support/LocalPort.h"
#include "support/ProcessAlive.h"

namespace {

using namespace std::chrono_literals;

const std::string kBridge = OBLAKIN_BINARY_DIR "/bin/oblakin-bridge";

// Live processes whose parent is this test and whose program is called `name`.
std::vector<pid_t> OurChildren(const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadProcFile(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
        if (stat.substr(open + 1, close - open - 1) == name.substr(0, 15) && parent == ::getpid() && state != 'Z')
            found.push_back(static_cast<pid_t>(std::stol(id)));
    }
    return found;
}

std::string CommandLine(pid_t pid) {
    std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

class LocalBridgeWindow : public ForecastFixture {
protected:
    // The stand-in forecast API, for the whole suite; every bridge started here reaches it
    // through the variables the bridge reads.
    static void SetUpTestSuite() {
        ForecastFixture::SetUpTestSuite();
        upstream_ = std::make_unique<ChildServer>(
            std::vector<std::string>{"python3", OBLAKIN_SOURCE_DIR "/tests/bridge/fake-upstream.py", "--port", "0"});
        ::setenv("OBLAKIN_FORECAST_URL", upstream_->url("/").c_str(), 1);
        ::setenv("OBLAKIN_GEOCODING_URL", upstream_->url("/").c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("OBLAKIN_FORECAST_URL");
        ::unsetenv("OBLAKIN_GEOCODING_URL");
        upstream_.reset();
        ForecastFixture::TearDownTestSuite();
    }

    // Vratsa's feed on the bridge at that port, as the catalogue holds it.
    static std::string bridgeFeed(int port) {
        return "http://127.0.0.1:" + std::to_string(port) +
               "/weather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss";
    }
    // A form whose local bridge is at 127.0.0.1:port and is `program`; its selected city (8) is
    // that bridge's Vratsa.
    TForm1& formWithBridge(int port, const std::string& program = kBridge) {
        localBridge = {"127.0.0.1:" + std::to_string(port), program, 2000ms};
        writeSettings(std::string("10\r\n8\r\nне\r\nТест\r\n"_cp) + bridgeFeed(port) + "\r\n");
        return recreateForm();
    }
    // A shell script in the test's directory.
    std::string script(const std::string& name, const std::string& text) const {
        const std::filesystem::path p = dir / name;
        std::ofstream(p) << text;
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p.string();
    }
    static void expectShown(const TForm1& f, const char* what) {
        EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp)) << what;
        EXPECT_EQ(f.Label2->text(), "5") << what;  // the stand-in API's 5.2 degrees in Vratsa
        EXPECT_EQ(f.Label4->text(), qs("Облачно"_cp)) << what;
    }
    // The texts a refresh may change.
    static QStringList Shown(const TForm1& f) {
        return {f.Label2->text(),        f.Label4->text(),       f.Label6->text(),  f.Label7->text(),
                f.Label8->text(),        f.Label9->text(),       f.Label10->text(), f.Label17->text(),
                f.TextTrayIcon1->Text(), f.TextTrayIcon1->Hint()};
    }

    static std::unique_ptr<ChildServer> upstream_;
};

std::unique_ptr<ChildServer> LocalBridgeWindow::upstream_;

// The site map is up while the window runs: its start starts the bridge, quietly, and fetches
// no forecast.
TEST_F(LocalBridgeWindow, TheStartStartsTheBridgeAndARefreshStartsItAgainWhenItDied) {
    const int port = FreePort();
    ASSERT_FALSE(SomethingListens(port, 200ms));
    TForm1& f = formWithBridge(port);
    const pid_t first = f.localBridge().ChildPid();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(SomethingListens(port, 200ms));
    EXPECT_EQ(CommandLine(first), kBridge + " --port " + std::to_string(port) + " ");
    EXPECT_EQ(OurChildren("oblakin-bridge"), std::vector<pid_t>{first});
    EXPECT_EQ(f.Label11->text(), qs("Програмата е включена"_cp));
    EXPECT_EQ(f.Label2->text(), "??");
    EXPECT_EQ(f.Label4->text(), qs("неизвестно"_cp));

    // Refreshes use it.
    for (const char* what : {"first refresh", "second refresh"}) {
        f.Label2->setText("??");
        runAndWait(f, &TForm1::Image4Click);
        expectShown(f, what);
        EXPECT_EQ(OurChildren("oblakin-bridge"), std::vector<pid_t>{first}) << what;
    }
    EXPECT_TRUE(messages.empty());

    // It died: the next refresh starts it again.
    ::kill(first, SIGKILL);
    for (int i = 0; i < 200 && SomethingListens(port, 100ms); ++i) std::this_thread::sleep_for(10ms);
    f.Label2->setText("??");
    runAndWait(f, &TForm1::N3Click);
    expectShown(f, "after the bridge died");
    const pid_t second = f.localBridge().ChildPid();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(OurChildren("oblakin-bridge"), std::vector<pid_t>{second});
    EXPECT_TRUE(messages.empty());

    // It ends with the window.
    dropForm();
    EXPECT_TRUE(OurChildren("oblakin-bridge").empty());
    EXPECT_FALSE(SomethingListens(port, 200ms));
}

TEST_F(LocalBridgeWindow, ABridgeAlreadyRunningIsUsedAsItIs) {
    ChildServer running({kBridge, "--port", "0"});
    const int port = running.port();

    TForm1& f = formWithBridge(port);
    runAndWait(f, &TForm1::Image4Click);
    expectShown(f, "from the running bridge");
    EXPECT_EQ(f.localBridge().ChildPid(), 0);
    EXPECT_EQ(OurChildren("oblakin-bridge"), std::vector<pid_t>{running.pid()});  // no second one
    dropForm();
    EXPECT_TRUE(running.running());  // not the window's to end
}

// A program of another user on the bridge's port is never asked: the window's own bridge serves
// on a port of its own, and the status line says whose the port is.
TEST_F(LocalBridgeWindow, AnotherUsersProgramOnThePortIsPassedByAndNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
    ChildServer other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/python3", "-c",
                       "import http.server\n"
                       "class H(http.server.BaseHTTPRequestHandler):\n"
                       "    def do_GET(self):\n"
                       "        open('/dev/stderr', 'w').write('asked\\n'); self.send_error(500)\n"
                       "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
                       "print('listening on http://127.0.0.1:%d/' % s.server_port, flush=True)\n"
                       "s.serve_forever()\n"});
    const int port = other.port();

    TForm1& f = formWithBridge(port);
    const pid_t own = f.localBridge().ChildPid();
    ASSERT_GT(own, 0) << "no bridge of its own beside the other user's program";
    f.Label2->setText("??");
    runAndWait(f, &TForm1::Image4Click);
    const QString status =
        qs("Прогнозата е показана; порт "_cp) + QString::number(port) + qs(" е на друг потребител"_cp);
    EXPECT_EQ(f.Label11->text(), status);
    EXPECT_LE(QFontMetrics(f.Label11->font()).horizontalAdvance(status), f.Label11->width())
        << "the status does not fit its line";
    EXPECT_EQ(f.Label2->text(), "5");
    EXPECT_EQ(f.Label4->text(), qs("Облачно"_cp));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(f.localBridge().ChildPid(), own);

    // A city elsewhere has nothing to do with that port.
    cityFeedUrls[8] = url("/feed/50");
    runAndWait(f, &TForm1::Image4Click);
    EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
}

TEST_F(LocalBridgeWindow, WhenNoBridgeCanStartTheStatusLineSaysWhyAndNothingElseChanges) {
    const PortHolder held;
    std::ofstream(dir / "plain") << "#!/bin/sh\n";
    const struct {
        const char* what;
        int port;
        std::string program;
        QString status;
    } cases[] = {
        {"missing", FreePort(), (dir / "no-such-bridge").string(), qs("Не е намерен oblakin-bridge"_cp)},
        {"not a program", FreePort(), (dir / "plain").string(), qs("oblakin-bridge не може да се пусне"_cp)},
        {"port held by another program", held.port(), kBridge,
         qs("Портът "_cp) + QString::number(held.port()) + qs(" е зает от друга програма"_cp)},
        {"exits at once", FreePort(), script("failing-bridge", "#!/bin/sh\nexit 1\n"),
         qs("oblakin-bridge спря веднага след пускане"_cp)},
        {"does not listen in 2 s", FreePort(), script("mute-bridge", "#!/bin/sh\nexec sleep 60\n"),
         qs("oblakin-bridge не отговори навреме"_cp)},
    };
    for (const auto& c : cases) {
        messages.clear();
        TForm1& f = formWithBridge(c.port, c.program);
        EXPECT_EQ(f.Label11->text(), c.status) << c.what << ", at the start";
        // A forecast shown before, from elsewhere.
        cityFeedUrls[8] = url("/feed/50");
        runAndWait(f, &TForm1::Image4Click);
        ASSERT_EQ(f.Label2->text(), "10") << c.what;
        const QStringList before = Shown(f);
        const QRect bar = f.Shape1->geometry();

        cityFeedUrls[8] = bridgeFeed(c.port);
        runAndWait(f, &TForm1::Image4Click);
        EXPECT_EQ(f.Label11->text(), c.status) << c.what;
        EXPECT_LE(QFontMetrics(f.Label11->font()).horizontalAdvance(c.status), f.Label11->width())
            << c.what << ": the status does not fit its line";
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_EQ(Shown(f), before) << c.what;
        EXPECT_EQ(f.Shape1->geometry(), bar) << c.what;
        EXPECT_EQ(selectedCityIndex, 8) << c.what;
        EXPECT_EQ(lastCityIndex, 8) << c.what;
        EXPECT_EQ(cityFeedUrls[8], bridgeFeed(c.port)) << c.what;
        EXPECT_FALSE(downloadFailed) << c.what;
        EXPECT_TRUE(runDirEmpty()) << c.what;
        EXPECT_TRUE(OurChildren("oblakin-bridge").empty()) << c.what;
        EXPECT_TRUE(OurChildren("sleep").empty()) << c.what << ": the bridge that did not listen still runs";

        // The tray menu's refresh says nothing was updated.
        runAndWait(f, &TForm1::N1Click);
        EXPECT_EQ(f.TextTrayIcon1->LastBalloon().title, qs("Не е обновено"_cp)) << c.what;
    }
}

TEST_F(LocalBridgeWindow, ACityOnAnotherHostNeverStartsABridge) {
    const int port = FreePort();
    TForm1& f = formWithBridge(port, script("noting-bridge", "#!/bin/sh\ntouch \"$0.started\"\nexec sleep 60\n"));
    // The start tried its bridge, which never listened.
    EXPECT_EQ(f.Label11->text(), qs("oblakin-bridge не отговори навреме"_cp));
    ASSERT_TRUE(std::filesystem::remove(dir / "noting-bridge.started"));
    const std::string elsewhere = std::to_string(FreePort());
    const struct {
        std::string url;
        QString status;
    } cases[] = {
        {url("/feed/50"), qs("Прогнозата е показана"_cp)},
        {"http://127.0.0.1:" + elsewhere + "/weather/rss/local/BUXX0008",
         qs("Няма връзка със сървъра на прогнозата"_cp)},
        {"http://localhost:" + elsewhere + "/weather/rss/local/BUXX0008",
         qs("Няма връзка със сървъра на прогнозата"_cp)},
        {"https://127.0.0.1:" + std::to_string(port) + "/weather/rss/local/BUXX0008",
         qs("Няма връзка със сървъра на прогнозата"_cp)},
    };
    for (const auto& c : cases) {
        cityFeedUrls[8] = c.url;
        runAndWait(f, &TForm1::Image4Click);
        EXPECT_EQ(f.Label11->text(), c.status) << c.url;
        EXPECT_FALSE(std::filesystem::exists(dir / "noting-bridge.started")) << c.url;
        EXPECT_EQ(f.localBridge().ChildPid(), 0) << c.url;
    }
    EXPECT_TRUE(messages.empty());
}

}  // namespace
