#pragma once
// The bridge's one allowance of calls to the forecast service, shared by every client and every
// kind of call: at most so many a minute and a day (sliding windows), and none at all while the
// service has asked to be left alone (a 429 and its Retry-After). Calls for new places may use
// three quarters of each window, so that a flood of new places leaves room to renew the
// forecasts of the places in use.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct BudgetLimits {
    unsigned perDay = 2000;  // well under the free service's 10,000 a day from one address
    unsigned perMinute = 60;
};

// A call for a place the bridge keeps no forecast or name of, or one that renews a kept one.
enum class CallFor { NewPlace, Renewal };

class UpstreamBudget {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Why no call may go out now, and until when.
    struct Spent {
        Clock::time_point until;
        std::string why;
    };

    UpstreamBudget(BudgetLimits limits, Now now);

    // Counts one call; nothing (and nothing counted) when the budget is spent or a hold stands.
    std::optional<Spent> Take(CallFor call);
    // The same question without counting.
    std::optional<Spent> Check(CallFor call) const;
    // The service asked for a pause: no call until then (a longer hold already standing stays).
    void Hold(Clock::duration pause);

private:
    struct Window {
        Clock::duration span;
        unsigned limit;
        std::string name;                                      // "a minute", "a day"
        std::deque<std::pair<Clock::time_point, bool>> calls;  // when, and whether for a new place
        unsigned newCalls = 0;
    };
    std::optional<Spent> SpentAt(CallFor call, Clock::time_point now) const;

    const Now now_;
    mutable std::mutex mutex_;
    mutable Window minute_, day_;
    Clock::time_point heldUntil_{};
};
