// The GIF decoder: stream parsing, LZW decompression of the first image, and its bitmap.
#include "gif/GIF24.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/Invariant.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

// Eight bytes as one value, byte k in bits 8k..8k+7, whatever the machine's order.
inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline void Store64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

inline void Copy16(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 16); }

inline void Store32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

// The code of `mask`'s width at bit bitPos of the data, least significant bit first: one load of
// eight bytes, as the data keeps eight bytes of room past its end.
inline unsigned ReadCode(const std::uint8_t* data, std::size_t bitPos, unsigned mask) {
    return static_cast<unsigned>(Load64(data + (bitPos >> 3)) >> (bitPos & 7)) & mask;
}

// Eight pixels to one 1-bit byte, the first in the top bit; a pixel sets its bit when not 0.
inline std::uint8_t Pack1(std::uint64_t v) {
    v |= v >> 4;  // each step folds a byte's own bits into its low bits; what spills in from
    v |= v >> 2;  // the next byte lands above bit 0 and is masked off
    v |= v >> 1;
    v &= 0x0101010101010101u;
    return static_cast<std::uint8_t>((v * 0x8040201008040201u) >> 56);  // byte k's bit to bit 7 - k
}

// Eight pixels to four 4-bit bytes, the first of each pair in the high nibble.
inline std::uint32_t Pack4(std::uint64_t v) {
    v &= 0x0F0F0F0F0F0F0F0Fu;
    v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFu;  // pair k in byte 2k
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFu;
    return static_cast<std::uint32_t>(v | (v >> 16));
}

#if defined(__SSE2__)
// Sixteen pixels to two 1-bit bytes, as Pack1 does eight. The byte mask puts pixel k in bit k,
// the reverse of a 1-bit byte, so each 8-pixel half is turned round first (its four words, then
// the two bytes of each word) and the mask's low byte is the first 1-bit byte as it stands.
inline void Pack1x16(const std::uint8_t* p, std::uint8_t* out) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const unsigned set = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    out[0] = static_cast<std::uint8_t>(set);
    out[1] = static_cast<std::uint8_t>(set >> 8);
}

// Thirty-two pixels to sixteen 4-bit bytes, as Pack4 does eight.
inline void Pack4x32(const std::uint8_t* p, std::uint8_t* out) {
    const __m128i low = _mm_set1_epi8(0x0F), byte = _mm_set1_epi16(0x00FF);
    const auto pairs = [&](const std::uint8_t* q) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), low);
        return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), byte);  // pair k in lane k
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs(p), pairs(p + 16)));
}
#endif

// Pixels decoded in place are handed over in batches of about this many.
constexpr std::ptrdiff_t kHandOverBytes = 64 * 1024;
// Rows of a window fill about this many bytes; four times as many when the window keeps a history,
// so that the history is moved seldom.
constexpr int kWindowBytes = 64 * 1024;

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
        if (BufferCount - BufferPos >= 3) {  // the whole entry is in the buffer
            const std::uint8_t* rgb = Buffer.data() + BufferPos;
            ColorTable[i] = {rgb[2], rgb[1], rgb[0]};
            BufferPos += 3;
            continue;
        }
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

    char signature[3];
    for (char& c : signature) c = static_cast<char>(ReadByte());
    for (int i = 0; i < 3; ++i) ReadByte();  // version: any is accepted
    if (EndOfData || std::string_view(signature, 3) != kGifSignature) return;

    ScreenWidth = ReadWord();
    ScreenHeight = ReadWord();
    const std::uint8_t screenFlags = ReadByte();
    ReadByte();  // background index
    ReadByte();  // aspect ratio
    GlobalTableFlag = (screenFlags & kColorTableFlag) != 0;
    if (GlobalTableFlag) {
        ColorTableSize = 1 << ((screenFlags & kTableBitsMask) + 1);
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
    Interlaced = (flags & kInterlacedFlag) != 0;
    LocalTableFlag = (flags & kColorTableFlag) != 0;
    if (LocalTableFlag) {
        ColorTableSize = 1 << ((flags & kTableBitsMask) + 1);
        ReadColorTable(ColorTableSize);
    }

    PrepareImage(ColorTable, ScreenWidth, ScreenHeight, ColorTableSize);

    // An empty image, or one lying wholly off the screen, has no pixel to store.
    if (ImageWidth == 0 || ImageHeight == 0 || ImageLeft >= ScreenWidth || ImageTop >= ScreenHeight) return;
    VisibleWidth = std::min(ImageWidth, ScreenWidth - ImageLeft);
    RowsDone = 0;
    CurrentRow = 0;
    InterlacePass = 0;
    InPlace = Interlaced ? nullptr : ImageInPlace(ImageLeft, ImageTop, ImageWidth, ImageHeight);
    DecodeLzw();
    Window.reset();
}

bool TGifDecoder::ImageCoversScreen() const {
    return ImageLeft == 0 && ImageTop == 0 && ImageWidth == ScreenWidth && ImageHeight == ScreenHeight;
}

std::uint8_t* TGifDecoder::ImageInPlace(int, int, int, int) { return nullptr; }

const std::uint8_t* TGifDecoder::OutputEnd() const {
    return InPlace ? InPlace + std::int64_t{ImageWidth} * ImageHeight
                   : Window.get() + HistoryBytes + static_cast<std::ptrdiff_t>(WindowRows) * ImageWidth + kSlack;
}

// ---- rows ----

void TGifDecoder::NextRow(const std::uint8_t* pixels) {
    const int row = ImageTop + CurrentRow;
    if (row < ScreenHeight) StoreRow({pixels, static_cast<std::size_t>(VisibleWidth)}, row, ImageLeft);
    ++RowsDone;
    if (!Interlaced) {
        ++CurrentRow;
        return;
    }
    CurrentRow += kPassStep[InterlacePass];
    // A pass with no row inside the image is skipped.
    while (CurrentRow >= ImageHeight && InterlacePass < 3) CurrentRow = kPassStart[++InterlacePass];
}

// Decoding in place needs room for a whole string past any place one may start; an image too
// small for that goes through the window from the start.
TGifDecoder::TOutput TGifDecoder::StartOutput() {
    const std::int64_t total = std::int64_t{ImageWidth} * ImageHeight;
    if (InPlace && total > kSlack) {
        InPlaceLimit = InPlace + (total - kSlack);
        RowBase = InPlace;
        return {InPlace, std::min(InPlaceLimit, InPlace + kHandOverBytes)};
    }
    InPlace = nullptr;
    WindowRows = std::clamp((HistoryBytes ? 4 * kWindowBytes : kWindowBytes) / ImageWidth, 1, ImageHeight - RowsDone);
    Window = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(HistoryBytes) +
                                                            static_cast<std::size_t>(WindowRows) * ImageWidth + kSlack);
    RowBase = Window.get();
    return {RowBase, RowBase + static_cast<std::ptrdiff_t>(WindowRows) * ImageWidth};
}

// Hands every finished row to StoreRow and makes room for more; Next is nullptr once the image
// is complete.
TGifDecoder::TOutput TGifDecoder::HandOverRows(std::uint8_t* next) {
    const std::ptrdiff_t width = ImageWidth;
    while (next - RowBase >= width) {
        NextRow(RowBase);
        RowBase += width;
        if (RowsDone == ImageHeight) return {nullptr, nullptr};
    }
    std::ptrdiff_t have = next - RowBase;  // pixels of the unfinished row, less than a row
    if (InPlace) {
        if (next < InPlaceLimit) return {next, std::min(InPlaceLimit, next + kHandOverBytes)};
        // Near the end of the memory a string could run past it: the rest goes through a window.
        const std::uint8_t* partial = RowBase;
        InPlace = nullptr;
        const TOutput window = StartOutput();
        std::memcpy(window.Next, partial, static_cast<std::size_t>(have));
    } else if (RowBase - Window.get() > HistoryBytes) {
        // The unfinished row goes to the front, after the history kept before it.
        std::memmove(Window.get(), RowBase - HistoryBytes, static_cast<std::size_t>(HistoryBytes + have));
        RowBase = Window.get() + HistoryBytes;
    }
    const int rows = std::min(WindowRows, ImageHeight - RowsDone);
    return {RowBase + have, RowBase + rows * width};
}

// ---- LZW ----

// Moves the bytes not yet used (from bit bitPos on) to the front of Data and tops it up from the
// sub-blocks; returns the new bit position.
int TGifDecoder::RefillData(int bitPos) {
    const int used = bitPos >> 3;
    DataCount -= used;
    std::memmove(Data.data(), Data.data() + used, static_cast<std::size_t>(DataCount));
    while (!DataEnded && DataCount < kDataSize) {
        if (BlockLeft == 0) {
            BlockLeft = ReadByte();
            if (EndOfData || BlockLeft == 0) {
                DataEnded = true;
                break;
            }
        }
        if (BufferPos >= BufferCount) {
            Fill();
            if (EndOfData) {
                DataEnded = true;
                break;
            }
        }
        const int n = std::min({BlockLeft, BufferCount - BufferPos, kDataSize - DataCount});
        std::memcpy(Data.data() + DataCount, Buffer.data() + BufferPos, static_cast<std::size_t>(n));
        BufferPos += n;
        BlockLeft -= n;
        DataCount += n;
    }
    std::memset(Data.data() + DataCount, 0, 8);
    return bitPos & 7;
}

// Decodes `run` codes of Width bits, a count that needs no check of the input, of the width or of
// the output (strings of up to 8 pixels each start before Stop); a clear or end code, or long
// strings that leave too little room, end the run early.
template <int Width, bool Copy>
TGifDecoder::TRunEnd TGifDecoder::DecodeRun(TGifDecoder& decoder, TLzw& lzw, std::size_t run) {
    constexpr unsigned kMask = (1u << Width) - 1;
    std::size_t bitPos = lzw.bitPos;
    unsigned freeCode = lzw.freeCode, oldCode = lzw.oldCode;
    std::uint64_t oldSegment = lzw.oldSegment, oldMeta = lzw.oldMeta;
    std::uint8_t* next = lzw.next;
    std::uint8_t* stop = lzw.stop;
    std::uint32_t outPos = lzw.outPos, oldPos = lzw.oldPos;
    TRunEnd end = TRunEnd::Done;
    const std::size_t bitEnd = bitPos + run * Width;
    do {
        unsigned code = ReadCode(decoder.Data.data(), bitPos, kMask);
        bitPos += Width;
        // A code beyond the table is taken as the one not yet in it: the old string and its own
        // first pixel, the string of the entry made now, which then stands for it. The entry is
        // written before the code's entry is read, so that case needs no branch.
        code = std::min(code, freeCode);
        // The new entry: the old string and the first pixel of this code's string, one pixel
        // longer with the same first pixel. Its last pixel joins the old string's last segment,
        // or starts one of its own after an old string of a multiple of 8.
        const unsigned shift = oldMeta * 8 & 63;  // 8 times the pixels in that segment, 0 when full
        std::uint64_t meta = oldMeta + 1;
        std::uint64_t kept = oldSegment;
        if (shift == 0) [[unlikely]] {
            // The old string becomes the link, its link the second one.
            meta =
                (meta & ~std::uint64_t{0xFFFFFFFF0000}) | std::uint64_t{oldCode} << 16 | (oldMeta & 0xFFFF0000) << 16;
            kept = 0;
        }
        decoder.Metas[freeCode] = meta;
        if constexpr (Copy) decoder.Starts[freeCode] = oldPos;
        oldMeta = decoder.Metas[code];
        decoder.Segments[freeCode] = kept | FirstOf(oldMeta) << shift;
        oldSegment = decoder.Segments[code];
        ++freeCode;
        oldCode = code;

        // Up to 8 pixels are one store; a longer string goes back to front, one 8-pixel segment
        // per store. A store may run up to 7 bytes past the string, into room the output keeps
        // free.
        const unsigned length = LengthOf(oldMeta);
        if (length > kSegment) [[unlikely]] {
            if (code - lzw.clearCode < 2u) {
                // The entry made for it is dropped with the rest.
                end = code == lzw.clearCode ? TRunEnd::Clear : TRunEnd::End;
                break;
            }
            // A string written before in the output still there, and far enough back that 16
            // bytes at a time copy it in order (the string just made repeats its own start), is
            // copied from there: up to 64 pixels in one go, as most are.
            if constexpr (Copy) {
                const std::uint32_t back = outPos - decoder.Starts[code];
                if (back >= 16 && back <= static_cast<std::size_t>(next - lzw.low)) {
                    const std::uint8_t* from = next - back;
                    Copy16(next, from);
                    Copy16(next + 16, from + 16);
                    Copy16(next + 32, from + 32);
                    Copy16(next + 48, from + 48);
                    for (unsigned i = 64; i < length; i += 16) Copy16(next + i, from + i);
                    next += length;
                    oldPos = outPos;
                    outPos += length;
                    if (next >= stop || static_cast<std::size_t>(stop - next) <= (bitEnd - bitPos) / Width * kSegment)
                        break;
                    continue;
                }
            }
            // The segments before the last are counted once, so that neither the stores nor the
            // end of the walk wait for the entries loaded on the way.
            unsigned before = (length - 1) / kSegment;
            std::uint8_t* at = next + before * kSegment;
            Store64(at, oldSegment);
            // An odd segment left at the front goes to next; with none left, the same store goes
            // past the string, into the room after it (a branch that would miss half the time).
            std::uint8_t* const odd = before & 1 ? next : at + kSegment;
            unsigned a = LinkOf(oldMeta), b = Link2Of(oldMeta);  // the two segments before `at`
            for (; before >= 2; before -= 2) {
                at -= 2 * kSegment;
                Store64(at + kSegment, decoder.Segments[a]);
                Store64(at, decoder.Segments[b]);
                a = decoder.LinkAt(b, 0);
                b = decoder.LinkAt(b, 1);
            }
            Store64(odd, decoder.Segments[a]);
            next += length;
            if constexpr (Copy) oldPos = outPos, outPos += length;
            // The rest of the run must still start every string before Stop.
            if (next >= stop || static_cast<std::size_t>(stop - next) <= (bitEnd - bitPos) / Width * kSegment) break;
        } else {
            Store64(next, oldSegment);
            next += length;
            if constexpr (Copy) oldPos = outPos, outPos += length;
        }
    } while (bitPos != bitEnd);
    lzw.bitPos = bitPos;
    lzw.freeCode = freeCode;
    lzw.oldCode = oldCode;
    lzw.oldSegment = oldSegment;
    lzw.oldMeta = oldMeta;
    lzw.next = next;
    if constexpr (Copy) lzw.outPos = outPos, lzw.oldPos = oldPos;
    return end;
}

void TGifDecoder::DecodeLzw() {
    const int minCodeSize = ReadByte();
    if (EndOfData || minCodeSize > kMaxMinCodeSize) return;
    const unsigned clearCode = 1u << minCodeSize;
    const unsigned endCode = clearCode + 1;
    const unsigned firstFree = clearCode + 2;
    const unsigned literalMask = clearCode - 1;
    for (unsigned i = 0; i < clearCode; ++i) {
        // Codes above 255 (minimum sizes 9 to 11) stand for their low byte.
        const auto pixel = static_cast<std::uint8_t>(i);
        Segments[i] = pixel;
        Metas[i] = Meta(1, 0, pixel);
    }
    Metas[clearCode] = Metas[endCode] = kControlMeta;
    Segments[clearCode] = Segments[endCode] = 0;  // never a string's, but a link may name them

    // Codes come out of Data with one load each; only when fewer than 12 bits are left does the
    // loop stop to take more from the sub-blocks.
    BlockLeft = DataCount = 0;
    DataEnded = false;
    constexpr unsigned kNone = ~0u;
    // No old code: the next code is a pixel of its own and adds no entry. Strings are written
    // whole at Next, which stays at least a string's length before the end of the memory; the
    // loop stops at Stop to hand rows over.
    // Pictures of up to 4 colours make long strings, which are copied from earlier output
    // where they can be.
    const bool copy = minCodeSize <= 2;
    HistoryBytes = copy ? kHistory : 0;
    TLzw lzw{
        static_cast<std::size_t>(RefillData(0)), clearCode, firstFree, kNone, 0, 0, nullptr, nullptr, nullptr, 0, 0};
    const TOutput start = StartOutput();
    lzw.next = start.Next;
    lzw.stop = start.Stop;
    lzw.low = InPlace ? InPlace : Window.get();
    int codeSize = minCodeSize + 1;

    using TRun = TRunEnd (*)(TGifDecoder&, TLzw&, std::size_t);
    static constexpr TRun kRuns[2][kMaxCodeBits] = {
        {DecodeRun<1, false>, DecodeRun<2, false>, DecodeRun<3, false>, DecodeRun<4, false>, DecodeRun<5, false>,
         DecodeRun<6, false>, DecodeRun<7, false>, DecodeRun<8, false>, DecodeRun<9, false>, DecodeRun<10, false>,
         DecodeRun<11, false>, DecodeRun<12, false>},
        {DecodeRun<1, true>, DecodeRun<2, true>, DecodeRun<3, true>, DecodeRun<4, true>, DecodeRun<5, true>,
         DecodeRun<6, true>, DecodeRun<7, true>, DecodeRun<8, true>, DecodeRun<9, true>, DecodeRun<10, true>,
         DecodeRun<11, true>, DecodeRun<12, true>},
    };

    // Codes go in runs of one width that need no check of the input: a run ends where the input
    // may run short or where the table reaches the next width.
    for (;;) {
        if (lzw.next >= lzw.stop) {
            const TOutput out = HandOverRows(lzw.next);
            if (!out.Next) return;
            lzw.next = out.Next;
            lzw.stop = out.Stop;
            lzw.low = InPlace ? InPlace : Window.get();
            // Less than a row waits, the loop has room to go on, and a string started before Stop
            // ends, its last store included, inside the memory.
            GIF_INVARIANT(lzw.next >= RowBase && lzw.next - RowBase < ImageWidth);
            GIF_INVARIANT(lzw.next < lzw.stop && lzw.stop + kSlack <= OutputEnd());
        }
        const std::size_t dataBits = static_cast<std::size_t>(DataCount) * 8;
        const auto width = static_cast<std::size_t>(codeSize);
        const unsigned codeMask = (1u << codeSize) - 1;
        std::size_t run;
        if (lzw.bitPos + kMaxCodeBits > dataBits) {
            if (!DataEnded) {
                lzw.bitPos = static_cast<std::size_t>(RefillData(static_cast<int>(lzw.bitPos)));
                // The data is full or has ended, so the next pass reads a code: the loop ends.
                GIF_INVARIANT(lzw.bitPos < 8 && DataCount <= kDataSize && (DataEnded || DataCount == kDataSize));
                continue;
            }
            if (lzw.bitPos + width > dataBits) break;  // a partial code at the end is dropped
            run = 1;
        } else {
            run = (dataBits - kMaxCodeBits - lzw.bitPos) / width + 1;
        }

        if (lzw.oldCode == kNone) {
            // The first code after a clear code (or of a stream without one) is taken as a pixel,
            // its low bits, whatever it says.
            unsigned code = ReadCode(Data.data(), lzw.bitPos, codeMask);
            lzw.bitPos += width;
            if (code == endCode) break;
            if (code != clearCode) {
                code &= literalMask;
                *lzw.next++ = static_cast<std::uint8_t>(code);
                lzw.oldPos = lzw.outPos++;
                lzw.oldCode = code;
                lzw.oldSegment = Segments[code];
                lzw.oldMeta = Metas[code];
            }
            continue;
        }

        if (lzw.freeCode < kTableSize) {
            // Up to the width's last entry. Below 2 bits the first entries already lie past it:
            // one code at a time then, as the width grows after each.
            run = std::min<std::size_t>(run, lzw.freeCode <= codeMask ? codeMask + 1 - lzw.freeCode : 1);
        } else {
            // A full table is used as it stands until a clear code comes (deferred clear): the
            // entries a run makes go to the spare ones and the width stays.
            lzw.freeCode = kTableSize;
            run = std::min<std::size_t>(run, kSpare);
        }
        run = std::min(run, std::max<std::size_t>(1, static_cast<std::size_t>(lzw.stop - lzw.next) / kSegment));
        // The width keeps up with the table; the run's codes lie inside the data; there is room
        // for its entries.
        GIF_INVARIANT(codeSize > minCodeSize && codeSize <= kMaxCodeBits);
        GIF_INVARIANT(lzw.freeCode <= std::max(codeMask + 1, firstFree) && lzw.oldCode < lzw.freeCode);
        GIF_INVARIANT(run >= 1 && lzw.bitPos + run * width <= dataBits);
        GIF_INVARIANT(lzw.freeCode + run <= kTableSize + kSpare);
        const TRunEnd end = kRuns[copy][codeSize - 1](*this, lzw, run);
        // Every string of the run started before Stop and ended inside the memory; the last one
        // (unless a control code ended the run) is a table entry of at most 4095 pixels.
        GIF_INVARIANT(lzw.bitPos <= dataBits && lzw.freeCode <= kTableSize + kSpare);
        GIF_INVARIANT(lzw.next < lzw.stop + kTableSize && lzw.next + (kSegment - 1) <= OutputEnd());
        GIF_INVARIANT(end != TRunEnd::Done ||
                      (lzw.oldCode < lzw.freeCode && LengthOf(lzw.oldMeta) >= 1 && LengthOf(lzw.oldMeta) < kTableSize));
        switch (end) {
        case TRunEnd::Done:
            if (lzw.freeCode > codeMask && codeSize < kMaxCodeBits) ++codeSize;
            break;
        case TRunEnd::Clear:
            codeSize = minCodeSize + 1;
            lzw.freeCode = firstFree;
            lzw.oldCode = kNone;
            break;
        case TRunEnd::End:
            goto ended;
        }
    }
ended:
    // The data ended first: the rows finished so far are handed over, the unfinished one dropped.
    for (const std::ptrdiff_t width = ImageWidth; lzw.next - RowBase >= width && RowsDone < ImageHeight;
         RowBase += width) {
        NextRow(RowBase);
    }
}

// ---- into a bitmap ----

void TBmpGifDecoder::DecodeBitmap(TStream& stream, TBitmap& bitmap, std::int64_t maxPixels) {
    Bitmap = &bitmap;
    MaxPixels = maxPixels;
    // On every way out, an exception included, rows left undefined are cleared.
    struct Tidy {
        TBmpGifDecoder& decoder;
        ~Tidy() { decoder.ClearRowsNotStored(); }
    } tidy{*this};
    Decode(stream);
}

void TBmpGifDecoder::PrepareImage(const TGifColorTable& colorTable, int width, int height, int colorTableSize) {
    if (!Bitmap) return;
    if (MaxPixels > 0 && static_cast<std::int64_t>(width) * height > MaxPixels)
        throw EOutOfResources("Picture too large");
    const TPixelFormat pf = colorTableSize == 2                                                  ? pf1bit
                            : colorTableSize == 4 || colorTableSize == 8 || colorTableSize == 16 ? pf4bit
                                                                                                 : pf8bit;
    Bitmap->SetPixelFormat(pf);
    // An image that covers a new bitmap whole overwrites every row, so the bitmap is not
    // cleared first; rows a short stream never reaches are cleared at the end instead.
    if (ImageCoversScreen() && Bitmap->Empty()) {
        Bitmap->SetSizeForOverwrite(width, height);
        PendingTop = 0;
        PendingRows.assign(static_cast<std::size_t>(Bitmap->Height()), 0);
    } else {
        Bitmap->SetSize(width, height);
    }
    ApplyPalette(colorTable, *Bitmap);
}

// 8-bit rows of the bitmap's full width lie one after another without padding.
std::uint8_t* TBmpGifDecoder::ImageInPlace(int left, int top, int width, int height) {
    if (!Bitmap || Bitmap->PixelFormat() != pf8bit || left != 0 || width != Bitmap->Width() ||
        Bitmap->RowBytes() != static_cast<std::size_t>(width) || top < 0 || height <= 0 ||
        top + height > Bitmap->Height()) {
        return nullptr;
    }
    // Decoding scribbles ahead of the finished rows; those it never finishes are cleared.
    if (PendingRows.empty()) {
        PendingTop = top;
        PendingRows.assign(static_cast<std::size_t>(height), 0);
    }
    return Bitmap->ScanLine(top);
}

void TBmpGifDecoder::ClearRowsNotStored() {
    if (Bitmap->RowBytes() == 0) PendingRows.clear();  // no pixels at all (width 0)
    for (std::size_t i = 0; i < PendingRows.size(); ++i) {
        if (!PendingRows[i]) std::memset(Bitmap->ScanLine(PendingTop + static_cast<int>(i)), 0, Bitmap->RowBytes());
    }
    PendingRows.clear();
}

void TBmpGifDecoder::StoreRow(std::span<const std::uint8_t> pixels, int row, int left) {
    if (!Bitmap || row < 0 || row >= Bitmap->Height() || left < 0 || left >= Bitmap->Width()) return;
    const int count = std::min(static_cast<int>(pixels.size()), Bitmap->Width() - left);
    if (count <= 0) return;
    if (const std::size_t pending = static_cast<std::size_t>(row - PendingTop); pending < PendingRows.size()) {
        PendingRows[pending] = 1;
    }
    const std::uint8_t* p = pixels.data();
    std::uint8_t* out = Bitmap->ScanLine(row);
    // Pixels outside [left, left + count) keep what they hold; the padding after the last pixel
    // of a row becomes 0.
    const bool toRightEdge = left + count == Bitmap->Width();
    switch (Bitmap->PixelFormat()) {
    case pf8bit:
        if (out + left != p) std::memcpy(out + left, p, static_cast<std::size_t>(count));  // else decoded in place
        break;
    case pf4bit: {
        int i = 0;
        if (left & 1) {
            out[left >> 1] = static_cast<std::uint8_t>((out[left >> 1] & 0xF0) | (p[i++] & 0x0F));
        }
        std::uint8_t* o = out + ((left + i) >> 1);
#if defined(__SSE2__)
        for (; i + 32 <= count; i += 32, o += 16) Pack4x32(p + i, o);
#endif
        for (; i + 8 <= count; i += 8, o += 4) Store32(o, Pack4(Load64(p + i)));
        for (; i + 1 < count; i += 2) *o++ = static_cast<std::uint8_t>(p[i] << 4 | (p[i + 1] & 0x0F));
        if (i < count) *o = static_cast<std::uint8_t>(p[i] << 4 | (toRightEdge ? 0 : *o & 0x0F));
        break;
    }
    case pf1bit: {
        int x = left, i = 0;
        for (; (x & 7) && i < count; ++x, ++i) {
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            out[x >> 3] = static_cast<std::uint8_t>(p[i] ? out[x >> 3] | bit : out[x >> 3] & ~bit);
        }
        std::uint8_t* o = out + (x >> 3);
#if defined(__SSE2__)
        for (; i + 16 <= count; i += 16, o += 2) Pack1x16(p + i, o);
#endif
        for (; i + 8 <= count; i += 8) *o++ = Pack1(Load64(p + i));
        if (i < count) {
            // The last pixels take the top bits of a byte whose other bits are padding at the
            // right edge, or pixels beside the image.
            const int n = count - i;
            unsigned byte = 0;
            for (int k = 0; k < n; ++k) byte |= unsigned{p[i + k] != 0} << (7 - k);
            *o = static_cast<std::uint8_t>(toRightEdge ? byte : byte | (*o & (0xFFu >> n)));
        }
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
