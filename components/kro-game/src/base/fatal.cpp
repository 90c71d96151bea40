/*
 * Ends the program on an error: the data, format and I/O helpers turn their error into text and
 * hand it to fail_with_text, which prints it and leaves through exit_now with status 1.
 */
#include "kro_game/base/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <kro_os/print.hpp>

namespace kro_game {

// _Exit runs no destructors or atexit handlers and need not flush stdio, so whatever must reach a
// file has to be written before this call.
void exit_now(int status) {
    // Every line was flushed as it was written.
    std::_Exit(status);
}

void fail_with_text(std::string_view text) {
    kro_os::print::err("kro-game: {}", text);
    exit_now(1);
}

void fail_with_data_error(const kro_assets::GameDataError& error) { fail_with_text(error.to_string()); }

void fail_with_format_error(const kro_formats::FormatError& error) { fail_with_text(error.to_string()); }

void fail_with_io_error(const std::error_code& error) { fail_with_text(error.message()); }

void fail_with_path_io_error(const std::filesystem::path& path, const std::error_code& error) {
    fail_with_text(fmt::format("{}: {}", path.string(), error.message()));
}

}  // namespace kro_game
