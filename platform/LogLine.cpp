#include "platform/LogLine.h"

#include "platform/PercentEncode.h"

std::string logSafe(std::string_view text, std::size_t maxBytes) {
    std::string out = percentEncode(text.substr(0, maxBytes), PercentKeep::LogText);
    if (text.size() > maxBytes) out += "...";
    return out;
}
