// Arbitrary request targets into Bridge::Handle and Bridge::Quick, with a stand-in forecast
// service that answers every call with bytes of the input. The answer must be a whole HTTP
// answer whatever comes: a status, a content type, a body, no crash or hang. Input: one byte
// choosing how the service answers, the target up to a line feed, then the place search's
// answer up to a NUL byte and the forecast's after it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/Bridge.h"

namespace {

struct Upstream {
    std::mutex mutex;
    std::string search, forecast;
    int status = 200;  // 0: no answer at all
    std::optional<std::chrono::seconds> retryAfter;
};

Upstream& TheUpstream() {
    static Upstream upstream;
    return upstream;
}

FetchOutcome UpstreamAnswer(const std::string& url) {
    Upstream& u = TheUpstream();
    std::lock_guard lock(u.mutex);
    if (u.status == 200) {
        return FetchOutcome(
            Outcome<std::string>::Ok(url.find("/v1/search") != std::string::npos ? u.search : u.forecast));
    }
    FetchOutcome failed =
        Outcome<std::string>::Fail(u.status ? "HTTP status " + std::to_string(u.status) : "no answer");
    failed.status = u.status;
    failed.retryAfter = u.retryAfter;
    return failed;
}

// The caches' clock: two days on at every input, so that nothing kept carries over from one
// input to the next (the longest any answer, refusal or budget window holds is a day). A clock
// of nanoseconds would run out after about 50,000 such steps, so the bridge starts afresh, and
// the clock from zero, every 10,000 inputs.
constexpr int kInputsPerBridge = 10000;
Bridge::Clock::time_point now{};

Bridge& TheBridge() {
    static std::optional<Bridge> bridge;
    static int inputs = 0;
    if (!bridge || ++inputs == kInputsPerBridge) {
        BridgeConfig config;
        config.forecastBase = "http://api";
        config.placeSearchBase = "http://geo";
        config.selfHost = "127.0.0.1:8186";
        config.patience = std::chrono::seconds(60);  // the stand-in answers at once
        config.answerWithin = std::chrono::seconds(60);
        bridge.reset();
        now = {};
        inputs = 0;
        bridge.emplace(
            config, UpstreamAnswer, [] { return now; }, [] { return std::int64_t{1797423300}; });
    }
    return *bridge;
}

void Check(const Answer& a) {
    if (a.status < 200 || a.status > 599 || a.contentType.empty() || a.body.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string_view rest = in.substr(1);
    const std::size_t line = rest.find('\n');
    const std::string_view target = rest.substr(0, line);
    const std::string_view answers = line == std::string_view::npos ? std::string_view{} : rest.substr(line + 1);
    const std::size_t nul = answers.find('\0');
    {
        Upstream& u = TheUpstream();
        std::lock_guard lock(u.mutex);
        static constexpr int kStatuses[] = {200, 200, 200, 200, 400, 429, 500, 0};
        u.status = kStatuses[static_cast<unsigned char>(in[0]) % 8];
        u.retryAfter =
            in[0] & 0x80 ? std::optional(std::chrono::seconds(static_cast<unsigned char>(in[0]) * 100)) : std::nullopt;
        u.search = std::string(answers.substr(0, nul));
        u.forecast = nul == std::string_view::npos ? u.search : std::string(answers.substr(nul + 1));
    }
    Bridge& bridge = TheBridge();
    now += std::chrono::hours(49);
    Check(bridge.Handle(target));
    // The same again from what the first one kept.
    if (const auto quick = bridge.Quick(target)) Check(*quick);
    return 0;
}
