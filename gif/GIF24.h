#pragma once
// GIF decoding: TGifDecoder parses a GIF87a/GIF89a stream and undoes its LZW compression for the
// first image; TBmpGifDecoder puts the result into a palettised TBitmap.
//
// The decoder never leaves its buffers and always comes to an end: the LZW table holds at most
// 4096 entries (a full table is used as it stands until a clear code), strings are at most 4096
// pixels, and the image data ends at its block terminator or at the end of the stream, whichever
// comes first. Memory beyond the target bitmap is this object and one row of the image.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

class TBitmap;
class TStream;

// One colour table entry, stored blue, green, red.
struct TGifColor {
    std::uint8_t Blue = 0, Green = 0, Red = 0;
};
using TGifColorTable = std::array<TGifColor, 256>;

class TGifDecoder {
public:
    virtual ~TGifDecoder() = default;

    // Reads one GIF from the stream's position (which may end up past the GIF data, as input is
    // read in chunks). Calls PrepareImage once for the first image, then StoreRow once per
    // finished row. A stream that is not GIF, or holds no image, calls neither.
    void Decode(TStream& stream);

protected:
    // The picture is Width x Height; ColorTableSize is the size of the table read last (0: none).
    virtual void PrepareImage(const TGifColorTable& ColorTable, int Width, int Height, int ColorTableSize) = 0;
    // Pixels (colour indices) go to row Row (0 = top) from column Left.
    virtual void StoreRow(std::span<const std::uint8_t> Pixels, int Row, int Left) = 0;

private:
    static constexpr int kBufferSize = 2048;
    static constexpr int kTableSize = 4096;
    static constexpr int kHeadBytes = 8;

    std::uint8_t ReadByte();
    std::uint16_t ReadWord();
    void Fill();
    void ReadColorTable(int count);
    void SkipSubBlocks();
    void DecodeImage();
    void DecodeLzw();
    void NextRow();

    // Header and colour table.
    TGifColorTable ColorTable{};
    int ScreenWidth = 0, ScreenHeight = 0;
    int ColorTableSize = 0;
    bool GlobalTableFlag = false, LocalTableFlag = false, Interlaced = false;

    // Image geometry and row placement.
    int ImageLeft = 0, ImageTop = 0, ImageWidth = 0, ImageHeight = 0;
    int RowsDone = 0;        // rows finished so far
    int CurrentRow = 0;      // image row the next finished row belongs to
    int InterlacePass = 0;   // 0..3; the pass of CurrentRow
    int VisibleWidth = 0;    // pixels of a row inside the bitmap
    std::vector<std::uint8_t> RowBuffer;
    int RowX = 0;

    // Byte reader.
    TStream* Stream = nullptr;
    bool EndOfData = false;
    int BufferPos = 0, BufferCount = 0;
    std::array<std::uint8_t, kBufferSize> Buffer;  // valid up to BufferCount

    // Left uninitialised (a decoder is made per load): every entry is written before it is read.
    // LZW table: each code's prefix code, last pixel, string length and first (up to) 8 pixels,
    // pixel k in byte k; the stack holds a string that runs over the end of a row.
    std::array<std::uint16_t, kTableSize> Prefix;
    std::array<std::uint8_t, kTableSize> Suffix;
    std::array<std::uint16_t, kTableSize> Length;
    std::array<std::uint64_t, kTableSize> Head;
    std::array<std::uint8_t, kTableSize + kHeadBytes> Stack;
};

class TBmpGifDecoder final : public TGifDecoder {
public:
    // Decodes the stream into Bitmap (not owned). Exceptions of the bitmap or the stream pass on.
    // A picture of more than maxPixels pixels (when maxPixels > 0) raises EOutOfResources before
    // the bitmap is touched.
    void DecodeBitmap(TStream& stream, TBitmap& Bitmap, std::int64_t maxPixels = 0);

protected:
    void PrepareImage(const TGifColorTable& ColorTable, int Width, int Height, int ColorTableSize) override;
    void StoreRow(std::span<const std::uint8_t> Pixels, int Row, int Left) override;

private:
    TBitmap* Bitmap = nullptr;
    std::int64_t MaxPixels = 0;
};

// Gives the bitmap a 256-entry palette made from the colour table.
void ApplyPalette(const TGifColorTable& ColorTable, TBitmap& Bitmap);
