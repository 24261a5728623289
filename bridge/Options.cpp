/*
 * Turns the argument list and two environment variables into one Command: run with options, or
 * print a text and exit with a status. parseCommandLine starts from the defaults of Options, lets
 * each argument overwrite its field, and consults the environment last, so that it knows by then
 * which addresses were given as options. The first bad value ends the parse through Error, and the
 * options read so far are dropped with it. The help text takes part of its numbers from the same
 * defaults.
 */
#include "bridge/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// The whole string must be the number: "", "80x", " 80" and "+80" fail, and so does a value too
// big for long. out can already hold an out-of-range number when this returns false, so use it
// only after true.
bool Number(const std::string& s, long min, long max, long& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out >= min && out <= max;
}

bool HttpAddress(const std::string& s) {
    return (s.starts_with("http://") && s.size() > 7) || (s.starts_with("https://") && s.size() > 8);
}

// run is false and the options are plain defaults; the exit status is 2, against 0 for the help
// and version.
Command Error(const std::string& message) {
    return {false, {}, "oblakin-bridge: " + message + "\nTry 'oblakin-bridge --help' for more information.\n", 2};
}

}  // namespace

std::string usageText() {
    // Numbers taken from here follow a change of the defaults by themselves. The two API addresses
    // and the upper limits 9000 and 600 are written out in the text and have to be changed by
    // hand.
    const Options defaults;
    return "Usage: oblakin-bridge [OPTION]...\n"
           "Serve weather feeds for the Oblakin widget on 127.0.0.1, filled from the Open-Meteo\n"
           "forecast API. One line per request goes to stderr.\n"
           "\n"
           "Feed addresses:\n"
           "  /weather/rss/local/CODE       the built-in cities (BUXX0008 Vratsa, BUXX0005 Sofia, ...)\n"
           "  /weather/rss/local/LAT,LON    any place by its coordinates, e.g. 43.08,25.63\n"
           "  /weather/rss/local/NAME       a place name, percent-encoded UTF-8\n"
           "  /icons/NAME.gif               the condition icons the feeds point at\n"
           "\n"
           "Pages (Bulgarian, for a browser):\n"
           "  /                             the site map: Downloads, RSS Feeds\n"
           "  /rss                          the built-in cities' feeds, each behind an XML picture\n"
           "  /rss/search?name=NAME         places of that name, with their feeds and a city name\n"
           "\n"
           "Options:\n"
           "  --port N           listen on 127.0.0.1:N (default " +
           std::to_string(kDefaultPort) +
           "; 0: any free port)\n"
           "  --upstream URL     forecast API base (default https://api.open-meteo.com)\n"
           "  --geocoding URL    place search API base (default https://geocoding-api.open-meteo.com)\n"
           "  --timeout SECONDS  longest wait for one upstream answer (default " +
           std::to_string(defaults.limits.totalSeconds) +
           ")\n"
           "  --max-age SECONDS  how long a forecast counts as fresh (default " +
           std::to_string(defaults.maxAgeSeconds) +
           ")\n"
           "  --calls-per-day N     calls to the service in any 24 hours, all clients together\n"
           "                        (default " +
           std::to_string(defaults.budget.perDay) +
           ", at most 9000)\n"
           "  --calls-per-minute N  calls to the service in any minute (default " +
           std::to_string(defaults.budget.perMinute) +
           ", at most 600)\n"
           "  --help             show this help and exit\n"
           "  --version          show the version and exit\n"
           "\n"
           "Each place's forecast is fresh for --max-age seconds; a place name found is kept a day,\n"
           "one that found nothing an hour, and so are the search page's lists. Every answer goes out\n"
           "within 2.5 seconds: when the API fails or has not answered within 2 seconds, the place's\n"
           "last forecast, if it expired less than an hour ago, is served marked as old (Warning: 110,\n"
           "Last-Modified: when its data came); without one, the feed answers 502. A 400 stands for\n"
           "that place for 5 minutes; a 429 holds every call for its Retry-After (a minute without\n"
           "one). Places never asked for before may use three quarters of the calls, so that the\n"
           "places in use can always be renewed. With the calls spent, kept forecasts are still\n"
           "served and other feeds answer 503, saying until when.\n"
           "\n"
           "Environment:\n"
           "  OBLAKIN_FORECAST_URL   forecast API base when --upstream is not given\n"
           "  OBLAKIN_GEOCODING_URL  place search API base when --geocoding is not given\n";
}

Environment processEnvironment() {
    // A std::string must not be built from a null pointer, which getenv returns for an unset
    // variable. Unset and empty thus become the same.
    const auto get = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    // Filled by position: the order must stay that of the fields in Environment.
    return {get("OBLAKIN_FORECAST_URL"), get("OBLAKIN_GEOCODING_URL")};
}

Command parseCommandLine(const std::vector<std::string>& args, const Environment& environment) {
    Command cmd;
    cmd.run = true;
    bool forecastGiven = false, placeSearchGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Returns at once, so later arguments go unread, while an error in an earlier one has
        // already won: "--port x --help" reports the port.
        if (a == "--help") return {false, {}, usageText(), 0};
        // The text stays empty; the last field tells the caller to print the version.
        if (a == "--version") return {false, {}, {}, 0, true};
        std::string name = a, value;
        bool inlineValue = false;
        // Splits at the first '=', so an address may contain more of them. "--port=" has an inline
        // empty value, which is refused instead of taking the next argument.
        if (const auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        // Keep this list in step with the branches below: a name added only here would end in the
        // last one and be stored as the place search address.
        const bool takesValue = name == "--port" || name == "--upstream" || name == "--geocoding" ||
                                name == "--timeout" || name == "--max-age" || name == "--calls-per-day" ||
                                name == "--calls-per-minute";
        if (!takesValue) return Error("unknown option '" + a + "'");
        if (!inlineValue) {
            if (i + 1 >= args.size()) return Error("option '" + name + "' needs a value");
            // The next argument is the value whatever it looks like: "--port --help" reports an
            // invalid port '--help'.
            value = args[++i];
        }
        long n = 0;
        if (name == "--port") {
            if (!Number(value, 0, 65535, n)) return Error("invalid port '" + value + "'");
            cmd.options.port = static_cast<int>(n);
        } else if (name == "--timeout") {
            if (!Number(value, 1, 20, n)) return Error("invalid timeout '" + value + "' (1 to 20 seconds)");
            cmd.options.limits.totalSeconds = n;
            // The two shorter limits never exceed the total nor 5 seconds: a timeout of 3 gives 3,
            // 3 and 3, one of 20 gives 5, 5 and 20.
            cmd.options.limits.connectSeconds = std::min(n, 5L);
            cmd.options.limits.stallSeconds = std::min(n, 5L);
        } else if (name == "--calls-per-day" || name == "--calls-per-minute") {
            const bool day = name == "--calls-per-day";
            // The limits stand here as numbers, again in the message and in the help text. The
            // checked range also makes the cast to unsigned lossless.
            if (!Number(value, 1, day ? 9000 : 600, n))
                return Error("invalid " + name.substr(2) + " '" + value + "' (1 to " + (day ? "9000" : "600") + ")");
            (day ? cmd.options.budget.perDay : cmd.options.budget.perMinute) = static_cast<unsigned>(n);
        } else if (name == "--max-age") {
            if (!Number(value, 1, 86400, n)) return Error("invalid max-age '" + value + "' (1 to 86400 seconds)");
            cmd.options.maxAgeSeconds = static_cast<int>(n);
        } else {
            // Only --upstream and --geocoding get this far. The flags set below record that the
            // option was given, since the stored address alone cannot tell that from a default.
            if (!HttpAddress(value)) return Error("'" + value + "' is not an http or https address");
            (name == "--upstream" ? cmd.options.forecastBase : cmd.options.placeSearchBase) = value;
            (name == "--upstream" ? forecastGiven : placeSearchGiven) = true;
        }
    }
    // A bad variable is an error only where it would be used: an option given beside it wins.
    const struct {
        const std::string& value;
        const char* name;
        bool overridden;
        // A reference into cmd, so the loop below writes straight to the options; overridden is a
        // copy, so the table has to be built after all arguments are read.
        std::string& target;
    } variables[] = {
        {environment.forecastUrl, "OBLAKIN_FORECAST_URL", forecastGiven, cmd.options.forecastBase},
        {environment.geocodingUrl, "OBLAKIN_GEOCODING_URL", placeSearchGiven, cmd.options.placeSearchBase},
    };
    for (const auto& v : variables) {
        if (v.value.empty() || v.overridden) continue;
        if (!HttpAddress(v.value))
            return Error(std::string(v.name) + "='" + v.value + "' is not an http or https address");
        v.target = v.value;
    }
    return cmd;
}
