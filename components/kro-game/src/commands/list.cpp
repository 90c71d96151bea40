#include <string>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/commands/tools.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

void list_command(const Args& args, const kro_assets::GameData& data) {
    std::vector<std::string> out;
    for (std::string_view word : args.words) {
        while (word.starts_with('.')) word.remove_prefix(1);
        // As GameData::files_with_extension, without copying the entries.
        const std::string suffix = "." + kro_formats::text::ascii_lower(word);
        for (const auto& [key, entry] : data.entries()) {
            if (!key.ends_with(suffix)) continue;
            // Member names come from the archives: one line each, whatever they hold.
            out.push_back(entry.name);
        }
    }
    kro_os::print::write_lines(kro_os::print::Stream::Out, out);
}

}  // namespace kro_game
