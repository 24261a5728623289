// TGifBitmap (GIF in, GIF89a out through TPicture) and the registration of the "gif" format.
#include "gif/GIF.h"

#include <algorithm>
#include <memory>

#include "gif/GIF24.h"
#include "platform/Picture.h"

// Data that is not GIF leaves the bitmap as it is; errors of the bitmap or the stream pass on.
// The decoder (some 60 KiB of tables) lives on the heap; default-initialised, as it writes every
// table entry before reading it.
void TGifBitmap::LoadFromStream(TStream& stream) {
    const auto decoder = std::make_unique_for_overwrite<TBmpGifDecoder>();
    decoder->DecodeBitmap(stream, *this, MaxPixels);
}

void TGifBitmap::SetComment(std::string_view value) {
    comment_.assign(value.substr(0, std::min<std::size_t>(value.size(), 255)));
}

std::int32_t TGifBitmap::MaxColorIndex() const {
    switch (PixelFormat()) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 15;
    case pf8bit: {
        std::uint8_t most = 0;
        if (Width() == 0) return 0;
        for (int y = 0; y < Height(); ++y) {
            const std::uint8_t* row = ScanLine(y);
            most = std::max(most, *std::max_element(row, row + Width()));
        }
        return most;
    }
    case pf24bit:
        break;
    }
    return 255;
}

std::int32_t TGifBitmap::GetTransparentIndex(void* P) const { return tc_ ? tc_(P) : -1; }

void RegisterGifFormat() { TPicture::RegisterFileFormat<TGifBitmap>("GIF", "GIF Bitmap"); }
void UnregisterGifFormat() { TPicture::UnregisterGraphicClass<TGifBitmap>(); }
