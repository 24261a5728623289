#pragma once
// Where the user last put the window, kept between runs in a small state file of its own: the
// settings file's format stays as it is, and this is the program's state, not a setting. One
// line: the window's left and top on the desktop, "LEFT TOP" in decimal.
#include <optional>
#include <string>
#include <string_view>

struct WindowPlace {
    int left = 0;
    int top = 0;
    bool operator==(const WindowPlace&) const = default;
};

// The state file's path: $XDG_STATE_HOME/oblakin/window-place, or ~/.local/state/oblakin/...
// when XDG_STATE_HOME is not set or not absolute. Empty when neither gives a place.
std::string WindowPlacePath(std::string_view xdgStateHome, std::string_view home);

// A state file is one short line; anything larger is not one.
inline constexpr std::size_t kMaxWindowPlaceFileSize = 64;

// The place kept in the file; nothing when the file is missing, unreadable, not a regular file,
// too large or not one line of two coordinates within the X desktop's range.
std::optional<WindowPlace> ReadWindowPlace(const std::string& path);

// Replaces the file whole (a new file renamed over it; the old one stays whole when anything
// fails), making its folder (mode 0700) when missing. Returns 0, or the errno of what failed.
int WriteWindowPlace(const std::string& path, WindowPlace place);
