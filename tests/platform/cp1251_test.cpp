#include <gtest/gtest.h>

#include "platform/Cp1251.h"

TEST(Cp1251, LiteralsAreWindows1251Bytes) {
    EXPECT_EQ("да"_cp, std::string_view("\xE4\xE0", 2));
    EXPECT_EQ("Ёё№°"_cp, std::string_view("\xA8\xB8\xB9\xB0", 4));
}

TEST(Cp1251, RoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(cp1251::FromUtf8(cp1251::ToUtf8(all)), all);
}

TEST(Cp1251, UnmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(cp1251::FromUtf8("a\xE2\x82\xACz"), "a\x88z");  // the euro sign has a byte
    EXPECT_EQ(cp1251::FromUtf8("\xE4\xB8\xAD"), "?");         // a CJK character has none
    EXPECT_EQ(cp1251::FromUtf8("\xC3"), "?");                 // cut sequence
}
