#pragma once
// The exception kinds the rest of the program expects from the platform layer. The window
// layer shows what() in a message box; texts are UTF-8.
#include <stdexcept>
#include <string>

struct EPlatformError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A file or stream operation failed (open, read, write, rename).
struct EInOutError : EPlatformError {
    using EPlatformError::EPlatformError;
};
// A picture of an unknown kind, or a graphic that cannot be loaded.
struct EInvalidGraphic : EPlatformError {
    using EPlatformError::EPlatformError;
};
// A bitmap larger than the platform can hold.
struct EOutOfResources : EPlatformError {
    using EPlatformError::EPlatformError;
};
// Text that is not the number it should be.
struct EConvertError : EPlatformError {
    using EPlatformError::EPlatformError;
};
