#include "forecast/Download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/Cp1251.h"
#include "platform/Errors.h"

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

struct Sink {
    OutFile& file;
    std::int64_t maxBytes;
    std::int64_t received = 0;
    bool writeFailed = false;
    bool tooLarge = false;
};

// Bytes reach the file as they arrive, in writes of at most kChunk bytes; libcurl receives into
// its own fixed buffer, so nothing grows with the body. A body without an announced size is
// capped here, as libcurl caps an announced one.
std::size_t WriteChunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (sink->maxBytes > 0 && sink->received + static_cast<std::int64_t>(bytes) > sink->maxBytes) {
        sink->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    for (std::size_t done = 0; done < bytes; done += kChunk) {
        if (!sink->file.Write(data + done, std::min(kChunk, bytes - done))) {
            sink->writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    sink->received += static_cast<std::int64_t>(bytes);
    return bytes;
}

// libcurl calls this at least about once a second, also while nothing arrives.
int CheckCancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

DownloadEnd EndOf(CURLcode code, const Sink& sink) {
    if (sink.writeFailed) return DownloadEnd::WriteFailed;
    if (sink.tooLarge) return DownloadEnd::TooLarge;
    switch (code) {
        case CURLE_OK: return DownloadEnd::Complete;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_TOO_MANY_REDIRECTS: return DownloadEnd::AddressWrong;
        case CURLE_OPERATION_TIMEDOUT: return DownloadEnd::TimedOut;
        case CURLE_FILESIZE_EXCEEDED: return DownloadEnd::TooLarge;
        default: return DownloadEnd::NoConnection;
    }
}

bool MayStandInUrl(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

}  // namespace

std::string encodeUtf8Address(std::string_view utf8Url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8Url.size());
    for (const char ch : utf8Url) {
        const auto c = static_cast<unsigned char>(ch);
        if (MayStandInUrl(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string encodeAddress(std::string_view cp1251Url) { return encodeUtf8Address(cp1251::ToUtf8(cp1251Url)); }

DownloadResult downloadUrlToFile(std::string_view url, const std::string& path, const DownloadLimits& limits) {
    static const std::string agent = AgentName();
    const std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    OutFile file(path);
    DownloadResult result;
    if (!curl) {
        result.end = DownloadEnd::NoConnection;
        result.detail = "cannot start a transfer";
    } else {
        const std::string address = encodeAddress(url);
        Sink sink{file, limits.maxBytes};
        char error[CURL_ERROR_SIZE] = {};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, address.c_str());
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
        // No byte for stallSeconds: below 1 byte per second over that time.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);
        if (limits.maxBytes > 0) {
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
        }
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteChunk);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        if (limits.cancel) {
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckCancel);
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.cancel));
            curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        }
        const CURLcode code = curl_easy_perform(c);
        result.curlCode = code;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.httpStatus);
        result.end = EndOf(code, sink);
        if (code != CURLE_OK) result.detail = error[0] ? error : curl_easy_strerror(code);
    }
    file.Close();
    return result;
}
