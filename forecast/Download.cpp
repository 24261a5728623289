#include "forecast/Download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/Errors.h"
#include "settings/Catalogue.h"

bool downloadFailed = false;

namespace {

constexpr std::size_t kChunk = 1024;

std::string AgentName() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "oblakin";
    const std::string_view path(exe, static_cast<std::size_t>(n));
    return std::string(path.substr(path.find_last_of('/') + 1));
}

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The target file; closing is checked by the caller, the destructor only covers early exits.
class OutFile {
public:
    explicit OutFile(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
        if (fd_ < 0) throw EInOutError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    }
    ~OutFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    void Close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR)
            throw EInOutError("Cannot close file \"" + path_ + "\". " + std::strerror(errno));
    }

private:
    std::string path_;
    int fd_;
};

// Bytes reach the file as they arrive, in writes of at most kChunk bytes; libcurl receives into
// its own fixed buffer, so nothing grows with the body. A failed write ends the transfer, as a
// read count of 0 would.
std::size_t WriteChunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto* file = static_cast<OutFile*>(user);
    const std::size_t bytes = size * count;
    for (std::size_t done = 0; done < bytes; done += kChunk) {
        if (!file->Write(data + done, std::min(kChunk, bytes - done))) {
            downloadFailed = true;
            selectedCityIndex = 0;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return bytes;
}

// Ends a transfer once no byte has arrived for the stall limit (curl calls this at least once a
// second while a transfer runs).
struct StallWatch {
    std::chrono::steady_clock::duration limit;
    curl_off_t received = 0;
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
};

int CheckStall(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* watch = static_cast<StallWatch*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received != watch->received) {
        watch->received = received;
        watch->lastByte = now;
        return 0;
    }
    return now - watch->lastByte > watch->limit ? 1 : 0;
}

}  // namespace

bool downloadUrlToFile(std::string_view url, const std::string& path, const DownloadLimits& limits) {
    static const std::string agent = AgentName();
    const std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    OutFile file(path);
    if (curl && !downloadFailed) {
        const std::string address(url);
        StallWatch stall{std::chrono::seconds(limits.stallSeconds)};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, address.c_str());
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckStall);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stall);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteChunk);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &file);
        // Whatever went wrong shows as a short or empty file.
        curl_easy_perform(c);
    }
    file.Close();
    return true;
}
