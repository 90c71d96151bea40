#pragma once
// The one fatal exit of kro-game: "kro-game: {text}" on standard error,
// status 1, nothing cleaned up.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_formats/util.hpp"

namespace kro_game {

// Flushes standard output and error, then ends the process at once (no
// static destructors, no buffered file data written).
[[noreturn]] void exit_now(int status);

[[noreturn]] void fail_with_text(std::string_view text);
[[noreturn]] inline void fail_with_str(std::string_view text) { fail_with_text(text); }
[[noreturn]] void fail_with_data_error(const kro_assets::GameDataError& error);
[[noreturn]] void fail_with_format_error(const kro_formats::FormatError& error);
[[noreturn]] void fail_with_io_error(const std::error_code& error);
[[noreturn]] void fail_with_path_io_error(const std::filesystem::path& path, const std::error_code& error);

// Any error value with a display text.
template <class E>
[[noreturn]] void fail(const E& error) {
    fail_with_text(fmt::format("{}", error));
}

}  // namespace kro_game
