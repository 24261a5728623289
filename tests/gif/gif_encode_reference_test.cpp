// The LZW encoder against a plain reference: a 5003-slot double-hashing dictionary and a
// byte-at-a-time packer. The fast encoder searches its dictionary differently, and its output
// must match the reference byte for byte on every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "gif/GifWrite.h"
#include "platform/Stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the minimum code size byte followed by the data sub-blocks, without the zero that ends
// them in a file. Codes are matched greedily: the longest known string is emitted, and that string
// plus the next pixel becomes a new entry.
Bytes ReferenceEncode(int startWidth, const Bytes& pixels) {
    constexpr int kHash = 5003;
    Bytes out{static_cast<std::uint8_t>(startWidth - 1)};
    Bytes block;
    std::uint32_t acc = 0;
    int accBits = 0;
    int width = startWidth, maxCode = (1 << width) - 1;
    const int clear = 1 << (startWidth - 1), end = clear + 1;
    int next = clear + 2;
    bool clearPending = false;
    // A key of -1 marks a free slot. Real keys are never negative, and since a prefix stays below
    // 4096 each pair of pixel and prefix has its own key.
    std::vector<std::int32_t> keys(kHash, -1);
    std::vector<int> codes(kHash, 0);

    const auto put = [&](std::uint8_t b) {
        block.push_back(b);
        if (block.size() == 255) {
            out.push_back(255);
            out.insert(out.end(), block.begin(), block.end());
            block.clear();
        }
    };
    // The width changes only after the code has been packed, so the current code goes out at the
    // old width. Starting at 3 bits, the code emitted while next is 8 still takes 3 bits, and the
    // one after it takes 4.
    const auto emit = [&](int code) {
        acc = (accBits > 0 ? acc & ((1u << accBits) - 1) : 0) | (static_cast<std::uint32_t>(code) << accBits);
        accBits += width;
        for (; accBits >= 8; accBits -= 8, acc >>= 8) put(static_cast<std::uint8_t>(acc));
        if (clearPending) {
            width = startWidth, maxCode = (1 << width) - 1, clearPending = false;
        } else if (next > maxCode) {
            ++width;
            // next stops at 4096, so with this limit the width cannot grow past 12.
            maxCode = width == 12 ? 4096 : (1 << width) - 1;
        }
        if (code == end) {
            // Pads the last partial byte with zero bits, then writes whatever is left as a short
            // block.
            for (; accBits > 0; accBits -= 8, acc >>= 8) put(static_cast<std::uint8_t>(acc));
            if (!block.empty()) {
                out.push_back(static_cast<std::uint8_t>(block.size()));
                out.insert(out.end(), block.begin(), block.end());
            }
        }
    };

    if (pixels.empty()) {
        emit(clear);
        emit(end);
        return out;
    }
    int prefix = pixels[0];
    emit(clear);
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const int c = pixels[i];
        const std::int32_t key = (c << 12) + prefix;
        // With pixels up to 255 and prefixes up to 4095 the slot stays below 4096, inside the
        // table.
        int slot = (c << 4) ^ prefix;
        // Slot 0 needs its own step, because 5003 - 0 would lead back to slot 0 for good. As 5003
        // is prime, any step reaches every slot, and fewer than 4096 entries always leave a free
        // one to stop at.
        const int step = slot == 0 ? 1 : kHash - slot;
        while (keys[slot] != key && keys[slot] >= 0)
            if ((slot -= step) < 0) slot += kHash;
        if (keys[slot] == key) {
            prefix = codes[slot];
            continue;
        }
        emit(prefix);
        prefix = c;
        if (next < 4096) {
            // The probe ended on a free slot, so the new entry goes exactly where a later search
            // will find it.
            keys[slot] = key, codes[slot] = next++;
        } else {
            std::fill(keys.begin(), keys.end(), -1);
            // The flag must be set before the clear is emitted: that code still uses the old
            // width, and emit then returns to the starting width.
            next = clear + 2, clearPending = true;
            emit(clear);
        }
    }
    emit(prefix);
    emit(end);
    return out;
}

Bytes Encode(int startWidth, const Bytes& pixels) {
    TMemoryStream in(pixels), out;
    EncodePixels(startWidth, in, out);
    return out.Bytes();
}

// Pictures that stress different parts of the dictionary: misses everywhere, long matches,
// few colours. Pixel values stay below the clear code, as the writer's colour tables ensure.
struct Input {
    const char* name;
    int alphabet;  // pixel values are below this
    int runMax;    // each value repeats 1..runMax times
    std::size_t size;
};

Bytes Make(const Input& in, int startWidth, unsigned seed) {
    // Caps the values below the clear code: an alphabet of 256 at start width 3 shrinks to 1 << 2
    // = 4 values.
    const int values = std::min(in.alphabet, 1 << (startWidth - 1));
    std::mt19937 rng(seed);
    Bytes px;
    while (px.size() < in.size) {
        const auto v = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(values));
        const std::size_t run = 1 + rng() % static_cast<unsigned>(in.runMax);
        // The last run is shortened so that the picture has exactly the requested size.
        px.insert(px.end(), std::min(run, in.size - px.size()), v);
    }
    return px;
}

}  // namespace

TEST(LzwEncoder, MatchesTheReferenceByteForByte) {
    const Input inputs[] = {
        {"noise", 256, 1, 40000},     {"two colours", 2, 1, 100000}, {"sixteen", 16, 1, 40000},
        {"runs", 256, 40, 100000},    {"flat", 4, 2000, 90000},      {"one pixel", 256, 1, 1},
        {"chunk edge", 256, 1, 2049}, {"palette of 5", 5, 7, 40000},
    };
    for (const Input& in : inputs)
        for (int startWidth = 2; startWidth <= 9; ++startWidth)
            for (unsigned seed : {1u}) {
                const Bytes px = Make(in, startWidth, seed);
                ASSERT_EQ(Encode(startWidth, px), ReferenceEncode(startWidth, px))
                    << in.name << ", start width " << startWidth << ", seed " << seed;
            }
}

TEST(LzwEncoder, EmptyAndStructuredPixelsMatchTheReference) {
    std::vector<Bytes> cases{{}};
    // The flat pictures make each match one pixel longer than the last, so 100000 pixels need only
    // about 450 codes.
    Bytes ramp, stripes, zeros(100000, 0), top(100000, 255);
    for (int i = 0; i < 200000; ++i) ramp.push_back(static_cast<std::uint8_t>(i / 7));
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 640; ++x) stripes.push_back(static_cast<std::uint8_t>((x / 3 + y) % 64));
    cases.insert(cases.end(), {ramp, stripes, zeros, top});
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int startWidth : {3, 5, 9}) {
            Bytes px = cases[i];
            // Keeps the low startWidth - 1 bits, so 255 becomes 3 at start width 3 and 255 at 9,
            // the highest index each allows.
            for (std::uint8_t& v : px) v &= static_cast<std::uint8_t>((1 << (startWidth - 1)) - 1);
            ASSERT_EQ(Encode(startWidth, px), ReferenceEncode(startWidth, px))
                << "case " << i << ", start width " << startWidth;
        }
}
