/*
 * Works out which place an address segment means and holds the text helpers this needs. A segment
 * goes to parsePlace after percentDecode, and is tried as a built-in code, then as coordinates,
 * then as a name; the first two give a finished Place, the last a PlaceName still to be looked up.
 * The UTF-8 checks rest on utf8CharLength, which judges one character at a time.
 */
#include "bridge/Places.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "platform/Cp1251.h"

namespace {

// The count must match the rows: a spare entry would have an empty code, which an empty segment
// would match.
constexpr std::array<BuiltInPlace, 8> kBuiltIn = {{
    {"BUXX0008", "Враца", {43.21, 23.55}},
    {"BUXX0005", "София", {42.70, 23.32}},
    {"BUXX0007", "Варна", {43.21, 27.91}},
    {"BUXX0004", "Пловдив", {42.15, 24.75}},
    {"BUXX0001", "Бургас", {42.51, 27.47}},
    {"BUXX0006", "Стара Загора", {42.43, 25.63}},
    {"BUXX0003", "Плевен", {43.42, 24.61}},
    {"BUXX0011", "Русе", {43.85, 25.97}},
}};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal lengths come first, as the loop indexes both by the size of a.
bool SameCode(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// A decimal number: optional minus, 1..3 digits, optionally a point and 1..6 digits.
std::optional<double> Decimal(std::string_view s) {
    std::size_t i = s.starts_with('-') ? 1 : 0;
    const std::size_t intStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    const std::size_t intDigits = i - intStart;
    if (intDigits < 1 || intDigits > 3) return std::nullopt;
    if (i < s.size()) {
        if (s[i] != '.') return std::nullopt;
        const std::size_t fracStart = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // A point needs digits after it: "43." fails, as does a seventh decimal.
        if (i != s.size() || i - fracStart < 1 || i - fracStart > 6) return std::nullopt;
    }
    double value = 0;
    // The shape is settled by now, so forms from_chars would also take, such as "1e5" or "inf",
    // never reach it.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::span<const BuiltInPlace> builtInPlaces() { return kBuiltIn; }

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The '%' and two digits must all be there: "%4" at the end is malformed.
        if (text.size() - i < 3) return std::nullopt;
        const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Steps over the digits, so the result is not decoded again: "%2541" becomes "%41".
        i += 2;
    }
    return out;
}

std::size_t utf8CharLength(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t extra;
    char32_t u, min;
    if (b0 < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        u = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        u = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        u = b0 & 0x07;
        min = 0x10000;
    } else
        return 0;
    if (s.size() <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        u = (u << 6) | (b & 0x3F);
    }
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    return extra + 1;
}

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8CharLength(s.substr(i));
        // Stopping at 0 also keeps the loop from standing still.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string shortPlaceName(std::string_view name) {
    if (name.size() <= kMaxPlaceName) return std::string(name);
    // name[cut] exists, since the name is longer than this. With a two-byte character at 199 and
    // 200, the cut moves back to 199.
    std::size_t cut = kMaxPlaceName;
    // A continuation byte at the cut belongs to a character that would be split: cut before it.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

std::optional<PlaceQuery> parsePlace(std::string_view segment) {
    for (const BuiltInPlace& p : kBuiltIn) {
        if (SameCode(segment, p.code)) return Place{p.at, std::string(p.name)};
    }
    const std::size_t comma = segment.find(',');
    if (comma != std::string_view::npos) {
        const auto lat = Decimal(Trim(segment.substr(0, comma)));
        const auto lon = Decimal(Trim(segment.substr(comma + 1)));
        if (lat && lon) {
            // Two well-formed numbers out of range are refused outright; "Paris, Texas" has none
            // and goes on as a name.
            if (*lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) return std::nullopt;
            return Place{{*lat, *lon}, coordinatesKey({*lat, *lon})};
        }
    }
    // Measured here before conversion and again below, because Windows-1251 letters grow: 150
    // Cyrillic bytes become 300 in UTF-8.
    if (segment.size() > kMaxPlaceName) return std::nullopt;
    for (const char c : segment) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\') return std::nullopt;
    }
    std::string name = isUtf8(segment) ? std::string(segment) : cp1251::ToUtf8(segment);
    name = std::string(Trim(name));
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxPlaceName) return std::nullopt;
    return PlaceName{std::move(name)};
}

std::string coordinatesKey(const Coordinates& at) {
    char buf[48];
    // 43.084 and 25.626 give "43.08,25.63"; nearby places thus share a key.
    std::snprintf(buf, sizeof buf, "%.2f,%.2f", at.latitude, at.longitude);
    return buf;
}
