// One refresh's work as a value: fetch, read, cut, translate, icon.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "forecast/Forecast.h"
#include "forecast/XmlDocument.h"
#include "gif/GIF.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"
#include "support/SampleServerSuite.h"
#include "support/TempDir.h"

namespace {

class FetchForecast : public SampleServerSuite<> {
protected:
    // Quick limits, so that the dead-server cases take a second or two.
    Forecast Fetch(const std::string& url) {
        // Both downloads go into the fixture's own directory, which is what lets the emptiness
        // check below prove that neither the feed nor the icon file is left over.
        ForecastRequest request{url, dir.file("feed.xml"), dir.file("icon.gif"), {}};
        request.limits.feed = {2, 1, 3, 1 << 20};
        request.limits.icon = {2, 1, 3, 16 * 1024};
        // Several tests call Fetch in a loop on one fixture. Without this reset the stages of
        // earlier cases would pile up and the checks for no stage or exactly one stage would fail.
        stages.clear();
        Forecast f = fetchForecast(request, document, [this](ForecastStage s) { stages.push_back(s); });
        // These checks run for every outcome, faults included. They are EXPECT and not ASSERT
        // because a fatal googletest assertion returns without a value, which a function returning
        // a Forecast cannot do.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << url;
        EXPECT_FALSE(document.Active());
        EXPECT_TRUE(document.FileName.empty());
        return f;
    }
    static std::string Url(const std::string& path) { return server_->url(path); }

    TempDir dir;
    TXMLDocument document;
    std::vector<ForecastStage> stages;
};

TEST_F(FetchForecast, GoodFeedGivesEverything) {
    const Forecast f = Fetch(Url("/weather/rss/local/BUXX0008"));
    EXPECT_EQ(f.fault, ForecastFault::None) << f.faultText;
    // Only the feed download is reported as a stage; fetching the icon adds no second entry.
    EXPECT_EQ(stages, std::vector<ForecastStage>{ForecastStage::FeedDownloaded});
    EXPECT_EQ(f.iconUrl, Url("/icons/cloudy.gif"));
    ASSERT_TRUE(f.icon);
    EXPECT_FALSE(f.icon->Empty());
    EXPECT_EQ(f.condition, std::string("Предимно Облачно"_cp));
    EXPECT_EQ(f.celsius, 10);
    ASSERT_TRUE(f.lines);
    EXPECT_EQ((*f.lines)[0], std::string("Тази вечер: Частично Облачно, Най-ниска температура 3°C "_cp));
}

// A network fault means that no usable answer came. Server errors such as 500 and 503 belong here
// even when the body looks like a feed, whereas a 404 counts as an unreadable feed in the next
// test.
TEST_F(FetchForecast, ServerThatCannotBeReachedIsANetworkFaultWithNothingRead) {
    const struct {
        std::string url;
        const char* cause;
    } cases[] = {
        {"http://127.0.0.1:1/feed", "no connection"},
        {"http://no-such-host.invalid/feed", "no connection"},
        {Url("/fault/cut/300"), "no connection"},
        {Url("/fault/500"), "HTTP status"},
        {Url("/fault/503"), "HTTP status"},
        {Url("/fault/status-feed/503"), "HTTP status"},  // an error page shaped like a feed
        {Url("/fault/silent"), "time-out"},
        {Url("/fault/trickle/5"), "time-out"},
        {Url("/fault/endless"), "too large"},
    };
    for (const auto& c : cases) {
        const Forecast f = Fetch(c.url);
        EXPECT_EQ(f.fault, ForecastFault::Network) << c.url << ": " << f.faultText;
        EXPECT_EQ(f.cause, c.cause) << c.url;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: the fault text must begin with the cause, and details may follow.
        EXPECT_EQ(f.faultText.rfind(c.cause, 0), 0u) << f.faultText;
        // The stage callback must stay silent here, since the feed never arrived in full.
        EXPECT_TRUE(stages.empty()) << c.url;
        EXPECT_FALSE(f.icon || f.condition || f.celsius || f.lines) << c.url;
    }
}

// Unlike a network fault, each of these cases still reports the one download stage before the
// fault is set, even the address with an unsupported scheme. The cause stays a short fixed phrase,
// while the fault text also holds the detail that tells the cases apart.
TEST_F(FetchForecast, AnswerThatIsNoFeedIsUnreadable) {
    const struct {
        std::string url;
        const char* cause;
        const char* names;  // a word the fault text must hold
    } cases[] = {
        {Url("/fault/404"), "HTTP status", "404"},
        {Url("/fault/status-feed/404"), "HTTP status", "404"},  // shaped like a feed, but an error
        {Url("/fault/empty"), "not a feed", "not a feed"},
        {Url("/odd/not-xml"), "not a feed", "not a feed"},
        {Url("/odd/few-hyphens"), "not a feed", "three lines"},
        {Url("/encoded/x-unknown"), "not a feed", "x-unknown"},
        {"ftp://127.0.0.1/feed", "not a feed", "address"},
    };
    for (const auto& c : cases) {
        const Forecast f = Fetch(c.url);
        EXPECT_EQ(f.fault, ForecastFault::UnreadableFeed) << c.url << ": " << f.faultText;
        EXPECT_EQ(f.cause, c.cause) << c.url;
        EXPECT_NE(f.faultText.find(c.names), std::string::npos) << f.faultText;
        EXPECT_EQ(stages.size(), 1u) << c.url;
        EXPECT_FALSE(f.icon || f.condition || f.celsius || f.lines) << c.url;
    }
}

// A bad icon is not a fault. The icon member is then set but holds an empty picture, which differs
// from an unset icon, the result when no icon was read at all. The bound lies between 1024 x 1024
// = 1,048,576 pixels, accepted below, and 1025 x 1024 = 1,049,600, refused here.
TEST_F(FetchForecast, IconThatCannotBeShownLeavesAnEmptyPictureAndTheRestGoesOn) {
    for (const char* path : {"/icon-feed/hostile/16384x16384.gif", "/icon-feed/hostile/65535x32767.gif",
                             "/icon-feed/hostile/1025x1024.gif", "/icon-feed/fault/endless", "/icon-feed/fault/404",
                             "/icon-feed/odd/not-xml"}) {
        const Forecast f = Fetch(Url(path));
        EXPECT_EQ(f.fault, ForecastFault::None) << path << ": " << f.faultText;
        ASSERT_TRUE(f.icon) << path;
        EXPECT_TRUE(f.icon->Empty()) << path;
        EXPECT_EQ(f.celsius, 10) << path;
        EXPECT_TRUE(f.lines) << path;
    }
    // The fault stays None for an oversized icon, so the reason for the empty picture can be read
    // only from iconDownload.
    EXPECT_EQ(Fetch(Url("/icon-feed/fault/endless")).iconDownload.end, DownloadEnd::TooLarge);
    // Just inside the bound is still an icon.
    const Forecast f = Fetch(Url("/icon-feed/hostile/1024x1024.gif"));
    ASSERT_TRUE(f.icon);
    EXPECT_EQ(f.icon->Width(), 1024);
}

// The parts are filled in order, and the error strikes at the forecast lines. Icon, condition and
// temperature therefore survive while lines stays unset, so a caller must test each part on its
// own instead of dropping everything on a fault.
TEST_F(FetchForecast, ConversionErrorKeepsWhatWasReadBeforeIt) {
    const Forecast f = Fetch(Url("/odd/bad-degree"));
    EXPECT_EQ(f.fault, ForecastFault::Conversion);
    EXPECT_EQ(f.faultText, "' ' is not a valid integer value");
    ASSERT_TRUE(f.icon);
    EXPECT_FALSE(f.icon->Empty());
    EXPECT_EQ(f.condition, std::string("Предимно Облачно"_cp));
    EXPECT_EQ(f.celsius, 10);
    EXPECT_FALSE(f.lines);
}

TEST_F(FetchForecast, HostileAndForeignFeedsReadCleanly) {
    const struct {
        const char* path;
        const char* condition;
        int celsius;
        const char* line1;
    } cases[] = {
        {"/fault/deep/100000", "Предимно Облачно", 10, "Тази вечер: Частично Облачно, Най-ниска температура 3°C "},
        {"/encoded/windows-1251", "Мъгла над Сибирь", 10, "Довечера: шофьорите внимават, Най-ниска температура 3°C "},
        {"/encoded/koi8-r", "Мъгла над Сибирь", 10, "Довечера: шофьорите внимават, Най-ниска температура 3°C "},
        {"/minus-feed", "Снеговалежи", -22, "Тази вечер: Ясно, Най-ниска температура -21°C "},
        {"/local/Велико Търново", "Предимно Облачно", 10, "Тази вечер: Частично Облачно, Най-ниска температура 3°C "},
    };
    for (const auto& c : cases) {
        // The literals in this source are UTF-8 while the forecast code works in Windows-1251, so
        // the address and the expected texts are converted. This matters for the address with a
        // Cyrillic path; plain ASCII addresses come out unchanged.
        const Forecast f = Fetch(cp1251::FromUtf8(Url(c.path)));
        // This has to be fatal, because lines is dereferenced below and is unset after a fault.
        ASSERT_EQ(f.fault, ForecastFault::None) << c.path << ": " << f.faultText;
        EXPECT_EQ(f.condition, cp1251::FromUtf8(c.condition)) << c.path;
        EXPECT_EQ(f.celsius, c.celsius) << c.path;
        EXPECT_EQ((*f.lines)[0], cp1251::FromUtf8(c.line1)) << c.path;
    }
    // The loop compares only the first line of each feed. This second fetch covers the other two,
    // including one that holds two negative temperatures.
    const Forecast minus = Fetch(Url("/minus-feed"));
    EXPECT_EQ((*minus.lines)[1], std::string("Утре: Сняг, Най-висока температура -19°C "_cp));
    EXPECT_EQ((*minus.lines)[2],
              std::string("Сряда: Зимно Смесване, Най-висока температура -16°C Най-ниска температура -24°C "_cp));
}

TEST_F(FetchForecast, LocalFeedFileIsReadAndKept) {
    ForecastRequest request;
    // With feedFile set, the request needs no address or download paths. A missing file comes back
    // as an unreadable feed and not as an exception.
    request.feedFile = std::string(OBLAKIN_SOURCE_DIR) + "/tests/forecast/does-not-exist.xml";
    Forecast f = fetchForecast(request, document);
    EXPECT_EQ(f.fault, ForecastFault::UnreadableFeed);

    // The file lives in a directory of its own, apart from the one used for downloads, and the
    // copy must be complete before it is read as a feed.
    TempDir keep;
    ASSERT_EQ(downloadUrlToFile(Url("/feed/32"), keep.file("mine.xml")).end, DownloadEnd::Complete);
    request.feedFile = keep.file("mine.xml");
    f = fetchForecast(request, document);
    EXPECT_EQ(f.fault, ForecastFault::None) << f.faultText;
    // 32°F is exactly 0°C, so this also shows that a temperature of zero is reported as a value.
    EXPECT_EQ(f.celsius, 0);
    EXPECT_FALSE(f.icon);  // no icon file asked for
    // A downloaded feed file is removed after reading, but a file named by the caller must remain.
    EXPECT_TRUE(std::filesystem::exists(keep.file("mine.xml")));
}

// The directory "missing" does not exist, so the icon file cannot be created. This local file
// error leaves fetchForecast as an exception instead of becoming a fault, and the cleanup must
// still happen on that way out. Fetch would never reach its own checks after a throw, so they are
// repeated here.
TEST_F(FetchForecast, IconFileThatCannotBeCreatedRaisesAndCleansUp) {
    ForecastRequest request{Url("/feed/50"), dir.file("feed.xml"), dir.file("missing/icon.gif"), {}};
    EXPECT_THROW(fetchForecast(request, document), EInOutError);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_FALSE(document.Active());
}

}  // namespace
