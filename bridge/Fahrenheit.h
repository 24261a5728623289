#pragma once
// The feed speaks whole degrees Fahrenheit, which the widget converts back to whole degrees
// Celsius with its own rounding; the bridge has the service's Celsius and picks the Fahrenheit
// number that comes back right.

// The service's Celsius rounded to a whole degree, halves away from zero.
long wholeCelsius(double celsius);

// The whole Fahrenheit number the widget turns into wholeCelsius(celsius).
long feedFahrenheit(double celsius);
