// The window stays where the user put it: the place after a drag is kept in a state file and
// taken again at the next start, if the handle would still be on a screen.
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "settings/WindowPlace.h"

namespace {

// The desktop as it is now: every screen's area, in desktop pixels.
QRegion Desktop() {
    QRegion desktop;
    for (const QScreen* screen : QGuiApplication::screens()) desktop += screen->geometry();
    return desktop;
}

}  // namespace

void TForm1::RestoreWindowPlace() {
    if (paths_.windowPlaceFile.empty()) return;
    const std::optional<WindowPlace> place = ReadWindowPlace(paths_.windowPlaceFile);
    if (!place) return;  // missing or damaged: the design's place, and no word about it
    keptPlace_ = place;
    // A screen unplugged since, or a smaller desktop: the whole handle must show, or the user
    // could not take hold of the window again.
    const QRect handle = Image2->geometry().translated(place->left, place->top);
    if (!QRegion(handle).subtracted(Desktop()).isEmpty()) return;
    move(place->left, place->top);
}

void TForm1::KeepWindowPlace() {
    if (paths_.windowPlaceFile.empty()) return;
    const WindowPlace place{x(), y()};
    if (keptPlace_ == place) return;
    // A place that cannot be kept is not worth a word in the middle of a drag: the window
    // stays where it is, and the old file, if any, stays whole.
    if (WriteWindowPlace(paths_.windowPlaceFile, place) == 0) keptPlace_ = place;
}
