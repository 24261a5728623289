#pragma once
// A fresh directory that only this user can enter (mode 0700), removed with everything in it
// when the object goes. For temporary files that must not sit at fixed names in a shared place.
// While the object lives it holds a lock inside the directory, so that a later program can tell
// a directory whose owner was killed from one still in use (SweepAbandoned).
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
    // The lock file inside path(), for a signal handler that must empty the directory itself;
    // empty when the lock could not be made.
    std::string lockFile() const;

    // Removes base/prefixXXXXXX directories of this user that a PrivateDir made and no process
    // holds any more (their owner ended without removing them). Directories of other users,
    // links, and directories without the lock file are left alone. Returns how many went.
    static int SweepAbandoned(const std::string& base, std::string_view prefix);

private:
    std::string path_;
    int lock_ = -1;  // open only while it holds the lock under its final name
};
