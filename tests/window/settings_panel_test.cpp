// The settings panel in the real window: opening, saving, what the save writes and refreshes,
// and how the rest of the window behaves while the panel is open.
#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "PanelFixture.h"
#include "app/Globals.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

// Drives the real window through the cycle of opening the settings panel, changing something and
// saving, then compares the labels, the message boxes, the timers and the bytes of the settings
// file. The first clickSettings opens the panel; the next one saves, refreshes the forecast and
// closes it again. A test that needs its own file writes it before the form is built, because the
// form reads it at start-up; a file written later stands for a change from outside. The globals
// selectedCityIndex, lastCityIndex and cityNames are shared with the form, so tests read them to
// see the outcome and sometimes set them to provoke a failure.
class SettingsPanel : public PanelFixture {
protected:
    // Forecast line 1 of the first built-in city as the sample server gives it.
    static QString vratsaLine1() { return qs("Тази вечер: Частично Облачно, Най-ниска температура 3°C "_cp); }

    // Starts the slide and then calls the timer's handler by hand until the handler stops the
    // timer, so no event loop or real time is involved. The bound of 1000 ticks ends a slide that
    // never comes to rest instead of hanging; the caller has to check panelExpanded itself.
    static void slideToRest(TForm1& f) {
        f.Image2DblClick();
        for (int i = 0; f.Timer1->isActive() && i < 1000; ++i) f.Timer1Timer();
    }
    // Controls that show while the panel is open and hide when it closes. Edit1 and Edit2 are left
    // out because opening the panel leaves them hidden, and Label7 to Label9 because they are
    // shared with the forecast lines and change their text instead of hiding.
    static std::vector<QWidget*> settingsControls(const TForm1& f) {
        return {f.UpDown1, f.Label12, f.CheckBox1, f.ListBox1, f.Button1, f.Button3, f.Button4};
    }
};

TEST_F(SettingsPanel, OpeningParksTheForecastAndShowsTheSettings) {
    TForm1& f = panelForm();
    // Marker texts: if opening left a forecast line alone, the checks on Label7 to Label9 below
    // would meet "one", "two" or "three".
    f.Label7->setText("one");
    f.Label8->setText("two");
    f.Label9->setText("three");
    const QString status = f.Label11->text();
    clickSettings(f);
    EXPECT_EQ(f.Image5->toolTip(), qs("Запамети"_cp));
    // Image5 is the glyph on show; Image6 holds its picture for the open panel and Image7 the one
    // for the closed panel.
    EXPECT_EQ(f.Image5->PaintedImage(), f.Image6->PaintedImage());
    EXPECT_NE(f.Image5->PaintedImage(), f.Image7->PaintedImage());
    EXPECT_EQ(f.Label7->text(), qs("Скорост на показване/скриване:"_cp));
    EXPECT_EQ(f.Label8->text(), qs("Град:"_cp));
    EXPECT_EQ(f.Label9->text(), "");
    for (QWidget* w : settingsControls(f)) EXPECT_FALSE(w->isHidden()) << w->metaObject()->className();
    EXPECT_TRUE(f.Edit1->isHidden());
    EXPECT_TRUE(f.Edit2->isHidden());
    EXPECT_EQ(selectedEntry(f), 0);
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.Label11->text(), status);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsPanel, SavingUntouchedRefreshesAndRewritesTheFile) {
    writeSettings("10\n0\n\xE4\xE0\n");  // LF line ends: the save writes CR LF
    TForm1& f = panelForm();
    clickSettings(f);
    clickSettings(f);
    EXPECT_TRUE(messages.empty());
    // \xE4\xE0 is "да" in windows-1251, the encoding of the file. The comparison is byte for byte,
    // so a save that left the LF line ends or wrote UTF-8 would fail here.
    EXPECT_EQ(readSettings(), "10\r\n0\r\n\xE4\xE0\r\n");
    EXPECT_EQ(f.Label2->text(), "10");
    EXPECT_EQ(f.Label7->text(), vratsaLine1());
    EXPECT_EQ(f.Label10->text(), qs("Враца"_cp));
    EXPECT_EQ(f.Label11->text(), qs("Съхранено"_cp));
    EXPECT_EQ(f.Image5->toolTip(), qs("Настройка"_cp));
    EXPECT_EQ(f.Image5->PaintedImage(), f.Image7->PaintedImage());
    for (QWidget* w : settingsControls(f)) EXPECT_TRUE(w->isHidden()) << w->metaObject()->className();
    EXPECT_TRUE(f.Edit1->isHidden());
    EXPECT_TRUE(f.Edit2->isHidden());
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_TRUE(f.Button3->isEnabled());
    EXPECT_TRUE(f.Timer2->isActive());
}

// Goes through mouse events on the widgets and not through the handlers. There is no settings file
// at the start, so the speed begins at the default 10 and three clicks on the up button make it
// 13.
TEST_F(SettingsPanel, SpeedThirteenIsWrittenAndMovesTheSlideThirteenPixelsATick) {
    TForm1& f = panelForm();
    slideToRest(f);
    ASSERT_TRUE(panelExpanded);
    QTest::mouseClick(f.Image5, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(panelOpen(f));
    for (int i = 0; i < 3; ++i) QTest::mouseClick(f.UpDown1->UpButton(), Qt::LeftButton);
    EXPECT_EQ(f.Label12->text(), "13");
    QTest::mouseClick(f.Image5, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitForWork(f));
    // The first four bytes are the whole speed line, "13" and CR LF; the other lines are not at
    // issue here.
    EXPECT_EQ(readSettings().substr(0, 4), "13\r\n");
    // The panel is out, so the double click starts it sliding back in. Calling the handler once by
    // hand gives exactly one tick, which makes the distance the speed itself: from left to left -
    // 13.
    const int left = f.Image3->x();
    f.Image2DblClick();
    f.Timer1Timer();
    EXPECT_EQ(f.Image3->x(), left - 13);
}

TEST_F(SettingsPanel, SpeedFollowsTheUpDownWithinOneToTwenty) {
    TForm1& f = panelForm();
    clickSettings(f);
    const struct {
        int from;
        bool up;
        int clicks;
        // The last two rows run into the ends of the range: from 19 three clicks up give 20, 20,
        // 20, and from 2 three clicks down give 1, 1, 1. Label and position are both compared,
        // since the label must follow the control.
        const char* shown;
    } cases[] = {{10, true, 1, "11"}, {10, false, 1, "9"}, {19, true, 3, "20"}, {2, false, 3, "1"}};
    for (const auto& c : cases) {
        f.UpDown1->SetPosition(c.from);
        for (int i = 0; i < c.clicks; ++i) f.UpDown1->Click(c.up);
        EXPECT_EQ(f.Label12->text(), c.shown);
        EXPECT_EQ(QString::number(f.UpDown1->Position()), c.shown);
    }
}

TEST_F(SettingsPanel, AutomaticRefreshFollowsTheCheckBoxAtOnce) {
    TForm1& f = panelForm();
    ASSERT_TRUE(f.Timer2->isActive());
    const struct {
        bool ticked;
        // The order of the rows matters: the timer starts out running, so the first row must
        // switch it off and the second on again. Swapped, the first row would change nothing and
        // the check before the save would fail.
        std::string_view line3;
    } cases[] = {{false, "не"_cp}, {true, "да"_cp}};
    for (const auto& c : cases) {
        clickSettings(f);
        f.CheckBox1->setChecked(c.ticked);
        EXPECT_NE(f.Timer2->isActive(), c.ticked) << "not before the save";
        clickSettings(f);
        EXPECT_EQ(f.Timer2->isActive(), c.ticked);
        EXPECT_EQ(readSettings(), "10\r\n0\r\n" + std::string(c.line3) + "\r\n");
    }
}

TEST_F(SettingsPanel, WithoutASelectionTheShownCityStays) {
    writeSettings("10\r\n2\r\n\xED\xE5\r\n");
    TForm1& f = panelForm();
    clickSettings(f);
    // With no row selected the save has no new city to take, so index 2 from the file must survive
    // in the global, in the title and in the rewritten file.
    f.ListBox1->clearSelection();
    clickSettings(f);
    EXPECT_EQ(selectedCityIndex, 2);
    EXPECT_EQ(f.Label10->text(), qs("Варна"_cp));
    EXPECT_EQ(f.Label2->text(), "15");
    EXPECT_EQ(readSettings(), "10\r\n2\r\n\xED\xE5\r\n");
}

// The name is shown before the refresh: a city whose feed fails still shows what was chosen,
// while the failed refresh falls back to the first city, and that is what the file keeps.
TEST_F(SettingsPanel, AnotherCityShowsItsNameAtOnceEvenWhenItsForecastFails) {
    writeSettings(std::string("10\r\n0\r\n\xE4\xE0\r\n") + std::string("Счупен"_cp) + "\r\n" + feedUrl("/fault/404") +
                  "\r\n");
    TForm1& f = panelForm();
    QString shownAtTheMessage;
    // Records the title at the moment the box appears, which is the only way to tell that the name
    // was set before the refresh failed and not afterwards. It still fills messages, which the
    // checks below count.
    f.messageBoxHook = [&](const QString& text) {
        messages.push_back(text);
        shownAtTheMessage = f.Label10->text();
    };
    clickSettings(f);
    // The eight built-in cities take rows 0 to 7, so the first city from the file is row 8.
    f.ListBox1->setCurrentRow(8);
    clickSettings(f);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], qs("Града, който сте избрали няма валидна прогноза, моля променете/изтрийте го."_cp));
    EXPECT_EQ(shownAtTheMessage, qs("Счупен"_cp));
    EXPECT_EQ(f.Label10->text(), qs("Счупен"_cp));
    EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: Счупен"_cp));
    // The title and the index differ on purpose here: Label10 still names the chosen city while
    // the index has already gone back to 0.
    EXPECT_EQ(selectedCityIndex, 0);
    // The refresh's failure is still told after the save.
    EXPECT_EQ(f.Label11->text(), qs("Съхранено. Грешка в адреса на прогнозата"_cp));
    // Seven bytes cover the first two lines, "10" and "0" with their CR LF, which is where the
    // fallback to city 0 shows.
    EXPECT_EQ(readSettings().substr(0, 7), "10\r\n0\r\n");
}

// Switching to a city whose forecast cannot be had takes the old city's forecast off the
// screen, whichever way the refresh fails, and the status line still says why after the save.
TEST_F(SettingsPanel, AnotherCityWhoseRefreshFailsShowsNoneOfTheOldCitysForecast) {
    // A server that cannot be reached or answers 502 is told in the status line alone; an address
    // that gives 404 or an empty feed also brings a message box. The first and last rows use the
    // same address, and only the bridge configuration makes the reason differ.
    const struct {
        const char* address;  // a path on the sample server, or a whole address
        const char* status;   // after the save
        std::size_t boxes;
        bool bridgeMissing = false;  // the address is the local bridge's, which cannot be started
    } cases[] = {
        {"http://127.0.0.1:1/feed", "Съхранено. Няма връзка със сървъра на прогнозата", 0},
        {"/fault/502", "Съхранено. Услугата за прогнозата не отговаря", 0},
        {"/fault/404", "Съхранено. Грешка в адреса на прогнозата", 1},
        {"/fault/empty", "Съхранено. Грешка в адреса на прогнозата", 1},
        {"http://127.0.0.1:1/feed", "Съхранено. Не е намерен oblakin-bridge", 0, true},
    };
    for (const auto& c : cases) {
        const std::string address = c.address[0] == '/' ? feedUrl(c.address) : c.address;
        // Set anew for each row, so a row without bridgeMissing goes back to the default
        // configuration. For the missing bridge, host and port match the feed's address and the
        // program path lies in the test's own directory, where no such file is made.
        localBridge =
            c.bridgeMissing ? LocalBridgeConfig{"127.0.0.1:1", (dir / "no-such-bridge").string()} : LocalBridgeConfig{};
        writeSettings(std::string("10\r\n0\r\nне\r\nРусе-2\r\n"_cp) + address + "\r\n");
        messages.clear();
        TForm1& f = recreateForm();
        panelForm();
        // Puts a real forecast of the first city on the screen. Without it the checks after the
        // save could pass merely because nothing had ever been shown; the two asserts below make
        // sure of that.
        runAndWait(f, &TForm1::Image4Click);
        ASSERT_EQ(f.Label2->text(), "10") << c.address;  // Vratsa: 50 F
        ASSERT_FALSE(f.Image1->Picture.Graphic()->Empty());

        clickSettings(f);
        f.ListBox1->setCurrentRow(8);
        clickSettings(f);
        EXPECT_EQ(messages.size(), c.boxes) << c.address;
        EXPECT_EQ(f.Label10->text(), qs("Русе-2"_cp)) << c.address;
        EXPECT_EQ(f.Label11->text(), qs(cp1251::FromUtf8(c.status))) << c.address;
        EXPECT_LE(QFontMetrics(f.Label11->font()).horizontalAdvance(f.Label11->text()), f.Label11->width());
        for (const TLabel* l : {f.Label4, f.Label6, f.Label17}) EXPECT_EQ(l->text(), qs("неизвестно"_cp)) << c.address;
        for (const TLabel* l : {f.Label7, f.Label8, f.Label9}) {
            EXPECT_EQ(l->text(), qs("Няма информация"_cp)) << c.address;
        }
        EXPECT_EQ(f.Label2->text(), "??");
        EXPECT_EQ(f.TextTrayIcon1->Text(), "??");
        EXPECT_EQ(f.Shape1->geometry(), QRect(336, 80, 3, 65));
        EXPECT_TRUE(f.Image1->Picture.Graphic() == nullptr || f.Image1->Picture.Graphic()->Empty());
        // Without a forecast the hint only names the city; after a successful refresh it starts
        // with the city's name and a line break instead, as the fallback test below checks.
        EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: Русе-2"_cp));
        EXPECT_EQ(f.Image2->toolTip(), qs("Прогноза за град: Русе-2"_cp));
    }
}

// After an unreadable feed the next refresh falls back to the first city: its forecast comes
// with its own name in the title, never under the name of the city that failed.
TEST_F(SettingsPanel, AFallbackToTheFirstCityShowsItsName) {
    writeSettings(std::string("10\r\n0\r\nне\r\nСчупен\r\n"_cp) + feedUrl("/fault/404") + "\r\n");
    TForm1& f = panelForm();
    clickSettings(f);
    f.ListBox1->setCurrentRow(8);
    clickSettings(f);
    // The state the test is about: the index is already back at 0 while the title still carries
    // the failed city's name. The next refresh loads city 0, so it has to replace the title as
    // well.
    ASSERT_EQ(selectedCityIndex, 0);
    ASSERT_EQ(f.Label10->text(), qs("Счупен"_cp));
    runAndWait(f, &TForm1::Image4Click);
    EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
    EXPECT_EQ(f.Label10->text(), qs("Враца"_cp));
    EXPECT_TRUE(f.TextTrayIcon1->Hint().startsWith(qs("Враца\r\n"_cp)));
}

TEST_F(SettingsPanel, ForecastLinesComeBackAndASuccessfulRefreshReplacesThem) {
    // The broken city is already the selected one, so the first save does not change the city.
    // That is why its old lines come back, whereas a failed switch to another city replaces them
    // with "Няма информация".
    writeSettings(std::string("10\r\n8\r\n\xE4\xE0\r\nX\r\n") + feedUrl("/fault/empty") + "\r\n");
    TForm1& f = panelForm();
    f.Label7->setText("one");
    f.Label8->setText("two");
    f.Label9->setText("three");
    clickSettings(f);
    clickSettings(f);  // the refresh fails: the parked lines stay
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(f.Label7->text(), "one");
    EXPECT_EQ(f.Label8->text(), "two");
    EXPECT_EQ(f.Label9->text(), "three");
    clickSettings(f);
    f.ListBox1->setCurrentRow(0);
    clickSettings(f);
    EXPECT_EQ(f.Label7->text(), vratsaLine1());
}

TEST_F(SettingsPanel, SaveDropsAWaitingAddOrEdit) {
    writeSettings("10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n");
    TForm1& f = panelForm();
    clickSettings(f);
    f.Button1Click();
    // The name is typed but the add is never confirmed, so the save must leave the city out of the
    // file, the list and lastCityIndex. With "A" as the only user city the last index stays 8 and
    // the list has 9 rows.
    f.Edit1->setText("New");
    clickSettings(f);
    EXPECT_EQ(readSettings(), "10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n");
    EXPECT_EQ(lastCityIndex, 8);
    EXPECT_EQ(f.ListBox1->count(), 9);
    EXPECT_EQ(f.Button1->text(), qs("Добави град"_cp));
    EXPECT_TRUE(f.Button3->isEnabled());

    clickSettings(f);
    f.ListBox1->setCurrentRow(8);
    f.Button3Click();
    f.Edit1->setText("B");
    // The selection moves away while the edit is still waiting. The typed "B" must not reach
    // cityNames[8], and the save stores city 0, which the last part of the test relies on.
    f.ListBox1->setCurrentRow(0);
    clickSettings(f);
    EXPECT_EQ(cityNames[8], "A");
    EXPECT_EQ(f.Button3->text(), qs("Редактирай"_cp));
    EXPECT_TRUE(f.Button1->isEnabled());
    // The casts give the braced list a single element type, since buttons and edit fields are
    // different classes.
    for (QWidget* w : {static_cast<QWidget*>(f.Button1), static_cast<QWidget*>(f.Button3),
                       static_cast<QWidget*>(f.Edit1), static_cast<QWidget*>(f.Edit2)}) {
        EXPECT_TRUE(w->isHidden());
    }
    // The next edit starts afresh.
    clickSettings(f);
    // Row 0 is selected after the last save and is a built-in city, so a fresh edit is refused
    // with a message. An edit left over from before would not be refused like this.
    f.Button3Click();
    EXPECT_EQ(f.Button3->text(), qs("Редактирай"_cp));
    EXPECT_EQ(messages.back(), qs("Може да редактиирате само градове, които вие сте добавили!"_cp));
}

// A save that cannot be written says why in Bulgarian, and the status line says it failed; the
// panel closes anyway and the old file stays.
TEST_F(SettingsPanel, AFailedSaveIsToldInBulgarianAndInTheStatusLine) {
    const std::string file = "10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n";
    const std::filesystem::path kept = dir / "kept";
    const struct {
        const char* what;
        bool link;                      // the settings file is a link to `kept`
        // Each trouble runs once the form has read a good file, so start-up succeeds and only the
        // save fails. For the size limit the name in memory grows to 256 KiB against a limit of 64
        // KiB: the three setting lines fit, the city does not, and so the timer is already
        // switched off.
        std::function<void()> trouble;  // after start-up, before the save
        rlim_t sizeLimit;               // 0: none
        bool timerOn;                   // switched off once the setting lines were written
        QString box;
        QString status;
    } cases[] = {
        {"removed", false, [this] { std::filesystem::remove(settingsPath()); }, 0, true,
         qs("Настройките не бяха съхранени: файлът "_cp) + QString::fromStdString(settingsPath().string()) +
             qs(" е премахнат, докато програмата работи."_cp),
         qs("Не е съхранено: файлът липсва"_cp)},
        {"link to nothing", true, [&kept] { std::filesystem::remove(kept); }, 0, true,
         qs("Настройките не бяха съхранени: файлът "_cp) + QString::fromStdString(settingsPath().string()) +
             qs(" е символна връзка към „"_cp) + QString::fromStdString(kept.string()) +
             qs("“, където няма файл. Връзката е оставена, каквато е."_cp),
         qs("Не е съхранено: връзката не води до файл"_cp)},
        {"size limit", false, [] { cityNames[8] = std::string(256 * 1024, 'x'); }, 64 * 1024, false,
         qs("Настройките не бяха съхранени: надхвърля разрешения размер на файл. Старият файл е запазен."_cp),
         qs("Не е съхранено: надхвърля разрешения размер на файл"_cp)},
    };
    for (const auto& c : cases) {
        // The previous row may have left a file or a link here. Creating a link fails when the
        // path exists, and writing through an old link would touch its target instead of this
        // path.
        std::filesystem::remove(settingsPath());
        if (c.link) {
            writeFile(kept.string(), file);
            std::filesystem::create_symlink(kept, settingsPath());
        } else {
            writeSettings(file);
        }
        messages.clear();
        TForm1& f = recreateForm();
        panelForm();
        clickSettings(f);
        f.CheckBox1->setChecked(false);
        c.trouble();
        // Taken after the trouble, so the comparison at the end asks whether the save itself
        // changed anything, not whether the trouble did.
        const std::string before = readSettings();
        {
            // The block ends the limit before the checks and before the next row writes its files.
            // The optional lets a row run with no limit at all.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit > 0) limit.emplace(c.sizeLimit);
            clickSettings(f);
        }
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0], c.box) << c.what << ": " << messages[0].toStdString();
        EXPECT_EQ(f.Label11->text(), c.status) << c.what;
        EXPECT_LE(QFontMetrics(f.Label11->font()).horizontalAdvance(c.status), f.Label11->width())
            << c.what << ": the status does not fit its line";
        EXPECT_FALSE(panelOpen(f)) << c.what;
        EXPECT_EQ(f.Image5->toolTip(), qs("Настройка"_cp)) << c.what;
        EXPECT_EQ(f.Timer2->isActive(), c.timerOn) << c.what;
        EXPECT_EQ(readSettings(), before) << c.what;
        // is_symlink looks at the path itself and does not follow it, so a link whose target is
        // gone still counts. A save that put a plain file in place of the link would fail here.
        EXPECT_EQ(std::filesystem::is_symlink(settingsPath()), c.link) << c.what;
    }
}

// Another widget saved a city while this one's panel was open: the save takes it in, the list
// shows it and the status line says so.
TEST_F(SettingsPanel, ASaveTakesInTheCitiesAnotherWidgetSaved) {
    writeSettings("10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n");
    TForm1& f = panelForm();
    clickSettings(f);
    // Written behind the open form's back: "Алфа" is in the file but not yet in the form's list.
    // The save must write the new selection, 8, and still keep the added city, which becomes index
    // 9.
    writeSettings(std::string("10\r\n0\r\nда\r\nA\r\nhttp://a/\r\nАлфа\r\nАлфа\r\n"_cp));
    f.ListBox1->setCurrentRow(8);
    clickSettings(f);
    EXPECT_EQ(readSettings(), std::string("10\r\n8\r\nда\r\nA\r\nhttp://a/\r\nАлфа\r\nАлфа\r\n"_cp));
    EXPECT_EQ(lastCityIndex, 9);
    EXPECT_EQ(listEntries(f).back(), qs("Алфа"_cp));
    EXPECT_EQ(selectedEntry(f), 8);
    const QString status = f.Label11->text();
    // Only the beginning is compared, because more text may follow it in the status line.
    EXPECT_TRUE(status.startsWith(qs("Съхранено, с промени отвън"_cp))) << status.toStdString();
    EXPECT_TRUE(messages.empty());
}

// With the replace-by-rename save, "written" means in the new file: a failure before the third
// line is in leaves automatic refresh as it was, a failure after it leaves it switched.
TEST_F(SettingsPanel, AutomaticRefreshSwitchesOnceTheThirdLineIsWritten) {
    const std::string file = "10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n";
    const struct {
        rlim_t limit;
        // The new file starts with "10", "0" and "не", each with CR LF: 4 + 3 + 4 = 11 bytes. A
        // limit of 5 cuts it inside the second line, so the timer keeps running; a limit of 12
        // lets all three lines in and fails in the city after them, so the timer is off.
        bool stillOn;
    } cases[] = {{5, true}, {12, false}};
    for (const auto& c : cases) {
        writeSettings(file);
        TForm1& f = recreateForm();
        cityNames[8] = std::string(100, 'x');
        f.CheckBox1->setChecked(false);
        {
            const FileSizeLimit limit(c.limit);
            // Called directly and not through the glyph, so the exception reaches the test; a
            // failed save by click ends in a message box instead.
            EXPECT_ANY_THROW(f.saveSettings());
        }
        EXPECT_EQ(f.Timer2->isActive(), c.stillOn) << c.limit;
        EXPECT_EQ(readSettings(), file);
    }
}

TEST_F(SettingsPanel, WhileOpenTheOtherWaysInAskToSaveFirst) {
    TForm1& f = panelForm();
    clickSettings(f);
    for (auto refresh :
         {&TForm1::Timer2Timer, &TForm1::Image4Click, &TForm1::N3Click, &TForm1::N1Click, &TForm1::Button2Click}) {
        // Emptied before each handler, so that a text left by the previous one cannot pass for
        // this one's answer.
        f.Label11->clear();
        runAndWait(f, refresh);
        EXPECT_EQ(f.Label11->text(), qs("Моля, съхранете първо"_cp));
        EXPECT_EQ(f.Label2->text(), "??");
    }
    for (auto slide : {&TForm1::Image2DblClick, &TForm1::N5Click}) {
        f.Label11->clear();
        f.runHandler(slide);
        // The slide handlers ask with "запаметете" where the refreshes say "съхранете"; the two
        // texts are separate.
        EXPECT_EQ(f.Label11->text(), qs("Моля, запаметете първо"_cp));
        EXPECT_FALSE(f.Timer1->isActive());
    }
    f.runHandler(&TForm1::Label14Click);
    QApplication::processEvents();
    EXPECT_EQ(f.Label11->text(), qs("Съхранете преди да минимизирате"_cp));
    EXPECT_FALSE(f.isHidden());
    EXPECT_TRUE(panelOpen(f));
    clickSettings(f);
    EXPECT_FALSE(panelOpen(f));
    EXPECT_EQ(f.Label11->text(), qs("Съхранено"_cp));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsPanel, ExitWhileOpenSavesNothing) {
    TForm1& f = panelForm();
    clickSettings(f);
    f.UpDown1->Click(true);
    f.CheckBox1->setChecked(false);
    f.runHandler(&TForm1::Label13Click);
    // Lets events that the exit has queued run before the window's visibility is checked.
    QApplication::processEvents();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(readSettings(), "10\r\n0\r\n\xE4\xE0\r\n");
}

// A click on the glyph while the panel slides is ignored: the panel could slide back in with
// the settings open, and every way out again asks to save first.
TEST_F(SettingsPanel, ClickDuringASlideIsIgnored) {
    TForm1& f = panelForm();
    f.Image2DblClick();
    while (f.Timer1->isActive() && f.Image5->isHidden()) f.Timer1Timer();
    // The loop above stops once the glyph has appeared with the slide still going. Had the slide
    // already ended, the click would be an ordinary one and the test would prove nothing.
    ASSERT_TRUE(f.Timer1->isActive());
    clickSettings(f);
    EXPECT_FALSE(panelOpen(f));
    EXPECT_EQ(f.Image5->toolTip(), qs("Настройка"_cp));
    while (f.Timer1->isActive()) f.Timer1Timer();
    clickSettings(f);
    EXPECT_TRUE(panelOpen(f));
}

// The whole way with the mouse: slide out, open, pick a city and a speed, save.
TEST_F(SettingsPanel, PickingACityWithTheMouse) {
    TForm1& f = panelForm();
    QTest::mouseDClick(f.Image2, Qt::LeftButton, {}, QPoint(20, 20));
    // Here the timer runs by itself in the event loop, unlike in slideToRest, so the wait needs a
    // time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelExpanded && !f.Timer1->isActive(); }, 5000));
    QTest::mouseClick(f.Image5, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(panelOpen(f));
    QTest::mouseClick(f.UpDown1->UpButton(), Qt::LeftButton);
    // visualItemRect is in viewport coordinates, so the row has to be scrolled into view before a
    // click at its centre can hit it. The viewport gets the click because that is the widget an
    // item view takes mouse events on.
    f.ListBox1->scrollToItem(f.ListBox1->item(1));
    QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {},
                      f.ListBox1->visualItemRect(f.ListBox1->item(1)).center());
    // Aims at the box near the left edge; a QCheckBox does not react to clicks beyond its box and
    // caption, so the widget's centre would be less certain.
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton, {}, QPoint(5, f.CheckBox1->height() / 2));
    QTest::mouseClick(f.Image5, Qt::LeftButton, {}, QPoint(10, 10));
    // The click only starts the refresh, so the labels and the file are read after the work has
    // finished.
    ASSERT_TRUE(waitForWork(f));
    EXPECT_FALSE(panelOpen(f));
    EXPECT_EQ(f.Label10->text(), qs("София"_cp));
    EXPECT_EQ(f.Label2->text(), "5");
    EXPECT_EQ(readSettings(), "11\r\n1\r\n\xED\xE5\r\n");
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_TRUE(messages.empty());
}

}  // namespace
