#pragma once
// State shared by the window's handlers, for the whole run.

inline bool panelExpanded = false;  // direction of the next slide: true = the panel is out
inline bool dragging = false;       // a window drag is under way
// Cleared at the start of every refresh; set when a download could not write its file or the
// feed was unreadable.
inline bool downloadFailed = false;
