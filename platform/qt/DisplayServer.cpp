/*
 * Probes the display environment by trying it rather than trusting the variables. The X and
 * Wayland checks open a real connection and close it at once, and the plugin check looks for
 * library files on disk; none of these needs a Qt application object. The compositor check is
 * different: it borrows the running application's own X connection, so it is useful only after
 * that application exists.
 */
#include "platform/qt/DisplayServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status ...) clash with Qt's names.
#include <X11/Xlib.h>

bool XServerReachable() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    Display* display = XOpenDisplay(name);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

bool WaylandReachable() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::string path = name && *name ? name : "wayland-0";
    // A bare name is placed under the runtime folder: "wayland-0" with /run/user/1000 becomes
    // /run/user/1000/wayland-0. The path is never empty here, so front() is valid.
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well, so a path exactly as long as the field is refused
    // rather than cut to another name.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file can outlive its compositor; only a successful connect shows that something is
    // listening.
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

bool QtPlatformInstalled(const char* name) {
    QStringList dirs;
    if (const char* extra = std::getenv("QT_PLUGIN_PATH"))
        dirs = QString::fromLocal8Bit(extra).split(u':', Qt::SkipEmptyParts);
    dirs.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    // The Wayland platform comes as libqwayland-egl.so and libqwayland-generic.so.
    const QStringList files{QStringLiteral("libq%1.so").arg(QLatin1String(name)),
                            QStringLiteral("libq%1-*.so").arg(QLatin1String(name))};
    for (const QString& dir : dirs) {
        // A folder that does not exist gives an empty list and is simply passed over.
        if (!QDir(dir + QStringLiteral("/platforms")).entryList(files, QDir::Files).isEmpty()) return true;
    }
    return false;
}

bool CompositorRuns() {
    // Null when the application runs on another platform such as Wayland, which then counts as no
    // compositor.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    char name[32];
    // Each screen has its own selection, so screen 0 asks for _NET_WM_CM_S0. The fixed part takes
    // 12 characters, which leaves ample room for any int.
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(display));
    // The display belongs to Qt and is therefore not closed here.
    return XGetSelectionOwner(display, XInternAtom(display, name, False)) != 0;
}
