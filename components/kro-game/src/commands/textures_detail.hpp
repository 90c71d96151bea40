#pragma once
// Helpers of the tool subcommands, open to the tests.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kro_game {

// "lightmaps/{stem}.png" for a stem beginning "lm_" in any case, else "{stem}.png".
std::string texture_png_path(std::string_view texture);

// Creates or replaces a file with the text, through a temporary file beside
// it; the error is the system's reason.
std::expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kro_game
