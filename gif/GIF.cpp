#include "gif/GIF.h"

#include <algorithm>

#include "platform/Picture.h"

// The decoder arrives with GIF24; until then loading leaves the bitmap as it is.
void TGifBitmap::LoadFromStream(TStream&) {}

void TGifBitmap::SetComment(std::string_view value) { comment_.assign(value.substr(0, std::min<std::size_t>(value.size(), 255))); }

std::int32_t TGifBitmap::MaxColorIndex() const { return 255; }

std::int32_t TGifBitmap::GetTransparentIndex(void* P) const { return tc_ ? tc_(P) : -1; }

void RegisterGifFormat() { TPicture::RegisterFileFormat<TGifBitmap>("GIF", "GIF Bitmap"); }
void UnregisterGifFormat() { TPicture::UnregisterGraphicClass<TGifBitmap>(); }
