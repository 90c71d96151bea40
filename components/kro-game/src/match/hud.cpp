/*
 * Turns the state of a match or a challenge into textured quads for the overlay, frame by frame.
 * quads re-reads the scene text when its file changes, fills named parameters from the simulation,
 * has kro_hud lay the scene out, and looks up a texture for each laid-out item. Textures, team
 * colours and failures are cached in MatchHud, so a picture is decoded and reported once rather
 * than on every frame. The mode functions run the same parameter filling over made-up worlds and
 * challenges, to list the values a scene can meet.
 */
#include "kro_game/match/hud.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/game_data.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_hud/draw.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_render/overlay_keys.hpp"
#include "kro_sim/console.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using kro_hud::Value;

// A scene file is small text; anything larger is refused.
constexpr std::uint64_t MAX_SCENE_BYTES = 16u << 20;
// Indexed by side, 0 for left; these words become part of parameter names such as "score.left", so
// scenes depend on them.
constexpr std::string_view SIDES[2] = {"left", "right"};
// Indexed by card slot, in the same order as the pots and unlocked entries of the power bar.
constexpr std::string_view LIT_CARDS[3] = {"dodge_button_active", "rammet_button_active", "specialmove_button_active"};

// The line goes in as an argument, not as the format, so braces in a path or an error text print
// as they stand.
void default_log(std::string_view line) { kro_os::print::err("{}", line); }

// Eases 0..1 to 0..1 with a flat start and end: 0.25 gives 0.15625 and 0.5 gives 0.5. Callers
// clamp first, since the curve turns back outside that range.
float smooth(float a) { return a * a * (3.0f - 2.0f * a); }

HudSceneSlot new_slot(std::string name, std::string_view builtin_name) {
    HudSceneSlot slot;
    slot.name = std::move(name);
    slot.builtin = kro_hud::scene_text(builtin_name).value_or("");
    return slot;
}

kro_render::OverlayVertex vertex(std::array<float, 2> p, float u, float v, const kro_hud::Colour& c) {
    return kro_render::OverlayVertex{p[0], p[1], u, v, c[0], c[1], c[2], c[3]};
}

}  // namespace

// When KRO_HUD_SCENES is set, its directory alone decides: a scene absent there is not looked for
// in the active packs, and the slot then uses its built-in text.
std::optional<fs::path> hud_scene_file(std::string_view name) {
    if (const char* dir = std::getenv("KRO_HUD_SCENES")) return fs::path(dir) / fs::path(name);
    return kro_packs::active_packs().hud_file(name);
}

// Brings the scene up to date with its file. The source and file time are settled first, then one
// text is parsed, and the old scene is replaced only if that parse succeeds. A broken edit
// therefore leaves the last good scene on screen.
void HudSceneSlot::refresh(std::chrono::steady_clock::time_point now, const SceneLocator& locate, const HudLog& log) {
    // This runs for each drawn frame, so the file system is asked at most twice a second. An empty
    // last_check lets the first call through at once.
    if (last_check && now - *last_check < std::chrono::milliseconds(500)) return;
    last_check = now;
    const std::optional<fs::path> path = locate ? locate(name) : std::nullopt;
    std::optional<std::int64_t> time;
    if (path) {
        // With an error code the call does not throw; a file that is absent or cannot be queried
        // leaves time empty and counts as no file.
        std::error_code ec;
        const auto t = fs::last_write_time(*path, ec);
        if (!ec) time = static_cast<std::int64_t>(t.time_since_epoch().count());
    }
    // Kept because the switch overwrites source, while the logging and the fallback below depend
    // on whether this is the first load.
    const SceneSource was = source;
    bool read_file = false;
    switch (source) {
    case SceneSource::NotLoaded:
        file_time = time;
        source = time ? SceneSource::File : SceneSource::BuiltIn;
        read_file = time.has_value();
        break;
    // Times are compared for equality, not for newer, so putting back an older copy of the file
    // also triggers a read.
    case SceneSource::File:
        if (!time) {
            source = SceneSource::BuiltIn;
        } else if (time == file_time) {
            return;
        } else {
            // Stored before the read is known to succeed, so a file that fails to parse is
            // reported once and not tried again until its time changes.
            file_time = time;
            read_file = true;
        }
        break;
    case SceneSource::BuiltIn:
        // The built-in text cannot change, so without a file there is nothing to parse again.
        if (!time) return;
        file_time = time;
        source = SceneSource::File;
        read_file = true;
        break;
    }
    std::expected<kro_hud::Scene, std::string> parsed;
    if (read_file) {
        auto bytes = kro_os::read_regular(*path, MAX_SCENE_BYTES);
        if (!bytes) {
            parsed = std::unexpected(kro_os::reason_of(bytes.error(), *path));
        } else if (!*bytes) {
            parsed = std::unexpected(std::string("no such file"));
        } else {
            const auto& b = **bytes;
            parsed = kro_hud::Scene::parse(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        }
    } else {
        parsed = kro_hud::Scene::parse(builtin);
    }
    const std::string read_from = path ? path->string() : name;
    if (parsed) {
        // The first successful load is silent; only later reloads are told.
        if (was != SceneSource::NotLoaded) log(fmt::format("HUD: read {} again", read_from));
        scene = std::move(*parsed);
        where = read_from;
        // A new scene may be cut for a different reason, so its first cut is told again.
        cut_told = false;
        return;
    }
    log(fmt::format("{}: {}", read_from, parsed.error()));
    // On a first load there is no earlier scene to keep, so the built-in text steps in, or an
    // empty scene if that does not parse either. The source stays File when a file was found, so a
    // corrected file is picked up later.
    if (was == SceneSource::NotLoaded) {
        auto fallback = kro_hud::Scene::parse(builtin);
        scene = fallback ? std::move(*fallback) : kro_hud::Scene{};
        where = name;
        cut_told = false;
    }
}

// Reports what the layout had to cut, once per loaded scene; without the flag the same line would
// be logged on every frame.
void HudSceneSlot::tell_cut(const kro_hud::SceneFrame& frame, const HudLog& log) {
    if (frame.cut.empty() || cut_told) return;
    cut_told = true;
    if (log) log(fmt::format("{}: {}", where, frame.cut));
}

// Returns how far the Seekers' gauges have appeared and how strongly their tips glow, both 0..1.
// The gauges grow from tick 24 to 48, then the glow fades from 48 to 60. At tick 36 the result is
// {0.5, 1}, at 54 it is {1, 0.5}. Without a race it is {0, 1}.
std::pair<float, float> seeker_appear_glow(std::optional<std::int32_t> race_ticks) {
    if (!race_ticks) return {0.0f, 1.0f};
    const float x = static_cast<float>(*race_ticks) / 24.0f - 1.0f;
    const float h = std::clamp(x, 0.0f, 1.0f);
    const float l = std::clamp(2.0f * (x - 1.0f), 0.0f, 1.0f);
    return {smooth(h), 1.0f - smooth(l)};
}

// Writes the parameters of the match scene. The names set here are a contract with the scene text,
// and hud_mode_params gets its sample values through this same function, so a new parameter shows
// up there too.
void fill_match_params(kro_hud::ParamValues& p, const kro_sim::World& w, const HudInputs& inputs,
                       const std::array<std::optional<std::array<float, 3>>, 2>& colours) {
    const bool race = w.race.has_value();
    const auto [appear, glow] = seeker_appear_glow(race ? std::optional(w.race->glimlet_ticks) : std::nullopt);
    p.set("seeker.appear", Value::scalar(appear));
    p.set("seeker.glow", Value::scalar(glow));
    const kro_sim::PowerBar& bar = w.power_bar;
    for (std::size_t side = 0; side < 2; ++side) {
        const std::string_view word = SIDES[side];
        // The power bars shrink as the gauges grow: a main value of 0.8 with appear at 0.5 is
        // drawn as 0.4, and at full appearance as 0.
        p.set(fmt::format("power.{}", word), Value::scalar(static_cast<float>(bar.main[side]) * (1.0f - appear)));
        p.set(fmt::format("score.{}", word), Value::scalar(static_cast<float>(w.teams[side].score)));
        p.set(fmt::format("team.{}", word), Value::text(inputs.teams[side]));
        // A team whose colour could not be read gets mid grey.
        const auto c = colours[side].value_or(std::array<float, 3>{0.5f, 0.5f, 0.5f});
        p.set(fmt::format("colour.{}", word), Value::colour({c[0], c[1], c[2], 1.0f}));
        p.set(fmt::format("cards.{}", word), Value::flag(!race && w.teams[side].human));
        for (std::size_t k = 0; k < 3; ++k) {
            const double size = bar.pots[side][k];
            // The size check keeps a pot of size 0 from counting as full, since 0 >= 0 would hold.
            const bool ready = bar.unlocked[k] && size > 0.0 && bar.sub[side][k] >= size;
            p.set(fmt::format("card.{}.{}", word, k), Value::text(std::string(ready ? LIT_CARDS[k] : "STO_buttons_empty")));
        }
        if (race) {
            const kro_sim::Seeker& s = w.race->seekers[side];
            // NaN is replaced by hand because std::clamp would pass it through into the layout.
            p.set(fmt::format("seeker.{}.level", word),
                  Value::scalar(static_cast<float>(std::isnan(s.level) ? 0.0 : std::clamp(s.level, 0.0, 1.0))));
            // The raw level is compared, not the clamped one; a NaN level compares false and gives
            // the red bar unless the Seeker is boosting.
            const bool green = s.boosting || s.level >= w.seeker_tuning.minimum_boost_level;
            p.set(fmt::format("seeker.{}.bar", word),
                  Value::text(green ? "seeker_power_bar_green" : "seeker_power_bar_red"));
        }
    }
    p.set("seeker_game", Value::flag(bar.seeker_game));
    p.set("race", Value::flag(race));
}

namespace {

// The passes of each kind of challenge (1 to 6); any other kind has 12.
constexpr std::uint32_t CHALLENGE_PASSES[6] = {10, 3, 1, 5, 3, 3};
// Also the length of the sample results in hud_mode_params, so it has to stay the largest pass
// count for those samples to fill all buttons.
constexpr std::uint32_t OTHER_PASSES = 12;

}  // namespace

// Writes the parameters of the challenge scene. Buttons past the end of results are empty, and
// results beyond the pass count are ignored. A result of 3 is green, 2 yellow, and any other value
// red.
void fill_challenge_params(kro_hud::ParamValues& p, const kro_sim::Challenge& c, std::span<const std::uint32_t> results) {
    // Kinds start at 1, hence the minus one; kind 0 and kinds above 6 must not reach the table.
    const std::uint32_t passes = c.kind >= 1 && c.kind <= 6 ? CHALLENGE_PASSES[c.kind - 1] : OTHER_PASSES;
    p.set("passes", Value::scalar(static_cast<float>(passes)));
    for (std::uint32_t i = 0; i < passes; ++i) {
        std::string_view name = "Challenge_button_empty";
        if (i < results.size()) {
            name = results[i] == 3   ? "Challenge_button_green"
                   : results[i] == 2 ? "Challenge_button_yellow"
                                     : "Challenge_button_red";
        }
        p.set(fmt::format("button.{}", i), Value::text(std::string(name)));
    }
    const std::int32_t t = c.tick;
    // Integer division gives whole steps of 24 ticks: tick 47 shows 1 and tick 48 shows 2. A
    // negative tick shows 0.
    p.set("clock", Value::scalar(static_cast<float>(std::max(t, 0) / 24)));
    p.set("counting", Value::flag(c.state == kro_sim::ChallengeState::Countdown));
    // Widened to 64 bits so that a very negative tick cannot overflow the subtraction.
    const std::int64_t left = (std::int64_t{72} - t) / 24;
    // Clamped to 0..2 and raised by one, so the number stays within 1..3. Ticks 0 to 24 show 3,
    // tick 25 gives 47 / 24 = 1 and shows 2, and from tick 49 on it shows 1.
    p.set("countdown", Value::scalar(static_cast<float>(std::min<std::int64_t>(std::max<std::int64_t>(left, 0), 2) + 1)));
}

// Maps each numeric parameter of the named scene to its known values; an empty list means the
// values are not enumerated. Names come from running the real filling code on an empty scene, so
// they cannot drift from it. A name other than "match" or "challenge" gives an empty map.
std::map<std::string, std::vector<float>, std::less<>> hud_changing_numbers(std::string_view name) {
    std::map<std::string, std::vector<float>, std::less<>> out;
    // Every number the game sets in some mode of play changes with it.
    for (const kro_hud::ParamValues& params : hud_mode_params(kro_hud::Scene{}, name, {}))
        for (const auto& [param, value] : params.all())
            if (std::holds_alternative<Value::Scalar>(value.v)) out.try_emplace(param);
    if (name == "challenge") {
        // A challenge's passes and its countdown take few values, all known.
        std::vector<float>& passes = out["passes"];
        // The list may hold duplicates, as three kinds have 3 passes.
        for (const std::uint32_t n : CHALLENGE_PASSES) passes.push_back(static_cast<float>(n));
        passes.push_back(static_cast<float>(OTHER_PASSES));
        out["countdown"] = {1.0f, 2.0f, 3.0f};
    }
    return out;
}

// Builds sample parameter sets for a scene: six worlds for "match", 56 sets for "challenge", none
// for other names. The scene supplies the base of each set, and the fill functions then write over
// it.
std::vector<kro_hud::ParamValues> hud_mode_params(const kro_hud::Scene& scene, std::string_view name,
                                                  const std::array<std::string, 2>& teams) {
    std::vector<kro_hud::ParamValues> out;
    if (name == "match") {
        HudInputs inputs;
        inputs.teams = teams;
        const std::array<std::optional<std::array<float, 3>>, 2> colours{};
        const kro_sim::World start = kro_sim::World::create(kro_sim::Console::create(), 1);
        std::vector<kro_sim::World> worlds;
        worlds.push_back(start);
        // People on both sides, no card ready yet.
        kro_sim::World people = start;
        for (auto& team : people.teams) team.human = true;
        worlds.push_back(people);
        // People on both sides, every card ready, high scores.
        kro_sim::World lit = start;
        for (std::size_t side = 0; side < 2; ++side) {
            lit.teams[side].human = true;
            lit.teams[side].score = 990;
            lit.power_bar.main[side] = 1.0;
            // A pot filled exactly to its size meets the ready test, which uses >=.
            for (std::size_t k = 0; k < 3; ++k) lit.power_bar.pots[side][k] = lit.power_bar.sub[side][k] = 1.0;
        }
        for (bool& unlocked : lit.power_bar.unlocked) unlocked = true;
        worlds.push_back(lit);
        // The Seekers' game, its gauges grown, with the green bars and the
        // red, the bar tips glowing and after their glow.
        for (const auto& [level, ticks] : {std::pair{1.0, 48}, std::pair{0.0, 48}, std::pair{1.0, 96}}) {
            kro_sim::World race = lit;
            race.power_bar.seeker_game = true;
            race.race.emplace();
            // By seeker_appear_glow, tick 48 is fully grown with full glow and tick 96 is fully
            // grown with the glow gone.
            race.race->glimlet_ticks = ticks;
            for (kro_sim::Seeker& seeker : race.race->seekers) {
                seeker.level = level;
                seeker.boosting = level > 0.0;
            }
            worlds.push_back(std::move(race));
        }
        for (const kro_sim::World& world : worlds) {
            kro_hud::ParamValues params(scene);
            fill_match_params(params, world, inputs, colours);
            out.push_back(std::move(params));
        }
    } else if (name == "challenge") {
        // Kind 7 stands for those outside 1 to 6, which have 12 passes.
        for (std::uint32_t kind = 1; kind <= 7; ++kind) {
            for (const kro_sim::ChallengeState state : {kro_sim::ChallengeState::Countdown, kro_sim::ChallengeState::Running}) {
                kro_sim::Challenge challenge;
                challenge.kind = kind;
                challenge.state = state;
                // Tick 0 shows a countdown of 3, and tick 1440 a clock of 60.
                challenge.tick = state == kro_sim::ChallengeState::Countdown ? 0 : 24 * 60;
                // No pass made yet; then every pass made, each with each result in turn.
                for (std::uint32_t turn = 0; turn <= 3; ++turn) {
                    std::vector<std::uint32_t> results;
                    // Turn 1 starts 2, 3, 1, turn 2 starts 3, 1, 2 and turn 3 starts 1, 2, 3, so
                    // over the three turns each button takes each colour. Kinds with fewer passes
                    // ignore the surplus.
                    if (turn > 0)
                        for (std::uint32_t i = 0; i < OTHER_PASSES; ++i) results.push_back((i + turn) % 3 + 1);
                    kro_hud::ParamValues params(scene);
                    fill_challenge_params(params, challenge, results);
                    out.push_back(std::move(params));
                }
            }
        }
    }
    return out;
}

// No scene is parsed here; each slot loads when quads first refreshes it.
MatchHud::MatchHud()
    : match_slot(new_slot("match.ron", "match")), challenge_slot(new_slot("challenge.ron", "challenge")),
      log(default_log) {}

// Decodes one picture within the budget. An error with text is new and the caller should log it;
// an empty error means the reason was told already and the caller must stay silent.
std::expected<std::shared_ptr<const kro_assets::TextureImage>, std::string> MatchHud::picture(
    const kro_assets::GameData& data, const std::string& path) {
    // Pictures are drawn from the load's budget, each known by its entry
    // (spellings of one name are one picture); one that failed or was left
    // out before is not tried again.
    using State = kro_formats::PictureRecord::State;
    // A budget set on this object wins over the current one; load may still be null, and then the
    // texel limit of the HUD applies.
    kro_formats::LoadBudget* load = budget ? budget : kro_formats::LoadBudget::current();
    const std::string picture = "hud:" + data.file_key(path);
    const State known = load ? load->picture(picture).state : State::New;
    // Both ways of loading take the same admit test, which sees the size from the header and can
    // refuse before decoding.
    const auto decode = [&](const std::function<bool(std::uint32_t, std::uint32_t)>& admit) {
        return sizes ? sizes->admitted(data, path, admit) : kro_assets::load_fsh_admitted(data, path, admit);
    };
    // Told already: by the budget, or when it failed first.
    const auto told = [] { return std::unexpected(std::string()); };
    if (known == State::Failed || known == State::LeftOut) return told();
    if (load && known == State::New && !load->may_decode(picture, path)) return told();
    auto image = decode([&](std::uint32_t width, std::uint32_t height) {
        // A picture whose header passes the budget is not decoded at all.
        const std::uint64_t n = std::uint64_t{width} * height;
        // A picture the budget already knows is let through without being charged a second time.
        if (load) return known != State::New || load->may_hold(picture, n, path);
        // Without a load in scope the HUD keeps its own budget of texels.
        if (n <= MAX_HUD_TEXELS - std::min(texels, MAX_HUD_TEXELS)) return true;
        log(fmt::format("{}: the HUD's pictures would pass {} texels: not drawn", kro_formats::text::escape_controls(path),
                        MAX_HUD_TEXELS));
        return false;
    });
    if (!image) {
        if (load) load->picture_failed(picture, data_error_line(path, image.error()));
        return std::unexpected(data_error_line(path, image.error()));
    }
    // Left out, and told, before it was decoded.
    if (!*image) return told();
    if (load && known == State::New &&
        !load->picture_decoded(picture, std::uint64_t{(*image)->width} * (*image)->height, path))
        return told();
    return std::make_shared<const kro_assets::TextureImage>(std::move(**image));
}

// Returns whether a picture can be drawn and its overlay key, uploading it on first use. Lookup
// goes by name, then by file. Failures are cached as well, so a bad picture costs one attempt and
// one log line.
std::pair<bool, std::uint64_t> MatchHud::texture(const HudUpload& upload, const kro_assets::GameData& data,
                                                 std::string_view name) {
    if (auto it = textures.find(name); it != textures.end()) return it->second;
    const auto remember = [&](std::pair<bool, std::uint64_t> result) {
        // Past the name limit the result is still right but not stored, so such a name goes
        // through the file lookup each time.
        if (textures.size() < MAX_HUD_NAMES) textures.emplace(std::string(name), result);
        return result;
    };
    // Names of one file (spellings, links) share its texture.
    const std::string path = kro_hud::hud_fsh_path(name);
    const std::string file = data.file_key(path);
    if (auto it = texture_files.find(file); it != texture_files.end()) return remember(it->second);
    // This result is not remembered, and the flag keeps the message to one line however many names
    // arrive.
    if (texture_files.size() >= MAX_HUD_TEXTURES) {
        if (!textures_cut_told) log(fmt::format("HUD: more than {} textures: the rest are not drawn", MAX_HUD_TEXTURES));
        textures_cut_told = true;
        return {false, 0};
    }
    // Keys are numbered by the size of texture_files. They stay distinct because an entry is added
    // for each key used, failed ones included, and none is removed here.
    const std::uint64_t key = kro_render::OVERLAY_KEYS_HUD + texture_files.size();
    bool found = false;
    if (auto image = picture(data, path); !image) {
        if (!image.error().empty()) log(image.error());
    } else if (auto sent = upload(key, **image); !sent) {
        log(fmt::format("{}: {}", path, sent.error()));
    } else {
        // Counted only after a successful upload; picture compares this total with the limit when
        // there is no load budget.
        texels += std::uint64_t{(*image)->width} * (*image)->height;
        found = true;
    }
    texture_files.emplace(file, std::pair{found, key});
    return remember({found, key});
}

// Takes a team's colour from the top level of its bar picture. An empty result is cached too, so a
// team without a readable bar is not looked up again on later frames.
std::optional<std::array<float, 3>> MatchHud::team_colour(const kro_assets::GameData& data, const std::string& team) {
    if (auto it = team_colours.find(team); it != team_colours.end()) return it->second;
    std::optional<std::array<float, 3>> colour;
    // Decoded as the HUD's pictures are, within their budget.
    const std::string path = kro_hud::hud_fsh_path(fmt::format("teams/{}/KRO_GUI_GlimletBar", team));
    if (data.contains(path)) {
        const auto image = picture(data, path);
        if (image && !(*image)->levels.empty()) colour = kro_hud::fsh_colour((*image)->levels[0], (*image)->width);
        // A bar that does not read is told here, once: its texture is not tried again.
        if (!image && !image.error().empty()) {
            log(image.error());
            const std::string file = data.file_key(path);
            // Recorded as not found, so texture will skip this file without decoding or logging it
            // again. The key follows the same size-based numbering to keep later keys distinct.
            if (!texture_files.contains(file) && texture_files.size() < MAX_HUD_TEXTURES)
                texture_files.emplace(file, std::pair{false, kro_render::OVERLAY_KEYS_HUD + texture_files.size()});
        }
    }
    team_colours.emplace(team, colour);
    return colour;
}

// Builds the quads of one frame, rings first and then the scene. A challenge, when present,
// replaces the match scene, and the slot not in use is not refreshed.
std::vector<kro_render::OverlayQuad> MatchHud::quads(const HudUpload& upload, const kro_assets::GameData& data,
                                                     const kro_sim::World& world, const HudInputs& inputs,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::array<float, 4> span) {
    // At least 1 in each direction, because map divides by it.
    const kro_hud::Pair v{static_cast<float>(std::max(width, 1u)), static_cast<float>(std::max(height, 1u))};
    std::vector<kro_render::OverlayQuad> out;
    // Maps a point of the given space linearly into span, whose first two numbers are where (0, 0)
    // lands and last two where the far corner lands. With span {-1, 1, 1, -1}, the point (320,
    // 240) of a 640 by 480 space lands on (0, 0).
    auto map = [&](float x, float y, kro_hud::Pair space) {
        return std::array<float, 2>{span[0] + (span[2] - span[0]) * x / space[0],
                                    span[1] + (span[3] - span[1]) * y / space[1]};
    };

    if (!inputs.rings.empty()) {
        if (const auto [found, key] = texture(upload, data, RING_TEXTURE); found) {
            // Rings are given in a fixed 640 by 480 space, whereas scene items use the real width
            // and height.
            const kro_hud::Pair space{640.0f, 480.0f};
            for (const HudRing& r : inputs.rings) {
                kro_hud::Colour c;
                // All four channels are halved, alpha included, and capped: 1 becomes 0.5 and 3
                // becomes 1.
                for (int i = 0; i < 4; ++i) c[i] = std::min(r.colour[i] * 0.5f, 1.0f);
                const float x = r.centre[0], y = r.centre[1], rad = r.radius;
                kro_render::OverlayQuad q;
                q.corners = {vertex(map(x - rad, y + rad, space), 0, 1, c), vertex(map(x + rad, y + rad, space), 1, 1, c),
                             vertex(map(x - rad, y - rad, space), 0, 0, c), vertex(map(x + rad, y - rad, space), 1, 0, c)};
                q.key = key;
                q.layer = 50;
                q.blend = 2;
                out.push_back(q);
            }
        }
    }

    kro_hud::SceneFrame frame;
    const auto now_at = now();
    if (inputs.challenge) {
        // The refresh has to come before the parameters are built, since they start from the scene
        // and a reload replaces it.
        challenge_slot.refresh(now_at, locate, log);
        kro_hud::ParamValues params(challenge_slot.scene);
        fill_challenge_params(params, *inputs.challenge, inputs.results);
        frame = kro_hud::draw_scene(challenge_slot.scene, v, params, false);
        challenge_slot.tell_cut(frame, log);
    } else {
        match_slot.refresh(now_at, locate, log);
        kro_hud::ParamValues params(match_slot.scene);
        // Asked for on each frame, but the cache in team_colour makes repeats cheap.
        const std::array colours{team_colour(data, inputs.teams[0]), team_colour(data, inputs.teams[1])};
        fill_match_params(params, world, inputs, colours);
        frame = kro_hud::draw_scene(match_slot.scene, v, params, false);
        match_slot.tell_cut(frame, log);
    }

    for (const kro_hud::DrawItem& item : frame.items) {
        const auto [found, key] = texture(upload, data, item.texture);
        // A missing picture drops its own item; the rest of the scene is still drawn.
        if (!found) continue;
        const auto& [x0, y0, x1, y1] = item.rect;
        const auto& [s0, t0, s1, t1] = item.uv;
        // Here only red, green and blue are halved, unlike the rings; alpha passes through
        // unchanged.
        const kro_hud::Colour c{item.colour[0] * 0.5f, item.colour[1] * 0.5f, item.colour[2] * 0.5f, item.colour[3]};
        kro_render::OverlayQuad q;
        // Corners run in the same order as for the rings: the larger-y pair first, left before
        // right.
        q.corners = {vertex(map(x0, y1, v), s0, t1, c), vertex(map(x1, y1, v), s1, t1, c), vertex(map(x0, y0, v), s0, t0, c),
                     vertex(map(x1, y0, v), s1, t0, c)};
        q.key = key;
        q.layer = item.layer;
        q.blend = 2;
        out.push_back(q);
    }
    return out;
}

// Connects quads to the real overlay. The upload function captures its surroundings by reference,
// so it must not outlive this call.
std::vector<kro_render::OverlayQuad> MatchHud::draw(kro_render::Overlay& overlay, const kro_render::Gpu& gpu,
                                                    const kro_assets::GameData& data, const kro_sim::World& world,
                                                    const HudInputs& inputs, std::uint32_t width, std::uint32_t height,
                                                    std::array<float, 4> span) {
    const HudUpload upload = [&](std::uint64_t key,
                                 const kro_assets::TextureImage& image) -> std::expected<void, std::string> {
        // Checked before levels[0] is used below; the error makes texture record the picture as
        // not drawable.
        if (image.levels.empty()) return std::unexpected(std::string("no picture"));
        auto set = overlay.set_texture(gpu, key, image.width, image.height, image.levels[0], image.name);
        if (!set) return std::unexpected(fmt::format("{}", set.error()));
        return {};
    };
    return quads(upload, data, world, inputs, width, height, span);
}

}  // namespace kro_game
