#pragma once
// A tray icon that shows a short text as its picture, over QSystemTrayIcon.
//
// It keeps every setting itself, so the state is the same whether or not a tray host runs.
// The QSystemTrayIcon is made only when the icon is first shown: the idle window then opens no
// D-Bus connection and starts faster.
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QSystemTrayIcon;
class QTimer;
class DesktopNotifications;
class TrayHostWatch;

class TTextTrayIcon : public QObject {
    Q_OBJECT
public:
    struct Balloon {
        QString title;
        QString text;
        int seconds = 0;
        bool operator==(const Balloon&) const = default;
    };

    explicit TTextTrayIcon(QObject* parent = nullptr);
    ~TTextTrayIcon() override;

    QString Text() const { return text_; }
    void SetText(const QString& text);
    QString Hint() const { return hint_; }
    void SetHint(const QString& hint);
    bool IconVisible() const { return visible_; }
    void SetIconVisible(bool visible);
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return menu_; }

    // Minimise to tray: once set, minimising this window hides it and raises MinimizeToTray.
    // Where no tray host runs, the window stays merely minimised (it could not be brought back
    // from a tray that is not there), unless AssumeTrayHost is set (tests).
    void SetMainWindow(QWidget* window);
    bool AssumeTrayHost = false;
    // Minimises the application: to the tray where a tray host runs (or AssumeTrayHost),
    // else an ordinary minimise.
    void Minimize();
    // Shows the main window in its normal state, raises and activates it, on top again if it
    // stays on top. The icon stays.
    void Restore();
    // Shows an information balloon on the icon; remembered as LastBalloon() even where no tray
    // host runs (or the icon is hidden, when nothing appears). On a StatusNotifierItem panel it
    // is a desktop notification; where no notification service takes it, BalloonNotShown.
    void ShowBalloon(const QString& title, const QString& text, int seconds);
    const Balloon& LastBalloon() const { return lastBalloon_; }

    // The icon as drawn from Text for whatever size the tray asks: white letters in a one-pixel
    // black halo on a transparent ground, the letters as large as fits, never cut.
    const QIcon& Icon() const { return icon_; }
    // One picture of the text, size in logical pixels, drawn at the given pixel ratio.
    static QImage DrawText(const QString& text, QSize size = QSize(16, 16), qreal devicePixelRatio = 1.0);

    // Whether a tray host shows the icon.
    bool HostShowsIcon() const;

    // The sizes the icon offers a panel (each drawn at its own size when asked).
    static QList<QSize> OfferedSizes();

signals:
    // A double click on an XEmbed tray, a click or middle click on a StatusNotifierItem panel.
    void DblClick();
    void MinimizeToTray();
    void BalloonNotShown(const TTextTrayIcon::Balloon& balloon);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureTrayIcon();
    void decideKind();
    bool TrayHost();
    void watchHosts();
    void hostsChanged();

    QString text_;
    QString hint_;
    bool visible_ = false;
    QPointer<QMenu> menu_;
    QPointer<QWidget> window_;
    QIcon icon_;
    Balloon lastBalloon_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    // Qt picks the kind of tray once per process, when it is first asked; mirrored here.
    bool kindDecided_ = false;
    bool statusNotifier_ = false;
    TrayHostWatch* hosts_ = nullptr;
    QTimer* hostGone_ = nullptr;  // grace time for a tray that restarts
    DesktopNotifications* notifications_ = nullptr;
};
