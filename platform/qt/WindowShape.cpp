#include "platform/qt/WindowShape.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <limits>
#include <vector>

// Xlib last: its macros (None, Bool, Status ...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

bool SetNativeWindowShape(QWidget& window, const QRegion& deviceRegion) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    std::vector<XRectangle> rects;
    rects.reserve(static_cast<std::size_t>(deviceRegion.rectCount()));
    constexpr int kMax = std::numeric_limits<short>::max();
    for (const QRect& r : deviceRegion) {
        if (r.x() > kMax || r.y() > kMax) continue;
        rects.push_back({static_cast<short>(r.x()), static_cast<short>(r.y()), static_cast<unsigned short>(r.width()),
                         static_cast<unsigned short>(r.height())});
    }
    // QRegion keeps its rectangles in y-x bands, as the server wants them.
    // The QWindow's id, not the widget's: Qt may make the X window anew under the same QWindow
    // while the widget still holds the old id.
    const WId id = window.windowHandle() ? window.windowHandle()->winId() : window.winId();
    XShapeCombineRectangles(display, static_cast<::Window>(id), ShapeBounding, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, YXBanded);
    // Hand the request to the connection now, so that it reaches the server before the frame
    // that Qt sends next on the same connection.
    XFlush(display);
    return true;
}
