// The GIF89a writer: pixel-index stream, blocks of the file and the LZW encoder.
#include "gif/GifWrite.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "gif/GIF.h"
#include "gif/GifBlocks.h"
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
    case TSeekOrigin::soBeginning:
        FPosition = offset;
        break;
    case TSeekOrigin::soCurrent:
        FPosition += offset;
        break;
    case TSeekOrigin::soEnd:
        FPosition = FSize + offset;
        break;
    }
    FPosition = std::clamp<std::int64_t>(FPosition, 0, FSize);
    return FPosition;
}

void TBMPStream::SetSize(std::int64_t size) { FSize = size; }

// ---- LZW encoder ----

namespace {

// The dictionary: an open-addressing table of 8192 slots rather than a 5003-slot prime table, for
// speed. A power of two turns the probe wrap into a mask, and at most 3838 entries keep it under
// half full, so most look-ups end at the first slot. A slot packs key << 12 | code into 32 bits
// (key = pixel << 12 | prefix, 20 bits); 0 is empty, as no stored code is 0. The whole table is
// 32 KB and stays in the L1 cache. How the dictionary is searched does not change the codes.
constexpr int kSlotBits = 13;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;

// Data bytes are packed into one run and cut into 255-byte sub-blocks 16 at a time, so the bit
// packer never checks a block boundary. The slack takes the 8-byte store that ends a code.
constexpr std::size_t kRunBytes = 16 * kMaxSubBlock;
constexpr int kChunk = 2048;  // pixels read from the source at a time

// Writes the whole sub-blocks of data[0, n) with one write and returns how many bytes were taken;
// with last set the short final sub-block goes too.
std::size_t WriteSubBlocks(TStream& out, const std::uint8_t* data, std::size_t n, bool last) {
    std::array<std::uint8_t, kRunBytes + kRunBytes / kMaxSubBlock + 1> blocks;
    std::size_t taken = 0, put = 0;
    while (n - taken >= kMaxSubBlock || (last && taken < n)) {
        const std::size_t len = std::min(kMaxSubBlock, n - taken);
        blocks[put] = static_cast<std::uint8_t>(len);
        std::memcpy(blocks.data() + put + 1, data + taken, len);
        put += len + 1;
        taken += len;
    }
    if (put > 0) out.WriteBuffer(std::span(blocks.data(), put));
    return taken;
}

// Reads up to one chunk; the source's size minus its position bounds the read.
int ReadChunk(TStream& src, std::uint8_t* buf) {
    const std::int64_t n = std::min<std::int64_t>(src.Size() - src.Position(), kChunk);
    if (n <= 0) return 0;
    return static_cast<int>(src.Read(std::span(buf, static_cast<std::size_t>(n))));
}

void Encode(int startWidth, TStream& src, TStream& out) {
    std::array<std::uint32_t, kSlotMask + 1> slots;
    std::array<std::uint8_t, kRunBytes + 8> run;
    std::array<std::uint8_t, kChunk> pixels;

    const int clearCode = 1 << (startWidth - 1);
    const int endCode = clearCode + 1;
    int width = startWidth;
    int maxCode = (1 << width) - 1;
    int nextCode = clearCode + 2;
    bool clearPending = false;

    // Codes are packed least-significant bit first into acc; bits counts the pending ones.
    std::uint64_t acc = 0;
    int bits = 0;
    std::uint8_t* at = run.data();
    const auto emit = [&](int code) __attribute__((always_inline)) {
        // Only the code's own width reaches the file, even for a pixel above the table.
        acc |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(code) & ((1u << width) - 1)) << bits;
        bits += width;
        std::memcpy(at, &acc, 8);  // all 8 bytes are stored; only the whole ones are kept
        at += bits >> 3;
        acc >>= bits & ~7;
        bits &= 7;
        if (at >= run.data() + kRunBytes) {
            const std::size_t n = static_cast<std::size_t>(at - run.data());
            const std::size_t taken = WriteSubBlocks(out, run.data(), n, false);
            std::memmove(run.data(), run.data() + taken, n - taken);
            at = run.data() + (n - taken);
        }
        if (nextCode > maxCode || clearPending) {
            if (clearPending) {
                width = startWidth;
                maxCode = (1 << width) - 1;
                clearPending = false;
            } else {
                ++width;
                // At 12 bits the table holds at most 4096 codes, so the width stops growing.
                maxCode = width == kMaxCodeBits ? kMaxCodes : (1 << width) - 1;
            }
        }
    };

    slots.fill(0);
    int avail = ReadChunk(src, pixels.data());
    if (avail == 0) {  // no pixels at all: an empty code stream
        emit(clearCode);
        emit(endCode);
    } else {
        std::uint32_t prefix = pixels[0];
        const std::uint8_t* p = pixels.data() + 1;
        const std::uint8_t* end = pixels.data() + avail;
        emit(clearCode);
        for (;;) {
            for (; p < end; ++p) {
                const std::uint32_t c = *p;
                const std::uint32_t key = (c << 24) | (prefix << 12);  // the slot's key bits
                // The prefix's low bits pick the slot's top bits, so the codes of one run of
                // new strings, which are consecutive, land far apart rather than in one cluster.
                std::uint32_t slot = ((prefix << 8) ^ (prefix >> 4) ^ c) & kSlotMask;
                std::uint32_t e = slots[slot];
                // A match leaves just the code in e ^ key, and codes are 1..4095.
                if ((e ^ key) - 1 < kMaxCodes - 1) {
                    prefix = e ^ key;
                    continue;
                }
                while (e != 0) {
                    slot = (slot + 1) & kSlotMask;
                    e = slots[slot];
                    if ((e ^ key) - 1 < kMaxCodes - 1) break;
                }
                if (e != 0) {
                    prefix = e ^ key;
                    continue;
                }
                emit(static_cast<int>(prefix));
                prefix = c;
                if (nextCode < kMaxCodes) {
                    slots[slot] = key | static_cast<std::uint32_t>(nextCode++);
                } else {
                    slots.fill(0);
                    nextCode = clearCode + 2;
                    clearPending = true;
                    emit(clearCode);
                }
            }
            avail = ReadChunk(src, pixels.data());
            if (avail == 0) break;
            p = pixels.data();
            end = p + avail;
        }
        emit(static_cast<int>(prefix));
        emit(endCode);
    }
    // The last byte, padded with zero bits, then whatever is left.
    if (bits > 0) *at++ = static_cast<std::uint8_t>(acc);
    WriteSubBlocks(out, run.data(), static_cast<std::size_t>(at - run.data()), true);
}

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void EncodePixels(int startWidth, TStream& pixels, TStream& out) {
    const std::uint8_t minCodeSize = static_cast<std::uint8_t>(startWidth - 1);
    out.WriteBuffer(std::span(&minCodeSize, 1));
    Encode(startWidth, pixels, out);
}

// ---- File ----

bool WriteGif(TStream& pixels, TStream& out, int bits, std::uint16_t width, std::uint16_t height,
              std::span<const std::uint8_t, 768> table, std::string_view comment, bool transparent,
              std::uint8_t index) {
    if (bits < 0 || bits > 8 || width == 0 || height == 0) return false;
    const int tableBits = ((bits - 1) & 7) + 1;  // 0 bits still needs a table: 256 entries

    std::uint8_t header[13] = {};
    std::memcpy(header, kGifSignature.data(), 3);
    std::memcpy(header + 3, kGifVersion89a.data(), 3);
    Put16(header + 6, width);
    Put16(header + 8, height);
    constexpr std::uint8_t kColorResolution8 = 0x70;  // the table's colours have 8 bits a component
    header[10] = static_cast<std::uint8_t>(kColorTableFlag | kColorResolution8 | (tableBits - 1));
    header[11] = index;
    header[12] = 0;
    out.WriteBuffer(header);
    out.WriteBuffer(table.first(static_cast<std::size_t>(3) << tableBits));

    if (!comment.empty()) {
        const std::size_t len = std::min<std::size_t>(comment.size(), 250);
        std::array<std::uint8_t, 4 + 250> ext{kExtensionIntroducer, kCommentLabel, static_cast<std::uint8_t>(len)};
        std::memcpy(ext.data() + 3, comment.data(), len);
        ext[3 + len] = kBlockTerminator;
        out.WriteBuffer(std::span(ext.data(), len + 4));
    }
    if (transparent) {
        // Block size 4; the transparent flag; no delay; the index.
        const std::uint8_t gce[8] = {kExtensionIntroducer, kGraphicControlLabel, 0x04, 0x01, 0x00, 0x00, index,
                                     kBlockTerminator};
        out.WriteBuffer(gce);
    }

    std::uint8_t descriptor[10] = {kImageSeparator};
    Put16(descriptor + 5, width);
    Put16(descriptor + 7, height);
    out.WriteBuffer(descriptor);

    EncodePixels(std::max(tableBits, 2) + 1, pixels, out);
    const std::uint8_t trailer[2] = {kBlockTerminator, kTrailer};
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
