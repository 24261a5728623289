#pragma once
// One refresh's work without the window: fetch the feed, read and cut it, translate it, fetch
// and decode the condition icon. The outcome comes back as a value, with whatever was read
// before a failure; the caller decides what to show.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "forecast/Download.h"

class TGifBitmap;
class TXMLDocument;

// Condition icons are small pictures (31 x 31 on the panel); an icon whose bitmap would hold
// more than 1024 x 1024 pixels is refused before its pixels are allocated, so a tiny file
// declaring a huge screen cannot take memory.
inline constexpr std::int64_t kIconMaxPixels = 1024 * 1024;

struct ForecastLimits {
    TransferLimits feed;                       // 10/10/20 s, 4 MiB
    TransferLimits icon{10, 10, 20, 1 << 20};  // 1 MiB
    ConnectRetry feedRetry;                    // none: one try
};

struct ForecastRequest {
    std::string feedUrl;   // Windows-1251; empty: feedFile already holds the feed
    std::string feedFile;  // where the feed is downloaded to, or read from
    std::string iconFile;  // where the icon is downloaded to; empty: no icon is fetched
    ForecastLimits limits;
};

enum class ForecastFault {
    None,
    Network,         // the feed could not be fetched: try again later, the address may be fine
    UnreadableFeed,  // an answer came that is no feed of the expected shape
    WriteFailed,     // the feed file could not take the download, though what arrived parses
    Conversion,      // a number before a degree sign is not a number
};

// Reported while the work runs, so the caller can say how far it got.
enum class ForecastStage {
    FeedDownloaded,  // the feed answered; reading it and fetching the icon come next
};

struct Forecast {
    ForecastFault fault = ForecastFault::None;
    std::string cause;      // for a fault: "no connection", "time-out", "HTTP status", "too large",
                            // "not a feed", "write failed" or "conversion"
    std::string faultText;  // for a fault: what went wrong, in UTF-8
    DownloadResult feedDownload;
    DownloadResult iconDownload;

    // What was read, in the refresh's order; each is there once its step has succeeded.
    std::string iconUrl;                   // Windows-1251
    std::unique_ptr<TGifBitmap> icon;      // once fetched: empty when the file is no GIF or too big
    std::optional<std::string> condition;  // translated, Windows-1251
    std::optional<std::int64_t> celsius;
    std::optional<std::array<std::string, 3>> lines;  // translated, Windows-1251

    // The feed's server answered, with a status that says it cannot give the forecast (500 or
    // above): it is there, the service behind it is not.
    bool serverAnswered() const { return feedDownload.end == DownloadEnd::Complete && feedDownload.httpStatus >= 500; }

    // A download could not write its file (a full disk), the feed's or the icon's.
    bool writeFailed() const {
        return feedDownload.end == DownloadEnd::WriteFailed || iconDownload.end == DownloadEnd::WriteFailed;
    }

    Forecast();
    Forecast(Forecast&&) noexcept;
    Forecast& operator=(Forecast&&) noexcept;
    ~Forecast();
};

// Runs the whole fetch and read; document is the XML reader to use and is left inactive with no
// file name. The files it downloads are removed before it returns. Raises EInOutError when a
// temporary file cannot be created or the icon file cannot be opened.
Forecast fetchForecast(const ForecastRequest& request, TXMLDocument& document,
                       const std::function<void(ForecastStage)>& progress = {});
