#pragma once
// The window's pictures, drawn by our own code at their fixed sizes. Each comes as a bitmap
// (the picture of its image control) and as an image drawn at a device pixel ratio, which the
// control paints instead so that the picture stays sharp on a scaled screen. Where a bitmap's
// pixels are transparent the image's alpha is 0.
#include <QImage>

#include "platform/Bitmap.h"

// The thermometer handle, 40 x 150. Its scale follows the mercury bar: the bar's bottom is 110
// pixels below the picture's top and it grows 1.3 pixels per degree above -30 degrees Celsius.
TBitmap ThermometerArt();
QImage ThermometerImage(qreal devicePixelRatio);
inline constexpr int kThermometerBarBottom = 110;
// Row of a scale mark (multiples of 10 degrees, where 1.3 pixels per degree lands on a row).
constexpr int ThermometerScaleY(int celsius) { return kThermometerBarBottom - (celsius + 30) * 13 / 10; }
inline constexpr int kThermometerScaleTop = 50;
inline constexpr int kThermometerScaleBottom = -20;
// Column of the scale's tick marks.
inline constexpr int kThermometerTickLeft = 22;
inline constexpr int kThermometerTickRight = 25;

// The slide-out panel's background, 289 x 265: light grey, rounded, grey to white from left to
// right; the corners are the see-through colour.
TBitmap PanelArt();
QImage PanelImage(qreal devicePixelRatio);
// The refresh tab, 26 x 229, lettered from top to bottom; transparent around its corners.
TBitmap RefreshTabArt();
QImage RefreshTabImage(qreal devicePixelRatio);
// Settings (wrench and screwdriver) and save (floppy disk) glyphs, 28 x 28, transparent ground.
TBitmap SettingsGlyphArt();
TBitmap SaveGlyphArt();
QImage SettingsGlyphImage(qreal devicePixelRatio);
QImage SaveGlyphImage(qreal devicePixelRatio);
// The program's own 16 x 16 icon (window icon), 16 colours.
QImage AppIconArt();
