#include "platform/qt/TextTrayIcon.h"

#include <QEvent>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

TTextTrayIcon::TTextTrayIcon(QObject* parent) : QObject(parent) { SetText(QString()); }

TTextTrayIcon::~TTextTrayIcon() {
    if (tray_) tray_->hide();
}

QImage TTextTrayIcon::DrawText(const QString& text) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter | Qt::TextDontClip, text);
    return image;
}

void TTextTrayIcon::SetText(const QString& text) {
    text_ = text;
    icon_ = QIcon(QPixmap::fromImage(DrawText(text)));
    if (tray_) tray_->setIcon(icon_);
}

void TTextTrayIcon::SetHint(const QString& hint) {
    hint_ = hint;
    if (tray_) tray_->setToolTip(hint_);
}

void TTextTrayIcon::SetPopupMenu(QMenu* menu) {
    menu_ = menu;
    if (tray_) tray_->setContextMenu(menu);
}

void TTextTrayIcon::ensureTrayIcon() {
    if (tray_) return;
    tray_ = std::make_unique<QSystemTrayIcon>(icon_);
    tray_->setToolTip(hint_);
    tray_->setContextMenu(menu_);
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) emit DblClick();
    });
}

void TTextTrayIcon::SetIconVisible(bool visible) {
    visible_ = visible;
    if (visible) ensureTrayIcon();
    if (tray_) tray_->setVisible(visible);
}

bool TTextTrayIcon::HostShowsIcon() const {
    return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TTextTrayIcon::SetMainWindow(QWidget* window) {
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool TTextTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::WindowStateChange && window_->isMinimized()) {
        // Queued: showMinimized() shows the window again right after changing its state.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!window_ || !window_->isMinimized() || !window_->isVisible()) return;
                if (!AssumeTrayHost && !QSystemTrayIcon::isSystemTrayAvailable()) return;
                window_->hide();
                emit MinimizeToTray();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TTextTrayIcon::Restore() {
    if (!window_) return;
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TTextTrayIcon::ShowBalloon(const QString& title, const QString& text, int seconds) {
    // The notification area takes at most 63 characters of title and 255 of text.
    lastBalloon_ = {title.left(63), text.left(255), seconds};
    if (visible_ && tray_) {
        tray_->showMessage(lastBalloon_.title, lastBalloon_.text, QSystemTrayIcon::Information, seconds * 1000);
    }
}
