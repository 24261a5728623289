// Dragging the frameless window by its handle or background.
#include <QCursor>

#include "app/Globals.h"
#include "app/TForm1.h"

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
    // Measured again from where the window really landed. If the move was not carried out exactly,
    // the next one starts from the actual position instead of jumping.
    dragOffsetX_ = QCursor::pos().x() - x();
    dragOffsetY_ = QCursor::pos().y() - y();
}

void TForm1::FormMouseUp(Qt::MouseButton, QPoint) {
    // A click (for the menu, a double-click to slide) moves nothing and keeps nothing.
    const bool moved = dragging && pos() != dragStart_;
    dragging = false;
    if (moved) KeepWindowPlace();
}

// The handle covers the window's background, so it passes its mouse events on to the same drag
// state.
void TForm1::Image2MouseDown(Qt::MouseButton button, QPoint pos) { FormMouseDown(button, pos); }
void TForm1::Image2MouseMove(QPoint pos) { FormMouseMove(pos); }
void TForm1::Image2MouseUp(Qt::MouseButton button, QPoint pos) { FormMouseUp(button, pos); }
