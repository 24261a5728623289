#include "packaging/icon/IconDrawing.h"

#include <QPainter>

#include <cstdio>
#include <initializer_list>

namespace {

using Shapes = std::vector<IconShape>;

QPainterPath RoundedRect(double x, double y, double w, double h, double r) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

QPainterPath Circle(double x, double y, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(x, y), r, r);
    return p;
}

QPainterPath Rect(double x, double y, double w, double h) {
    QPainterPath p;
    p.addRect(QRectF(x, y, w, h));
    return p;
}

// Each piece is its own shape: overlapping pieces of one colour then merge whatever direction
// their outlines run in.
void Add(Shapes& shapes, std::initializer_list<QPainterPath> pieces, QRgb colour) {
    for (const QPainterPath& p : pieces) shapes.push_back({p, colour});
}

// A cloud made of a flat base and three puffs; grown by `by` it becomes its own outline.
void Cloud(Shapes& shapes, double by, QRgb colour) {
    Add(shapes,
        {RoundedRect(24 - by, 138 - by, 176 + 2 * by, 62 + 2 * by, 31 + by), Circle(74, 138, 42 + by),
         Circle(124, 108, 56 + by), Circle(170, 140, 36 + by)},
        colour);
}

// The thermometer in front of the cloud's right side: a tube ending in a bulb.
void Thermometer(Shapes& shapes, double by, QRgb colour) {
    Add(shapes, {RoundedRect(186 - by, 36 - by, 36 + 2 * by, 170 + 2 * by, 18 + by), Circle(204, 210, 28 + by)},
        colour);
}

void AppendNumber(std::string& out, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    out += s;
}

void AppendPoint(std::string& out, const QPainterPath::Element& e) {
    AppendNumber(out, e.x);
    out += ' ';
    AppendNumber(out, e.y);
}

std::string PathData(const QPainterPath& path) {
    std::string d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!d.empty()) d += ' ';
        switch (e.type) {
        case QPainterPath::MoveToElement:
            if (i > 0) d += "Z ";
            d += 'M';
            AppendPoint(d, e);
            break;
        case QPainterPath::LineToElement:
            d += 'L';
            AppendPoint(d, e);
            break;
        case QPainterPath::CurveToElement:
            // A cubic segment: this element is the first control point, the next two the
            // second control point and the end point.
            d += 'C';
            AppendPoint(d, e);
            for (int k = 1; k <= 2; ++k) {
                d += ' ';
                AppendPoint(d, path.elementAt(i + k));
            }
            i += 2;
            break;
        case QPainterPath::CurveToDataElement:
            break;  // consumed with its CurveToElement
        }
    }
    return d + " Z";
}

}  // namespace

std::vector<IconShape> IconDrawing() {
    const QRgb mercury = qRgb(0xd6, 0x2f, 0x2f);
    Shapes shapes;
    Add(shapes, {Circle(76, 82, 50)}, qRgb(0xf2, 0xa9, 0x1b));  // sun behind the cloud
    Add(shapes, {Circle(76, 82, 40)}, qRgb(0xfb, 0xc9, 0x3d));
    Cloud(shapes, 8, qRgb(0x3d, 0x5a, 0x7a));  // outline first, then the body over it
    Cloud(shapes, 0, qRgb(0xee, 0xf3, 0xf9));
    Thermometer(shapes, 9, qRgb(0x2b, 0x2f, 0x3a));
    Thermometer(shapes, 0, qRgb(0xff, 0xff, 0xff));
    Add(shapes, {Rect(196, 96, 16, 110), Circle(204, 210, 19)}, mercury);
    return shapes;
}

std::string IconSvg(const std::vector<IconShape>& drawing) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
    for (const IconShape& shape : drawing) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", qRed(shape.colour), qGreen(shape.colour),
                      qBlue(shape.colour));
        svg += "  <path fill=\"" + std::string(colour) + "\" stroke=\"none\" d=\"" + PathData(shape.path) + "\"/>\n";
    }
    return svg + "</svg>\n";
}

QImage IconImage(const std::vector<IconShape>& drawing, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kIconCanvas, size / kIconCanvas);
    for (const IconShape& shape : drawing) {
        painter.fillPath(shape.path, QColor(shape.colour));
    }
    return image;
}
