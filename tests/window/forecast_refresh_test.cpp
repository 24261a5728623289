// The refresh in the real window against the local sample feed server.
#include <QDateTime>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ForecastFixture.h"
#include "app/Globals.h"
#include "forecast/Download.h"
#include "forecast/XmlDocument.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "settings/Catalogue.h"
#include "support/FileSizeLimit.h"

namespace {

// Runs complete refreshes of a real window against the local feed server and checks what reaches
// the labels, the thermometer bar, the tray icon and the disk. A test picks a server response by
// its path, through formFor or by rewriting cityFeedUrls between refreshes, then starts a handler
// through runAndWait and reads the controls. Message boxes are collected in messages, while the
// globals downloadFailed and selectedCityIndex tell how the refresh ended.
class ForecastRefresh : public ForecastFixture {};

TEST_F(ForecastRefresh, FiftyFahrenheitShowsTenAndA52PixelBar) {
    TForm1& f = formFor("/feed/50");
    runAndWait(f, &TForm1::Image4Click);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
    EXPECT_EQ(f.Label2->text(), "10");
    EXPECT_EQ(f.TextTrayIcon1->Text(), "10");
    EXPECT_EQ(f.Label6->text(), qs("10°C"_cp));
    EXPECT_EQ(f.Label4->text(), qs("Предимно Облачно"_cp));
    EXPECT_EQ(f.Label7->text(), qs("Тази вечер: Частично Облачно, Най-ниска температура 3°C "_cp));
    EXPECT_EQ(f.Label8->text(), qs("Утре: Малко Валежи, Най-висока температура 15°C "_cp));
    EXPECT_EQ(f.Label9->text(), qs("Сряда: Дъжд\n\rСняг, Най-висока температура 4°C Най-ниска температура 0°C "_cp));
    // The bar is 39 pixels high at 0°C and grows 13 per 10 degrees, so 10°C gives 39 + 13 = 52.
    // Its foot stays 110 below the top of Image2, which puts its top at 110 - 52 = 58.
    EXPECT_EQ(f.Shape1->height(), 52);
    EXPECT_EQ(f.Shape1->y() - f.Image2->y(), 58);
    EXPECT_FALSE(f.Image1->Picture.Graphic() == nullptr || f.Image1->Picture.Graphic()->Empty());

    // The time of the refresh cannot be known beforehand, so it is read back from Label17, after
    // ruling out the placeholder and an empty text, and the hints must repeat it.
    EXPECT_NE(f.Label17->text(), qs("неизвестно"_cp));
    EXPECT_FALSE(f.Label17->text().isEmpty());
    const QString hint = qs("Тест\r\nПредимно Облачно\r\nПоследно подновяване: "_cp) + f.Label17->text();
    EXPECT_EQ(f.TextTrayIcon1->Hint(), hint);
    EXPECT_EQ(f.Image2->toolTip(), hint);

    EXPECT_TRUE(runDirEmpty());
    EXPECT_FALSE(f.XMLDocument1->Active());
    EXPECT_TRUE(f.XMLDocument1->FileName.empty());
    EXPECT_FALSE(downloadFailed);
}

// The bar grows 1.3 pixels per degree from 39 at zero and is cut off at 0: -18 gives 39 - 23.4 =
// 15.6, so 16, and -40 would give -13, so 0. At 50 degrees it is 104 high; 51 is past the scale
// and leaves the bar untouched, though the label still shows the number.
TEST_F(ForecastRefresh, BarFollowsTheTemperature) {
    const struct {
        const char* path;
        const char* celsius;
        int height;  // -1: the bar keeps its design height and top
    } cases[] = {{"/feed/0", "-18", 16},  {"/feed/32", "0", 39},   {"/feed/68", "20", 65},  {"/feed/122", "50", 104},
                 {"/feed/-22", "-30", 0}, {"/feed/-40", "-40", 0}, {"/feed/123", "51", -1}, {"/feed/-4", "-20", 13}};
    for (const auto& c : cases) {
        TForm1& f = formFor(c.path);
        const QRect before = f.Shape1->geometry();
        runAndWait(f, &TForm1::Image4Click);
        EXPECT_EQ(f.Label2->text(), c.celsius) << c.path;
        if (c.height < 0) {
            EXPECT_EQ(f.Shape1->geometry(), before) << c.path;
        } else {
            EXPECT_EQ(f.Shape1->height(), c.height) << c.path;
            EXPECT_EQ(f.Shape1->y() + f.Shape1->height(), f.Image2->y() + 110) << c.path;
        }
    }
}

// The paths range from failed and empty responses to feeds with a part left out. They end alike:
// one box, placeholders back in the labels, city 0 selected and downloadFailed set.
TEST_F(ForecastRefresh, FeedThatCannotBeReadEndsWithAMessageAndFallsBackToTheFirstCity) {
    for (const char* path :
         {"/fault/404", "/fault/status-feed/404", "/fault/empty", "/odd/few-children", "/odd/no-description",
          "/odd/no-quote", "/odd/no-comma", "/odd/no-digits", "/odd/few-hyphens", "/encoded/x-unknown"}) {
        // The list grows across the loop, so it is emptied for the count of one to belong to this
        // path.
        messages.clear();
        TForm1& f = formFor(path);
        runAndWait(f, &TForm1::N3Click);
        ASSERT_EQ(messages.size(), 1u) << path;
        EXPECT_EQ(messages[0], qs("Града, който сте избрали няма валидна прогноза, моля променете/изтрийте го."_cp));
        EXPECT_EQ(f.Label11->text(), qs("Грешка в адреса на прогнозата"_cp)) << path;
        EXPECT_EQ(selectedCityIndex, 0);
        EXPECT_TRUE(downloadFailed);
        EXPECT_EQ(f.Label2->text(), "??");
        EXPECT_EQ(f.Label4->text(), qs("неизвестно"_cp));
        EXPECT_EQ(f.Label7->text(), qs("Няма информация"_cp));
        EXPECT_EQ(f.Label10->text(), qs("Тест"_cp));
        EXPECT_TRUE(runDirEmpty()) << path;
        EXPECT_FALSE(f.XMLDocument1->Active());

        // The next refresh fetches the first built-in city.
        cityFeedUrls[0] = url("/weather/rss/local/BUXX0008");
        runAndWait(f, &TForm1::N3Click);
        EXPECT_EQ(f.Label2->text(), "10") << path;
        EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
        EXPECT_EQ(messages.size(), 1u);
    }
}

TEST_F(ForecastRefresh, IconThatCannotBeWrittenSetsTheFlagAndTheForecastStillShows) {
    // The feed (under 2 kB) fits below the limit, the 12 kB icon does not: a disk full midway.
    TForm1& f = formFor("/icon-feed/fault/bytes/12000");
    {
        // The limit lives for this block alone: it must be gone before the second refresh, which
        // fetches the same 12 kB icon and succeeds.
        const FileSizeLimit limit(8000);
        runAndWait(f, &TForm1::Image4Click);
    }
    EXPECT_TRUE(downloadFailed);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
    EXPECT_EQ(f.Label2->text(), "10");
    // A lost icon is milder than an unreadable feed: the flag is set, but the chosen city stays
    // and no box appears.
    EXPECT_EQ(selectedCityIndex, 8);
    EXPECT_TRUE(runDirEmpty());

    runAndWait(f, &TForm1::Image4Click);  // the next refresh starts clear
    EXPECT_FALSE(downloadFailed);
}

// The conversion error comes after the current conditions are shown and before the evening text,
// so Label4 and Label2 keep their new values while Label7 still has its placeholder. An unreadable
// feed would have reset them.
TEST_F(ForecastRefresh, ErrorMidwayShowsItsTextAndStillCleansUp) {
    TForm1& f = formFor("/odd/bad-degree");
    runAndWait(f, &TForm1::Image4Click);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "' ' is not a valid integer value");
    EXPECT_EQ(f.Label4->text(), qs("Предимно Облачно"_cp));  // shown before the failing step
    EXPECT_EQ(f.Label2->text(), "10");
    EXPECT_EQ(f.Label7->text(), qs("Няма информация"_cp));
    EXPECT_TRUE(runDirEmpty());
    EXPECT_FALSE(f.XMLDocument1->Active());
}

TEST_F(ForecastRefresh, WithTheSettingsPanelOpenEveryTriggerOnlyAsksToSave) {
    TForm1& f = formFor("/feed/50");
    f.runHandler(&TForm1::Image5Click);  // opens the settings panel
    for (auto trigger :
         {&TForm1::Timer2Timer, &TForm1::Image4Click, &TForm1::N3Click, &TForm1::N1Click, &TForm1::Button2Click}) {
        // Cleared before each trigger, or the request to save left by the previous one would
        // satisfy the check.
        f.Label11->setText(QString());
        runAndWait(f, trigger);
        EXPECT_EQ(f.Label11->text(), qs("Моля, съхранете първо"_cp));
        EXPECT_TRUE(runDirEmpty());
        EXPECT_EQ(f.Label2->text(), "??");
    }
    EXPECT_EQ(f.TextTrayIcon1->LastBalloon(),
              (TTextTrayIcon::Balloon{qs("Не е обновено"_cp), notUpdatedBalloon(), 20}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(ForecastRefresh, TrayMenuBalloonSaysWhetherTheForecastWasUpdated) {
    TForm1& f = formFor("/feed/50");
    cityFeedUrls[8] = "http://127.0.0.1:1/feed";  // no network
    runAndWait(f, &TForm1::N1Click);
    EXPECT_EQ(f.TextTrayIcon1->LastBalloon(),
              (TTextTrayIcon::Balloon{qs("Не е обновено"_cp), notUpdatedBalloon(), 20}));
    EXPECT_TRUE(messages.empty());

    cityFeedUrls[8] = url("/feed/50");
    runAndWait(f, &TForm1::N1Click);
    EXPECT_EQ(f.TextTrayIcon1->LastBalloon(), (TTextTrayIcon::Balloon{qs("Обновено"_cp), updatedBalloon("10°C"), 20}));

    // An unreadable feed: its box, then the balloon that nothing was updated.
    cityFeedUrls[8] = url("/odd/not-xml");
    runAndWait(f, &TForm1::N1Click);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(f.TextTrayIcon1->LastBalloon().title, qs("Не е обновено"_cp));
}

// A server that could not renew the forecast sends the one it kept: shown as usual, and named
// old, with the time of its data when the server gives it, in the status line, the hints and the
// balloon. The time of the last refresh is that of the data, never now.
TEST_F(ForecastRefresh, KeptForecastIsShownAsOld) {
    TForm1& f = formFor("/feed/50");
    runAndWait(f, &TForm1::N1Click);
    ASSERT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
    const QString freshTime = f.Label17->text();
    const QDate today = QDate::currentDate();
    // Turns a local wall-clock time into seconds since the epoch for the server path, so 14:05
    // goes in and 14:05 must be shown whatever the time zone.
    const auto at = [](QDate day, int hour, int minute) {
        return std::to_string(QDateTime(day, QTime(hour, minute)).toSecsSinceEpoch());
    };
    // Three wordings: the hour alone for data of today, day and month before it for yesterday's,
    // and no time when the path gives none, in which case Label17 has to stay as it was.
    const struct {
        std::string path;
        QString status;
        QString lastUpdate;  // empty: as it was
    } cases[] = {
        {"/kept/50/" + at(today, 14, 5), qs("Показана е последната прогноза от 14:05"_cp), "14:05"},
        {"/kept/50/" + at(today.addDays(-1), 23, 55),
         qs("Показана е последната прогноза от "_cp) + today.addDays(-1).toString("dd.MM") + " 23:55", "23:55"},
        {"/kept/50", qs("Показана е стара прогноза"_cp), ""},
    };
    for (const auto& c : cases) {
        cityFeedUrls[8] = url(c.path);
        f.Label2->setText("??");
        // The earlier cases write their own time here, so the fresh one is put back for the last
        // case to compare with.
        f.Label17->setText(freshTime);
        runAndWait(f, &TForm1::N1Click);
        EXPECT_EQ(f.Label2->text(), "10") << c.path;
        EXPECT_EQ(f.Label11->text(), c.status) << c.path;
        if (c.lastUpdate.isEmpty()) {
            EXPECT_EQ(f.Label17->text(), freshTime) << c.path;
        } else {
            EXPECT_TRUE(f.Label17->text().startsWith(c.lastUpdate))
                << c.path << ": " << f.Label17->text().toStdString();
        }
        const QString hint = qs("Тест\r\nПредимно Облачно\r\n"_cp) + c.status;
        EXPECT_EQ(f.TextTrayIcon1->Hint(), hint) << c.path;
        EXPECT_EQ(f.Image2->toolTip(), hint) << c.path;
        QString kept = c.status;
        // The status follows a colon inside the balloon's sentence, so its first letter becomes
        // small, as in "показана е стара прогноза".
        kept[0] = kept[0].toLower();
        EXPECT_EQ(f.TextTrayIcon1->LastBalloon(),
                  (TTextTrayIcon::Balloon{
                      qs("Не е обновено"_cp),
                      qs("Прогнозата за град Тест не беше обновена: "_cp) + kept + qs(", температура 10°C"_cp), 20}))
            << c.path;
    }
    EXPECT_TRUE(messages.empty());

    // A fresh one afterwards reads as fresh again.
    cityFeedUrls[8] = url("/feed/50");
    runAndWait(f, &TForm1::N1Click);
    EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
    EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Тест\r\nПредимно Облачно\r\nПоследно подновяване: "_cp) + f.Label17->text());
    EXPECT_EQ(f.TextTrayIcon1->LastBalloon(), (TTextTrayIcon::Balloon{qs("Обновено"_cp), updatedBalloon("10°C"), 20}));
}

TEST_F(ForecastRefresh, MenusTabAndTimerAreWiredToTheRefresh) {
    TForm1& f = formFor("/feed/50");
    f.N3->trigger();
    ASSERT_TRUE(waitForWork(f));
    EXPECT_EQ(f.Label2->text(), "10");
    f.Label2->setText("??");
    f.N1->trigger();
    ASSERT_TRUE(waitForWork(f));
    EXPECT_EQ(f.Label2->text(), "10");
    f.Label2->setText("??");
    QTest::mouseClick(f.Image4, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitForWork(f));
    EXPECT_EQ(f.Label2->text(), "10");
    f.Label2->setText("??");
    // One millisecond replaces the 30 minutes set at creation. The refresh starts when the timer
    // fires inside the event loop, so the label is polled for up to five seconds instead of
    // waiting for work that has not begun.
    f.Timer2->setInterval(1);
    f.Timer2->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Label2->text() == "10"; }, 5000));
    f.Timer2->stop();
    EXPECT_TRUE(messages.empty());
}

}  // namespace
