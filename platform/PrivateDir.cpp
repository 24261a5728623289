#include "platform/PrivateDir.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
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

bool OwnClosedFolder(const std::string& path, bool make, std::string* why) {
    const auto fail = [&](const std::string& what) {
        if (why) *why = path + " " + what;
        return false;
    };
    if (path.empty() || path[0] != '/') return fail("is no absolute path");
    if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(std::string("cannot be made: ") + std::strerror(errno));
    }
    struct stat st {};
    // lstat: a link there could lead anywhere another user likes.
    if (::lstat(path.c_str(), &st) != 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail("is no folder");
    if (st.st_uid != ::getuid()) return fail("belongs to another user");
    if ((st.st_mode & 077) != 0) return fail("is open to other users");
    return true;
}

SessionFolderPlaces SessionFolderPlaces::FromEnvironment() {
    const auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    SessionFolderPlaces p;
    p.runtimeDir = env("XDG_RUNTIME_DIR");
    if (const std::string tmp = env("TMPDIR"); !tmp.empty() && tmp[0] == '/') p.tmpRoot = tmp;
    p.cacheDir = env("XDG_CACHE_HOME");
    if (p.cacheDir.empty() || p.cacheDir[0] != '/') p.cacheDir = env("HOME").empty() ? "" : env("HOME") + "/.cache";
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0) p.host = host;
    p.uid = ::getuid();
    return p;
}

SessionFolder ChooseSessionFolder(const SessionFolderPlaces& places) {
    SessionFolder chosen;
    std::string why;
    const auto note = [&] { chosen.why += (chosen.why.empty() ? "" : "; ") + why; };
    if (!places.runtimeDir.empty()) {
        if (OwnClosedFolder(places.runtimeDir, false, &why)) return {places.runtimeDir, {}};
        note();
    }
    const std::string inTmp = places.tmpRoot + "/oblakin-" + std::to_string(places.uid);
    if (OwnClosedFolder(inTmp, true, &why)) return {inTmp, {}};
    note();
    if (!places.cacheDir.empty()) {
        std::error_code ignored;  // a cache folder that cannot be made shows below
        if (!std::filesystem::exists(places.cacheDir, ignored)) {
            std::filesystem::create_directories(places.cacheDir, ignored);
            ::chmod(places.cacheDir.c_str(), 0700);
        }
        std::string host;
        for (const char c : places.host) host += (c == '/' || c == '\0') ? '_' : c;
        const std::string inCache = places.cacheDir + "/oblakin-" + (host.empty() ? "host" : host);
        if (OwnClosedFolder(inCache, true, &why)) return {inCache, {}};
        note();
    }
    return chosen;
}

LockFile::~LockFile() {
    if (fd_ < 0) return;
    // Removed while held: whoever opened it meanwhile finds, once it has the lock, that the name
    // no longer leads to it, and starts again (TryTake).
    ::unlink(path_.c_str());
    ::close(fd_);
}

LockFile::Take LockFile::TryTake() {
    if (fd_ >= 0) return Take::Held;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) return Take::Failed;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::getuid() ||
            (opened.st_mode & 077) != 0) {
            ::close(fd);
            return Take::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? Take::HeldByOther : Take::Failed;
        }
        struct stat named {};
        if (::lstat(path_.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            fd_ = fd;
            return Take::Held;
        }
        ::close(fd);  // its holder removed it as it ended: take the next one
    }
    return Take::Failed;
}
