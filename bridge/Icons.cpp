/*
 * Paints small weather icons from geometric shapes and turns each into GIF bytes. A shape is only
 * a test of whether a point lies inside it, and the canvas samples that test to blend a colour
 * over what is already there. Order therefore matters throughout: outlines go down before bodies,
 * and far things before near ones. drawIcons takes the names from the condition table, Draw
 * composes the picture for a name, and the canvas rounds its colours only when the GIF is made.
 */
#include "bridge/Icons.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <span>

#include "bridge/Conditions.h"
#include "bridge/GifPicture.h"

namespace {

// Channels run from 0 to 255 but stay fractional, so several blends over one pixel add no rounding
// error before Gif().
struct Rgb {
    double r, g, b;
};

// The canvas starts in this colour. Drawings must leave the bottom-left pixel untouched, because
// its colour marks the background.
constexpr Rgb kSky{192, 220, 240};
constexpr Rgb kSun{255, 204, 0};
constexpr Rgb kRay{255, 160, 0};
constexpr Rgb kMoon{250, 232, 130};
constexpr Rgb kCloud{236, 238, 242};
constexpr Rgb kCloudEdge{120, 124, 136};
constexpr Rgb kDarkCloud{150, 154, 166};
constexpr Rgb kDarkEdge{80, 84, 96};
constexpr Rgb kRain{40, 90, 210};
constexpr Rgb kFlake{255, 255, 255};
constexpr Rgb kFlakeEdge{70, 110, 170};
constexpr Rgb kBolt{255, 214, 0};
constexpr Rgb kBoltEdge{170, 110, 0};
constexpr Rgb kFog{150, 156, 168};
constexpr Rgb kHail{245, 250, 255};
constexpr Rgb kHailEdge{90, 120, 170};
constexpr Rgb kUnknown{120, 124, 136};

// A shape: whether a point (pixel units, 0..31) lies inside.
using Shape = std::function<bool(double, double)>;

Shape Circle(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// A stroke from (x0, y0) to (x1, y1) with round ends.
Shape Stroke(double x0, double y0, double x1, double y1, double halfWidth) {
    // Finds the nearest point of the segment and compares its distance with halfWidth. From (10,
    // 21) to (8, 27), the point (9, 24) gives t = 20 / 40 = 0.5 and distance 0, so it is inside.
    // Clamping t to 0..1 makes the ends round, and a stroke of no length becomes a disc.
    return [=](double x, double y) {
        const double dx = x1 - x0, dy = y1 - y0;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double px = x0 + t * dx - x, py = y0 + t * dy - y;
        return px * px + py * py <= halfWidth * halfWidth;
    };
}

// Even-odd rule: a point is inside when a ray to its right crosses the outline an odd number of
// times.
Shape Polygon(std::vector<std::pair<double, double>> points) {
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        // j trails i and starts at the last point, so the closing edge is tested without repeating
        // the first point.
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            // The first test takes only edges with one end above y and the other not, so a shared
            // corner isn't counted twice and yj - yi is never zero in the division.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
        return inside;
    };
}

// A cloud centred at (cx, cy), grown by `grow` pixels all round (for its outline).
Shape Cloud(double cx, double cy, double scale, double grow) {
    const double s = scale;
    return [=](double x, double y) {
        const auto in = [&](double ox, double oy, double r) {
            // grow is added after scaling, so an outline is equally thick on small and large
            // clouds.
            const double dx = x - (cx + ox * s), dy = y - (cy + oy * s), rr = r * s + grow;
            return dx * dx + dy * dy <= rr * rr;
        };
        // The flat base ends level with the outer puffs: 1 + 4 and 1.5 + 3.5 both give 5. Its top
        // edge needs no growth because the puffs cover it.
        const bool base = x >= cx - 7 * s - grow && x <= cx + 7.5 * s + grow && y >= cy && y <= cy + 5 * s + grow;
        return base || in(-7, 1, 4) || in(-1.5, -2.5, 6) || in(5, 0, 4.5) || in(7.5, 1.5, 3.5);
    };
}

class Canvas {
public:
    Canvas() : pixels_(kIconSize * kIconSize, kSky) {}

    // Blends colour over what is there by the share of the pixel the shape covers (4 x 4 samples).
    void Fill(const Shape& shape, Rgb c) {
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                int hits = 0;
                // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel each way, which smooths the
                // edges.
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) hits += shape(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
                if (hits == 0) continue;
                const double a = hits / 16.0;
                Rgb& p = pixels_[y * kIconSize + x];
                // With 8 of 16 samples hit, a is 0.5, so sun over sky gives red 192 + 63 * 0.5 =
                // 223.5. As a stays within 0..1, channels never leave 0..255 and fit a byte later.
                p = {p.r + (c.r - p.r) * a, p.g + (c.g - p.g) * a, p.b + (c.b - p.b) * a};
            }
        }
    }

    std::vector<std::uint8_t> Gif() const {
        std::vector<Rgb8> rgb;
        rgb.reserve(pixels_.size());
        const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
        for (const Rgb& p : pixels_) rgb.push_back({byte(p.r), byte(p.g), byte(p.b)});
        return gifPicture(kIconSize, kIconSize, rgb, true);
    }

private:
    std::vector<Rgb> pixels_;
};

// Rays begin at r + 2.5, less 1 for the round end, while the rim stops at r + 0.8, so a thin ring
// of sky separates them.
void Sun(Canvas& c, double cx, double cy, double r) {
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        c.Fill(Stroke(cx + std::cos(a) * (r + 2.5), cy + std::sin(a) * (r + 2.5), cx + std::cos(a) * (r + 5.5),
                      cy + std::sin(a) * (r + 5.5), 1.0),
               kRay);
    }
    c.Fill(Circle(cx, cy, r + 0.8), kRay);
    c.Fill(Circle(cx, cy, r), kSun);
}

void Moon(Canvas& c, double cx, double cy, double r) {
    // The crescent is a disc less a smaller one shifted up and right (y grows downwards). For r =
    // 10 at (15.5, 15.5) the bite is centred at (21, 12) with radius 8.5. Cutting it inside one
    // shape keeps what was painted beneath.
    const Shape outer = Circle(cx, cy, r), bite = Circle(cx + r * 0.55, cy - r * 0.35, r * 0.85);
    c.Fill([&](double x, double y) { return outer(x, y) && !bite(x, y); }, kMoon);
}

void CloudAt(Canvas& c, double cx, double cy, double scale, bool dark) {
    // The grown cloud goes first; the body then covers all but a rim one pixel wide.
    c.Fill(Cloud(cx, cy, scale, 1.0), dark ? kDarkEdge : kCloudEdge);
    c.Fill(Cloud(cx, cy, scale, 0), dark ? kDarkCloud : kCloud);
}

void Drops(Canvas& c, int count, double length) {
    for (int i = 0; i < count; ++i) {
        // Drops start at x = 9, 15, 21 and lean left: a length of 6 runs the first from (9, 22) to
        // (6.6, 28).
        const double x = 9 + i * 6.0;
        c.Fill(Stroke(x, 22, x - length * 0.4, 22 + length, 1.0), kRain);
    }
}

void Flake(Canvas& c, double cx, double cy) {
    // Three strokes 60 degrees apart make six arms. All edges are painted before any white, or a
    // later edge would cut across a finished arm.
    for (int i = 0; i < 3; ++i) {
        const double a = i * std::numbers::pi / 3, dx = std::cos(a) * 2.8, dy = std::sin(a) * 2.8;
        c.Fill(Stroke(cx - dx, cy - dy, cx + dx, cy + dy, 1.3), kFlakeEdge);
    }
    for (int i = 0; i < 3; ++i) {
        const double a = i * std::numbers::pi / 3, dx = std::cos(a) * 2.3, dy = std::sin(a) * 2.3;
        c.Fill(Stroke(cx - dx, cy - dy, cx + dx, cy + dy, 0.6), kFlake);
    }
}

// A name without a branch here gets the crossed ring at the end, so a new icon name in the
// condition table needs its own branch.
Canvas Draw(std::string_view name) {
    Canvas c;
    if (name == "sunny") {
        Sun(c, 15.5, 15.5, 6.5);
    } else if (name == "clear") {
        Moon(c, 15.5, 15.5, 10);
    } else if (name == "partly" || name == "partlynight") {
        if (name == "partly")
            Sun(c, 11, 10, 5);
        else
            Moon(c, 11, 10, 7.5);
        CloudAt(c, 17.5, 17, 1.05, false);
    } else if (name == "cloudy") {
        CloudAt(c, 19, 10, 0.8, true);
        CloudAt(c, 14, 16, 1.15, false);
    } else if (name == "fog") {
        CloudAt(c, 15.5, 9, 1.0, false);
        // The middle bar is inset by 2 at both ends: 5 to 26, then 7 to 24, then 5 to 26.
        for (int i = 0; i < 3; ++i)
            c.Fill(Stroke(5 + 2 * (i % 2), 19 + 4 * i, 26 - 2 * (i % 2), 19 + 4 * i, 1.2), kFog);
    } else if (name == "drizzle") {
        CloudAt(c, 15.5, 10, 1.1, false);
        Drops(c, 3, 2.5);
    } else if (name == "rain") {
        CloudAt(c, 15.5, 10, 1.1, true);
        Drops(c, 3, 6);
    } else if (name == "sleet") {
        CloudAt(c, 15.5, 10, 1.1, true);
        c.Fill(Stroke(10, 21, 8, 27, 1.0), kRain);
        Flake(c, 16, 24.5);
        c.Fill(Stroke(23, 21, 21, 27, 1.0), kRain);
    } else if (name == "snow") {
        CloudAt(c, 15.5, 10, 1.1, false);
        Flake(c, 9.5, 24);
        Flake(c, 16, 26);
        Flake(c, 22.5, 24);
    } else if (name == "freezingdrizzle") {
        CloudAt(c, 15.5, 10, 1.1, false);
        c.Fill(Stroke(10, 22, 9, 25, 1.0), kRain);
        Flake(c, 16, 25);
        c.Fill(Stroke(23, 22, 22, 25, 1.0), kRain);
    } else if (name == "thunder" || name == "thunderhail") {
        CloudAt(c, 15.5, 9, 1.1, true);
        const std::vector<std::pair<double, double>> bolt = {{17, 14}, {11, 23},   {15, 23}, {12, 30},
                                                             {21, 20}, {16.5, 20}, {20, 14}};
        std::vector<std::pair<double, double>> edge;
        // Stretches the bolt about (16, 21) for its outline: the corner (11, 23) moves to (10.25,
        // 23.2).
        for (const auto& [x, y] : bolt) edge.emplace_back(x + (x - 16) * 0.15, y + (y - 21) * 0.1);
        c.Fill(Polygon(edge), kBoltEdge);
        c.Fill(Polygon(bolt), kBolt);
        if (name == "thunderhail") {
            for (const auto& [x, y] : {std::pair{6.5, 24.5}, std::pair{25.5, 23.0}, std::pair{22.5, 28.5}}) {
                c.Fill(Circle(x, y, 2.4), kHailEdge);
                c.Fill(Circle(x, y, 1.6), kHail);
            }
        }
    } else {
        const Shape ring = Circle(15.5, 15.5, 9), hole = Circle(15.5, 15.5, 6.5);
        c.Fill([&](double x, double y) { return ring(x, y) && !hole(x, y); }, kUnknown);
        c.Fill(Stroke(9.5, 21.5, 21.5, 9.5, 1.3), kUnknown);
    }
    return c;
}

}  // namespace

std::map<std::string, std::vector<std::uint8_t>, std::less<>> drawIcons() {
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> icons;
    const auto add = [&](std::string_view name) {
        // Conditions may share an icon, so the lookup comes before the costly drawing.
        if (!icons.contains(name)) icons.emplace(std::string(name), Draw(name).Gif());
    };
    for (const Condition& c : knownConditions()) {
        add(c.dayIcon);
        add(c.nightIcon);
    }
    add(unknownCondition().dayIcon);
    return icons;
}
