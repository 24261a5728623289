/*
 * Runs one refresh from start to end: download the feed, judge the transfer, parse and cut the
 * file, fetch the icon, then translate and convert. Each step writes its result into the returned
 * Forecast as it succeeds, so a later fault leaves the earlier fields filled. Feed faults stop the
 * work, while a failed icon download does not set a fault. A guard object removes the downloaded
 * files and unloads the document on each way out, exceptions included.
 */
#include "forecast/Forecast.h"

#include <cstdio>
#include <utility>

#include "forecast/Feed.h"
#include "forecast/Translate.h"
#include "forecast/XmlDocument.h"
#include "gif/GIF.h"
#include "platform/Errors.h"

// Defined here because destroying the icon's unique_ptr needs the complete TGifBitmap, which the
// header only forward-declares.
Forecast::Forecast() = default;
Forecast::Forecast(Forecast&&) noexcept = default;
Forecast& Forecast::operator=(Forecast&&) noexcept = default;
Forecast::~Forecast() = default;

namespace {

// However the work ends, the files it downloaded go and the document is unloaded.
class CleanUp {
public:
    CleanUp(TXMLDocument& document, const ForecastRequest& request) : document_(document), request_(request) {}
    ~CleanUp() {
        // Without a feedUrl the feed file was supplied by the caller and has to survive; only a
        // downloaded one is removed.
        if (!request_.feedUrl.empty()) std::remove(request_.feedFile.c_str());
        if (!request_.iconFile.empty()) std::remove(request_.iconFile.c_str());
        document_.SetActive(false);
        document_.FileName.clear();
    }
    CleanUp(const CleanUp&) = delete;
    CleanUp& operator=(const CleanUp&) = delete;

private:
    // Both are references, so the document and the request must outlive the guard.
    TXMLDocument& document_;
    const ForecastRequest& request_;
};

void Fail(Forecast& f, ForecastFault fault, std::string cause, std::string text) {
    f.fault = fault;
    f.cause = std::move(cause);
    f.faultText = std::move(text);
}

// Why the feed could not be fetched, in the cause's words.
void NetworkFault(Forecast& f, const DownloadResult& d, std::int64_t maxBytes) {
    switch (d.end) {
    case DownloadEnd::TimedOut:
        Fail(f, ForecastFault::Network, "time-out", "time-out: " + d.detail);
        break;
    case DownloadEnd::TooLarge:
        Fail(f, ForecastFault::Network, "too large",
             "too large: the answer is larger than " + std::to_string(maxBytes) + " bytes");
        break;
    // Reached only when networkFailure() holds, so the transfer finished but its status counts as
    // a failed fetch.
    case DownloadEnd::Complete:
        Fail(f, ForecastFault::Network, "HTTP status", "HTTP status " + std::to_string(d.httpStatus));
        break;
    default:
        Fail(f, ForecastFault::Network, "no connection", "no connection: " + d.detail);
        break;
    }
}

// The icon file as a bitmap; empty when it holds no GIF or a picture too big for an icon.
std::unique_ptr<TGifBitmap> LoadIcon(const std::string& path) {
    auto icon = std::make_unique<TGifBitmap>();
    icon->MaxPixels = kIconMaxPixels;
    try {
        icon->LoadFromFile(path);
    } catch (const EOutOfResources&) {
        // A fresh bitmap replaces the refused one, so nothing half-loaded is handed on. Other
        // exceptions pass to the caller.
        icon = std::make_unique<TGifBitmap>();
    }
    return icon;
}

}  // namespace

Forecast fetchForecast(const ForecastRequest& request, TXMLDocument& document,
                       const std::function<void(ForecastStage)>& progress) {
    Forecast f;
    // Declared before the first download so that an exception there still cleans up.
    CleanUp cleanUp(document, request);

    if (!request.feedUrl.empty()) {
        f.feedDownload =
            downloadUrlToFile(request.feedUrl, request.feedFile, request.limits.feed, request.limits.feedRetry);
        const DownloadResult& d = f.feedDownload;
        if (d.networkFailure()) {
            NetworkFault(f, d, request.limits.feed.maxBytes);
            return f;
        }
    }
    if (progress) progress(ForecastStage::FeedDownloaded);

    const DownloadResult& d = f.feedDownload;
    if (d.end == DownloadEnd::AddressWrong) {
        Fail(f, ForecastFault::UnreadableFeed, "not a feed", "not a feed address: " + d.detail);
        return f;
    }
    // An error page shaped like a feed is still an error page.
    if (d.end == DownloadEnd::Complete && !request.feedUrl.empty() && !d.statusOk()) {
        Fail(f, ForecastFault::UnreadableFeed, "HTTP status", "HTTP status " + std::to_string(d.httpStatus));
        return f;
    }

    FeedPieces pieces;
    try {
        loadFeedDocument(document, request.feedFile);
        // Tested after loading on purpose: a cut-off file that no longer parses is reported as
        // UnreadableFeed, and WriteFailed is left for one that still parses.
        if (d.end == DownloadEnd::WriteFailed) {
            Fail(f, ForecastFault::WriteFailed, "write failed", "cannot write the feed file: " + d.detail);
            return f;
        }
        pieces = cutFeedDocument(document);
    } catch (const EFeedUnreadable& e) {
        Fail(f, ForecastFault::UnreadableFeed, "not a feed", std::string("not a feed: ") + e.what());
        return f;
    }

    // Copied, not moved, because the icon download below still needs the address.
    f.iconUrl = pieces.iconUrl;
    if (!request.iconFile.empty()) {
        // A failed icon download leaves a short or empty file: an empty or partial picture.
        f.iconDownload = downloadUrlToFile(pieces.iconUrl, request.iconFile, request.limits.icon);
        f.icon = LoadIcon(request.iconFile);
    }

    try {
        translatePhrases(pieces.condition);
        f.condition = std::move(pieces.condition);
        f.celsius = fahrenheitToCelsius(pieces.fahrenheit);
        // The lines are handed over only after all three are translated; if one raises, f.lines
        // stays empty while condition and celsius remain.
        for (std::string& line : pieces.lines) translatePhrases(line);
        f.lines = std::move(pieces.lines);
    } catch (const EConvertError& e) {
        Fail(f, ForecastFault::Conversion, "conversion", e.what());
        return f;
    }
    return f;
}
