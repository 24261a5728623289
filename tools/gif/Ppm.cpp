#include "tools/gif/Ppm.h"

#include <cstdio>

#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

// Header fields are decimal numbers separated by whitespace, with '#' comments to the line end.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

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
        if (pos_ >= bytes_.size() || !IsSpace(bytes_[pos_])) throw EInvalidGraphic("PPM header is malformed");
        return pos_ + 1;
    }

private:
    static bool IsSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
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
    const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels;
    if (bytes.size() - start < need) throw EInvalidGraphic("PPM data is cut short");

    out.SetSize(0, 0);
    out.SetPixelFormat(pf24bit);
    out.SetSize(width, height);
    const std::uint8_t* src = bytes.data() + start;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.ScanLine(y);
        for (int x = 0; x < width; ++x, src += channels) {
            const int r = src[0], g = src[channels > 1 ? 1 : 0], b = src[channels > 1 ? 2 : 0];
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

std::vector<std::uint8_t> EncodePpm(const TBitmap& bitmap) {
    char header[64];
    const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", bitmap.Width(), bitmap.Height());
    std::vector<std::uint8_t> out(header, header + n);
    out.reserve(out.size() + static_cast<std::size_t>(bitmap.Width()) * bitmap.Height() * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TRGB c = bitmap.PixelColor(x, y);
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    }
    return out;
}

void WritePpmFile(const std::string& path, const TBitmap& bitmap) {
    const std::vector<std::uint8_t> bytes = EncodePpm(bitmap);
    TFileStream file(path, TFileMode::fmCreate);
    file.WriteBuffer(bytes);
}
