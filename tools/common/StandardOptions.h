#pragma once
// --help and --version, answered the usual way before a program does anything else (for the
// widget: before any window or display connection exists).
#include <optional>
#include <string_view>

struct ProgramHelp {
    std::string_view name;  // the executable's name, first word of the version line
    std::string_view text;  // what --help prints: usage line, one-line purpose, details, options
};

extern const ProgramHelp kOblakinHelp;
extern const ProgramHelp kOblakinGifHelp;
extern const ProgramHelp kOblakinFeedHelp;

// When the first argument is --help or --version, prints the answer on stdout and returns the
// exit code (0, or 1 when stdout could not be written); otherwise returns nothing.
std::optional<int> answerStandardOptions(int argc, char** argv, const ProgramHelp& help);
