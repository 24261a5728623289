#pragma once
// Which tray hosts run at the moment, and word whenever that may have changed.
//
// Two kinds: a StatusNotifierItem host on the session bus (KDE, GNOME's extension, Xfce, LXQt,
// waybar) and an XEmbed tray manager on the X screen (trayer, stalonetray, older panels).
#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <memory>

class QDBusServiceWatcher;

// The watcher org.kde.StatusNotifierWatcher is on the session bus and says a host is registered.
bool StatusNotifierHostRuns();
// The X screen's tray manager selection _NET_SYSTEM_TRAY_S<n> has an owner (false off X11).
bool XEmbedTrayRuns();

// Raises Changed when either kind of host may have come or gone.
class TrayHostWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TrayHostWatch(QObject* parent = nullptr);
    ~TrayHostWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void Changed();

private slots:
    void hostRegistered();

private:
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    int selectionEvent_ = -1;      // the X event type of a selection owner change, -1 off X11
    std::uint32_t selection_ = 0;  // the tray manager selection's atom
};
