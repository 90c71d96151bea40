#pragma once
// The console commands of kro-launcher.

#include <string>
#include <vector>

namespace kro_launcher {

inline constexpr const char* USAGE =
    "kro-launcher [check-exe FILE | check-game DIR | import EXE DIR | hashes DIR ID NAME | "
    "check-updates | check-link LINK]";

// Runs the command line (the arguments after the program's name), appending
// standard output and standard error to out and err; the exit status: 0
// success, 1 an error, 2 a usage error, 3 a check that ran and failed.
int run_cli(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace kro_launcher
