#pragma once
// A one-shot alarm on the clock that goes on while the machine sleeps (CLOCK_BOOTTIME), where a
// QTimer's monotonic clock stops: armed for 30 minutes and suspended overnight, it goes off as
// the machine wakes. It costs no wake-up before it is due.
#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

// The clock seam: tests put an alarm of their own in place and ring it.
class ElapsedAlarm {
public:
    virtual ~ElapsedAlarm() = default;
    // Goes off once, after this much elapsed time from now; replaces an armed time.
    virtual void Arm(std::chrono::milliseconds after) = 0;
    virtual void Disarm() = 0;
    // Called on the GUI thread when the alarm goes off.
    std::function<void()> OnRing;
};

// timerfd on CLOCK_BOOTTIME, read through a QSocketNotifier.
class BootClockAlarm : public ElapsedAlarm {
public:
    BootClockAlarm();
    ~BootClockAlarm() override;
    BootClockAlarm(const BootClockAlarm&) = delete;
    BootClockAlarm& operator=(const BootClockAlarm&) = delete;

    void Arm(std::chrono::milliseconds after) override;
    void Disarm() override;

private:
    void Read();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};
