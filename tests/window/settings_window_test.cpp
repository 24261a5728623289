// The settings file as the window reads and writes it: first start, damaged files, save.
#include <QCheckBox>
#include <QListWidget>
#include <QTimer>

#include "FormFixture.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "settings/Catalogue.h"

namespace {

// Checks both directions between the settings file and the window: what start-up makes of a
// missing, a good or a damaged file, and what saveSettings writes when called directly, without
// opening the panel. The file holds the speed, the selected city's index and "да" or "не" for
// automatic refresh in windows-1251, then a name and an address for each user city.
class SettingsWindowTest : public FormFixture {};

TEST_F(SettingsWindowTest, FirstStartCreatesTheDefaultFileAndSelectsVratsa) {
    TForm1& f = form();
    EXPECT_EQ(readSettings(), std::string("10\r\n0\r\n\xE4\xE0\r\n"));
    ASSERT_EQ(f.ListBox1->count(), 8);
    EXPECT_EQ(f.ListBox1->item(5)->text(), qs("Стара Загора"_cp));
    EXPECT_EQ(f.ListBox1->currentRow(), 0);
    EXPECT_EQ(f.Label10->text(), qs("Враца"_cp));
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.Timer2->isActive());
    // In milliseconds: 30 minutes.
    EXPECT_EQ(f.Timer2->interval(), 1800000);
    EXPECT_EQ(f.Label12->text(), "10");
    EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: Враца"_cp));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsWindowTest, StoredSettingsAndUserCitiesReachTheControls) {
    // Two user cities follow the eight built-in ones as rows 8 and 9, so index 9 selects "B".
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
    // The speed is no number and index 12 lies past the last row, 8. One message covers the file,
    // the defaults 10 and 0 apply, the user city is still loaded and the file is left as it was.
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
    EXPECT_TRUE(f.Label13->isHidden());     // the steps after the settings still ran
    EXPECT_EQ(f.Image3->x(), 39);
    EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: Враца"_cp));
    EXPECT_EQ(readSettings(), file);
}

TEST_F(SettingsWindowTest, SaveWritesWhatTheControlsShow) {
    writeSettings("10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n");
    TForm1& f = form();
    f.Label12->setText("17");
    f.CheckBox1->setChecked(false);
    // The save takes the city from this global, so setting it is enough and the list is not
    // touched.
    selectedCityIndex = 8;
    f.saveSettings();
    EXPECT_EQ(readSettings(), "17\r\n8\r\n\xED\xE5\r\nA\r\nhttp://a/\r\n");
    EXPECT_EQ(recreateForm().Label10->text(), "A");
}

TEST_F(SettingsWindowTest, SaveFailsWhenTheFileWasRemoved) {
    TForm1& f = form();
    std::filesystem::remove(settingsPath());
    // A save must not bring a removed file back.
    EXPECT_ANY_THROW(f.saveSettings());
    EXPECT_FALSE(std::filesystem::exists(settingsPath()));
}

}  // namespace
