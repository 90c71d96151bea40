/*
 * Decides whether the front end draws the disc's fonts and textures or replacements, and opens the
 * session the command runs in. Both choices go in the same order: the flag asking for the disc's
 * own wins, then a list given on the command line, then the lists of the active packs. An empty
 * optional means the disc's are drawn, so a list that is absent or does not read costs at most a
 * printed line. A session that does not open is fatal instead, and the sound levels go into its
 * script globals once it exists.
 */
#include "kro_game/frontend/fe_resources.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/frontend/fe_draw.hpp"
#include "kro_packs/active.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// A copy of the map with each key also under its lower-case form (an exact
// key wins over a folded one).
template <class Map>
void fold_keys(Map& map) {
    // Gathered apart, because adding to the map while walking it could upset the walk. Of two keys
    // that fold to the same text, the first one met is kept.
    Map folded;
    for (const auto& [k, v] : map) folded.emplace(kro_formats::text::ascii_lower(k), v);
    for (auto& [k, v] : folded) map.emplace(k, std::move(v));
}

}  // namespace

PackFontList::PackFontList(kro_text::FontList list) : list_(std::move(list)) {
    fold_keys(list_.fonts);
    fold_keys(list_.scale);
    fold_keys(list_.slant);
}

// Three outcomes: an error as text, no value when the load succeeds without a font, or the font
// itself.
std::optional<std::expected<std::unique_ptr<kro_frontend::VectorFont>, std::string>> PackFontList::open(
    std::string_view font_name, std::uint16_t line_height) {
    using Opened = std::expected<std::unique_ptr<kro_frontend::VectorFont>, std::string>;
    auto font = kro_text::VectorFont::load(list_, cache_, font_name, line_height);
    if (!font) return Opened(std::unexpected(font.error().to_string()));
    if (!*font) return std::nullopt;
    return Opened(std::make_unique<fe::TextFont>(std::move(**font)));
}

// All or nothing: one absent path drops the whole set. The report flag silences only that case; a
// list that fails to read is always printed.
std::optional<kro_text::FontList> load_font_lists(std::span<const std::filesystem::path> paths, bool report) {
    if (paths.empty()) return std::nullopt;
    for (const auto& p : paths) {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) {
            if (report) kro_os::print::err("{}: no such list; the disc's fonts are drawn", p.string());
            return std::nullopt;
        }
    }
    auto list = kro_text::FontList::read_files(paths);
    if (!list) {
        kro_os::print::err("{}; the disc's fonts are drawn", list.error().to_string());
        return std::nullopt;
    }
    return std::move(*list);
}

std::optional<kro_text::FontList> pack_fonts() {
    const std::vector<std::filesystem::path> lists = kro_packs::active_packs().font_lists();
    return load_font_lists(lists, false);
}

std::optional<kro_text::FontList> command_fonts(const Args& args) {
    if (args.disc_fonts) return std::nullopt;
    if (args.fonts_given) {
        const std::filesystem::path one[] = {args.fonts};
        return load_font_lists(one, true);
    }
    return pack_fonts();
}

std::optional<kro_assets::TextureList> texture_replacements(const Args& args, const kro_assets::GameData* data) {
    if (args.disc_textures) return std::nullopt;
    if (args.textures_given) {
        std::error_code ec;
        if (!std::filesystem::exists(args.textures, ec)) {
            kro_os::print::err("{}: no such list; the disc's textures are drawn", args.textures.string());
            return std::nullopt;
        }
        const std::filesystem::path one[] = {args.textures};
        return build_texture_replacements(one, data);
    }
    const std::vector<std::filesystem::path> lists = kro_packs::active_packs().texture_lists();
    return build_texture_replacements(lists, data);
}

std::optional<kro_assets::TextureList> build_texture_replacements(std::span<const std::filesystem::path> lists,
                                                                  const kro_assets::GameData* data) {
    if (lists.empty()) return std::nullopt;
    auto table = kro_assets::TextureList::build(lists);
    if (!table) {
        kro_os::print::err("{}; the disc's textures are drawn", table.error());
        return std::nullopt;
    }
    // The check needs the disc's data and is skipped without it. Its notes are printed but do not
    // reject the table.
    if (data != nullptr)
        for (const std::string& note : table->check(*data)) kro_os::print::err("remastered textures: {}", note);
    std::string names;
    for (const auto& p : lists) names += (names.empty() ? "" : ", ") + p.string();
    kro_os::print::err("{} textures remastered ({})", table->map.size(), names);
    return std::move(*table);
}

// The globals hold the bits of a float, so a level of 0.5 is stored as 0x3F000000. Entry 0 of
// volumes is not passed on here.
void set_sound_globals(kro_plix::FrontEnd& fe, kro_plix::Vm& vm, const std::array<float, 4>& volumes) {
    const auto level = [](float v) {
        // NaN is tested first because std::clamp would hand it back unchanged.
        const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        return std::bit_cast<std::uint32_t>(clamped);
    };
    fe.set_global(vm, 0xC1A1827B, level(volumes[3]));
    fe.set_global(vm, 0xB152B5C4, level(volumes[2]));
    fe.set_global(vm, 0x4D804136, level(volumes[1]));
}

kro_frontend::FrontEndSession open_command_session(const Args& args, const kro_assets::GameData& data) {
    const auto candidates = kro_frontend::exe_candidates(args.exe, data.root());
    const std::optional<std::string> node =
        args.words.empty() ? std::nullopt : std::optional<std::string>(args.words.front());
    auto session = kro_frontend::open_session(data, candidates, node, args.language);
    // The session is dereferenced right after this, so fail_with_text must not return.
    if (!session) fail_with_text(session.error());
    set_sound_globals(session->front_end, session->vm, args.volumes);
    return std::move(*session);
}

}  // namespace kro_game
