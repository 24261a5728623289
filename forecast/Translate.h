#pragma once
// The feed's English phrases to Bulgarian and its Fahrenheit numbers to Celsius, in place, on
// Windows-1251 text.
#include <cstdint>
#include <string>
#include <string_view>

// Replaces every occurrence of phrase in text by replacement, left to right in one pass; what a
// replacement brings in is not searched again. An empty phrase changes nothing.
void replaceAll(std::string_view phrase, std::string_view replacement, std::string& text);

// The 39 phrase substitutions in their order, then every number standing before a degree sign
// converted from Fahrenheit to Celsius; every other byte stays as it was. Raises EConvertError when what stands before
// a degree sign is not a number; the text is then left part-translated.
void translatePhrases(std::string& text);

// (F - 32) * 5/9 in extended precision, rounded to the nearest integer.
std::int64_t fahrenheitToCelsius(std::int64_t fahrenheit);

// Whole decimal text with an optional leading minus to a 32-bit integer, as the platform's
// text-to-integer conversion does; raises EConvertError ("'...' is not a valid integer value").
std::int32_t textToInteger(std::string_view text);
