#include "gif/GIF.h"

// The GIF89a writer arrives with the encoder; until then saving writes nothing.
void TGifBitmap::SaveToStream(TStream&) {}
