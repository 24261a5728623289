#pragma once
// A fresh directory that only this user can enter (mode 0700), removed with everything in it
// when the object goes. For temporary files that must not sit at fixed names in a shared place.
#include <string>
#include <string_view>

class PrivateDir {
public:
    // Makes base/prefixXXXXXX; path() is empty when it cannot be made.
    PrivateDir(const std::string& base, std::string_view prefix);
    ~PrivateDir();
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
