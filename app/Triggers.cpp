// The ways into a refresh: the 30-minute timer, the refresh tab and both menus. Each performs
// Button2's click from code (its handler directly, so that an error reaches the caller); the
// tray menu's balloon waits for that refresh's end.
#include "app/Controls.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"

void TForm1::Timer2Timer() { Button2Click(); }

void TForm1::Image4Click() { Button2Click(); }

void TForm1::N3Click() { Button2Click(); }

void TForm1::N1Click() {
    Button2Click();
    afterRefresh([this] {
        if (!forecastShown_) {
            // Refused or failed: say so rather than announce an update that did not happen.
            TextTrayIcon1->ShowBalloon(qs("Не е обновено"_cp),
                                       qs("Прогнозата за град "_cp) + Label10->text() + qs(" не беше обновена."_cp), 20);
            return;
        }
        const QString text = qs("Прогнозата за град "_cp) + Label10->text() +
                             qs(" беше обновена. Новата температура е "_cp) + Label6->text();
        TextTrayIcon1->ShowBalloon(qs("Обновено"_cp), text, 20);
    });
}
