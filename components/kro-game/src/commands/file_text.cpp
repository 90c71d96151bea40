/*
 * Writes a text through kro_os::save and turns a failed save into a plain reason string for the
 * caller.
 */
#include "kro_os/file.hpp"
#include "commands/textures_detail.hpp"

namespace kro_game {

std::expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view text) {
    if (auto saved = kro_os::save(path, text); !saved) return std::unexpected(kro_os::reason_of(saved.error(), path));
    return {};
}

}  // namespace kro_game
