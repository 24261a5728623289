#pragma once
// HTTP download of one address into a file. (The transfer arrives with the forecast refresh.)

// Cleared at the start of every refresh; set by a failed write while downloading or by an
// unreadable feed. While set, downloads write empty files.
extern bool downloadFailed;
