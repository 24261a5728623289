#pragma once
// giflib reading from and writing to memory, for the tests and benchmarks that use giflib as
// the oracle or the peer.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

struct GiflibInput {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// Read function for DGifOpen(&input, GiflibRead, &error).
inline int GiflibRead(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<GiflibInput*>(gif->UserData);
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), in->bytes.size() - in->at);
    std::memcpy(out, in->bytes.data() + in->at, take);
    in->at += take;
    return static_cast<int>(take);
}

// Write function for EGifOpen(&vector, GiflibWrite, &error), appending to a std::vector<uint8_t>.
inline int GiflibWrite(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}
