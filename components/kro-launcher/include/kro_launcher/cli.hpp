#pragma once
// The console commands of kro-launcher.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kro_os/file.hpp"

namespace kro_launcher {

inline constexpr const char* USAGE =
    "kro-launcher [check-exe FILE | check-game DIR | import EXE DIR | hashes DIR ID NAME | "
    "check-updates | check-link LINK]";

// Runs the command line (the arguments after the program's name), appending
// standard output and standard error to out and err; the exit status: 0
// success, 1 an error, 2 a usage error, 3 a check that ran and failed.
int run_cli(const std::vector<std::string>& args, std::string& out, std::string& err);

// The launcher window's hold on its library folder (made when missing), for
// as long as the window runs: one launcher per library, so that two do not
// start games on one save. None when there is no library folder. Held by a
// running launcher: "the library {folder} is in use by another launcher".
// The system drops the hold of a launcher that ended, however it ended.
std::expected<std::optional<kro_os::Fd>, std::string> lock_library(const std::optional<std::filesystem::path>& library);

}  // namespace kro_launcher
