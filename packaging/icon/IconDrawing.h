#pragma once
// The application icon as one drawing: filled shapes, back to front, on a 256 x 256 canvas.
// Both the SVG and every PNG size are made from it, so they cannot drift apart.
#include <QImage>
#include <QPainterPath>
#include <QRgb>

#include <string>
#include <vector>

inline constexpr double kIconCanvas = 256;

struct IconShape {
    QPainterPath path;
    QRgb colour;
};

std::vector<IconShape> IconDrawing();

// The drawing as a standalone SVG document (paths with straight and cubic segments only).
std::string IconSvg(const std::vector<IconShape>& drawing);

// The drawing scaled to size x size pixels, antialiased, on a transparent background.
QImage IconImage(const std::vector<IconShape>& drawing, int size);
