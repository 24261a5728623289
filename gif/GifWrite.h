#pragma once
// The GIF89a writer: a pixel-index stream over a bitmap, the file's blocks and the LZW encoder.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Stream.h"

class TBitmap;

// Read-only stream of a 1-, 4- or 8-bit bitmap's pixel indices, one byte per pixel, top row first.
// The bitmap is not owned.
class TBMPStream final : public TStream {
public:
    explicit TBMPStream(TBitmap& bitmap);

    std::size_t Read(std::span<std::uint8_t> buf) override;
    std::size_t Write(std::span<const std::uint8_t> buf) override;  // stores nothing
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t size) override;  // until the next Seek

private:
    std::int64_t FSize;
    std::int64_t FPosition;
    TBitmap* FBitmap;
};

// Writes a one-image GIF89a file. bits (0..8) sizes the colour table: 2^bits entries, 256 for 0.
// Returns false, writing nothing, for bits above 8 or an empty picture.
bool WriteGif(TStream& pixels, TStream& out, int bits, std::uint16_t width, std::uint16_t height,
              std::span<const std::uint8_t, 768> table, std::string_view comment, bool transparent, std::uint8_t index);

// Writes the minimum-code-size byte and the LZW-compressed pixels as data sub-blocks, without
// the block terminator. startWidth is the minimum code size + 1.
void EncodePixels(int startWidth, TStream& pixels, TStream& out);
