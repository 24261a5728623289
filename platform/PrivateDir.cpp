#include "platform/PrivateDir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace {

// The lock is a file, not the directory itself: a directory cannot be opened for flock
// portably, and the file's presence marks the directory as one of ours.
constexpr const char* kLockName = "/.held";
constexpr std::size_t kRandomPart = 6;  // mkdtemp's XXXXXX

}  // namespace

PrivateDir::PrivateDir(const std::string& base, std::string_view prefix) {
    std::string pattern = base + "/" + std::string(prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    path_ = pattern;
    // Locked under another name, then renamed: a sweep never sees the lock file unlocked.
    // Close-on-exec: a child started later must not keep the directory looking alive.
    const std::string fresh = path_ + "/.new";
    lock_ = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0) return;
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), (path_ + kLockName).c_str()) != 0) {
        ::unlink(fresh.c_str());
        ::close(std::exchange(lock_, -1));
    }
}

std::string PrivateDir::lockFile() const { return lock_ >= 0 ? path_ + kLockName : std::string(); }

PrivateDir::~PrivateDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    if (lock_ >= 0) ::close(lock_);
}

int PrivateDir::SweepAbandoned(const std::string& base, std::string_view prefix) {
    std::error_code error;
    int swept = 0;
    // Stepped with an error code: a folder that goes while it is read must not throw.
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + kRandomPart || !name.starts_with(prefix)) continue;
        const std::string dir = entry.path().string();
        struct stat st {};
        // lstat: a link named like ours is never followed, let alone removed through.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        const int fd = ::open((dir + kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (abandoned) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
            ++swept;
        }
        ::close(fd);
    }
    return swept;
}
