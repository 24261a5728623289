#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "forecast/Download.h"
#include "forecast/Feed.h"
#include "forecast/XmlDocument.h"
#include "platform/Cp1251.h"
#include "support/SampleServerSuite.h"
#include "support/TempDir.h"

namespace {

// Three lines to cut, and a fourth part that stays unread.
const std::string kForecast = "Tonight: Clear -<br>Tomorrow: Sunny -<br>Wed: Fog -<br>ignored";

TEST(CutFeed, CutsAtTheSeparatorsByPosition) {
    // Ten characters are skipped, the start of the image tag; the address runs to the quote; ten
    // more are skipped, the rest of the tag; the condition runs to the comma; five are skipped,
    // the word "and" with its blanks, and the number follows. The forecast is cut at each hyphen,
    // leaving out the four characters of the break tag after it.
    const FeedCut cut =
        cutFeed("<img src=\"http://h/i/26.gif\" alt=\"\" />Mostly Cloudy, and 50&deg;F. More", kForecast);
    ASSERT_TRUE(cut.pieces) << cut.failure;
    EXPECT_EQ(cut.pieces->iconUrl, "http://h/i/26.gif");
    EXPECT_EQ(cut.pieces->condition, "Mostly Cloudy");
    EXPECT_EQ(cut.pieces->fahrenheit, 50);
    // The blank before the hyphen stays in the line.
    EXPECT_EQ(cut.pieces->lines[0], "Tonight: Clear ");
    EXPECT_EQ(cut.pieces->lines[1], "Tomorrow: Sunny ");
    EXPECT_EQ(cut.pieces->lines[2], "Wed: Fog ");
}

TEST(CutFeed, AHyphenBeforeADigitIsAMinusSignNotACut) {
    // Digits fill the stretches that are skipped, whatever they hold: ten at the start, ten after
    // the quote, then 12345 after the comma, which leaves 50.
    const FeedCut cut = cutFeed("0123456789u\"0123456789Fair,1234550",
                                "Tonight: Low -5&deg;F -<br>Tomorrow: High -12&deg;F -<br>Wed: Snow -3 to -9 -<br>x-1");
    ASSERT_TRUE(cut.pieces) << cut.failure;
    EXPECT_EQ(cut.pieces->lines[0], "Tonight: Low -5&deg;F ");
    EXPECT_EQ(cut.pieces->lines[1], "Tomorrow: High -12&deg;F ");
    EXPECT_EQ(cut.pieces->lines[2], "Wed: Snow -3 to -9 ");
    // A hyphen at the very end still cuts.
    EXPECT_EQ(cutFeed("0123456789u\"0123456789Fair,1234550", "a -<br>b -<br>c -").pieces->lines[2], "c ");
}

TEST(CutFeed, ReadsTheWholeTemperature) {
    const struct {
        const char* tail;
        int fahrenheit;
    } cases[] = {{"0", 0}, {"7&deg;", 7}, {"123", 123}, {"-5&deg;F", -5}, {"-40", -40}, {"1234x", 1234}};
    for (const auto& c : cases) {
        // The tail follows the five skipped characters directly, so the number begins with its
        // first character; reading ends at the first one that is no digit, as with 1234x.
        const FeedCut cut = cutFeed(std::string("0123456789u\"0123456789Fair,12345") + c.tail, kForecast);
        ASSERT_TRUE(cut.pieces) << c.tail << ": " << cut.failure;
        EXPECT_EQ(cut.pieces->iconUrl, "u");
        EXPECT_EQ(cut.pieces->condition, "Fair");
        EXPECT_EQ(cut.pieces->fahrenheit, c.fahrenheit) << c.tail;
    }
}

TEST(CutFeed, TextsOfAnotherShapeFailWithoutReadingOutside) {
    const struct {
        std::string current;
        std::string forecast;
    } cases[] = {
        {"", kForecast},
        {"0123456789", kForecast},                          // nothing after the skipped part
        {"0123456789http://no-quote", kForecast},           // no quote
        {"\"123456789http://x", kForecast},                 // the only quote lies in the skipped part
        {"0123456789u\"012345", kForecast},                 // ends inside the skip after the quote
        {"0123456789u\"0123456789Fair and 50", kForecast},  // no comma
        {"0123456789u\"0123456789Fair,1234", kForecast},    // ends before the temperature
        {"0123456789u\"0123456789Fair,12345N/A", kForecast},
        {"0123456789u\"0123456789Fair,12345-", kForecast},
        {"0123456789u\"0123456789Fair,1234599999999999", kForecast},  // too large
        {"0123456789u\"0123456789Fair,1234550", ""},
        {"0123456789u\"0123456789Fair,1234550", "a -<br>b -<br>c"},
        {"0123456789u\"0123456789Fair,1234550", "a -<br>b -"},         // third search would start past the end
        {"0123456789u\"0123456789Fair,1234550", "a -<br>b -<b-"},      // the hyphen lies in the skipped part
        {"0123456789u\"0123456789Fair,1234550", "a -1 -<br>b -2 -3"},  // only minus signs after the first cut
    };
    for (const auto& c : cases) {
        const FeedCut cut = cutFeed(c.current, c.forecast);
        EXPECT_FALSE(cut.pieces) << c.current << " / " << c.forecast;
        EXPECT_FALSE(cut.failure.empty());
    }
}

class Document : public testing::Test {
protected:
    std::string Load(const std::string& xml) {
        const std::string path = dir.file("doc.xml");
        writeFile(path, xml);
        // SetActive(true) loads the file that FileName points to, so the file is written and the
        // name set before it.
        document.FileName = path;
        document.SetActive(true);
        return path;
    }
    TempDir dir;
    TXMLDocument document;
};

TEST_F(Document, CountsChildNodesAsDelivered) {
    Load("<?xml version=\"1.0\"?>\n<r>\n  <a/>\n  <!-- note -->\n  text &amp; more\n  <b>x</b>\n  <?pi data?>\n</r>");
    const TXMLNode root = document.DocumentElement();
    EXPECT_EQ(root.ChildCount(), 5);  // a, comment, text, b, instruction; blank text dropped
    EXPECT_EQ(root.Child(1).Text(), " note ");
    // Wholly blank text is dropped, but text with content keeps the line breaks and indents around
    // it.
    EXPECT_EQ(root.Child(2).Text(), "\n  text & more\n  ");
    EXPECT_EQ(root.Child(3).Text(), "x");
    // An index or a name that is not there gives an empty node, and asking that node further gives
    // empty answers, so a caller may chain the steps and test the end.
    EXPECT_FALSE(root.Child(5));
    EXPECT_FALSE(root.Child(-1));
    EXPECT_EQ(root.Element("b").Text(), "x");
    EXPECT_FALSE(root.Element("missing"));
    EXPECT_FALSE(root.Element("missing").Child(0));
    EXPECT_EQ(root.Element("missing").Text(), "");
}

TEST_F(Document, TextIsWindows1251WithEscapesResolved) {
    // Escapes are resolved once: the escaped ampersand before deg leaves a degree entity standing
    // in the text, while character 176 becomes the sign itself.
    Load("<r><d>&lt;img src=\"u\"/&gt;Враца 50&amp;deg;F &#176;</d></r>");
    EXPECT_EQ(document.DocumentElement().Element("d").Child(0).Text(),
              std::string("<img src=\"u\"/>Враца 50&deg;F °"_cp));
}

TEST_F(Document, DeepNestingIsWalkedWithoutRecursion) {
    // Deep enough that a function calling itself for each level could run out of stack.
    constexpr int kDepth = 100000;
    std::string xml = "<r><d>";
    for (int i = 0; i < kDepth; ++i) xml += "<b>";
    xml += "x &amp; y";
    for (int i = 0; i < kDepth; ++i) xml += "</b>";
    Load(xml + "tail</d></r>");
    const TXMLNode d = document.DocumentElement().Element("d");
    // An element's text joins that of everything below it in document order; Child(0) leaves out
    // the tail, which is a node of its own.
    EXPECT_EQ(d.Text(), "x & ytail");
    EXPECT_EQ(d.Child(0).Text(), "x & y");
}

TEST_F(Document, DeclaredEightBitEncodingsAreConverted) {
    const std::string text = "Мъгла над Сибирь, шофьор °";
    for (const char* encoding : {"windows-1251", "KOI8-R", "cp1251", "ISO-8859-5"}) {
        // Single quotes and a blank before the closing mark are legal in the declaration and must
        // not hide the encoding.
        std::string bytes = "<?xml version=\"1.0\" encoding='" + std::string(encoding) + "' ?><r><d>";
        // ISO-8859-5 has no degree sign, so the text goes without it there.
        const std::string wanted = std::string(encoding) == "ISO-8859-5" ? "Мъгла над Сибирь, шофьор" : text;
        // The document's own bytes in its encoding, made with the system's converter.
        FILE* pipe = ::popen(("printf '%s' '" + wanted + "' | iconv -f UTF-8 -t " + encoding).c_str(), "r");
        char buf[256];
        for (std::size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) bytes.append(buf, n);
        if (pipe) ::pclose(pipe);
        Load(bytes + "</d></r>");
        EXPECT_EQ(document.DocumentElement().Element("d").Text(), cp1251::FromUtf8(wanted)) << encoding;
        // Unloads, so that the next round starts from an inactive document.
        document.SetActive(false);
    }
    // Unicode and Latin-1 stay with the reader.
    Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xB0</r>");
    // Byte B0 is the degree sign in Latin-1 and in Windows-1251 alike, so it comes out as it went
    // in.
    EXPECT_EQ(document.DocumentElement().Text(), "\xB0");
}

TEST_F(Document, UnknownOrMismatchedEncodingsEndAsUnreadableNamingTheEncoding) {
    // An unknown name, a name with a converter's option attached, and a Shift_JIS byte that opens
    // a pair but finds no valid second byte.
    for (const char* bytes : {"<?xml version=\"1.0\" encoding=\"x-martian\"?><r/>",
                              "<?xml version=\"1.0\" encoding=\"UTF-7//TRANSLIT\"?><r/>",
                              "<?xml version=\"1.0\" encoding=\"SHIFT_JIS\"?><r>\x82</r>"}) {
        writeFile(dir.file("bad.xml"), bytes);
        document.FileName = dir.file("bad.xml");
        // Written out instead of EXPECT_THROW because the message is checked as well; getting past
        // SetActive is the failure.
        try {
            document.SetActive(true);
            ADD_FAILURE() << bytes;
        } catch (const EDOMParseError& e) {
            EXPECT_NE(std::string(e.what()).find("encoding \""), std::string::npos) << e.what();
        }
        EXPECT_FALSE(document.Active());
    }
}

TEST_F(Document, UnreadableFilesRaiseAndLeaveItInactive) {
    // An empty file, plain text, a tag left open and two root elements.
    for (const char* bytes : {"", "not xml", "<r><a></r>", "<r/><r/>"}) {
        writeFile(dir.file("bad.xml"), bytes);
        document.FileName = dir.file("bad.xml");
        EXPECT_THROW(document.SetActive(true), EDOMParseError) << bytes;
        EXPECT_FALSE(document.Active());
        EXPECT_FALSE(document.DocumentElement());
    }
    document.SetActive(false);
    document.FileName = dir.file("missing.xml");
    EXPECT_THROW(document.SetActive(true), EDOMParseError);
}

TEST_F(Document, DeactivatingUnloads) {
    Load("<r><a/></r>");
    EXPECT_TRUE(document.Active());
    document.SetActive(false);
    EXPECT_FALSE(document.Active());
    EXPECT_FALSE(document.DocumentElement());
}

// The feeds of the sample server, read through the one path the widget uses.
class ServedFeed : public SampleServerSuite<> {
protected:
    FeedPieces Read(const std::string& path) {
        downloadUrlToFile(server_->url(path), file);
        return readFeedFile(document, file);
    }
    TempDir dir;
    std::string file = dir.file("feed.xml");
    TXMLDocument document;
};

TEST_F(ServedFeed, BuiltInCityFeedCuts) {
    const FeedPieces pieces = Read("/weather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss");
    EXPECT_EQ(pieces.iconUrl, server_->url("/icons/cloudy.gif"));
    EXPECT_EQ(pieces.condition, "Mostly Cloudy");
    EXPECT_EQ(pieces.fahrenheit, 50);
    EXPECT_EQ(pieces.lines[0], "Tonight: Partly Cloudy, Low 37&deg;F ");
    // The document stays loaded after the cut, and unloading is left to the caller.
    EXPECT_TRUE(document.Active());
}

TEST_F(ServedFeed, EveryOddShapeIsAnUnreadableFeed) {
    for (const char* kind :
         {"few-children", "no-description", "no-quote", "no-comma", "no-digits", "few-hyphens", "not-xml"}) {
        EXPECT_THROW(Read(std::string("/odd/") + kind), EFeedUnreadable) << kind;
    }
    for (const char* path : {"/fault/404", "/fault/empty", "/fault/cut/100"}) {
        EXPECT_THROW(Read(path), EFeedUnreadable) << path;
    }
    EXPECT_THROW(readFeedFile(document, dir.file("never-downloaded.xml")), EFeedUnreadable);
}

// oblakin-feed prints what the widget would show; it is built beside the tests.
std::string FeedTool() { return std::string(OBLAKIN_BINARY_DIR) + "/bin/oblakin-feed"; }

// Runs the tool through the shell. The quotes round the argument keep ampersands and blanks in an
// address whole; env stays unquoted in front, where the shell takes it as a variable for this one
// command. status is the raw value from pclose, not the exit code, or -1 when the pipe could not
// be opened.
std::string RunFeedTool(const std::string& argument, int& status, const std::string& env = "") {
    std::string out;
    FILE* pipe = ::popen((env + " '" + FeedTool() + "' '" + argument + "'").c_str(), "r");
    char buf[4096];
    for (std::size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    status = pipe ? ::pclose(pipe) : -1;
    return out;
}

TEST_F(ServedFeed, FeedToolPrintsTheTranslatedForecastAsJson) {
    if (!std::ifstream(FeedTool())) GTEST_SKIP() << "oblakin-feed not built";
    int status = 0;
    const std::string out = RunFeedTool(server_->url("/weather/rss/local/BUXX0008"), status);
    EXPECT_EQ(status, 0);
    // 50 F is 10 C, and 37 F is 2.8 and so 3.
    EXPECT_EQ(out, "{\"icon\": \"" + server_->url("/icons/cloudy.gif") +
                       "\", \"condition\": \"Предимно Облачно\", \"celsius\": 10, \"lines\": ["
                       "\"Тази вечер: Частично Облачно, Най-ниска температура 3°C \", "
                       "\"Утре: Малко Валежи, Най-висока температура 15°C \", "
                       "\"Сряда: Дъжд\\n\\rСняг, Най-висока температура 4°C Най-ниска температура 0°C \"]}\n");

    // A local file needs no temporary directory, even where none can be made.
    downloadUrlToFile(server_->url("/feed/-40"), file);
    // -40 is the same on both scales, so the row shows the minus sign surviving the whole way.
    EXPECT_NE(RunFeedTool(file, status, "TMPDIR=/nonexistent").find("\"celsius\": -40,"), std::string::npos);
    EXPECT_EQ(status, 0);
    // A typed address with Cyrillic letters and a blank.
    EXPECT_NE(RunFeedTool(server_->url("/local/Велико Търново"), status).find("\"celsius\": 10,"), std::string::npos);
    EXPECT_EQ(status, 0);
}

// The cause comes first in the error text; 2 when the server could not be reached, 1 when what
// came is no readable feed.
TEST_F(ServedFeed, FeedToolNamesTheCauseOfAFailure) {
    if (!std::ifstream(FeedTool())) GTEST_SKIP() << "oblakin-feed not built";
    // A 503 and a 404 both give "HTTP status" as the cause but differ in the exit code: a 5xx
    // counts with the failures to reach the server, a 404 with the unreadable answers.
    const struct {
        std::string source;
        const char* cause;
        int exit;
    } cases[] = {
        {"http://127.0.0.1:1/feed", "no connection", 2},
        {server_->url("/fault/503"), "HTTP status", 2},
        {server_->url("/fault/status-feed/500"), "HTTP status", 2},
        {server_->url("/fault/endless"), "too large", 2},
        {server_->url("/fault/404"), "HTTP status", 1},
        {server_->url("/odd/no-comma"), "not a feed", 1},
        {server_->url("/encoded/x-unknown"), "not a feed", 1},
        {dir.file("never-downloaded.xml"), "not a feed", 1},
    };
    for (const auto& c : cases) {
        int status = 0;
        const std::string out = RunFeedTool(c.source, status);
        // rfind from position 0 can match at the very start alone, which makes this a test for a
        // prefix.
        EXPECT_EQ(out.rfind(std::string("{\"error\": \"") + c.cause, 0), 0u) << out;
        EXPECT_NE(out.find(std::string("\"cause\": \"") + c.cause + "\"}"), std::string::npos) << out;
        // WEXITSTATUS has a meaning only after a normal exit.
        ASSERT_TRUE(WIFEXITED(status)) << c.source;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.source;
    }
}

TEST_F(ServedFeed, FeedToolStoppedMidwayLeavesNothingBehind) {
    if (!std::ifstream(FeedTool())) GTEST_SKIP() << "oblakin-feed not built";
    for (const int signal : {SIGTERM, SIGINT}) {
        // A new directory for each signal, so that anything found in it was left by this run.
        TempDir tmp;
        // Started with fork and exec, not popen, so that pid is the tool itself and the signal
        // does not go to a shell.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("TMPDIR", tmp.path().c_str(), 1);
            const std::string tool = FeedTool();
            const std::string url = server_->url("/fault/trickle/1");
            ::execl(tool.c_str(), tool.c_str(), url.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Wait until the download has started writing into its temporary directory.
        bool started = false;
        // Up to 100 waits of 50 ms, five seconds of sleep in all. A file with bytes in it shows
        // that the transfer is under way and that there is something to clean up.
        for (int i = 0; i < 100 && !started; ++i) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
                started = started || (entry.is_regular_file() && entry.file_size() > 0);
            }
            if (!started) ::usleep(50000);
        }
        // EXPECT and not ASSERT, so that the child is still stopped and waited for below.
        EXPECT_TRUE(started);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The tool has to end by the signal itself, not by an exit code, and still clear its
        // directory first.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "signal " << signal;
    }
}

}  // namespace
