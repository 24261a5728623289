// The program's life: exit from every state, back from the tray, one widget per session, and
// the session's end signals.
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <fstream>
#include <future>

#include "FormFixture.h"
#include "app/Session.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"

namespace {

// The settings glyph's click, which opens the settings panel.
void OpenSettingsPanel(TForm1& f) {
    f.runHandler(&TForm1::Image5Click);
    // A failed ASSERT returns from this helper alone: the failure is recorded, but the calling
    // lambda carries on with its next step.
    ASSERT_FALSE(f.UpDown1->isHidden());
}

// Runs the message loop until it returns; 99 if it is still running after five seconds.
int RunLoop(std::function<void()> inside) {
    // The zero timer fires once exec() is running. An exit() called before the loop starts has no
    // effect, so calling inside() directly would leave the loop to the guard.
    QTimer::singleShot(0, inside);
    QTimer guard;
    guard.setSingleShot(true);
    // exec() returns the code given to exit(), so a hang shows up as 99 instead of blocking the
    // run. The guard is local and dies on return, which keeps it from ending a later loop.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    return QApplication::exec();
}

// The empty subclass gives its tests a suite name of their own; the set-up comes from FormFixture.
class Exit : public FormFixture {};

TEST_F(Exit, EndsTheMessageLoopInEveryState) {
    struct Case {
        const char* state;
        void (*act)(TForm1&);
    } cases[] = {
        {"tray menu, minimised to the tray",
         [](TForm1& f) {
             f.N4->trigger();
             QApplication::processEvents();
             f.N2->trigger();
         }},
        {"glyph X, settings panel open",
         [](TForm1& f) {
             OpenSettingsPanel(f);
             f.Label13Click();
         }},
        {"tray menu, settings panel open in the tray",
         [](TForm1& f) {
             OpenSettingsPanel(f);
             f.N4->trigger();
             QApplication::processEvents();
             f.N2->trigger();
         }},
        {"handle menu", [](TForm1& f) { f.N6->trigger(); }},
    };
    for (const Case& c : cases) {
        TForm1& f = recreateForm();
        EXPECT_EQ(RunLoop([&f, &c] { c.act(f); }), 0) << c.state;
        EXPECT_FALSE(f.isVisible()) << c.state;
        EXPECT_FALSE(f.TextTrayIcon1->IconVisible()) << c.state;
    }
}

class Restore : public FormFixture {};

TEST_F(Restore, FromTheTrayTheWindowComesBackOnTopAtOnce) {
    for (QAction* TForm1::*item : {&TForm1::Oblakin1, static_cast<QAction * TForm1::*>(nullptr)}) {
        TForm1& f = recreateForm();
        f.N4->trigger();
        QApplication::processEvents();
        ASSERT_TRUE(f.isHidden());
        ASSERT_FALSE(f.isMinimized());  // withdrawn as it was, not iconified
        if (item) {
            (f.*item)->trigger();
        } else {
            emit f.TextTrayIcon1->DblClick();
        }
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(f.isMinimized());
        EXPECT_FALSE(f.windowHandle()->windowStates() & Qt::WindowMinimized);
        EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(f.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(f.TextTrayIcon1->IconVisible());
        EXPECT_EQ(f.pos(), QPoint(169, 136));
    }
}

class Session : public FormFixture {};

TEST_F(Session, ASecondStartHandsOverAndTheRunningOneShowsItself) {
    const QString place = QString::fromStdString((dir / "session").string());
    // Two objects with the same place and name play two starts of the program inside one process.
    // The order of the claims decides: the first gets Mine, the second Other.
    SingleInstance first(place, QStringLiteral("test"));
    SingleInstance second(place, QStringLiteral("test"));
    ASSERT_EQ(first.ClaimSession(), SingleInstance::Claim::Mine);
    // The mask picks out read for group and others and entry for others. A directory with owner
    // bits alone, such as 0700, gives 0.
    EXPECT_EQ(QFileInfo(place).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_EQ(second.ClaimSession(), SingleInstance::Claim::Other);
    // Another display is another session.
    SingleInstance elsewhere(place, QStringLiteral("other"));
    EXPECT_EQ(elsewhere.ClaimSession(), SingleInstance::Claim::Mine);

    TForm1& f = form();
    // Passing f as the context object ends the connection when the form is destroyed, so the
    // lambda cannot run on a dead form.
    QObject::connect(&first, &SingleInstance::Activated, &f, [&f] { f.BringBack(); });
    f.N4->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(f.isHidden());
    // The second start blocks while it hands over; the running one answers from its loop.
    auto handedOver = std::async(std::launch::async, [&second] { return second.HandOver(3000); });
    // Waiting in slices of 5 ms keeps this thread's events moving. Calling get() straight away
    // would stop the very loop that has to answer.
    while (handedOver.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(handedOver.get());
    QApplication::processEvents();
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.TextTrayIcon1->IconVisible());
}

TEST_F(Session, APlaceOthersCanEnterIsRefused) {
    const std::filesystem::path open = dir / "open";
    std::filesystem::create_directory(open);
    // The mode of a newly created directory is cut down by the umask, so the permissions are
    // opened explicitly.
    std::filesystem::permissions(open, std::filesystem::perms::all);
    SingleInstance instance(QString::fromStdString(open.string()), QStringLiteral("test"));
    EXPECT_EQ(instance.ClaimSession(), SingleInstance::Claim::Unavailable);
}

// The real program, offscreen, in a configuration and runtime directory of its own.
class Program : public FormFixture {
protected:
    void start(QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        env.insert("XDG_STATE_HOME", QString::fromStdString((dir / "state").string()));
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(OBLAKIN_BINARY_DIR "/bin/oblakin", {});
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    QString runtime() {
        const std::filesystem::path r = dir / "runtime";
        std::filesystem::create_directories(r);
        std::filesystem::permissions(r, std::filesystem::perms::owner_all);
        return QString::fromStdString(r.string());
    }
    // The private run directories the program has made.
    QStringList runDirs() { return QDir(runtime()).entryList({"oblakin-*"}, QDir::Dirs); }
    // Waits until the program runs: its run directory exists (made after the exit signals are
    // caught and the session is claimed).
    bool waitUntilRunning(QProcess& p) {
        for (int i = 0; i < 300 && p.state() == QProcess::Running; ++i) {
            if (!runDirs().isEmpty()) return true;
            p.waitForFinished(50);
        }
        return false;
    }
};

TEST_F(Program, ExitSignalsEndItAsItsOwnExitDoes) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        QProcess p;
        start(p);
        // A signal sent before the program has installed its handlers would kill it by default
        // action, so the run directory is awaited first.
        ASSERT_TRUE(waitUntilRunning(p)) << signal;
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(20000)) << signal;
        // A process killed by an uncaught signal reports CrashExit; NormalExit with code 0 shows
        // that the signal was turned into an ordinary exit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(p.exitCode(), 0) << signal;
        // The next pass depends on this too: waitUntilRunning would take a leftover directory for
        // the new program's.
        EXPECT_TRUE(runDirs().isEmpty()) << signal << ": the run directory stays behind";
    }
}

// The damaged-settings box opens while the window is being made, before the program's own loop
// runs: an exit signal still closes it and ends the program the normal way.
TEST_F(Program, ExitSignalsEndItWhileTheStartUpBoxIsOpen) {
    std::filesystem::create_directories(dir / "config");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::ofstream(dir / "config" / "Nastroiki_za_Oblakin.oblak", std::ios::binary) << "fast\r\n0\r\n";
        QProcess p;
        start(p);
        ASSERT_TRUE(waitUntilRunning(p)) << signal;
        p.waitForFinished(700);  // the box is open by now
        ASSERT_EQ(p.state(), QProcess::Running) << signal;
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(5000)) << signal << ": still running with its box";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(p.exitCode(), 0) << signal;
        EXPECT_TRUE(runDirs().isEmpty()) << signal << ": the run directory stays behind";
        // The damaged file is the user's: left as it was.
        std::ifstream in(dir / "config" / "Nastroiki_za_Oblakin.oblak", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fast\r\n0\r\n");
    }
}

TEST_F(Program, ASecondStartEndsAndLeavesTheFirstRunning) {
    QProcess first, second;
    start(first);
    ASSERT_TRUE(waitUntilRunning(first));
    start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // One directory means that the second start left none of its own and did not remove the
    // first's.
    EXPECT_EQ(runDirs().size(), 1);
    // On Unix terminate() sends SIGTERM, so the first program ends by the signal path tested
    // above.
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
