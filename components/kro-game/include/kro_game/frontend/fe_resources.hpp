#pragma once
// What the front-end commands need before they draw: the packs' vector
// fonts, the table of remastered textures, and the front-end session opened
// over the game data and the original program's tables. Each runs once per
// command on the main thread; every message goes to standard error.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_assets/remaster.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_frontend/session.hpp"
#include "kro_game/base/args.hpp"
#include "kro_text/font_list.hpp"
#include "kro_text/vector_font.hpp"

namespace kro_game {

// The text layer's font list as the disc opens its fonts: families found
// without regard to ASCII case (the disc names its fonts in lower case),
// all sharing one face cache.
class PackFontList final : public kro_frontend::FontList {
public:
    explicit PackFontList(kro_text::FontList list);
    std::optional<std::expected<std::unique_ptr<kro_frontend::VectorFont>, std::string>> open(
        std::string_view font_name, std::uint16_t line_height) override;
    const kro_text::FontList& list() const { return list_; }

private:
    kro_text::FontList list_;
    kro_text::FaceCache cache_;
};

// None without paths; the first path that does not exist gives none (with
// "{}: no such list; the disc's fonts are drawn" when `report`); a list
// that does not read gives none with "{}; the disc's fonts are drawn".
std::optional<kro_text::FontList> load_font_lists(std::span<const std::filesystem::path> paths, bool report);
// The active packs' fonts.txt files, missing ones not reported.
std::optional<kro_text::FontList> pack_fonts();
// --disc-fonts: none; --fonts: that list, reported when missing; else the packs'.
std::optional<kro_text::FontList> command_fonts(const Args& args);

// --disc-textures: none; --textures: that list ("{}: no such list; the
// disc's textures are drawn" when missing); else the active packs' lists.
std::optional<kro_assets::TextureList> texture_replacements(const Args& args, const kro_assets::GameData* data);
// The lists merged, their notes against the game data as "remastered
// textures: {}" and "{} textures remastered ({})"; an error is
// "{}; the disc's textures are drawn" and none.
std::optional<kro_assets::TextureList> build_texture_replacements(std::span<const std::filesystem::path> lists,
                                                                  const kro_assets::GameData* data);

// The front-end session at the command's node (its first word; "boot" or
// none boots), the sound levels in the scripts' globals; a failure ends
// the program.
kro_frontend::FrontEndSession open_command_session(const Args& args, const kro_assets::GameData& data);

// The scripts' globals of the sound levels: 0xC1A1827B the speech,
// 0xB152B5C4 the effects and 0x4D804136 the music level of Args::volumes,
// each limited to 0..1, as 32-bit float bits.
void set_sound_globals(kro_plix::FrontEnd& fe, kro_plix::Vm& vm, const std::array<float, 4>& volumes);

}  // namespace kro_game
