#pragma once
// Balloons as desktop notifications (org.freedesktop.Notifications on the session bus).
//
// A StatusNotifierItem panel has no balloons of its own; Qt's way of showing one there marks the
// item as needing attention, and panels then swap the temperature for an attention icon. Sent
// here, the item is left alone.
#include <QObject>
#include <QString>

#include <functional>

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends one notification with the application's name, icon and desktop entry, shown for the
    // given time; each one replaces the one sent before. Returns at once; when no notification
    // service takes it, undelivered runs later on this thread.
    void Show(const QString& title, const QString& text, int seconds, std::function<void()> undelivered);

private:
    void send(const QString& title, const QString& text, int seconds, std::function<void()> undelivered);

    unsigned lastId_ = 0;  // the service's id of the last one, for replaces_id
    bool capabilitiesKnown_ = false;
    bool bodyMarkup_ = false;  // the service reads the body as markup, so it is escaped
};
