// oblakin-gif from the command line: what decode writes, and the pictures and options that
// encode and recode refuse.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "gif_decode_builder.h"
#include "platform/PrivateDir.h"

using namespace gifdec;

namespace {

const std::string kTool = std::string(OBLAKIN_BINARY_DIR) + "/bin/oblakin-gif";

struct Outcome {
    // Stays -1 when the pipe cannot be opened or the shell is ended by a signal. No exit status
    // can equal it, since those run from 0 to 255.
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs a shell command line (the tool's path is put first), with an optional shell prefix.
Outcome RunTool(const std::string& args, const std::string& prefix = "") {
    Outcome o;
    // The quotes keep a tool path with spaces as one word. The redirection belongs to the tool's
    // command alone, so what the prefix itself prints is not captured.
    FILE* pipe = ::popen((prefix + "'" + kTool + "' " + args + " 2>&1").c_str(), "r");
    if (!pipe) return o;
    char buf[4096];
    // Read to the end before pclose: a tool with more output than the pipe holds could otherwise
    // block or be ended by SIGPIPE.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) o.output.append(buf, n);
    const int status = ::pclose(pipe);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

class GifTool : public testing::Test {
protected:
    // A skip or a failed assertion here also keeps the test body from running, so no test works
    // with a missing tool or an empty directory path.
    void SetUp() override {
        if (!Exists(kTool)) GTEST_SKIP() << "oblakin-gif not built";
        ASSERT_FALSE(dir.path().empty());
    }
    std::string File(const std::string& name) const { return dir.path() + "/" + name; }

    // Each test gets its own fixture object and so its own directory, which is why the tests can
    // share names such as in.gif.
    PrivateDir dir{testing::TempDir(), "gif-tool-"};
};

TEST_F(GifTool, DecodeWritesEveryRowThroughThePalette) {
    // 3 x 2, 4-bit: the 1-bit and 4-bit rows go out through the palette, pixel by pixel.
    Bytes gif = Screen(3, 2, 4);
    Append(gif, Image({.width = 3, .height = 2, .pixels = {1, 2, 3, 3, 0, 1}, .minCodeSize = 2}));
    gif.push_back(0x3B);
    WriteFile(File("in.gif"), gif);
    const Outcome o = RunTool("decode '" + File("in.gif") + "' '" + File("out.ppm") + "'");
    ASSERT_EQ(o.exitCode, 0) << o.output;
    std::ifstream in(File("out.ppm"), std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 11 bytes of header, then 6 pixels of 3 bytes: 29 bytes in all. The whole string is compared,
    // so a stray trailing byte fails too.
    std::string want = "P6\n3 2\n255\n";
    for (int i : {1, 2, 3, 3, 0, 1}) {
        const TRGB c = TestColor(i);
        want += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
    EXPECT_EQ(got, want);
}

TEST_F(GifTool, DecodeOfAHugeDeclaredPictureNeedsOnlyItsBitmap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    // A few bytes declaring 8192 x 8192 in two colours: an 8 MiB bitmap, a 192 MiB PPM. With the
    // address space held to 128 MiB the PPM can only go out a row at a time.
    Bytes gif = Screen(8192, 8192, 2);
    // Sizes are little-endian: 0, 0x20 is 0x2000, or 8192. The last byte is the minimum code size,
    // and the file stops there with no pixel data and no trailer, yet decode must still exit with
    // 0.
    Bytes desc{0x2C, 0, 0, 0, 0, 0, 0x20, 0, 0x20, 0, 2};
    Append(gif, desc);
    WriteFile(File("huge.gif"), gif);
    // ulimit counts in KiB, so 131072 is 128 MiB. The shell sets it on itself and the tool
    // inherits it, while the test process keeps its own limit.
    const Outcome o = RunTool("decode '" + File("huge.gif") + "' /dev/null", "ulimit -v 131072; ");
    EXPECT_EQ(o.exitCode, 0) << o.output;
#endif
}

struct EmptyCase {
    // Becomes the end of the test's name, so it must be unique in the list and hold only letters,
    // digits or underscores.
    const char* name;
    const char* header;
};

class EncodeEmpty : public GifTool, public testing::WithParamInterface<EmptyCase> {};

TEST_P(EncodeEmpty, IsRefusedAndWritesNothing) {
    WriteFile(File("empty.ppm"), std::string(GetParam().header));
    const Outcome o = RunTool("encode '" + File("empty.ppm") + "' '" + File("out.gif") + "'");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.output.find("has no pixels"), std::string::npos) << o.output;
    EXPECT_FALSE(Exists(File("out.gif")));
}

INSTANTIATE_TEST_SUITE_P(Sizes, EncodeEmpty,
                         testing::Values(EmptyCase{"none", "P6\n0 0\n255\n"}, EmptyCase{"noColumns", "P6\n0 4\n255\n"},
                                         EmptyCase{"noRows", "P5\n5 0\n255\n"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(GifTool, RecodeTakesTransparentIndicesFromMinusOneTo255Only) {
    Bytes gif = Screen(2, 2, 4);
    Append(gif, Image({.width = 2, .height = 2, .pixels = {0, 1, 2, 3}, .minCodeSize = 2}));
    gif.push_back(0x3B);
    WriteFile(File("in.gif"), gif);
    for (const char* index : {"999", "256", "-2", "x"}) {
        const Outcome o = RunTool("recode '" + File("in.gif") + "' '" + File("out.gif") + "' --transparent " + index);
        EXPECT_EQ(o.exitCode, 2) << index;
        EXPECT_NE(o.output.find("--transparent needs a number from -1 to 255"), std::string::npos) << o.output;
        EXPECT_FALSE(Exists(File("out.gif"))) << index;
    }
    for (const char* index : {"-1", "0", "255"}) {
        const Outcome o = RunTool("recode '" + File("in.gif") + "' '" + File("out.gif") + "' --transparent " + index);
        EXPECT_EQ(o.exitCode, 0) << index << ": " << o.output;
        EXPECT_EQ(Indices(Decode(ReadFile(File("out.gif")))), (std::vector<std::uint8_t>{0, 1, 2, 3})) << index;
        // Without this, a later round that wrote nothing could pass on the file of the round
        // before.
        std::remove(File("out.gif").c_str());
    }
}

}  // namespace
