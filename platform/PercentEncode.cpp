#include "platform/PercentEncode.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

bool Kept(unsigned char c, PercentKeep keep) {
    switch (keep) {
    case PercentKeep::Unreserved:
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    case PercentKeep::UrlText:
        return Printable(c) && c != ' ' && std::strchr("\"<>\\^`{|}", c) == nullptr;
    case PercentKeep::LogText:
        return Printable(c) && c != '"';
    }
    return false;
}

struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};

// libcurl keeps the unreserved bytes and encodes every other one, so a run of bytes none of
// which is kept comes out wholly encoded. (Never called with an empty run: for a length of 0,
// libcurl would measure the text as a C string.)
void Escape(std::string_view run, std::string& out) {
    constexpr std::size_t kStep = INT_MAX / 4;  // libcurl takes an int length
    for (std::size_t at = 0; at < run.size(); at += kStep) {
        const std::string_view part = run.substr(at, kStep);
        // libcurl has not used the handle since 7.82.
        const std::unique_ptr<char, CurlFree> escaped(
            curl_easy_escape(nullptr, part.data(), static_cast<int>(part.size())));
        if (!escaped) throw std::bad_alloc();
        out += escaped.get();
    }
}

}  // namespace

std::string percentEncode(std::string_view bytes, PercentKeep keep) {
    const auto kept = [keep](char c) { return Kept(static_cast<unsigned char>(c), keep); };
    std::string out;
    out.reserve(bytes.size());
    // Every keep set holds the unreserved bytes: runs of kept bytes as they are, runs of the
    // others through libcurl.
    for (auto at = bytes.begin(); at != bytes.end();) {
        const auto keptEnd = std::find_if_not(at, bytes.end(), kept);
        out.append(at, keptEnd);
        at = std::find_if(keptEnd, bytes.end(), kept);
        Escape(std::string_view(keptEnd, at), out);
    }
    return out;
}
