#pragma once
// Text from outside (request targets, upstream answers, feed texts) fit for one line of a log:
// bytes outside printable ASCII, and the double quote that marks a field, as %XX; text longer
// than maxBytes cut there, with "..." after it.
#include <cstddef>
#include <string>
#include <string_view>

std::string logSafe(std::string_view text, std::size_t maxBytes = 300);
