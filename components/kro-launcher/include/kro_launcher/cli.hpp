#pragma once
// The console commands of kro-launcher.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kro_os/file.hpp"
#include "kro_os/print_lines.hpp"

namespace kro_launcher {

inline constexpr const char* USAGE =
    "kro-launcher [check-exe FILE | check-game DIR | import EXE DIR | hashes DIR ID NAME | "
    "check-updates | check-link LINK]";

// Runs the command line (the arguments after the program's name), adding the
// lines of standard output and standard error to out and err; the exit status: 0
// success, 1 an error, 2 a usage error, 3 a check that ran and failed.
int run_cli(const std::vector<std::string>& args, kro_os::print::Lines& out, kro_os::print::Lines& err);

// The holds on the library folder and on the game's save folder (each made
// when missing; one hold when they are the same folder), for as long as the
// window runs and, handed to it, a game it started runs: one launcher or game
// per library and per save, so that two games never run on one save and a
// library in use is not imported into. None when there is no folder to hold.
// Held elsewhere: kro_packs::hold_folder's line naming the holder ("the
// library {folder} is in use by ...", "the save folder {folder} ..." for the
// save's). The system drops the hold of a process that ended, however it
// ended.
std::expected<std::vector<kro_os::Fd>, std::string> lock_library(
    const std::optional<std::filesystem::path>& library,
    const std::optional<std::filesystem::path>& save_folder = std::nullopt);

}  // namespace kro_launcher
