// TGifBitmap loading through the picture registry, MaxColorIndex and the transparency query.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "gif_decode_builder.h"
#include "platform/Errors.h"
#include "platform/Picture.h"

using namespace gifdec;
namespace fs = std::filesystem;

namespace {

// Registers the GIF format around each test and gives it a scratch directory, because the picture
// registry picks the graphic class by file extension and so needs real files with chosen names.
class GifRegistration : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's directory.
        dir_ = fs::temp_directory_path() / ("gif_bitmap_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        RegisterGifFormat();
    }
    void TearDown() override {
        UnregisterGifFormat();
        fs::remove_all(dir_);
    }
    // Puts a fixture in the scratch directory under another name, so the extension can vary while
    // the data stays the same. Overwriting is allowed because one test copies to icon.gif twice.
    std::string Copy(std::string_view fixture, std::string_view name) {
        const fs::path to = dir_ / name;
        fs::copy_file(DecodeFixture(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }

    fs::path dir_;
};

TEST_F(GifRegistration, EveryLetterCaseOfTheExtensionLoadsAsGifBitmap) {
    EXPECT_EQ(TPicture::FileFormatDescription("gif"), "GIF Bitmap");
    for (const char* name : {"a.gif", "b.GIF", "c.Gif"}) {
        TPicture picture;
        picture.LoadFromFile(Copy("c16-odd.gif", name));
        // The cast shows which class the registry created. It is asserted, not just expected,
        // because the lines below dereference the pointer.
        const auto* gif = dynamic_cast<const TGifBitmap*>(picture.Graphic());
        ASSERT_NE(gif, nullptr) << name;
        EXPECT_EQ(gif->Width(), 33);
        EXPECT_EQ(gif->Height(), 17);
        EXPECT_EQ(gif->PixelFormat(), pf4bit);
    }
}

TEST_F(GifRegistration, UnregisteredExtensionIsRefused) {
    const std::string path = Copy("c4.gif", "x.gif");
    // The file exists and holds a valid GIF, so the missing registration is the one reason left
    // for the load to fail.
    UnregisterGifFormat();
    TPicture picture;
    EXPECT_THROW(picture.LoadFromFile(path), EInvalidGraphic);
    RegisterGifFormat();  // for TearDown
}

TEST_F(GifRegistration, NonGifFileGivesEmptyPictureAndTooBigKeepsOldOne) {
    TPicture picture;
    picture.LoadFromFile(Copy("c4.gif", "icon.gif"));
    ASSERT_FALSE(picture.Graphic()->Empty());

    // Not GIF data under a .gif name: a new, empty bitmap replaces the icon, silently.
    {
        // The inner block destroys the stream, and so closes the file, before the picture opens
        // it.
        TFileStream f((dir_ / "text.gif").string(), TFileMode::fmCreate);
        f.WriteBuffer(Bytes{'<', 'h', 't', 'm', 'l', '>'});
    }
    picture.LoadFromFile((dir_ / "text.gif").string());
    EXPECT_TRUE(picture.Graphic()->Empty());

    // A size the bitmap cannot hold: the error passes and the picture keeps what it had.
    picture.LoadFromFile(Copy("c4.gif", "icon.gif"));
    // The screen alone declares 3.6 billion pixels; the image in it is a single pixel, so the file
    // itself stays tiny.
    Bytes huge = Screen(60000, 60000, 256);
    Append(huge, Image({.width = 1, .height = 1, .pixels = {0}}));
    {
        TFileStream f((dir_ / "huge.gif").string(), TFileMode::fmCreate);
        f.WriteBuffer(huge);
    }
    // Comparing addresses shows that the very same graphic object is still in place, not an equal
    // copy of it.
    const TGraphic* before = picture.Graphic();
    EXPECT_THROW(picture.LoadFromFile((dir_ / "huge.gif").string()), EOutOfResources);
    EXPECT_EQ(picture.Graphic(), before);
}

// The junk covers an empty stream, one shorter than the signature and one long enough but with the
// wrong letters. The same bitmap takes all three in turn, so damage done by one would still show
// after the next.
TEST(GifBitmap, NonGifStreamLeavesPictureUnchanged) {
    TGifBitmap b = Decode(ReadFile(DecodeFixture("c16-odd.gif")));
    const std::vector<std::uint8_t> pixels = Indices(b);
    // Copied out, so that the comparison is with the entries as they were before the loads and not
    // with the bitmap's current ones.
    const std::vector<TPaletteEntry> palette(b.Palette().begin(), b.Palette().end());
    for (const Bytes& junk : {Bytes{}, Bytes{'G', 'I'}, Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}}) {
        TMemoryStream stream(junk);
        b.LoadFromStream(stream);
        EXPECT_EQ(b.Width(), 33);
        EXPECT_EQ(b.PixelFormat(), pf4bit);
        EXPECT_EQ(Indices(b), pixels);
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), b.Palette().begin(), b.Palette().end()));
    }
}

// A pixel cap refuses a picture by its declared size before any allocation, whichever of
// screen and image is the larger; what fits the cap still loads.
TEST(GifBitmap, PixelCapRefusesLargePicturesAndKeepsTheBitmap) {
    TGifBitmap b = Decode(ReadFile(DecodeFixture("c16-odd.gif")));  // 33 x 17
    b.MaxPixels = 1024 * 1024;
    struct Case {
        int screenW, screenH, imageW, imageH;
        bool refused;
    };
    // The cap is 1048576 pixels. 2000 x 600 is 1200000 and is refused although its screen is 1 x
    // 1, while 1024 x 1024 meets the cap exactly and loads, so the limit is inclusive. The
    // accepted case has to stay last: it resizes the shared bitmap, and the refused cases expect
    // the width of 33 from the first load.
    for (const Case c : {Case{16384, 16384, 1, 1, true}, Case{65535, 32767, 1, 1, true}, Case{1, 1, 2000, 600, true},
                         Case{1024, 1024, 1, 1, false}}) {
        Bytes gif = Screen(c.screenW, c.screenH, 2);
        Append(gif, Image({.width = c.imageW, .height = c.imageH, .pixels = {1}}));
        TMemoryStream stream(gif);
        if (c.refused) {
            EXPECT_THROW(b.LoadFromStream(stream), EOutOfResources) << c.screenW << "x" << c.screenH;
            EXPECT_EQ(b.Width(), 33);
            EXPECT_EQ(b.Height(), 17);
        } else {
            b.LoadFromStream(stream);
            EXPECT_EQ(b.Width(), 1024);
        }
    }
}

struct MaxIndexCase {
    const char* name;
    TPixelFormat format;
    int width, height;
    // May be shorter than the picture or empty; pixels not listed keep the 0 they have after
    // SetSize.
    std::vector<std::uint8_t> indices;  // written into an 8-bit bitmap's pixels
    int expected;
};

class MaxColorIndex : public testing::TestWithParam<MaxIndexCase> {};

TEST_P(MaxColorIndex, ByFormatAndPixels) {
    const MaxIndexCase& c = GetParam();
    TGifBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(c.width, c.height);
    // Turns the flat position into row and column: at width 2, position 4 is row 2, column 0. The
    // zero-width cases list no indices, so the loop never divides by zero.
    for (std::size_t i = 0; i < c.indices.size(); ++i) b.ScanLine(int(i) / c.width)[i % c.width] = c.indices[i];
    EXPECT_EQ(b.MaxColorIndex(), c.expected);
}

// Only the 8-bit cases depend on the pixels, with 0 as the answer when there are none. The other
// formats give their highest possible index even though the pixels are 0: 1, 15 and 255.
INSTANTIATE_TEST_SUITE_P(Cases, MaxColorIndex,
                         testing::Values(MaxIndexCase{"uses0to5", pf8bit, 3, 2, {0, 1, 2, 5, 4, 3}, 5},
                                         MaxIndexCase{"allZero", pf8bit, 3, 2, {}, 0},
                                         MaxIndexCase{"highestInLastRow", pf8bit, 2, 3, {1, 1, 1, 1, 254, 1}, 254},
                                         MaxIndexCase{"noPixels", pf8bit, 0, 0, {}, 0},
                                         MaxIndexCase{"zeroWidth", pf8bit, 0, 4, {}, 0},
                                         MaxIndexCase{"fourBitWhateverPixels", pf4bit, 2, 1, {0}, 15},
                                         MaxIndexCase{"oneBit", pf1bit, 8, 1, {0}, 1},
                                         MaxIndexCase{"trueColour", pf24bit, 1, 1, {}, 255}),
                         [](const auto& test) { return std::string(test.param.name); });

// With no callback set the query answers -1 while the TransparentIndex field reads 0, so the two
// must not be taken for each other. Once set, the callback gets the caller's pointer unchanged and
// its result is returned as it is.
TEST(GifBitmap, TransparentIndexQuery) {
    TGifBitmap b;
    EXPECT_EQ(b.GetTransparentIndex(nullptr), -1);
    EXPECT_EQ(b.TransparentIndex, 0);
    std::uint8_t table[768] = {};
    void* seen = nullptr;
    b.SetTC([&](void* p) {
        seen = p;
        return 7;
    });
    EXPECT_EQ(b.GetTransparentIndex(table), 7);
    EXPECT_EQ(seen, table);
}

TEST(GifBitmap, LoadDoesNotTouchComment) {
    TGifBitmap b;
    b.SetComment("kept");
    TMemoryStream stream(ReadFile(DecodeFixture("comment.gif")));
    b.LoadFromStream(stream);
    EXPECT_EQ(b.comment(), "kept");
    // Proves that the load took place; a stream refused as no GIF would also have left the comment
    // alone.
    EXPECT_EQ(b.Width(), 40);
}

}  // namespace
