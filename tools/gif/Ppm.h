#pragma once
// Portable pixmaps for the command-line tools: binary PPM (P6) in and out, and binary PGM (P5)
// in, as plain RGB through a 24-bit TBitmap.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

// Reads a P6 or P5 image (maxval 1..255, one byte per sample; samples are scaled to 0..255)
// into out, which becomes a 24-bit bitmap of the image's size. Raises EInvalidGraphic when the
// data is not such an image or is cut short.
void ReadPpm(std::span<const std::uint8_t> bytes, TBitmap& out);
void ReadPpmFile(const std::string& path, TBitmap& out);

// The bitmap as a P6 image (maxval 255); palettised bitmaps through their palette.
std::vector<std::uint8_t> EncodePpm(const TBitmap& bitmap);
// Raises EInOutError when the file cannot be written.
void WritePpmFile(const std::string& path, const TBitmap& bitmap);
