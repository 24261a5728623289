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

namespace {

void OpenPanel(TForm1& f) {
    f.Image5->setToolTip(qs("Запамети"_cp));
    f.Image5->AssignPicture(*f.Image6);
    f.savedForecastLines = {f.Label7->text(), f.Label8->text(), f.Label9->text()};
    f.Label7->setText(qs("Скорост на показване/скриване:"_cp));
    f.Label8->setText(qs("Град:"_cp));
    f.Label9->setText(QString());
    for (QWidget* w : std::initializer_list<QWidget*>{f.UpDown1, f.Label12, f.CheckBox1, f.ListBox1, f.Button1,
                                                      f.Button3, f.Button4}) {
        w->show();
    }
}

void SaveAndClosePanel(TForm1& f) {
    for (int i = 0; i <= lastCityIndex; ++i) {
        if (const QListWidgetItem* item = f.ListBox1->item(i); item && item->isSelected()) selectedCityIndex = i;
    }
    f.Label10->setText(qs(cityNames.at(static_cast<std::size_t>(selectedCityIndex))));
    f.TextTrayIcon1->SetHint(qs("Прогноза за град: "_cp) + f.Label10->text());
    f.Image5->setToolTip(qs("Настройка"_cp));
    f.Image5->AssignPicture(*f.Image7);
    f.Label7->setText(f.savedForecastLines[0]);
    f.Label8->setText(f.savedForecastLines[1]);
    f.Label9->setText(f.savedForecastLines[2]);
    f.Button1->setEnabled(true);
    f.Button3->setEnabled(true);
    f.Button1->setText(qs("Добави град"_cp));
    f.Button3->setText(qs("Редактирай"_cp));
    for (QWidget* w : std::initializer_list<QWidget*>{f.UpDown1, f.CheckBox1, f.Label12, f.ListBox1, f.Button1,
                                                      f.Button3, f.Button4, f.Edit1, f.Edit2}) {
        w->hide();
    }

    // An error the refresh does not answer itself ends the save here: nothing is written.
    f.Button2Click();

    f.Label11->setText(qs("Съхраняване..."_cp));
    f.repaintNow();
    f.saveSettings();
    f.Label11->setText(qs("Съхранено"_cp));
    f.repaintNow();
}

}  // namespace

void TForm1::Image5Click() {
    // Mid-slide the glyph may be clicked, but a panel that slides back in with the settings
    // open could not be brought out again (the slide refuses until they are saved).
    if (Timer1->isActive()) return;
    if (Label12->isHidden()) {
        OpenPanel(*this);
    } else {
        editedCityIndex_ = -1;
        SaveAndClosePanel(*this);
    }
}
