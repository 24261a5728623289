#include "app/Timer2Clock.h"

#include <QTimer>

#include <chrono>
#include <utility>

#include "app/TForm1.h"

Timer2Clock::Timer2Clock(QTimer* timer, std::function<void()> overdue, QObject* parent)
    : QObject(parent), timer_(timer), overdue_(std::move(overdue)) {
    activeChanged_ = timer_->bindableActive().addNotifier([this] { Follow(); });
    intervalChanged_ = timer_->bindableInterval().addNotifier([this] { Follow(); });
    // Each of Timer2's own ticks starts the next interval on both clocks.
    connect(timer_, &QTimer::timeout, this, &Timer2Clock::Follow);
    SetAlarm(std::make_unique<BootClockAlarm>());
}

Timer2Clock::~Timer2Clock() = default;

void Timer2Clock::SetAlarm(std::unique_ptr<ElapsedAlarm> alarm) {
    alarm_ = std::move(alarm);
    alarm_->OnRing = [this] { Ring(); };
    Follow();
}

void Timer2Clock::Follow() {
    if (!alarm_) return;
    if (timer_->isActive()) {
        alarm_->Arm(std::chrono::milliseconds(timer_->interval()));
    } else {
        alarm_->Disarm();
    }
}

void Timer2Clock::Ring() {
    if (!timer_->isActive()) return;
    // Timer2's count starts again (its restart arms the alarm again), so that its own tick does
    // not follow this one.
    timer_->start();
    Follow();
    overdue_();
}

void TForm1::Timer2Overdue() {
    // Just after a wake-up the network often takes some seconds to come back: this refresh waits
    // for it rather than failing at once.
    struct Restore {
        ForecastLimits& limits;
        ConnectRetry usual;
        ~Restore() { limits.feedRetry = usual; }
    } restore{forecastLimits, forecastLimits.feedRetry};
    forecastLimits.feedRetry = overdueRetry;
    Timer2Timer();
}
