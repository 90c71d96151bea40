/*
 * Prints the names of the indexed entries whose key ends in a requested extension, one per line,
 * gathered into one text and written at once.
 */
#include <cstdio>

#include <fmt/format.h>

#include "kro_game/dispatch.hpp"

namespace kro_game {

void list_command(const Args& args, const kro_assets::GameData& data) {
    std::string out;
    for (std::string_view word : args.words) {
        while (word.starts_with('.')) word.remove_prefix(1);
        // As GameData::files_with_extension, without copying the entries.
        std::string suffix = ".";
        // Folds A to Z alone, so "..FSH" ends up as ".fsh".
        for (char c : word) suffix += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        for (const auto& [key, entry] : data.entries()) {
            if (!key.ends_with(suffix)) continue;
            out += entry.name;
            out += '\n';
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace kro_game
