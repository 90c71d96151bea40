// The launcher's own files read back from disk: the game's save file, the
// online choices (online.ron), the match history lines and save rules, and
// the edition list; what reads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "kro_launcher/game/game_check.hpp"
#include "kro_launcher/files/history.hpp"
#include "kro_launcher/files/online_choices.hpp"
#include "kro_launcher/files/save_file.hpp"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kro_launcher::read_save(bytes);
    if (auto choices = kro_launcher::load_choices(text)) {
        auto line = kro_launcher::save_choices(*choices);
        check(line.has_value());
        check(kro_launcher::load_choices(*line) == choices);
    }
    (void)kro_launcher::parse_match(text);
    (void)kro_launcher::parse_save_rules(text);
    (void)kro_launcher::parse_edition_list(text);
    return 0;
}
