/*
 * Answers --help and --version from the name and text passed in, and gives back an exit status
 * once it has answered, or an empty result when the arguments are left to the caller.
 */
#include "tools/common/StandardOptions.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kOptionLines =
    "\nOptions:\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n";

// A short count means failure, but a full one may only have reached stdio's buffer, hence the
// flush before success is reported.
bool Write(std::string_view text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

}  // namespace

// Only the first argument is looked at: "info --help" gives nullopt, while "--help info" prints
// the help and ignores the rest.
std::optional<int> answerStandardOptions(int argc, char** argv, const ProgramHelp& help) {
    if (argc < 2) return std::nullopt;
    const std::string_view option = argv[1];
    bool written = true;
    if (option == "--help") {
        written = Write(help.text) && Write(kOptionLines);
    } else if (option == "--version") {
        written = Write(help.name) &&
                  Write(" (Oblakin) " OBLAKIN_VERSION
                        "\n"
                        "Copyright 2026 The Oblakin developers.\n"
                        "License: MIT. This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n");
    } else {
        return std::nullopt;
    }
    // A full disk or a closed pipe must not pass for success.
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
        // The precision bounds the name by its length, with no need for a terminating null.
        std::fprintf(stderr, "%.*s: cannot write to standard output\n", int(help.name.size()), help.name.data());
        return 1;
    }
    return 0;
}
