#pragma once
// Heavy front-end mods over the demo data: one of the title's layers
// replaced by one whose root takes the first player's buttons (printing
// "pressed" for each press) and whose tick handler prints "tick" first,
// then, by kind:
//   texts     nothing more; the layer shows `texts` texts of one string of
//             `text_units` units (the demo font's digits)
//   cli       runs a console command in a loop
//   host      asks the host for a command (one of three) in a loop
//   wipes     adds a wipe watcher to its root in a loop
//   store     creates data store entries under new ids in a loop
//   exits     asks to leave for the title, which the title is not linked to, in a loop
//   pictures  nothing more; the screens pack adds `pictures` pictures of
//             side `side`, one a file
//   adds      nothing more; the screens pack adds `adds` pictures over
//             `pictures` files of side `side`

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kro_testkit {

enum class FeModKind : std::uint8_t { Texts, Cli, Host, Wipes, Store, Exits, Pictures, Adds };

struct FeMod {
    FeModKind kind = FeModKind::Texts;
    // The layer replaced: its file under the data and its name.
    std::string layer_file = "frontend/Title/title_buttons.vso";
    std::string layer = "title_buttons";
    std::size_t texts = 1000;
    std::size_t text_units = 65'520;
    std::size_t host_command = 0;  // which command the host kind asks for
    std::size_t pictures = 16;
    std::uint32_t side = 4096;
    std::size_t adds = 16;
};

// The kind named `name` (texts, cli, host, wipes, store, exits, pictures, adds).
std::expected<FeModKind, std::string> fe_mod_kind(std::string_view name);

// Writes the mod's data files under `disc` (for --mods, or a pack's data
// overlay) and, for the picture kinds, its screens pack's files under
// `screens`; the error names the file not written.
std::expected<void, std::string> write_fe_mod(const FeMod& mod, const std::filesystem::path& disc,
                                              const std::filesystem::path& screens);

}  // namespace kro_testkit
