// The icons are GIF files the widget's own decoder reads: 31 x 31, the background (bottom-left
// pixel) see-through, and something drawn on it.
#include <gtest/gtest.h>

#include "bridge/Icons.h"
#include "gif/GIF.h"
#include "platform/Stream.h"

TEST(Icons, EachDecodesToADrawnIconOnItsTransparentBackground) {
    const auto icons = drawIcons();
    ASSERT_GE(icons.size(), 10u);
    for (const auto& [name, bytes] : icons) {
        SCOPED_TRACE(name);
        ASSERT_GE(bytes.size(), 6u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
        TMemoryStream in(bytes);
        TGifBitmap bitmap;
        bitmap.LoadFromStream(in);
        ASSERT_EQ(bitmap.Width(), kIconSize);
        ASSERT_EQ(bitmap.Height(), kIconSize);
        const TRGB background = bitmap.PixelColor(0, kIconSize - 1);
        // The writer's colour reduction may move the sky colour a little.
        EXPECT_NEAR(background.r, 192, 6);
        EXPECT_NEAR(background.g, 220, 6);
        EXPECT_NEAR(background.b, 240, 6);
        for (const auto& [x, y] : {std::pair{0, 0}, {kIconSize - 1, 0}, {kIconSize - 1, kIconSize - 1}})
            EXPECT_EQ(bitmap.PixelColor(x, y), background) << "corner " << x << "," << y;
        int drawn = 0;
        for (int y = 0; y < kIconSize; ++y)
            for (int x = 0; x < kIconSize; ++x) drawn += !(bitmap.PixelColor(x, y) == background);
        EXPECT_GT(drawn, 80);
        EXPECT_LT(drawn, kIconSize * kIconSize - 100);
    }
}

TEST(Icons, TheGifMarksTheBackgroundTransparent) {
    const auto icons = drawIcons();
    const auto& bytes = icons.at("sunny");
    // Graphic control extension: 21 F9 04 flags delay(2) index 00; flag bit 0 = transparent.
    const std::string s(bytes.begin(), bytes.end());
    const auto gce = s.find("\x21\xF9\x04");
    ASSERT_NE(gce, std::string::npos);
    EXPECT_EQ(bytes[gce + 3] & 1, 1);
    TMemoryStream in(bytes);
    TGifBitmap bitmap;
    bitmap.LoadFromStream(in);
    EXPECT_EQ(bitmap.PixelIndex(0, kIconSize - 1), bytes[gce + 6]);
}
