#pragma once
// The bytes that frame a GIF file's blocks and the limits of its LZW code stream, one set for
// the reader and the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view kGifSignature = "GIF";
inline constexpr std::string_view kGifVersion89a = "89a";

inline constexpr std::uint8_t kExtensionIntroducer = 0x21;
inline constexpr std::uint8_t kImageSeparator = 0x2C;
inline constexpr std::uint8_t kTrailer = 0x3B;
inline constexpr std::uint8_t kGraphicControlLabel = 0xF9;
inline constexpr std::uint8_t kCommentLabel = 0xFE;

// Data sub-blocks: a length byte, then that many bytes; length 0 ends the series.
inline constexpr std::uint8_t kBlockTerminator = 0x00;
inline constexpr std::size_t kMaxSubBlock = 255;

// Packed flags of the screen and image descriptors.
inline constexpr std::uint8_t kColorTableFlag = 0x80;  // a colour table follows
inline constexpr std::uint8_t kInterlacedFlag = 0x40;  // image descriptor only
inline constexpr std::uint8_t kTableBitsMask = 0x07;   // the table holds 2^(bits + 1) entries

// Codes are at most 12 bits wide, so the table holds at most 4096 entries; a minimum code size
// above 11 would put the clear code itself outside it.
inline constexpr int kMaxCodeBits = 12;
inline constexpr int kMaxCodes = 1 << kMaxCodeBits;
inline constexpr int kMaxMinCodeSize = kMaxCodeBits - 1;
