#pragma once
// What the window says once a refresh has ended: the status line, the hint of a shown forecast
// and the tray menu's balloon. A forecast that the server kept from an earlier fetch (its own
// source did not answer) is shown as usual but named old, with the time of its data when the
// server gives it; a fresh one reads as it always did.
#include <QString>

#include <cstdint>
#include <optional>

#include "platform/qt/TextTrayIcon.h"

struct Forecast;

// How old a shown forecast is.
struct ForecastAge {
    bool kept = false;                      // an old forecast the server kept, not fetched now
    std::optional<std::int64_t> fetchedAt;  // when its data was fetched (Unix seconds), when known
    bool operator==(const ForecastAge&) const = default;
};
ForecastAge ageOf(const Forecast& forecast);

// The status line's text at the end of a refresh that came back with forecast: why it failed
// (no connection, a server that did not answer in time, a service that does not answer, an
// unreadable feed), or that it is shown, fresh or old. Empty where the refresh leaves the line
// as it stands (a failed write; a conversion error, which has its box).
// A fresh forecast fetched from the user's own bridge beside another user's program on the
// bridge's port (otherUsersPort; 0 when the port was the bridge's own) says that as well.
QString refreshEndStatus(const Forecast& forecast, int otherUsersPort = 0);

// The time of the last refresh for Label17, in the long time format: now for a fresh forecast,
// the time of the data for a kept one, else the text it had.
QString lastUpdateText(const ForecastAge& age, const QString& previous);

// The tray's and the handle's hint for a shown forecast: city, condition, and when it was
// renewed, or, for a kept one, that it is old and from when (CR LF between the lines).
QString forecastHint(const QString& city, const QString& condition, const QString& lastUpdate, const ForecastAge& age);

// The balloon after the tray menu's refresh: the new temperature only when a fresh forecast was
// shown. shown: the age of what the refresh showed, nothing when it showed nothing.
TTextTrayIcon::Balloon refreshBalloon(const std::optional<ForecastAge>& shown, const QString& city,
                                      const QString& temperature);
