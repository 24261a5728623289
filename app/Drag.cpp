// Dragging the frameless window by its handle or background, and the caption glyphs' colours.
#include <QCursor>
#include <QLabel>

#include "app/Controls.h"
#include "app/Globals.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"

namespace {

const QColor kRed(255, 0, 0);
const QColor kSilver(192, 192, 192);
const QColor kBlack(0, 0, 0);

}  // namespace

// The cursor is read from the desktop, afresh for each coordinate, never from the event.
void TForm1::FormMouseDown(Qt::MouseButton, QPoint) {
    dragging = true;
    dragStart_ = pos();
    dragOffsetX_ = QCursor::pos().x() - x();
    dragOffsetY_ = QCursor::pos().y() - y();
}

void TForm1::FormMouseMove(QPoint) {
    if (!dragging) return;
    move(QCursor::pos().x() - dragOffsetX_, y());
    move(x(), QCursor::pos().y() - dragOffsetY_);
    dragOffsetX_ = QCursor::pos().x() - x();
    dragOffsetY_ = QCursor::pos().y() - y();
}

void TForm1::FormMouseUp(Qt::MouseButton, QPoint) {
    // A click (for the menu, a double-click to slide) moves nothing and keeps nothing.
    const bool moved = dragging && pos() != dragStart_;
    dragging = false;
    if (moved) KeepWindowPlace();
}

void TForm1::Image2MouseDown(Qt::MouseButton button, QPoint pos) { FormMouseDown(button, pos); }
void TForm1::Image2MouseMove(QPoint pos) { FormMouseMove(pos); }
void TForm1::Image2MouseUp(Qt::MouseButton button, QPoint pos) { FormMouseUp(button, pos); }

void TForm1::Label13MouseEnter() { Label13->SetFontColor(kSilver); }
void TForm1::Label13MouseLeave() { Label13->SetFontColor(kRed); }
void TForm1::Label13MouseDown() { Label13->SetFontColor(kBlack); }
void TForm1::Label13MouseUp() { Label13->SetFontColor(kRed); }
void TForm1::Label14MouseEnter() { Label14->SetFontColor(kSilver); }
void TForm1::Label14MouseLeave() { Label14->SetFontColor(kRed); }
void TForm1::Label14MouseDown() { Label14->SetFontColor(kBlack); }
void TForm1::Label14MouseUp() { Label14->SetFontColor(kRed); }
void TForm1::Label15MouseEnter() { Label15->SetFontColor(kSilver); }
void TForm1::Label15MouseLeave() { Label15->SetFontColor(kRed); }
void TForm1::Label15MouseDown() { Label15->SetFontColor(kBlack); }
void TForm1::Label15MouseUp() { Label15->SetFontColor(kRed); }

void TForm1::Label14Click() {
    if (settingsPanelOpen()) {
        Label11->setText(qs("Съхранете преди да минимизирате"_cp));
        return;
    }
    TextTrayIcon1->Minimize();
}
