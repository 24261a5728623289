#include "platform/qt/TrayHosts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include <cstdint>
#include <cstdio>

#include <xcb/xcb.h>
// Xlib last: its macros (None, Bool, Status ...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

Display* XDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The head of the XFixes selection notify event as the server sends it: the selection's atom
// follows the event's window and new owner.
struct SelectionNotifyHead {
    std::uint8_t responseType, subtype;
    std::uint16_t sequence;
    std::uint32_t window, owner, selection;
};

Atom TraySelection(Display* display) {
    char name[32];
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(display));
    return XInternAtom(display, name, False);
}

}  // namespace

bool StatusNotifierHostRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcher).value()) return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Bounded: a watcher that hangs must not freeze the window for the bus's default 25 s.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool XEmbedTrayRuns() {
    Display* display = XDisplay();
    return display && XGetSelectionOwner(display, TraySelection(display)) != 0;
}

TrayHostWatch::TrayHostWatch(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange);
        connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayHostWatch::Changed);
        // A watcher that runs before its host (a panel still starting) says when the host comes.
        bus.connect(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    }
    if (Display* display = XDisplay()) {
        int eventBase = 0, errorBase = 0;
        if (XFixesQueryExtension(display, &eventBase, &errorBase)) {
            selectionEvent_ = eventBase + XFixesSelectionNotify;
            selection_ = static_cast<std::uint32_t>(TraySelection(display));
            XFixesSelectSelectionInput(display, DefaultRootWindow(display), selection_,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
            XFlush(display);
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
}

TrayHostWatch::~TrayHostWatch() {
    if (selectionEvent_ >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrayHostWatch::hostRegistered() { emit Changed(); }

bool TrayHostWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (selectionEvent_ < 0 || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Qt watches the clipboard's selections the same way; only the tray's own counts.
    if ((event->response_type & 0x7f) == selectionEvent_ &&
        reinterpret_cast<const SelectionNotifyHead*>(event)->selection == selection_) {
        // After the event has been handled: the new owner is then there to be asked.
        QTimer::singleShot(0, this, &TrayHostWatch::Changed);
    }
    return false;
}
