#pragma once
// The window as it shows, in device pixels: its controls one by one in their stacking order over
// the key colour, as its shape is rendered (the window itself would be rendered clipped to the
// shape already set). For the window's tests and the slide's benchmark alike.
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "app/TForm1.h"

inline QImage WindowComposite(TForm1& f) {
    const qreal dpr = f.devicePixelRatioF();
    QImage image(QSize(static_cast<int>(std::ceil(f.width() * dpr)), static_cast<int>(std::ceil(f.height() * dpr))),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(TForm1::kColourKey);
    QPainter painter(&image);
    for (QObject* child : f.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !w->isHidden()) w->render(&painter, w->pos(), QRegion(), QWidget::DrawChildren);
    }
    return image;
}
