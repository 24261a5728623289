#include "bridge/Fahrenheit.h"

#include <cmath>

long wholeCelsius(double celsius) { return std::lround(celsius); }

// The widget rounds (F - 32) * 5/9 to the nearest integer. For a whole C, C * 9/5 + 32 is a
// multiple of 1/5, so its nearest integer is at most 2/5 °F away: within 2/9 °C of C, which the
// widget rounds back to C.
long feedFahrenheit(double celsius) {
    const long c = wholeCelsius(celsius);
    const long nine = 9 * c;
    // Nearest integer of nine / 5 (never a half), in integers so no rounding mode matters.
    const long fifths = nine >= 0 ? (nine + 2) / 5 : -((-nine + 2) / 5);
    return fifths + 32;
}
