// The one percent-encoder, in each of its keep sets, and the log lines made with it.
#include <gtest/gtest.h>

#include <string>

#include "platform/LogLine.h"
#include "platform/PercentEncode.h"

namespace {

using namespace std::string_literals;

TEST(PercentEncode, EachKeepSet) {
    struct Case {
        std::string in;
        PercentKeep keep;
        std::string out;
    };
    const Case cases[] = {
        // A query value: only letters, digits and -._~ stay.
        {"Veliko Tarnovo", PercentKeep::Unreserved, "Veliko%20Tarnovo"},
        {"Велико", PercentKeep::Unreserved, "%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE"},
        {"a-b.c_d~e09AZ", PercentKeep::Unreserved, "a-b.c_d~e09AZ"},
        {"a&b=c/d?e%f#g+h", PercentKeep::Unreserved, "a%26b%3Dc%2Fd%3Fe%25f%23g%2Bh"},
        {"So\0fia"s, PercentKeep::Unreserved, "So%00fia"},
        {"", PercentKeep::Unreserved, ""},
        // A typed address: "%" and the delimiters stay, so an encoded address is sent as it is.
        {"http://h/a\"b<c>\\d\x7f\te", PercentKeep::UrlText, "http://h/a%22b%3Cc%3E%5Cd%7F%09e"},
        {"http://h/x?x=1&y=%41#top", PercentKeep::UrlText, "http://h/x?x=1&y=%41#top"},
        {"http://h/В Т^`{|}", PercentKeep::UrlText, "http://h/%D0%92%20%D0%A2%5E%60%7B%7C%7D"},
        {"\xff", PercentKeep::UrlText, "%FF"},
        // A log field: printable ASCII but its quotes.
        {"GET \"/a b%7F\"", PercentKeep::LogText, "GET %22/a b%7F%22"},
        {"\x01\xff\r\n\0"s, PercentKeep::LogText, "%01%FF%0D%0A%00"},
    };
    for (const Case& c : cases) EXPECT_EQ(percentEncode(c.in, c.keep), c.out) << c.in;
}

TEST(LogLine, OneLineOfPrintableTextCutAtItsBound) {
    EXPECT_EQ(logSafe("No forecast: \"x\"\n\x01"), "No forecast: %22x%22%0A%01");
    EXPECT_EQ(logSafe(std::string(300, 'a')), std::string(300, 'a'));
    EXPECT_EQ(logSafe(std::string(301, 'a')), std::string(300, 'a') + "...");
    // The bound is on the text, before it is encoded.
    EXPECT_EQ(logSafe("\xD0\x92\xD0\xB5\xD0\xBB", 4), "%D0%92%D0%B5...");
}

}  // namespace
