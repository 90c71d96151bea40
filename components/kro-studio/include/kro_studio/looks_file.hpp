#pragma once
// A stadium's look file as the studio finds, reads and writes it: the file
// that the game reads the look from (KRO_LOOKS, else the packs that are
// on), and the text that names only the settings that differ from the
// default look. Window thread only.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_packs/active.hpp"
#include "kro_render/remaster.hpp"
#include "kro_studio/helpers.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

inline constexpr std::string_view LOOK_FILE_COMMENT =
    "// The stadium's remastered look (kro-game looks); what is not named keeps its default.";
inline constexpr std::string_view NO_PACK_FOR_LOOK =
    "no pack is on to save into: turn one on, or make one, in the Packs mode";

// Where look files are looked for: the packs that are on, in profile order,
// and the KRO_LOOKS folder when it is set.
struct LookPlaces {
    const kro_packs::ActivePacks* packs = nullptr;
    std::optional<fs::path> looks_folder;

    // The process's own: the active packs and KRO_LOOKS.
    static LookPlaces from_process();
};

// The look file of a stadium ("{name lower-cased}.ron"): in the KRO_LOOKS
// folder when set; else in "looks" of the first pack that has it; else in
// "looks" of the first pack. None without a pack, and for a name that is not
// a single plain folder word (so no file outside those folders is named).
// The game's own lookup (kro_game::find_look_file) over the places.
std::optional<fs::path> find_look_file(std::string_view stadium, const LookPlaces& places);

// The stadium's look from its file; the default look without one, or when it
// does not read (then with the file and why).
struct LookRead {
    kro_render::remaster::Settings look;
    std::optional<fs::path> unreadable;
    std::string error;
};
LookRead read_look_file(std::string_view stadium, const LookPlaces& places);
// The look alone, what did not read reported on standard error.
kro_render::remaster::Settings read_stadium_look(std::string_view stadium, const LookPlaces& places);

// The file's text: the comment line, "(", one line per setting that differs
// from the default look, ")"; line feeds only.
std::string write_look_file(const kro_render::remaster::Settings& look);

// The top-level "name:value" fields of a compact RON record, in order.
std::vector<std::pair<std::string, std::string>> look_fields(std::string_view text);

// Whether a value text counts as the default's: the same numbers within a
// relative 1e-5, else the same text.
bool look_values_match(std::string_view default_value, std::string_view value);

// Writes the stadium's look file (its folder made as needed) and gives its
// path; the error text otherwise. With the editor's record of its files, a
// file changed on disk since it was read is written only once chosen (the
// refusal is the error text); without one it is replaced as it is now.
std::expected<fs::path, std::string> save_look(std::string_view stadium, const kro_render::remaster::Settings& look,
                                               const LookPlaces& places, UnreadableFiles* files = nullptr);

}  // namespace kro_studio
