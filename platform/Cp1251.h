#pragma once
// Windows-1251 text. The core keeps every user-visible text as Windows-1251 bytes in
// std::string; UTF-8 appears only at the edges (source literals, Qt, XML, terminals).
//
// "Враца"_cp is a UTF-8 source literal converted at compile time: a std::string_view of its
// Windows-1251 bytes. A character that Windows-1251 cannot hold is a compile error.
#include <cstddef>
#include <string>
#include <string_view>

namespace cp1251 {

// Unicode code points of the bytes 0x80..0xFF.
inline constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The byte for a code point, or -1 when Windows-1251 has none.
constexpr int FromCodePoint(char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    for (int i = 0; i < 128; ++i) {
        if (kHigh[i] == u) return 0x80 + i;
    }
    return -1;
}

constexpr char32_t ToCodePoint(unsigned char b) { return b < 0x80 ? b : kHigh[b - 0x80]; }

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input yields U+FFFD.
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t u = b0 & (0x3F >> extra);
    for (; extra > 0; --extra) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        u = (u << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return u;
}

// UTF-8 to Windows-1251; characters it cannot hold become '?'.
std::string FromUtf8(std::string_view utf8);
// Windows-1251 to UTF-8.
std::string ToUtf8(std::string_view text);

template <std::size_t N>
struct Literal {
    char bytes[N]{};
    std::size_t size = 0;
    consteval Literal(const char (&utf8)[N]) {
        const std::string_view s(utf8, N - 1);
        for (std::size_t i = 0; i < s.size();) {
            const int b = FromCodePoint(DecodeUtf8(s, i));
            if (b < 0) throw "character not in Windows-1251";
            bytes[size++] = static_cast<char>(b);
        }
    }
};

}  // namespace cp1251

template <cp1251::Literal L>
constexpr std::string_view operator""_cp() {
    return {L.bytes, L.size};
}
