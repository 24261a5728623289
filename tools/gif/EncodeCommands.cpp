// oblakin-gif encode, recode and quantize: the write side of the codec from the command line.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIF.h"
#include "gif/graph41.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tools/gif/Commands.h"
#include "tools/gif/Ppm.h"

namespace {

// A type of its own lets Run tell a wrong command line, exit code 2, from a failure while working,
// exit code 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts only text that is a number from end to end and lies within lo..hi, both included. "12x"
// leaves end short of the text's end, and a value too big for long sets ec, so both raise
// UsageError naming the option.
long ParseNumber(std::string_view text, std::string_view option, long lo, long hi) {
    long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v < lo || v > hi) {
        throw UsageError(std::string(option) + " needs a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    }
    return v;
}

// Two positional paths and options; the value of an option follows it.
struct Parsed {
    std::string in, out;
    // These defaults stay in force when an option is absent, including when the command does not
    // allow it.
    int repeat = 1;
    long colors = 256;
    bool dither = true;
    std::optional<std::string> comment;
    // Empty means the option was not given and the picture's setting is left alone, which differs
    // from an explicit -1.
    std::optional<long> transparent;
};

// Paths and options may be mixed in any order, and a repeated option keeps its last value. An
// argument starting with "--" is taken as an option unless it is the value of the one before it.
// Throws UsageError for whatever does not fit, including options missing from allowed.
Parsed Parse(std::span<const std::string_view> args, std::initializer_list<std::string_view> allowed) {
    Parsed p;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (!a.starts_with("--")) {
            paths.emplace_back(a);
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), a) == allowed.end())
            throw UsageError("unknown option " + std::string(a));
        // Handled ahead of the value check because this option takes no value; otherwise it would
        // swallow the next argument.
        if (a == "--no-dither") {
            p.dither = false;
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError(std::string(a) + " needs a value");
        // Advancing i here consumes the value, so the loop does not go on to treat it as a path.
        const std::string_view v = args[++i];
        if (a == "--repeat")
            p.repeat = static_cast<int>(ParseNumber(v, a, 1, 1'000'000));
        else if (a == "--colors")
            p.colors = ParseNumber(v, a, 0, 65535);
        else if (a == "--comment")
            p.comment = cp1251::FromUtf8(v);
        else if (a == "--transparent")
            p.transparent = ParseNumber(v, a, -1, 255);  // -1: none
    }
    if (paths.size() != 2) throw UsageError("expected an input and an output file");
    p.in = paths[0], p.out = paths[1];
    return p;
}

void SaveGif(TGifBitmap& bmp, const std::string& path) {
    // Encoding goes to memory first, so a failure there leaves an existing output file untouched.
    TMemoryStream out;
    bmp.SaveToStream(out);
    out.SaveToFile(path);
}

// Runs one command body, turning failures into a message and an exit code.
template <class F>
int Run(std::string_view name, F body) {
    try {
        body();
        return 0;
    } catch (const UsageError& e) {
        // A string_view need not end in a zero byte, hence the explicit length. This handler must
        // stay ahead of the std::exception one, which would also match UsageError.
        std::fprintf(stderr, "oblakin-gif %.*s: %s\n", int(name.size()), name.data(), e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oblakin-gif %.*s: %s\n", int(name.size()), name.data(), e.what());
        return 1;
    }
}

}  // namespace

int cmdEncode(std::span<const std::string_view> args) {
    return Run("encode", [&] {
        const Parsed p = Parse(args, {"--repeat"});
        TGifBitmap source;
        ReadPpmFile(p.in, source);
        // A GIF needs a picture of at least one pixel; the writer would write nothing at all.
        if (source.Empty())
            throw EInvalidGraphic(p.in + " has no pixels (" + std::to_string(source.Width()) + " x " +
                                  std::to_string(source.Height()) + ")");
        TMemoryStream out;
        for (int i = 0; i < p.repeat; ++i) {
            TGifBitmap bmp = source;  // saving reduces in place: each round starts from true colour
            // Drops the previous round's bytes, so the saved file holds a single GIF however many
            // rounds were run.
            out.SetSize(0);
            bmp.SaveToStream(out);
        }
        out.SaveToFile(p.out);
    });
}

int cmdRecode(std::span<const std::string_view> args) {
    return Run("recode", [&] {
        const Parsed p = Parse(args, {"--comment", "--transparent"});
        TGifBitmap bmp;
        TMemoryStream in;
        in.LoadFromFile(p.in);
        bmp.LoadFromStream(in);
        if (bmp.Empty()) throw EInvalidGraphic(p.in + " holds no GIF image");
        // The text was already converted from UTF-8 to CP1251 by Parse.
        if (p.comment) bmp.SetComment(*p.comment);
        if (p.transparent) {
            const auto index = static_cast<std::int32_t>(*p.transparent);
            // The index is captured by value, so the callback does not depend on this block's
            // locals staying alive. Its pointer argument is ignored.
            bmp.SetTC([index](void*) { return index; });
        }
        SaveGif(bmp, p.out);
    });
}

int cmdQuantize(std::span<const std::string_view> args) {
    return Run("quantize", [&] {
        const Parsed p = Parse(args, {"--colors", "--no-dither", "--repeat"});
        TBitmap source;
        ReadPpmFile(p.in, source);
        TBitmap bmp;
        std::int32_t colors = 0;
        for (int i = 0; i < p.repeat; ++i) {
            // Reduction changes bmp itself, so each round starts again from the untouched source.
            // Parse guarantees at least one round, so bmp is filled before it is written.
            bmp = source;
            // The cast loses nothing, since Parse limits the count to 0..65535.
            ReduceToPalette(&bmp, static_cast<std::uint16_t>(p.colors), p.dither ? dmFloydSteinberg : dmNone, colors);
        }
        // The output is plain RGB again: WritePpmFile looks palettised pixels up in the palette,
        // which makes the effect of the reduction visible in a PPM viewer.
        WritePpmFile(p.out, bmp);
        std::printf("%d colours\n", colors);
    });
}
