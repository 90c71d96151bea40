// The wavy flags: their console-script text, the cloth step, the mesh and
// the drawable model of each flag.

#include "kro_render/flags.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kro_formats/text_defs.hpp"
#include "kro_formats/text_helpers.hpp"

namespace kro_render {

namespace {

namespace text = kro_formats::text;

// Splits at white space alone; quotes have no special meaning. Runs of spaces give no empty words,
// and a blank value gives an empty list. The words are views into value and must not outlive it.
std::vector<std::string_view> words_of(std::string_view value) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < value.size()) {
        while (i < value.size() && space(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !space(value[i])) ++i;
        if (i > start) out.push_back(value.substr(start, i - start));
    }
    return out;
}

// A signed decimal or "0x" hexadecimal integer, its low 32 bits unsigned.
std::optional<std::uint32_t> read_index(std::string_view w) {
    std::size_t i = 0;
    bool negative = false;
    // At most one sign is taken. A second one is no digit and makes the word fail below.
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) negative = w[i++] == '-';
    unsigned base = 10;
    // Needs a character after the "0x". A bare "0x" is therefore read as decimal and refused at
    // the "x".
    if (w.size() - i > 2 && w[i] == '0' && (w[i + 1] == 'x' || w[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches an empty word and a lone sign, which would otherwise pass as 0.
    if (i == w.size()) return std::nullopt;
    std::uint64_t v = 0;  // wraps: the low bits stay exact
    for (; i < w.size(); ++i) {
        const char c = w[i];
        const auto d = kro_formats::text::hex_digit(c);
        // The digit reader knows hexadecimal digits, so "a" to "f" have to be refused here when
        // the base is 10.
        if (!d || *d >= base) return std::nullopt;
        v = v * base + *d;
    }
    // "-1" becomes 4294967295, and "4294967297" comes out as 1 because only the low 32 bits are
    // kept. Callers check the range themselves.
    if (negative) v = 0 - v;
    return static_cast<std::uint32_t>(v);
}

std::optional<float> read_number(std::string_view w) { return text::parse_f32_word(w); }

// A finite float truncated toward zero to 32 signed bits (saturating), as unsigned.
std::uint32_t float_index(float f) {
    std::int32_t i = 0;
    // The limits are tested before the cast, because casting a float outside the integer's range
    // is undefined. 2.7 gives 2, -0.5 gives 0, and -1.5 gives -1, which is 4294967295 as unsigned.
    if (f >= 2147483647.0f) i = std::numeric_limits<std::int32_t>::max();
    else if (f <= -2147483648.0f) i = std::numeric_limits<std::int32_t>::min();
    else i = static_cast<std::int32_t>(f);
    return static_cast<std::uint32_t>(i);
}

// Splits a team prefix, in any letter case, off the picture's name: "Team1_Lion" gives "Lion" and
// team 1. A name without a known prefix stays whole and gets team 0, the same team as "generic_".
std::pair<std::string, std::uint8_t> flag_picture(std::string_view name, std::uint32_t word, std::uint8_t byte) {
    std::string_view rest = name;
    std::uint8_t team = 0;
    const std::pair<std::string_view, std::uint8_t> prefixes[] = {{"team1_", 1}, {"team2_", 2}, {"generic_", 0}};
    for (const auto& [prefix, t] : prefixes) {
        // The name must be longer than the prefix, so a bare "team1_" is kept as a name and does
        // not turn into an empty one.
        if (name.size() > prefix.size() && text::ascii_iequals(name.substr(0, prefix.size()), prefix)) {
            rest = name.substr(prefix.size());
            team = t;
            break;
        }
    }
    // Applies to the name after its prefix and only when both naming values are 0: "team2_banner"
    // then gives "Vnr_Banner" with team 2.
    if (word == 0 && byte == 0 && text::ascii_iequals(rest, "banner")) return {"Vnr_Banner", team};
    return {std::string(rest), team};
}

}  // namespace

// Resets the slots and the count, then applies the script line by line and returns the lines it
// did not take. Order matters: the count starts at 0, so a line that names a slot is turned down
// until "numflags" has raised it. Wind direction, wind parameters and enable are not reset here
// and keep their values until a line sets them.
std::vector<std::string> Flags::configure(std::string_view source, std::uint32_t naming_word,
                                          std::uint8_t naming_byte, std::vector<std::string>* refused) {
    // The old slots are cleared one by one because resize leaves existing elements as they are.
    for (FlagSlot& s : slots) s = FlagSlot{};
    slots.resize(SLOTS);
    count = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(source.data());
    const auto defs = kro_formats::text_defs::parse(kro_formats::TextKind::Cli, {data, source.size()});
    // When the text cannot be parsed, the slots are already empty and no warning is returned.
    if (!defs) return {};
    const auto* lines = std::get_if<kro_formats::TextDefs::ConsoleLines>(&defs->value);
    if (lines == nullptr) return {};

    std::vector<std::string> warnings;
    for (const kro_formats::text_defs::CliLine& line : lines->lines) {
        const std::string_view value = line.value ? std::string_view(*line.value) : std::string_view();
        // A NaN or infinite number would draw a flag nowhere or not at all.
        std::vector<double> not_finite;
        // A malformed word and a non-finite number both give nothing, but the second is also noted
        // in not_finite, so that the line can be reported as refused for that reason.
        const auto number = [&](std::string_view w) -> std::optional<float> {
            const auto v = read_number(w);
            if (v && !std::isfinite(*v)) {
                not_finite.push_back(*v);
                return std::nullopt;
            }
            return v;
        };
        const auto read_float_index = [&](std::string_view w) -> std::optional<std::uint32_t> {
            const auto f = number(w);
            if (!f) return std::nullopt;
            return float_index(*f);
        };
        // Applies one line and returns true if it was taken. Each false sends the line to the
        // report below, and that includes lines whose name does not start with "wavyflags.".
        const auto take = [&]() -> bool {
            const std::size_t dot = line.name.find('.');
            if (dot == std::string::npos) return false;
            if (!text::ascii_iequals(std::string_view(line.name).substr(0, dot), "wavyflags")) return false;
            const std::string key = text::ascii_lower(std::string_view(line.name).substr(dot + 1));
            const std::vector<std::string_view> args = words_of(value);
            // Checked against the current count and not just the number of slots, so index 3 is
            // refused while "numflags" stands at 3.
            const auto slot = [&](std::optional<std::uint32_t> i) -> FlagSlot* {
                if (!i || *i >= count || *i >= SLOTS) return nullptr;
                return &slots[*i];
            };
            // Reads n words or gives nothing, so a line with one bad number changes no field. It
            // does not check the number of words: callers have to test args.size() first.
            auto numbers = [&](std::size_t from, std::size_t n) -> std::optional<std::vector<float>> {
                std::vector<float> out;
                for (std::size_t k = from; k < from + n; ++k) {
                    const auto v = number(args[k]);
                    if (!v) return std::nullopt;
                    out.push_back(*v);
                }
                return out;
            };
            if (key == "numflags") {
                if (args.size() != 1) return false;
                const auto n = read_index(args[0]);
                if (!n) return false;
                // Clamped to the slots there are, so "numflags -1", read as 4294967295, selects
                // all of them.
                count = std::min<std::size_t>(*n, SLOTS);
                return true;
            }
            if (key == "pos") {
                if (args.size() != 4) return false;
                FlagSlot* s = slot(read_index(args[0]));
                // The numbers are read before the slot is tested, so a non-finite value is noted
                // even on a line whose slot is out of range.
                const auto v = numbers(1, 3);
                if (s == nullptr || !v) return false;
                s->pos = {(*v)[0], (*v)[1], (*v)[2]};
                return true;
            }
            if (key == "rot") {
                if (args.size() != 2) return false;
                FlagSlot* s = slot(read_index(args[0]));
                const auto v = numbers(1, 1);
                if (s == nullptr || !v) return false;
                s->heading = (*v)[0];
                return true;
            }
            if (key == "size") {
                // Two words are a width and height for each flag counted so far; three are an
                // index followed by one flag's size. Later lines overwrite earlier ones, so a
                // single size has to come after the general one to last.
                if (args.size() == 2) {
                    const auto v = numbers(0, 2);
                    if (!v) return false;
                    for (std::size_t i = 0; i < count; ++i) slots[i].size = {(*v)[0], (*v)[1]};
                    return true;
                }
                if (args.size() != 3) return false;
                // The index is read as a number with a fraction here and cut toward zero, so "2.7"
                // means slot 2. Lines such as "pos" use read_index, which refuses that word.
                FlagSlot* s = slot(read_float_index(args[0]));
                const auto v = numbers(1, 2);
                if (s == nullptr || !v) return false;
                s->size = {(*v)[0], (*v)[1]};
                return true;
            }
            if (key == "texture") {
                if (args.size() != 2) return false;
                FlagSlot* s = slot(read_index(args[0]));
                if (s == nullptr) return false;
                auto [name, team] = flag_picture(args[1], naming_word, naming_byte);
                s->texture = std::move(name);
                s->team = team;
                return true;
            }
            if (key == "flagtype") {
                if (args.size() != 2) return false;
                FlagSlot* s = slot(read_index(args[0]));
                if (s == nullptr) return false;
                // Any other word leaves the kind as it was, yet the line still counts as taken and
                // gives no warning.
                if (text::ascii_iequals(args[1], "banner")) s->banner = true;
                else if (text::ascii_iequals(args[1], "pennant")) s->banner = false;
                return true;
            }
            if (key == "winddir") {
                if (args.size() != 1) return false;
                const auto v = numbers(0, 1);
                if (!v) return false;
                wind_dir = (*v)[0];
                // The wind direction also becomes the heading of each flag counted so far, so a
                // "rot" line keeps its effect only if it comes later.
                for (std::size_t i = 0; i < count; ++i) slots[i].heading = wind_dir;
                return true;
            }
            if (key == "windparams" || key == "windparamsbanner") {
                if (args.size() != 6) return false;
                const auto v = numbers(0, 6);
                if (!v) return false;
                // Both lines carry the same six numbers in the order cloth reads them: two wave
                // speeds, two counts of waves per unit of length, two wave heights.
                auto& target = key == "windparams" ? wind_params : wind_params_banner;
                std::copy(v->begin(), v->end(), target.begin());
                return true;
            }
            if (key == "lighttransfer") {
                if (args.size() == 1) {
                    const auto v = numbers(0, 1);
                    if (!v) return false;
                    for (std::size_t i = 0; i < count; ++i) slots[i].light_transfer = (*v)[0];
                    return true;
                }
                if (args.size() != 2) return false;
                // As with "size", the index in the two-word form is read as a float and cut toward
                // zero.
                FlagSlot* s = slot(read_float_index(args[0]));
                const auto v = numbers(1, 1);
                if (s == nullptr || !v) return false;
                s->light_transfer = (*v)[0];
                return true;
            }
            if (key == "enable") {
                if (args.size() != 1) return false;
                const std::string word = text::ascii_lower(args[0]);
                if (word == "1" || word == "true") enable = true;
                else if (word == "0" || word == "false") enable = false;
                else return false;
                return true;
            }
            return false;
        };
        if (take()) continue;
        // A line ends up in one list only. Without a list for refusals, a refused line is returned
        // among the warnings.
        const std::string entry = fmt::format("{} {}", line.name, value);
        if (auto refusal = text::refuse_non_finite(entry, not_finite); refusal && refused != nullptr)
            refused->push_back(std::move(*refusal));
        else
            warnings.push_back(entry);
    }
    return warnings;
}

// Works out the cloth at time t from nothing but the slot and the wind settings, so equal input
// gives equal cloth and no state is carried between frames. Each column adds two points, the top
// one at an even index and the bottom one at the odd index after it. index is not checked and must
// lie within slots.
FlagCloth Flags::cloth(std::size_t index, double t) const {
    const FlagSlot& s = slots[index];
    const std::array<float, 6>& p = s.banner ? wind_params_banner : wind_params;
    const float w = s.size[0], h = s.size[1];
    // A banner hangs down from its origin and is centred sideways: with size 2 by 4 it spans x
    // from -1 to 1 and y from 0 to -4. Otherwise the cloth starts at x = 0 and is centred in
    // height, here from 2 to -2.
    const float top_y = s.banner ? 0.0f : h * 0.5f;
    const float bottom_y = s.banner ? -h : h * -0.5f;
    const float x_offset = s.banner ? w * 0.5f : 0.0f;
    // The flag's place shifts the phase, so flags whose x + z differs do not wave in step.
    const float q = s.pos[2] + s.pos[0];
    float a = static_cast<float>(-(static_cast<double>(p[0]) * t));
    float b = static_cast<float>(-(static_cast<double>(p[1]) * t));
    // 6.28318 is two pi, so p[2] and p[3] count full waves per unit of length.
    const float k1 = p[2] * 6.28318f;
    const float k2 = p[3] * 6.28318f;
    if (s.banner) {
        const float wd = wind_dir * 0.017453f, r = s.heading * 0.017453f;
        // This is the cosine of the angle between wind and heading, both turned from degrees to
        // radians. With wind 0 and heading 180 it is about -1 and both waves run backwards; with
        // heading 90 it is about 0 and only the first does, so the two run against each other. A
        // slightly negative value such as -0.05 falls under the first case.
        const float c = std::sin(wd) * std::sin(r) + std::cos(wd) * std::cos(r);
        if (c < 0.0f) {
            a = -a;
            b = -b;
        } else if (std::abs(c) < 0.1f) {
            a = -a;
        }
    }
    // A flag of no width has no free end to swing (and 1 / w would make NaN).
    const float inv_w = w != 0.0f ? 1.0f / w : 0.0f;
    FlagCloth out;
    for (std::size_t i = 0; i < COLUMNS; ++i) {
        // 0.04347826 is 1/23, so column 0 lies on one edge and column 23 on the other.
        const float x = static_cast<float>(i) * (w * 0.04347826f) - x_offset;
        const float sv = q + x;
        // Two sine waves are added. a and b shrink as time passes when the speeds are positive,
        // which moves the crests toward larger x.
        const float d = p[4] * static_cast<float>(std::sin(static_cast<double>((a + sv) * k1))) +
                        p[5] * static_cast<float>(std::sin(static_cast<double>((sv + b) * k2)));
        // A banner's top edge stays still at z = 0 and only its bottom edge swings by d.
        float top_z = 0.0f, bottom_z = d;
        // Other flags are held at x = 0: the swing grows in proportion along the width, from
        // nothing there to the full d at x = w, and is the same for top and bottom.
        if (!s.banner) top_z = bottom_z = x * d * inv_w;
        out.positions[2 * i] = {x, top_y, top_z};
        out.positions[2 * i + 1] = {x, bottom_y, bottom_z};
        // u is cut down to steps of 1/4096. Column 1 gives 178 / 4096, about 0.0435, and column 23
        // gives 4096 / 4096, exactly 1.
        const float u = static_cast<float>(std::trunc(static_cast<double>(2 * i) * 89.04347991943359375) / 4096.0);
        out.uvs[2 * i] = {u, 0.0f};
        out.uvs[2 * i + 1] = {u, 1.0f};
    }
    return out;
}

// Turns the cloth's two rows of points into 46 triangles, two for each of the 23 gaps between
// columns.
kro_assets::Mesh Flags::mesh(std::size_t index, double t) const {
    const FlagCloth c = cloth(index, t);
    kro_assets::Mesh m;
    m.positions.assign(c.positions.begin(), c.positions.end());
    m.uvs.assign(c.uvs.begin(), c.uvs.end());
    // 46 triangles of 3 indices each.
    m.indices.reserve(138);
    for (std::uint32_t j = 0; j < 46; ++j) {
        // Neighbouring triangles of a strip wind in opposite directions, so odd ones swap their
        // first two points: j = 0 gives 0, 1, 2 and j = 1 gives 2, 1, 3. Without the swap every
        // second triangle would face the other way.
        if (j % 2 == 0) m.indices.insert(m.indices.end(), {j, j + 1, j + 2});
        else m.indices.insert(m.indices.end(), {j + 1, j, j + 2});
    }
    // Refers to the single material that model adds.
    m.material = 0;
    m.mesh_flag = true;
    return m;
}

// Packs one flag as a model with one material and one mesh. The wave is fixed in the vertices at
// time t, so a later time needs a new model or mesh, while the key depends on the index alone and
// stays the same.
kro_assets::Model Flags::model(std::size_t index, std::string_view archive, double t) const {
    const FlagSlot& s = slots[index];
    kro_assets::Model m;
    m.key = fmt::format("wavyflags/{}", index);
    kro_assets::ModelMaterial material;
    // A slot that no "texture" line has set gets an empty name.
    material.name = s.texture.value_or("");
    material.texture = std::string(archive);
    m.materials.push_back(std::move(material));
    m.meshes.push_back(mesh(index, t));
    const float a = s.heading * -0.017453f;
    const float c = std::cos(a), sn = std::sin(a);
    // A turn about the vertical axis, with the flag's position in the last four elements. Heading
    // 90 makes c about 0 and sn about -1, so the cloth's own x axis, along which it extends,
    // points toward +z.
    m.root_matrix = {c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, s.pos[0], s.pos[1], s.pos[2], 1};
    return m;
}

// Takes no slot, so each flag is given the same settings. The cloth's u and v run exactly from 0
// to 1; with wrapping on, filtering at an edge could mix in the opposite edge of the picture.
StageSettings Flags::stage_settings() {
    StageSettings s;
    s.wrap_u = false;
    s.wrap_v = false;
    s.alpha_test = true;
    s.depth_write = true;
    s.draw_layer = 10;
    s.blend_mode = 3;
    return s;
}

}  // namespace kro_render
