/*
 * Draws an RGB pixel array into a 24-bit bitmap, row by row, then has the bitmap encode itself as
 * a GIF into memory and returns those bytes.
 */
#include "bridge/GifPicture.h"

#include "gif/GIF.h"
#include "platform/Stream.h"

std::vector<std::uint8_t> gifPicture(int width, int height, std::span<const Rgb8> pixels, bool transparentBackground) {
    TGifBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Pixels must hold width * height entries; with width 4, x = 1 and y = 2 read entry 9.
            const Rgb8& p = pixels[static_cast<std::size_t>(y) * width + x];
            row[3 * x] = p.b;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.r;
        }
    }
    // The callback refers to the local bitmap, so it must not outlive this call.
    if (transparentBackground) {
        // By the time the writer asks, the bitmap holds palette indices: the background's is
        // the bottom-left pixel's.
        bitmap.SetTC([&bitmap, height](void*) { return static_cast<std::int32_t>(bitmap.PixelIndex(0, height - 1)); });
    }
    TMemoryStream out;
    bitmap.SaveToStream(out);
    return out.Bytes();
}
