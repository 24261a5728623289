// The window while a refresh waits on a slow server: it goes on answering, tells each stage as it
// begins, starts no second refresh, and what waits for the refresh (the tray balloon, the save's
// file) comes at its end, also when the window closes first.
#include <QCheckBox>
#include <QEvent>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "ForecastFixture.h"
#include "app/Globals.h"
#include "settings/Catalogue.h"

namespace {

// The status line's texts in the order they were painted (each stage repaints at once, so a
// text that stands for a moment only is seen too).
class StatusTrail : public QObject {
public:
    explicit StatusTrail(TLabel* status) : status_(status) { status->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && (texts.isEmpty() || texts.back() != status_->text()))
            texts.push_back(status_->text());
        return false;
    }

private:
    TLabel* status_;
};

class RefreshWaiting : public ForecastFixture {
protected:
    // The feed comes at once, its icon never (the download gives up after a second's stall): the
    // refresh waits for a second with the feed's stage told, then shows the forecast.
    static constexpr const char* kSlowIcon = "/icon-feed/fault/silent";
    static QString status(const char* utf8) { return QString::fromUtf8(utf8); }
    static bool waitForStatus(TForm1& f, const char* utf8) {
        return QTest::qWaitFor([&] { return f.Label11->text() == status(utf8); }, 10000);
    }
};

TEST_F(RefreshWaiting, TheWindowAnswersAndEachStageIsToldAsItBegins) {
    TForm1& f = formFor(kSlowIcon);
    const StatusTrail trail(f.Label11);
    f.runHandler(&TForm1::Image4Click);
    ASSERT_TRUE(f.refreshRunning());
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(waitForStatus(f, "Свалено. Саваляне изображение..."));
    EXPECT_TRUE(f.refreshRunning()) << "the icon is still waited for";
    EXPECT_TRUE(ticked) << "the message loop did not run during the refresh";
    ASSERT_TRUE(waitForWork(f));
    EXPECT_EQ(trail.texts,
              (QStringList{status("Сваляне на информацията..."), status("Свалено. Саваляне изображение..."),
                           status("Изображението е свалено"), status("Прогнозата е показана")}));
    EXPECT_EQ(f.Label2->text(), "10");
    EXPECT_TRUE(runDirEmpty());
}

TEST_F(RefreshWaiting, ATriggerWhileOneRunsStartsNoSecondOne) {
    TForm1& f = formFor("/fault/silent");
    f.runHandler(&TForm1::Image4Click);
    for (auto trigger : {&TForm1::Timer2Timer, &TForm1::N3Click, &TForm1::Image4Click, &TForm1::Button2Click}) {
        f.runHandler(trigger);
    }
    ASSERT_TRUE(waitForStatus(f, "Сървърът на прогнозата не отговори навреме"));
    EXPECT_FALSE(f.workRunning()) << "a second refresh was started";
    EXPECT_TRUE(messages.empty());
}

TEST_F(RefreshWaiting, TheTrayMenuBalloonTellsTheOutcomeOfTheRefreshItWaitedFor) {
    const struct {
        const char* what;
        void (TForm1::*before)();  // a refresh already running when the menu item comes, or none
        const char* path;
        TTextTrayIcon::Balloon balloon;
    } cases[] = {
        {"its own, failed", nullptr, "/fault/silent", {qs("Не е обновено"_cp), notUpdatedBalloon(), 20}},
        {"its own, shown", nullptr, kSlowIcon, {qs("Обновено"_cp), updatedBalloon("10°C"), 20}},
        {"the one running", &TForm1::Image4Click, kSlowIcon, {qs("Обновено"_cp), updatedBalloon("10°C"), 20}},
    };
    for (const auto& c : cases) {
        TForm1& f = formFor(c.path);
        if (c.before) f.runHandler(c.before);
        f.runHandler(&TForm1::N1Click);
        EXPECT_TRUE(f.TextTrayIcon1->LastBalloon().title.isEmpty()) << c.what << ": a balloon before the end";
        ASSERT_TRUE(waitForWork(f)) << c.what;
        EXPECT_EQ(f.TextTrayIcon1->LastBalloon(), c.balloon) << c.what;
    }
}

TEST_F(RefreshWaiting, TheSettingsGlyphAsksToWaitUntilTheRefreshHasEnded) {
    TForm1& f = formFor(kSlowIcon);
    f.runHandler(&TForm1::Image4Click);
    f.runHandler(&TForm1::Image5Click);
    EXPECT_EQ(f.Label11->text(), qs("Изчакайте края на подновяването"_cp));
    EXPECT_EQ(f.Image5->toolTip(), qs("Настройка"_cp));
    EXPECT_TRUE(f.Label12->isHidden());
    ASSERT_TRUE(waitForWork(f));
    EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
    EXPECT_EQ(f.Label7->text(), qs("Тази вечер: Частично Облачно, Най-ниска температура 3°C "_cp));
    f.runHandler(&TForm1::Image5Click);
    EXPECT_FALSE(f.Label12->isHidden());
}

// The save writes its file once its refresh has ended, as it did when the refresh blocked: the
// timer and the file follow the check box only then, and an error that ends the refresh ends the
// save. Closing the window during that refresh cuts it short and still writes the file.
TEST_F(RefreshWaiting, TheSaveWritesItsFileWhenItsRefreshHasEnded) {
    const struct {
        const char* what;
        const char* path;
        bool closeMidway;
        bool runDirGone;  // the refresh cannot make its temporary files: an error it does not answer
        const char* status;
        bool written;
    } cases[] = {
        {"shown", kSlowIcon, false, false, "Съхранено", true},
        {"old forecast", "/kept/50", false, false, "Съхранено. Показана е стара прогноза", true},
        {"failed", "/fault/silent", false, false, "Съхранено. Сървърът на прогнозата не отговори навреме", true},
        {"closed midway", "/fault/silent", true, false, nullptr, true},
        {"refresh error", "/feed/50", false, true, nullptr, false},
    };
    for (const auto& c : cases) {
        messages.clear();
        std::filesystem::create_directories(dir / "run");
        TForm1& f = formFor(c.path);
        const std::string before = readSettings();
        f.runHandler(&TForm1::Image5Click);
        f.CheckBox1->setChecked(true);
        if (c.runDirGone) std::filesystem::remove_all(dir / "run");
        f.runHandler(&TForm1::Image5Click);
        EXPECT_TRUE(f.Label12->isHidden()) << c.what;
        if (c.closeMidway) {
            ASSERT_TRUE(f.refreshRunning()) << c.what;
            f.close();
        } else {
            EXPECT_EQ(readSettings(), before) << c.what << ": written before the refresh ended";
            EXPECT_FALSE(f.Timer2->isActive()) << c.what;
            ASSERT_TRUE(waitForWork(f)) << c.what;
            EXPECT_EQ(f.Timer2->isActive(), c.written) << c.what;
        }
        EXPECT_FALSE(f.workRunning()) << c.what;
        EXPECT_EQ(readSettings().find(std::string("\r\nда\r\n"_cp)) != std::string::npos, c.written) << c.what;
        if (c.status) {
            EXPECT_EQ(f.Label11->text(), status(c.status)) << c.what;
        }
        EXPECT_EQ(messages.size(), c.runDirGone ? 1u : 0u) << c.what;
        if (!c.runDirGone) {
            EXPECT_TRUE(runDirEmpty()) << c.what;
        }
    }
}

}  // namespace
