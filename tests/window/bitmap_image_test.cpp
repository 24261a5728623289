// Bitmaps made into images for painting.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>

#include "app/BitmapImage.h"
#include "app/Controls.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"

namespace {

// 72 million pixels: 9 MB as a 1-bit bitmap, but 288 MB as an image.
TBitmap HugeBitmap() {
    TBitmap huge;
    huge.SetPixelFormat(pf1bit);
    huge.SetSize(65535, 1100);
    return huge;
}

TEST(BitmapImage, BitmapTooBigForAnImageGivesANullImage) {
    const TBitmap huge = HugeBitmap();
    EXPECT_TRUE(ToQImage(huge, false).isNull());
    EXPECT_TRUE(ToQImage(huge, true).isNull());
    EXPECT_TRUE(ToQImage(TBitmap(), false).isNull());
}

// Setting such a picture raises an error for the handler to show; the control then paints
// nothing and a picture that fits is shown again.
TEST(BitmapImage, PictureTooBigToShowIsAnErrorNotACrash) {
    TImage image(nullptr);
    image.resize(40, 40);
    EXPECT_THROW(image.Picture.SetGraphic(std::make_unique<TBitmap>(HugeBitmap())), EOutOfResources);
    EXPECT_FALSE(image.grab().isNull());

    TBitmap small;
    small.SetPixelFormat(pf8bit);
    small.SetSize(4, 4);
    image.Picture.SetGraphic(std::make_unique<TBitmap>(small));
    EXPECT_FALSE(image.PaintedImage().isNull());
}

}  // namespace
