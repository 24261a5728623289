#pragma once
// Which display servers can be reached, asked before Qt starts: Qt aborts the process when the
// platform it is told to use cannot connect.

// An X server answers at $DISPLAY.
bool XServerReachable();
// A Wayland compositor listens at $WAYLAND_DISPLAY (a name under $XDG_RUNTIME_DIR, or a path).
bool WaylandReachable();
// Qt's platform plugin of that name ("wayland", "xcb") is installed.
bool QtPlatformInstalled(const char* name);

// A compositing manager runs on the application's X screen (_NET_WM_CM_S<n> has an owner).
bool CompositorRuns();
