#pragma once
// The command line of kro-game: Args, its parsing with the defaults from the
// environment, the profile and the player settings, the usage exit and the
// texture cache choice.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_settings/settings.hpp"

namespace kro_game {

namespace fs = std::filesystem;

struct Size {
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Args {
    fs::path data = "original/cd_files";
    std::vector<fs::path> mods;
    std::string word;
    std::vector<std::string> words;
    std::vector<fs::path> remastered;
    fs::path textures = "remastered/textures.txt";
    fs::path fonts = "remastered/fonts.txt";
    std::string skeleton = "frontend/Common/Misc/sma_common.skl";
    std::string tex_from = "root/csmodels/fallow/fallow.fpm";
    std::optional<fs::path> profile;
    std::optional<std::string> anim;
    std::optional<std::string> clip;
    std::optional<fs::path> out;
    std::optional<std::string> stadium;
    std::optional<std::string> language;
    std::optional<std::string> keys;
    std::optional<fs::path> exe;
    std::optional<std::uint32_t> delay;
    std::optional<std::array<float, 3>> look_at;
    double time = 0.0;
    Size size;
    std::array<float, 4> volumes{1.0f, 1.0f, 1.0f, 1.0f};  // master, music, effects, speech
    std::optional<std::uint16_t> port;
    float yaw = 30.0f;
    float pitch = 15.0f;
    float zoom = 1.0f;
    bool no_packs = false;
    bool vsync = true;
    bool compress_textures = false;
    bool original_movies = false;
    bool openh264 = false;
    bool textures_given = false;
    bool disc_textures = false;
    bool fonts_given = false;
    bool disc_fonts = false;
    bool watch = false;
    bool no_upnp = false;
    kro_settings::Look look = kro_settings::Look::Remastered;
    bool embedded_textures = true;
    kro_settings::WindowMode window = kro_settings::WindowMode::Windowed;
};

// What the command line itself gave, beside Args.
struct Given {
    bool data = false;  // --data, or KRO_DATA set
    bool size = false;
    bool window = false;
    bool look = false;
    bool movies = false;  // --remastered
    bool exe = false;
    bool no_vsync = false;
};

struct Parsed {
    Args args;
    Given given;
};

// Why reading the arguments stopped: --help, or a wrong command line.
enum class ParseStop { Help, Usage };

// The stop and, for a wrong command line, one line naming the option or word
// and what is wrong with it ("--size 0x7: wants WIDTHxHEIGHT, both above 0").
struct ArgsStop {
    ParseStop kind = ParseStop::Usage;
    std::string reason;

    friend bool operator==(const ArgsStop& stop, ParseStop kind) { return stop.kind == kind; }
};

// What a subcommand asks of the words after its own: at least one, or
// none; nothing for a word that names no subcommand.
enum class CommandWords { AtLeastOne, MayBeNone };
using CommandLookup = std::optional<CommandWords> (*)(std::string_view word);

// Reads the arguments (the program's name not included) into Args: the
// options, the words and the two checks on them, nothing else. kro_data is
// the value of KRO_DATA; lookup tells the subcommand words (a word alone
// that is none is "no such command"). Reads no file.
std::expected<Parsed, ArgsStop> read_arguments(std::span<const std::string> arguments,
                                               const std::optional<std::string>& kro_data, CommandLookup lookup);

// Fills in what the profile, the active packs and the player settings give
// (steps after the arguments), printing the window line of the windowed
// subcommands on standard error.
void complete_args(Parsed& parsed);

// The whole command line of the process: usage and help end it here.
Args parse_args(int argc, char** argv, CommandLookup lookup);

std::string_view usage_text();
// The usage text and a line feed on standard error, status 2.
[[noreturn]] void usage_exit();
// The same after one line "kro-game: {reason}".
[[noreturn]] void usage_exit(std::string_view reason);

// The renderer's texture compression: off, on without a cache, or on with
// the cache folder "cache/bc7" in the library folder.
struct Bc7Cache {
    bool compress = false;
    std::optional<fs::path> folder;
};
Bc7Cache bc7_cache_dir(bool asked);

// The longest run a command that plays for --time seconds makes of it.
inline constexpr double MAX_RUN_SECONDS = 3600.0;
// A command's run time from --time, cut to `most` seconds with one line on
// standard error ("{command}: --time {} s is more than {} s: {what} is cut
// there"); values up to `most` come back unchanged.
double capped_run_time(std::string_view command, double seconds, double most, std::string_view what);

// Number readers of the option values.
std::optional<double> parse_f64(std::string_view text);
std::optional<float> parse_f32(std::string_view text);
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
std::optional<Size> parse_size(std::string_view text);
std::optional<std::array<float, 3>> parse_look_at(std::string_view text);
std::optional<kro_settings::Look> parse_look_word(std::string_view text);
std::optional<kro_settings::WindowMode> parse_window_word(std::string_view text);

}  // namespace kro_game
