/*
 * Replaces a file's contents with the given text, in binary mode so that line endings stay as
 * passed, and returns the error of opening, writing or closing, with EIO when errno gives none.
 */
#include <cerrno>
#include <cstdio>

#include "textures_detail.hpp"

namespace kro_game {

std::expected<void, std::error_code> write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()));
    const bool wrote = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = wrote ? 0 : errno;
    if (std::fclose(file) != 0 && error == 0) error = errno;
    if (!wrote || error != 0) return std::unexpected(std::error_code(error != 0 ? error : EIO, std::generic_category()));
    return {};
}

}  // namespace kro_game
