#include "app/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "app/BitmapImage.h"

namespace {

// The window's see-through colour, and the ground of pictures painted with a transparent
// colour (their bottom-left pixel).
const QColor kKeyGreen(0, 128, 0);
const QColor kGround(255, 0, 255);

QFont ArtFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// A picture of w x h logical pixels drawn at a device pixel ratio: the painter works in
// logical pixels, the pixels are the screen's, so lines and text stay sharp at any scale.
QImage Canvas(int w, int h, const QColor& ground, qreal dpr) {
    QImage image(qRound(w * dpr), qRound(h * dpr), QImage::Format_RGB32);
    image.fill(ground);
    image.setDevicePixelRatio(dpr);
    return image;
}

// The ground colour becomes see-through (alpha 0), as a transparent bitmap's is when painted.
QImage Keyed(QImage image, const QColor& ground) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = ground.rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == key) row[x] = 0;
        }
    }
    return image;
}

// A transparent bitmap of a keyed image: its see-through pixels in the ground colour, which is
// also the colour of its bottom-left pixel.
TBitmap Transparent(QImage keyed, const QColor& ground) {
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if (qAlpha(row[x]) == 0) row[x] = ground.rgb();
        }
    }
    TBitmap bitmap = FromQImage(keyed);
    bitmap.Transparent = true;
    return bitmap;
}

}  // namespace

QImage ThermometerImage(qreal dpr) {
    QImage image = Canvas(40, 150, kKeyGreen, dpr);
    QPainter p(&image);
    // Edges meet the see-through green: no antialiasing anywhere, or a green fringe stays.
    p.setRenderHint(QPainter::Antialiasing, false);

    // The board, rounded at its corners.
    QLinearGradient board(0, 0, 40, 0);
    board.setColorAt(0, QColor(214, 218, 224));
    board.setColorAt(1, QColor(250, 250, 252));
    p.setPen(QColor(110, 110, 120));
    p.setBrush(board);
    p.drawRoundedRect(QRect(0, 0, 39, 149), 6, 6);

    // The tube, from the top of the scale down into the bulb; the bar Shape1 (columns 16..18)
    // is drawn over its middle.
    p.setPen(QColor(120, 120, 130));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRect(13, 1, 8, 118));
    // The white bulb, where the temperature number sits.
    p.drawEllipse(QPoint(18, 131), 15, 15);
    p.setPen(Qt::NoPen);
    p.drawRect(QRect(14, 112, 7, 8));

    // Scale: a tick every 10 degrees from 50 at the top down to -20, numbered on the right.
    p.setFont(ArtFont(7, false));
    for (int c = kThermometerScaleBottom; c <= kThermometerScaleTop; c += 10) {
        const int y = ThermometerScaleY(c);
        p.setPen(QColor(0, 0, 0));
        p.drawLine(kThermometerTickLeft, y, kThermometerTickRight, y);
        p.setPen(QColor(40, 40, 60));
        p.drawText(QRect(26, y - 5, 14, 10), Qt::AlignLeft | Qt::AlignVCenter, QString::number(c));
    }
    p.setFont(ArtFont(7, false));
    p.drawText(QRect(1, 1, 12, 10), Qt::AlignCenter, QStringLiteral("°C"));
    p.end();
    return image;
}

TBitmap ThermometerArt() { return FromQImage(ThermometerImage(1.0)); }

QImage PanelImage(qreal dpr) {
    QImage image = Canvas(289, 265, kKeyGreen, dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient fill(0, 0, 289, 0);
    fill.setColorAt(0, QColor(168, 170, 174));
    fill.setColorAt(1, QColor(255, 255, 255));
    p.setPen(QColor(128, 130, 136));
    p.setBrush(fill);
    p.drawRoundedRect(QRect(0, 0, 288, 264), 14, 14);
    p.end();
    return Keyed(image, kKeyGreen);  // the green corners stay see-through
}

TBitmap PanelArt() { return Transparent(PanelImage(1.0), kKeyGreen); }

QImage RefreshTabImage(qreal dpr) {
    QImage image = Canvas(26, 229, kGround, dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient fill(0, 0, 26, 0);
    fill.setColorAt(0, QColor(150, 152, 158));
    fill.setColorAt(1, QColor(210, 212, 216));
    p.setPen(QColor(100, 100, 108));
    p.setBrush(fill);
    p.drawRoundedRect(QRect(0, 0, 25, 228), 8, 8);
    p.setFont(ArtFont(15, true));
    p.setPen(QColor(30, 30, 40));
    const char16_t* letters = u"ПОДНОВИ";
    for (int i = 0; i < 7; ++i) {
        p.drawText(QRect(0, 16 + i * 29, 26, 24), Qt::AlignCenter, QString(QChar(letters[i])));
    }
    p.end();
    return Keyed(image, kGround);
}

QImage SettingsGlyphImage(qreal dpr) {
    QImage image = Canvas(28, 28, kGround, dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor blue(30, 80, 200), dark(15, 45, 130);
    // Screwdriver from the top left to the bottom right.
    p.setPen(QPen(dark, 3, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(5, 5, 16, 16);
    p.setPen(QPen(blue, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(17, 17, 23, 23);
    // Wrench from the bottom left to the top right, with an open jaw.
    p.setPen(QPen(blue, 4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(5, 22, 17, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawEllipse(QPoint(20, 7), 6, 6);
    p.setBrush(kGround);
    p.drawPolygon(QPolygon({QPoint(20, 7), QPoint(22, 0), QPoint(27, 5)}));
    p.drawEllipse(QPoint(21, 6), 2, 2);
    p.setBrush(blue);
    p.drawEllipse(QPoint(5, 22), 3, 3);
    p.end();
    return Keyed(image, kGround);
}

QImage SaveGlyphImage(qreal dpr) {
    QImage image = Canvas(28, 28, kGround, dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor blue(30, 80, 200), dark(15, 45, 130);
    p.setPen(dark);
    p.setBrush(blue);
    p.drawPolygon(QPolygon({QPoint(2, 2), QPoint(22, 2), QPoint(25, 5), QPoint(25, 25), QPoint(2, 25)}));
    // Label and shutter.
    p.setBrush(QColor(245, 245, 250));
    p.drawRect(QRect(6, 3, 14, 9));
    p.setBrush(QColor(190, 195, 210));
    p.drawRect(QRect(7, 17, 13, 8));
    p.setBrush(dark);
    p.drawRect(QRect(15, 18, 3, 5));
    p.end();
    return Keyed(image, kGround);
}

TBitmap RefreshTabArt() { return Transparent(RefreshTabImage(1.0), kGround); }
TBitmap SettingsGlyphArt() { return Transparent(SettingsGlyphImage(1.0), kGround); }
TBitmap SaveGlyphArt() { return Transparent(SaveGlyphImage(1.0), kGround); }

QImage AppIconArt() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 200, 0));
    p.drawEllipse(QPoint(10, 5), 4, 4);
    p.setBrush(QColor(128, 128, 128));
    p.drawEllipse(QRect(1, 7, 8, 7));
    p.drawEllipse(QRect(5, 5, 9, 9));
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(QRect(3, 10, 11, 4));
    p.end();
    return image;
}
