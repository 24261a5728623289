// oblakin-gif: decode, inspect, encode and quantise pictures through the program's GIF classes.
#include <cstdio>
#include <string_view>
#include <vector>

#include "gif/GIF.h"
#include "tools/common/StandardOptions.h"
#include "tools/gif/Commands.h"

namespace {

// The views in the table point at string literals, so they stay valid for the whole run.
struct Command {
    std::string_view name;
    int (*run)(std::span<const std::string_view>);
    std::string_view usage;
};

// Both the dispatch in main and the usage text are driven by this table, so a new row is enough to
// make a declared command known to both.
constexpr Command kCommands[] = {
    {"decode", cmdDecode, "decode IN.gif OUT.ppm [--repeat N]"},
    {"info", cmdInfo, "info IN.gif"},
    {"encode", cmdEncode, "encode IN.ppm OUT.gif [--repeat N]"},
    {"recode", cmdRecode, "recode IN.gif OUT.gif [--comment TEXT] [--transparent I]"},
    {"quantize", cmdQuantize, "quantize IN.ppm OUT.ppm [--colors N] [--no-dither] [--repeat N]"},
};

int Usage() {
    std::fputs("usage:\n", stderr);
    for (const Command& c : kCommands)
        std::fprintf(stderr, "  oblakin-gif %.*s\n", int(c.usage.size()), c.usage.data());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = answerStandardOptions(argc, argv, kOblakinGifHelp)) return *answered;
    if (argc < 2) return Usage();
    // Starts after the program and command names. The argc test above makes argv + 2 a valid
    // start, and with just a command name the list is empty.
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    const std::string_view name = argv[1];
    for (const Command& c : kCommands) {
        if (c.name == name) {
            RegisterGifFormat();
            // The exit code is held in rc so that the format is unregistered before main returns.
            const int rc = c.run(args);
            UnregisterGifFormat();
            return rc;
        }
    }
    return Usage();
}
