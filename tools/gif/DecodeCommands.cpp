#include "tools/gif/Commands.h"

#include <cstdio>

// Not built yet.
int cmdDecode(std::span<const std::string_view>) { std::fputs("oblakin-gif: not available yet\n", stderr); return 2; }
int cmdInfo(std::span<const std::string_view>) { std::fputs("oblakin-gif: not available yet\n", stderr); return 2; }
