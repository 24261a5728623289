#pragma once
// The places a feed address can name: the eight built-in location codes, "LAT,LON", or a
// place name to look up.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct Coordinates {
    double latitude = 0;
    double longitude = 0;
};

struct BuiltInPlace {
    std::string_view code;  // as the built-in feed addresses write it
    std::string_view name;  // UTF-8, as the feed's title shows it
    Coordinates at;
};
std::span<const BuiltInPlace> builtInPlaces();

// A place to forecast: where it is and what the feed calls it.
struct Place {
    Coordinates at;
    std::string title;  // UTF-8
};

// A place name still to be looked up (UTF-8).
struct PlaceName {
    std::string text;
};

// What an address's last segment names, or nothing for an address no place can have.
using PlaceQuery = std::variant<Place, PlaceName>;

// Longest place name looked up, in UTF-8 bytes; longer ones are refused unseen.
inline constexpr std::size_t kMaxPlaceName = 200;

// Reads a segment already percent-decoded: a built-in code (any letter case), "LAT,LON" in
// range, or a name. A name that is not UTF-8 is read as Windows-1251. Refuses empty names,
// control characters, slashes and names longer than kMaxPlaceName.
std::optional<PlaceQuery> parsePlace(std::string_view segment);

// Percent-decoding of one path segment; nothing for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isUtf8(std::string_view text);

// The length of the well-formed UTF-8 character text starts with, or 0 when it starts with none.
std::size_t utf8CharLength(std::string_view text);

// A name from the place search (UTF-8), cut to at most kMaxPlaceName bytes at a character
// boundary: it goes into the cache and into every feed of the place.
std::string shortPlaceName(std::string_view name);

// The cache key of a place: its coordinates to two decimals (about a kilometre).
std::string coordinatesKey(const Coordinates& at);
