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

// What start-up has to tell about the file; empty when all went well.
QString FileProblemText(const std::string& path, const LoadedSettings& s) {
    const QString file = qs("Файлът с настройките "_cp) + QString::fromStdString(path);
    switch (s.state) {
    case SettingsFileState::NotCreated:
        return file + qs(" не може да бъде създаден: "_cp) + qs(s.reason) +
               qs(". Програмата работи с настройките по подразбиране."_cp);
    case SettingsFileState::Unreadable:
        return file + qs(" не може да бъде прочетен: "_cp) + qs(s.reason) +
               qs(". Програмата работи с настройките по подразбиране. Файлът остава какъвто е, докато не "
                  "запазите настройките."_cp);
    case SettingsFileState::DanglingLink:
        return file + qs(" е символна връзка към „"_cp) + QString::fromStdString(s.linkTarget) +
               qs("“, където няма файл. Програмата работи с настройките по подразбиране. Връзката остава, "
                  "каквато е; настройките ще се запазват, когато тя води до файл."_cp);
    case SettingsFileState::Read:
    case SettingsFileState::Created:
        break;
    }
    if (s.problems.empty()) return {};
    std::string joined;
    for (const std::string& p : s.problems) joined += (joined.empty() ? "" : "; ") + p;
    return file + qs(" е повреден: "_cp) + qs(joined) +
           qs(". Файлът остава какъвто е, докато не запазите настройките."_cp);
}

}  // namespace

void TForm1::loadSettings() {
    const LoadedSettings s = LoadSettingsFile(paths_.settingsFile);
    UpDown1->SetPosition(s.slideSpeed);
    Label12->setText(QString::number(UpDown1->Position()));
    selectedCityIndex = s.selectedCityIndex;
    CheckBox1->setChecked(s.autoRefresh);
    if (s.autoRefresh) Timer2->start();
    ListBox1->clear();
    for (int i = 0; i <= lastCityIndex; ++i) ListBox1->addItem(qs(cityNames[i]));
    ListBox1->setCurrentRow(selectedCityIndex);
    if (const QString problem = FileProblemText(paths_.settingsFile, s); !problem.isEmpty()) showMessageBox(problem);
}

void TForm1::saveSettings() {
    // Automatic refresh follows the check box as soon as the setting lines are written, before
    // the user cities: a failure after that point leaves it switched.
    SaveSettingsFile(paths_.settingsFile, {cp(Label12->text()), selectedCityIndex, CheckBox1->isChecked()}, [this] {
        if (!CheckBox1->isChecked()) {
            Timer2->stop();
        } else if (!Timer2->isActive()) {
            Timer2->start();
        }
    });
}
