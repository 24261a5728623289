/*
 * Cuts text into lines by moving one position forward through it, and turns a line into a 32-bit
 * integer or throws EConvertError.
 */
#include "settings/TextLines.h"

#include <cstdint>
#include <limits>

#include "platform/Cp1251.h"
#include "platform/Errors.h"

std::string TextLines::Next() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
    std::string line(text_.substr(start, pos_ - start));
    // Checked in this order, CR LF is one line end, while LF CR counts as two.
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;  // CR alone, or the CR of CR LF
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return line;
}

std::int32_t StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    const std::size_t digits = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // 2147483648 itself passes, so that "-2147483648" still converts; stopping above it keeps
        // the 64-bit value from overflowing on long input.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) break;
    }
    if (negative) value = -value;
    // No digits at all, as in "" or "-", leaves i at digits.
    if (i == digits || i != text.size() || value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min()) {
        throw EConvertError("'" + cp1251::ToUtf8(text) + "' is not a valid integer value");
    }
    return static_cast<std::int32_t>(value);
}
