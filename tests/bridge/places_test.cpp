// Feed address segments: built-in codes, coordinates, names in UTF-8 or Windows-1251, refusals.
#include <gtest/gtest.h>

#include "bridge/Places.h"

namespace {

struct Expect {
    enum Kind { kRefused, kPlace, kName } kind;
    std::string text;  // the place's title or the name to look up
};

// Flattens the optional variant from parsePlace into a kind and one string, so the tables below
// can compare every outcome with plain equality. A refused segment gives an empty text. The last
// line uses std::get, which throws if the variant holds neither of the two alternatives, so an
// added alternative would fail the tests.
Expect Read(std::string_view segment) {
    const auto q = parsePlace(segment);
    if (!q) return {Expect::kRefused, {}};
    if (const auto* p = std::get_if<Place>(&*q)) return {Expect::kPlace, p->title};
    return {Expect::kName, std::get<PlaceName>(*q).text};
}

TEST(Places, SegmentsAndWhatTheyName) {
    struct Case {
        std::string segment;
        Expect::Kind kind;
        std::string text;
    };
    // Built-in codes match in either case, coordinates come back with two decimals ("43, 25"
    // becomes "43.00,25.00") and names lose their outer spaces. The NUL case passes its length, 6,
    // since a plain literal would stop at the NUL. The pair of long names shows that kMaxPlaceName
    // itself is still accepted.
    const Case cases[] = {
        {"BUXX0008", Expect::kPlace, "Враца"},
        {"buxx0011", Expect::kPlace, "Русе"},
        {"43.08,25.63", Expect::kPlace, "43.08,25.63"},
        {"-33.9,151.2", Expect::kPlace, "-33.90,151.20"},
        {"43, 25", Expect::kPlace, "43.00,25.00"},
        {"91,25", Expect::kRefused, ""},  // no such latitude
        {"43.1,180.5", Expect::kRefused, ""},
        {"Велико Търново", Expect::kName, "Велико Търново"},
        {"\xC2\xE5\xEB\xE8\xEA\xEE \xD2\xFA\xF0\xED\xEE\xE2\xEE", Expect::kName, "Велико Търново"},  // Windows-1251
        {"  Paris ", Expect::kName, "Paris"},
        {"1.2.3,4", Expect::kName, "1.2.3,4"},  // not coordinates: looked up, found nowhere
        {"", Expect::kRefused, ""},
        {"   ", Expect::kRefused, ""},
        {"..", Expect::kRefused, ""},
        {"../etc/passwd", Expect::kRefused, ""},
        {"a\\b", Expect::kRefused, ""},
        {std::string("So\0fia", 6), Expect::kRefused, ""},
        {"line\nbreak", Expect::kRefused, ""},
        {std::string(kMaxPlaceName, 'a'), Expect::kName, std::string(kMaxPlaceName, 'a')},
        {std::string(10000, 'a'), Expect::kRefused, ""},
    };
    for (const Case& c : cases) {
        const Expect e = Read(c.segment);
        // The segment is cut to 40 bytes in the message, because one case is 10000 letters long.
        EXPECT_EQ(e.kind, c.kind) << c.segment.substr(0, 40);
        EXPECT_EQ(e.text, c.text) << c.segment.substr(0, 40);
    }
}

TEST(Places, PercentDecoding) {
    EXPECT_EQ(percentDecode("%D0%92%d0%b0 x%2Fy"), "\xD0\x92\xD0\xB0 x/y");
    // The expected value is built with a count because the literal "\0" would convert to an empty
    // string and hide a lost NUL.
    EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
    // Each percent sign needs two hexadecimal digits after it. In "%%41" the first sign is
    // followed by "%4", so the whole text fails although "%41" alone would decode.
    for (const char* bad : {"%", "%4", "abc%", "%G0", "%%41"}) EXPECT_FALSE(percentDecode(bad)) << bad;
}

TEST(Places, Utf8IsCheckedStrictly) {
    EXPECT_TRUE(isUtf8("Враца ✓ 😀"));
    // In order: overlong forms in two and in three bytes, a surrogate, a value past U+10FFFF, a
    // lead byte without its continuation, and a byte that UTF-8 never uses.
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xD0", "\xFF"})
        EXPECT_FALSE(isUtf8(bad));
}

std::string Repeat(std::string_view s, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += s;
    return out;
}

TEST(Places, LongNamesFromTheSearchAreCutAtACharacterBoundary) {
    // The limit is 200 bytes, not characters. After the "a", 99 two-byte letters reach 199 and one
    // more would end at 201. Of the three-byte signs 66 fit, making 198, and 50 four-byte ones
    // fill the 200 exactly.
    const struct {
        std::string name;
        std::size_t length;  // after the cut
    } cases[] = {
        {std::string(900000, 'a'), 200},  {std::string(200, 'a'), 200},
        {"a" + Repeat("Я", 450000), 199},  // two-byte letters after a one-byte one
        {Repeat("€", 70), 198},           {Repeat("😀", 60), 200},
    };
    for (const auto& c : cases) {
        const std::string cut = shortPlaceName(c.name);
        EXPECT_EQ(cut.size(), c.length) << c.name.substr(0, 8);
        EXPECT_TRUE(isUtf8(cut)) << c.name.substr(0, 8);
        // The cut text must be a prefix of the name, so nothing such as an ellipsis may be added.
        EXPECT_EQ(c.name.compare(0, cut.size(), cut), 0);
    }
}

TEST(Places, TheEightBuiltInCodesOfTheCatalogue) {
    const auto places = builtInPlaces();
    ASSERT_EQ(places.size(), 8u);
    for (const auto& p : places) {
        EXPECT_TRUE(p.code.starts_with("BUXX"));
        // The two ranges do not overlap, so a latitude and longitude swapped in the table would
        // fail here too.
        EXPECT_GT(p.at.latitude, 41);  // all in Bulgaria
        EXPECT_LT(p.at.latitude, 44.3);
        EXPECT_GT(p.at.longitude, 22);
        EXPECT_LT(p.at.longitude, 28.7);
    }
}

}  // namespace
