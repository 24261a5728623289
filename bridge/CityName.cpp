#include "bridge/CityName.h"

#include <cstdio>
#include <vector>

#include "platform/Cp1251.h"

namespace {

// Latin letters with marks, U+00C0..U+017F, as the plain letter; '*' for the two signs there.
constexpr std::string_view kPlainLatin =
    "AAAAAAACEEEEIIII"
    "DNOOOOO*OUUUUYTs"
    "aaaaaaaceeeeiiii"
    "dnooooo*ouuuuyty"
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "IiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "OoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

// One code point as Windows-1251, or 0 to leave it out. Control characters are left out: a
// name is one line of the settings file.
char Representable(char32_t u) {
    if (u == 0xA0 || u == '\t') return ' ';
    if (u < 0x20 || u == 0x7F || u == 0x98) return 0;
    if (const int b = cp1251::FromCodePoint(u); b >= 0) return static_cast<char>(b);
    if (u >= 0xC0 && u <= 0x17F && kPlainLatin[u - 0xC0] != '*') return kPlainLatin[u - 0xC0];
    if (u >= 0x218 && u <= 0x21B) return "SsTt"[u - 0x218];  // Romanian comma-below letters
    return 0;
}

std::vector<std::string> Words(std::string_view utf8) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = Representable(cp1251::DecodeUtf8(utf8, i));
        if (c == ' ') {
            if (!words.back().empty()) words.emplace_back();
        } else if (c != 0) {
            words.back() += c;
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

}  // namespace

std::string suggestedCityName(std::string_view utf8Name, const Coordinates& at) {
    std::vector<std::string> words = Words(utf8Name);
    std::string name = Joined(words);
    for (std::size_t i = 0; name.size() > kCityNameLimit && i + 1 < words.size(); ++i) {
        if (words[i].size() > 2) words[i] = words[i].substr(0, 1) + ".";
        name = Joined(words);
    }
    if (name.size() > kCityNameLimit) {
        name.resize(kCityNameLimit);
        while (!name.empty() && (name.back() == ' ' || name.back() == '-')) name.pop_back();
    }
    // Nothing a person could type is left (no letters Windows-1251 holds, or dashes alone).
    if (name.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f,%.1f", at.latitude, at.longitude);
        return buf;
    }
    return cp1251::ToUtf8(name);
}
