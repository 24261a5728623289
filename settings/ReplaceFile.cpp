#include "settings/ReplaceFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr std::string_view kTempSuffix = ".XXXXXX";

// The file to replace for path: itself, or for a symbolic link the file the link leads to, so
// that the link stays a link (people keep such files elsewhere, in a repository, and link them).
// Returns 0, or the errno when the link leads nowhere.
int ReplacedFile(const std::string& path, std::string& file) {
    if (!LinkTarget(path)) {
        file = path;
        return 0;
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return errno;
    file = real.get();
    return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new file beside path, locked, still under its name: a sweep that took the lock first and
// removed it cannot have left the name to someone else. Returns the descriptor or -errno.
int LockedTempFile(const std::string& path, std::string& temp) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp = path + std::string(kTempSuffix);
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return -errno;
        struct stat mine {
        }, named{};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
            SameFile(mine, named)) {
            return fd;
        }
        ::close(fd);
    }
    return -EAGAIN;
}

bool TempName(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + kTempSuffix.size() || !name.starts_with(base) || name[base.size()] != '.')
        return false;
    for (const char c : name.substr(base.size() + 1)) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> LinkTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return target;
}

int ReplaceFile(const std::string& linkOrFile, std::string_view head, const std::function<void()>& afterHead,
                std::string_view tail, const std::function<bool()>& beforeRename) {
    std::string path;
    if (const int err = ReplacedFile(linkOrFile, path); err != 0) return err;
    std::string temp;
    const int tempFd = LockedTempFile(path, temp);
    if (tempFd < 0) return -tempFd;
    Fd fd(tempFd);
    // Holds the lock past the close below, which must come before the rename to see late
    // write errors.
    const Fd lock(::dup(fd.get()));
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    auto writeAll = [&fd](std::string_view bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    };
    int err = lock.get() >= 0 ? 0 : errno;
    if (err == 0) err = ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
    if (err == 0) err = writeAll(head);
    if (err == 0 && afterHead) afterHead();
    if (err == 0) err = writeAll(tail);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (!fd.Close() && err == 0) err = errno;
    if (err == 0 && beforeRename && !beforeRename()) err = kReplaceRefused;
    if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

int SweepAbandonedReplacements(const std::string& linkOrFile) {
    std::string path;
    if (ReplacedFile(linkOrFile, path) != 0) return 0;
    const std::filesystem::path file(path);
    const std::string base = file.filename().string();
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::error_code error;
    int swept = 0;
    // Stepped with an error code: a file that goes while the folder is read must not throw.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!TempName(it->path().filename().string(), base)) continue;
        const std::string name = it->path().string();
        struct stat named {
        }, opened{};
        // lstat and O_NOFOLLOW: a link named like ours is never followed, nor removed.
        if (::lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::getuid()) continue;
        const Fd fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !SameFile(named, opened)) continue;
        // A writer holds its file locked until it is renamed or removed.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat still {};
        if (::lstat(name.c_str(), &still) == 0 && SameFile(still, opened) && ::unlink(name.c_str()) == 0) ++swept;
    }
    return swept;
}
