/*
 * Works out what a texture name means for drawing: which .fsh file it stands for, how its stage
 * moves and blends, and the decoded picture. TextureLibrary::load scans the game data into tables
 * keyed by lower-case names. A name can have several files or groups, and the lookups choose the
 * one whose path shares the most leading parts with the caller's context. `groups` and `states`
 * grow side by side, so one index serves both. StageAnim keeps texture movements in order, and
 * uv_transform_at turns them into one matrix for a given time. FshSizes remembers sizes and errors
 * but no pixels.
 */
#include "kro_assets/texture.hpp"

#include <algorithm>
#include <set>
#include <cmath>

#include <fmt/format.h>

#include "kro_formats/fsh.hpp"
#include "kro_formats/text_helpers.hpp"

namespace kro_assets {

namespace {

using kro_formats::TextureStage;
using kro_formats::text::ascii_lower;
using kro_formats::text::parse_f32_word;
using kro_formats::text::split_at_reader_space;

using Words = std::vector<std::string_view>;

// A missing or unreadable word counts as 0, so a short line is accepted with its last values at 0.
float float_word(const Words& words, std::size_t i) {
    if (i >= words.size()) return 0.0f;
    return parse_f32_word(words[i]).value_or(0.0f);
}

std::optional<WaveFunc> wave_func_from_name(std::string_view lower) {
    static constexpr std::pair<std::string_view, WaveFunc> NAMES[] = {
        {"sin", WaveFunc::Sin},
        {"square", WaveFunc::Square},
        {"triangle", WaveFunc::Triangle},
        {"sawtooth", WaveFunc::Sawtooth},
        {"saw", WaveFunc::Sawtooth},
        {"inversesawtooth", WaveFunc::InverseSawtooth},
        {"inverse_sawtooth", WaveFunc::InverseSawtooth},
        {"saw_inv", WaveFunc::InverseSawtooth},
        {"noise", WaveFunc::Noise},
        {"turb", WaveFunc::Noise},
    };
    for (const auto& [name, func] : NAMES)
        if (lower == name) return func;
    return std::nullopt;
}

UvAnim wave_entry(UvAnimKind kind, bool on_u, bool on_v, const Wave& w) {
    return UvAnim{kind, on_u, on_v, w.base, w.amplitude, w.phase, w.frequency, w.func};
}

// One "tcmod" line (words[0] is "tcmod"); nothing when it adds no entry.
std::optional<UvAnim> read_tcmod(const Words& words) {
    if (words.size() < 2) return std::nullopt;
    const std::string kind = ascii_lower(words[1]);
    const std::span<const std::string_view> all(words);
    if (kind == "scroll") return UvAnim{UvAnimKind::Scroll, false, false, float_word(words, 2), float_word(words, 3)};
    if (kind == "scale") return UvAnim{UvAnimKind::Scale, false, false, float_word(words, 2), float_word(words, 3)};
    if (kind == "rotate") return UvAnim{UvAnimKind::Rotate, false, false, float_word(words, 2), 0.0f};
    // A suffix switches the other axis off: stretch_u acts on u, stretch_v on v and plain stretch
    // on both. A line without a known wave function adds nothing.
    if (kind == "stretch" || kind == "stretch_u" || kind == "stretch_v") {
        const auto wave = Wave::from_words(all.subspan(2));
        if (!wave) return std::nullopt;
        return wave_entry(UvAnimKind::Stretch, kind != "stretch_v", kind != "stretch_u", *wave);
    }
    if (kind == "turb") {
        // The third word must name an axis, and a number there drops the line. `u` and `v` pick
        // one axis; another word means both.
        if (words.size() < 3 || parse_f32_word(words[2])) return std::nullopt;
        const std::string axis = ascii_lower(words[2]);
        const auto wave = Wave::from_words(all.subspan(3));
        if (!wave) return std::nullopt;
        return wave_entry(UvAnimKind::Turb, axis != "v", axis != "u", *wave);
    }
    return std::nullopt;
}

// Wraps negative input upwards: 1.25 gives 0.25 and -0.25 gives 0.75.
float frac(float x) {
    const float f = x - std::trunc(x);
    return f < 0.0f ? f + 1.0f : f;
}

// Scatters whole numbers into values that look random but depend on k alone, so the noise needs no
// stored state and the same time gives the same value. noise_at(0) is -1.
float noise_at(float k) {
    const float z = std::sin(k * 12.9898f) * 43758.547f;
    return 2.0f * (z - std::trunc(z)) - 1.0f;
}

// x is the place within the cycle, from 0 to 1. The triangle starts at 0 and passes 1 at 0.25, 0
// at 0.5 and -1 at 0.75; the two sawtooths run between 0 and 1.
float wave_value(const UvAnim& u, float x, float t) {
    switch (u.func) {
        case WaveFunc::Sin: return std::sin(x * 6.2831855f);
        case WaveFunc::Square: return x < 0.5f ? 1.0f : -1.0f;
        case WaveFunc::Triangle:
            if (x < 0.25f) return 4.0f * x;
            if (x < 0.75f) return 2.0f - 4.0f * x;
            return 4.0f * x - 4.0f;
        case WaveFunc::Sawtooth: return x;
        case WaveFunc::InverseSawtooth: return 1.0f - x;
        // Noise is worked out from t itself, as x would bring the same values back in every cycle.
        // The phase moves the starting point, so entries with different phases do not run alike.
        case WaveFunc::Noise: {
            const float y = u.phase * 7.0f + u.frequency * t;
            const float i = std::floor(y);
            const float g = y - i;
            // Eases between the two neighbouring values: h is 0, 0.5 and 1 at g = 0, 0.5 and 1,
            // and flat at both ends, so the steps join without a kink.
            const float h = g * g * (3.0f - 2.0f * g);
            const float n0 = noise_at(i);
            const float n1 = noise_at(i + 1.0f);
            return n0 + (n1 - n0) * h;
        }
    }
    return 0.0f;
}

float wave_at(const UvAnim& u, float t) {
    const float x = frac(u.phase + u.frequency * t);
    return u.a + u.b * wave_value(u, x, t);
}

using Affine = std::array<float, 6>;

// l x m of two affine maps (l acts after m).
Affine compose(const Affine& l, const Affine& m) {
    // The six numbers are two rows of three: the new u is m[0] u + m[1] v + m[2], and m[3] to m[5]
    // do the same for v. The shift of m passes through l: if l doubles u and m shifts it by 0.25,
    // the result shifts by 0.5.
    return {
        l[0] * m[0] + l[1] * m[3],
        l[0] * m[1] + l[1] * m[4],
        l[0] * m[2] + l[1] * m[5] + l[2],
        l[3] * m[0] + l[4] * m[3],
        l[3] * m[1] + l[4] * m[4],
        l[3] * m[2] + l[4] * m[5] + l[5],
    };
}

bool first_word_is(const std::string& text, std::string_view keyword) {
    const auto words = split_at_reader_space(text);
    return !words.empty() && ascii_lower(words[0]) == keyword;
}

}  // namespace

std::optional<Wave> Wave::from_words(std::span<const std::string_view> words) {
    if (words.empty()) return std::nullopt;
    const auto func = wave_func_from_name(ascii_lower(words[0]));
    if (!func) return std::nullopt;
    const Words w(words.begin(), words.end());
    return Wave{*func, float_word(w, 1), float_word(w, 2), float_word(w, 3), float_word(w, 4)};
}

// The first stage that names a texture decides, and the stages after it are not looked at. A
// single picture without movement gives nothing, since there is nothing to animate.
std::optional<StageAnim> StageAnim::from_stages(std::span<const TextureStage> stages) {
    for (const auto& stage : stages) {
        StageAnim anim;
        for (const auto& text : stage) {
            const Words words = split_at_reader_space(text);
            if (words.empty()) continue;
            const std::string key = ascii_lower(words[0]);
            if ((key == "map" || key == "clampmap") && words.size() >= 2) {
                anim.frames = {std::string(words[1])};
            } else if (key == "animmap" && words.size() >= 3) {
                anim.rate = float_word(words, 1);
                // `animmap 8 a b c` gives the rate 8 and the frames a, b and c, replacing frames
                // named earlier in the stage.
                anim.frames.assign(words.begin() + 2, words.end());
            } else if (key == "tcmod") {
                if (auto uv = read_tcmod(words)) anim.uv.push_back(*uv);
            }
        }
        if (anim.frames.empty()) continue;
        if (anim.frames.size() == 1 && anim.uv.empty()) return std::nullopt;
        return anim;
    }
    return std::nullopt;
}

// Stages with a zfill line just set the flag. What is left must be one single stage, which gives
// the blending, depth and alpha settings; with none or several there is no answer.
std::optional<RenderState> RenderState::from_stages(std::span<const TextureStage> stages) {
    RenderState state;
    const TextureStage* drawing = nullptr;
    std::size_t drawing_count = 0;
    for (const auto& stage : stages) {
        bool has_zfill = false;
        for (const auto& text : stage) has_zfill = has_zfill || first_word_is(text, "zfill");
        if (has_zfill) {
            state.zfill = 1;
        } else {
            drawing = &stage;
            ++drawing_count;
        }
    }
    if (drawing_count != 1) return std::nullopt;
    int alpha_ref = -1;  // -1: alpha testing off
    for (const auto& text : *drawing) {
        const Words words = split_at_reader_space(text);
        if (words.empty()) continue;
        const std::string key = ascii_lower(words[0]);
        if (key == "depthwrite") {
            state.depth_write = 0;
        } else if (key == "alphamode" && words.size() >= 2) {
            if (auto mode = blend_mode_from_name(words[1])) state.blend = blend_value(*mode);
        } else if (key == "alphafunc" && words.size() >= 2) {
            // Each alphafunc line starts anew: an unknown function, or a number outside 0 to 255,
            // turns off the test that an earlier line had set.
            alpha_ref = -1;
            const std::string func = ascii_lower(words[1]);
            if (func == "gt0") {
                alpha_ref = 1;
            } else if (func == "ge128") {
                alpha_ref = 129;
            } else if (func == "testenable") {
                alpha_ref = 192;
            } else if ((func == "gequal" || func == "greater") && words.size() >= 3) {
                const auto n = kro_formats::text::parse_i32_word(words[2]);
                if (n && *n >= 0 && *n <= 255) {
                    // gequal is stored even and greater odd, so the low bit tells these two apart:
                    // `gequal 127` gives 126 and `greater 128` gives 129.
                    alpha_ref = func == "gequal" ? (*n & 0xFE) : (*n | 0x01);
                }
            }
        }
    }
    if (alpha_ref >= 0) state.alpha_ref = static_cast<std::uint8_t>(alpha_ref);
    return state;
}

std::optional<BlendMode> blend_mode_from_name(std::string_view name) {
    // The enum counts from 1 in the order of BLEND_MODE_NAMES, so the name at index 0 is mode 1.
    // The table and the enum must change together.
    for (std::size_t i = 0; i < BLEND_MODE_NAMES.size(); ++i)
        if (kro_formats::text::ascii_iequals(BLEND_MODE_NAMES[i], name)) return static_cast<BlendMode>(i + 1);
    return std::nullopt;
}

std::string_view blend_mode_name(BlendMode mode) {
    // at() throws for a mode outside the table; a mode of 0 wraps to a huge index and throws too.
    return BLEND_MODE_NAMES.at(static_cast<std::size_t>(mode) - 1);
}

std::uint8_t blend_value(BlendMode mode) {
    const auto position = static_cast<std::uint8_t>(mode);
    // The stored value leaves out 19: mode 18 stays 18 and mode 19 becomes 20.
    return position >= 19 ? static_cast<std::uint8_t>(position + 1) : position;
}

// Starts from the identity and lets each entry act on the result of those before it. The order
// matters: scaling by 2 and then scrolling by 0.25 shifts by 0.25, the other way round by 0.5.
std::array<float, 6> uv_transform_at(const StageAnim& anim, float t) {
    Affine m{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    for (const UvAnim& u : anim.uv) {
        Affine l{};
        switch (u.kind) {
            case UvAnimKind::Scroll:
                // Whole steps are dropped, which changes nothing on a texture that repeats and
                // keeps the shift small as t grows.
                l = {1.0f, 0.0f, frac(u.a * t), 0.0f, 1.0f, frac(u.b * t)};
                break;
            case UvAnimKind::Scale:
                l = {u.a, 0.0f, 0.0f, 0.0f, u.b, 0.0f};
                break;
            case UvAnimKind::Rotate: {
                // Degrees to radians with the sign turned round; the shifts in `l` put the pivot
                // at the centre. For a = 90 and t = 1, c is 0 and s is -1, so (u, v) goes to (v, 1
                // - u) and (0.5, 0.5) stays where it is.
                const float r = u.a * t * -0.017453292f;
                const float c = std::cos(r);
                const float s = std::sin(r);
                l = {c, -s, 0.5f - 0.5f * c + 0.5f * s, s, c, 0.5f - 0.5f * s - 0.5f * c};
                break;
            }
            case UvAnimKind::Stretch: {
                const float w = wave_at(u, t);
                // Coordinates are divided by the wave, so a wave of 2 shows the picture twice as
                // large. Near 0 the division would blow up, and the factor 1 is used instead. With
                // k = 0.5 the shift below is 0.25, which keeps 0.5 at 0.5.
                const float k = std::fabs(w) > 0.0001f ? 1.0f / w : 1.0f;
                const float su = u.on_u ? k : 1.0f;
                const float sv = u.on_v ? k : 1.0f;
                l = {su, 0.0f, 0.5f - 0.5f * su, 0.0f, sv, 0.5f - 0.5f * sv};
                break;
            }
            case UvAnimKind::Turb: {
                const float w = wave_at(u, t);
                l = {1.0f, 0.0f, u.on_u ? w : 0.0f, 0.0f, 1.0f, u.on_v ? w : 0.0f};
                break;
            }
        }
        m = compose(l, m);
    }
    return m;
}

}  // namespace kro_assets

// ---- Texture library ----

namespace kro_assets {

namespace {

using kro_formats::text::ascii_iequals;

std::vector<std::string_view> split_key(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = key.find('/', start);
        parts.push_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// The first "map"/"clampmap" name or the first "animmap" frame of the group.
std::optional<std::string> base_texture(const kro_formats::TextureGroup& group) {
    for (const auto& stage : group.stages)
        for (const auto& text : stage) {
            const auto words = split_at_reader_space(text);
            if (words.empty()) continue;
            const std::string key = ascii_lower(words[0]);
            if ((key == "map" || key == "clampmap") && words.size() >= 2) return std::string(words[1]);
            if (key == "animmap" && words.size() >= 3) return std::string(words[2]);
        }
    return std::nullopt;
}

GameDataError archive_error(std::string_view name, kro_formats::FormatError error) {
    return GameDataError{GameDataError::Archive{fs::path(std::string(name)), std::move(error)}};
}

}  // namespace

// Counts the leading parts in common, compared whole and with the file name included:
// `cars/a/x.fsh` and `cars/b/x.fsh` give 1, while `car/x` and `cars/x` give 0.
std::size_t shared_path_depth(std::string_view a, std::string_view b) {
    const std::string ka = normalise_key(a);
    const std::string kb = normalise_key(b);
    const auto pa = split_key(ka);
    const auto pb = split_key(kb);
    std::size_t n = 0;
    while (n < pa.size() && n < pb.size() && pa[n] == pb[n]) ++n;
    return n;
}

std::string key_folder(std::string_view path) {
    const std::string key = normalise_key(path);
    const std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Cuts at the first dot, not the last: `Data/Wheel.old.fsh` gives `wheel`.
std::string fsh_texture_name(std::string_view file_name) {
    const std::size_t slash = file_name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    last = last.substr(0, last.find('.'));
    return ascii_lower(last);
}

// Reads the .fsh files first and then the .gro groups, drawing on the current load's budget or on
// one of its own. What was drawn is noted in lib.cost, so that charge can draw it again from
// another budget.
TextureLibrary TextureLibrary::load(const GameData& data) {
    using kro_formats::LoadCost;
    std::optional<kro_formats::LoadBudget> own;
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    if (load == nullptr) load = &own.emplace("the texture library");
    TextureLibrary lib;
    std::set<std::size_t> archives;
    // A file is opened and read whole only when it fits the load.
    const auto admit = [&](const std::string& name) -> std::optional<std::uint64_t> {
        if (!load->take(LoadCost::Files, 1, name)) return std::nullopt;
        ++lib.cost.files;
        const std::uint64_t size = data.size(name).value_or(0);
        if (!load->take(LoadCost::Bytes, size, name)) return std::nullopt;
        lib.cost.bytes += size;
        if (const auto it = data.entries().find(normalise_key(name)); it != data.entries().end())
            if (const auto* member = std::get_if<DataEntry::Member>(&it->second.location))
                archives.insert(member->archive);
        return size;
    };
    for (const auto& [key, entry] : data.files_with_extension("fsh")) {
        if (!admit(entry.name)) continue;
        auto bytes = data.read(entry.name);
        if (!bytes) {
            // try_emplace keeps the first error for a name; problem gives it out when the name
            // does not resolve.
            lib.unreadable.try_emplace(fsh_texture_name(entry.name), bytes.error().to_string());
            continue;
        }
        auto fsh = kro_formats::Fsh::parse(bytes->bytes(), bytes->buffer);
        if (!fsh) lib.unreadable.try_emplace(fsh_texture_name(entry.name), fmt::format("{}: {}", entry.name, fsh.error().to_string()));
        if (!fsh || fsh->images.size() != 1) continue;
        lib.textures[fsh_texture_name(entry.name)].push_back(entry.name);
    }
    std::uint64_t group_bytes = 0;
    for (const auto& [key, entry] : data.files_with_extension("gro")) {
        // This test comes before each addition, so group_bytes does not pass the limit and the
        // subtraction cannot wrap.
        if (const std::uint64_t size = data.size(entry.name).value_or(0); size > MAX_LIBRARY_GROUP_BYTES - group_bytes) {
            load->tell(kro_formats::text::escape_controls(
                fmt::format("{}: the texture groups pass {} bytes: it and the rest are left out", entry.name,
                            MAX_LIBRARY_GROUP_BYTES)));
            break;
        }
        const auto size = admit(entry.name);
        if (!size) continue;
        group_bytes += *size;
        auto bytes = data.read(entry.name, MAX_LIBRARY_GROUP_BYTES);
        if (!bytes) continue;
        auto defs = kro_formats::text_defs::parse(kro_formats::TextKind::Gro, bytes->bytes());
        if (!defs) continue;
        const auto* groups = std::get_if<kro_formats::TextDefs::Groups>(&defs->value);
        if (!groups || !load->take(LoadCost::Entries, groups->groups.size(), entry.name)) continue;
        lib.cost.entries += groups->groups.size();
        for (const auto& group : groups->groups) {
            auto texture = base_texture(group);
            if (!texture) continue;
            const std::string name = ascii_lower(group.name);
            lib.groups[name].push_back(GroupDef{entry.name, std::move(*texture), StageAnim::from_stages(group.stages)});
            // Pushed together with the group even when there is no state, so that one index fits
            // both tables.
            lib.states[name].push_back(RenderState::from_stages(group.stages));
        }
    }
    lib.cost.archives.assign(archives.begin(), archives.end());
    return lib;
}

// Draws from the given budget what load drew when it read the library, so that reusing a finished
// library still counts against a load's limits. The first refusal ends it with false.
bool TextureLibrary::charge(kro_formats::LoadBudget& load, const GameData& data) const {
    using kro_formats::LoadCost;
    constexpr std::string_view WHAT = "the texture library";
    if (!(load.take(LoadCost::Files, cost.files, WHAT) && load.take(LoadCost::Bytes, cost.bytes, WHAT) &&
          load.take(LoadCost::Entries, cost.entries, WHAT)))
        return false;
    const kro_formats::LoadBudget::Scope in_load(load);
    return std::all_of(cost.archives.begin(), cost.archives.end(), [&](std::size_t a) { return data.draw_archive(a); });
}

// `key` must be in lower case already. On a tie the file found first stays, since a later one has
// to share strictly more. The view points into `textures` and lasts no longer than that entry.
std::optional<std::string_view> TextureLibrary::resolve_fsh(const std::string& key, std::string_view context) const {
    const auto it = textures.find(key);
    if (it == textures.end() || it->second.empty()) return std::nullopt;
    const std::string* best = &it->second.front();
    std::size_t best_depth = shared_path_depth(*best, context);
    for (const auto& file : it->second) {
        const std::size_t depth = shared_path_depth(file, context);
        if (depth > best_depth) best = &file, best_depth = depth;
    }
    return std::string_view(*best);
}

std::optional<std::size_t> TextureLibrary::pick_group(std::string_view name, std::string_view context) const {
    const auto it = groups.find(ascii_lower(name));
    if (it == groups.end() || it->second.empty()) return std::nullopt;
    std::size_t best = 0;
    std::size_t best_depth = shared_path_depth(it->second[0].source, context);
    for (std::size_t i = 1; i < it->second.size(); ++i) {
        const std::size_t depth = shared_path_depth(it->second[i].source, context);
        if (depth > best_depth) best = i, best_depth = depth;
    }
    return best;
}

const GroupDef* TextureLibrary::group_def(std::string_view name, std::string_view context) const {
    const auto index = pick_group(name, context);
    if (!index) return nullptr;
    return &groups.at(ascii_lower(name))[*index];
}

// A file of the name wins over a group of the name. With group a naming b, b naming c and a file
// c.fsh, `a` leads to that file.
std::optional<std::string_view> TextureLibrary::resolve(std::string_view name, std::string_view context) const {
    // Groups may name groups to any depth; a chain that comes back to a name
    // already followed ends without a result.
    std::vector<std::string> followed;
    std::string key = ascii_lower(name);
    for (;;) {
        if (auto file = resolve_fsh(key, context)) return file;
        const GroupDef* def = group_def(key, context);
        // A group may carry the same name as its texture; with no file of that name there is
        // nothing more to follow.
        if (!def || ascii_iequals(def->texture, key)) return std::nullopt;
        followed.push_back(key);
        key = ascii_lower(def->texture);
        for (const auto& seen : followed)
            if (seen == key) return std::nullopt;
    }
}

// Tells why a name does not resolve when an unreadable file is to blame. It looks at the name
// itself and at the texture its group names.
std::optional<std::string> TextureLibrary::problem(std::string_view name, std::string_view context) const {
    if (resolve(name, context)) return std::nullopt;
    std::string key = ascii_lower(name);
    if (const auto it = unreadable.find(key); it != unreadable.end()) return it->second;
    if (const GroupDef* def = group_def(key, context))
        if (const auto it = unreadable.find(ascii_lower(def->texture)); it != unreadable.end()) return it->second;
    return std::nullopt;
}

std::optional<RenderState> TextureLibrary::lookup(std::string_view name, std::string_view context) const {
    const auto index = pick_group(name, context);
    if (!index) return std::nullopt;
    const std::string key = ascii_lower(name);
    const std::string g = key_folder(groups.at(key)[*index].source);
    const std::string c = key_folder(context);
    // A group's state holds for files in its own folder or below. The slash test keeps `data/cars`
    // from matching `data/carsets`, and a group at the root holds everywhere.
    const bool applies = g.empty() || c == g || (c.size() > g.size() && c.starts_with(g) && c[g.size()] == '/');
    if (!applies) return std::nullopt;
    const auto it = states.find(key);
    if (it == states.end() || *index >= it->second.size()) return std::nullopt;
    return it->second[*index];
}

// Frames keep their places: one without a file leaves an empty entry, so frame i here belongs to
// frame i of the animation. `anim` points into the library, which must outlive the result.
std::optional<GroupStages> TextureLibrary::group_stages(std::string_view name, std::string_view context) const {
    const GroupDef* def = group_def(name, context);
    if (!def || !def->anim) return std::nullopt;
    GroupStages out;
    out.anim = &*def->anim;
    for (const auto& frame : def->anim->frames) out.frames.push_back(resolve_fsh(ascii_lower(frame), context));
    return out;
}

DataResult<TextureImage> load_fsh(const GameData& data, std::string_view name) {
    // Admits every size, so on success the inner optional is filled and can be opened below.
    auto image = load_fsh_admitted(data, name, [](std::uint32_t, std::uint32_t) { return true; });
    if (!image) return std::unexpected(std::move(image.error()));
    return std::move(**image);
}

// Asks `admit` with the size from the header before a pixel is decoded. An empty optional means
// that it refused, which is not an error.
DataResult<std::optional<TextureImage>> load_fsh_admitted(
    const GameData& data, std::string_view name,
    const std::function<bool(std::uint32_t width, std::uint32_t height)>& admit) {
    auto bytes = data.read(name);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto fsh = kro_formats::Fsh::parse(bytes->bytes(), bytes->buffer);
    if (!fsh) return std::unexpected(archive_error(name, std::move(fsh.error())));
    if (fsh->images.empty()) return std::unexpected(archive_error(name, kro_formats::FormatError::message("no images")));
    const kro_formats::FshBlock& head = fsh->images[0].blocks.front();
    // As level_rgba sizes the first level.
    if (!admit(std::max<std::uint32_t>(1, head.width), std::max<std::uint32_t>(1, head.height)))
        return std::optional<TextureImage>{};
    TextureImage image;
    image.name = std::string(name);
    const std::uint32_t count = fsh->images[0].level_count();
    for (std::uint32_t l = 0; l < count; ++l) {
        auto level = fsh->level_rgba(0, l);
        if (!level) return std::unexpected(archive_error(name, std::move(level.error())));
        if (l == 0) image.width = level->width, image.height = level->height;
        image.levels.push_back(std::move(level->pixels));
    }
    return image;
}

// Gives a texture's name and size without its levels. The first admitted call decodes the file to
// learn its size or error, and later calls answer from kept_.
DataResult<std::optional<TextureImage>> FshSizes::admitted(
    const GameData& data, std::string_view name,
    const std::function<bool(std::uint32_t width, std::uint32_t height)>& admit) {
    const auto sized = [&](std::uint32_t width, std::uint32_t height) {
        TextureImage image;
        image.name = std::string(name);
        image.width = width;
        image.height = height;
        return std::optional<TextureImage>(std::move(image));
    };
    std::string key = data.file_key(name);
    if (const auto it = kept_.find(key); it != kept_.end()) {
        const Outcome& known = it->second;
        // Asked on each call, as the answer belongs to the caller and may differ. It comes before
        // the kept error, the same order as in load_fsh_admitted; without a header the failure
        // came before the size was known.
        if (known.header && !admit(known.header->first, known.header->second)) return std::optional<TextureImage>{};
        if (known.error) {
            // Named as this caller asked for it.
            GameDataError e = *known.error;
            if (auto* a = std::get_if<GameDataError::Archive>(&e.value); a && a->path == fs::path(known.asked))
                a->path = fs::path(std::string(name));
            if (auto* n = std::get_if<GameDataError::NotFound>(&e.value); n && n->name == known.asked)
                n->name = std::string(name);
            return std::unexpected(std::move(e));
        }
        return sized(known.width, known.height);
    }
    Outcome made;
    made.asked = std::string(name);
    bool refused = false;
    auto image = load_fsh_admitted(data, name, [&](std::uint32_t width, std::uint32_t height) {
        made.header.emplace(width, height);
        refused = !admit(width, height);
        return !refused;
    });
    // Not decoded: nothing is known of its pixels yet.
    if (refused) return std::optional<TextureImage>{};
    if (!image) made.error = image.error();
    else if (!(*image)->levels.empty()) made.width = (*image)->width, made.height = (*image)->height;
    // A full table takes no new files, and those are then decoded again on each admitted call.
    // `made` is copied in, since it is still used below.
    if (kept_.size() < MAX_KEPT) kept_.emplace(std::move(key), made);
    if (made.error) return std::unexpected(std::move(*made.error));
    return sized(made.width, made.height);
}

}  // namespace kro_assets
