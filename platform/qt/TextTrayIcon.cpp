#include "platform/qt/TextTrayIcon.h"

#include "platform/qt/DesktopNotifications.h"
#include "platform/qt/FitText.h"
#include "platform/qt/TrayHosts.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

TTextTrayIcon::TTextTrayIcon(QObject* parent) : QObject(parent) { SetText(QString()); }

TTextTrayIcon::~TTextTrayIcon() {
    if (tray_) tray_->hide();
}

namespace {

// Light letters in a one-pixel dark halo: on a dark panel the letters stand out, on a light one
// the halo outlines them, and on grey or coloured panels both do. The tray does not tell its
// colour, and many panels are dark, where plain dark text vanishes.
constexpr QRgb kLetters = qRgb(255, 255, 255);
constexpr QRgb kHalo = qRgb(0, 0, 0);

QImage DrawDevicePixels(const QString& text, QSize size) {
    const QSize device(qMax(1, size.width()), qMax(1, size.height()));
    QImage letters(device, QImage::Format_ARGB32_Premultiplied);
    letters.fill(Qt::transparent);
    if (text.isEmpty()) return letters;
    // One free pixel on each side: ink on the edge reads as cut, and the halo goes there.
    const QFont font =
        FitFont(QFont(QStringLiteral("DejaVu Sans")), text, device.width() - 2, device.height() - 2, device.height());
    const QRect ink = QFontMetrics(font).tightBoundingRect(text);
    {
        QPainter painter(&letters);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font);
        painter.setPen(QColor(kLetters));
        // The ink's box centred; drawText places the baseline, so shift by the ink's offset.
        painter.drawText((device.width() - ink.width()) / 2 - ink.left(),
                         (device.height() - ink.height()) / 2 - ink.top(), text);
    }
    // The halo: the letters' coverage grown by one pixel in every direction.
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    const int w = device.width(), h = device.height();
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int alpha = 0;
            for (int dy = qMax(0, y - 1); dy <= qMin(h - 1, y + 1); ++dy) {
                const auto* row = reinterpret_cast<const QRgb*>(letters.constScanLine(dy));
                for (int dx = qMax(0, x - 1); dx <= qMin(w - 1, x + 1); ++dx) alpha = qMax(alpha, qAlpha(row[dx]));
            }
            // Doubled: an edge pixel a letter covers only in part still gets a halo that shows.
            alpha = qMin(255, 2 * alpha);
            out[x] = qPremultiply(qRgba(qRed(kHalo), qGreen(kHalo), qBlue(kHalo), alpha));
        }
    }
    QPainter(&image).drawImage(0, 0, letters);
    return image;
}

// Qt 6.4 hands an icon engine's scaledPixmap the size in device pixels, later versions in
// logical pixels; asked once of Qt itself rather than guessed from its version.
class SizeProbe : public QIconEngine {
public:
    explicit SizeProbe(QSize* asked) : asked_(asked) {}
    QIconEngine* clone() const override { return new SizeProbe(asked_); }
    QPixmap pixmap(const QSize&, QIcon::Mode, QIcon::State) override { return {}; }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal) override {
        *asked_ = size;
        return {};
    }
    void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}

private:
    QSize* asked_;
};

bool ScaledPixmapGetsDevicePixels() {
    static const bool device = [] {
        QSize asked;
        QIcon(new SizeProbe(&asked)).pixmap(QSize(10, 10), 2.0);
        return asked == QSize(20, 20);
    }();
    return device;
}

// The icon's picture drawn afresh for every size and pixel ratio the tray asks for, so the text
// is as large and sharp as the tray's slot allows.
class TextIconEngine : public QIconEngine {
public:
    explicit TextIconEngine(QString text) : text_(std::move(text)) {}
    QIconEngine* clone() const override { return new TextIconEngine(text_); }
    QString key() const override { return QStringLiteral("oblakin-text"); }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return TTextTrayIcon::OfferedSizes(); }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        const QSize device =
            ScaledPixmapGetsDevicePixels() ? size : QSize(qRound(size.width() * scale), qRound(size.height() * scale));
        QImage image = DrawDevicePixels(text_, device);
        image.setDevicePixelRatio(scale);
        return QPixmap::fromImage(image);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawImage(rect, DrawDevicePixels(text_, rect.size() * dpr));
    }

private:
    QString text_;
};

}  // namespace

QList<QSize> TTextTrayIcon::OfferedSizes() {
    // Every size a panel is known to ask for, up to 64 (StatusNotifierItem panels get no larger
    // pictures): 16..32 every 2, then every 4.
    QList<QSize> sizes;
    for (int s = 16; s <= 32; s += 2) sizes.append(QSize(s, s));
    for (int s = 36; s <= 64; s += 4) sizes.append(QSize(s, s));
    return sizes;
}

QImage TTextTrayIcon::DrawText(const QString& text, QSize size, qreal devicePixelRatio) {
    QImage image = DrawDevicePixels(
        text, QSize(qRound(size.width() * devicePixelRatio), qRound(size.height() * devicePixelRatio)));
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void TTextTrayIcon::SetText(const QString& text) {
    text_ = text;
    icon_ = QIcon(new TextIconEngine(text));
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

void TTextTrayIcon::decideKind() {
    if (kindDecided_) return;
    // Qt asks the same question when its first tray icon is made and keeps the answer.
    kindDecided_ = true;
    statusNotifier_ = StatusNotifierHostRuns();
}

void TTextTrayIcon::ensureTrayIcon() {
    if (tray_) return;
    decideKind();
    tray_ = std::make_unique<QSystemTrayIcon>(icon_);
    tray_->setToolTip(hint_);
    tray_->setContextMenu(menu_);
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Panels over D-Bus send a click (twice for a double click) and a middle click, never
        // a double click; XEmbed trays keep their double click.
        const bool restores =
            reason == QSystemTrayIcon::DoubleClick ||
            (statusNotifier_ && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick));
        if (restores) emit DblClick();
    });
}

void TTextTrayIcon::SetIconVisible(bool visible) {
    visible_ = visible;
    if (visible) ensureTrayIcon();
    if (!tray_) return;
    if (!visible && statusNotifier_ && tray_->isVisible()) {
        // A double click comes as two clicks; were the icon gone after the first, the second would
        // land on whatever the panel moves there (the window's own task button, minimising it
        // again). So it goes once a double click is over; a click on it till then restores again.
        QTimer::singleShot(QApplication::doubleClickInterval() + 100, tray_.get(), [this] {
            if (!visible_ && tray_) tray_->setVisible(false);
        });
        return;
    }
    tray_->setVisible(visible);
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
                watchHosts();
                if (!TrayHost()) return;
                // Minimised by someone else (the window manager): into the tray as well.
                window_->hide();
                emit MinimizeToTray();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

bool TTextTrayIcon::TrayHost() {
    if (AssumeTrayHost) return true;
    const bool statusNotifier = StatusNotifierHostRuns();
    const bool xembed = XEmbedTrayRuns();
    if (!kindDecided_) {
        // Qt is not asked while no tray runs: it would decide for good that there is none on
        // D-Bus, and a panel started later would never be used.
        if (!statusNotifier && !xembed) return false;
        decideKind();
    }
    return statusNotifier_ ? statusNotifier : xembed;
}

void TTextTrayIcon::watchHosts() {
    if (hosts_ || AssumeTrayHost) return;
    hosts_ = new TrayHostWatch(this);
    connect(hosts_, &TrayHostWatch::Changed, this, &TTextTrayIcon::hostsChanged);
    hostGone_ = new QTimer(this);
    hostGone_->setSingleShot(true);
    // A tray that is restarted (a panel's new configuration) is back within this time.
    hostGone_->setInterval(3000);
    connect(hostGone_, &QTimer::timeout, this, [this] {
        if (!visible_ || !window_ || TrayHost()) return;
        // Nothing to bring the window back from: an ordinary minimise instead.
        SetIconVisible(false);
        window_->showMinimized();
    });
}

void TTextTrayIcon::hostsChanged() {
    if (!visible_ || !window_ || !window_->isHidden()) return;
    if (!TrayHost()) {
        hostGone_->start();
        return;
    }
    hostGone_->stop();
    // A new host learns of an icon only when the icon is made; a fresh one registers with it.
    tray_.reset();
    ensureTrayIcon();
    tray_->setVisible(true);
}

void TTextTrayIcon::Minimize() {
    if (!window_) return;
    watchHosts();
    if (!TrayHost()) {
        window_->showMinimized();
        return;
    }
    // Straight to the tray, never iconified on the way: an iconified window that is then
    // withdrawn comes back iconified again when shown (at once so without a window manager,
    // where nothing would ever de-iconify it).
    window_->hide();
    emit MinimizeToTray();
}

void TTextTrayIcon::Restore() {
    if (!window_) return;
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // A window manager drops "above" from a window that was withdrawn; ask for it again.
    if (QWindow* w = window_->windowHandle(); w && (window_->windowFlags() & Qt::WindowStaysOnTopHint)) {
        w->setFlag(Qt::WindowStaysOnTopHint, false);
        w->setFlag(Qt::WindowStaysOnTopHint, true);
    }
}

void TTextTrayIcon::ShowBalloon(const QString& title, const QString& text, int seconds) {
    // The notification area takes at most 63 characters of title and 255 of text.
    lastBalloon_ = {title.left(63), text.left(255), seconds};
    if (!visible_ || !tray_) return;
    if (!statusNotifier_) {
        tray_->showMessage(lastBalloon_.title, lastBalloon_.text, QSystemTrayIcon::Information, seconds * 1000);
        return;
    }
    if (!notifications_) notifications_ = new DesktopNotifications(this);
    notifications_->Show(lastBalloon_.title, lastBalloon_.text, seconds,
                         [this, balloon = lastBalloon_] { emit BalloonNotShown(balloon); });
}
