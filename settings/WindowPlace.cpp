#include "settings/WindowPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "settings/ReplaceFile.h"

namespace {

// X11 window coordinates are 16-bit.
constexpr int kMinCoordinate = -32768;
constexpr int kMaxCoordinate = 32767;

// One coordinate at the start of text: an optional minus and 1 to 6 digits, within range.
std::optional<int> Coordinate(std::string_view& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    const bool negative = first != last && *first == '-';
    const char* digits = first + (negative ? 1 : 0);
    if (digits == last || *digits < '0' || *digits > '9') return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end - digits > 6 || value < kMinCoordinate || value > kMaxCoordinate) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - first));
    return value;
}

std::optional<WindowPlace> ParseWindowPlace(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    const auto left = Coordinate(text);
    if (!left || !text.starts_with(' ')) return std::nullopt;
    text.remove_prefix(1);
    const auto top = Coordinate(text);
    if (!top || !text.empty()) return std::nullopt;
    return WindowPlace{*left, *top};
}

// Makes every missing folder of path's parent, each only its owner may enter (as XDG asks for
// the state folder). Returns 0 or the errno of the folder that could not be made.
int MakeParentFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

}  // namespace

std::string WindowPlacePath(std::string_view xdgStateHome, std::string_view home) {
    std::string base;
    if (xdgStateHome.starts_with('/')) {
        base = xdgStateHome;
    } else if (home.starts_with('/')) {
        base = std::string(home) + "/.local/state";
    } else {
        return {};
    }
    while (base.size() > 1 && base.ends_with('/')) base.pop_back();
    return base + "/oblakin/window-place";
}

std::optional<WindowPlace> ReadWindowPlace(const std::string& path) {
    // Opened without blocking and checked before reading: a FIFO or a device in the file's
    // place must not hold up start-up.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) > kMaxWindowPlaceFileSize) {
        return std::nullopt;
    }
    // One byte past the limit, to notice a file that grew meanwhile.
    char buffer[kMaxWindowPlaceFileSize + 1];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd.get(), buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxWindowPlaceFileSize) return std::nullopt;
    return ParseWindowPlace(std::string_view(buffer, got));
}

int WriteWindowPlace(const std::string& path, WindowPlace place) {
    if (const int err = MakeParentFolders(path); err != 0) return err;
    const std::string line = std::to_string(place.left) + ' ' + std::to_string(place.top) + '\n';
    return ReplaceFile(path, line);
}
