#pragma once
// Whether a process runs, for tests that check that a child is gone.
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

// A process of that id exists and is no zombie waiting for its reaper.
inline bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}
