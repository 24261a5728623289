#include "settings/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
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

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Quoted(std::string_view line) { return std::string("„"_cp) + std::string(line) + std::string("“"_cp); }

// Writes bytes to a new file beside path and renames it over path, so that the old file stays
// whole until the new one is complete. The new file keeps the old one's permissions.
void ReplaceFile(const std::string& path, std::string_view bytes) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw EInOutError("Cannot create \"" + temp + "\": " + std::strerror(errno));
    struct stat old {};
    const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = fchmod(fd, mode) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    const int savedErrno = errno;
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = ok ? errno : savedErrno;
        unlink(temp.c_str());
        throw EInOutError("Cannot write \"" + path + "\": " + std::strerror(err));
    }
}

}  // namespace

LoadedSettings LoadSettingsFile(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) {
        ReplaceFile(path, kDefaultSettings);
        text = kDefaultSettings;
    }
    LoadedSettings s;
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

std::string FormatSettings(const SettingsToSave& settings) {
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += kCrLf;
    };
    line(settings.slideSpeedText);
    line(std::to_string(settings.selectedCityIndex));
    line(settings.autoRefresh ? kYes : kNo);
    for (std::int32_t i = lastBuiltInIndex + 1; i <= lastCityIndex; ++i) {
        line(cityNames[i]);
        line(cityFeedUrls[i]);
    }
    return out;
}

void SaveSettingsFile(const std::string& path, const SettingsToSave& settings) {
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw EInOutError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    ReplaceFile(path, FormatSettings(settings));
}
