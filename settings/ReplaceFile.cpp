#include "settings/ReplaceFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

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
                std::string_view tail) {
    std::string path;
    if (const int err = ReplacedFile(linkOrFile, path); err != 0) return err;
    std::string temp = path + ".XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return errno;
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
    int err = ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
    if (err == 0) err = writeAll(head);
    if (err == 0 && afterHead) afterHead();
    if (err == 0) err = writeAll(tail);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (!fd.Close() && err == 0) err = errno;
    if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

