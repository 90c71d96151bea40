#include <cstdio>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/commands/tools.hpp"

namespace kro_game {

void list_command(const Args& args, const kro_assets::GameData& data) {
    std::string out;
    for (std::string_view word : args.words) {
        while (word.starts_with('.')) word.remove_prefix(1);
        // As GameData::files_with_extension, without copying the entries.
        const std::string suffix = "." + kro_formats::text::ascii_lower(word);
        for (const auto& [key, entry] : data.entries()) {
            if (!key.ends_with(suffix)) continue;
            // Member names come from the archives: one line each, whatever they hold.
            out += kro_formats::text::escape_controls(entry.name);
            out += '\n';
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace kro_game
