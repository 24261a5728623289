#include "tools/gif/Commands.h"

#include <cstdio>

// Not built yet.
int cmdEncode(std::span<const std::string_view>) { std::fputs("oblakin-gif: not available yet\n", stderr); return 2; }
int cmdRecode(std::span<const std::string_view>) { std::fputs("oblakin-gif: not available yet\n", stderr); return 2; }
int cmdQuantize(std::span<const std::string_view>) { std::fputs("oblakin-gif: not available yet\n", stderr); return 2; }
