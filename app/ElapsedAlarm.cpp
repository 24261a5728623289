#include "app/ElapsedAlarm.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

BootClockAlarm::BootClockAlarm() : fd_(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    // Without one (a kernel older than 3.15 in a container) Timer2 keeps its own count alone.
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Read(); });
}

BootClockAlarm::~BootClockAlarm() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void BootClockAlarm::Arm(std::chrono::milliseconds after) {
    if (fd_ < 0) return;
    // Zero would disarm; the shortest wait is a nanosecond.
    const auto ns = std::max<std::int64_t>(std::chrono::nanoseconds(after).count(), 1);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(fd_, 0, &when, nullptr);  // also forgets an expiry not yet read
}

void BootClockAlarm::Disarm() {
    if (fd_ < 0) return;
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
}

void BootClockAlarm::Read() {
    std::uint64_t expiries = 0;
    // Nothing to read: re-armed or disarmed after it went off and before this ran.
    if (::read(fd_, &expiries, sizeof expiries) != static_cast<ssize_t>(sizeof expiries) || expiries == 0) return;
    if (OnRing) OnRing();
}
