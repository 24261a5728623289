#pragma once
// The shape of a top-level window in device pixels, set on the X server directly.
//
// QWidget::setMask takes logical pixels and scales each rectangle, which at a fractional
// scale (1.25, 1.5) cannot describe the device pixels that were actually painted; the colour
// key needs them exactly.
#include <QRegion>

class QWidget;

// Sets the window's bounding (and so input) shape to deviceRegion, in the window's device
// pixels, ahead of any drawing requested after this call. False where the platform is not
// X11 (the caller falls back to QWidget::setMask).
bool SetNativeWindowShape(QWidget& window, const QRegion& deviceRegion);
