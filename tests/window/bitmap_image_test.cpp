// Bitmaps made into images for painting.
#include <gtest/gtest.h>

#include "app/BitmapImage.h"
#include "platform/Bitmap.h"

namespace {

TEST(BitmapImage, BitmapTooBigForAnImageGivesANullImage) {
    // 72 million pixels: 9 MB as a 1-bit bitmap, but 288 MB as an image.
    TBitmap huge;
    huge.SetPixelFormat(pf1bit);
    huge.SetSize(65535, 1100);
    EXPECT_TRUE(ToQImage(huge, false).isNull());
    EXPECT_TRUE(ToQImage(huge, true).isNull());
    EXPECT_TRUE(ToQImage(TBitmap(), false).isNull());
}

}  // namespace
