#include "gif/GIF24.h"

#include <algorithm>
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace {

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
    RowBuffer.assign(static_cast<std::size_t>(ImageWidth), 0);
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

// The image data is a run of sub-blocks ending at a zero-length one; the data ends there, or
// where the stream ends.
bool TGifDecoder::NextSubBlock() {
    if (DataEnded) return false;
    BlockLeft = ReadByte();
    if (BlockLeft == 0 || EndOfData) {
        BlockLeft = 0;
        DataEnded = true;
        return false;
    }
    return true;
}

void TGifDecoder::DecodeLzw() {
    const int minCodeSize = ReadByte();
    // Beyond 11 bits the clear code itself would lie outside the 4096-entry table.
    if (EndOfData || minCodeSize > 11) return;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    const int firstFree = clearCode + 2;
    for (int i = 0; i < clearCode; ++i) {
        Suffix[i] = static_cast<std::uint8_t>(i);  // codes above 255 (min size 9..11) keep their low byte
        Length[i] = 1;
    }
    int codeSize = minCodeSize + 1;
    int codeMask = (1 << codeSize) - 1;
    int freeCode = firstFree;
    int oldCode = -1;  // none: the next code starts a string of its own and adds no entry
    std::uint8_t oldFirst = 0;

    BlockLeft = 0;
    DataEnded = false;
    BitBuffer = 0;
    BitCount = 0;

    std::uint8_t* const row = RowBuffer.data();
    const int width = ImageWidth;
    int x = 0;

    // Writes the n-pixel string of code c to out[0..n-1] back to front; returns its first pixel.
    const auto expand = [this](std::uint8_t* out, int c, int n) {
        for (int i = n - 1; i > 0; --i) {
            out[i] = Suffix[c];
            c = Prefix[c];
        }
        out[0] = Suffix[c];
        return out[0];
    };

    for (;;) {
        // Code reader: whole bytes of the current sub-block, least significant bit first.
        while (BitCount < codeSize) {
            if (BlockLeft == 0 && !NextSubBlock()) return;
            if (BufferPos >= BufferCount) {
                Fill();
                if (EndOfData) return;
            }
            int n = std::min({BlockLeft, BufferCount - BufferPos, (64 - BitCount) >> 3});
            BlockLeft -= n;
            for (; n > 0; --n, BitCount += 8) BitBuffer |= std::uint64_t{Buffer[BufferPos++]} << BitCount;
        }
        const int code = static_cast<int>(BitBuffer & static_cast<unsigned>(codeMask));
        BitBuffer >>= codeSize;
        BitCount -= codeSize;

        if (code == clearCode) {
            codeSize = minCodeSize + 1;
            codeMask = (1 << codeSize) - 1;
            freeCode = firstFree;
            oldCode = -1;
            continue;
        }
        if (code == endCode) return;

        // A string is at most one pixel longer than the longest entry, well inside the stack.
        int len;
        if (code < freeCode) {
            len = Length[code];
        } else if (code == freeCode && oldCode >= 0) {
            len = Length[oldCode] + 1;  // the entry being made: the old string and its first pixel
        } else {
            return;  // a code not in the table: corrupt data ends the image
        }
        std::uint8_t* const out = width - x >= len ? row + x : Stack.data();
        std::uint8_t first;
        if (code < freeCode) {
            first = expand(out, code, len);
        } else {
            out[len - 1] = oldFirst;
            first = expand(out, oldCode, len - 1);
        }
        if (out != Stack.data()) {
            x += len;
            if (x == width) {
                NextRow();
                if (RowsDone == ImageHeight) return;
                x = 0;
            }
        } else {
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

        // A full table is used as it stands until a clear code comes (deferred clear).
        if (oldCode >= 0 && freeCode < kTableSize) {
            Prefix[freeCode] = static_cast<std::uint16_t>(oldCode);
            Suffix[freeCode] = first;
            Length[freeCode] = static_cast<std::uint16_t>(Length[oldCode] + 1);
            ++freeCode;
            if (freeCode > codeMask && codeSize < 12) {
                ++codeSize;
                codeMask = (1 << codeSize) - 1;
            }
        }
        oldCode = code;
        oldFirst = first;
    }
}

// ---- into a bitmap ----

void TBmpGifDecoder::DecodeBitmap(TStream& stream, TBitmap& bitmap) {
    Bitmap = &bitmap;
    Decode(stream);
}

void TBmpGifDecoder::PrepareImage(const TGifColorTable& colorTable, int width, int height, int colorTableSize) {
    if (!Bitmap) return;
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
    case pf1bit:
        // A pixel sets its bit when its index is not 0.
        for (int i = 0; i < count; ++i) {
            const int x = left + i;
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            out[x >> 3] = static_cast<std::uint8_t>(p[i] ? out[x >> 3] | bit : out[x >> 3] & ~bit);
        }
        break;
    case pf24bit:
        break;
    }
}

void ApplyPalette(const TGifColorTable& colorTable, TBitmap& bitmap) {
    std::array<TPaletteEntry, 256> entries;
    for (int i = 0; i < 256; ++i) entries[i] = {colorTable[i].Red, colorTable[i].Green, colorTable[i].Blue, 0};
    bitmap.SetPalette(entries);
}
