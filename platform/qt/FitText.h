#pragma once
// The largest pixel size at which a text's ink fits a box: for the tray icon's temperature
// and the number on the thermometer's bulb, which must never be cut.
#include <QFont>
#include <QFontMetrics>
#include <QString>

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
