#include "gif/GIF24.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

// Pixel k of a string head sits in byte k of the 64-bit value, whatever the machine's order.
inline void StoreHead(std::uint8_t* out, std::uint64_t head) {
    if constexpr (std::endian::native == std::endian::big) head = __builtin_bswap64(head);
    std::memcpy(out, &head, sizeof head);
}

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;

// Interlaced rows come in four passes: every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

}  // namespace

// ---- byte reader ----

void TGifDecoder::Fill() {
    BufferPos = 0;
    BufferCount = EndOfData ? 0 : static_cast<int>(Stream->Read(Buffer));
    if (BufferCount == 0) EndOfData = true;
}

// Past the end of the stream every byte reads as 0 and EndOfData stays set.
inline std::uint8_t TGifDecoder::ReadByte() {
    if (BufferPos >= BufferCount) {
        Fill();
        if (BufferCount == 0) return 0;
    }
    return Buffer[BufferPos++];
}

std::uint16_t TGifDecoder::ReadWord() {
    const std::uint8_t lo = ReadByte();
    return static_cast<std::uint16_t>(lo | ReadByte() << 8);
}

void TGifDecoder::ReadColorTable(int count) {
    for (int i = 0; i < count; ++i) {
        ColorTable[i].Red = ReadByte();
        ColorTable[i].Green = ReadByte();
        ColorTable[i].Blue = ReadByte();
    }
}

// Skips data sub-blocks up to and including the zero-length terminator, whatever they hold.
void TGifDecoder::SkipSubBlocks() {
    for (;;) {
        int n = ReadByte();
        if (n == 0 || EndOfData) return;
        while (n > 0) {
            if (BufferPos >= BufferCount) {
                Fill();
                if (EndOfData) return;
            }
            const int k = std::min(n, BufferCount - BufferPos);
            BufferPos += k;
            n -= k;
        }
    }
}

// ---- file structure ----

void TGifDecoder::Decode(TStream& stream) {
    Stream = &stream;
    EndOfData = false;
    BufferPos = BufferCount = 0;
    Interlaced = false;
    ColorTableSize = 0;

    std::uint8_t signature[3];
    for (std::uint8_t& b : signature) b = ReadByte();
    for (int i = 0; i < 3; ++i) ReadByte();  // version: any is accepted
    if (EndOfData || signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F') return;

    ScreenWidth = ReadWord();
    ScreenHeight = ReadWord();
    const std::uint8_t screenFlags = ReadByte();
    ReadByte();  // background index
    ReadByte();  // aspect ratio
    GlobalTableFlag = (screenFlags & 0x80) != 0;
    if (GlobalTableFlag) {
        ColorTableSize = 1 << ((screenFlags & 7) + 1);
        ReadColorTable(ColorTableSize);
    }

    // Bytes that start no block (stray terminators, garbage) are passed over one at a time.
    for (;;) {
        const std::uint8_t b = ReadByte();
        if (EndOfData || b == kTrailer) return;
        if (b == kImageSeparator) {
            DecodeImage();
            return;  // the first image only
        }
        if (b == kExtensionIntroducer) {
            ReadByte();  // label: every kind is skipped by its sub-blocks
            SkipSubBlocks();
        }
    }
}

void TGifDecoder::DecodeImage() {
    ImageLeft = ReadWord();
    ImageTop = ReadWord();
    ImageWidth = ReadWord();
    ImageHeight = ReadWord();
    // An image bigger than the screen becomes the whole picture.
    if (ImageWidth > ScreenWidth || ImageHeight > ScreenHeight) {
        ScreenWidth = ImageWidth;
        ScreenHeight = ImageHeight;
        ImageLeft = ImageTop = 0;
    }
    const std::uint8_t flags = ReadByte();
    Interlaced = (flags & 0x40) != 0;
    LocalTableFlag = (flags & 0x80) != 0;
    if (LocalTableFlag) {
        ColorTableSize = 1 << ((flags & 7) + 1);
        ReadColorTable(ColorTableSize);
    }

    PrepareImage(ColorTable, ScreenWidth, ScreenHeight, ColorTableSize);

    // An empty image, or one lying wholly off the screen, has no pixel to store.
    if (ImageWidth == 0 || ImageHeight == 0 || ImageLeft >= ScreenWidth || ImageTop >= ScreenHeight) return;
    VisibleWidth = std::min(ImageWidth, ScreenWidth - ImageLeft);
    RowsDone = 0;
    CurrentRow = 0;
    InterlacePass = 0;
    RowBuffer.assign(static_cast<std::size_t>(ImageWidth) + kHeadBytes, 0);  // slack for head copies
    DecodeLzw();
    RowBuffer = {};
}

// ---- rows ----

void TGifDecoder::NextRow() {
    const int row = ImageTop + CurrentRow;
    if (row < ScreenHeight) StoreRow({RowBuffer.data(), static_cast<std::size_t>(VisibleWidth)}, row, ImageLeft);
    ++RowsDone;
    if (!Interlaced) {
        ++CurrentRow;
        return;
    }
    CurrentRow += kPassStep[InterlacePass];
    // A pass with no row inside the image is skipped.
    while (CurrentRow >= ImageHeight && InterlacePass < 3) CurrentRow = kPassStart[++InterlacePass];
}

// ---- LZW ----

void TGifDecoder::DecodeLzw() {
    const int minCodeSize = ReadByte();
    // Beyond 11 bits the clear code itself would lie outside the 4096-entry table.
    if (EndOfData || minCodeSize > 11) return;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    const int firstFree = clearCode + 2;
    for (int i = 0; i < clearCode; ++i) {
        // Codes above 255 (minimum sizes 9 to 11) stand for their low byte.
        Suffix[i] = static_cast<std::uint8_t>(i);
        Head[i] = static_cast<std::uint8_t>(i);
        Length[i] = 1;
    }
    int codeSize = minCodeSize + 1;
    int codeMask = (1 << codeSize) - 1;
    int freeCode = firstFree;
    int oldCode = -1;  // none: the next code starts a string of its own and adds no entry

    // The code reader's state lives in locals: stores of pixels through byte pointers would
    // otherwise make the compiler reload every member after each one.
    std::uint64_t bitBuffer = 0;  // least significant bit first
    int bitCount = 0;
    int blockLeft = 0;  // bytes left in the current data sub-block
    int pos = BufferPos, count = BufferCount;

    std::uint8_t* const row = RowBuffer.data();
    const int width = ImageWidth;
    int x = 0;

    for (;;) {
        // Code reader: whole bytes of the current sub-block. The data ends at a zero-length
        // sub-block (the terminator) or at the end of the stream; a partial code is dropped.
        while (bitCount < codeSize) {
            if (blockLeft == 0) {
                BufferPos = pos;
                blockLeft = ReadByte();
                pos = BufferPos, count = BufferCount;
                if (blockLeft == 0 || EndOfData) return;
            }
            if (pos >= count) {
                Fill();
                if (EndOfData) return;
                pos = BufferPos, count = BufferCount;
            }
            int n = std::min({blockLeft, count - pos, (64 - bitCount) >> 3});
            blockLeft -= n;
            for (const std::uint8_t* src = Buffer.data() + pos; n > 0; --n, bitCount += 8, ++pos) {
                bitBuffer |= std::uint64_t{*src++} << bitCount;
            }
        }
        const int code = static_cast<int>(bitBuffer & static_cast<unsigned>(codeMask));
        bitBuffer >>= codeSize;
        bitCount -= codeSize;

        if (code == clearCode) {
            codeSize = minCodeSize + 1;
            codeMask = (1 << codeSize) - 1;
            freeCode = firstFree;
            oldCode = -1;
            continue;
        }
        if (code == endCode) return;
        // A code not in the table (nor the one being made) is corrupt data: the image ends.
        if (code > freeCode || (code == freeCode && oldCode < 0)) return;

        // The new entry, made before the code is expanded so that a code equal to freeCode finds
        // itself: the old string and the first pixel of this code's string (of the old string
        // itself when the code is the one being made). A full table is used as it stands until
        // a clear code comes (deferred clear).
        if (oldCode >= 0 && freeCode < kTableSize) {
            const int oldLen = Length[oldCode];
            const std::uint64_t oldHead = Head[oldCode];
            const std::uint8_t first = static_cast<std::uint8_t>(code < freeCode ? Head[code] : oldHead);
            Prefix[freeCode] = static_cast<std::uint16_t>(oldCode);
            Suffix[freeCode] = first;
            Length[freeCode] = static_cast<std::uint16_t>(oldLen + 1);
            Head[freeCode] = oldLen < kHeadBytes ? oldHead | std::uint64_t{first} << 8 * oldLen : oldHead;
            ++freeCode;
            if (freeCode > codeMask && codeSize < 12) {
                ++codeSize;
                codeMask = (1 << codeSize) - 1;
            }
        }
        oldCode = code;

        // Expansion: the pixels past the head come from the prefix chain, back to front; the
        // head (up to 8 pixels) is one 8-byte copy, which may run into the slack after the row.
        // A string is at most 4095 pixels, inside the stack.
        const int len = Length[code];
        std::uint8_t* const out = width - x >= len ? row + x : Stack.data();
        int c = code;
        for (int i = len - 1; i >= kHeadBytes; --i) {
            out[i] = Suffix[c];
            c = Prefix[c];
        }
        StoreHead(out, Head[c]);

        if (out != Stack.data()) {
            x += len;
            if (x == width) {
                NextRow();
                if (RowsDone == ImageHeight) return;
                x = 0;
            }
            continue;
        }
        // The string runs over the end of the row.
        const std::uint8_t* src = Stack.data();
        for (int left = len; left > 0;) {
            const int k = std::min(left, width - x);
            std::memcpy(row + x, src, static_cast<std::size_t>(k));
            src += k;
            left -= k;
            x += k;
            if (x == width) {
                NextRow();
                if (RowsDone == ImageHeight) return;
                x = 0;
            }
        }
    }
}

// ---- into a bitmap ----

void TBmpGifDecoder::DecodeBitmap(TStream& stream, TBitmap& bitmap, std::int64_t maxPixels) {
    Bitmap = &bitmap;
    MaxPixels = maxPixels;
    Decode(stream);
}

void TBmpGifDecoder::PrepareImage(const TGifColorTable& colorTable, int width, int height, int colorTableSize) {
    if (!Bitmap) return;
    if (MaxPixels > 0 && static_cast<std::int64_t>(width) * height > MaxPixels)
        throw EOutOfResources("Picture too large");
    const TPixelFormat pf = colorTableSize == 2                                              ? pf1bit
                            : colorTableSize == 4 || colorTableSize == 8 || colorTableSize == 16 ? pf4bit
                                                                                              : pf8bit;
    Bitmap->SetPixelFormat(pf);
    Bitmap->SetSize(width, height);
    ApplyPalette(colorTable, *Bitmap);
}

void TBmpGifDecoder::StoreRow(std::span<const std::uint8_t> pixels, int row, int left) {
    if (!Bitmap || row < 0 || row >= Bitmap->Height() || left < 0 || left >= Bitmap->Width()) return;
    const int count = std::min(static_cast<int>(pixels.size()), Bitmap->Width() - left);
    if (count <= 0) return;
    const std::uint8_t* p = pixels.data();
    std::uint8_t* out = Bitmap->ScanLine(row);
    // Pixels outside [left, left + count) keep what they hold, padding bits included.
    switch (Bitmap->PixelFormat()) {
    case pf8bit:
        std::memcpy(out + left, p, static_cast<std::size_t>(count));
        break;
    case pf4bit: {
        int x = left, i = 0;
        if (x & 1) {
            out[x >> 1] = static_cast<std::uint8_t>((out[x >> 1] & 0xF0) | (p[i++] & 0x0F));
            ++x;
        }
        std::uint8_t* o = out + (x >> 1);
        for (; i + 1 < count; i += 2) *o++ = static_cast<std::uint8_t>(p[i] << 4 | (p[i + 1] & 0x0F));
        if (i < count) *o = static_cast<std::uint8_t>(p[i] << 4 | (*o & 0x0F));
        break;
    }
    case pf1bit: {
        // A pixel sets its bit when its index is not 0; whole bytes are packed eight at a time.
        int x = left, i = 0;
        const auto putBit = [&] {
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            out[x >> 3] = static_cast<std::uint8_t>(p[i] ? out[x >> 3] | bit : out[x >> 3] & ~bit);
            ++x, ++i;
        };
        while ((x & 7) && i < count) putBit();
        for (std::uint8_t* o = out + (x >> 3); i + 8 <= count; i += 8, x += 8) {
            unsigned byte = 0;
            for (int k = 0; k < 8; ++k) byte = byte << 1 | (p[i + k] != 0);
            *o++ = static_cast<std::uint8_t>(byte);
        }
        while (i < count) putBit();
        break;
    }
    case pf24bit:
        break;
    }
}

void ApplyPalette(const TGifColorTable& colorTable, TBitmap& bitmap) {
    std::array<TPaletteEntry, 256> entries;
    for (int i = 0; i < 256; ++i) entries[i] = {colorTable[i].Red, colorTable[i].Green, colorTable[i].Blue, 0};
    bitmap.SetPalette(entries);
}
