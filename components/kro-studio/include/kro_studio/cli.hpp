#pragma once
// The studio's command line: its words read in order into the start-up
// options, the mode chosen from them, and the exits for help and errors.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_os/print_lines.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

enum class Mode : std::uint8_t { Hud = 0, Screens = 1, Looks = 2, Packs = 3 };

inline constexpr std::string_view USAGE =
    "kro-studio [SCENE] [--screen NODE] [--look STADIUM] [--packs [--open DIR]] [--data DIR] [--mods DIR]... "
    "[--scenes DIR] [--pack DIR] [--exe FILE] [--profile FILE] [--no-packs]";

// What the words give, over the defaults given in.
struct CommandLine {
    std::string scene = "match";
    std::optional<std::string> screen;
    std::optional<std::string> look;
    std::optional<fs::path> open;
    fs::path data;
    std::vector<fs::path> mods;
    std::optional<fs::path> scenes;
    std::optional<fs::path> pack;
    std::optional<fs::path> exe;
    bool packs = false;
    Mode mode = Mode::Hud;
};

// The program ends before any game data is read: the text goes to standard
// output (help) or standard error (errors), the status is the exit status.
struct CliExit {
    int status = 0;
    kro_os::print::Lines out;
    kro_os::print::Lines err;
};

// Reads the words after the program's name over the defaults.
std::expected<CommandLine, CliExit> parse_command_line(std::span<const std::string> words, CommandLine defaults);

// The first "--profile" of the whole command line that has a word after it.
std::optional<fs::path> profile_word(std::span<const std::string> argv);
bool no_packs_word(std::span<const std::string> argv);

// SCENE without every trailing ".ron".
std::string scene_name(std::string_view word);

}  // namespace kro_studio
