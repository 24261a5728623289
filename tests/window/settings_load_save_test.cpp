// The settings file as the window reads and writes it: first start, damaged files, save.
#include <QCheckBox>
#include <QListWidget>
#include <QTimer>

#include <sys/stat.h>
#include <optional>

#include "FormFixture.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "settings/Catalogue.h"
#include "settings/SettingsFile.h"
#include "support/FileSizeLimit.h"

namespace {

// Starts the window on settings files in many states and compares three things: the controls, the
// collected messages and the bytes left on disk. Each test puts its file in place before the form
// is created, because creation is what reads it. The file holds three lines (the number shown in
// Label12, the index of the chosen city, a yes or no in CP1251) and then a name and a feed address
// for each user city. Whatever keeps the file from being read or made must still end in a working
// window, which the shared helper checks against the default lines.
class SettingsWindowTest : public FormFixture {
protected:
    // Creation went all the way, on the default lines and the built-in cities.
    static void expectStartedOnTheDefaults(const TForm1& f) {
        EXPECT_EQ(f.Image3->x(), 39);
        EXPECT_TRUE(f.Label13->isHidden());
        EXPECT_FALSE(panelExpandedAfterCreation(f));
        // Eight rows mean the built-in cities alone, with no user city taken from a file. A failed
        // ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(f.ListBox1->count(), 8);
        EXPECT_EQ(f.ListBox1->currentRow(), 0);
        EXPECT_EQ(f.Label10->text(), qs("Враца"_cp));
        EXPECT_EQ(f.Label12->text(), "10");
        EXPECT_TRUE(f.CheckBox1->isChecked());
        EXPECT_TRUE(f.Timer2->isActive());
        EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: Враца"_cp));
        EXPECT_EQ(selectedCityIndex, 0);
        EXPECT_FALSE(cityFeedUrls[0].empty());
    }
    // isHidden() tells whether the widget itself was hidden, so the answer holds even when the
    // window was never shown; isVisible() would be false then.
    static bool panelExpandedAfterCreation(const TForm1& f) { return !f.Image5->isHidden(); }
};

TEST_F(SettingsWindowTest, FirstStartCreatesTheDefaultFileAndSelectsVratsa) {
    TForm1& f = form();
    // The two bytes are "да" in CP1251. The built-in cities are not written out, so a fresh file
    // ends after its third line.
    EXPECT_EQ(readSettings(), std::string("10\r\n0\r\n\xE4\xE0\r\n"));
    ASSERT_EQ(f.ListBox1->count(), 8);
    EXPECT_EQ(f.ListBox1->item(5)->text(), qs("Стара Загора"_cp));
    EXPECT_EQ(f.ListBox1->currentRow(), 0);
    EXPECT_EQ(f.Label10->text(), qs("Враца"_cp));
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.Timer2->isActive());
    // 30 minutes in milliseconds: 30 * 60 * 1000.
    EXPECT_EQ(f.Timer2->interval(), 1800000);
    EXPECT_EQ(f.Label12->text(), "10");
    EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: Враца"_cp));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsWindowTest, StoredSettingsAndUserCitiesReachTheControls) {
    // In CP1251 the third line is "не" and the first city is "Дом". User cities follow the eight
    // built-in ones, so "Дом" gets row 8 and B row 9, the index stored here.
    writeSettings("13\r\n9\r\n\xED\xE5\r\n\xC4\xEE\xEC\r\nhttp://h/1\r\nB\r\nhttp://h/2\r\n");
    TForm1& f = form();
    EXPECT_EQ(f.Label12->text(), "13");
    EXPECT_FALSE(f.CheckBox1->isChecked());
    EXPECT_FALSE(f.Timer2->isActive());
    ASSERT_EQ(f.ListBox1->count(), 10);
    EXPECT_EQ(f.ListBox1->currentRow(), 9);
    EXPECT_EQ(f.Label10->text(), "B");
    EXPECT_EQ(f.ListBox1->item(8)->text(), qs("Дом"_cp));
    EXPECT_EQ(selectedCityIndex, 9);
    EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: B"_cp));
}

TEST_F(SettingsWindowTest, ADamagedFileIsReportedAndStartUpCompletes) {
    // Two lines are bad: "fast" is no number, and index 12 is past the last city, as 8 built-in
    // and 1 user city give rows 0 to 8. One message covers the file, each bad line falls back to
    // its default, and city A is still loaded.
    const std::string file = "fast\r\n12\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n";
    writeSettings(file);
    TForm1& f = form();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(qs("повреден"_cp))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("fast")) << messages[0].toStdString();
    EXPECT_EQ(f.Label12->text(), "10");
    EXPECT_EQ(f.ListBox1->count(), 9);
    EXPECT_EQ(f.ListBox1->currentRow(), 0);
    EXPECT_EQ(f.Label10->text(), qs("Враца"_cp));
    EXPECT_TRUE(f.Label13->isHidden());  // the steps after the settings still ran
    EXPECT_EQ(f.Image3->x(), 39);
    EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: Враца"_cp));
    // Start-up does not write its fallbacks back, so the user's damaged text is still there to
    // mend.
    EXPECT_EQ(readSettings(), file);
}

TEST_F(SettingsWindowTest, SaveWritesWhatTheControlsShow) {
    writeSettings("10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n");
    TForm1& f = form();
    f.Label12->setText("17");
    f.CheckBox1->setChecked(false);
    // Only the global index is changed, not the list's row, and the save takes its second line
    // from it.
    selectedCityIndex = 8;
    f.saveSettings();
    EXPECT_EQ(readSettings(), "17\r\n8\r\n\xED\xE5\r\nA\r\nhttp://a/\r\n");
    EXPECT_EQ(recreateForm().Label10->text(), "A");
}

TEST_F(SettingsWindowTest, SaveFailsWhenTheFileWasRemoved) {
    TForm1& f = form();
    std::filesystem::remove(settingsPath());
    // A save needs the file to be there already: it throws and does not create a new one.
    EXPECT_ANY_THROW(f.saveSettings());
    EXPECT_FALSE(std::filesystem::exists(settingsPath()));
}

// A settings link that leads nowhere is named in the notice and left as it is.
TEST_F(SettingsWindowTest, ALinkToNothingIsReportedAndLeftAlone) {
    std::filesystem::create_directories(settingsPath().parent_path());
    std::filesystem::create_symlink("dotfiles/oblak", settingsPath());
    expectStartedOnTheDefaults(form());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(qs(" е символна връзка към „dotfiles/oblak“, където няма файл."_cp)))
        << messages[0].toStdString();
    // is_symlink() looks at the link itself. Writing the defaults through the link would have
    // created its target, and replacing it would have left a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(settingsPath()));
    EXPECT_EQ(std::filesystem::read_symlink(settingsPath()), "dotfiles/oblak");
}

// Start-up goes on when no settings file can be made: a Bulgarian message, then the window as
// on a first start.
TEST_F(SettingsWindowTest, StartUpGoesOnWhenTheFileCannotBeCreated) {
    // "config" is made a regular file below, so no folder can be created at that path.
    const std::filesystem::path underAFile = dir / "config" / "Nastroiki_za_Oblakin.oblak";
    const struct {
        const char* what;
        std::filesystem::path file;
        bool fullDisk;
        std::string text;
    } cases[] = {
        {"a directory in its place", settingsPath(), false,
         std::string("не може да бъде прочетен: на негово място има папка"_cp)},
        {"its folder cannot be made", underAFile, false,
         std::string("не може да бъде създаден: папката му не съществува"_cp)},
        {"a full disk", settingsPath(), true,
         std::string("не може да бъде създаден: надхвърля разрешения размер на файл"_cp)},
    };
    // The empty directory serves the first case and stays during the second, which uses another
    // path. The third removes it, so that creating the file is really tried and stopped by the
    // size limit.
    std::filesystem::create_directory(settingsPath());
    std::ofstream(dir / "config") << "a file where the folder should be";
    for (const auto& c : cases) {
        if (c.fullDisk) std::filesystem::remove(settingsPath());
        messages.clear();
        std::optional<FileSizeLimit> limit;
        if (c.fullDisk) limit.emplace(0);
        TForm1 f({c.file.string(), (dir / "run").string()}, [this](const QString& text) { messages.push_back(text); });
        // The limit covers the form's creation only; lifted here, it cannot disturb what the
        // checks below may write.
        limit.reset();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_TRUE(messages[0].contains(qs(c.text))) << messages[0].toStdString();
        expectStartedOnTheDefaults(f);
    }
    EXPECT_FALSE(std::filesystem::exists(settingsPath()));
    // "config" is one of the two entries; a leftover file beside it would make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

// A file that is there but is no settings file (too large, a FIFO, a device) is reported and
// left alone; the program runs on the defaults until the user saves over it.
TEST_F(SettingsWindowTest, FileThatCannotBeReadIsLeftAloneUntilTheUserSaves) {
    // A well-formed file apart from its size: the other lines and line ends add 16 bytes to an
    // address that already fills the limit. Index 8 would select city A, so row 0 shows that
    // nothing was taken from it.
    const std::string big = "10\r\n8\r\n\xE4\xE0\r\nA\r\n" + std::string(kMaxSettingsFileSize, 'u') + "\r\n";
    writeSettings(big);
    TForm1& f = form();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(qs("не може да бъде прочетен: по-голям е от 1 MiB"_cp)))
        << messages[0].toStdString();
    expectStartedOnTheDefaults(f);
    EXPECT_EQ(readSettings(), big);
    f.saveSettings();
    // City A is gone, since it was never loaded and the save writes only what the window holds.
    EXPECT_EQ(readSettings(), "10\r\n0\r\n\xE4\xE0\r\n");

    dropForm();
    std::filesystem::remove(settingsPath());
    // Opening a FIFO for plain reading blocks until a writer comes, and none does here, so
    // start-up has to notice the file's type or it would hang.
    ASSERT_EQ(::mkfifo(settingsPath().c_str(), 0600), 0);
    messages.clear();
    expectStartedOnTheDefaults(form());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(qs("не е обикновен файл"_cp)));
    EXPECT_EQ(std::filesystem::status(settingsPath()).type(), std::filesystem::file_type::fifo);
}

TEST_F(SettingsWindowTest, ABadLineIsQuotedShort) {
    writeSettings(std::string(5000, 'z') + "\r\n0\r\n\xE4\xE0\r\n");
    form();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QString(40, 'z') + QString::fromUtf8("…")));
    // The check above would also pass with a longer run of z before the ellipsis; this one caps
    // the quote at 40 characters.
    EXPECT_FALSE(messages[0].contains(QString(41, 'z')));
}

}  // namespace
