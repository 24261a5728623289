/*
 * Fetches addresses from a local sample server, and from ports where nothing answers, into a file,
 * then checks both the bytes on disk and the reported outcome. Most tests go through Fetch, which
 * runs one transfer, stores its result in last and returns the content of target. The next
 * transfer overwrites both, so last has to be checked before another Fetch. The remaining tests
 * call downloadUrlToFile directly when they need other addresses, limits, retries or a target that
 * cannot be written.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "forecast/Download.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"
#include "support/LocalPort.h"
#include "support/SampleServerSuite.h"
#include "support/TempDir.h"

namespace {

// The body the sample server is expected to send for a given size. The bytes repeat every 251,
// which does not divide 1024, so a block lost, doubled or moved shows up: byte 1024 is 20, not 0
// again.
std::string Pattern(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
    return out;
}

class Download : public SampleServerSuite<> {
protected:
    std::string Fetch(const std::string& path, const TransferLimits& limits = {}) {
        last = downloadUrlToFile(server_->url(path), target, limits);
        return readFile(target);
    }

    TempDir dir;
    // Initialised from dir, so it has to be declared after it.
    std::string target = dir.file("feed.xml");
    DownloadResult last;
};

TEST_F(Download, BodiesLandWholeWhateverTheStatus) {
    EXPECT_EQ(Fetch("/fault/empty"), "");
    // An empty body must still leave a file behind.
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(last.end, DownloadEnd::Complete);
    EXPECT_EQ(last.httpStatus, 200);
    EXPECT_EQ(Fetch("/fault/bytes/2500"), Pattern(2500));
    EXPECT_EQ(Fetch("/fault/bytes/1024"), Pattern(1024));
    EXPECT_NE(Fetch("/fault/404").find("404 Not Found"), std::string::npos);
    EXPECT_EQ(last.httpStatus, 404);
    // The two questions are separate: a 404 is a complete transfer and no reason to try again, yet
    // its status is not a good one.
    EXPECT_FALSE(last.networkFailure());
    EXPECT_FALSE(last.statusOk());
    EXPECT_EQ(Fetch("/redirect/fault/bytes/3000"), Pattern(3000));
    // After a redirect the status is that of the final answer.
    EXPECT_EQ(last.httpStatus, 200);
    EXPECT_TRUE(last.statusOk());
}

// How a transfer ended, and whether trying again later may help.
TEST_F(Download, ReportsHowTheTransferEnded) {
    // Small limits keep the failing cases short. The last number is the cap in bytes, 65536, which
    // the announced 70000 exceed.
    const TransferLimits quick{1, 1, 3, 64 * 1024};
    // Must live until the loop is done, since the port is used by one of its cases.
    const UnansweredPort unanswered;
    const struct {
        // A complete answer can still count as a network failure: 500, 502 and 503 do, 404 does
        // not. The status tells how far a broken transfer got: it is 200 where the headers had
        // arrived before the cut or the stall, and 0 where nothing came. A wrong address is never
        // worth another try.
        std::string url;
        DownloadEnd end;
        long status;
        bool network;
    } cases[] = {
        {server_->url("/weather/rss/local/BUXX0008"), DownloadEnd::Complete, 200, false},
        {server_->url("/fault/status-feed/404"), DownloadEnd::Complete, 404, false},
        {server_->url("/fault/500"), DownloadEnd::Complete, 500, true},
        {server_->url("/fault/503"), DownloadEnd::Complete, 503, true},
        {server_->url("/fault/status-feed/502"), DownloadEnd::Complete, 502, true},
        {"http://127.0.0.1:1/feed", DownloadEnd::NoConnection, 0, true},  // refused at once
        {"http://no-such-host.invalid/feed", DownloadEnd::NoConnection, 0, true},
        // A connection that never came is no server that went quiet.
        {"http://127.0.0.1:" + std::to_string(unanswered.port()) + "/feed", DownloadEnd::NoConnection, 0, true},
        {server_->url("/fault/cut/1500"), DownloadEnd::NoConnection, 200, true},
        {server_->url("/fault/silent"), DownloadEnd::TimedOut, 0, true},
        {server_->url("/fault/stall/700"), DownloadEnd::TimedOut, 200, true},
        {server_->url("/fault/trickle/5"), DownloadEnd::TimedOut, 200, true},    // below a byte a second
        {server_->url("/fault/trickle/1"), DownloadEnd::TimedOut, 200, true},    // a byte a second, past the total
        {server_->url("/fault/endless"), DownloadEnd::TooLarge, 200, true},      // no size announced
        {server_->url("/fault/bytes/70000"), DownloadEnd::TooLarge, 200, true},  // announced too large
        {"file:///etc/passwd", DownloadEnd::AddressWrong, 0, false},
        {"ftp://127.0.0.1/x", DownloadEnd::AddressWrong, 0, false},
    };
    for (const auto& c : cases) {
        last = downloadUrlToFile(c.url, target, quick);
        EXPECT_EQ(last.end, c.end) << c.url << ": " << last.detail;
        EXPECT_EQ(last.httpStatus, c.status) << c.url;
        EXPECT_EQ(last.networkFailure(), c.network) << c.url;
        // The detail text is filled exactly when the transfer did not complete, so an error status
        // alone leaves it empty.
        EXPECT_EQ(last.detail.empty(), c.end == DownloadEnd::Complete) << c.url;
        EXPECT_LE(readFile(target).size(), 64u * 1024) << c.url;
    }
}

// A kept, old answer says so in its headers; only the final answer's count.
TEST_F(Download, TellsAnOldKeptAnswerAndWhenItsDataWasFetched) {
    // An answer can be stale without saying when its data was fetched, so the time is optional and
    // checked apart from the flag.
    const struct {
        const char* path;
        bool stale;
        std::optional<std::int64_t> lastModified;
    } cases[] = {
        {"/feed/50", false, std::nullopt},
        {"/kept/50", true, std::nullopt},
        {"/kept/50/784111777", true, 784111777},
        {"/redirect/kept/50/784111777", true, 784111777},
    };
    for (const auto& c : cases) {
        Fetch(c.path);
        EXPECT_EQ(last.end, DownloadEnd::Complete) << c.path;
        EXPECT_EQ(last.stale, c.stale) << c.path;
        EXPECT_EQ(last.lastModified, c.lastModified) << c.path;
    }
}

// Just after a wake-up: a server that is not reachable yet is tried again until it is, within
// the wait; without a wait one try is all.
TEST_F(Download, RetriesUntilTheServerCanBeReached) {
    using namespace std::chrono_literals;
    const int port = FreePort();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/feed/50";
    // Shows that nothing listens on the port yet, and that a call without a wait gives up with
    // NoConnection.
    EXPECT_EQ(downloadUrlToFile(address, target).end, DownloadEnd::NoConnection);

    // Optional, so that the server can be started later, inside the thread, on the port already
    // chosen.
    std::optional<SampleServer> late;
    std::thread starter([&] {
        std::this_thread::sleep_for(700ms);
        late.emplace(port);
    });
    // The 60 seconds are an upper bound for slow machines. The call returns once the server
    // answers, normally soon after the 700 ms.
    last = downloadUrlToFile(address, target, {}, {60s, 100ms});
    // The thread writes to late and must be finished before late is destroyed. A std::thread
    // destroyed while still joinable would also end the whole program.
    starter.join();
    EXPECT_EQ(last.end, DownloadEnd::Complete) << last.detail;
    EXPECT_EQ(last.httpStatus, 200);
    EXPECT_NE(readFile(target).find("<rss"), std::string::npos);

    // A stopping program does not wait on.
    const std::atomic<bool> stopping{true};
    TransferLimits limits;
    // The limits hold only a pointer, so the flag has to outlive the transfer.
    limits.cancel = &stopping;
    // Without the flag this call could keep trying for ten minutes.
    EXPECT_EQ(downloadUrlToFile("http://127.0.0.1:1/feed", target, limits, {10min, 100ms}).end,
              DownloadEnd::NoConnection);
}

// A program that is stopping sets the flag: a server that sends nothing does not hold it until
// the time limits run out.
TEST_F(Download, ACancelFlagEndsATransferAsNoConnection) {
    const std::atomic<bool> stopping{true};
    TransferLimits limits;
    limits.cancel = &stopping;
    last = downloadUrlToFile(server_->url("/fault/silent"), target, limits);
    EXPECT_EQ(last.end, DownloadEnd::NoConnection) << last.detail;
    // NoConnection is also what a refused connection gives; the curl code tells the cancelled
    // transfer apart.
    EXPECT_EQ(last.curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(last.networkFailure());
}

TEST_F(Download, TypedAddressesAreSentPercentEncodedAsUtf8) {
    // The _cp literal is Windows-1251, so each Cyrillic letter is one byte on the way in and two
    // encoded bytes on the way out: "В" becomes %D0%92. The query, the fragment and the existing
    // %41 stay as they are, so nothing is encoded twice.
    EXPECT_EQ(encodeAddress("http://h/local/Велико Търново?x=1&y=%41#top"_cp),
              "http://h/local/%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE%20%D0%A2%D1%8A%D1%80%D0%BD%D0%BE%D0%B2%D0%BE"
              "?x=1&y=%41#top");
    // The server echoes the path it received, which shows what really went over the wire.
    EXPECT_EQ(Fetch(std::string("/echo/path/Сибирь 1"_cp)), "/echo/path/%D0%A1%D0%B8%D0%B1%D0%B8%D1%80%D1%8C%201");
}

// The expected text is the name of this test program, so renaming the executable means changing it
// here.
TEST_F(Download, AgentIsTheExecutableFileName) { EXPECT_EQ(Fetch("/echo/agent"), "test_forecast"); }

TEST_F(Download, UnreachableHostEmptiesAnOlderFile) {
    // Old content must go even when no connection is made, or an earlier feed could be taken for
    // the new answer.
    writeFile(target, "old content");
    // Port 1 on the loopback refuses at once.
    EXPECT_EQ(downloadUrlToFile("http://127.0.0.1:1/feed", target).end, DownloadEnd::NoConnection);
    EXPECT_EQ(readFile(target), "");
}

TEST_F(Download, OnlyHttpAndHttpsAreFetched) {
    // The file really exists, so an empty target shows that the address was refused and not merely
    // that there was nothing to read.
    writeFile(dir.file("secret"), "local file");
    for (const std::string& url : {"file://" + dir.file("secret"), std::string("ftp://127.0.0.1/x")}) {
        writeFile(target, "old");
        EXPECT_EQ(downloadUrlToFile(url, target).end, DownloadEnd::AddressWrong) << url;
        EXPECT_EQ(readFile(target), "") << url;
    }
}

TEST_F(Download, DroppedConnectionKeepsWhatArrived) { EXPECT_EQ(Fetch("/fault/cut/1500"), Pattern(1500)); }

TEST_F(Download, CapsKeepAtMostTheCapOnDisk) {
    const TransferLimits capped{5, 5, 10, 100000};
    // A body of exactly the cap is complete; only going past it ends as TooLarge.
    EXPECT_EQ(Fetch("/fault/bytes/100000", capped).size(), 100000u);
    EXPECT_EQ(last.end, DownloadEnd::Complete);
    EXPECT_LE(Fetch("/fault/endless", capped).size(), 100000u);
    EXPECT_EQ(last.end, DownloadEnd::TooLarge);
}

TEST_F(Download, FailedWriteIsReportedAsSuchNotAsANetworkFailure) {
    // Every write to /dev/full fails with "no space left".
    const DownloadResult result = downloadUrlToFile(server_->url("/fault/bytes/2500"), "/dev/full");
    EXPECT_EQ(result.end, DownloadEnd::WriteFailed);
    // A full disk is not cured by trying the network again.
    EXPECT_FALSE(result.networkFailure());
}

TEST_F(Download, FileThatCannotBeCreatedRaises) {
    // The directory "missing" does not exist. A target that cannot be opened raises an exception,
    // unlike a write that fails later, which is reported in the result.
    EXPECT_THROW(downloadUrlToFile(server_->url("/fault/empty"), dir.file("missing/feed.xml")), EInOutError);
}

}  // namespace
