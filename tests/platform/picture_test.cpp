/*
 * Checks how a picture chooses a graphic class from a file's extension and what survives a failed
 * load, then how streams behave at their end and when a file cannot be opened. The picture tests
 * register small bitmap classes, write one-byte files into a temporary directory and load them by
 * name; the byte decides whether the load succeeds. Registrations are made on the picture class
 * and not on an object, so they are taken back after each picture test. The stream tests need no
 * fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;

namespace {

// Loads a 1 x 1 bitmap, or raises when the file starts with '!'.
struct TDotBitmap : TBitmap {
    void LoadFromStream(TStream& s) override {
        std::uint8_t first = 0;
        // An empty file reads 0 bytes and still loads as a 1 x 1 bitmap.
        if (s.Read({&first, 1}) == 1 && first == '!') throw EInvalidGraphic("bad dot");
        SetSize(1, 1);
    }
};
struct TOtherBitmap : TDotBitmap {};

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("oblakin-picture-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        TPicture::UnregisterGraphicClass<TDotBitmap>();
        TPicture::UnregisterGraphicClass<TOtherBitmap>();
        fs::remove_all(dir_);
    }
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir_;
};

TEST_F(PictureTest, ExtensionLookupIgnoresCaseAndPrefersTheNewest) {
    TPicture::RegisterFileFormat<TOtherBitmap>("DOT", "Other");
    TPicture::RegisterFileFormat<TDotBitmap>("DOT", "Dot");
    EXPECT_EQ(TPicture::FileFormatDescription("dot"), "Dot");
    for (const char* name : {"a.dot", "b.DOT", "c.Dot"}) {
        TPicture p;
        p.LoadFromFile(File(name, "x"));
        ASSERT_NE(p.Graphic(), nullptr);
        // typeid gives the class of the object itself here, not TGraphic, because the reference is
        // to a polymorphic type.
        const auto& graphic = *p.Graphic();
        EXPECT_EQ(typeid(graphic), typeid(TDotBitmap)) << name;
    }
    TPicture::UnregisterGraphicClass<TDotBitmap>();
    EXPECT_EQ(TPicture::FileFormatDescription("DOT"), "Other");
}

TEST_F(PictureTest, UnknownExtensionRaisesInvalidGraphic) {
    TPicture p;
    EXPECT_THROW(p.LoadFromFile(File("a.xyz", "x")), EInvalidGraphic);
    EXPECT_THROW(p.LoadFromFile(File("noext", "x")), EInvalidGraphic);
    // Neither the folder nor the file exists, so EInvalidGraphic in place of EInOutError shows
    // that the extension is checked before the file is opened.
    EXPECT_THROW(p.LoadFromFile((dir_ / "d.dot" / "noext").string()), EInvalidGraphic);
}

TEST_F(PictureTest, AFailedLoadKeepsTheOldGraphic) {
    TPicture::RegisterFileFormat<TDotBitmap>("dot", "Dot");
    TPicture p;
    int changes = 0;
    p.OnChange = [&] { ++changes; };
    p.LoadFromFile(File("good.dot", "x"));
    const TGraphic* first = p.Graphic();
    EXPECT_THROW(p.LoadFromFile(File("bad.dot", "!")), EInvalidGraphic);
    EXPECT_THROW(p.LoadFromFile((dir_ / "missing.dot").string()), EInOutError);
    EXPECT_EQ(p.Graphic(), first);
    EXPECT_EQ(changes, 1);
}

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream m;
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    m.WriteBuffer(bytes);
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Position(), 5);
    // Two back from the end of 5 is position 3, so the read into 4 bytes gets only the values 4
    // and 5.
    m.Seek(-2, TSeekOrigin::soEnd);
    std::uint8_t out[4] = {};
    EXPECT_EQ(m.Read(out), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(m.Read(out), 0u);
    m.SetPosition(2);
    EXPECT_THROW(m.ReadBuffer(out), EInOutError);  // only 3 of the 4 bytes are left
}

TEST(Streams, FileStreamRaisesWhenTheFileCannotBeOpened) {
    EXPECT_THROW(TFileStream("/nonexistent-dir/x", TFileMode::fmOpenRead), EInOutError);
    EXPECT_THROW(TFileStream("/nonexistent-dir/x", TFileMode::fmCreate), EInOutError);
}

}  // namespace
