#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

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

bool SettingsFileSnapshot::operator==(const SettingsFileSnapshot& o) const {
    if (exists != o.exists || readable != o.readable) return false;
    if (!exists) return true;
    if (readable) return bytes == o.bytes;
    return device == o.device && inode == o.inode && mode == o.mode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

SettingsFileSnapshot TakeSettingsSnapshot(const std::string& path) {
    SettingsFileSnapshot snapshot;
    std::string reason;
    switch (ReadSettingsBytes(path, snapshot.bytes, reason)) {
    case ReadOutcome::Read:
        snapshot.exists = snapshot.readable = true;
        break;
    case ReadOutcome::Missing:
        break;
    case ReadOutcome::Unreadable: {
        struct stat st {};
        snapshot.exists = true;
        if (::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0) {
            snapshot.device = st.st_dev;
            snapshot.inode = st.st_ino;
            snapshot.mode = st.st_mode;
            snapshot.size = st.st_size;
            snapshot.modified = st.st_mtim;
        }
        break;
    }
    }
    return snapshot;
}

LoadedSettings LoadSettingsFile(const std::string& path) {
    LoadedSettings s;
    // What a killed save left goes first, so that no start-up sees it.
    SweepAbandonedReplacements(path);
    std::string text;
    switch (ReadSettingsBytes(path, text, s.reason)) {
    case ReadOutcome::Read:
        s.seen.exists = s.seen.readable = true;
        s.seen.bytes = text;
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
        s.seen = TakeSettingsSnapshot(path);
        break;
    case ReadOutcome::Unreadable:
        s.state = SettingsFileState::Unreadable;
        text = kDefaultSettings;
        s.seen = TakeSettingsSnapshot(path);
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

namespace {

using City = std::pair<std::string, std::string>;  // name, address

// The user cities of a settings file's bytes, read as start-up reads them.
std::vector<City> CitiesIn(std::string_view bytes) {
    TextLines lines(bytes);
    for (int i = 0; i < 3; ++i) lines.Next();
    std::vector<City> cities;
    while (!lines.AtEnd()) {
        std::string name = lines.Next();
        cities.emplace_back(std::move(name), lines.Next());
    }
    return cities;
}

// a without b, counting repeats: each city of b takes one equal city of a away.
std::vector<City> Without(std::vector<City> a, const std::vector<City>& b) {
    for (const City& c : b) {
        if (const auto it = std::find(a.begin(), a.end(), c); it != a.end()) a.erase(it);
    }
    return a;
}

std::string Sentence(std::string_view reasonCp1251, bool oldFileKept) {
    return "Настройките не бяха съхранени: " + cp1251::ToUtf8(reasonCp1251) + "." +
           (oldFileKept ? " Старият файл е запазен." : "");
}

[[noreturn]] void NotSaved(std::string_view reasonCp1251, bool oldFileKept = true) {
    throw ESettingsNotSaved(Sentence(reasonCp1251, oldFileKept),
                            std::string("Не е съхранено: "_cp) + std::string(reasonCp1251));
}

// The save cannot even open the file it is to replace.
[[noreturn]] void NotOpened(const std::string& path, int err, bool wasThere) {
    if (err == ENOENT || err == ENOTDIR) {
        if (const auto target = LinkTarget(path)) {
            throw ESettingsNotSaved("Настройките не бяха съхранени: файлът " + path + " е символна връзка към „" +
                                        *target + "“, където няма файл. Връзката е оставена, каквато е.",
                                    std::string("Не е съхранено: връзката не води до файл"_cp));
        }
        throw ESettingsNotSaved("Настройките не бяха съхранени: файлът " + path +
                                    (wasThere ? " е премахнат, докато програмата работи." : " не съществува."),
                                std::string("Не е съхранено: файлът липсва"_cp));
    }
    NotSaved(ReasonText(err));
}

// Takes into the catalogue what another program changed in the file between base and theirs:
// the user cities it added are appended (unless this program added the same), those it removed
// go (but the selected one). Returns the selected city's new index.
std::int32_t TakeInChanges(const std::vector<City>& base, const std::vector<City>& theirs, std::int32_t selected,
                           SettingsMerge& merge) {
    std::vector<City> ours;
    const std::int32_t first = lastBuiltInIndex + 1;
    for (std::int32_t i = first; i <= lastCityIndex; ++i) ours.emplace_back(cityNames[i], cityFeedUrls[i]);
    std::optional<City> selectedCity;
    if (selected >= first && selected <= lastCityIndex) selectedCity = ours[static_cast<std::size_t>(selected - first)];

    std::vector<City> merged;
    std::vector<City> removed = Without(base, theirs);
    std::int32_t newSelected = selected < first ? selected : 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const bool isSelected = selectedCity && static_cast<std::int32_t>(i) == selected - first;
        if (const auto it = std::find(removed.begin(), removed.end(), ours[i]); it != removed.end() && !isSelected) {
            removed.erase(it);
            ++merge.citiesTakenOut;
            continue;
        }
        if (isSelected) newSelected = first + static_cast<std::int32_t>(merged.size());
        merged.push_back(ours[i]);
    }
    for (const City& c : Without(Without(theirs, base), Without(ours, base))) {
        merged.push_back(c);
        ++merge.citiesTakenIn;
    }
    if (merged.size() > static_cast<std::size_t>(kCatalogueSize - first)) {
        NotSaved(std::string("с градовете, добавени от друга програма, списъкът би надхвърлил "_cp) +
                 std::to_string(kCatalogueSize - first) + std::string(" града"_cp));
    }
    for (std::int32_t i = first; i < kCatalogueSize; ++i) {
        const auto at = static_cast<std::size_t>(i - first);
        cityNames[i] = at < merged.size() ? std::move(merged[at].first) : std::string();
        cityFeedUrls[i] = at < merged.size() ? std::move(merged[at].second) : std::string();
    }
    lastCityIndex = first - 1 + static_cast<std::int32_t>(merged.size());
    return newSelected;
}

// The file now at path, opened and locked: two widgets that save at once compare, write and
// rename one after the other, so neither renames over a file it has not compared. Empty when
// nothing is there (or it cannot be opened: the comparison then tells).
std::optional<Fd> LockedCurrentFile(const std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0) return std::nullopt;
        struct stat locked {
        }, named{};
        if (::flock(fd.get(), LOCK_EX) != 0) return fd;  // takes no lock: compared all the same
        // Renamed over while this waited: the lock is on a file no longer there.
        if (::fstat(fd.get(), &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            return fd;
        }
    }
    return std::nullopt;
}

}  // namespace

SettingsMerge SaveSettingsFile(const std::string& path, const SettingsToSave& toSave, SettingsFileSnapshot& seen,
                               const std::function<void()>& afterSettingLines) {
    // Opened without blocking: a FIFO in the file's place must not hang the save.
    if (Fd probe(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)); probe.get() < 0) {
        NotOpened(path, errno, seen.exists);
    }
    SettingsToSave settings = toSave;
    SettingsMerge merge;
    merge.selectedCityIndex = settings.selectedCityIndex;
    // Takes in what another program changed since `seen`, so that `seen` is the file as it is.
    const auto takeIn = [&](SettingsFileSnapshot now) {
        if (now == seen) return;
        if (!now.exists) NotOpened(path, ENOENT, true);
        if (!now.readable) NotSaved("друга програма го промени и той не може да бъде прочетен"_cp);
        merge.selectedCityIndex = TakeInChanges(seen.readable ? CitiesIn(seen.bytes) : std::vector<City>{},
                                                CitiesIn(now.bytes), settings.selectedCityIndex, merge);
        settings.selectedCityIndex = merge.selectedCityIndex;
        seen = std::move(now);
    };
    // A program that writes the file without taking its lock (an editor) may still change it
    // while this writes: a few rounds, then this save gives up with the old file kept.
    for (int round = 0; round < 4; ++round) {
        // Held from the comparison until after the rename: another widget saving at once waits.
        std::optional<Fd> locked = LockedCurrentFile(path);
        takeIn(TakeSettingsSnapshot(path));
        const std::string head = SettingLines(settings);
        const std::string tail = UserCityLines();
        SettingsFileSnapshot now;
        const int err = ReplaceFile(path, head, afterSettingLines, tail, [&] {
            now = TakeSettingsSnapshot(path);
            return now == seen;
        });
        locked.reset();
        if (err == 0) {
            seen = SettingsFileSnapshot{};
            seen.exists = seen.readable = true;
            seen.bytes = head + tail;
            return merge;
        }
        if (err != kReplaceRefused) NotSaved(ReasonText(err));
        takeIn(std::move(now));
    }
    NotSaved("друга програма го променя непрекъснато"_cp);
}
