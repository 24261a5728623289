// Only this user's bridge is read: a program of another user holding the bridge's port is never
// trusted; the widget then starts its own bridge beside it and routes the downloads there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "forecast/Download.h"
#include "forecast/LocalBridge.h"
#include "platform/ChildProcess.h"
#include "support/LocalPort.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// Answers every request with "IMPOSTOR", as a program squatting on the port could.
constexpr char kImpostor[] = R"(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Length", "8"); self.end_headers()
        self.wfile.write(b"IMPOSTOR")
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H)
print("listening", flush=True)
s.serve_forever()
)";

std::string BridgeProgram() {
    for (const char* place : {"/bin/oblakin-bridge", "/bridge/oblakin-bridge"}) {
        const std::string path = std::string(OBLAKIN_BINARY_DIR) + place;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BridgeOwner, TheListenersUserIsReadFromTheKernelsTables) {
    const PortHolder listening(true);
    EXPECT_EQ(ListenerUid(listening.port()), ::geteuid());
    const PortHolder bound;  // bound, not listening: nobody answers there
    EXPECT_FALSE(ListenerUid(bound.port()).has_value());
}

TEST(BridgeOwner, AnotherUsersProgramOnThePortIsNeverRead) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs root, setpriv and /usr/bin/python3 to run a program as another user";
    const std::string bridgeProgram = BridgeProgram();
    ASSERT_FALSE(bridgeProgram.empty());
    const int port = [] {
        const PortHolder free;
        return free.port();
    }();
    const std::array<std::string, 8> args{
        "--reuid=65534", "--regid=65534",     "--clear-groups", "--", "/usr/bin/python3", "-c",
        kImpostor,       std::to_string(port)};
    ChildProcess impostor("/usr/bin/setpriv", args);
    ASSERT_TRUE(impostor.started());
    ASSERT_EQ(impostor.ReadLine(5s).text, "listening");
    EXPECT_EQ(ListenerUid(port), kNobody);

    TempDir dir;
    ::setenv("OBLAKIN_FORECAST_URL", "http://127.0.0.1:9", 1);  // nothing here asks for a forecast
    ::setenv("OBLAKIN_GEOCODING_URL", "http://127.0.0.1:9", 1);
    const std::string feed = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Without a bridge of our own to start: refused, and the status says whose the port is.
    std::ofstream(dir.file("fails")) << "#!/bin/sh\nexit 1\n";
    std::filesystem::permissions(dir.file("fails"), std::filesystem::perms::owner_all);
    LocalBridge none({"127.0.0.1:" + std::to_string(port), dir.file("fails"), 1000ms});
    EXPECT_EQ(none.EnsureFor(feed), BridgeState::OtherUser);
    EXPECT_EQ(none.Route(), LoopbackRoute{});

    // With one: it runs beside the other's program, and the downloads of the bridge's addresses
    // reach it, never the other.
    LocalBridge own({"127.0.0.1:" + std::to_string(port), bridgeProgram, 5000ms});
    ASSERT_EQ(own.EnsureFor(feed), BridgeState::Started);
    const LoopbackRoute route = own.Route();
    EXPECT_EQ(route.port, port);
    EXPECT_NE(route.to, port);
    EXPECT_EQ(own.EnsureFor(feed), BridgeState::Answering);
    EXPECT_EQ(own.Route(), route);
    TransferLimits routed;
    routed.route = route;
    ASSERT_TRUE(downloadUrlToFile(feed, dir.file("page"), routed).statusOk());
    EXPECT_NE(Read(dir.file("page")).find("Oblakin"), std::string::npos);
    ASSERT_TRUE(downloadUrlToFile(feed, dir.file("other"), {}).statusOk());
    EXPECT_EQ(Read(dir.file("other")), "IMPOSTOR");  // what the route keeps away
}

}  // namespace
