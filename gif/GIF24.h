#pragma once
// GIF decoding: TGifDecoder parses a GIF87a/GIF89a stream and undoes its LZW compression for the
// first image; TBmpGifDecoder puts the result into a palettised TBitmap.
//
// The decoder never leaves its buffers and always comes to an end: the LZW table holds at most
// 4096 entries (a full table is used as it stands until a clear code), strings are at most 4095
// pixels, and the image data ends at its block terminator or at the end of the stream, whichever
// comes first. Memory beyond the target bitmap is this object and, unless the image is decoded
// in place, a window of rows (about 64 KiB, at least one row and a string; for pictures of up to
// 4 colours about 256 KiB and 32 KiB of history). Debug, sanitizer and
// fuzzing builds check this between runs of codes (gif/Invariant.h).
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "gif/GifBlocks.h"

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
    // Memory where the descendant takes the image's indices as they are decoded: Height rows of
    // Width bytes, one after another, for the image at Left, Top. Asked once, after PrepareImage,
    // for an image that is not interlaced; nullptr (the default) decodes into a window of rows.
    // Either way every finished row then goes to StoreRow (in place, Pixels points into this
    // memory); bytes of rows that never do are left undefined.
    virtual std::uint8_t* ImageInPlace(int Left, int Top, int Width, int Height);

    // The image lies at the origin and is exactly as big as the picture (readable in PrepareImage).
    bool ImageCoversScreen() const;

private:
    static constexpr int kBufferSize = 2048;
    static constexpr int kTableSize = kMaxCodes;
    static constexpr int kDataSize = 4096;  // image data taken out of its sub-blocks
    static constexpr int kSegment = 8;      // pixels written by one store
    // Room past the last string start: the longest string plus the end of its last store (16
    // bytes when copied from earlier output).
    static constexpr int kSlack = kTableSize + 2 * kSegment;
    // Output kept before the rows in a window, so that strings of pictures of few colours can be
    // copied from where they were written last.
    static constexpr int kHistory = 32 * 1024;
    // Entries past the table that take the writes made while it is full, one per code of a run.
    static constexpr unsigned kSpare = 256;

    // An LZW string in two words: the segment holds its last 1..8 pixels (pixel k of that part in
    // byte k), which start at the largest multiple of 8 below its length; the meta word packs the
    // length (bits 0-15), the entry ending right before that part (the link, bits 16-31; unused
    // when the part is the whole string), the link's own link (bits 32-47; unused below 17
    // pixels) and the first pixel (bits 56-63). A long string is thus walked two segments per
    // load. The loop keeps an entry in two registers; two arrays of words index with a plain
    // scaled address.
    static constexpr std::uint64_t Meta(unsigned length, unsigned link, unsigned first) {
        return length | link << 16 | std::uint64_t{first} << 56;
    }
    static constexpr unsigned LengthOf(std::uint64_t meta) { return meta & 0xFFFF; }
    static constexpr unsigned LinkOf(std::uint64_t meta) { return meta >> 16 & 0xFFFF; }
    static constexpr unsigned Link2Of(std::uint64_t meta) { return meta >> 32 & 0xFFFF; }
    // LinkOf (which 0) or Link2Of (which 1) of entry e, loaded on its own: the walk over a long
    // string waits for nothing else.
    unsigned LinkAt(unsigned e, int which) const {
        const int at = std::endian::native == std::endian::little ? 2 + 2 * which : 4 - 2 * which;
        std::uint16_t link;
        std::memcpy(&link, reinterpret_cast<const std::uint8_t*>(&Metas[e]) + at, sizeof link);
        return link;
    }
    static constexpr std::uint64_t FirstOf(std::uint64_t meta) { return meta >> 56; }
    // The clear and end codes have a length no string has, so that only the path of long strings
    // has to look for them.
    static constexpr std::uint64_t kControlMeta = 0xFFFF;

    // Where decoded pixels go: Base holds rows from RowBase on, the next pixel goes to Next, and
    // the code loop stops to hand over rows when Next reaches Stop.
    struct TOutput {
        std::uint8_t* Next;
        std::uint8_t* Stop;
    };

    std::uint8_t ReadByte();
    std::uint16_t ReadWord();
    void Fill();
    void ReadColorTable(int count);
    void SkipSubBlocks();
    void DecodeImage();
    // The state of the code loop that a run of codes takes and leaves.
    struct TLzw {
        std::size_t bitPos;
        unsigned clearCode, freeCode, oldCode;
        std::uint64_t oldSegment, oldMeta;  // the entry of oldCode
        std::uint8_t* next;
        std::uint8_t* stop;
        // Where decoded pixels still lie as written (from low to next), and, counted in pixels
        // from the image's start modulo 2^32, where the next and the old code's string start.
        const std::uint8_t* low;
        std::uint32_t outPos, oldPos;
    };
    enum class TRunEnd { Done, Clear, End };
    void DecodeLzw();
    template <int Width, bool Copy>
    static TRunEnd DecodeRun(TGifDecoder& decoder, TLzw& lzw, std::size_t run);
    int RefillData(int bitPos);
    TOutput StartOutput();
    // The end of the memory decoded pixels go to (checks only).
    const std::uint8_t* OutputEnd() const;
    TOutput HandOverRows(std::uint8_t* next);
    void NextRow(const std::uint8_t* pixels);

    // Header and colour table.
    TGifColorTable ColorTable{};
    int ScreenWidth = 0, ScreenHeight = 0;
    int ColorTableSize = 0;
    bool GlobalTableFlag = false, LocalTableFlag = false, Interlaced = false;

    // Image geometry and row placement.
    int ImageLeft = 0, ImageTop = 0, ImageWidth = 0, ImageHeight = 0;
    int RowsDone = 0;       // rows finished so far
    int CurrentRow = 0;     // image row the next finished row belongs to
    int InterlacePass = 0;  // 0..3; the pass of CurrentRow
    int VisibleWidth = 0;   // pixels of a row inside the bitmap

    // Output rows: in the descendant's memory (InPlace, InPlaceLimit: the last place a string may
    // start) or in Window, which holds WindowRows rows and the slack after them.
    std::uint8_t* InPlace = nullptr;
    std::uint8_t* InPlaceLimit = nullptr;
    std::unique_ptr<std::uint8_t[]> Window;
    int WindowRows = 0;
    int HistoryBytes = 0;             // 0 or kHistory
    std::uint8_t* RowBase = nullptr;  // first row not yet handed over

    // Byte reader.
    TStream* Stream = nullptr;
    bool EndOfData = false;
    int BufferPos = 0, BufferCount = 0;
    std::array<std::uint8_t, kBufferSize> Buffer;  // valid up to BufferCount

    // Image data without its sub-block lengths: DataCount bytes, then 8 zero bytes, so that a
    // code is one unaligned load.
    std::array<std::uint8_t, kDataSize + 8> Data;
    int DataCount = 0;
    int BlockLeft = 0;       // bytes left in the current sub-block
    bool DataEnded = false;  // the terminator or the end of the stream was met

    // Left uninitialised (a decoder is made per load): every entry is written before it is read.
    std::array<std::uint64_t, kTableSize + kSpare> Segments;
    std::array<std::uint64_t, kTableSize + kSpare> Metas;
    // Where each entry's string was last written, as TLzw::outPos counts (pictures of few
    // colours only).
    std::array<std::uint32_t, kTableSize + kSpare> Starts;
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
    std::uint8_t* ImageInPlace(int Left, int Top, int Width, int Height) override;

private:
    void ClearRowsNotStored();

    TBitmap* Bitmap = nullptr;
    std::int64_t MaxPixels = 0;
    // Rows from PendingTop that hold undefined bytes until StoreRow fills them (1 = stored); what
    // stays unstored is cleared at the end, as a freshly sized bitmap would hold.
    int PendingTop = 0;
    std::vector<std::uint8_t> PendingRows;
};

// Gives the bitmap a 256-entry palette made from the colour table.
void ApplyPalette(const TGifColorTable& ColorTable, TBitmap& Bitmap);
