#pragma once
// All of a refresh that waits, in one call that may run on any thread: the local bridge when the
// feed is its, then the feed, the icon and the reading. Nothing of the window is touched; what
// happened comes back as a value, and the stages are reported as they begin.
#include <exception>
#include <functional>
#include <optional>

#include "forecast/Forecast.h"
#include "forecast/LocalBridge.h"

enum class RefreshStage {
    StartingBridge,  // nothing answers at the bridge's address: it is being started
    Downloading,     // the feed is being fetched
    FeedDownloaded,  // the feed answered; reading it and fetching the icon come next
};

struct RefreshWork {
    BridgeState bridge = BridgeState::NotNeeded;
    // Fetched and read once the bridge let the download go ahead (NotNeeded, Answering, Started).
    std::optional<Forecast> forecast;
    // Where the feed of the bridge's address went instead: to the user's own bridge, when a
    // program of another user holds the port (its port 0 otherwise, and for other addresses).
    LoopbackRoute route;
    // What the work raised instead of ending (a temporary file that cannot be made), for the
    // caller to raise where its errors are shown.
    std::exception_ptr error;

    // The bridge let the download go ahead.
    bool bridgeReady() const {
        return bridge == BridgeState::NotNeeded || bridge == BridgeState::Answering || bridge == BridgeState::Started;
    }
};

// Reads the feed with a document of its own, so that several may run at once. The bridge's wait
// and the downloads end early once request.limits.feed.cancel is set.
RefreshWork runRefreshWork(const ForecastRequest& request, LocalBridge& bridge,
                           const std::function<void(RefreshStage)>& progress = {});
