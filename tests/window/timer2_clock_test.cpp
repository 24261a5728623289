// The 30-minute refresh counts elapsed time, sleep included: an alarm on that clock stands in
// for Timer2 when the machine slept through its interval.
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

#include "ForecastFixture.h"
#include "app/ElapsedAlarm.h"
#include "app/Timer2Clock.h"
#include "settings/Catalogue.h"
#include "support/LocalPort.h"

namespace {

using namespace std::chrono_literals;

// An alarm the test rings by hand: the machine waking after the interval.
class HandAlarm : public ElapsedAlarm {
public:
    explicit HandAlarm(std::optional<std::chrono::milliseconds>& armed) : armed_(armed) {}
    void Arm(std::chrono::milliseconds after) override { armed_ = after; }
    void Disarm() override { armed_.reset(); }
    void Ring() { OnRing(); }

private:
    std::optional<std::chrono::milliseconds>& armed_;
};

class Timer2ClockTest : public ForecastFixture {
protected:
    HandAlarm& handAlarm(TForm1& f) {
        auto alarm = std::make_unique<HandAlarm>(armed);
        HandAlarm& kept = *alarm;
        f.timer2Clock->SetAlarm(std::move(alarm));
        return kept;
    }
    std::optional<std::chrono::milliseconds> armed;
};

TEST_F(Timer2ClockTest, TheAlarmFollowsTimer2) {
    TForm1& f = formFor("/feed/50", true);
    handAlarm(f);
    EXPECT_EQ(armed, 1'800'000ms);
    f.Timer2->stop();
    EXPECT_FALSE(armed);
    f.Timer2->start();
    EXPECT_EQ(armed, 1'800'000ms);

    // The settings panel's check box, through the save.
    f.runHandler(&TForm1::Image5Click);
    f.CheckBox1->setChecked(false);
    f.runHandler(&TForm1::Image5Click);
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_FALSE(armed);
    f.runHandler(&TForm1::Image5Click);
    f.CheckBox1->setChecked(true);
    f.runHandler(&TForm1::Image5Click);
    EXPECT_EQ(armed, 1'800'000ms);
    EXPECT_EQ(f.Timer2->interval(), 1'800'000);
}

// A wake-up long after the interval ran out: one refresh at once, and Timer2 counts its next
// interval from there, so that its own tick does not follow with a second one.
TEST_F(Timer2ClockTest, AWakeUpPastTheIntervalRefreshesOnce) {
    TForm1& f = formFor("/feed/50", true);
    HandAlarm& alarm = handAlarm(f);
    QTest::qWait(50);
    alarm.Ring();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Label11->text() == qs("Прогнозата е показана"_cp); }, 10000));
    EXPECT_EQ(f.Label2->text(), "10");
    EXPECT_TRUE(f.Timer2->isActive());
    EXPECT_EQ(f.Timer2->interval(), 1'800'000);
    EXPECT_GT(f.Timer2->remainingTime(), 1'800'000 - 5'000);
    EXPECT_EQ(armed, 1'800'000ms);

    // Nothing else follows.
    f.Label2->setText("??");
    QTest::qWait(200);
    EXPECT_EQ(f.Label2->text(), "??");
    EXPECT_TRUE(messages.empty());

    // With automatic refresh off, a late alarm does nothing.
    f.Timer2->stop();
    alarm.Ring();
    QTest::qWait(100);
    EXPECT_EQ(f.Label2->text(), "??");
}

// The network is not back yet when the machine wakes: that refresh waits for it.
TEST_F(Timer2ClockTest, TheRefreshAfterAWakeUpWaitsForTheNetwork) {
    const int port = FreePort();
    TForm1& f = formFor("/feed/50", true);
    cityFeedUrls[8] = "http://127.0.0.1:" + std::to_string(port) + "/feed/50";
    f.overdueRetry = {30s, 100ms};
    HandAlarm& alarm = handAlarm(f);

    std::optional<SampleServer> late;
    std::thread starter([&] {
        std::this_thread::sleep_for(700ms);
        late.emplace(port);
    });
    alarm.Ring();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Label2->text() == "10"; }, 30000));
    starter.join();
    EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
    EXPECT_TRUE(messages.empty());
    // Only that refresh waits: the next one tries once.
    EXPECT_EQ(f.forecastLimits.feedRetry.within, 0ms);
}

// The alarm on the clock that counts sleep: it rings once when due, and not when disarmed.
TEST(BootClockAlarm, RingsOnceWhenDue) {
    BootClockAlarm alarm;
    int rings = 0;
    alarm.OnRing = [&] { ++rings; };
    alarm.Arm(20ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rings == 1; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(rings, 1);

    alarm.Arm(50ms);
    alarm.Disarm();
    QTest::qWait(150);
    EXPECT_EQ(rings, 1);
}

}  // namespace
