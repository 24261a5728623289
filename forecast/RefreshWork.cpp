/*
 * Gets the bridge ready, then fetches the forecast through it, and hands back both outcomes in one
 * value. An exception from either step, or from a progress callback, is caught and carried in that
 * value.
 */
#include "forecast/RefreshWork.h"

#include "forecast/XmlDocument.h"

RefreshWork runRefreshWork(const ForecastRequest& request, LocalBridge& bridge,
                           const std::function<void(RefreshStage)>& progress) {
    auto tell = [&progress](RefreshStage stage) {
        if (progress) progress(stage);
    };
    RefreshWork work;
    try {
        work.bridge = bridge.EnsureFor(
            request.feedUrl, [&] { tell(RefreshStage::StartingBridge); }, request.limits.feed.cancel);
        if (!work.bridgeReady()) return work;
        // Only once the bridge is checked is it known where this user's own bridge listens.
        ForecastRequest routed = request;
        routed.limits.feed.route = bridge.Route();
        if (work.bridge != BridgeState::NotNeeded) work.route = routed.limits.feed.route;
        tell(RefreshStage::Downloading);
        TXMLDocument document;
        work.forecast = fetchForecast(routed, document, [&](ForecastStage) { tell(RefreshStage::FeedDownloaded); });
    } catch (...) {
        // What was set before the throw stays. If EnsureFor itself throws, bridge is still
        // NotNeeded and bridgeReady() is true, so error must be looked at too.
        work.error = std::current_exception();
    }
    return work;
}
