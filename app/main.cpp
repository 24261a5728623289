// Start-up: the GIF picture format, the application, the window; then the message loop.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "app/Artwork.h"
#include "app/Session.h"
#include "app/TForm1.h"
#include "gif/GIF.h"
#include "platform/PrivateDir.h"
#include "platform/qt/DisplayServer.h"
#include "settings/SettingsFile.h"
#include "settings/WindowPlace.h"
#include "tools/common/StandardOptions.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The window must place itself and stay on top, which Wayland does not let a client do; the
// X11 backend (Xwayland) does. Without any X server, Wayland itself if Qt can speak it (the
// window then goes where the compositor puts it). False, with the reason on standard error,
// when nothing can show the window: Qt would abort.
bool ChooseDisplay() {
    const std::string asked = Env("QT_QPA_PLATFORM");
    if (asked == "wayland") {
        if (WaylandReachable()) return true;
        std::fprintf(stderr,
                     "oblakin: QT_QPA_PLATFORM=wayland, but no Wayland compositor answers at WAYLAND_DISPLAY.\n");
        return false;
    }
    if (!asked.empty() && asked != "xcb") return true;  // chosen by the user or a test
    if (XServerReachable()) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }
    if (asked.empty() && WaylandReachable() && QtPlatformInstalled("wayland")) {
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        return true;
    }
    const std::string display = Env("DISPLAY");
    std::fprintf(stderr, "oblakin: no X server could be reached (%s): the widget needs an X server or Xwayland%s.\n",
                 display.empty() ? "DISPLAY is not set" : ("DISPLAY=" + display).c_str(),
                 QtPlatformInstalled("wayland") ? "" : ", or Qt's Wayland platform (package qt6-wayland)");
    return false;
}

// Qt's own texts (the buttons of a message box) in the system's language, as far as Qt's
// translations have them.
void LoadQtTranslation(QTranslator& translator) {
    if (translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&translator);
    }
}

std::string SettingsFilePath() {
    std::filesystem::path dir = Env("XDG_CONFIG_HOME");
    if (dir.empty() || dir.is_relative()) dir = std::filesystem::path(Env("HOME")) / ".config";
    std::error_code ignored;  // a directory that cannot be made shows up when the file is opened
    std::filesystem::create_directories(dir, ignored);
    return (dir / kSettingsFileName).string();
}

// A private directory for the refresh's temporary files: under $XDG_RUNTIME_DIR when it is this
// user's alone and can be written (in one open to others, another user could swap the folder for
// one of theirs), else /tmp.
std::string RunDirBase() {
    const std::string base = Env("XDG_RUNTIME_DIR");
    return OwnClosedFolder(base, false) && access(base.c_str(), W_OK) == 0 ? base : "/tmp";
}

// This run's private folder; those that a killed or crashed run left behind go first.
PrivateDir MakeRunDir() {
    const std::string base = RunDirBase();
    PrivateDir::SweepAbandoned(base, "oblakin-");
    return PrivateDir(base, "oblakin-");
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = answerStandardOptions(argc, argv, kOblakinHelp)) return *answered;
    if (!ChooseDisplay()) return 1;
    RegisterGifFormat();
    int code = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Oblakin"));
        QApplication::setApplicationDisplayName(QStringLiteral("Oblakin"));
        // The desktop entry's (and the installed icon's) name, as packaging/ names them.
        QApplication::setDesktopFileName(QStringLiteral("io.github.oblakin.oblakin"));
        QTranslator qtTexts;
        LoadQtTranslation(qtTexts);
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(AppIconArt())));
        // Before anything exists that an early end would leave behind.
        ExitSignals exitSignals;
        SingleInstance instance(SingleInstance::DefaultDir(), SingleInstance::DisplayKey());
        if (const auto claim = instance.ClaimSession(); claim == SingleInstance::Claim::Other) {
            code = HandOverTo(instance);
        } else if (const PrivateDir runDir = MakeRunDir(); runDir.path().empty()) {
            std::perror("oblakin: cannot create a private directory for temporary files");
            code = 1;
        } else {
            // A box that creation opens (a damaged settings file) runs before the window is
            // attached: an exit signal then closes the box, and the program ends without its loop.
            const QMetaObject::Connection early =
                QObject::connect(&exitSignals, &ExitSignals::Received, [] { CloseModalBoxes(); });
            TForm1 form({SettingsFilePath(), runDir.path(), WindowPlacePath(Env("XDG_STATE_HOME"), Env("HOME"))});
            QObject::disconnect(early);
            AttachSession(form, instance, exitSignals);
            if (ExitSignals::Pending()) {
                form.close();
            } else {
                form.show();
                code = QApplication::exec();
            }
        }
    }
    UnregisterGifFormat();
    return code;
}
