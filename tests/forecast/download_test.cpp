#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "SampleServer.h"
#include "TempDir.h"
#include "forecast/Download.h"
#include "platform/Errors.h"
#include "settings/Catalogue.h"

namespace {

std::string Pattern(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
    return out;
}

class Download : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new SampleServer; }
    static void TearDownTestSuite() { delete server_; }
    void SetUp() override {
        downloadFailed = false;
        selectedCityIndex = 5;
    }

    std::string Fetch(const std::string& path, const DownloadLimits& limits = {}) {
        EXPECT_TRUE(downloadUrlToFile(server_->url(path), target, limits));
        return readFile(target);
    }

    static SampleServer* server_;
    TempDir dir;
    std::string target = dir.file("feed.xml");
};

SampleServer* Download::server_ = nullptr;

TEST_F(Download, BodiesLandWholeWhateverTheStatus) {
    EXPECT_EQ(Fetch("/fault/empty"), "");
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(Fetch("/fault/bytes/2500"), Pattern(2500));
    EXPECT_EQ(Fetch("/fault/bytes/1024"), Pattern(1024));
    EXPECT_NE(Fetch("/fault/404").find("404 Not Found"), std::string::npos);
    EXPECT_EQ(Fetch("/redirect/fault/bytes/3000"), Pattern(3000));
    EXPECT_FALSE(downloadFailed);
    EXPECT_EQ(selectedCityIndex, 5);
}

TEST_F(Download, AgentIsTheExecutableFileName) { EXPECT_EQ(Fetch("/echo/agent"), "test_forecast"); }

TEST_F(Download, UnreachableHostEmptiesAnOlderFile) {
    writeFile(target, "old content");
    // Port 1 on the loopback refuses at once.
    EXPECT_TRUE(downloadUrlToFile("http://127.0.0.1:1/feed", target));
    EXPECT_EQ(readFile(target), "");
    EXPECT_FALSE(downloadFailed);
}

TEST_F(Download, OnlyHttpAndHttpsAreFetched) {
    writeFile(dir.file("secret"), "local file");
    for (const std::string& url : {"file://" + dir.file("secret"), std::string("ftp://127.0.0.1/x"), std::string("not a url")}) {
        writeFile(target, "old");
        EXPECT_TRUE(downloadUrlToFile(url, target));
        EXPECT_EQ(readFile(target), "") << url;
    }
}

TEST_F(Download, SetFlagReadsNothing) {
    downloadFailed = true;
    writeFile(target, "old content");
    EXPECT_EQ(Fetch("/fault/bytes/2500"), "");
    EXPECT_TRUE(downloadFailed);
}

TEST_F(Download, DroppedConnectionKeepsWhatArrived) { EXPECT_EQ(Fetch("/fault/cut/1500"), Pattern(1500)); }

TEST_F(Download, StallTimeOutEndsADeadTransfer) {
    const DownloadLimits quick{5, 1};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch("/fault/stall/700", quick), Pattern(700));
    EXPECT_EQ(Fetch("/fault/silent", quick), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(downloadFailed);
}

TEST_F(Download, FailedWriteSetsTheFlagAndFallsBackToTheFirstCity) {
    // Every write to /dev/full fails with "no space left".
    EXPECT_TRUE(downloadUrlToFile(server_->url("/fault/bytes/2500"), "/dev/full"));
    EXPECT_TRUE(downloadFailed);
    EXPECT_EQ(selectedCityIndex, 0);
}

TEST_F(Download, FileThatCannotBeCreatedRaises) {
    EXPECT_THROW(downloadUrlToFile(server_->url("/fault/empty"), dir.file("missing/feed.xml")), EInOutError);
    EXPECT_FALSE(downloadFailed);
    EXPECT_EQ(selectedCityIndex, 5);
}

}  // namespace
