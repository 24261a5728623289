#include "forecast/Download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "forecast/ResponseHeaders.h"
#include "platform/Cp1251.h"
#include "platform/Curl.h"
#include "platform/Errors.h"
#include "platform/PercentEncode.h"

namespace {

constexpr std::size_t kChunk = 1024;

// readlink adds no terminating zero, so the text is built from the returned length. Without a
// slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
std::string AgentName() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "oblakin";
    const std::string_view path(exe, static_cast<std::size_t>(n));
    return std::string(path.substr(path.find_last_of('/') + 1));
}

// The target file; closing is checked by the caller, the destructor only covers early exits.
class OutFile {
public:
    // Mode 0600 lets only the owner read a newly created file; an existing one is emptied but
    // keeps its mode.
    explicit OutFile(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
        if (fd_ < 0) throw EInOutError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    }
    ~OutFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // write may take fewer bytes than asked, so the loop moves on by what was taken and tries
    // again after a signal. A result of 0 counts as failure, or the loop could spin forever.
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
    // The descriptor is given up before closing, so the destructor can't close the same number
    // again when this throws. It must be called once at most, as a second call would close -1 and
    // raise.
    void Close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR)
            throw EInOutError("Cannot close file \"" + path_ + "\". " + std::strerror(errno));
    }

private:
    std::string path_;
    int fd_;
};

// libcurl says "timed out" for a connection that never came as well as for a server that went
// quiet: only a connection that was made is a server that did not answer in time.
bool Connected(const CurlGet& get) {
    curl_off_t connectMicroseconds = 0;
    return get.handle() && curl_easy_getinfo(get.handle(), CURLINFO_CONNECT_TIME_T, &connectMicroseconds) == CURLE_OK &&
           connectMicroseconds > 0;
}

DownloadEnd EndOf(CURLcode code, const CurlGet& get) {
    if (get.SinkFailed()) return DownloadEnd::WriteFailed;
    if (get.TooLarge()) return DownloadEnd::TooLarge;
    switch (code) {
    case CURLE_OK:
        return DownloadEnd::Complete;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
        return DownloadEnd::AddressWrong;
    case CURLE_OPERATION_TIMEDOUT:
        return Connected(get) ? DownloadEnd::TimedOut : DownloadEnd::NoConnection;
    default:
        return DownloadEnd::NoConnection;
    }
}

std::size_t TakeHeader(char* data, std::size_t size, std::size_t count, void* headers) {
    static_cast<ResponseHeaders*>(headers)->take(std::string_view(data, size * count));
    return size * count;
}

// Worth another try while the network may still be coming up.
bool NotThereYet(const DownloadResult& r) {
    return r.end == DownloadEnd::NoConnection || (r.end == DownloadEnd::Complete && (r.httpStatus >= 500 || r.stale));
}

bool Cancelled(const TransferLimits& limits) { return limits.cancel && limits.cancel->load(); }

// Waits up to pause, in short steps so that a stopping program is not held.
void Pause(std::chrono::milliseconds pause, const TransferLimits& limits) {
    constexpr std::chrono::milliseconds kStep{100};
    for (auto left = pause; left > std::chrono::milliseconds::zero() && !Cancelled(limits); left -= kStep)
        std::this_thread::sleep_for(std::min(left, kStep));
}

DownloadResult DownloadOnce(std::string_view url, const std::string& path, const TransferLimits& limits) {
    static const std::string agent = AgentName();
    OutFile file(path);
    // Bytes reach the file as they arrive, in writes of at most kChunk bytes; libcurl receives
    // into its own fixed buffer, so nothing grows with the body.
    const auto write = [&file](std::string_view piece) {
        for (std::size_t done = 0; done < piece.size(); done += kChunk) {
            const std::string_view chunk = piece.substr(done, kChunk);
            if (!file.Write(chunk.data(), chunk.size())) return false;
        }
        return true;
    };
    CurlGet get(encodeAddress(url), limits, agent, write);
    ResponseHeaders headers;
    if (get.handle()) {
        curl_easy_setopt(get.handle(), CURLOPT_HEADERFUNCTION, TakeHeader);
        curl_easy_setopt(get.handle(), CURLOPT_HEADERDATA, &headers);
    }
    DownloadResult result;
    const CURLcode code = get.Perform();
    result.curlCode = code;
    result.httpStatus = get.Status();
    result.end = EndOf(code, get);
    result.detail = get.Error();
    result.stale = headers.stale;
    result.lastModified = headers.lastModified;
    file.Close();
    return result;
}

}  // namespace

std::string encodeAddress(std::string_view cp1251Url) {
    return percentEncode(cp1251::ToUtf8(cp1251Url), PercentKeep::UrlText);
}

DownloadResult downloadUrlToFile(std::string_view url, const std::string& path, const TransferLimits& limits,
                                 const ConnectRetry& retry) {
    const auto until = std::chrono::steady_clock::now() + retry.within;
    for (;;) {
        DownloadResult result = DownloadOnce(url, path, limits);
        if (!NotThereYet(result) || Cancelled(limits) || std::chrono::steady_clock::now() + retry.pause > until)
            return result;
        Pause(retry.pause, limits);
    }
}
