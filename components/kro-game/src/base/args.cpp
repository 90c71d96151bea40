/*
 * Turns the command line into one Args value in two passes. read_arguments works on the words
 * alone: it looks each option up in a table whose rows write into Parsed, and marks in `given` the
 * settings that a later source must not replace. complete_args then fills what was not given from
 * the active packs' profile and the saved settings, so it has to run second. parse_args joins the
 * two and is the place where help or a usage error ends the program; the small parsers refuse bad
 * text by returning nothing.
 */
#include "kro_game/base/args.hpp"

#include <cmath>
#include <cstdlib>
#include <cstdio>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_packs/active.hpp"
#include "kro_packs/profile.hpp"
#include "kro_settings/file.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// A variable that is set but empty gives an empty string, not nullopt, so callers can tell it from
// one that is unset.
std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

using kro_formats::text::ascii_lower;
using kro_formats::text::ascii_trim;

// An option's number through the shared float grammar. A value beyond the
// type's range is refused rather than read as infinity or zero.
template <class F>
std::optional<F> parse_float(std::string_view text, std::optional<F> (*parse)(std::string_view, kro_formats::text::NumberGrammar)) {
    const std::optional<F> value = parse(text, {});
    if (!value) return std::nullopt;
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // After the sign, a first character that is neither a digit nor a point means a word such as
    // "inf", whose infinity was asked for. "1e999" starts with a digit, so an infinity from it is
    // an overflow and is refused.
    const bool literal = !digits.empty() && !(digits.front() >= '0' && digits.front() <= '9') && digits.front() != '.';
    if (std::isinf(*value) && !literal) return std::nullopt;
    // A zero is genuine only when the digits before the exponent are zeros. "0e5" has the mantissa
    // "0" and passes; "1e-999" has the mantissa "1", so its zero is an underflow and is refused.
    // The exponent is cut off first because its own digits say nothing about this.
    if (*value == F{0}) {
        const std::string_view mantissa = digits.substr(0, digits.find_first_of("eE"));
        if (mantissa.find_first_of("123456789") != std::string_view::npos) return std::nullopt;
    }
    return value;
}

// A camera number: finite, or no number.
std::optional<float> parse_finite_f32(std::string_view text) {
    const std::optional<float> value = parse_f32(text);
    // Refuses the infinity that parse_float lets through when it is written as a word, so the
    // range checks of the camera options and parse_look_at work on finite numbers.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Options whose value names a file or folder: an empty one names nothing.
bool names_a_file(std::string_view option) {
    // (--out is checked with the command: online tells the launcher.)
    for (std::string_view o : {"--data", "--mods", "--profile", "--exe", "--textures", "--fonts", "--remastered"})
        if (option == o) return true;
    // Other options pass an empty value on to their apply: --anim stores it as it is, while --port
    // refuses it because parse_unsigned wants at least one digit.
    return false;
}

using Apply = bool (*)(Parsed&, std::string_view);

// One row of the option table. When takes_value is false, apply gets an empty view. An apply that
// can return false needs a text in wants, since read_arguments prints it in the error.
struct Option {
    std::string_view name;
    bool takes_value;
    Apply apply;
    // What a value that apply refuses should have been.
    std::string_view wants = {};
};

// Every option but -h and --help.
constexpr Option OPTIONS[] = {
    {"--data", true, [](Parsed& p, std::string_view v) { p.args.data = fs::path(v); p.given.data = true; return true; }},
    {"--mods", true, [](Parsed& p, std::string_view v) { p.args.mods.emplace_back(v); return true; }},
    {"--profile", true, [](Parsed& p, std::string_view v) { p.args.profile = fs::path(v); return true; }},
    {"--no-packs", false, [](Parsed& p, std::string_view) { p.args.no_packs = true; return true; }},
    {"--exe", true, [](Parsed& p, std::string_view v) { p.args.exe = fs::path(v); p.given.exe = true; return true; }},
    {"--out", true, [](Parsed& p, std::string_view v) { p.args.out = fs::path(v); return true; }},
    // Infinity asks for as long as the command runs; NaN and a time before
    // the start ask for nothing.
    {"--time", true, [](Parsed& p, std::string_view v) {
         auto t = parse_f64(v);
         if (!t || std::isnan(*t) || *t < 0.0) return false;
         p.args.time = *t;
         return true;
     }, "a number of seconds, 0 or more"},
    {"--size", true, [](Parsed& p, std::string_view v) {
         auto s = parse_size(v);
         // given.size is set only for a size that parsed; it keeps complete_args from putting the
         // saved window size over this one.
         if (s) { p.args.size = *s; p.given.size = true; }
         return s.has_value();
     }, "WIDTHxHEIGHT, both above 0"},
    // The camera's angles and zoom within what the viewer turns and zooms
    // to: past them the picture is flat or its sines lose their precision.
    {"--yaw", true, [](Parsed& p, std::string_view v) {
         auto f = parse_finite_f32(v);
         // Both ends are allowed; 36000 degrees is a hundred full turns either way.
         if (!f || !(std::abs(*f) <= 36000.0f)) return false;
         p.args.yaw = *f;
         return true;
     }, "a number of degrees from -36000 to 36000"},
    {"--pitch", true, [](Parsed& p, std::string_view v) {
         auto f = parse_finite_f32(v);
         if (!f || !(std::abs(*f) <= 90.0f)) return false;
         p.args.pitch = *f;
         return true;
     }, "a number of degrees from -90 to 90"},
    // The camera's distance is divided by the zoom.
    {"--zoom", true, [](Parsed& p, std::string_view v) {
         auto f = parse_finite_f32(v);
         // The lower bound keeps the divisor away from zero: 0.05 makes the distance twenty times
         // as long, 50 a fiftieth.
         if (!f || !(*f >= 0.05f && *f <= 50.0f)) return false;
         p.args.zoom = *f;
         return true;
     }, "a number from 0.05 to 50"},
    {"--look-at", true, [](Parsed& p, std::string_view v) {
         auto point = parse_look_at(v);
         if (point) p.args.look_at = *point;
         return point.has_value();
     }, "three numbers X,Y,Z"},
    {"--anim", true, [](Parsed& p, std::string_view v) { p.args.anim = std::string(v); return true; }},
    {"--clip", true, [](Parsed& p, std::string_view v) { p.args.clip = std::string(v); return true; }},
    {"--skeleton", true, [](Parsed& p, std::string_view v) { p.args.skeleton = std::string(v); return true; }},
    {"--tex-from", true, [](Parsed& p, std::string_view v) { p.args.tex_from = std::string(v); return true; }},
    {"--original-textures", false, [](Parsed& p, std::string_view) { p.args.embedded_textures = false; return true; }},
    {"--stadium", true, [](Parsed& p, std::string_view v) { p.args.stadium = std::string(v); return true; }},
    {"--watch", false, [](Parsed& p, std::string_view) { p.args.watch = true; return true; }},
    {"--textures", true, [](Parsed& p, std::string_view v) {
         p.args.textures = fs::path(v);
         // This flag sits in Args and not in `given`, so it is still there after parse_args, which
         // hands on the Args alone.
         p.args.textures_given = true;
         return true;
     }},
    {"--disc-textures", false, [](Parsed& p, std::string_view) { p.args.disc_textures = true; return true; }},
    {"--fonts", true, [](Parsed& p, std::string_view v) {
         p.args.fonts = fs::path(v);
         p.args.fonts_given = true;
         return true;
     }},
    {"--disc-fonts", false, [](Parsed& p, std::string_view) { p.args.disc_fonts = true; return true; }},
    {"--look", true, [](Parsed& p, std::string_view v) {
         auto look = parse_look_word(v);
         if (look) { p.args.look = *look; p.given.look = true; }
         return look.has_value();
     }, "original or remastered"},
    {"--port", true, [](Parsed& p, std::string_view v) {
         auto n = parse_unsigned(v, 0xffff);
         // The limit of 0xffff given to parse_unsigned is what makes this narrowing lossless.
         if (n) p.args.port = static_cast<std::uint16_t>(*n);
         return n.has_value();
     }, "a whole number up to 65535"},
    {"--delay", true, [](Parsed& p, std::string_view v) {
         auto n = parse_unsigned(v, 0xffffffffu);
         if (n) p.args.delay = static_cast<std::uint32_t>(*n);
         return n.has_value();
     }, "a whole number up to 4294967295"},
    {"--no-upnp", false, [](Parsed& p, std::string_view) { p.args.no_upnp = true; return true; }},
    {"--keys", true, [](Parsed& p, std::string_view v) { p.args.keys = std::string(v); return true; }},
    {"--remastered", true, [](Parsed& p, std::string_view v) {
         // Replaces the list, so the last --remastered counts, whereas --mods adds to its list.
         // given.movies then keeps the packs' movie folders from taking its place.
         p.args.remastered = {fs::path(v)};
         p.given.movies = true;
         return true;
     }},
    {"--original-movies", false, [](Parsed& p, std::string_view) { p.args.original_movies = true; return true; }},
    {"--openh264", false, [](Parsed& p, std::string_view) { p.args.openh264 = true; return true; }},
    {"--language", true, [](Parsed& p, std::string_view v) { p.args.language = std::string(v); return true; }},
    {"--window", true, [](Parsed& p, std::string_view v) {
         auto mode = parse_window_word(v);
         if (mode) { p.args.window = *mode; p.given.window = true; }
         return mode.has_value();
     }, "windowed, borderless or fullscreen"},
    {"--no-vsync", false, [](Parsed& p, std::string_view) {
         p.args.vsync = false;
         // Recorded as well as vsync itself, because complete_args works vsync out again from the
         // settings for a windowed command and would otherwise lose the request.
         p.given.no_vsync = true;
         return true;
     }},
};

// The whole argument must equal the name, so "--time=5" finds nothing and is refused later as no
// such option. The pointer refers to the constant table and stays valid.
const Option* find_option(std::string_view name) {
    for (const Option& option : OPTIONS) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

std::string_view window_name(kro_settings::WindowMode mode) {
    switch (mode) {
    case kro_settings::WindowMode::Windowed: return "Windowed";
    case kro_settings::WindowMode::Borderless: return "Borderless";
    case kro_settings::WindowMode::Fullscreen: return "Fullscreen";
    }
    // Reached only by a value outside the named modes, which then reads as windowed.
    return "Windowed";
}

}  // namespace

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text, kro_formats::text::parse_f64_word); }
std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text, kro_formats::text::parse_f32_word); }

// The test is negated so that a NaN comes back unchanged. Infinity is above any finite limit and
// is cut: with most at 600, both 3600 and infinity print the line and give 600.
double capped_run_time(std::string_view command, double seconds, double most, std::string_view what) {
    if (!(seconds > most)) return seconds;
    kro_os::print::err("{}: --time {} s is more than {} s: {} is cut there", command, seconds, most, what);
    return most;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // One plus sign is allowed; a second one, a minus or a blank fails the digit test below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, so value never passes max. With max 65535 and
        // value 6553, the digit 5 gives (65535 - 5) / 10 = 6553 and passes, while 6 gives 6552 and
        // is refused. max must be at least 9, or max - digit could wrap around.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<Size> parse_size(std::string_view text) {
    // Splits at the first lower-case x. In "640x480x2" the height part is "480x2", which
    // parse_unsigned refuses.
    const auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parse_unsigned(text.substr(0, x), 0xffffffffu);
    auto h = parse_unsigned(text.substr(x + 1), 0xffffffffu);
    // A picture or window without area is no size.
    if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
    return Size{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

std::optional<std::array<float, 3>> parse_look_at(std::string_view text) {
    std::vector<float> numbers;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // The last part has no comma behind it and runs to the end of the text. Trimming lets "1,
        // 2, 3" be written with blanks.
        const auto part = ascii_trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        auto value = parse_finite_f32(part);
        if (!value) break;
        numbers.push_back(*value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (numbers.size() != 3) return std::nullopt;
    return std::array<float, 3>{numbers[0], numbers[1], numbers[2]};
}

std::optional<kro_settings::Look> parse_look_word(std::string_view text) {
    // Case does not matter, here or in parse_window_word, but the word must be complete: "orig" is
    // refused.
    const std::string word = ascii_lower(text);
    if (word == "original") return kro_settings::Look::Original;
    if (word == "remaster" || word == "remastered") return kro_settings::Look::Remastered;
    return std::nullopt;
}

std::optional<kro_settings::WindowMode> parse_window_word(std::string_view text) {
    const std::string word = ascii_lower(text);
    if (word == "windowed") return kro_settings::WindowMode::Windowed;
    if (word == "borderless") return kro_settings::WindowMode::Borderless;
    if (word == "fullscreen") return kro_settings::WindowMode::Fullscreen;
    return std::nullopt;
}

// Reads the arguments without printing or ending the program; help and errors come back as an
// ArgsStop for the caller to act on. Arguments are taken from left to right, so the first problem
// met is the one reported.
std::expected<Parsed, ArgsStop> read_arguments(std::span<const std::string> arguments,
                                               const std::optional<std::string>& kro_data, CommandLookup lookup) {
    auto wrong = [](std::string reason) { return std::unexpected(ArgsStop{ParseStop::Usage, std::move(reason)}); };
    Parsed parsed;
    // Taken before the arguments so that a --data among them overwrites it. Marking it as given
    // puts it ahead of the profile's folder in complete_args.
    if (kro_data) {
        parsed.args.data = fs::path(*kro_data);
        parsed.given.data = true;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Tested only where an argument begins: in "--anim -h" the "-h" has already been taken as
        // the value of --anim.
        if (arg == "-h" || arg == "--help") return std::unexpected(ArgsStop{ParseStop::Help, {}});
        if (const Option* option = find_option(arg)) {
            std::string_view value;
            if (option->takes_value) {
                if (i + 1 >= arguments.size()) return wrong(fmt::format("{}: needs a value", arg));
                // The next argument is the value whatever it looks like, which lets "--pitch -30"
                // work; it also means that "--out --watch" names the output "--watch".
                value = arguments[++i];
            }
            // Has to come before apply, since the rows of these options accept any text as a path.
            // Options without a value also have an empty one here, but names_a_file lists none of
            // them.
            if (value.empty() && names_a_file(arg)) return wrong(fmt::format("{}: the name is empty", arg));
            if (!option->apply(parsed, value)) return wrong(fmt::format("{} {}: wants {}", arg, value, option->wants));
            continue;
        }
        // Only a double dash is refused: "-x" goes on as a word, while a bare "--" ends here.
        if (arg.size() >= 2 && arg.starts_with("--")) return wrong(fmt::format("{}: no such option", arg));
        if (parsed.args.word.empty()) {
            parsed.args.word = arg;  // an empty argument leaves the word unset
        } else {
            parsed.args.words.push_back(arg);
        }
    }
    if (parsed.args.word.empty()) return wrong("no command given");
    // The lookup is asked only about a command that stands alone. With words behind it, the
    // command's name is passed on without being looked up.
    if (parsed.args.words.empty()) {
        const std::optional<CommandWords> needs = lookup(parsed.args.word);
        if (!needs) return wrong(fmt::format("{}: no such command", parsed.args.word));
        if (*needs == CommandWords::AtLeastOne) return wrong(fmt::format("{}: needs an argument", parsed.args.word));
    }
    return parsed;
}

// Fills what was not given, in the order command line or KRO_DATA, then the packs' profile, then
// the value Args already holds. The profile and no_packs options must have been read by now,
// because they decide which packs are set up.
void complete_args(Parsed& parsed) {
    Args& args = parsed.args;
    // pack list shows the set's warnings in its list.
    const bool listing = args.word == "pack" && args.words == std::vector<std::string>{"list"};
    const kro_packs::ActivePacks& packs = kro_packs::init_active_packs(args.profile, args.no_packs, !listing);
    if (!parsed.given.data && packs.profile.data) args.data = *packs.profile.data;
    if (!parsed.given.exe && packs.profile.exe) args.exe = *packs.profile.exe;
    // An explicit --remastered folder replaces the packs' folders and is not joined with them.
    if (!parsed.given.movies) args.remastered = packs.movie_dirs();

    const kro_settings::Settings settings = kro_settings::load_settings();
    // Set ahead of the return below, so commands without a window get the saved volumes too.
    args.volumes = {settings.sound.master, settings.sound.music, settings.sound.effects, settings.sound.speech};

    // With --out, or for another command, the saved size, look, vsync and language are not
    // applied, and the command keeps its options and the defaults of Args.
    const bool windowed = (args.word == "play" || args.word == "online" || args.word == "frontend") && !args.out;
    if (!windowed) return;
    if (!parsed.given.size) {
        // The floor applies to the saved size only: a saved 200x600 opens as 320x600, while --size
        // is used as given.
        args.size = Size{std::max<std::uint32_t>(settings.display.width, 320),
                         std::max<std::uint32_t>(settings.display.height, 240)};
    }
    if (!parsed.given.window) args.window = settings.display.mode;
    // Needs both to agree: --no-vsync can switch vsync off for a run, but no option switches it on
    // against the settings.
    args.vsync = !parsed.given.no_vsync && settings.display.vsync;
    if (!parsed.given.look) {
        args.look = settings.graphics.look == kro_settings::Look::Remastered ? kro_settings::Look::Remastered
                                                                             : kro_settings::Look::Original;
    }
    // Either the option or the setting is enough for the disc's movies. --remastered only names a
    // folder and does not undo the setting.
    args.original_movies = args.original_movies || !settings.graphics.remastered_movies;
    args.compress_textures = settings.graphics.compress_textures;
    // An empty --language counts as given and keeps the saved one out.
    if (!args.language) args.language = settings.language;
    kro_os::print::err("window: {}x{} {}, vsync {}, {} look, {} movies", args.size.width, args.size.height,
               window_name(args.window), args.vsync ? "on" : "off",
               args.look == kro_settings::Look::Remastered ? "Remastered" : "Original",
               args.original_movies ? "the disc's" : "remastered");
}

Args parse_args(int argc, char** argv, CommandLookup lookup) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    auto parsed = read_arguments(arguments, env_var("KRO_DATA"), lookup);
    // Neither way out of this block may return, since parsed holds no value here and is
    // dereferenced below. Help goes to standard output with status 0, a usage error to standard
    // error with status 2.
    if (!parsed) {
        if (parsed.error() == ParseStop::Help) {
            kro_os::print::lines(kro_os::print::Stream::Out, usage_text());
            exit_now(0);
        }
        usage_exit(parsed.error().reason);
    }
    complete_args(*parsed);
    // Only the Args move out; the `given` marks have done their work in complete_args and end
    // here.
    return std::move(parsed->args);
}

void usage_exit() {
    kro_os::print::lines(kro_os::print::Stream::Err, usage_text());
    exit_now(2);
}

// Prints the reason ahead of the usage text, then ends through the plain usage_exit with its
// status 2.
void usage_exit(std::string_view reason) {
    kro_os::print::err("kro-game: {}", reason);
    usage_exit();
}

Bc7Cache bc7_cache_dir(bool asked) {
    // The variable must be exactly "1"; "true", an empty value or an unset one leaves compression
    // to `asked`.
    const bool on = asked || env_var("KRO_COMPRESS") == std::optional<std::string>("1");
    if (!on) return {};
    Bc7Cache out{.compress = true, .folder = std::nullopt};
    // Without a library folder, compress stays true and the folder stays unset, so a caller has to
    // handle compression with no place for a cache. The path is only put together here, not
    // created.
    if (auto library = kro_packs::library_dir()) out.folder = *library / "cache" / "bc7";
    return out;
}

}  // namespace kro_game
