// oblakin-feed FILE-OR-URL: reads a weather feed the way the widget's refresh does (download
// included for an address) and prints what it would show as one JSON object in UTF-8. When it
// cannot, it prints {"error": ..., "cause": ...} and exits 2 when the server could not be
// reached (worth trying again), 1 for an answer that is no readable feed.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "forecast/Download.h"
#include "forecast/Forecast.h"
#include "forecast/XmlDocument.h"
#include "platform/Cp1251.h"
#include "platform/LogLine.h"
#include "platform/PercentEncode.h"
#include "platform/PrivateDir.h"
#include "tools/common/StandardOptions.h"

namespace {

std::string Json(std::string_view utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string JsonCp(std::string_view cp1251Text) { return Json(cp1251::ToUtf8(cp1251Text)); }

int Fail(std::string_view message, std::string_view cause, int status) {
    // The message may quote the feed or the server: one line of printable text.
    std::fprintf(stderr, "oblakin-feed: %s\n", logSafe(message).c_str());
    std::printf("{\"error\": %s, \"cause\": %s}\n", Json(message).c_str(), Json(cause).c_str());
    return status;
}

// The temporary feed file and its directory, removed also when the tool is stopped by a signal
// in the middle of a download. Fixed buffers: the handler may only make plain system calls.
char gFeedFile[4096];
char gLockFile[4096];
char gTempDir[4096];

void RemoveTemporaries(int signal) {
    if (gFeedFile[0]) ::unlink(gFeedFile);
    if (gLockFile[0]) ::unlink(gLockFile);
    if (gTempDir[0]) ::rmdir(gTempDir);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool RemoveOnSignal(const PrivateDir& dir, const std::string& file) {
    const std::string lock = dir.lockFile();
    if (dir.path().size() >= sizeof gTempDir || file.size() >= sizeof gFeedFile || lock.size() >= sizeof gLockFile)
        return false;
    std::memcpy(gTempDir, dir.path().c_str(), dir.path().size() + 1);
    std::memcpy(gFeedFile, file.c_str(), file.size() + 1);
    std::memcpy(gLockFile, lock.c_str(), lock.size() + 1);
    struct sigaction action {};
    action.sa_handler = RemoveTemporaries;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    return true;
}

// Printed the way the widget shows it.
int Print(const Forecast& f) {
    const auto& lines = *f.lines;
    std::printf("{\"icon\": %s, \"condition\": %s, \"celsius\": %lld, \"lines\": [%s, %s, %s]}\n",
                JsonCp(f.iconUrl).c_str(), JsonCp(*f.condition).c_str(), static_cast<long long>(*f.celsius),
                JsonCp(lines[0]).c_str(), JsonCp(lines[1]).c_str(), JsonCp(lines[2]).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = answerStandardOptions(argc, argv, kOblakinFeedHelp)) return *answered;
    if (argc != 2) {
        std::fprintf(stderr, "usage: oblakin-feed FILE-OR-URL\n");
        return 2;
    }
    const std::string source = argv[1];
    try {
        ForecastRequest request;
        std::unique_ptr<PrivateDir> dir;  // only for a download
        if (source.find("://") != std::string::npos) {
            const char* tmp = std::getenv("TMPDIR");
            dir = std::make_unique<PrivateDir>(tmp && *tmp ? tmp : "/tmp", "oblakin-feed.");
            if (dir->path().empty()) return Fail("cannot create a temporary directory", "write failed", 1);
            request.feedUrl = percentEncode(source, PercentKeep::UrlText);  // plain ASCII from here on
            request.feedFile = dir->path() + "/vremenen_fail_za_prognozata_za_veremeto_ne_iztrivai.xml";
            if (!RemoveOnSignal(*dir, request.feedFile)) return Fail("temporary path too long", "write failed", 1);
        } else {
            request.feedFile = source;
        }
        TXMLDocument document;
        const Forecast forecast = fetchForecast(request, document);
        switch (forecast.fault) {
        case ForecastFault::None:
            return Print(forecast);
        case ForecastFault::Network:
            return Fail(forecast.faultText, forecast.cause, 2);
        default:
            return Fail(forecast.faultText, forecast.cause, 1);
        }
    } catch (const std::exception& e) {
        return Fail(e.what(), "write failed", 1);
    }
}
