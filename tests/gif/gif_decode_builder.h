#pragma once
// Builds GIF byte streams for the decoder tests, with a plain LZW encoder whose odd choices
// (no leading clear code, deferred clear, no end code) can be switched on.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gif/GIF.h"
#include "platform/Stream.h"

namespace gifdec {

using Bytes = std::vector<std::uint8_t>;

struct LzwOptions {
    bool leadingClear = true;
    bool clearWhenFull = true;  // false: keep coding with the full table (deferred clear)
    bool endCode = true;
    int blockSize = 255;
};

inline void Append(Bytes& out, std::span<const std::uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }
inline void Append(Bytes& out, std::string_view more) { out.insert(out.end(), more.begin(), more.end()); }
inline void Word(Bytes& out, int v) { out.insert(out.end(), {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8 & 0xFF)}); }

// Colour i of the test tables: distinct for every index.
inline TRGB TestColor(int i, int salt = 0) {
    return {std::uint8_t(i + salt), std::uint8_t(i * 3 + 17 + salt), std::uint8_t(i * 7 + 101 + salt)};
}

inline void ColorTable(Bytes& out, int size, int salt = 0) {
    for (int i = 0; i < size; ++i) {
        const TRGB c = TestColor(i, salt);
        out.insert(out.end(), {c.r, c.g, c.b});
    }
}

inline int TableBits(int size) {
    int bits = 1;
    while ((1 << bits) < size) ++bits;
    return bits;
}

// Packs a byte run into data sub-blocks and the terminator.
inline Bytes SubBlocks(std::span<const std::uint8_t> data, int blockSize = 255) {
    Bytes out;
    for (std::size_t i = 0; i < data.size(); i += blockSize) {
        const std::size_t n = std::min<std::size_t>(blockSize, data.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    out.push_back(0);
    return out;
}

// LZW code stream (without the minimum-code-size byte), in sub-blocks.
inline Bytes Lzw(std::span<const std::uint8_t> pixels, int minCodeSize, LzwOptions o = {}) {
    const int clear = 1 << minCodeSize;
    Bytes data;
    std::uint32_t acc = 0;
    int bits = 0;
    int codeSize = 0, nextCode = 0, decoderFree = 0;
    bool firstAfterClear = true;
    std::map<int, int> dict;
    const auto put = [&](int code) {
        acc |= std::uint32_t(code) << bits;
        bits += codeSize;
        while (bits >= 8) {
            data.push_back(std::uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    const auto reset = [&] {
        dict.clear();
        codeSize = minCodeSize + 1;
        nextCode = decoderFree = clear + 2;
        firstAfterClear = true;
    };
    // The width follows the decoder, which adds its entry one code later than the encoder.
    const auto putData = [&](int code) {
        put(code);
        if (!firstAfterClear && decoderFree < 4096) {
            ++decoderFree;
            if (decoderFree > (1 << codeSize) - 1 && codeSize < 12) ++codeSize;
        }
        firstAfterClear = false;
    };
    reset();
    if (o.leadingClear) put(clear);
    int prefix = -1;
    for (const std::uint8_t p : pixels) {
        if (prefix < 0) {
            prefix = p;
            continue;
        }
        const int key = prefix << 8 | p;
        if (auto it = dict.find(key); it != dict.end()) {
            prefix = it->second;
            continue;
        }
        putData(prefix);
        if (nextCode < 4096) dict[key] = nextCode++;
        if (nextCode == 4096 && o.clearWhenFull) {
            put(clear);
            reset();
        }
        prefix = p;
    }
    if (prefix >= 0) putData(prefix);
    if (o.endCode) put(clear + 1);
    if (bits > 0) data.push_back(std::uint8_t(acc));
    return SubBlocks(data, o.blockSize);
}

// Signature, logical screen descriptor and global table (tableSize 0: none).
inline Bytes Screen(int width, int height, int tableSize, std::string_view signature = "GIF89a") {
    Bytes out(signature.begin(), signature.end());
    Word(out, width);
    Word(out, height);
    out.push_back(tableSize ? std::uint8_t(0xF0 | (TableBits(tableSize) - 1)) : std::uint8_t(0x70));
    out.insert(out.end(), {0, 0});
    if (tableSize) ColorTable(out, 1 << TableBits(tableSize));
    return out;
}

struct ImageSpec {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // in stream order (pass order when interlaced)
    int localTableSize = 0;
    int localSalt = 50;
    bool interlaced = false;
    int minCodeSize = 8;
    LzwOptions lzw{};
};

// Image descriptor, local table and image data.
inline Bytes Image(const ImageSpec& s) {
    Bytes out{0x2C};
    Word(out, s.left);
    Word(out, s.top);
    Word(out, s.width);
    Word(out, s.height);
    std::uint8_t flags = s.interlaced ? 0x40 : 0;
    if (s.localTableSize) flags |= std::uint8_t(0x80 | (TableBits(s.localTableSize) - 1));
    out.push_back(flags);
    if (s.localTableSize) ColorTable(out, 1 << TableBits(s.localTableSize), s.localSalt);
    out.push_back(std::uint8_t(s.minCodeSize));
    Append(out, Lzw(s.pixels, s.minCodeSize, s.lzw));
    return out;
}

inline Bytes Extension(std::uint8_t label, std::span<const std::uint8_t> data, int blockSize = 255) {
    Bytes out{0x21, label};
    Append(out, SubBlocks(data, blockSize));
    return out;
}

// A width x height picture whose pixel (x, y) is f(x, y).
template <class F>
std::vector<std::uint8_t> Pixels(int width, int height, F f) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(static_cast<std::uint8_t>(f(x, y)));
    return out;
}

inline TGifBitmap Decode(const Bytes& gif) {
    TMemoryStream stream(gif);
    TGifBitmap bitmap;
    bitmap.LoadFromStream(stream);
    return bitmap;
}

// Indices of the bitmap, row by row.
inline std::vector<std::uint8_t> Indices(const TBitmap& b) {
    return Pixels(b.Width(), b.Height(), [&](int x, int y) { return b.PixelIndex(x, y); });
}

inline Bytes ReadFile(const std::string& path) {
    TMemoryStream s;
    s.LoadFromFile(path);
    return s.Bytes();
}

inline std::string DecodeFixture(std::string_view name) {
    return std::string(OBLAKIN_SOURCE_DIR) + "/tests/gif/data/decode/" + std::string(name);
}

}  // namespace gifdec
