/*
 * Ties a temporary directory's life to an object; mkdtemp overwrites the X's in place, and removal
 * errors are ignored.
 */
#include "platform/PrivateDir.h"

#include <filesystem>
#include <stdlib.h>

PrivateDir::PrivateDir(const std::string& base, std::string_view prefix) {
    std::string pattern = base + "/" + std::string(prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

PrivateDir::~PrivateDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
