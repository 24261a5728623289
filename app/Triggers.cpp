// The ways into a refresh: the 30-minute timer, the refresh tab and both menus. Each performs
// Button2's click from code (its handler directly, so that an error reaches the caller).
#include <optional>

#include "app/Controls.h"
#include "app/RefreshEndTexts.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"

void TForm1::Timer2Timer() { Button2Click(); }

void TForm1::Image4Click() { Button2Click(); }

void TForm1::N3Click() { Button2Click(); }

void TForm1::N1Click() {
    Button2Click();
    // Refused, failed or an old forecast: no claim of an update that did not happen.
    const TTextTrayIcon::Balloon balloon =
        refreshBalloon(forecastShown_ ? std::optional(shownAge_) : std::nullopt, Label10->text(), Label6->text());
    TextTrayIcon1->ShowBalloon(balloon.title, balloon.text, balloon.seconds);
}
