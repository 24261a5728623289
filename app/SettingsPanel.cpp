// The settings panel: a mode of the slide-out panel that shows the speed, the city list and the
// automatic refresh instead of the forecast; leaving it always saves.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"
#include "settings/Catalogue.h"
#include "settings/SettingsFile.h"

bool TForm1::settingsPanelOpen() const {
    return !Label12->isHidden() && !UpDown1->isHidden() && Image5->toolTip() == qs("Запамети"_cp);
}

void TForm1::openSettingsPanel() {
    Image5->setToolTip(qs("Запамети"_cp));
    Image5->AssignPicture(*Image6);
    savedForecastLines = {Label7->text(), Label8->text(), Label9->text()};
    Label7->setText(qs("Скорост на показване/скриване:"_cp));
    Label8->setText(qs("Град:"_cp));
    Label9->setText(QString());
    for (QWidget* w :
         std::initializer_list<QWidget*>{UpDown1, Label12, CheckBox1, ListBox1, Button1, Button3, Button4}) {
        w->show();
    }
}

void TForm1::saveAndCloseSettingsPanel() {
    for (int i = 0; i <= lastCityIndex; ++i) {
        if (const QListWidgetItem* item = ListBox1->item(i); item && item->isSelected()) selectedCityIndex = i;
    }
    Label10->setText(qs(cityNames.at(static_cast<std::size_t>(selectedCityIndex))));
    TextTrayIcon1->SetHint(qs("Прогноза за град: "_cp) + Label10->text());
    Image5->setToolTip(qs("Настройка"_cp));
    Image5->AssignPicture(*Image7);
    Label7->setText(savedForecastLines[0]);
    Label8->setText(savedForecastLines[1]);
    Label9->setText(savedForecastLines[2]);
    Button1->setEnabled(true);
    Button3->setEnabled(true);
    Button1->setText(qs("Добави град"_cp));
    Button3->setText(qs("Редактирай"_cp));
    for (QWidget* w : std::initializer_list<QWidget*>{UpDown1, CheckBox1, Label12, ListBox1, Button1, Button3, Button4,
                                                      Edit1, Edit2}) {
        w->hide();
    }

    // An error the refresh does not answer itself ends the save there: nothing is written. A
    // window closed before the refresh ends still writes the file.
    Button2Click();
    afterRefresh([this] { saveAfterRefresh(); }, true);
}

void TForm1::saveAfterRefresh() {
    // A refresh that failed is still told once the save is done: the numbers on screen are not
    // the new city's. So is an old forecast shown as such: they are not new.
    const QString refreshFailure = forecastShown_ && !shownAge_.kept ? QString() : Label11->text();

    Label11->setText(qs("Съхраняване..."_cp));
    repaintNow();
    QString note;
    try {
        note = saveSettings();
    } catch (const ESettingsNotSaved& e) {
        // The status line says it too, so that it never keeps saying the save is under way.
        Label11->setText(qs(e.status));
        repaintNow();
        showMessageBox(QString::fromUtf8(e.what()));
        return;
    }
    const QString saved = qs("Съхранено"_cp) + note;
    Label11->setText(refreshFailure.isEmpty() ? saved : saved + qs(". "_cp) + refreshFailure);
    repaintNow();
}

void TForm1::Image5Click() {
    // Mid-slide the glyph may be clicked, but a panel that slides back in with the settings
    // open could not be brought out again (the slide refuses until they are saved).
    if (Timer1->isActive()) return;
    // A refresh that runs shows its outcome first: over the open panel it would overwrite the
    // panel's captions, and the save's own refresh would be refused.
    if (refreshRunning_) {
        Label11->setText(qs("Изчакайте края на подновяването"_cp));
        return;
    }
    if (!settingsPanelOpen()) {
        openSettingsPanel();
    } else {
        editedCityIndex_ = -1;
        saveAndCloseSettingsPanel();
    }
}
