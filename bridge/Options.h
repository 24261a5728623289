#pragma once
// oblakin-bridge's command line.
#include <string>
#include <vector>

#include "bridge/HttpFetch.h"
#include "bridge/UpstreamBudget.h"

// Set at configure time beside the built-in cities' feed host: a port of the registered range
// that IANA has assigned to no service, below Linux's range of ephemeral ports.
inline constexpr int kDefaultPort = OBLAKIN_BRIDGE_PORT;

struct Options {
    int port = kDefaultPort;  // 0: any free port (tests)
    std::string forecastBase = "https://api.open-meteo.com";
    std::string placeSearchBase = "https://geocoding-api.open-meteo.com";
    // Shorter than the widget's, and two calls (place search, forecast) still end within the
    // widget's 20 s, so the widget gets the bridge's 502 instead of timing out itself.
    // A forecast answer is a few kB.
    TransferLimits limits{
        .connectSeconds = 5, .stallSeconds = 5, .totalSeconds = 8, .maxBytes = 1 << 20, .maxRedirects = 5};
    int workers = 16;
    int maxAgeSeconds = 600;  // how long a forecast counts as fresh
    BudgetLimits budget;      // calls to the forecast service, all clients together
};

// What the command line asks for: run with options, or print text and exit with a status.
struct Command {
    bool run = false;
    Options options;
    std::string text;  // --help on stdout, errors on stderr
    int exitStatus = 0;
    bool version = false;  // --version: the project's common version text
};

// The environment variables that can point the bridge at another forecast API; an option on
// the command line wins over them. Empty means unset.
struct Environment {
    std::string forecastUrl;   // OBLAKIN_FORECAST_URL
    std::string geocodingUrl;  // OBLAKIN_GEOCODING_URL
};
Environment processEnvironment();

Command parseCommandLine(const std::vector<std::string>& args, const Environment& environment = {});

std::string usageText();
