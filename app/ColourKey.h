#pragma once
// The colour key's pixel test: a region of every pixel that is not exactly clGreen.
#include <QImage>
#include <QRegion>

// Row runs of an RGB32/ARGB32 image that are not RGB 0,128,0, with equal neighbouring rows
// merged into one band, as QRegion keeps them. In the image's own pixels.
QRegion RegionOfNonKeyPixels(const QImage& image);
