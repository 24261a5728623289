#include "settings/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Cp1251.h"
#include "platform/Errors.h"
#include "settings/Catalogue.h"
#include "settings/ReplaceFile.h"
#include "settings/TextLines.h"

namespace {

constexpr std::string_view kYes = "да"_cp;
constexpr std::string_view kNo = "не"_cp;
constexpr std::string_view kCrLf = "\r\n";
// A bad line is quoted in a message box: enough of it to recognise, not a screenful.
constexpr std::size_t kQuotedLineMax = 40;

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
