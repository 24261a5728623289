#pragma once
// State shared by the window's handlers, for the whole run.
#include <string>

inline bool panelExpanded = false;  // direction of the next slide: true = the panel is out
inline bool dragging = false;       // a window drag is under way
// Cleared at the start of every refresh; set when a download could not write its file or the
// feed was unreadable.
inline bool downloadFailed = false;
// Time of day of the last completed refresh, in the locale's long time format (Windows-1251);
// empty until the first one.
inline std::string lastUpdateText;
