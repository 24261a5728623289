#include "gif/GifWrite.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "gif/GIF.h"
#include "gif/graph41.h"
#include "platform/Bitmap.h"

// ---- TBMPStream ----

TBMPStream::TBMPStream(TBitmap& bitmap)
    : FSize(static_cast<std::int64_t>(bitmap.Width()) * bitmap.Height()), FPosition(0), FBitmap(&bitmap) {}

std::size_t TBMPStream::Read(std::span<std::uint8_t> buf) {
    const int width = FBitmap->Width();
    // A size set by SetSize may exceed the pixels that exist; never read past them.
    const std::int64_t end = std::min(FSize, static_cast<std::int64_t>(width) * FBitmap->Height());
    const std::int64_t n = std::min(static_cast<std::int64_t>(buf.size()), end - FPosition);
    if (n <= 0) return 0;
    const TPixelFormat pf = FBitmap->PixelFormat();
    std::uint8_t* dst = buf.data();
    std::int64_t left = n;
    while (left > 0) {
        const int row = static_cast<int>(FPosition / width);
        const int col = static_cast<int>(FPosition % width);
        const int count = static_cast<int>(std::min<std::int64_t>(left, width - col));
        const std::uint8_t* src = FBitmap->ScanLine(row);
        switch (pf) {
        case pf1bit:
            for (int x = col; x < col + count; ++x) *dst++ = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case pf4bit:
            for (int x = col; x < col + count; ++x) *dst++ = (x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4;
            break;
        case pf8bit:
            std::memcpy(dst, src + col, static_cast<std::size_t>(count));
            dst += count;
            break;
        default:  // a true-colour bitmap has no indices; the writer reduces it first
            std::memset(dst, 0, static_cast<std::size_t>(count));
            dst += count;
            break;
        }
        FPosition += count;
        left -= count;
    }
    return static_cast<std::size_t>(n);
}

std::size_t TBMPStream::Write(std::span<const std::uint8_t>) { return 0; }

std::int64_t TBMPStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    FSize = static_cast<std::int64_t>(FBitmap->Width()) * FBitmap->Height();
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
    }
    FPosition = std::clamp<std::int64_t>(FPosition, 0, FSize);
    return FPosition;
}

void TBMPStream::SetSize(std::int64_t size) { FSize = size; }

// ---- LZW encoder ----

namespace {

constexpr int kHashSize = 5003;  // prime, above 4096 codes with room to spare
constexpr int kMaxCodes = 4096;

// Pixels read from the source in chunks of up to 2048 bytes.
class TPixelReader {
public:
    explicit TPixelReader(TStream& src) : src_(src) {}
    bool Next(std::uint8_t& c) {
        if (left_ == 0 && !Refill()) return false;
        c = *next_++;
        --left_;
        return true;
    }

private:
    bool Refill() {
        const std::int64_t n = std::min<std::int64_t>(src_.Size() - src_.Position(), kChunk);
        if (n <= 0) return false;
        left_ = static_cast<int>(src_.Read(std::span(buf_.data(), static_cast<std::size_t>(n))));
        next_ = buf_.data();
        return left_ > 0;
    }

    static constexpr int kChunk = 2048;
    TStream& src_;
    std::array<std::uint8_t, kChunk> buf_{};
    int left_ = 0;
    const std::uint8_t* next_ = nullptr;
};

// The state of one EncodePixels call.
struct TLzwEncoder {
    TStream& out;
    std::uint32_t acc = 0;
    int accBits = 0;
    std::array<std::uint8_t, 256> block{};  // length byte + up to 255 data bytes
    int blockLen = 0;
    int startWidth;
    int width;
    int maxCode;
    int clearCode;
    int endCode;
    int nextCode;
    bool clearPending = false;
    // Key and code side by side: one cache line per probe.
    struct Slot {
        std::int32_t key;
        std::uint32_t code;
    };
    std::array<Slot, kHashSize> slots;

    TLzwEncoder(TStream& o, int start)
        : out(o), startWidth(start), width(start), maxCode((1 << start) - 1), clearCode(1 << (start - 1)),
          endCode(clearCode + 1), nextCode(clearCode + 2) {
        ClearTable();
    }

    void ClearTable() { slots.fill(Slot{-1, 0}); }

    void Flush() {
        if (blockLen == 0) return;
        block[0] = static_cast<std::uint8_t>(blockLen);
        out.WriteBuffer(std::span(block.data(), static_cast<std::size_t>(blockLen) + 1));
        blockLen = 0;
    }

    void PutByte(std::uint8_t b) {
        block[1 + blockLen++] = b;
        if (blockLen == 255) Flush();
    }

    void Emit(int code) {
        acc = (accBits > 0 ? acc & ((1u << accBits) - 1) : 0) | (static_cast<std::uint32_t>(code) << accBits);
        accBits += width;
        while (accBits >= 8) {
            PutByte(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            accBits -= 8;
        }
        if (nextCode > maxCode || clearPending) {
            if (clearPending) {
                width = startWidth;
                maxCode = (1 << width) - 1;
                clearPending = false;
            } else {
                ++width;
                // At 12 bits the table holds at most 4096 codes, so the width stops growing.
                maxCode = width == 12 ? kMaxCodes : (1 << width) - 1;
            }
        }
        if (code == endCode) {
            while (accBits > 0) {
                PutByte(static_cast<std::uint8_t>(acc));
                acc >>= 8;
                accBits -= 8;
            }
            Flush();
        }
    }

    void Encode(TPixelReader& pixels) {
        std::uint8_t c = 0;
        if (!pixels.Next(c)) {  // no pixels at all: an empty code stream
            Emit(clearCode);
            Emit(endCode);
            return;
        }
        int prefix = c;
        Emit(clearCode);
        while (pixels.Next(c)) {
            const std::int32_t key = (static_cast<std::int32_t>(c) << 12) + prefix;
            int slot = (c << 4) ^ prefix;
            if (slots[slot].key == key) {
                prefix = static_cast<int>(slots[slot].code);
                continue;
            }
            if (slots[slot].key >= 0) {
                const int stepBy = slot == 0 ? 1 : kHashSize - slot;
                do {
                    slot -= stepBy;
                    if (slot < 0) slot += kHashSize;
                } while (slots[slot].key != key && slots[slot].key >= 0);
                if (slots[slot].key == key) {
                    prefix = static_cast<int>(slots[slot].code);
                    continue;
                }
            }
            Emit(prefix);
            prefix = c;
            if (nextCode < kMaxCodes) {
                slots[slot] = {key, static_cast<std::uint32_t>(nextCode++)};
            } else {
                ClearTable();
                nextCode = clearCode + 2;
                clearPending = true;
                Emit(clearCode);
            }
        }
        Emit(prefix);
        Emit(endCode);
    }
};

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void EncodePixels(int startWidth, TStream& pixels, TStream& out) {
    const std::uint8_t minCodeSize = static_cast<std::uint8_t>(startWidth - 1);
    out.WriteBuffer(std::span(&minCodeSize, 1));
    TPixelReader reader(pixels);
    TLzwEncoder encoder(out, startWidth);
    encoder.Encode(reader);
}

// ---- File ----

bool WriteGif(TStream& pixels, TStream& out, int bits, std::uint16_t width, std::uint16_t height,
              std::span<const std::uint8_t, 768> table, std::string_view comment, bool transparent,
              std::uint8_t index) {
    if (bits < 0 || bits > 8 || width == 0 || height == 0) return false;
    const int tableBits = ((bits - 1) & 7) + 1;  // 0 bits still needs a table: 256 entries

    std::uint8_t header[13] = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(header + 6, width);
    Put16(header + 8, height);
    header[10] = static_cast<std::uint8_t>(0xF0 | (tableBits - 1));
    header[11] = index;
    header[12] = 0;
    out.WriteBuffer(header);
    out.WriteBuffer(table.first(static_cast<std::size_t>(3) << tableBits));

    if (!comment.empty()) {
        const std::size_t len = std::min<std::size_t>(comment.size(), 250);
        std::array<std::uint8_t, 4 + 250> ext{0x21, 0xFE, static_cast<std::uint8_t>(len)};
        std::memcpy(ext.data() + 3, comment.data(), len);
        ext[3 + len] = 0;
        out.WriteBuffer(std::span(ext.data(), len + 4));
    }
    if (transparent) {
        const std::uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, index, 0x00};
        out.WriteBuffer(gce);
    }

    std::uint8_t descriptor[10] = {0x2C};
    Put16(descriptor + 5, width);
    Put16(descriptor + 7, height);
    out.WriteBuffer(descriptor);

    EncodePixels(std::max(tableBits, 2) + 1, pixels, out);
    const std::uint8_t trailer[2] = {0x00, 0x3B};
    out.WriteBuffer(trailer);
    return true;
}

// ---- TGifBitmap ----

void TGifBitmap::SaveToStream(TStream& stream) {
    if (Width() < 1 || Height() < 1) return;
    const TPixelFormat pf = PixelFormat();
    if (pf != pf1bit && pf != pf4bit && pf != pf8bit) ReduceTo256Colors(this);

    TBMPStream pixels(*this);
    const int bits = std::bit_width(static_cast<std::uint32_t>(std::max(MaxColorIndex(), 0)));
    pixels.Seek(0, TSeekOrigin::soBeginning);

    std::array<std::uint8_t, 768> table{};
    std::array<TPaletteEntry, 256> entries{};
    const int n = GetPaletteEntries(0, 256, entries);
    for (int i = 0; i < n; ++i) {
        table[3 * i] = entries[i].peRed;
        table[3 * i + 1] = entries[i].peGreen;
        table[3 * i + 2] = entries[i].peBlue;
    }
    TransparentIndex = GetTransparentIndex(table.data());
    const bool transparent = TransparentIndex != -1;
    WriteGif(pixels, stream, bits, static_cast<std::uint16_t>(Width()), static_cast<std::uint16_t>(Height()), table,
             comment(), transparent, transparent ? static_cast<std::uint8_t>(TransparentIndex & 0xFF) : 0);
}
