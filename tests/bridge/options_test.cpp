// The command line: options, --help and --version on stdout with status 0, errors with status 2.
#include <gtest/gtest.h>

#include "bridge/Options.h"

namespace {

// Every default is pinned here, so changing one in the program means changing it here too.
TEST(Options, DefaultsAndValues) {
    const Command none = parseCommandLine({});
    ASSERT_TRUE(none.run);
    EXPECT_EQ(none.options.port, kDefaultPort);
    EXPECT_EQ(none.options.forecastBase, "https://api.open-meteo.com");
    EXPECT_EQ(none.options.placeSearchBase, "https://geocoding-api.open-meteo.com");
    // Two calls in a row still end before the widget gives up after 20 s.
    EXPECT_LE(2 * none.options.limits.totalSeconds, 20);
    EXPECT_EQ(none.options.maxAgeSeconds, 600);
    EXPECT_EQ(none.options.budget.perDay, 2000u);  // well under the service's 10,000 a day
    EXPECT_EQ(none.options.budget.perMinute, 60u);

    // Mixes the two spellings of an option, the value as the next argument and the value after an
    // equals sign; both have to work in one command.
    const Command set =
        parseCommandLine({"--port", "0", "--upstream=http://127.0.0.1:9/", "--geocoding", "https://geo.example",
                          "--timeout", "2", "--max-age=1", "--calls-per-day", "500", "--calls-per-minute=10"});
    ASSERT_TRUE(set.run) << set.text;
    // Port 0 is valid: on a socket it asks the system for any free port.
    EXPECT_EQ(set.options.port, 0);
    // The closing slash is kept as typed; it is forecastUrl that avoids doubling it.
    EXPECT_EQ(set.options.forecastBase, "http://127.0.0.1:9/");
    EXPECT_EQ(set.options.placeSearchBase, "https://geo.example");
    EXPECT_EQ(set.options.limits.totalSeconds, 2);
    // The single --timeout bounds connecting too, which must not be allowed longer than the whole
    // call.
    EXPECT_EQ(set.options.limits.connectSeconds, 2);
    EXPECT_EQ(set.options.maxAgeSeconds, 1);
    EXPECT_EQ(set.options.budget.perDay, 500u);
    EXPECT_EQ(set.options.budget.perMinute, 10u);
}

// The variables stand in for an option that is not given; an option given wins, also over a
// variable that would be refused.
TEST(Options, EnvironmentBelowTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        Environment env;
        std::string forecast, placeSearch;  // empty: the command is refused
    };
    const std::string api = "https://api.open-meteo.com", geo = "https://geocoding-api.open-meteo.com";
    // An empty variable counts as not set and gives the default. The fifth row succeeds despite
    // its file address, because --geocoding replaces that variable before it matters; the sixth
    // has no such option and is refused. The last one is refused for lacking a scheme.
    const Case cases[] = {
        {{}, {"http://meteo.lan:8080", "http://geo.lan"}, "http://meteo.lan:8080", "http://geo.lan"},
        {{}, {"http://meteo.lan", ""}, "http://meteo.lan", geo},
        {{}, {"", "https://geo.lan/"}, api, "https://geo.lan/"},
        {{"--upstream", "http://cli"}, {"http://env", "http://env-geo"}, "http://cli", "http://env-geo"},
        {{"--geocoding=http://cli"}, {"", "file:///etc/passwd"}, api, "http://cli"},
        {{}, {"file:///etc/passwd", ""}, "", ""},
        {{}, {"", "meteo.lan"}, "", ""},
    };
    for (const Case& c : cases) {
        const Command cmd = parseCommandLine(c.args, c.env);
        const std::string what = c.env.forecastUrl + " " + c.env.geocodingUrl;
        if (c.forecast.empty()) {
            EXPECT_FALSE(cmd.run) << what;
            EXPECT_EQ(cmd.exitStatus, 2) << what;
            // The message names the variable and not an option, so that a user who typed no
            // address knows where to look.
            EXPECT_TRUE(cmd.text.starts_with("oblakin-bridge: OBLAKIN_")) << cmd.text;
            continue;
        }
        ASSERT_TRUE(cmd.run) << what << ": " << cmd.text;
        EXPECT_EQ(cmd.options.forecastBase, c.forecast) << what;
        EXPECT_EQ(cmd.options.placeSearchBase, c.placeSearch) << what;
    }
    // --help still answers whatever the environment holds.
    EXPECT_EQ(parseCommandLine({"--help"}, {"nonsense", "nonsense"}).exitStatus, 0);
}

TEST(Options, HelpVersionAndErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string_view starts;
    };
    // Numbers are tried just outside their range: 65536 is one above the highest TCP port, 86401
    // one second more than a day. The whole text must be a number, so 12x is refused rather than
    // read as 12. The -1 is taken as the value of --port and reported as an invalid port, not as
    // an unknown option.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: oblakin-bridge [OPTION]..."},
        {{"--port", "8186", "--help"}, 0, "Usage:"},
        {{"--port"}, 2, "oblakin-bridge: option '--port' needs a value"},
        {{"--port", "65536"}, 2, "oblakin-bridge: invalid port"},
        {{"--port", "12x"}, 2, "oblakin-bridge: invalid port"},
        {{"--port", "-1"}, 2, "oblakin-bridge: invalid port"},
        {{"--timeout", "0"}, 2, "oblakin-bridge: invalid timeout"},
        {{"--timeout", "21"}, 2, "oblakin-bridge: invalid timeout"},
        {{"--max-age", "0"}, 2, "oblakin-bridge: invalid max-age"},
        {{"--max-age", "86401"}, 2, "oblakin-bridge: invalid max-age"},
        {{"--max-age"}, 2, "oblakin-bridge: option '--max-age' needs a value"},
        {{"--calls-per-day", "0"}, 2, "oblakin-bridge: invalid calls-per-day"},
        {{"--calls-per-day", "9001"}, 2, "oblakin-bridge: invalid calls-per-day"},  // the service's limit is near
        {{"--calls-per-minute", "601"}, 2, "oblakin-bridge: invalid calls-per-minute"},
        {{"--upstream", "file:///etc/passwd"}, 2, "oblakin-bridge: 'file:///etc/passwd' is not an http"},
        {{"--geocoding", "ftp://x"}, 2, "oblakin-bridge: 'ftp://x' is not an http"},
        {{"-p"}, 2, "oblakin-bridge: unknown option '-p'"},
        {{"extra"}, 2, "oblakin-bridge: unknown option 'extra'"},
    };
    // Checked apart from the table, as it is reported by a flag of its own; a valid option before
    // it does not hide it.
    EXPECT_TRUE(parseCommandLine({"--port", "1", "--version"}).version);
    for (const Case& c : cases) {
        const Command cmd = parseCommandLine(c.args);
        // The first argument labels a failure, so a row needs at least one argument.
        EXPECT_FALSE(cmd.run) << c.args[0];
        EXPECT_EQ(cmd.exitStatus, c.status) << c.args[0];
        // Only the beginning is compared, which leaves the rest of the wording and the help text
        // free to change.
        EXPECT_TRUE(cmd.text.starts_with(c.starts)) << cmd.text;
    }
}

}  // namespace
