/*
 * Rations outgoing calls with two sliding logs of call times, one per span. Take and Check lock
 * the mutex and ask SpentAt, which drops expired entries and returns the latest moment at which a
 * block ends; when there is none, Take enters the call in both logs. newCalls must equal the
 * number of flagged entries in its deque, so the two change together.
 */
#include "bridge/UpstreamBudget.h"

#include <algorithm>

namespace {

// The share of each window that calls for new places may use.
constexpr unsigned NewShare(unsigned limit) { return limit - limit / 4; }

}  // namespace

UpstreamBudget::UpstreamBudget(BudgetLimits limits, Now now)
    : now_(std::move(now)),
      minute_{std::chrono::minutes(1), limits.perMinute, "a minute", {}, 0},
      day_{std::chrono::hours(24), limits.perDay, "a day", {}, 0} {}

// The caller must hold mutex_, since even this const method trims the mutable windows.
std::optional<UpstreamBudget::Spent> UpstreamBudget::SpentAt(CallFor call, Clock::time_point now) const {
    std::optional<Spent> spent;
    // Of several blocks the one ending last is kept.
    const auto later = [&](Clock::time_point until, std::string why) {
        if (!spent || until > spent->until) spent = Spent{until, std::move(why)};
    };
    if (heldUntil_ > now) later(heldUntil_, "the forecast service asked for a pause");
    for (Window* w : {&minute_, &day_}) {
        // An entry exactly one span old no longer counts.
        while (!w->calls.empty() && w->calls.front().first + w->span <= now) {
            w->newCalls -= w->calls.front().second;
            w->calls.pop_front();
        }
        if (w->limit == 0) {
            later(now + w->span, "the bridge may make no calls");
        } else if (w->calls.size() >= w->limit) {
            later(w->calls[w->calls.size() - w->limit].first + w->span,
                  "the bridge's " + std::to_string(w->limit) + " calls " + w->name + " are spent");
        } else if (call == CallFor::NewPlace && w->newCalls >= NewShare(w->limit)) {
            // Until the oldest call for a new place that counts leaves the window.
            unsigned seen = 0;
            // With a limit of 60 the share is 45; at 45 new calls, 45 - 45 + 1 = 1 picks the
            // oldest of them.
            for (const auto& [at, isNew] : w->calls) {
                if (isNew && ++seen == w->newCalls - NewShare(w->limit) + 1) {
                    later(at + w->span, "the bridge's " + std::to_string(NewShare(w->limit)) + " calls " + w->name +
                                            " for new places are spent");
                    break;
                }
            }
        }
    }
    return spent;
}

std::optional<UpstreamBudget::Spent> UpstreamBudget::Take(CallFor call) {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    if (auto spent = SpentAt(call, now)) return spent;
    // Reached only when both windows have room, so a refused call is entered in neither.
    for (Window* w : {&minute_, &day_}) {
        w->calls.emplace_back(now, call == CallFor::NewPlace);
        w->newCalls += call == CallFor::NewPlace;
    }
    return std::nullopt;
}

std::optional<UpstreamBudget::Spent> UpstreamBudget::Check(CallFor call) const {
    std::lock_guard lock(mutex_);
    return SpentAt(call, now_());
}

void UpstreamBudget::Hold(Clock::duration pause) {
    std::lock_guard lock(mutex_);
    heldUntil_ = std::max(heldUntil_, now_() + pause);
}
