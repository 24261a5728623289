#pragma once
// Window flags shared by the window's handlers; both cleared at creation.
inline bool panelExpanded = false;  // direction of the next slide: true = the panel is out
inline bool dragging = false;       // a window drag is under way
