#pragma once
// Files rewritten whole or not at all: the new content goes to a file beside the old one, which
// is then renamed over it, so a failed or interrupted write never leaves a shortened file.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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

// What ReplaceFile returns when beforeRename said no.
inline constexpr int kReplaceRefused = -1;

// Writes head, then tail, to a new file beside the file and renames it over the file. When
// linkOrFile is a symbolic link, the file it leads to is replaced and the link stays. afterHead,
// when given, runs once head is in the new file; beforeRename, when given, runs once the new
// file is complete, just before the rename, and may refuse it. The new file keeps the old one's
// permissions (0644 for a new one). Returns 0, kReplaceRefused, or the errno of the step that
// failed; the old file is then untouched and the new one removed. While the new file is being
// written it is locked, so that SweepAbandonedReplacements never takes it.
int ReplaceFile(const std::string& linkOrFile, std::string_view head, const std::function<void()>& afterHead = {},
                std::string_view tail = {}, const std::function<bool()>& beforeRename = {});

// Removes the new files that a ReplaceFile of linkOrFile left when its process was killed: in
// the folder of the file replaced, name.XXXXXX regular files of this user that no writer holds.
// Links and others' files stay. Returns how many went.
int SweepAbandonedReplacements(const std::string& linkOrFile);

// Where a symbolic link leads (its own text), or nothing when path is no link.
std::optional<std::string> LinkTarget(const std::string& path);
