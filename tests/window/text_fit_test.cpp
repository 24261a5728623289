// Numbers that must fit what they are printed on: the tray icon's temperature at every size
// and pixel ratio a tray asks for, and the temperature on the thermometer's bulb.
#include <QPainter>

#include "FormFixture.h"

namespace {

const char* const kTemperatures[] = {"??", "5", "-5", "38", "-18", "-40"};

// Bounding box of the pixels that are not transparent.
QRect Ink(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST(TextFit, TrayTextIsAsLargeAsFitsAndNeverCut) {
    for (const char* text : kTemperatures) {
        for (int size : {16, 22, 24, 32, 48}) {
            for (qreal dpr : {1.0, 1.25, 2.0}) {
                const QImage icon = TTextTrayIcon::DrawText(QString::fromLatin1(text), QSize(size, size), dpr);
                const int device = qRound(size * dpr);
                ASSERT_EQ(icon.size(), QSize(device, device)) << text << " " << size << "@" << dpr;
                EXPECT_EQ(icon.devicePixelRatio(), dpr);
                const QRect ink = Ink(icon);
                ASSERT_FALSE(ink.isEmpty()) << text;
                // Nothing reaches the edge: a cut glyph would.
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
