#pragma once
// Percent-encoding of bytes (UTF-8 text, usually), through libcurl's encoder: every byte that
// is not kept becomes %XX with capital hex digits.
#include <string>
#include <string_view>

enum class PercentKeep {
    Unreserved,  // letters, digits and -._~ (a query value, a path segment)
    UrlText,     // printable ASCII that may stand in a URL, "%" and the URL's delimiters
                 // included (a typed address: what is already encoded stays so)
    LogText,     // printable ASCII but the double quote (a field of a one-line log)
};

std::string percentEncode(std::string_view bytes, PercentKeep keep);
