#pragma once
// What ties the running widget to the user's session: one widget per user and display (a
// second start hands over to the running one, which shows itself), and the session's end
// signals (SIGTERM, SIGINT, SIGHUP), which close the window as its own exit does.
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class LockFile;
class QLocalServer;
class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // dir: a directory only this user can enter (made 0700 if missing); key: what tells one
    // session from another (the display).
    SingleInstance(QString dir, const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim { Mine, Other, Unavailable };
    // Mine: this process is now the one widget of the session (it holds the lock and listens).
    // Other: another one runs. Unavailable: no private place for the lock and socket.
    Claim ClaimSession();
    // Asks the running widget to show itself; true once it has been told.
    bool HandOver(int timeoutMs = 3000) const;

    // The default place: $XDG_RUNTIME_DIR, else a private directory of this user under /tmp, else
    // one under ~/.cache; never a folder of another user or one open to others (empty, and a
    // line on standard error saying why, when there is none).
    static QString DefaultDir();
    // The display's name as a file-name piece ("" without a display).
    static QString DisplayKey();

signals:
    // Another start asked this one to show itself.
    void Activated();

private:
    QString dir_;
    QString socketPath_;
    QString lockPath_;
    std::unique_ptr<LockFile> lock_;  // removes its file as the program ends
    QLocalServer* server_ = nullptr;
};

// SIGTERM, SIGINT and SIGHUP become the Received signal on the GUI thread (a self-pipe), so the
// program ends through its normal exit path.
class ExitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers at once; a signal that arrives before the event loop runs is
    // delivered when it starts.
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

    // Set by the handler itself as a signal arrives, before the event loop hears of it: a start
    // that is not done yet looks at it, so that the program ends without running its loop.
    static const std::atomic<bool>& Pending();

signals:
    void Received(int signal);

private:
    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

// Ends every modal box and popup menu that is open, innermost first, so that the loops they run
// return; the handlers that opened them go on as after a closed box.
void CloseModalBoxes();

class TForm1;
// The running widget shows itself when another start hands over, and closes (the normal exit)
// on an exit signal, also while a modal box is open or a download runs.
void AttachSession(TForm1& form, SingleInstance& instance, ExitSignals& exitSignals);
// For a second start: tells the running widget to show itself; the exit code for this one.
int HandOverTo(const SingleInstance& instance);
