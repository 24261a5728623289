// The colour key: the window's shape follows the pixels it paints, frame by frame. Where a
// compositor draws the desktop (and may ignore the shape), key pixels are also painted clear.
#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/ColourKey.h"
#include "app/Controls.h"
#include "app/Globals.h"
#include "app/TForm1.h"
#include "platform/qt/DisplayServer.h"
#include "platform/qt/WindowShape.h"

namespace {

// The topmost child, painted after every other: it turns the key colour that they painted into
// clear pixels of the window's (ARGB) backing store, so a compositor shows the desktop there.
class KeyColourToAlpha : public QWidget {
public:
    explicit KeyColourToAlpha(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        raise();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QBackingStore* store = window()->backingStore();
        auto* image = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
        if (!image || !image->hasAlphaChannel()) return;
        const qreal dpr = image->devicePixelRatio();
        const QRect device = QRect(QPoint(static_cast<int>(std::floor(event->rect().left() * dpr)),
                                          static_cast<int>(std::floor(event->rect().top() * dpr))),
                                   QPoint(static_cast<int>(std::ceil((event->rect().right() + 1) * dpr)) - 1,
                                          static_cast<int>(std::ceil((event->rect().bottom() + 1) * dpr)) - 1))
                                 .translated(mapTo(window(), QPoint()) * dpr)
                                 .intersected(image->rect());
        // Opaque clGreen is the same premultiplied or not.
        for (int y = device.top(); y <= device.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image->scanLine(y));
            for (int x = device.left(); x <= device.right(); ++x) {
                if (row[x] == TForm1::kColourKey) row[x] = 0;
            }
        }
    }
};

bool SeeThroughByAlpha() {
    // Wayland compositors always composite; on X11 one runs when it owns _NET_WM_CM_S<n>.
    return QGuiApplication::platformName() == QLatin1String("wayland") || CompositorRuns();
}

}  // namespace

void TForm1::prepareSeeThrough() {
    if (!SeeThroughByAlpha()) return;
    setAttribute(Qt::WA_TranslucentBackground);
    keyToAlpha_ = new KeyColourToAlpha(this);
}

QRegion RegionOfNonKeyPixels(const QImage& image) {
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs, previousRuns;
    std::size_t bandStart = 0;  // index in rects of the band the previous row extended
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        runs.clear();
        for (int x = 0, w = image.width(); x < w;) {
            while (x < w && (row[x] | 0xFF000000u) == TForm1::kColourKey) ++x;
            const int start = x;
            while (x < w && (row[x] | 0xFF000000u) != TForm1::kColourKey) ++x;
            if (x > start) runs.emplace_back(start, x - start);
        }
        if (!runs.empty() && runs == previousRuns) {
            for (std::size_t i = bandStart; i < rects.size(); ++i) rects[i].setHeight(rects[i].height() + 1);
        } else {
            bandStart = rects.size();
            for (const auto& [x, w] : runs) rects.emplace_back(x, y, w, 1);
        }
        previousRuns.swap(runs);
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

QRegion TForm1::RenderColourKeyShape() {
    const qreal dpr = devicePixelRatioF();
    QImage image(QSize(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr))),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(kColourKey);

    // The panel shows its controls only as far as the refresh tab, unless it is out and at rest.
    const bool panelOutAtRest = panelExpanded && !Timer1->isActive();
    const int panelRight = Image4->x() + Image4->width();
    const auto panel = PanelControls();
    {
        // Controls one by one in their stacking order over the key colour: rendering the window
        // itself would be clipped to the shape already set.
        QPainter painter(&image);
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow() || w->isHidden() || w == keyToAlpha_) continue;
            QRegion source;  // all of it
            if (!panelOutAtRest && std::find(panel.begin(), panel.end(), w) != panel.end()) {
                if (w->x() >= panelRight) continue;
                if (w->x() + w->width() > panelRight) source = QRect(0, 0, panelRight - w->x(), w->height());
            }
            w->render(&painter, w->pos(), source, QWidget::DrawChildren);
        }
    }
    return RegionOfNonKeyPixels(image);
}

WId TForm1::nativeWindow() const { return windowHandle() ? windowHandle()->winId() : 0; }

void TForm1::applyShape(const QRegion& deviceShape) {
    const WId native = nativeWindow();
    if (deviceShape == shape_ && !shape_.isEmpty() && native == shapedWindow_) return;
    shape_ = deviceShape;
    shapedWindow_ = native;
    if (SetNativeWindowShape(*this, shape_)) return;
    // Elsewhere only logical pixels can be given: exact at a pixel ratio of 1, else the logical
    // pixels that the device pixels touch.
    const qreal dpr = devicePixelRatioF();
    if (dpr == 1.0) {
        setMask(shape_);
        return;
    }
    QRegion logical;
    for (const QRect& r : shape_) {
        logical +=
            QRect(QPoint(static_cast<int>(std::floor(r.left() / dpr)), static_cast<int>(std::floor(r.top() / dpr))),
                  QPoint(static_cast<int>(std::ceil((r.right() + 1) / dpr)) - 1,
                         static_cast<int>(std::ceil((r.bottom() + 1) / dpr)) - 1));
    }
    setMask(logical);
}

void TForm1::UpdateColourKeyMask() { applyShape(RenderColourKeyShape()); }

template <class Paint>
bool TForm1::paintFrame(Paint paint) {
    if (inFrame_) return paint();
    inFrame_ = true;
    // Qt makes the X window anew under the same QWindow (shown again after the stay-on-top flag
    // was asked for anew, on a return from the tray) and tells the widget nothing; the first
    // expose of the new one comes here before anything is painted on it.
    if (nativeWindow() != shapedWindow_) reshapeNativeWindow();
    const QRegion next = RenderColourKeyShape();
    // Shown before and after: only pixels that neither frame paints in the key colour.
    if (next != shape_) applyShape(shape_.intersected(next));
    shapeAtPaint_ = shape_;
    const bool handled = paint();
    applyShape(next);
    inFrame_ = false;
    return handled;
}

bool TForm1::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::UpdateRequest:
        // Every repaint of the window, queued or at once (repaint()), comes through here.
        return paintFrame([&] { return QWidget::event(e); });
    case QEvent::WinIdChange:
        reshapeNativeWindow();
        if (QWindow* w = windowHandle()) w->installEventFilter(this);
        break;
    case QEvent::Show:
        if (QWindow* w = windowHandle()) w->installEventFilter(this);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TForm1::reshapeNativeWindow() {
    // A new native window starts unshaped: the last shape goes on it before it is mapped.
    if (shape_.isEmpty()) return;
    const QRegion keep = shape_;
    shape_ = QRegion();
    applyShape(keep);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    // An expose paints whatever is due, which may already be the next frame.
    if (e->type() == QEvent::Expose && watched == windowHandle()) {
        paintFrame([&] { return static_cast<QObject*>(watched)->event(e); });
        return true;
    }
    return QWidget::eventFilter(watched, e);
}
