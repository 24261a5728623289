#include "settings/SettingsFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Cp1251.h"
#include "platform/Errors.h"
#include "settings/Catalogue.h"
#include "settings/TextLines.h"

namespace {

constexpr std::string_view kYes = "да"_cp;
constexpr std::string_view kNo = "не"_cp;
constexpr std::string_view kCrLf = "\r\n";
// A bad line is quoted in a message box: enough of it to recognise, not a screenful.
constexpr std::size_t kQuotedLineMax = 40;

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

// Why a file operation failed, for the user (Windows-1251).
std::string ReasonText(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return std::string("няма право на достъп"_cp);
    case EROFS:
        return std::string("файловата система е само за четене"_cp);
    case ENOSPC:
    case EDQUOT:
        return std::string("дискът е пълен"_cp);
    case EFBIG:
        return std::string("надхвърля разрешения размер на файл"_cp);
    case EIO:
        return std::string("грешка при четене или запис на диска"_cp);
    case ENOENT:
    case ENOTDIR:
        return std::string("папката му не съществува"_cp);
    case EISDIR:
        return std::string("на негово място има папка"_cp);
    default:
        return cp1251::FromUtf8(std::strerror(err));
    }
}

enum class ReadOutcome { Read, Missing, Unreadable };

// Reads the whole settings file, at most kMaxSettingsFileSize bytes. Opened without blocking
// and checked before reading, so that a FIFO or a device in the file's place cannot hold up
// start-up.
ReadOutcome ReadSettingsBytes(const std::string& path, std::string& text, std::string& reason) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ReadOutcome::Missing;
        reason = ReasonText(errno);
        return ReadOutcome::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        reason = ReasonText(errno);
        return ReadOutcome::Unreadable;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = ReasonText(EISDIR);
        return ReadOutcome::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = std::string("не е обикновен файл"_cp);
        return ReadOutcome::Unreadable;
    }
    constexpr std::string_view tooLarge = "по-голям е от 1 MiB"_cp;
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxSettingsFileSize) {
        reason = tooLarge;
        return ReadOutcome::Unreadable;
    }
    // The size may change while we read: read one byte past the limit to notice.
    text.resize(kMaxSettingsFileSize + 1);
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = ReasonText(errno);
            text.clear();
            return ReadOutcome::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxSettingsFileSize) {
        reason = tooLarge;
        text.clear();
        return ReadOutcome::Unreadable;
    }
    text.resize(got);
    return ReadOutcome::Read;
}

std::string Quoted(std::string_view line) {
    const bool cut = line.size() > kQuotedLineMax;
    return std::string("„"_cp) + std::string(line.substr(0, kQuotedLineMax)) + (cut ? std::string("…"_cp) : "") +
           std::string("“"_cp);
}

// Where a symbolic link leads (its own text), or nothing when path is no link.
std::optional<std::string> LinkTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return target;
}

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

// Writes head, then tail, to a new file beside path and renames it over path, so that the old
// file stays whole until the new one is complete. afterHead runs once head is in the new file.
// The new file keeps the old one's permissions. Returns 0, or the errno of the step that failed
// (the new file is then removed).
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

}  // namespace

LoadedSettings LoadSettingsFile(const std::string& path) {
    LoadedSettings s;
    std::string text;
    switch (ReadSettingsBytes(path, text, s.reason)) {
    case ReadOutcome::Read:
        break;
    case ReadOutcome::Missing:
        // A link to nothing stays: creating the file would put a file in the link's place.
        if (auto target = LinkTarget(path)) {
            s.state = SettingsFileState::DanglingLink;
            s.linkTarget = std::move(*target);
        } else if (const int err = ReplaceFile(path, kDefaultSettings, {}, {}); err != 0) {
            s.state = SettingsFileState::NotCreated;
            s.reason = ReasonText(err);
        } else {
            s.state = SettingsFileState::Created;
        }
        text = kDefaultSettings;
        break;
    case ReadOutcome::Unreadable:
        s.state = SettingsFileState::Unreadable;
        text = kDefaultSettings;
        break;
    }
    TextLines lines(text);

    const std::string speedLine = lines.Next();
    try {
        const std::int32_t speed = StrToInt(speedLine);
        s.slideSpeed = speed < 1 || speed > 20 ? 10 : speed;
    } catch (const EConvertError&) {
        s.problems.push_back(std::string("ред 1 ("_cp) + Quoted(speedLine) +
                             std::string(") не е число; скоростта е 10"_cp));
    }

    const std::string cityLine = lines.Next();
    bool cityRead = false;
    try {
        s.selectedCityIndex = StrToInt(cityLine);
        cityRead = true;
    } catch (const EConvertError&) {
        s.problems.push_back(std::string("ред 2 ("_cp) + Quoted(cityLine) +
                             std::string(") не е число; избран е първият град"_cp));
    }

    s.autoRefresh = lines.Next() == kYes;

    FillBuiltInCities();
    std::int32_t i = lastBuiltInIndex;
    int dropped = 0;
    while (!lines.AtEnd()) {
        std::string name = lines.Next();
        std::string url = lines.Next();
        if (i + 1 >= kCatalogueSize) {
            ++dropped;
            continue;
        }
        ++i;
        cityNames[i] = std::move(name);
        cityFeedUrls[i] = std::move(url);
    }
    for (int j = i + 1; j < kCatalogueSize; ++j) cityNames[j].clear(), cityFeedUrls[j].clear();
    lastCityIndex = i;
    if (dropped > 0) {
        s.problems.push_back(std::to_string(dropped) +
                             std::string(" потребителски града не се побират в списъка и не са заредени"_cp));
    }

    if (cityRead && (s.selectedCityIndex < 0 || s.selectedCityIndex > lastCityIndex)) {
        s.problems.push_back(std::string("избраният град ("_cp) + std::to_string(s.selectedCityIndex) +
                             std::string(") не е в списъка; избран е първият град"_cp));
        s.selectedCityIndex = 0;
    }
    if (!cityRead) s.selectedCityIndex = 0;
    return s;
}

namespace {

void AppendLine(std::string& out, std::string_view text) {
    out += text;
    out += kCrLf;
}

// Lines 1 to 3.
std::string SettingLines(const SettingsToSave& settings) {
    std::string out;
    AppendLine(out, settings.slideSpeedText);
    AppendLine(out, std::to_string(settings.selectedCityIndex));
    AppendLine(out, settings.autoRefresh ? kYes : kNo);
    return out;
}

// The user cities' name and address lines.
std::string UserCityLines() {
    std::string out;
    for (std::int32_t i = lastBuiltInIndex + 1; i <= lastCityIndex; ++i) {
        AppendLine(out, cityNames[i]);
        AppendLine(out, cityFeedUrls[i]);
    }
    return out;
}

}  // namespace

std::string FormatSettings(const SettingsToSave& settings) { return SettingLines(settings) + UserCityLines(); }

void SaveSettingsFile(const std::string& path, const SettingsToSave& settings,
                      const std::function<void()>& afterSettingLines) {
    // Opened without blocking: a FIFO in the file's place must not hang the save.
    if (Fd probe(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)); probe.get() < 0) {
        throw EInOutError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    if (const int err = ReplaceFile(path, SettingLines(settings), afterSettingLines, UserCityLines()); err != 0) {
        throw EInOutError("Cannot write \"" + path + "\": " + std::strerror(err));
    }
}
