#pragma once
// TGifBitmap: a bitmap that loads GIF (first image) and saves GIF89a, registered as the
// picture format of the extension "gif".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Bitmap.h"

class TGifBitmap : public TBitmap {
public:
    // Asked at each save with the 768-byte red, green, blue colour table about to be written;
    // answers the transparent index, or -1 for none.
    using STC = std::function<std::int32_t(void* P)>;

    void LoadFromStream(TStream& stream) override;  // GIF.cpp: the decoder
    void SaveToStream(TStream& stream) override;    // GifWrite.cpp: the writer

    const std::string& comment() const { return comment_; }
    void SetComment(std::string_view value);  // keeps at most 255 bytes
    const STC& TC() const { return tc_; }
    void SetTC(STC value) { tc_ = std::move(value); }

    // The answer of TC at the last save, -1 when TC was unassigned; 0 before any save.
    std::int32_t TransparentIndex = 0;

    // When above 0, a picture whose bitmap would hold more pixels is refused with
    // EOutOfResources before anything is allocated; the bitmap keeps what it held. Pictures from
    // the network set it, so a tiny file declaring a huge screen cannot exhaust memory.
    std::int64_t MaxPixels = 0;

    std::int32_t MaxColorIndex() const;
    std::int32_t GetTransparentIndex(void* P) const;

private:
    std::string comment_;
    STC tc_;
};

// Registers TGifBitmap for "GIF" / "GIF Bitmap"; once at start-up, before the window exists.
void RegisterGifFormat();
// Removes the registration at the end of the program.
void UnregisterGifFormat();
