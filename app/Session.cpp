/*
 * Lets one widget run per session and turns termination signals into Qt signals. ClaimSession
 * takes a lock file and, as its holder, listens on a local socket; a start that finds the lock
 * taken can use HandOver, whose request makes the holder emit Activated. For signals, the handler
 * sets a flag and writes the signal number to a pipe; a notifier reads it back in the event loop
 * and emits Received. AttachSession connects both to the window. The pipe's write end and the flag
 * are shared by the whole process, so the code needs one ExitSignals at a time.
 */
#include "app/Session.h"

#include "app/TForm1.h"
#include "platform/PrivateDir.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kShowRequest[] = "show\n";

// A directory that exists, belongs to this user and lets no one else in.
bool PrivateDirectory(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    // mkdir() makes only the last component and fails if its parent is missing. For an entry that
    // already exists, the checks below decide.
    if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat() looks at a symbolic link itself, so a link fails S_ISDIR even when it leads to a
    // good directory. In the mask, 0700 & 077 is 0 and passes, while 0750 & 077 is 050 and is
    // refused.
    if (lstat(p.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

SingleInstance::SingleInstance(QString dir, const QString& key, QObject* parent)
    : QObject(parent), dir_(std::move(dir)) {
    const QString base = key.isEmpty() ? QStringLiteral("oblakin") : QStringLiteral("oblakin-") + key;
    socketPath_ = dir_ + QLatin1Char('/') + base + QStringLiteral(".socket");
    lockPath_ = dir_ + QLatin1Char('/') + base + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    // The lock is a member and outlives this body, so the socket file goes while the lock is still
    // held and cannot be one that a newer start has just made.
    if (server_) server_->close();  // removes the socket file
}

QString SingleInstance::DefaultDir() {
    const SessionFolder folder = ChooseSessionFolder(SessionFolderPlaces::FromEnvironment());
    if (folder.path.empty()) {
        std::fprintf(stderr, "oblakin: no private folder for the one-widget lock (%s): this one runs alone\n",
                     folder.why.c_str());
    }
    return QFile::decodeName(QByteArray::fromStdString(folder.path));
}

QString SingleInstance::DisplayKey() {
    QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    if (display.isEmpty()) display = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
    QString key;
    // ":0" becomes "_0" and "localhost:10.0" becomes "localhost_10.0". A slash is replaced too, so
    // the key stays a piece of a single file name.
    for (QChar c : display) key += c.isLetterOrNumber() || c == QLatin1Char('.') ? c : QLatin1Char('_');
    return key;
}

SingleInstance::Claim SingleInstance::ClaimSession() {
    if (server_) return Claim::Mine;
    // The directory must be ours alone: another user could otherwise plant the socket.
    if (!PrivateDirectory(dir_)) return Claim::Unavailable;
    if (!lock_) lock_ = std::make_unique<LockFile>(QFile::encodeName(lockPath_).toStdString());
    // The lock lives as long as the process; a socket left by one that died is stale.
    if (const LockFile::Take taken = lock_->TryTake(); taken != LockFile::Take::Held)
        return taken == LockFile::Take::HeldByOther ? Claim::Other : Claim::Unavailable;
    // Must come after the lock is taken: without it, this would remove the socket of a widget that
    // is running.
    QLocalServer::removeServer(socketPath_);
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath_)) return Claim::Unavailable;
    // From here the QObject parent alone owns the server. After a failed listen() the unique_ptr
    // deletes it and server_ stays null, so a later call tries again.
    server_ = server.release();
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith("show")) emit Activated();
                // The disconnect is the only answer a request gets; HandOver waits for it.
                peer->disconnectFromServer();
            });
        }
    });
    return Claim::Mine;
}

// Only the pauses are counted: with 3000 there are 31 rounds (0 to 3000 in steps of 100), each
// pausing 100 ms after up to 100 ms of connecting. The result tells whether the request was
// written, not whether the disconnect came.
bool SingleInstance::HandOver(int timeoutMs) const {
    // The running one may be starting up still: it holds the lock before it listens.
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(100)) {
            socket.write(kShowRequest);
            const bool sent = socket.waitForBytesWritten(timeoutMs);
            socket.waitForDisconnected(timeoutMs);  // it read the request
            return sent;
        }
        usleep(100'000);
    }
    return false;
}

// ---- exit signals

namespace {

int signalWriteFd = -1;                // the self-pipe's write end, for the async-signal-safe handler
std::atomic<bool> exitPending{false};  // lock-free, so the handler may set it
static_assert(std::atomic<bool>::is_always_lock_free);

void OnExitSignal(int signal) {
    // The handler can interrupt code between a failed call and its look at errno, so the value is
    // put back at the end.
    const int saved = errno;
    exitPending.store(true);
    const unsigned char byte = static_cast<unsigned char>(signal);
    // If the pipe is full the write fails instead of blocking. The flag is already set, and the
    // bytes still queued wake the reader anyway.
    [[maybe_unused]] const ssize_t ignored = write(signalWriteFd, &byte, 1);
    errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the read loop below
    // ends when the pipe is empty. On failure the signals keep the handling they had.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    signalWriteFd = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (read(readFd_, &byte, 1) == 1) emit Received(byte);
    });
    // Installed last, so that the handler finds the write end and the notifier in place.
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

const std::atomic<bool>& ExitSignals::Pending() { return exitPending; }

ExitSignals::~ExitSignals() {
    // Default handling returns before the pipe is closed, so that a later signal does not write to
    // a closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
    if (signalWriteFd >= 0) close(signalWriteFd);
    signalWriteFd = -1;
    if (readFd_ >= 0) close(readFd_);
}

// ---- the window's side

void CloseModalBoxes() {
    // Bounded: a box that would not close must not keep the exit waiting.
    for (int i = 0; i < 32; ++i) {
        // Popups go first, since a menu can be open on top of a modal box. The active one is asked
        // for anew in each round, because closing one uncovers the next.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->done(QDialog::Rejected);  // a message box ignores a plain close without an escape button
        } else {
            return;
        }
    }
}

void AttachSession(TForm1& form, SingleInstance& instance, ExitSignals& exitSignals) {
    QObject::connect(&instance, &SingleInstance::Activated, &form, [&form] { form.BringBack(); });
    QObject::connect(&exitSignals, &ExitSignals::Received, &form, [&form] {
        // The boxes go before the window, so that their nested loops are already told to end when
        // the close runs.
        CloseModalBoxes();
        form.close();
    });
}

int HandOverTo(const SingleInstance& instance) {
    if (instance.HandOver()) return 0;
    std::fputs("oblakin: another Oblakin runs in this session but does not answer\n", stderr);
    return 1;
}
