#include "forecast/Translate.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/Cp1251.h"
#include "platform/Errors.h"

namespace {

constexpr char kDegree = '\xB0';

// Order matters: longer phrases shield their words from later, shorter ones.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> kPhrases = {{
    {"Cloudy", "Облачно"_cp},
    {"Smoke", "Дим"_cp},
    {"Mostly", "Предимно"_cp},
    {"Partly", "Частично"_cp},
    {"Early", "Рано"_cp},
    {"Fog", "Мъгла"_cp},
    {"Sunny", "Слънчево"_cp},
    {"N/A", "Няма информация"_cp},
    {"Clear", "Ясно"_cp},
    {"Snow Showers", "Снеговалежи"_cp},
    {"Rain Showers", "Валеж от Дъжд"_cp},
    {"Scattered", "Слаби"_cp},
    {"Few", "Малко"_cp},
    {"Fair", "Чисто"_cp},
    {"Late", "по-късно"_cp},
    {"AM", "сутринта"_cp},
    {"PM", "следобяд"_cp},
    {"Partly", "Частично"_cp},
    {"Mon:", "Понеделник:"_cp},
    {"Tue:", "Вторник:"_cp},
    {"Wed:", "Сряда:"_cp},
    {"Thu:", "Четвъртък:"_cp},
    {"Fri:", "Петък:"_cp},
    {"Sat:", "Събота:"_cp},
    {"Sun:", "Неделя:"_cp},
    {"Tonight:", "Тази вечер:"_cp},
    {"Tomorrow:", "Утре:"_cp},
    {"Today:", "Днес:"_cp},
    {"&deg;F", "°C"_cp},
    {"&", "\n\r"},
    {"/", "\n\r"},
    {"Low", "Най-ниска температура"_cp},
    {"High", "Най-висока температура"_cp},
    {"Wintry", "Зимно"_cp},
    {"Mix", "Смесване"_cp},
    {"Showers", "Валежи"_cp},
    {"Wind", "Вятър"_cp},
    {"Rain", "Дъжд"_cp},
    {"Snow", "Сняг"_cp},
}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void replaceAll(std::string_view phrase, std::string_view replacement, std::string& text) {
    if (phrase.empty()) return;
    std::size_t hit = text.find(phrase);
    if (hit == std::string::npos) return;
    // One pass, copying the text once: a replacement is never searched again, and a long text
    // full of hits costs no more than its length.
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (; hit != std::string::npos; hit = text.find(phrase, from)) {
        out.append(text, from, hit - from);
        out.append(replacement);
        from = hit + phrase.size();
    }
    out.append(text, from);
    text.swap(out);
}

std::int32_t textToInteger(std::string_view text) {
    const bool minus = !text.empty() && text[0] == '-';
    const std::size_t first = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    bool ok = first < text.size();
    for (std::size_t i = first; ok && i < text.size(); ++i) {
        ok = IsDigit(text[i]) && (value = value * 10 + (text[i] - '0')) <= kLimit;
    }
    if (ok && (minus || value < kLimit)) return static_cast<std::int32_t>(minus ? -value : value);
    throw EConvertError("'" + cp1251::ToUtf8(text) + "' is not a valid integer value");
}

std::int64_t fahrenheitToCelsius(std::int64_t fahrenheit) {
    const long double c = static_cast<long double>(fahrenheit - 32) * (5.0L / 9.0L);
    return static_cast<std::int64_t>(std::llroundl(c));
}

void translatePhrases(std::string& text) {
    for (const auto& [phrase, replacement] : kPhrases) replaceAll(phrase, replacement, text);

    // Temperature pass, left to right in one copy. The number before a sign never reaches back
    // past the previous sign (a sign is neither a digit nor a minus), so reading it from the
    // text as it came gives what the converted text would give.
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    std::size_t from = 0;
    for (auto p = text.find(kDegree); p != std::string::npos; p = text.find(kDegree, p + 1)) {
        // The whole number before the sign: all its digits and an optional minus. When no
        // digit stands there, the one byte before the sign is what fails to convert; at the
        // very start of the text there is nothing before it, which fails as empty text.
        std::size_t start = p;
        while (start > 0 && IsDigit(text[start - 1])) --start;
        if (start == p) {
            start = p > 0 ? p - 1 : p;
        } else if (start > 0 && text[start - 1] == '-') {
            --start;
        }
        std::int32_t f = 0;
        try {
            f = textToInteger(std::string_view(text).substr(start, p - start));
        } catch (const EConvertError&) {
            // Left part-translated: the numbers before this sign are converted.
            out.append(text, from);
            text.swap(out);
            throw;
        }
        out.append(text, from, start - from);
        out += std::to_string(fahrenheitToCelsius(f));
        out += kDegree;
        from = p + 1;
    }
    if (from == 0) return;
    out.append(text, from);
    text.swap(out);
}
