/*
 * Converts between binary PPM or PGM data and TBitmap. Reading parses the text header, checks that
 * enough samples follow, and only then resizes the bitmap and fills it, scaling samples to 0..255
 * and storing them blue first. Writing goes the other way: a fixed-form header, then rows turned
 * back into red, green, blue, with palette lookup for bitmaps that are not 24-bit. The in-memory
 * and the file writer share the same header and row helpers, so their output is the same.
 */
#include "tools/gif/Ppm.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

// Header fields are decimal numbers separated by whitespace, with '#' comments to the line end.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Skips leading whitespace and comments, then gathers digits and leaves pos_ on the first byte
    // that is not one. The limit is tested after every digit, so value stays far below overflow
    // however long the run of digits is.
    int Number() {
        SkipSpace();
        long value = 0;
        std::size_t digits = 0;
        while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
            value = value * 10 + (bytes_[pos_++] - '0');
            if (value > 1'000'000) throw EInvalidGraphic("PPM header number too large");
            ++digits;
        }
        if (digits == 0) throw EInvalidGraphic("PPM header is malformed");
        return static_cast<int>(value);
    }
    // Exactly one whitespace byte separates the header from the samples.
    std::size_t DataStart() {
        // Skipping more than one byte would be wrong: a first sample of 10 or 32 looks like a
        // newline or a space. Success also proves that the returned offset is no greater than the
        // data's size.
        if (pos_ >= bytes_.size() || !IsSpace(bytes_[pos_])) throw EInvalidGraphic("PPM header is malformed");
        return pos_ + 1;
    }

private:
    static bool IsSpace(std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void SkipSpace() {
        while (pos_ < bytes_.size()) {
            if (IsSpace(bytes_[pos_])) {
                ++pos_;
            } else if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    // Starts after the two-character magic, which ReadPpm has checked before it creates the
    // reader.
    std::size_t pos_ = 2;
};

}  // namespace

void ReadPpm(std::span<const std::uint8_t> bytes, TBitmap& out) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5')) {
        throw EInvalidGraphic("Not a binary PPM or PGM image");
    }
    const int channels = bytes[1] == '6' ? 3 : 1;
    HeaderReader header(bytes);
    const int width = header.Number();
    const int height = header.Number();
    const int maxval = header.Number();
    if (maxval < 1 || maxval > 255) throw EInvalidGraphic("PPM maxval must be 1..255");
    const std::size_t start = header.DataStart();
    // Widened before multiplying, because width and height may each be as large as 1,000,000 and
    // their product would not fit in an int.
    const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels;
    // start never exceeds the size, so the subtraction cannot wrap. Bytes beyond the needed ones
    // are ignored. The header and length checks all come before out is touched, so data they
    // refuse leaves the bitmap as it was.
    if (bytes.size() - start < need) throw EInvalidGraphic("PPM data is cut short");

    // Emptied first, so the pixel format changes while there are no old pixels.
    out.SetSize(0, 0);
    out.SetPixelFormat(pf24bit);
    out.SetSize(width, height);
    const std::uint8_t* src = bytes.data() + start;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.ScanLine(y);
        for (int x = 0; x < width; ++x, src += channels) {
            // A PGM has one sample per pixel, which then serves as red, green and blue alike.
            const int r = src[0], g = src[channels > 1 ? 1 : 0], b = src[channels > 1 ? 2 : 0];
            // Adding half of maxval rounds to the nearest value: with maxval 100, a sample of 50
            // gives (12750 + 50) / 100 = 128. Rows hold blue, green, red, the reverse of the
            // file's order.
            row[3 * x] = static_cast<std::uint8_t>((b * 255 + maxval / 2) / maxval);
            row[3 * x + 1] = static_cast<std::uint8_t>((g * 255 + maxval / 2) / maxval);
            row[3 * x + 2] = static_cast<std::uint8_t>((r * 255 + maxval / 2) / maxval);
        }
    }
}

void ReadPpmFile(const std::string& path, TBitmap& out) {
    TMemoryStream file;
    file.LoadFromFile(path);
    ReadPpm(file.Bytes(), out);
}

namespace {

std::string PpmHeader(const TBitmap& bitmap) {
    // The final newline is the single separator byte that DataStart expects before the samples.
    return "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
}

// Row y as red, green, blue samples, into out (3 x Width bytes).
void PpmRow(const TBitmap& bitmap, int y, std::uint8_t* out) {
    const int w = bitmap.Width();
    const std::uint8_t* row = bitmap.ScanLine(y);
    if (bitmap.PixelFormat() == pf24bit) {
        // Swaps the bitmap's blue, green, red back to the red, green, blue of the file.
        for (int x = 0; x < w; ++x, out += 3, row += 3) out[0] = row[2], out[1] = row[1], out[2] = row[0];
        return;
    }
    // Palettised: one lookup per pixel; an index past the palette is black.
    std::array<TRGB, 256> colours{};
    const auto palette = bitmap.Palette();
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = {palette[i].peRed, palette[i].peGreen, palette[i].peBlue};
    for (int x = 0; x < w; ++x, out += 3) {
        const TRGB c = colours[static_cast<std::size_t>(bitmap.PixelIndex(x, y))];
        out[0] = c.r, out[1] = c.g, out[2] = c.b;
    }
}

}  // namespace

std::vector<std::uint8_t> EncodePpm(const TBitmap& bitmap) {
    const std::string header = PpmHeader(bitmap);
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * 3;
    // A 2 x 2 picture has an 11-byte header and 6-byte rows, so 23 bytes in all, with row 1
    // starting at offset 17. No padding goes between rows.
    std::vector<std::uint8_t> out(header.size() + rowBytes * static_cast<std::size_t>(bitmap.Height()));
    std::copy(header.begin(), header.end(), out.begin());
    for (int y = 0; y < bitmap.Height(); ++y)
        PpmRow(bitmap, y, out.data() + header.size() + rowBytes * static_cast<std::size_t>(y));
    return out;
}

// Row by row: a picture's PPM can be many times its bitmap (24 bits for each 1-bit pixel).
void WritePpmFile(const std::string& path, const TBitmap& bitmap) {
    TFileStream file(path, TFileMode::fmCreate);
    const std::string header = PpmHeader(bitmap);
    file.WriteBuffer({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
    // One buffer serves all rows, as PpmRow overwrites its full width each time.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.Width()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        PpmRow(bitmap, y, row.data());
        file.WriteBuffer(row);
    }
}
