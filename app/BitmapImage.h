#pragma once
// TBitmap <-> QImage, for painting bitmaps on the window and for drawing the artwork.
#include <QImage>

#include "platform/Bitmap.h"

// An ARGB32 image of the bitmap. With transparent, every pixel of the bitmap's transparent
// colour gets alpha 0; all other pixels are opaque. A null image when the bitmap is empty or
// too big to be made into an image (more than 2^26 pixels, or Qt cannot allocate it).
QImage ToQImage(const TBitmap& bitmap, bool transparent);

// A 24-bit bitmap of an image's colours (alpha is dropped).
TBitmap FromQImage(const QImage& image);
