// oblakin-feed FILE-OR-URL: reads a weather feed the way the widget's refresh does (download
// included for an address) and prints what it would show as one JSON object in UTF-8.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "forecast/Download.h"
#include "forecast/Feed.h"
#include "forecast/Translate.h"
#include "forecast/XmlDocument.h"
#include "platform/Cp1251.h"
#include "platform/PrivateDir.h"
#include "tools/common/StandardOptions.h"

namespace {

std::string Json(std::string_view utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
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

int Fail(std::string_view message) {
    std::fprintf(stderr, "oblakin-feed: %.*s\n", int(message.size()), message.data());
    std::printf("{\"error\": %s}\n", Json(message).c_str());
    return 1;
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
        const char* tmp = std::getenv("TMPDIR");
        const PrivateDir dir(tmp && *tmp ? tmp : "/tmp", "oblakin-feed.");
        std::string feedPath = source;
        if (source.find("://") != std::string::npos) {
            if (dir.path().empty()) return Fail("cannot create a temporary directory");
            feedPath = dir.path() + "/vremenen_fail_za_prognozata_za_veremeto_ne_iztrivai.xml";
            downloadUrlToFile(cp1251::FromUtf8(source), feedPath);
        }
        TXMLDocument document;
        FeedPieces pieces = readFeedFile(document, feedPath);
        document.SetActive(false);

        translatePhrases(pieces.condition);
        const auto celsius = fahrenheitToCelsius(pieces.fahrenheit);
        for (std::string& line : pieces.lines) translatePhrases(line);

        std::printf("{\"icon\": %s, \"condition\": %s, \"celsius\": %lld, \"lines\": [%s, %s, %s]}\n",
                    JsonCp(pieces.iconUrl).c_str(), JsonCp(pieces.condition).c_str(), static_cast<long long>(celsius),
                    JsonCp(pieces.lines[0]).c_str(), JsonCp(pieces.lines[1]).c_str(), JsonCp(pieces.lines[2]).c_str());
        return 0;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
