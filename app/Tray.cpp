// Tray icon, menus, closing and the about message.
#include <QApplication>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"

#include <QPushButton>

namespace {

// One line, within the balloon's 255 characters. The weather data's licence (CC BY 4.0) asks
// for the credit wherever it is shown; place names come from GeoNames through the place search.
constexpr std::string_view kAboutText =
    "Създател: разработчиците на Oblakin; Прогнозата е взета от Open-Meteo.com (CC BY 4.0), "
    "а местата, търсени по име, от GeoNames (CC BY 4.0)"_cp;

constexpr std::string_view kAboutTitle = "Относно Oblakin"_cp;

}  // namespace

void TForm1::TextTrayIcon1MinimizeToTray() { TextTrayIcon1->SetIconVisible(true); }

void TForm1::TextTrayIcon1DblClick() {
    TextTrayIcon1->Restore();
    TextTrayIcon1->SetIconVisible(false);
}

void TForm1::Oblakin1Click() { TextTrayIcon1DblClick(); }

void TForm1::TextTrayIcon1BalloonNotShown(const QString& title, const QString& text) {
    // No notification service took it: the about text as its box, as when no icon is shown;
    // the refresh's news where the window shows news.
    if (title == qs(kAboutTitle)) {
        showMessageBox(text);
    } else {
        Label11->setText(text);
    }
}

void TForm1::FormClose() { TextTrayIcon1->SetIconVisible(false); }

void TForm1::N2Click() { close(); }
void TForm1::N6Click() { close(); }
void TForm1::Label13Click() { close(); }

void TForm1::N4Click() { TextTrayIcon1->Minimize(); }

void TForm1::Label14Click() {
    if (settingsPanelOpen()) {
        Label11->setText(qs("Съхранете преди да минимизирате"_cp));
        return;
    }
    TextTrayIcon1->Minimize();
}

void TForm1::Button5Click() {
    if (TextTrayIcon1->IconVisible()) {
        TextTrayIcon1->ShowBalloon(qs(kAboutTitle), qs(kAboutText), 40);
    } else {
        showMessageBox(qs(kAboutText));
    }
}

void TForm1::Label15Click() { Button5->click(); }
void TForm1::Oblakin2Click() { Button5->click(); }
void TForm1::Oblakim1Click() { Button5->click(); }

void TForm1::BringBack() {
    if (isHidden() || isMinimized()) {
        runHandler(&TForm1::Oblakin1Click);
    } else {
        raise();
        activateWindow();
    }
}
