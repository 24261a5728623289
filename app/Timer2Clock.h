#pragma once
// Timer2 counts on the monotonic clock, which stops while the machine sleeps: after a night in
// suspend it would wait up to 30 more minutes. This keeps its count in elapsed time. An
// ElapsedAlarm is armed for Timer2's interval whenever Timer2 starts or fires; when the alarm
// goes off first (the machine slept through the interval, or part of it), the refresh comes
// once at once and Timer2 counts again from there. However many intervals were slept through,
// one refresh comes, never a burst. Timer2 itself keeps its interval and is started and stopped
// as before.
#include <QObject>
#include <QProperty>

#include <functional>
#include <memory>

#include "app/ElapsedAlarm.h"

class QTimer;

class Timer2Clock : public QObject {
public:
    // overdue: the refresh for an interval that ran out while Timer2's own count stood still.
    Timer2Clock(QTimer* timer, std::function<void()> overdue, QObject* parent);
    ~Timer2Clock() override;

    // Replaces the alarm (tests: one they ring themselves), armed as Timer2 stands.
    void SetAlarm(std::unique_ptr<ElapsedAlarm> alarm);

private:
    void Follow();
    void Ring();

    QTimer* timer_;
    std::function<void()> overdue_;
    std::unique_ptr<ElapsedAlarm> alarm_;
    QPropertyNotifier activeChanged_;
    QPropertyNotifier intervalChanged_;
};
