// The GIF89a writer: the exact bytes of the file's blocks and of the LZW code stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gif/GIF.h"
#include "gif/GifWrite.h"
#include "platform/Errors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Callers write only the pixels that matter and count on the rest being zero after SetSize.
TGifBitmap Paletted(TPixelFormat pf, int w, int h) {
    TGifBitmap bmp;
    bmp.SetPixelFormat(pf);
    bmp.SetSize(w, h);
    return bmp;
}

// Takes the bitmap by non-const reference because saving changes it: TransparentIndex is set, and
// a true colour bitmap comes out as pf8bit.
Bytes Save(TGifBitmap& bmp) {
    TMemoryStream out;
    bmp.SaveToStream(out);
    return out.Bytes();
}

// The range must lie inside b, as the iterators are not checked.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// Offset of the image descriptor: after the header, the table and any extensions.
std::size_t DescriptorAt(const Bytes& f) {
    // The header and screen descriptor take 13 bytes, and the low three bits n of byte 10 give a
    // table of 2^(n+1) entries of three bytes. 0xF0 means 2 entries, so the table ends at 19; 0xF7
    // means 256, so it ends at 781.
    std::size_t at = 13 + 3 * (std::size_t{1} << ((f[10] & 7) + 1));
    // An extension is an introducer, a label and length-prefixed sub-blocks up to a zero length.
    // Each sub-block is skipped by its length, so a 0x21 within its data is not taken for another
    // extension. Using at() makes a truncated file throw.
    while (f.at(at) == 0x21) {
        at += 2;
        while (f.at(at) != 0) at += f[at] + 1u;
        ++at;
    }
    return at;
}

// The image's data sub-blocks, joined, and the sizes of the sub-blocks.
struct ImageData {
    int minCodeSize = 0;
    Bytes data;
    std::vector<int> blocks;
};

// Steps over the 10-byte image descriptor straight to the minimum code size, so it holds only for
// images without a local colour table.
ImageData ReadImageData(const Bytes& f) {
    std::size_t at = DescriptorAt(f) + 10;
    ImageData d;
    d.minCodeSize = f.at(at++);
    while (f.at(at) != 0) {
        d.blocks.push_back(f[at]);
        d.data.insert(d.data.end(), f.begin() + static_cast<std::ptrdiff_t>(at + 1),
                      f.begin() + static_cast<std::ptrdiff_t>(at + 1 + f[at]));
        at += f[at] + 1u;
    }
    // The loop stops on the zero-length block; that and the trailer must be the last two bytes of
    // the file.
    EXPECT_EQ(Slice(f, at, 2), (Bytes{0x00, 0x3B}));
    EXPECT_EQ(at + 2, f.size());
    return d;
}

// Reads codes back the way a decoder sizes them, noting the width each was read at.
struct Code {
    int code, width;
};
// Stops after the end code, or when the data runs out, in which case the last code is not an end
// code. Tests that need a proper ending check for it themselves.
std::vector<Code> ReadCodes(const ImageData& d) {
    const int clear = 1 << d.minCodeSize, end = clear + 1;
    int width = d.minCodeSize + 1, next = clear + 2;
    bool first = true;
    std::vector<Code> out;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t at = 0;
    for (;;) {
        while (bits < width) {
            if (at == d.data.size()) return out;
            // Codes are packed from the low bit up, so new bytes go above the bits still waiting.
            // At most 11 bits wait when a byte is added, so 32 bits are ample.
            acc |= std::uint32_t{d.data[at++]} << bits;
            bits += 8;
        }
        const int code = static_cast<int>(acc & ((1u << width) - 1));
        acc >>= width;
        bits -= width;
        out.push_back({code, width});
        if (code == end) return out;
        if (code == clear) {
            width = d.minCodeSize + 1, next = clear + 2, first = true;
            continue;
        }
        // The first code after a clear has no predecessor to extend and so adds no entry; each
        // later one adds one until the table holds 4096.
        if (!first && next < 4096) ++next;
        first = false;
        // The width grows as soon as the next free entry no longer fits. With a minimum code size
        // of 2, next starts at 6; the codes 0, 1, 6 bring it to 8, so the code after them is read
        // at 4 bits.
        if (next == (1 << width) && width < 12) ++width;
    }
}

// The fixed seed makes the picture, and so the file, the same on every run.
Bytes Noise8(TGifBitmap& bmp, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) bmp.ScanLine(y)[x] = static_cast<std::uint8_t>(rng());
    return Save(bmp);
}

}  // namespace

// 799 is 13 bytes of header, 768 of table and 18 from the image descriptor to the trailer. The
// codes 256, 0 and 257 at 9 bits each make 27 bits, hence the four data bytes 00 01 04 04.
TEST(GifWrite, OnePixelFileIs799Bytes) {
    TGifBitmap bmp = Paletted(pf8bit, 1, 1);
    bmp.ScanLine(0)[0] = 0;
    const Bytes f = Save(bmp);
    ASSERT_EQ(f.size(), 799u);
    EXPECT_EQ(Slice(f, 0, 13), (Bytes{'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0xF7, 0x00, 0x00}));
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry e = bmp.Palette()[i];
        ASSERT_EQ(Slice(f, 13 + 3 * i, 3), (Bytes{e.peRed, e.peGreen, e.peBlue})) << i;
    }
    EXPECT_EQ(Slice(f, 781, 18),
              (Bytes{0x2C, 0, 0, 0, 0, 0x01, 0, 0x01, 0, 0x00, 0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B}));
    EXPECT_EQ(bmp.TransparentIndex, -1);
}

TEST(GifWrite, TwoByTwoOneBitImage) {
    TGifBitmap bmp = Paletted(pf1bit, 2, 2);
    bmp.ScanLine(0)[0] = 0x40;  // 0, 1
    bmp.ScanLine(1)[0] = 0x40;  // 0, 1
    const Bytes f = Save(bmp);
    EXPECT_EQ(f[10], 0xF0);
    EXPECT_EQ(Slice(f, 13, 6), (Bytes{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(Slice(f, 19, 10), (Bytes{0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}));
    // 0x44 0x5C read from the low bit gives 4 (clear), 0, 1, 6 and 5 (end). Code 6 is the string
    // 0, 1 added when the second pixel was coded, so it covers the whole second row.
    EXPECT_EQ(Slice(f, 29, 5), (Bytes{0x02, 0x02, 0x44, 0x5C, 0x00}));
    EXPECT_EQ(f.size(), 35u);
    const std::vector<Code> codes = ReadCodes(ReadImageData(f));
    ASSERT_EQ(codes.size(), 5u);
    const int expected[5][2] = {{4, 3}, {0, 3}, {1, 3}, {6, 3}, {5, 4}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((std::array{codes[i].code, codes[i].width}), (std::array{expected[i][0], expected[i][1]}));
}

TEST(GifWrite, TableSizeFollowsTheHighestIndex) {
    struct Case {
        TPixelFormat pf;
        int highest;  // written into one pixel
        std::uint8_t packed;
        int minCodeSize;
    } cases[] = {
        {pf4bit, 3, 0xF3, 4},  // 16 entries whatever the pixels
        {pf8bit, 5, 0xF2, 3},  // 8 entries for indices up to 5
        {pf8bit, 0, 0xF7, 8},  // all zero: 256 entries
        {pf8bit, 1, 0xF0, 2},  // 2 entries, but at least 2 bits of code
        {pf8bit, 3, 0xF1, 2}, {pf8bit, 200, 0xF7, 8},
    };
    for (const Case& c : cases) {
        // Either branch below sets the last pixel of the last row; in the 4-bit case that is the
        // low nibble of byte 1. A search for the highest index that stopped early would miss it.
        TGifBitmap bmp = Paletted(c.pf, 4, 3);
        if (c.pf == pf8bit)
            bmp.ScanLine(2)[3] = static_cast<std::uint8_t>(c.highest);
        else
            bmp.ScanLine(2)[1] = static_cast<std::uint8_t>(c.highest);
        const Bytes f = Save(bmp);
        EXPECT_EQ(f[10], c.packed) << c.highest;
        const std::size_t entries = std::size_t{1} << ((c.packed & 7) + 1);
        EXPECT_EQ(DescriptorAt(f), 13 + 3 * entries);
        EXPECT_EQ(ReadImageData(f).minCodeSize, c.minCodeSize);
    }
}

TEST(GifWrite, LongDataIsCutInto255ByteSubBlocks) {
    TGifBitmap bmp = Paletted(pf8bit, 100, 40);
    const ImageData d = ReadImageData(Noise8(bmp, 1));
    ASSERT_GT(d.blocks.size(), 2u);
    for (std::size_t i = 0; i + 1 < d.blocks.size(); ++i) EXPECT_EQ(d.blocks[i], 255);
    EXPECT_GT(d.blocks.back(), 0);
    // This holds only while the data length is not a multiple of 255, so another size or seed
    // could break it.
    EXPECT_LT(d.blocks.back(), 255);
}

TEST(GifWrite, FullTableIsClearedAtTwelveBits) {
    TGifBitmap bmp = Paletted(pf8bit, 300, 100);
    const std::vector<Code> codes = ReadCodes(ReadImageData(Noise8(bmp, 2)));
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0].code, 256);
    EXPECT_EQ(codes.back().code, 257);
    int clears = 0;
    // Leaves out the leading clear and the end code, which also keeps codes[i + 1] in range.
    for (std::size_t i = 1; i + 1 < codes.size(); ++i) {
        if (codes[i].code != 256) continue;
        ++clears;
        // 256 + 2 + 3838 entries: the code before the clear was the one that assigned 4095.
        EXPECT_EQ(codes[i].width, 12);
        EXPECT_EQ(codes[i + 1].width, 9);
        if (clears == 1) {
            // Code 1 adds nothing, code 2 adds entry 258 and code 3839 adds entry 4095, so the
            // first clear inside the data is at index 3840.
            EXPECT_EQ(i, 1u + 1u + (4095u - 258u) + 1u);
        }
    }
    EXPECT_GE(clears, 3);
}

TEST(GifWrite, TransparentColourFromTC) {
    struct Case {
        std::int32_t answer;
        // The file stores the low byte of the answer: 300 becomes 44 and -2 becomes 254.
        // TransparentIndex keeps the answer whole.
        std::uint8_t index;
    } cases[] = {{5, 5}, {300, 44}, {0, 0}, {-2, 254}};
    for (const Case& c : cases) {
        TGifBitmap bmp = Paletted(pf4bit, 2, 1);
        Bytes seen;
        bmp.SetTC([&](void* p) {
            const auto* table = static_cast<const std::uint8_t*>(p);
            seen.assign(table, table + 768);
            return c.answer;
        });
        const Bytes f = Save(bmp);
        EXPECT_EQ(bmp.TransparentIndex, c.answer);
        EXPECT_EQ(f[11], c.index);
        const std::size_t at = DescriptorAt(f);
        // 13 bytes of header, 16 entries of three bytes and one graphic control extension of 8
        // bytes.
        EXPECT_EQ(at, 13u + 48u + 8u);
        EXPECT_EQ(Slice(f, at - 8, 8), (Bytes{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, c.index, 0x00}));
        // TC sees the whole 768-byte table: the palette in red, green, blue, zeros past it.
        ASSERT_EQ(seen.size(), 768u);
        EXPECT_EQ(Slice(seen, 0, 48), Slice(f, 13, 48));
        EXPECT_EQ(Slice(seen, 48, 720), Bytes(720, 0));
    }
}

TEST(GifWrite, CommentWithoutTC) {
    struct Case {
        std::string comment;
        // Comments are cut at 250 bytes, so 255 characters lose their last five.
        std::size_t written;
    } cases[] = {{"Oblakin", 7}, {std::string(250, 'x'), 250}, {std::string(255, 'y'), 250}, {"\xE4\xE0", 2}};
    for (const Case& c : cases) {
        TGifBitmap bmp = Paletted(pf1bit, 3, 3);
        bmp.SetComment(c.comment);
        const Bytes f = Save(bmp);
        EXPECT_EQ(f[11], 0);
        EXPECT_EQ(bmp.TransparentIndex, -1);
        // Four bytes surround the text: introducer, label, length and the closing zero, which
        // comes from the fill.
        Bytes ext(c.written + 4, 0);
        ext[0] = 0x21, ext[1] = 0xFE, ext[2] = static_cast<std::uint8_t>(c.written);
        std::copy_n(c.comment.begin(), c.written, ext.begin() + 3);
        EXPECT_EQ(Slice(f, 19, ext.size()), ext);
        EXPECT_EQ(DescriptorAt(f), 19 + ext.size());  // and no graphic control extension
    }
}

TEST(GifWrite, CommentComesBeforeGraphicControl) {
    TGifBitmap bmp = Paletted(pf1bit, 1, 1);
    bmp.SetComment("c");
    bmp.SetTC([](void*) { return 1; });
    const Bytes f = Save(bmp);
    EXPECT_EQ(Slice(f, 19, 13), (Bytes{0x21, 0xFE, 1, 'c', 0, 0x21, 0xF9, 4, 1, 0, 0, 1, 0}));
    // The comment takes 5 bytes from 19 and the graphic control extension 8 from 24, which puts
    // the image descriptor at 32.
    EXPECT_EQ(f[32], 0x2C);
}

TEST(GifWrite, TrueColourBitmapIsReducedAndStaysEightBit) {
    TGifBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(2, 1);
    std::fill_n(bmp.ScanLine(0) + 3, 3, std::uint8_t{255});
    const Bytes f = Save(bmp);
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(bmp.PixelIndex(0, 0), 0);
    EXPECT_EQ(bmp.PixelIndex(1, 0), 1);
    EXPECT_EQ(f[10], 0xF0);  // two colours: a 2-entry table
    // The reduced palette holds 2 and 254 where the pixels were 0 and 255, so the colours are near
    // the originals but not equal to them.
    EXPECT_EQ(Slice(f, 13, 6), (Bytes{2, 2, 2, 254, 254, 254}));
}

TEST(GifWrite, EmptyBitmapsAndRefusedArgumentsWriteNothing) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}}) {
        TGifBitmap bmp = Paletted(pf8bit, w, h);
        bool asked = false;
        bmp.SetTC([&](void*) { return asked = true, 1; });
        EXPECT_TRUE(Save(bmp).empty());
        EXPECT_FALSE(asked);
        // An empty bitmap leaves TransparentIndex at 0, whereas a save with pixels but no TC sets
        // it to -1.
        EXPECT_EQ(bmp.TransparentIndex, 0);
    }
    const std::array<std::uint8_t, 768> table{};
    TMemoryStream pixels(Bytes{1, 2, 3}), out;
    // Depth 9, width 0 and height 0 are refused in turn. The same streams then serve a valid call
    // at depth 2, whose table has 4 entries.
    EXPECT_FALSE(WriteGif(pixels, out, 9, 1, 1, table, "", false, 0));
    EXPECT_FALSE(WriteGif(pixels, out, 8, 0, 1, table, "", false, 0));
    EXPECT_FALSE(WriteGif(pixels, out, 8, 1, 0, table, "", false, 0));
    EXPECT_EQ(out.Size(), 0);
    EXPECT_TRUE(WriteGif(pixels, out, 2, 3, 1, table, "", false, 0));
    EXPECT_EQ(out.Bytes()[10], 0xF1);
}

namespace {

// A stream that takes only the first `room` bytes, as a full disk would.
class TShortStream final : public TStream {
public:
    explicit TShortStream(std::size_t room) : room_(room) {}
    std::size_t Read(std::span<std::uint8_t>) override { return 0; }
    std::size_t Write(std::span<const std::uint8_t> buf) override {
        // taken_ never exceeds room_, so the unsigned difference cannot wrap; once the room is
        // used up, each write returns 0.
        const std::size_t n = std::min(buf.size(), room_ - taken_);
        taken_ += n;
        return n;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(taken_); }
    void SetSize(std::int64_t) override {}

private:
    std::size_t room_, taken_ = 0;
};

}  // namespace

TEST(GifWrite, ShortWriteOfTheOutputRaises) {
    // The full file is 799 bytes, so these stop before the first byte, inside the header, just
    // before the table, inside the image descriptor and just before the trailer.
    for (std::size_t room : {0u, 5u, 13u, 790u, 798u}) {
        TGifBitmap bmp = Paletted(pf8bit, 1, 1);
        TShortStream out(room);
        EXPECT_THROW(bmp.SaveToStream(out), EInOutError) << room;
    }
}

// ---- Pixel stream ----

TEST(BMPStream, UnpacksEveryPaletteFormatTopRowFirst) {
    struct Case {
        TPixelFormat pf;
        std::vector<Bytes> rows;  // raw row bytes
        Bytes pixels;
    } cases[] = {
        {pf1bit, {{0xA5, 0x80}, {0x7F, 0x00}}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
        {pf4bit, {{0x1F, 0xE0}, {0x23, 0x40}}, {1, 15, 14, 2, 3, 4}},
        {pf8bit, {{9, 8, 7}, {6, 5, 4}}, {9, 8, 7, 6, 5, 4}},
    };
    for (const Case& c : cases) {
        // Both rows are listed in pixels, so half its length is the width. The 1-bit case is 9
        // wide, which leaves one pixel in the second byte of each row.
        const int w = static_cast<int>(c.pixels.size() / 2);
        TGifBitmap bmp = Paletted(c.pf, w, 2);
        for (int y = 0; y < 2; ++y) std::copy(c.rows[y].begin(), c.rows[y].end(), bmp.ScanLine(y));
        TBMPStream s(bmp);
        EXPECT_EQ(s.Size(), 2 * w);
        // Odd-sized reads cross the row boundary.
        Bytes got;
        std::uint8_t buf[3];
        while (std::size_t n = s.Read(buf)) got.insert(got.end(), buf, buf + n);
        EXPECT_EQ(got, c.pixels);
        EXPECT_EQ(s.Read(buf), 0u);
        EXPECT_EQ(s.Position(), 2 * w);
    }
}

TEST(BMPStream, SeekClampsAndWriteStoresNothing) {
    TGifBitmap bmp = Paletted(pf8bit, 4, 2);
    for (int i = 0; i < 8; ++i) bmp.ScanLine(i / 4)[i % 4] = static_cast<std::uint8_t>(10 + i);
    TBMPStream s(bmp);
    // The seeks build on each other over a size of 8: 8 - 3 is 5, one more is 6, and targets
    // beyond either end stop at 8 or 0.
    EXPECT_EQ(s.Seek(-3, TSeekOrigin::soEnd), 5);
    EXPECT_EQ(s.Seek(1, TSeekOrigin::soCurrent), 6);
    EXPECT_EQ(s.Seek(100, TSeekOrigin::soBeginning), 8);
    EXPECT_EQ(s.Seek(-100, TSeekOrigin::soCurrent), 0);
    EXPECT_EQ(s.Seek(1, TSeekOrigin::soEnd), 8);
    const std::uint8_t junk[2] = {1, 2};
    EXPECT_EQ(s.Write(junk), 0u);
    s.SetPosition(3);
    std::uint8_t buf[4] = {};
    EXPECT_EQ(s.Read(buf), 4u);
    // Position 3 is the last pixel of the first row, so this read runs on into the second.
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{13, 14, 15, 16}));
}

TEST(BMPStream, ASizeBeyondThePixelsNeverReadsPastThem) {
    TGifBitmap bmp = Paletted(pf8bit, 3, 2);
    TBMPStream s(bmp);
    // The claimed size and the pixels are separate limits: 3 by 2 yields 6 bytes although both the
    // size and the buffer allow more.
    s.SetSize(1000);
    std::uint8_t buf[64];
    EXPECT_EQ(s.Read(buf), 6u);
    EXPECT_EQ(s.Read(buf), 0u);
    // A bitmap emptied under the stream gives nothing.
    s.SetSize(1000);
    bmp.SetSize(0, 0);
    EXPECT_EQ(s.Read(buf), 0u);
}
