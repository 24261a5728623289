// The small control kinds: bitmap painting, the up-down's range, labels that size to their text.
#include <QApplication>

#include <gtest/gtest.h>

#include "app/BitmapImage.h"
#include "app/Controls.h"

namespace {

// A 2 x 2 bitmap whose bottom-left pixel is the transparent colour, in every pixel format.
TBitmap Checker(TPixelFormat pf) {
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(2, 2);
    if (pf == pf24bit) {
        const TRGB c[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {10, 20, 30}};
        for (int i = 0; i < 4; ++i) {
            // Pixels run row by row, three bytes each, stored blue, green, red. Index 2 gives row
            // 1, offset 0: the green bottom-left one.
            std::uint8_t* p = b.ScanLine(i / 2) + 3 * (i % 2);
            p[0] = c[i].b, p[1] = c[i].g, p[2] = c[i].r;
        }
        return b;
    }
    const TPaletteEntry pal[2] = {{10, 20, 30, 0}, {255, 255, 255, 0}};
    b.SetPalette(pal);
    // Top row 1 0, bottom row 0 1: the bottom-left is index 0.
    const int bits = BitsPerPixel(pf);
    // Packs pixels from the high bits down. With 4 bits, x = 0 shifts by 4 and x = 1 by 0 in the
    // same byte; with 1 bit, x = 1 shifts by 6. Values are only OR-ed in, so the rows must still
    // be zero and each pixel set once.
    auto put = [&](int x, int y, int v) {
        std::uint8_t* row = b.ScanLine(y);
        const int shift = 8 - bits - (x * bits) % 8;
        row[x * bits / 8] = static_cast<std::uint8_t>(row[x * bits / 8] | (v << shift));
    };
    put(0, 0, 1), put(1, 1, 1);
    return b;
}

TEST(BitmapImage, EveryPixelFormatPaintsItsColoursAndClearsTheTransparentOne) {
    struct Case {
        TPixelFormat pf;
        QRgb topLeft, bottomLeft;
    } cases[] = {{pf1bit, qRgb(255, 255, 255), qRgb(10, 20, 30)},
                 {pf4bit, qRgb(255, 255, 255), qRgb(10, 20, 30)},
                 {pf8bit, qRgb(255, 255, 255), qRgb(10, 20, 30)},
                 {pf24bit, qRgb(255, 0, 0), qRgb(0, 255, 0)}};
    for (const Case& c : cases) {
        const TBitmap b = Checker(c.pf);
        const QImage opaque = ToQImage(b, false);
        ASSERT_EQ(opaque.size(), QSize(2, 2));
        EXPECT_EQ(opaque.pixel(0, 0), c.topLeft) << c.pf;
        EXPECT_EQ(opaque.pixel(0, 1), c.bottomLeft) << c.pf;
        const QImage keyed = ToQImage(b, true);
        // A 1-bit bitmap's transparent colour is white; the others take the bottom-left pixel.
        const QRgb key = c.pf == pf1bit ? qRgb(255, 255, 255) : c.bottomLeft;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                // Compared both ways, so a key pixel left opaque and another pixel wrongly cleared
                // both fail. For 1 bit the two white pixels clear, for 4 and 8 bits the two dark
                // ones, for 24 bits only the green one.
                EXPECT_EQ(qAlpha(keyed.pixel(x, y)) == 0, opaque.pixel(x, y) == key) << c.pf << " " << x << "," << y;
            }
        }
    }
}

TEST(BitmapImage, IndicesPastThePaletteComeOutBlack) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(1, 1);
    // An index beyond the palette must give a defined colour instead of a read past its end.
    b.ScanLine(0)[0] = 200;  // the palette below has one entry
    const TPaletteEntry pal[1] = {{1, 2, 3, 0}};
    b.SetPalette(pal);
    EXPECT_EQ(ToQImage(b, false).pixel(0, 0), qRgb(0, 0, 0));
}

TEST(BitmapImage, RoundTripThroughQImageKeepsColours) {
    QImage image(3, 1, QImage::Format_RGB32);
    // The channels differ within a pixel, so swapped red and blue would show, and values one apart
    // would expose any rounding of colours.
    image.setPixel(0, 0, qRgb(0, 128, 0)), image.setPixel(1, 0, qRgb(1, 2, 3)),
        image.setPixel(2, 0, qRgb(255, 254, 253));
    const QImage back = ToQImage(FromQImage(image), false);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.pixel(x, 0), image.pixel(x, 0));
}

TEST(Controls, ImageSizesToItsPictureAndCopiesAnother) {
    QWidget parent;
    TImage a(&parent), b(&parent);
    a.AutoSize = true;
    auto bitmap = std::make_unique<TBitmap>(Checker(pf8bit));
    a.Picture.SetGraphic(std::move(bitmap));
    EXPECT_EQ(a.size(), QSize(2, 2));
    b.AssignPicture(a);
    ASSERT_NE(b.Picture.Graphic(), nullptr);
    // The copy has its own graphic, so replacing or clearing the picture of one control cannot
    // leave the other with a dangling pointer.
    EXPECT_NE(b.Picture.Graphic(), a.Picture.Graphic());
    EXPECT_EQ(b.PaintedImage().pixel(0, 0), a.PaintedImage().pixel(0, 0));
    a.Picture.SetGraphic(nullptr);
    EXPECT_TRUE(a.PaintedImage().isNull());
}

TEST(Controls, UpDownStepsWithinItsRangeAndCanBeRefused) {
    QWidget parent;
    TUpDown u(&parent);
    u.SetRange(1, 20);
    // A position outside the range is clamped, not rejected: 25 becomes 20.
    u.SetPosition(25);
    EXPECT_EQ(u.Position(), 20);
    int asked = 0;
    bool allow = true;
    int seen = 0;
    // The new position is already in force when the handler runs, which is why seen is 19 after a
    // step down from 20. A refusal therefore has to put the old value back.
    u.OnChanging = [&](bool, bool& ok) {
        ++asked;
        seen = u.Position();
        ok = allow;
    };
    u.Click(true);  // at the top: no wrap, nothing asked
    EXPECT_EQ(u.Position(), 20);
    EXPECT_EQ(asked, 0);
    u.Click(false);
    EXPECT_EQ(seen, 19);
    EXPECT_EQ(u.Position(), 19);
    allow = false;
    u.Click(false);
    EXPECT_EQ(u.Position(), 19);
    // Two steps down were asked about, one allowed and one refused; the click at the top limit was
    // not.
    EXPECT_EQ(asked, 2);
}

TEST(Controls, AutoSizedLabelFollowsItsCaptionAndKeepsItsCorner) {
    QWidget parent;
    TLabel l(&parent);
    l.setGeometry(10, 20, 5, 5);
    l.setText(QStringLiteral("a much longer caption"));
    EXPECT_EQ(l.pos(), QPoint(10, 20));
    const int wide = l.width();
    // A loose bound, since the exact width depends on the font. It only has to show growth from
    // the initial 5.
    EXPECT_GT(wide, 50);
    l.setText(QStringLiteral("a"));
    EXPECT_LT(l.width(), wide);
    TLabel fixed(&parent);
    // Switched off before the text is set, because setting the text is what resizes a label.
    fixed.AutoSize = false;
    fixed.setGeometry(0, 0, 257, 13);
    fixed.setText(QStringLiteral("x"));
    EXPECT_EQ(fixed.size(), QSize(257, 13));
}

}  // namespace
