// What each program says about itself under --help; the man pages are made from these texts.
#include "tools/common/StandardOptions.h"

// The first string is the name that answerStandardOptions puts at the head of its --version output
// and of its write error: here --version begins "oblakin (Oblakin) ". The second is the body of
// --help. The lines for --help and --version are appended to it from kOptionLines, which starts
// with a newline, so the body ends with just one: a second would leave two blank lines before
// "Options:".
const ProgramHelp kOblakinHelp{
    "oblakin",
    "Usage: oblakin [--help | --version]\n"
    "A desktop weather widget with a Bulgarian interface.\n"
    "\n"
    "Without arguments Oblakin opens its window: a thermometer handle that stays on screen and a\n"
    "panel with the current weather and a three-part forecast for the chosen city, which slides out\n"
    "of the handle on a double click. A tray icon shows the temperature as text.\n"
    "\n"
    "The built-in cities' forecasts come from oblakin-bridge, the local feed server. When a refresh\n"
    "needs it and nothing answers at its address, Oblakin starts the oblakin-bridge beside its own\n"
    "executable, else the first one on PATH, and ends it when Oblakin ends; a bridge already running\n"
    "there (the systemd user unit oblakin-bridge.service) is used as it is.\n"
    "\n"
    "The settings (slide speed, chosen city, automatic refresh, the user's cities) are kept in\n"
    "Nastroiki_za_Oblakin.oblak in $XDG_CONFIG_HOME, else in ~/.config. Where the window was\n"
    "last dragged to is kept apart from them, in $XDG_STATE_HOME/oblakin/window-place, else in\n"
    "~/.local/state/oblakin/.\n"
    "\n"
    "To start Oblakin with the desktop session, copy the autostart entry from the installation's\n"
    "share/oblakin/autostart/ folder (/usr/share/oblakin/autostart/ from the Debian package) to\n"
    "~/.config/autostart/.\n"};

// The body goes out byte for byte through fwrite, with no wrapping or formatting, so the line
// breaks and column spaces typed here are what the terminal shows, and a percent sign would need
// no doubling. The heading "Command options" keeps these apart from the "Options:" block that
// follows them in the same output.
const ProgramHelp kOblakinGifHelp{
    "oblakin-gif",
    "Usage: oblakin-gif COMMAND ARGUMENTS...\n"
    "Decode, inspect, encode and colour-reduce pictures with Oblakin's own GIF codec.\n"
    "\n"
    "Commands:\n"
    "  decode IN.gif OUT.ppm    decode the first image and write it as PPM\n"
    "  info IN.gif              print the blocks and colour tables of a GIF and its first image\n"
    "  encode IN.ppm OUT.gif    reduce to 256 colours with dithering and write GIF89a\n"
    "  recode IN.gif OUT.gif    decode a GIF and write it again\n"
    "  quantize IN.ppm OUT.ppm  reduce to 256 colours or fewer and write PPM\n"
    "\n"
    "Command options:\n"
    "  --repeat N       decode, encode, quantize: do the work N times, for timing by hand\n"
    "  --comment TEXT   recode: write TEXT as the comment\n"
    "  --transparent I  recode: write palette index I as the transparent colour\n"
    "  --colors N       quantize: at most N colours (256 by default)\n"
    "  --no-dither      quantize: map to the nearest colour without dithering\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, decoded or written, 2 on a usage error.\n"};

// The quotes in the JSON sample are escaped for C++ only; the reader sees {"error": ..., "cause":
// ...}. The exit statuses are written out by hand and nothing ties them to the program's return
// values, so a change to one must be carried to the other.
const ProgramHelp kOblakinFeedHelp{
    "oblakin-feed",
    "Usage: oblakin-feed FILE-OR-URL\n"
    "Read a weather feed the way Oblakin's refresh does and print what the widget would show.\n"
    "\n"
    "An http:// or https:// address is downloaded first (proxy from the usual environment\n"
    "variables); anything else is read as a file. The result is one JSON object in UTF-8 with the\n"
    "icon address, the condition, the temperature in degrees Celsius and the three forecast lines,\n"
    "translated into Bulgarian.\n"
    "\n"
    "When it cannot, it says why on standard error and prints {\"error\": ..., \"cause\": ...}.\n"
    "\n"
    "Exit status: 0 on success; 1 when the answer is no readable feed; 2 when the server could not\n"
    "be reached (worth trying again) or on a usage error.\n"};
