#pragma once
// Fonts fitted to the room a text has: the tray icon's temperature and the number on the
// thermometer's bulb, which must never be cut, and the window's captions that have a box to
// stay in (the city's name left of the caption glyphs, a caption above a list lying over it).
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>

// `font` with the largest pixel size from maxPixelSize down to 1 at which the inked part of
// `text` is at most boxWidth x boxHeight pixels.
inline QFont FitFont(QFont font, const QString& text, int boxWidth, int boxHeight, int maxPixelSize) {
    for (int px = maxPixelSize; px > 1; --px) {
        font.setPixelSize(px);
        const QRect ink = QFontMetrics(font).tightBoundingRect(text);
        if (ink.width() <= boxWidth && ink.height() <= boxHeight) return font;
    }
    font.setPixelSize(1);
    return font;
}

// The pixels one line of `text` inks, underline included, when drawn with `font` on a device of
// pixel ratio `dpr` with its baseline starting at the origin: in logical pixels, the device
// pixels covered. Drawn and looked at rather than taken from the font's metrics, which are those
// of the unscaled font and say nothing of hinting at the device's size.
inline QRectF DrawnInk(const QFont& font, const QString& text, qreal dpr) {
    const QFontMetricsF metrics(font);
    // Room around the text for overhangs, in whole device pixels so that the origin is on one.
    const int pad = static_cast<int>(std::ceil(metrics.height() * dpr));
    const int ascent = static_cast<int>(std::ceil(metrics.ascent() * dpr));
    QImage image(static_cast<int>(std::ceil(metrics.horizontalAdvance(text) * dpr)) + 2 * pad,
                 static_cast<int>(std::ceil(metrics.height() * dpr)) + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(pad / dpr, (pad + ascent) / dpr), text);
    }
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return QRectF((left - pad) / dpr, (top - pad - ascent) / dpr, (right - left + 1) / dpr, (bottom - top + 1) / dpr);
}

// `font` with the largest pixel size from maxPixelSize down to minPixelSize at which what `text`
// inks on a device of pixel ratio `dpr` fits `box` (logical pixels) with `spare` logical pixels
// free on every side. Where it does not fit even at minPixelSize, the letters get narrower
// there instead, down to half their width.
inline QFont FitDrawnFont(QFont font, const QString& text, QSizeF box, qreal dpr, int maxPixelSize, int minPixelSize,
                          qreal spare) {
    const auto fits = [&] {
        const QRectF ink = DrawnInk(font, text, dpr);
        return ink.width() <= box.width() - 2 * spare && ink.height() <= box.height() - 2 * spare;
    };
    for (int px = maxPixelSize; px >= minPixelSize; --px) {
        font.setPixelSize(px);
        if (fits()) return font;
    }
    const int stretch = font.stretch() == QFont::AnyStretch ? QFont::Unstretched : font.stretch();
    for (int narrower : {QFont::Condensed, QFont::ExtraCondensed, QFont::UltraCondensed}) {
        if (narrower >= stretch) continue;
        font.setStretch(narrower);
        if (fits()) break;
    }
    return font;
}
