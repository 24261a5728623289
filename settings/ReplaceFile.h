#pragma once
// Files rewritten whole or not at all: the new content goes to a file beside the old one, which
// is then renamed over it, so a failed or interrupted write never leaves a shortened file.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

// A file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes head, then tail, to a new file beside the file and renames it over the file. When
// linkOrFile is a symbolic link, the file it leads to is replaced and the link stays. afterHead,
// when given, runs once head is in the new file. The new file keeps the old one's permissions
// (0644 for a new one). Returns 0, or the errno of the step that failed; the old file is then
// untouched and the new one removed.
int ReplaceFile(const std::string& linkOrFile, std::string_view head, const std::function<void()>& afterHead = {},
                std::string_view tail = {});

// Where a symbolic link leads (its own text), or nothing when path is no link.
std::optional<std::string> LinkTarget(const std::string& path);
