// The window's side of the settings file: applying what was read to the controls, and saving
// what the controls show.
#include <QCheckBox>
#include <QListWidget>
#include <QTimer>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "settings/Catalogue.h"
#include "settings/SettingsFile.h"

namespace {

// The problems are Windows-1251 and go through qs, while the path is read as UTF-8, so they are
// converted separately.
QString DamagedFileText(const std::string& path, const std::vector<std::string>& problems) {
    std::string joined;
    for (const std::string& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    return qs("Файлът с настройките "_cp) + QString::fromStdString(path) + qs(" е повреден: "_cp) + qs(joined) +
           qs(". Файлът остава какъвто е, докато не запазите настройките."_cp);
}

}  // namespace

void TForm1::loadSettings() {
    // Comes first, because it also fills the catalogue that the list below is built from.
    const LoadedSettings s = LoadSettingsFile(paths_.settingsFile);
    UpDown1->SetPosition(s.slideSpeed);
    // Shows the position the control took, and this text is what saveSettings later writes as the
    // speed.
    Label12->setText(QString::number(UpDown1->Position()));
    selectedCityIndex = s.selectedCityIndex;
    CheckBox1->setChecked(s.autoRefresh);
    if (s.autoRefresh) Timer2->start();
    ListBox1->clear();
    for (int i = 0; i <= lastCityIndex; ++i) ListBox1->addItem(qs(cityNames[i]));
    // The row can only be selected once the items are in the list.
    ListBox1->setCurrentRow(selectedCityIndex);
    if (!s.problems.empty()) showMessageBox(DamagedFileText(paths_.settingsFile, s.problems));
}

void TForm1::saveSettings() {
    // An EInOutError from a file that cannot be opened passes on to the caller.
    SaveSettingsFile(paths_.settingsFile, {cp(Label12->text()), selectedCityIndex, CheckBox1->isChecked()});
}
