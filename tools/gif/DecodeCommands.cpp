// oblakin-gif decode and info.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>

#include "gif/GIF.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "tools/gif/Commands.h"
#include "tools/gif/Ppm.h"

namespace {

// Prints to stderr and returns 1, so a caller can end with `return Fail(...)`. Bad arguments to
// decode and info share this exit code with unreadable input.
int Fail(const std::string& message) {
    std::fprintf(stderr, "oblakin-gif: %s\n", message.c_str());
    return 1;
}

// Compares the three signature letters only, leaving the version characters after them unexamined.
// The length test comes first, so a shorter span is refused without being read.
bool IsGif(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F';
}

const char* FormatName(TPixelFormat pf) {
    switch (pf) {
    case pf1bit:
        return "1-bit";
    case pf4bit:
        return "4-bit";
    case pf8bit:
        return "8-bit";
    case pf24bit:
        return "24-bit";
    }
    return "?";
}

// Walks the block structure of a GIF held in memory, printing each block.
class StructurePrinter {
public:
    // Keeps a view and copies nothing, so the bytes must outlive the printer.
    explicit StructurePrinter(std::span<const std::uint8_t> bytes) : b_(bytes) {}

    // Returns false when the data ends before the trailer.
    bool Print() {
        // Prints six bytes without a bounds check, so the caller must have made sure that at least
        // six exist. Starting pos_ at 6 relies on the same guarantee.
        std::printf("%.6s\n", reinterpret_cast<const char*>(b_.data()));
        pos_ = 6;
        if (!Has(7)) return Truncated();
        // Each declarator is initialised in turn, left to right, so these reads consume the seven
        // bytes checked above in file order: two words, then three single bytes.
        const int w = Word(), h = Word(), flags = Byte(), background = Byte(), aspect = Byte();
        std::printf("logical screen %dx%d, background %d, aspect %d\n", w, h, background, aspect);
        if (!Table("global", flags)) return false;
        int images = 0;
        while (Has(1)) {
            const std::size_t at = pos_;
            const int introducer = Byte();
            if (introducer == 0x3B) {
                std::printf("@%zu trailer\n", at);
                return true;
            }
            if (introducer == 0x21) {
                if (!Has(1)) return Truncated();
                const int label = Byte();
                std::printf("@%zu extension 0x%02X %s", at, label, ExtensionName(label));
                // Only peeks at the first sub-block, its length byte and then its text, without
                // moving pos_. SubBlocks below therefore still starts at the length byte and
                // includes this block in its totals.
                if (label == 0xFF && Has(1) && b_[pos_] >= 1 && Has(1 + b_[pos_])) {
                    std::printf(" \"");
                    for (int i = 0; i < b_[pos_]; ++i) {
                        const int c = b_[pos_ + 1 + i];
                        // The name comes straight from the input, so bytes outside printable ASCII
                        // are shown as dots and cannot disturb the terminal.
                        std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
                    }
                    std::printf("\"");
                }
                if (!SubBlocks()) return false;
            } else if (introducer == 0x2C) {
                // Four words and a flag byte make up the nine bytes of the image descriptor after
                // its introducer.
                if (!Has(9)) return Truncated();
                const int left = Word(), top = Word(), iw = Word(), ih = Word(), iflags = Byte();
                std::printf("@%zu image %d at %d,%d size %dx%d%s\n", at, ++images, left, top, iw, ih,
                            iflags & 0x40 ? ", interlaced" : "");
                if (!Table("  local", iflags)) return false;
                if (!Has(1)) return Truncated();
                // The line is left open here, and SubBlocks finishes it with the totals and the
                // newline.
                std::printf("  minimum code size %d, data", Byte());
                if (!SubBlocks()) return false;
            } else {
                // An unknown introducer does not stop the walk. Only this one byte is skipped, and
                // the next byte is tried as the start of a block.
                std::printf("@%zu stray byte 0x%02X\n", at, introducer);
            }
        }
        return Truncated();
    }

private:
    static const char* ExtensionName(int label) {
        switch (label) {
        case 0xF9:
            return "graphic control";
        case 0xFE:
            return "comment";
        case 0xFF:
            return "application";
        case 0x01:
            return "plain text";
        }
        return "unknown";
    }
    // The subtraction is unsigned and would wrap if pos_ passed the end. That cannot happen while
    // each advance is preceded by a successful Has for the same number of bytes.
    bool Has(std::size_t n) const { return b_.size() - pos_ >= n; }
    int Byte() { return b_[pos_++]; }
    // Little-endian: bytes 0x40 0x01 give 0x0140, which is 320. The low byte is read in its own
    // statement because C++ leaves the evaluation order of the operands of | open.
    int Word() {
        const int lo = Byte();
        return lo | Byte() << 8;
    }
    bool Truncated() {
        std::printf("(data ends at byte %zu without a trailer)\n", b_.size());
        return false;
    }
    // Serves both the logical screen and the image descriptor, whose flag bytes put these bits in
    // the same place: 0x80 says that a table follows, and the low three bits give its size.
    // Returns false only when the table is cut short.
    bool Table(const char* which, int flags) {
        if (!(flags & 0x80)) {
            std::printf("%s colour table: none\n", which);
            return true;
        }
        // Size bits n stand for 2^(n+1) entries of three bytes each. Flags 0xF7 have n = 7, so 256
        // entries and 768 bytes to skip.
        const int entries = 1 << ((flags & 7) + 1);
        std::printf("%s colour table: %d entries\n", which, entries);
        if (!Has(3 * static_cast<std::size_t>(entries))) return Truncated();
        pos_ += 3 * static_cast<std::size_t>(entries);
        return true;
    }
    // Prints ", N sub-blocks, M bytes" and skips them with their terminator.
    bool SubBlocks() {
        // The bytes 03 a b c 02 d e 00 are reported as 2 sub-blocks, 5 bytes: length bytes and the
        // terminator are not counted. When the data runs out, the totals cover only the blocks
        // that were wholly present, and they are printed before Truncated so that its message
        // starts on a new line.
        std::size_t blocks = 0, bytes = 0;
        for (;;) {
            if (!Has(1)) {
                std::printf(", %zu sub-blocks, %zu bytes\n", blocks, bytes);
                return Truncated();
            }
            const int n = Byte();
            if (n == 0) break;
            if (!Has(n)) {
                std::printf(", %zu sub-blocks, %zu bytes\n", blocks, bytes);
                return Truncated();
            }
            pos_ += n;
            ++blocks;
            bytes += n;
        }
        std::printf(", %zu sub-blocks, %zu bytes\n", blocks, bytes);
        return true;
    }

    std::span<const std::uint8_t> b_;
    std::size_t pos_ = 0;
};

}  // namespace

int cmdDecode(std::span<const std::string_view> args) {
    int repeat = 1;
    if (args.size() == 4 && args[2] == "--repeat") {
        // Requiring the parse to stop exactly at the end of the argument refuses values such as
        // "3x", which from_chars alone would accept as 3.
        const auto r = std::from_chars(args[3].data(), args[3].data() + args[3].size(), repeat);
        if (r.ec != std::errc() || r.ptr != args[3].data() + args[3].size() || repeat < 1) {
            return Fail("--repeat needs a positive number");
        }
    } else if (args.size() != 2) {
        return Fail("usage: oblakin-gif decode IN.gif OUT.ppm [--repeat N]");
    }
    const std::string in(args[0]), out(args[1]);
    try {
        {
            // The signature is checked first so that another kind of file gets a clear message.
            // The inner block closes this stream before the picture opens the same path.
            TFileStream f(in, TFileMode::fmOpenRead);
            std::uint8_t head[3] = {};
            if (f.Read(head) != 3 || !IsGif(head)) return Fail(in + ": not a GIF file");
        }
        TPicture picture;
        // Every round loads into the same picture, and only the last result is written. The GIF
        // format is already registered at this point, because main does it before running a
        // command.
        for (int i = 0; i < repeat; ++i) picture.LoadFromFile(in);
        // The cast gives null when there is no graphic or when it is not a TBitmap, so the null
        // test must come before Empty.
        const auto* bitmap = dynamic_cast<const TBitmap*>(picture.Graphic());
        if (!bitmap || bitmap->Empty()) return Fail(in + ": the file holds no image");
        WritePpmFile(out, *bitmap);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}

int cmdInfo(std::span<const std::string_view> args) {
    if (args.size() != 1) return Fail("usage: oblakin-gif info IN.gif");
    const std::string in(args[0]);
    try {
        TMemoryStream file;
        file.LoadFromFile(in);
        // The six-byte minimum is what StructurePrinter::Print relies on for the signature line.
        if (file.Bytes().size() < 6 || !IsGif(file.Bytes())) return Fail(in + ": not a GIF file");
        // The structure is printed before decoding is tried, so the listing is there even when the
        // decoder throws. A missing trailer is only remembered here: the decoded picture is still
        // reported, and the exit code becomes 1 at the end.
        const bool complete = StructurePrinter(file.Bytes()).Print();

        TGifBitmap bitmap;
        // Decoding has to begin at the signature, whatever position loading the file left behind.
        file.SetPosition(0);
        bitmap.LoadFromStream(file);
        if (!bitmap.Empty()) {
            std::printf("decoded picture %dx%d, %s\n", bitmap.Width(), bitmap.Height(),
                        FormatName(bitmap.PixelFormat()));
        } else {
            std::printf("decoded picture: none\n");
        }
        if (!complete) return Fail(in + ": the data ends before the trailer");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
