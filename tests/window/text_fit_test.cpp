// Numbers that must fit what they are printed on: the tray icon's temperature at every size
// and pixel ratio a tray asks for, and the temperature on the thermometer's bulb; and the tray
// temperature readable on any panel colour.
#include <QPainter>

#include <cmath>

#include "FormFixture.h"

namespace {

const char* const kTemperatures[] = {"??", "5", "-5", "38", "-18", "-40"};

// Bounding box of the pixels that are inked: by default those that are not transparent.
QRect Ink(const QImage& image, bool (*inked)(QRgb) = [](QRgb p) { return qAlpha(p) > 0; }) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inked(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The tray icon's letters without the dark halo around them: they are white, so any red in a
// pixel is theirs.
bool Letter(QRgb p) { return qRed(p) > 0; }

TEST(TextFit, TrayTextIsAsLargeAsFitsAndNeverCut) {
    for (const char* text : kTemperatures) {
        for (int size : {16, 22, 24, 32, 48}) {
            for (qreal dpr : {1.0, 1.25, 2.0}) {
                const QImage icon = TTextTrayIcon::DrawText(QString::fromLatin1(text), QSize(size, size), dpr);
                const int device = qRound(size * dpr);
                ASSERT_EQ(icon.size(), QSize(device, device)) << text << " " << size << "@" << dpr;
                EXPECT_EQ(icon.devicePixelRatio(), dpr);
                const QRect ink = Ink(icon, Letter);
                ASSERT_FALSE(ink.isEmpty()) << text;
                // No letter reaches the edge: a cut glyph would. The halo may.
                EXPECT_TRUE(QRect(1, 1, device - 2, device - 2).contains(ink))
                    << text << " " << size << "@" << dpr << ": ink " << ink.x() << "," << ink.y() << " "
                    << ink.width() << "x" << ink.height();
                // As large as fits: the ink fills the icon's width or most of its height.
                EXPECT_TRUE(ink.width() >= device * 0.6 || ink.height() >= device * 0.5)
                    << text << " " << size << "@" << dpr << ": ink " << ink.width() << "x" << ink.height();
            }
        }
    }
}

// What the tray gets from the icon is drawn for its size, not scaled from a small picture.
TEST(TextFit, TrayIconAnswersEverySizeAskedFor) {
    TTextTrayIcon tray;
    tray.SetText(QStringLiteral("-18"));
    const QPixmap big = tray.Icon().pixmap(QSize(48, 48), 2.0);
    EXPECT_EQ(big.size(), QSize(96, 96));
    EXPECT_EQ(big.toImage().convertToFormat(QImage::Format_ARGB32),
              TTextTrayIcon::DrawText(QStringLiteral("-18"), QSize(48, 48), 2.0).convertToFormat(QImage::Format_ARGB32));
}

// Relative luminance (sRGB) and the contrast ratio of two luminances, 1 to 21.
double Luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Laid on a black, dark grey, mid grey, white or coloured panel, the letters stand apart from
// the pixels right around them (the panel itself, or the halo).
TEST(TrayContrast, LettersStandOutOnEveryPanel) {
    const QColor panels[] = {QColor(QRgb(0x000000)), QColor(QRgb(0x303030)), QColor(QRgb(0x808080)), QColor(QRgb(0xffffff)),
                             QColor(QRgb(0x1c71d8)), QColor(QRgb(0xe01b24)), QColor(QRgb(0xf6d32d)), QColor(QRgb(0x33d17a))};
    for (const char* text : kTemperatures) {
        for (int size : {16, 22, 24}) {
            for (qreal dpr : {1.0, 2.0}) {
                QImage icon = TTextTrayIcon::DrawText(QString::fromLatin1(text), QSize(size, size), dpr)
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                icon.setDevicePixelRatio(1);  // laid pixel for pixel on the panel below
                const int w = icon.width(), h = icon.height();
                // Letters: pixels at least half covered by them; around: pixels they do not touch
                // at all, next to a letter pixel.
                const auto letter = [&](int x, int y) {
                    return x >= 0 && y >= 0 && x < w && y < h && qRed(icon.pixel(x, y)) >= 128;
                };
                for (const QColor& panel : panels) {
                    QImage shown(icon.size(), QImage::Format_RGB32);
                    shown.fill(panel);
                    QPainter(&shown).drawImage(0, 0, icon);
                    double letters = 0, around = 0;
                    int nLetters = 0, nAround = 0;
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x) {
                            const double l = Luminance(shown.pixel(x, y));
                            if (letter(x, y)) {
                                letters += l;
                                ++nLetters;
                            } else if (qRed(icon.pixel(x, y)) == 0) {
                                bool next = false;
                                for (int dy = -1; dy <= 1; ++dy)
                                    for (int dx = -1; dx <= 1; ++dx) next |= letter(x + dx, y + dy);
                                if (next) {
                                    around += l;
                                    ++nAround;
                                }
                            }
                        }
                    }
                    ASSERT_GT(nLetters, 0) << text << " " << size << "@" << dpr;
                    ASSERT_GT(nAround, 0) << text << " " << size << "@" << dpr;
                    EXPECT_GE(Contrast(letters / nLetters, around / nAround), 7.0)
                        << text << " " << size << "@" << dpr << " on " << panel.name().toStdString();
                }
            }
        }
    }
}

class BulbNumber : public FormFixture {};

TEST_F(BulbNumber, TemperatureStaysInsideTheBulb) {
    TForm1& f = form();
    // The bulb: a circle of radius 15 around (18, 131) of the thermometer picture.
    const QPointF centre = QPointF(f.Image2->pos()) + QPointF(18.5, 131.5);
    for (const char* text : kTemperatures) {
        f.Label2->setText(QString::fromLatin1(text));
        QImage label(f.Label2->size(), QImage::Format_ARGB32);
        label.fill(Qt::transparent);
        f.Label2->render(&label, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect ink = Ink(label).translated(f.Label2->pos());
        ASSERT_FALSE(ink.isEmpty()) << text;
        for (QPointF corner : {QPointF(ink.topLeft()), QPointF(ink.topRight()) + QPointF(1, 0),
                               QPointF(ink.bottomLeft()) + QPointF(0, 1), QPointF(ink.bottomRight()) + QPointF(1, 1)}) {
            EXPECT_LE(QLineF(centre, corner).length(), 15.5) << text << ": ink reaches past the bulb";
        }
        EXPECT_GE(ink.height(), 9) << text << ": smaller than it needs to be";
    }
}

}  // namespace
