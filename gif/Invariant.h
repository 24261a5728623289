#pragma once
// GIF_INVARIANT(condition): a check of the codec's own invariants, placed at coarse points (never
// per code or per pixel). OBLAKIN_GIF_CHECKS turns it on in the builds the fuzzers and the
// sanitizers use and in Debug builds, where a broken invariant must stop the program at the
// place it breaks rather than as a stray write much later; release builds compile it out.
#if defined(OBLAKIN_GIF_CHECKS)
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void GifInvariantBroken(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: GIF codec invariant broken: %s\n", file, line, condition);
    std::abort();
}

#define GIF_INVARIANT(condition) ((condition) ? void(0) : GifInvariantBroken(#condition, __FILE__, __LINE__))
#else
// Not evaluated, but still compiled, so a check cannot rot while it is off.
#define GIF_INVARIANT(condition) ((void)sizeof(bool(condition)))
#endif
