/*
 * Swaps the extension for a two-part one: settings.ron becomes settings.ron.part beside it.
 */
#include "file_io.hpp"

namespace kro_settings::file_io {

std::filesystem::path temp_path(const std::filesystem::path& target) {
    std::filesystem::path tmp = target;
    tmp.replace_extension("ron.part");
    return tmp;
}

}  // namespace kro_settings::file_io
