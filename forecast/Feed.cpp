/*
 * Turns a weather feed into plain strings and a number in two stages: pick two description texts
 * out of the parsed XML by fixed child positions, then cut those texts by fixed offsets and
 * delimiters. The cutting stage reports a mismatch as a value with a reason, and the
 * document-level functions turn that reason into EFeedUnreadable. A document has to be loaded and
 * active before it is cut, which is the order readFeedFile keeps. The pieces are copied into
 * strings of their own, so they outlive both the texts and the document.
 */
#include "forecast/Feed.h"

#include "forecast/Translate.h"
#include "forecast/XmlDocument.h"

namespace {

constexpr int kCurrentItem = 10;
constexpr int kForecastItem = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

FeedCut Fail(std::string why) { return {std::nullopt, std::move(why)}; }

// The next hyphen that ends a forecast line. One directly followed by a digit is the minus sign
// of a temperature ("Low -5&deg;F"), not a cut.
std::size_t FindCut(std::string_view forecast, std::size_t from) {
    for (std::size_t hyphen = forecast.find('-', from); hyphen != std::string_view::npos;
         hyphen = forecast.find('-', hyphen + 1)) {
        // A hyphen that is the last character has nothing after it and still ends a line.
        if (hyphen + 1 >= forecast.size() || !IsDigit(forecast[hyphen + 1])) return hyphen;
    }
    return std::string_view::npos;
}

// The text of the first child node of the item's first description element.
std::optional<std::string> DescriptionText(const TXMLNode& channel, int item, std::string& failure) {
    const TXMLNode node = channel.Child(item);
    if (!node) {
        failure = "the channel has fewer than " + std::to_string(item + 1) + " children";
        return std::nullopt;
    }
    // One test covers both a missing description and one without a child node.
    const TXMLNode text = node.Element("description").Child(0);
    if (!text) {
        failure = "channel child " + std::to_string(item) + " has no description text";
        return std::nullopt;
    }
    return text.Text();
}

}  // namespace

std::optional<FeedTexts> feedTexts(const TXMLDocument& document, std::string& failure) {
    const TXMLNode channel = document.DocumentElement().Child(0);
    if (!channel) {
        failure = "the document element has no channel";
        return std::nullopt;
    }
    auto current = DescriptionText(channel, kCurrentItem, failure);
    if (!current) return std::nullopt;
    auto forecast = DescriptionText(channel, kForecastItem, failure);
    if (!forecast) return std::nullopt;
    return FeedTexts{std::move(*current), std::move(*forecast)};
}

FeedCut cutFeed(std::string_view current, std::string_view forecast) {
    FeedPieces pieces;

    constexpr std::size_t kIconStart = 10;  // 0-based: positions 1..10 are skipped
    // The search starts at 10, so a quote found is at 10 or later and the length below cannot
    // wrap. A quote at exactly 10 gives an empty address, which is accepted.
    const std::size_t quote = current.size() > kIconStart ? current.find('"', kIconStart) : std::string_view::npos;
    if (quote == std::string_view::npos) return Fail("the current conditions hold no icon address");
    pieces.iconUrl = current.substr(kIconStart, quote - kIconStart);

    // The quote itself plus ten characters. The result may lie past the end, hence the check
    // before the search.
    const std::size_t conditionStart = quote + 11;
    const std::size_t comma =
        conditionStart <= current.size() ? current.find(',', conditionStart) : std::string_view::npos;
    if (comma == std::string_view::npos) return Fail("the current conditions hold no condition");
    pieces.condition = current.substr(conditionStart, comma - conditionStart);

    // The comma plus five characters. If "-5&" starts at 56, end moves to 57 for the minus and to
    // 58 after the digit, leaving "-5".
    const std::size_t numberStart = comma + 6;
    std::size_t end = numberStart;
    if (end < current.size() && current[end] == '-') ++end;
    const std::size_t digitsStart = end;
    while (end < current.size() && IsDigit(current[end])) ++end;
    // Compared with digitsStart, not numberStart, so a lone minus is refused too.
    if (end == digitsStart) return Fail("the current conditions hold no temperature");
    try {
        pieces.fahrenheit = textToInteger(current.substr(numberStart, end - numberStart));
    } catch (const EConvertError&) {
        return Fail("the current temperature is out of range");
    }

    std::size_t lineStart = 0;
    for (std::string& line : pieces.lines) {
        // The skip after the previous hyphen can carry lineStart past a short text. In
        // "Sunny-abcdRain-" the hyphen at 5 yields "Sunny" and the next line starts at 10; the
        // third line needs its closing hyphen as well.
        const std::size_t hyphen = lineStart <= forecast.size() ? FindCut(forecast, lineStart) : std::string_view::npos;
        if (hyphen == std::string_view::npos) return Fail("the forecast holds fewer than three lines");
        line = forecast.substr(lineStart, hyphen - lineStart);
        lineStart = hyphen + 5;
    }
    return {std::move(pieces), {}};
}

void loadFeedDocument(TXMLDocument& document, const std::string& path) {
    // Deactivated first so that the activation below reads the new file instead of keeping the old
    // content.
    document.SetActive(false);
    document.FileName = path;
    try {
        document.SetActive(true);
    } catch (const EPlatformError& e) {
        throw EFeedUnreadable(e.what());
    }
}

FeedPieces cutFeedDocument(const TXMLDocument& document) {
    std::string failure;
    const auto texts = feedTexts(document, failure);
    if (!texts) throw EFeedUnreadable("Unexpected feed: " + failure);
    FeedCut cut = cutFeed(texts->current, texts->forecast);
    if (!cut.pieces) throw EFeedUnreadable("Unexpected feed: " + cut.failure);
    return std::move(*cut.pieces);
}

FeedPieces readFeedFile(TXMLDocument& document, const std::string& path) {
    loadFeedDocument(document, path);
    return cutFeedDocument(document);
}
