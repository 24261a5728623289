#pragma once
// Cutting a weather feed: the two description texts out of the document, and the icon
// address, condition, temperature and three forecast lines out of those texts.
//
// Current-conditions text (1-based): positions 1..10 skipped, the icon address up to the next
// double quote, that quote and ten more skipped, the condition up to the next comma, the comma
// and five more skipped, then the Fahrenheit temperature (optional minus, digits).
// Forecast text: three lines, each ended by a hyphen that is not a minus sign (one directly
// followed by a digit); the hyphen and four more are skipped.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Errors.h"

class TXMLDocument;

struct FeedTexts {
    std::string current;   // channel child 10, its description's first child node
    std::string forecast;  // channel child 16, likewise
};

struct FeedPieces {
    std::string iconUrl;
    std::string condition;  // as in the feed, not translated
    std::int32_t fahrenheit = 0;
    std::array<std::string, 3> lines;  // as in the feed, not translated
};

// Either the pieces or, for a text of another shape, what was missing.
struct FeedCut {
    std::optional<FeedPieces> pieces;
    std::string failure;
};

// The two description texts of an active document, or nothing when the document has another
// shape (too few channel children, no description, a description without text).
std::optional<FeedTexts> feedTexts(const TXMLDocument& document, std::string& failure);

// Cuts the two texts; never reads outside them.
FeedCut cutFeed(std::string_view current, std::string_view forecast);

// A feed that cannot be read: not parseable, or of another shape.
struct EFeedUnreadable : EPlatformError {
    using EPlatformError::EPlatformError;
};

// Loads path into the document, dropping what it held; it stays active until the caller
// unloads it. Raises EFeedUnreadable when the file cannot be read or parsed.
void loadFeedDocument(TXMLDocument& document, const std::string& path);
// Cuts the active document. Raises EFeedUnreadable for a feed of another shape.
FeedPieces cutFeedDocument(const TXMLDocument& document);

// The way the widget and the tools read a downloaded feed: load, then cut.
FeedPieces readFeedFile(TXMLDocument& document, const std::string& path);
