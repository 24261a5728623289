/*
 * Sends balloons to the desktop's notification service by asynchronous D-Bus calls. The first one
 * asks for the service's capabilities and is sent from that answer; later ones go out directly,
 * using the remembered result. The answer to each sent notification supplies the id that the next
 * one replaces. An error at either step runs the caller's fallback, and an error in sending also
 * forgets the capabilities, so the next balloon asks again. Answers arrive through the event loop,
 * which must be running.
 */
#include "platform/qt/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The service's name serves as the interface name too, hence kService twice.
QDBusMessage Call(const QString& method) { return QDBusMessage::createMethodCall(kService, kPath, kService, method); }

// A service that hangs must not keep a balloon's fallback waiting for long.
constexpr int kTimeoutMs = 5000;

template <class Done>
void WhenAnswered(QObject* context, const QDBusMessage& message, Done done) {
    // The context owns the watcher and is the connection's receiver, so once it is destroyed an
    // outstanding answer is dropped and done, which may hold a pointer to it, is not called.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, kTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done]() mutable {
        // Deletion waits for the event loop because the watcher is still emitting its signal and
        // done reads the reply from it.
        watcher->deleteLater();
        done(*watcher);
    });
}

}  // namespace

void DesktopNotifications::Show(const QString& title, const QString& text, int seconds,
                                std::function<void()> undelivered) {
    // Without a bus there is no answer to wait for, so the fallback is called directly, before
    // Show returns.
    if (!QDBusConnection::sessionBus().isConnected()) {
        if (undelivered) undelivered();
        return;
    }
    if (capabilitiesKnown_) {
        send(title, text, seconds, std::move(undelivered));
        return;
    }
    // Whether the body is read as markup decides how a city's name with "<" or "&" must be sent.
    WhenAnswered(
        this, Call(QStringLiteral("GetCapabilities")),
        [this, title, text, seconds, undelivered = std::move(undelivered)](QDBusPendingCallWatcher& w) mutable {
            const QDBusPendingReply<QStringList> reply = w;
            if (reply.isError()) {
                if (undelivered) undelivered();
                return;
            }
            capabilitiesKnown_ = true;
            bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
            send(title, text, seconds, std::move(undelivered));
        });
}

void DesktopNotifications::send(const QString& title, const QString& text, int seconds,
                                std::function<void()> undelivered) {
    const QString desktopEntry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    QDBusMessage message = Call(QStringLiteral("Notify"));
    // The argument order and types form the call's D-Bus signature: lastId_ has to stay unsigned
    // and the time a signed int. The time goes in milliseconds, so 10 seconds are sent as 10000.
    // An id of 0 replaces nothing. Only the body is escaped, since markup applies to it and not to
    // the title.
    message << QGuiApplication::applicationName() << lastId_ << desktopEntry << title
            << (bodyMarkup_ ? text.toHtmlEscaped() : text) << QStringList() << hints << seconds * 1000;
    WhenAnswered(this, message, [this, undelivered = std::move(undelivered)](QDBusPendingCallWatcher& w) {
        const QDBusPendingReply<uint> reply = w;
        if (reply.isError()) {
            // Gone (or never there): the next one starts afresh.
            capabilitiesKnown_ = false;
            if (undelivered) undelivered();
            return;
        }
        // Known only once the answer is in; a notification sent before then still carries the
        // earlier id.
        lastId_ = reply.value();
    });
}
