// The slide-out panel: a timer moves the 21 panel controls out of the handle and back.
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "app/Controls.h"
#include "app/Globals.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"

namespace {

int DesktopWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry().width() : 0;
}

}  // namespace

void TForm1::Image2DblClick() {
    if (settingsPanelOpen()) {
        Label11->setText(qs("Моля, запаметете първо"_cp));
        return;
    }
    // A running slide is left alone; otherwise panelExpanded decides the direction.
    if (!Timer1->isActive()) Timer1->start();
}

void TForm1::N5Click() { Image2DblClick(); }

void TForm1::Timer1Timer() {
    const int handleRight = Image2->x() + Image2->width();
    auto moveAll = [this](int by) {
        for (QWidget* c : PanelControls()) c->move(c->x() + by, c->y());
    };
    if (!panelExpanded) {
        // The glyphs appear only once clear of the handle; until then they would show on top of
        // its edge.
        if (Image5->x() >= handleRight) {
            for (QWidget* w : {static_cast<QWidget*>(Image5), static_cast<QWidget*>(Label14),
                               static_cast<QWidget*>(Label15), static_cast<QWidget*>(Label13)}) {
                w->show();
            }
        }
        moveAll(UpDown1->Position());
        if (Image3->x() >= handleRight + 4) {
            Timer1->stop();
            panelExpanded = true;
        }
    }
    // Not an else: the tick that completes the slide out runs this block too and takes one step
    // back. With the handle's right edge at 360 and a step of 10, Image3 goes from 39 to 369,
    // passes the limit of 364 and rests at 359.
    if (panelExpanded) {
        if (handleRight >= Image5->x()) {
            for (QWidget* w : {static_cast<QWidget*>(Image5), static_cast<QWidget*>(Label13),
                               static_cast<QWidget*>(Label14), static_cast<QWidget*>(Label15)}) {
                w->hide();
            }
        }
        moveAll(-UpDown1->Position());
        if (Image3->x() <= 10) {
            Timer1->stop();
            panelExpanded = false;
        }
    }
    // Near the right edge the window gives way by one step per tick. On a 1920 pixel desktop with
    // widths 289 and 26 the limit is 1595.
    if (DesktopWidth() - Image3->width() - Image4->width() - 10 < x() + handleRight) {
        move(x() - UpDown1->Position(), y());
    }
}

void TForm1::UpDown1Changing(bool, bool& allowChange) {
    allowChange = true;
    // saveSettings takes the speed from this label's text, so the label has to follow the control.
    Label12->setText(QString::number(UpDown1->Position()));
}
