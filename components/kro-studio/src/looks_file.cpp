/*
 * Finds, reads and writes a stadium's look file, which is written with just the settings that
 * differ from the defaults. Reading goes from find_look_file through the link check and the parser
 * to a LookRead, which carries either the look or the path and the reason it could not be read.
 * Writing renders both the look and the defaults as compact records, splits them with look_fields
 * and keeps the fields that look_values_match tells apart. save_look checks the name, the pack and
 * links before it creates anything.
 */
#include "kro_studio/looks_file.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_os/file.hpp"
#include "kro_ron/writer.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_os/print.hpp"
#include "kro_studio/save_path.hpp"

namespace kro_studio {

namespace {

using kro_render::remaster::Settings;

void colour(kro_ron::Writer& w, std::string_view name, const kro_render::remaster::Colour& c) {
    w.field(name);
    w.begin_tuple();
    for (const float v : c) w.write_f32(v);
    w.end_tuple();
}

void number(kro_ron::Writer& w, std::string_view name, float v) {
    w.field(name);
    w.write_f32(v);
}

// The look as one compact record without its name, in the file's order.
std::string compact(const Settings& s) {
    // The view is not written, as it only picks what the preview shows. write_look_file works from
    // these fields alone, so a setting missing here is never saved.
    kro_ron::Writer w(kro_ron::COMPACT);
    w.begin_struct("Settings");
    number(w, "sun", s.sun);
    colour(w, "sun_tint", s.sun_tint);
    number(w, "sun_turn", s.sun_turn);
    number(w, "sun_raise", s.sun_raise);
    colour(w, "sky", s.sky);
    colour(w, "ground", s.ground);
    number(w, "fill", s.fill);
    number(w, "baked", s.baked);
    number(w, "baked_sun", s.baked_sun);
    number(w, "sky_gain", s.sky_gain);
    number(w, "lightmaps", s.lightmaps);
    number(w, "shadow_distance", s.shadow_distance);
    number(w, "shadow_strength", s.shadow_strength);
    number(w, "scene_radius", s.scene_radius);
    colour(w, "fog_colour", s.fog_colour);
    number(w, "fog_sky", s.fog_sky);
    number(w, "fog_density", s.fog_density);
    number(w, "fog_base", s.fog_base);
    number(w, "fog_falloff", s.fog_falloff);
    number(w, "fog_max", s.fog_max);
    number(w, "fog_start", s.fog_start);
    number(w, "exposure", s.exposure);
    number(w, "temperature", s.temperature);
    colour(w, "tint", s.tint);
    number(w, "saturation", s.saturation);
    number(w, "contrast", s.contrast);
    colour(w, "lift", s.lift);
    colour(w, "gamma", s.gamma);
    colour(w, "gain", s.gain);
    number(w, "vignette", s.vignette);
    number(w, "ao_radius", s.ao_radius);
    number(w, "ao_strength", s.ao_strength);
    w.field("ao_samples");
    w.write_int(s.ao_samples);
    // Last in the record as a plain number: look_fields strips every closing bracket at the end,
    // so a tuple in this place would lose its own.
    number(w, "probes", s.probes);
    w.end_struct();
    // Numbers and fixed names only: the writer has nothing to refuse.
    return std::move(w).finish().value_or(std::string());
}

using kro_formats::text::ascii_trim;

// Collects each run of number characters that parses: "(1.0,0.5)" gives 1 and 0.5.
std::vector<double> numbers_of(std::string_view text) {
    std::vector<double> out;
    const auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E'; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !numeric(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && numeric(text[j])) ++j;
        if (j > i) {
            // A value beyond the range is no number to compare.
            const auto v = kro_formats::text::parse_f64_word(text.substr(i, j - i));
            if (v && std::isfinite(*v)) out.push_back(*v);
        }
        i = j;
    }
    return out;
}

}  // namespace

LookPlaces LookPlaces::from_process() {
    return LookPlaces{&kro_packs::active_packs(), kro_game::looks_folder_from_env()};
}

std::optional<fs::path> find_look_file(std::string_view stadium, const LookPlaces& places) {
    static const kro_packs::ActivePacks NO_PACKS;
    return kro_game::find_look_file(stadium, places.packs ? *places.packs : NO_PACKS, places.looks_folder);
}

LookRead read_look_file(std::string_view stadium, const LookPlaces& places) {
    const auto path = find_look_file(stadium, places);
    // No place for the file, no file, and no text from the reader all give the default look
    // without an error.
    if (!path) return {};
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and goes on to the link check.
    if (fs::symlink_status(*path, ec).type() == fs::file_type::not_found) return {};
    if (auto link = link_in_pack_part(*path)) return {{}, *path, kro_os::reason_of(*link, *path)};
    auto text = kro_game::read_look_text(*path);
    if (!text) return {{}, *path, text.error()};
    if (!*text) return {};
    auto look = kro_game::parse_look(**text);
    if (!look) return {{}, *path, look.error()};
    return {*look, std::nullopt, {}};
}

Settings read_stadium_look(std::string_view stadium, const LookPlaces& places) {
    LookRead read = read_look_file(stadium, places);
    if (read.unreadable)
        kro_os::print::err("{}: {}; the default look is drawn", read.unreadable->string(), read.error);
    return read.look;
}

// Splits a record at the commas outside inner brackets: "(sky:(0.1,0.2,0.3),sun:1.5)" gives sky
// with "(0.1,0.2,0.3)" and sun with "1.5". Empty parts, as after a trailing comma, and parts
// without a colon are dropped.
std::vector<std::pair<std::string, std::string>> look_fields(std::string_view text) {
    text = ascii_trim(text);
    while (!text.empty() && text.front() == '(') text.remove_prefix(1);
    while (!text.empty() && text.back() == ')') text.remove_suffix(1);
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[') ++depth;
        else if (c == ')' || c == ']') --depth;
        else if (c == ',' && depth == 0) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string_view part : parts) {
        part = ascii_trim(part);
        if (part.empty()) continue;
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) continue;
        out.emplace_back(std::string(part.substr(0, colon)), std::string(part.substr(colon + 1)));
    }
    return out;
}

// Compares number by number within a hundred-thousandth of the default, or of 1 when the default
// is smaller: 0 allows 0.00001, 400 allows 0.004. Values with no numbers, or with different counts
// of them, must be the same text.
bool look_values_match(std::string_view default_value, std::string_view value) {
    const std::vector<double> d = numbers_of(default_value), v = numbers_of(value);
    if (!d.empty() && d.size() == v.size()) {
        for (std::size_t i = 0; i < d.size(); ++i)
            if (!(std::abs(d[i] - v[i]) <= std::max(std::abs(d[i]), 1.0) * 0.00001)) return false;
        return true;
    }
    return default_value == value;
}

// A look equal to the defaults leaves the brackets empty; with only the exposure moved, they hold
// that one line.
std::string write_look_file(const Settings& look) {
    const auto fields = look_fields(compact(look));
    const auto defaults = look_fields(compact(Settings{}));
    std::string lines;
    for (const auto& [name, value] : fields) {
        const auto d = std::find_if(defaults.begin(), defaults.end(), [&](const auto& f) { return f.first == name; });
        if (d != defaults.end() && look_values_match(d->second, value)) continue;
        lines += fmt::format("    {}: {},\n", name, value);
    }
    return fmt::format("{}\n(\n{})\n", LOOK_FILE_COMMENT, lines);
}

std::expected<fs::path, std::string> save_look(std::string_view stadium, const Settings& look,
                                               const LookPlaces& places, UnreadableFiles* files) {
    // Checked first because the name becomes part of a path.
    if (!kro_game::is_look_name(stadium))
        return std::unexpected(fmt::format("{}: not a stadium name (one plain folder name)", stadium));
    const auto target = find_look_file(stadium, places);
    if (!target) return std::unexpected(std::string(NO_PACK_FOR_LOOK));
    // Links are refused before create_directories, which could otherwise make folders at the
    // link's far end.
    if (auto link = link_in_pack_part(*target)) return std::unexpected(fmt::format("Not saved: {}", *link));
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", target->string(), ec.message()));
    const std::string text = write_look_file(look);
    // The editor passes the record that take_look fills, so save_file is told which files could
    // not be read; a caller without such a record goes through save_made_file.
    if (files == nullptr) {
        if (auto saved = save_made_file(*target, text); !saved) return std::unexpected(saved.error());
    } else if (auto saved = save_file(*files, *target, text); !saved) {
        return std::unexpected(saved.error().text);
    }
    return *target;
}

}  // namespace kro_studio
