#include "forecast/PlaceAddress.h"

#include "platform/Cp1251.h"
#include "platform/PercentEncode.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string FeedAddressOf(std::string_view typed, std::string_view bridgeHost) {
    if (StartsWithNoCase(typed, "http://") || StartsWithNoCase(typed, "https://")) return std::string(typed);
    // One path segment: a "/" or "?" typed in a name must not reach another page of the bridge.
    return "http://" + std::string(bridgeHost) + "/weather/rss/local/" +
           percentEncode(cp1251::ToUtf8(typed), PercentKeep::Unreserved);
}
