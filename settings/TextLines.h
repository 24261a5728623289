#pragma once
// Reads a text file line by line the way the settings reader needs: a line ends at CR LF, LF
// or CR; reading past the end gives empty lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    std::string Next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A decimal integer as the platform's conversion reads it: leading blanks, an optional sign,
// digits, nothing after. Raises EConvertError ("'%s' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);
