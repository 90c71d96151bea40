/*
 * Builds a cutscene from its script text, animation sets and event tracks, turning each usable
 * ROLE block into a camera shot or an actor with a model and a clip. Both loading entry points run
 * the same routine; without a GPU it still resolves and counts the models but makes no actors. One
 * load budget covers the whole run, and what it leaves out joins the scene's refusals. A single
 * RoleCounter goes through the roles in script order, so that order decides which model a repeated
 * role gets. Shots, slow motion and events are sorted only once all roles are done.
 */
#include "kro_game/match/cutscene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <fmt/ranges.h>

#include "match/cutscene_text.hpp"
#include "kro_assets/anim.hpp"
#include "kro_formats/btf.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/sfa.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_os/print.hpp"

namespace kro_game::cutscene {

namespace {

namespace tx = kro_formats::text;

struct AnimSetEntry {
    std::vector<kro_anim::Clip> clips;
    kro_formats::Skl bones;
    std::string kind;
};

// Indexes into the list of sets and that set's clips. Unlike pointers, they stay valid while the
// list grows and moves its elements.
struct ClipRef {
    std::size_t set = 0;
    std::size_t clip = 0;
};

// The total order of 64-bit floats as a signed integer key.
std::int64_t total_order_key(double d) {
    // For a negative number the signed shift gives all ones and the unsigned shift then clears the
    // top bit, so the XOR flips every bit but the sign and larger magnitudes sort lower. For a
    // positive number the mask is zero. So -0.0 gets the key -1 and sorts just before 0.0, whose
    // key is 0.
    const auto i = std::bit_cast<std::int64_t>(d);
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

// Elements with equal times keep the order in which the roles added them. Comparing the integer
// keys gives a valid ordering even with a NaN among them, which a plain < on doubles would not,
// and std::stable_sort needs one.
template <class T, class Key>
void sort_by_float(std::vector<T>& list, Key key) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return total_order_key(key(a)) < total_order_key(key(b)); });
}

// Gives a copy of the value, so it doesn't depend on the block's storage. A null block and an
// absent key look the same to the caller, while a key with an empty value still counts as present.
std::optional<std::string> optional_value(const kro_formats::CsBlock* block, std::string_view key) {
    if (block == nullptr) return std::nullopt;
    if (auto v = block->get(key)) return std::string(*v);
    return std::nullopt;
}

// A decoded clip as entries of the load: itself and each key it holds.
std::uint64_t clip_entries(const kro_anim::Clip& clip) {
    // The clip counts one, and each track counts one plus its keys. A clip with a single rotation
    // track of 10 keys comes to 1 + 1 + 10 = 12.
    std::uint64_t n = 1;
    for (const auto* tracks : {&clip.rotations, &clip.translations, &clip.scales})
        for (const kro_formats::KeyTrack& t : *tracks) n += 1 + t.values.size();
    for (const kro_formats::ScalarTrack& t : clip.scalars) n += 1 + t.values.size();
    for (const kro_anim::VisibilityChannel& v : clip.visibility) n += 1 + v.frames.size();
    return n;
}

// The keys of the folder with an extension, in key order.
std::vector<std::string> folder_keys(const kro_assets::GameData& data, std::string_view ext,
                                     const std::string& folder) {
    // The entries are ordered, so lower_bound jumps to the first key with the prefix and the loop
    // ends at the first one without it. The slash in the prefix keeps "root/cs/goal2" out of
    // "root/cs/goal". Keys in subfolders match too.
    std::vector<std::string> keys;
    const std::string prefix = folder + "/";
    const std::string tail = fmt::format(".{}", tx::ascii_lower(ext));
    for (auto it = data.entries().lower_bound(prefix); it != data.entries().end() && it->first.starts_with(prefix); ++it)
        if (it->first.ends_with(tail)) keys.push_back(it->first);
    return keys;
}

// Drops the folders, the extension and everything up to the last underscore:
// "root/cs/goal/goal_sma.fas" gives "sma". A name without an underscore comes back whole.
std::string set_kind(std::string_view key) {
    std::string file = tx::ascii_lower(key);
    if (const auto slash = file.rfind('/'); slash != std::string::npos) file.erase(0, slash + 1);
    if (file.ends_with(".fas")) file.resize(file.size() - 4);
    if (const auto underscore = file.rfind('_'); underscore != std::string::npos) file.erase(0, underscore + 1);
    return file;
}

std::string rounded(double x) {
    const double r = std::round(x * 100.0) / 100.0;
    // Negative zero also equals 0.0, so a value such as -0.001, which rounds to -0.0, prints as
    // plain zero without a minus sign.
    return fmt::format("{}", r == 0.0 ? 0.0 : r);
}

std::string position_text(const std::optional<Vec3d>& p) {
    // An actor without a root prints as the origin, so zeros in the log can mean either case.
    const Vec3d v = p.value_or(Vec3d{0, 0, 0});
    return fmt::format("[{}, {}, {}]", rounded(v[0]), rounded(v[1]), rounded(v[2]));
}

// Poses the whole skeleton at the frame and takes the translation from the root's world matrix.
// The bounds check is needed because a static actor's node is 0 even when its skeleton has no
// bones.
std::optional<Vec3d> root_position(const CutsceneActor& actor, double frame) {
    const auto root = actor_root(actor);
    if (!root || *root >= actor.skeleton.bones.size()) return std::nullopt;
    const auto world =
        actor.skeleton.world_matrices(kro_anim::Clip::sample_local(actor.skeleton, &actor.clip, frame));
    const Mat4d& m = world[*root];
    return Vec3d{m[12], m[13], m[14]};
}

// Matches only the start of the text: "CHASER2" gives the role "CHASER" and the rest "2". The rest
// is a view into the caller's text, so that text must outlive it. On false, both outputs are left
// untouched.
bool role_word_at(std::string_view text, std::string_view& role, std::string_view& rest) {
    for (std::string_view word : {"SEEKER", "KEEPER", "BEATER", "CHASER"}) {
        if (text.starts_with(word)) {
            role = word;
            rest = text.substr(word.size());
            return true;
        }
    }
    return false;
}

// Any word other than the first three gets the chasers, so the list is never empty.
std::vector<std::string_view> role_models(std::string_view role) {
    if (role == "SEEKER") return {"seeker"};
    if (role == "KEEPER") return {"keeper"};
    if (role == "BEATER") return {"beater1", "beater2"};
    return {"chaser1", "chaser2", "chaser3"};
}

// The model of a team's player the scene asks for, told to the counter.
std::optional<std::string> asked_team_model(const kro_assets::GameData& data, const TeamPair& teams,
                                            const std::string& team, std::string_view name, RoleCounter& counter) {
    // Slot 0 is the own team and slot 1 the other. The name is recorded once, and before the
    // lookup, so a model that has no file is still reported as asked for.
    std::vector<std::string>& asked = counter.team_asked[team == teams.own ? 0 : 1];
    if (std::find(asked.begin(), asked.end(), name) == asked.end()) asked.emplace_back(name);
    return team_model_path(data, team, name);
}

std::optional<std::string> team_player(const kro_assets::GameData& data, const TeamPair& teams,
                                       const CutsceneCast& cast, std::string_view role, const std::string& team,
                                       std::uint64_t index, RoleCounter& counter) {
    // The own team's cast player, cast[5], is taken out of the choice so that an extra doesn't get
    // the same model. With "chaser1" cast, indexes 0, 1 and 2 give chaser2, chaser3 and chaser2
    // again. If nothing remains, as for a cast seeker, the full list stays, which also keeps the
    // modulo from dividing by zero.
    std::vector<std::string_view> names = role_models(role);
    if (team == teams.own && cast[5]) {
        std::vector<std::string_view> kept;
        for (std::string_view n : names)
            if (n != *cast[5]) kept.push_back(n);
        if (!kept.empty()) names = std::move(kept);
    }
    return asked_team_model(data, teams, team, names[index % names.size()], counter);
}

}  // namespace

// Returns how often the pair was asked for before this call: 0, then 1, then 2. A new pair is
// stored with 1 because this call already counts.
std::uint32_t RoleCounter::next(std::string_view first, std::string_view second) {
    for (auto& [a, b, count] : entries) {
        if (a == first && b == second) return count++;
    }
    entries.emplace_back(std::string(first), std::string(second), 1u);
    return 0;
}

std::optional<std::string> csmodel_path(const kro_assets::GameData& data, std::string_view name) {
    // Folder and file share the lowercased name: "Pellock" looks for
    // "root/csmodels/pellock/pellock.fpm". A path is returned only when the data has that key.
    const std::string lower = tx::ascii_lower(name);
    std::string key = fmt::format("root/csmodels/{}/{}.fpm", lower, lower);
    if (!data.contains(key)) return std::nullopt;
    return key;
}

std::optional<std::string> team_model_path(const kro_assets::GameData& data, std::string_view team,
                                           std::string_view name) {
    // Team and name go into the key as given, without lowercasing, so callers must pass them in
    // the form the data uses.
    std::string key = fmt::format("teams/{}/{}.fpm", team, name);
    if (!data.contains(key)) return std::nullopt;
    return key;
}

std::optional<std::string> resolve_role_model(const kro_assets::GameData& data, const TeamPair& teams,
                                              const CutsceneCast& cast, const kro_formats::CsBlock* block,
                                              std::string_view character, std::string_view kind,
                                              RoleCounter& counter) {
    // The steps below run in order and the first that applies decides, even when its answer is no
    // model. With a null block the type is empty, so only the team names and the final fallback
    // can apply.
    const std::string type = optional_value(block, "CHARACTER_TYPE").value_or("");
    if (block != nullptr) {
        // 1. A model named by the block.
        for (std::string_view key : {"GENERAL_PROP_MODEL_NAME", "GENERAL_FLYER_MODEL_NAME", "MODEL_NAME"}) {
            // The first non-empty key wins. If the model it names is absent the result is empty,
            // and the later steps are not tried.
            const auto v = block->get(key);
            if (v && !v->empty()) return csmodel_path(data, *v);
        }
        // 2. By the character's type.
        if (type == "eREFEREE") {
            // Marked even when the cast leaves the slot empty and the default referee is used, so
            // the caller learns that the scene has a place for one.
            counter.cast_asked[0] = true;
            return csmodel_path(data, cast[0].value_or(std::string(DEFAULT_REFEREE)));
        }
        // Returns only when the cast has a player for the side the block names. With just cast[5]
        // set and a block of the other team, neither line below returns and the later steps
        // choose.
        if ((type == "eGOAL_SCORER" || type == "eCONTROLLED_CHARACTER") && (cast[5] || cast[6])) {
            const bool other = block->get("TEAMCODE_TYPE") == std::optional<std::string_view>("eOTHER_TEAM");
            if (other && cast[6]) return asked_team_model(data, teams, teams.other, *cast[6], counter);
            if (!other && cast[5]) return asked_team_model(data, teams, teams.own, *cast[5], counter);
        }
        if (type == "eCROWD_SUPPORTER") {
            // The first two supporters take cast[3] and cast[4]. A third one, or an empty slot,
            // gets no model, and load_on then leaves the role out with a note.
            const std::uint32_t n = counter.next("", "eCROWD_SUPPORTER");
            if (n < 2) counter.cast_asked[3 + n] = true;
            if (n < 2 && cast[3 + n]) return csmodel_path(data, *cast[3 + n]);
            return std::nullopt;
        }
        if (type == "eCROWD_COMMENTATOR") {
            // The first two commentators take cast[1] and cast[2]. Unlike supporters, an empty
            // slot or a third commentator falls back to the default model.
            const std::uint32_t n = counter.next("", "eCROWD_COMMENTATOR");
            if (n < 2) counter.cast_asked[1 + n] = true;
            if (n < 2 && cast[1 + n]) return csmodel_path(data, *cast[1 + n]);
            return csmodel_path(data, DEFAULT_COMMENTATOR);
        }
    }
    // 3. Team names: TEAM1_CHASER2, TEAM2_KEEPER, ...
    const std::string upper = tx::ascii_upper(character);
    // For "TEAM1_CHASER2" the fifth character selects the own team, the role is CHASER and the
    // number 2 becomes index 1. Any fifth character but '1', or none, means the other team. The
    // min keeps substr within range for a bare "TEAM".
    if (upper.starts_with("TEAM")) {
        const bool own = upper.size() > 4 && upper[4] == '1';
        std::string_view after = std::string_view(upper).substr(std::min<std::size_t>(upper.size(), 5));
        while (after.starts_with('_')) after.remove_prefix(1);
        std::string_view role, rest;
        if (!role_word_at(after, role, rest)) return std::nullopt;
        const std::int32_t n = tx::parse_i32_word(rest, true).value_or(0);
        // The names count from one and the index from zero. No number, zero or a negative number
        // all mean the first player.
        const std::uint64_t index = n > 0 ? static_cast<std::uint64_t>(n - 1) : 0;
        return team_player(data, teams, cast, role, own ? teams.own : teams.other, index, counter);
    }
    // 4. By the character's type: a team role, or one of the three named ones.
    if (type.size() > 1 && type[0] == 'e') {
        std::string_view role, rest;
        // The type must be exactly 'e' and a role word, as in "eCHASER"; anything after it is
        // refused by the test on the rest. The counter runs per team and role, so a second
        // "eCHASER" of the same team gets index 1 and so another model.
        if (role_word_at(std::string_view(type).substr(1), role, rest) && rest.empty()) {
            const bool other = block != nullptr &&
                               block->get("TEAMCODE_TYPE") == std::optional<std::string_view>("eOTHER_TEAM");
            const std::string& team = other ? teams.other : teams.own;
            return team_player(data, teams, cast, role, team, counter.next(team, role), counter);
        }
    }
    if (type == "ePELLOCK") return csmodel_path(data, "pellock");
    if (type == "eRAMMET") return csmodel_path(data, "rammet");
    if (type == "eGLIMLET") return csmodel_path(data, "glimlet");
    // 5. Anyone else plays a player of the own team.
    return team_player(data, teams, cast, kind == "sma" || kind == "sml" ? "SEEKER" : "CHASER", teams.own, 0,
                       counter);
}

kro_anim::Clip retarget_clip(const kro_anim::Clip& clip, std::span<const kro_formats::SklBone> from,
                             std::span<const kro_formats::SklBone> to) {
    // Works on a copy, because several roles may share one clip of a set. A track on source bone 3
    // moves to index 7 if the target has that bone's name there; a track whose bone has no
    // namesake is dropped, and the first of duplicate names wins. Scalar tracks are not remapped
    // and still index the source bones, which load_on relies on when it links morphs.
    kro_anim::Clip out = clip;
    auto remap = [&](std::vector<kro_formats::KeyTrack>& tracks) {
        std::vector<kro_formats::KeyTrack> kept;
        for (kro_formats::KeyTrack& t : tracks) {
            if (t.bone >= from.size()) continue;
            const std::string& name = from[t.bone].name;
            const auto it = std::find_if(to.begin(), to.end(), [&](const auto& b) { return b.name == name; });
            if (it == to.end()) continue;
            const auto index = static_cast<std::size_t>(it - to.begin());
            // A track holds its bone in eight bits, so a larger index would wrap round to a
            // different bone.
            if (index > 255) continue;
            t.bone = static_cast<std::uint8_t>(index);
            kept.push_back(std::move(t));
        }
        tracks = std::move(kept);
    };
    remap(out.rotations);
    remap(out.translations);
    remap(out.scales);
    return out;
}

unsigned static_node(const kro_formats::CsBlock* block, std::size_t bone_count) {
    // With no bones this is 0, so a caller must still check the node against the skeleton before
    // using it. The inner min keeps the cast from cutting off high bits.
    const unsigned last = bone_count == 0 ? 0u : static_cast<unsigned>(std::min<std::size_t>(bone_count - 1, UINT32_MAX));
    const auto v = optional_value(block, "SKELETON_NODE_INDEX");
    if (!v) return last;
    const auto n = tx::parse_plus_digits_word(*v, UINT32_MAX);
    if (!n) return last;
    // Clamped to the last bone: with 4 bones, "9" gives 3 and "2" gives 2. A missing or unreadable
    // index gives the last bone as well.
    return std::min(*n, last);
}

namespace {

void note_once(std::vector<std::string>* notes, std::string line) {
    // A line already present is not added again, so a limit hit by many tracks or roles is
    // reported once per list. A null list turns reporting off.
    if (notes != nullptr && std::find(notes->begin(), notes->end(), line) == notes->end())
        notes->push_back(std::move(line));
}

}  // namespace

// Sorts one role's tracks into slow-motion segments and plain events, adding to lists that the
// scene's roles share, so both limits hold for the scene and not for each role. "ON_CS_SLOWMO_0.5"
// at 2 s with "OFF_CS_SLOWMO_0.5" at 3.5 s gives a segment from 2 to 3.5 at rate 0.5.
void scan_event_tracks(std::string_view character, std::span<const EventTrack> tracks,
                       std::vector<SlowMotion>& slow_motion, std::vector<CutsceneEvent>& events,
                       std::vector<std::string>* notes) {
    constexpr std::string_view ON = "ON_CS_SLOWMO_";
    for (const EventTrack& track : tracks) {
        if (track.name.starts_with(ON)) {
            const std::string_view rest = std::string_view(track.name).substr(ON.size());
            // When the rest of the name is not a number, the track is not slow motion and goes on
            // below as an ordinary event.
            if (const auto rate = text::number(rest)) {
                if (!(std::isfinite(*rate) && *rate > 0.0)) {
                    if (notes != nullptr)
                        notes->push_back(fmt::format("{}: {}: a slow-motion rate of {} is refused", character,
                                                     track.name, *rate));
                    continue;
                }
                // The partner is matched by the exact text after the prefix, not by value, so
                // "0.5" and "0.50" do not pair.
                const std::string off = fmt::format("OFF_CS_SLOWMO_{}", rest);
                const auto partner = std::find_if(tracks.begin(), tracks.end(),
                                                  [&](const EventTrack& t) { return t.name == off; });
                for (float t : track.times) {
                    // Tested before each addition, so the list can fill to the limit but never
                    // pass it. The break leaves only this track; later tracks arrive here again,
                    // and note_once keeps the message single.
                    if (slow_motion.size() == CUTSCENE_MAX_SLOW_MOTION) {
                        note_once(notes, fmt::format("more than {} slow-motion segments: the rest are skipped",
                                                     CUTSCENE_MAX_SLOW_MOTION));
                        break;
                    }
                    // Without a partner, or with one that has no times, the segment ends where it
                    // starts and has no length.
                    const double end = partner != tracks.end() && !partner->times.empty()
                                           ? static_cast<double>(partner->times[0])
                                           : static_cast<double>(t);
                    // A NaN or endless time would stretch the play to its cap without a word.
                    if (!std::isfinite(t) || !std::isfinite(end)) {
                        note_once(notes, fmt::format("{}: {}: a slow-motion time of {} is refused", character,
                                                     track.name, std::isfinite(t) ? end : static_cast<double>(t)));
                        continue;
                    }
                    slow_motion.push_back({static_cast<double>(t), end, *rate});
                }
                continue;
            }
        }
        // These are not events: camera_cut_and_lens reads the camera tracks, and the OFF tracks
        // serve as partners above.
        if (track.name.starts_with("CS_CAM_") || track.name.starts_with("OFF_CS_SLOWMO")) continue;
        for (float t : track.times) {
            if (events.size() == CUTSCENE_MAX_EVENTS) {
                note_once(notes, fmt::format("more than {} events: the rest are skipped", CUTSCENE_MAX_EVENTS));
                break;
            }
            events.push_back({std::string(character), track.name, static_cast<double>(t)});
        }
    }
}

std::vector<const kro_formats::CsBlock*> script_roles(const kro_formats::CsScript& script, std::string_view where,
                                                      std::vector<std::string>& notes) {
    // The result points into the script's blocks, so the script must outlive it and stay
    // unchanged. A script with exactly the permitted number of roles gives no note, as the limit
    // is tested only when a further ROLE turns up.
    std::vector<const kro_formats::CsBlock*> roles;
    for (const kro_formats::CsBlock& b : script.blocks) {
        if (b.kind != "ROLE") continue;
        if (roles.size() == CUTSCENE_MAX_ROLES) {
            notes.push_back(fmt::format("{}: more than {} roles: the rest are skipped", where, CUTSCENE_MAX_ROLES));
            break;
        }
        roles.push_back(&b);
    }
    return roles;
}

// Length is end frame over rate: 90 frames at 30 fps last 3 s. An empty result means the rate
// can't be divided by, and the caller then sets the clip's rate to 0. An overlong clip is only
// shortened in the returned length; the clip itself is unchanged.
std::optional<double> clip_seconds(const kro_anim::Clip& clip, std::string_view name, std::vector<std::string>& notes) {
    if (!(std::isfinite(clip.rate) && clip.rate > 0.0f)) {
        notes.push_back(fmt::format("clip {}: a rate of {} fps is refused", name, clip.rate));
        return std::nullopt;
    }
    const double seconds = static_cast<double>(clip.end) / static_cast<double>(clip.rate);
    if (!(seconds <= CUTSCENE_MAX_PLAY_SECONDS)) {
        notes.push_back(fmt::format("clip {} lasts more than {} s: cut to {} s", name, CUTSCENE_MAX_PLAY_SECONDS,
                                    CUTSCENE_MAX_PLAY_SECONDS));
        return CUTSCENE_MAX_PLAY_SECONDS;
    }
    return seconds;
}

std::pair<double, double> camera_cut_and_lens(std::span<const EventTrack> tracks) {
    // Stays at -1 when there is no cut time, which sorts the shot ahead of those that cut at zero
    // or later. Only the first CS_CAM_CUT track is looked at, even if it has no times.
    double cut = -1.0;
    for (const EventTrack& t : tracks) {
        if (t.name != "CS_CAM_CUT") continue;
        if (!t.times.empty()) cut = t.times[0];
        break;
    }
    double lens = 17.0;
    constexpr std::string_view LENS = "CS_CAM_LENS_";
    for (const EventTrack& t : tracks) {
        // The size test skips a name that is only the prefix. "CS_CAM_LENS_35" gives 35; a name
        // whose rest is no number is passed over for the next one, and 17 remains if none fits.
        if (t.name.size() <= LENS.size() || !t.name.starts_with(LENS)) continue;
        if (const auto n = text::number(std::string_view(t.name).substr(LENS.size()))) {
            lens = *n;
            break;
        }
    }
    return {cut, lens};
}

// A static actor follows the one set bone chosen by static_node. A skinned actor uses its second
// bone when it has one and the first otherwise. The static node is returned unchecked, so callers
// test it against the skeleton.
std::optional<std::size_t> actor_root(const CutsceneActor& actor) {
    if (actor.is_static) return actor.node;
    const std::size_t n = actor.skeleton.bones.size();
    if (n >= 2) return 1;
    if (n == 1) return 0;
    return std::nullopt;
}

std::expected<Cutscene, CutsceneError> Cutscene::load(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                                      const kro_assets::GameData& data, std::string_view name,
                                                      const TeamPair& teams, const CutsceneCast& cast,
                                                      kro_assets::DrawWork& scene_work) {
    return load_on(&gpu, &renderer, data, name, teams, cast, scene_work, nullptr, {}, nullptr, {});
}

std::expected<Cutscene, CutsceneError> Cutscene::read(const kro_assets::GameData& data, std::string_view name,
                                                      const TeamPair& teams, const CutsceneCast& cast,
                                                      kro_assets::DrawWork& scene_work,
                                                      const kro_assets::TextureLibrary* library,
                                                      const ModelTextures& textures,
                                                      kro_formats::LoadBudget::Drawn* drawn,
                                                      const ModelReplacement& replaced) {
    // The null GPU and renderer make load_on stop short of uploading. The scene still gets its
    // shots, events, refusals and asked-for models, but its actor list stays empty.
    return load_on(nullptr, nullptr, data, name, teams, cast, scene_work, library, textures, drawn, replaced);
}

std::expected<Cutscene, CutsceneError> Cutscene::load_on(const kro_render::Gpu* gpu, kro_render::Renderer* renderer,
                                                         const kro_assets::GameData& data, std::string_view name,
                                                         const TeamPair& teams, const CutsceneCast& cast,
                                                         kro_assets::DrawWork& scene_work,
                                                         const kro_assets::TextureLibrary* shared_library,
                                                         const ModelTextures& textures,
                                                         kro_formats::LoadBudget::Drawn* drawn,
                                                         const ModelReplacement& replaced) {
    // A failure ends the whole load and is kept for a broken script, animation or track file, or a
    // failed upload. Running out of budget only ends the stage that was reading, and a role that
    // can't be used is skipped with a line in the notes or refusals.
    auto fail = [](std::string message) { return std::unexpected(CutsceneError{std::move(message)}); };
    // The scene is a load of its own: every reader below draws from its
    // budget, and what the budget leaves out is among the scene's refusals.
    kro_formats::LoadBudget budget("the cutscene", kro_formats::LoadLimits::game(), [](std::string_view) {});
    const kro_formats::LoadBudget::Scope in_load(budget);
    // What the load drew, given on every way out.
    struct GiveDrawn {
        // Declared after the budget, so it is destroyed first and its destructor can still read
        // the budget, on failed returns as well as on success.
        const kro_formats::LoadBudget& budget;
        kro_formats::LoadBudget::Drawn* to;
        ~GiveDrawn() {
            if (to != nullptr) *to = budget.drawn();
        }
    } give_drawn{budget, drawn};
    if (drawn != nullptr) budget.keep_drawn();
    const std::string lower = tx::ascii_lower(name);
    const std::string folder = fmt::format("root/cs/{}", lower);
    // "Goal" gives "root/cs/goal/goal.txt": the folder and the script share the lowercased name.
    const std::string script_key = fmt::format("{}/{}.txt", folder, lower);
    auto script_bytes = data.read_drawn(script_key, kro_assets::anim::MAX_SCENE_TEXT_BYTES);
    if (!script_bytes) return fail(fmt::format("{}: {}", script_key, script_bytes.error().after(script_key)));
    const kro_formats::CsScript script = kro_formats::CsScript::parse(script_bytes->bytes());
    const auto scene_block = std::find_if(script.blocks.begin(), script.blocks.end(),
                                          [](const kro_formats::CsBlock& b) { return b.kind == "CUTSCENE"; });
    if (scene_block == script.blocks.end()) return fail(fmt::format("{}: no CUTSCENE", script_key));

    Cutscene scene;
    scene.name = std::string(name);
    // Copied, because the script is a local and ends with this function while the scene is
    // returned.
    scene.block = *scene_block;

    // The files of one kind in the scene's folder, each file once however
    // many names lead to it (a clip or track is looked up by name, and the
    // first file that has it wins), at most CUTSCENE_MAX_FILES of them.
    const auto scene_files = [&](std::string_view ext, std::string_view what) {
        std::vector<std::string> keys;
        std::set<std::string> seen;
        for (const std::string& key : folder_keys(data, ext, folder)) {
            // Names that lead to the same file share a file key, so only the first is kept and a
            // repeat doesn't use up the limit.
            if (!seen.insert(data.file_key(key)).second) continue;
            if (keys.size() == CUTSCENE_MAX_FILES) {
                budget.tell(tx::escape_controls(fmt::format("{}: more than {} {}: the rest are left out", folder,
                                                            CUTSCENE_MAX_FILES, what)));
                break;
            }
            keys.push_back(key);
        }
        return keys;
    };
    using kro_assets::GameData;

    // Animation sets.
    std::vector<AnimSetEntry> sets;
    // Names are lowercased here and in the role lookup. try_emplace leaves an existing entry
    // alone, which is what makes the first clip of a name win.
    std::map<std::string, ClipRef> clip_index;  // the first clip of each name
    struct SetStream {
        kro_assets::FileBytes bytes;
        std::optional<kro_formats::Sfa> sfa;
    };
    std::map<std::string, SetStream> streams;  // by the sets' folder
    std::uint64_t decoded = 0;                 // bytes of tracks decoded
    for (const std::string& key : scene_files("fas", "animation sets")) {
        auto bytes = data.read_drawn(key, kro_assets::anim::MAX_ANIM_FILE_BYTES);
        // When the load's budget is spent, the sets read so far are kept and the roles go on with
        // them. Any other read error fails the scene.
        if (!bytes && GameData::past_the_load(bytes.error())) break;
        if (!bytes) return fail(fmt::format("{}: {}", key, bytes.error().after(key)));
        auto set = kro_formats::Fas::parse(bytes->bytes(), CUTSCENE_MAX_SET_CLIPS);
        if (!set) return fail(fmt::format("{}: {}", key, set.error().to_string()));
        const kro_formats::Sfa* stream = nullptr;
        if (set->needs_sfa()) {
            // The stream the script of the set's folder names: read once for all its sets.
            auto [at, fresh] = streams.try_emplace(key.substr(0, key.rfind('/')));
            // True only for the first set of a folder. If no stream file is found, the empty entry
            // remains, so later sets of that folder don't search again and decode with a null
            // stream.
            if (fresh) {
                auto file = kro_assets::anim::streaming_anims_file(data, key);
                if (!file && GameData::past_the_load(file.error())) break;
                if (!file) return fail(file.error().to_string());
                if (*file) {
                    at->second.bytes = **file;
                    auto parsed = kro_formats::Sfa::parse(at->second.bytes.bytes());
                    if (!parsed) return fail(fmt::format("{}: {}", key, parsed.error().to_string()));
                    at->second.sfa = std::move(*parsed);
                }
            }
            if (at->second.sfa) stream = &*at->second.sfa;
        }
        auto skeleton = kro_assets::anim::load_set_skeleton(data, key, *set);
        if (!skeleton && GameData::past_the_load(skeleton.error())) break;
        if (!skeleton) return fail(skeleton.error().to_string());
        // The scene's sets decode within one bound of tracks.
        kro_formats::FasBudget tracks(*set, stream, CUTSCENE_MAX_TRACK_BYTES - decoded);
        auto clips = kro_anim::decode_clips(*set, stream, &tracks);
        decoded += std::min(tracks.used(), CUTSCENE_MAX_TRACK_BYTES - decoded);
        if (!clips) return fail(fmt::format("{}: {}", key, clips.error().to_string()));
        // Each clip and each key it holds is an entry of the load.
        std::uint64_t keys = 0;
        for (const kro_anim::Clip& clip : *clips) keys += clip_entries(clip);
        // Charged after decoding, since the keys are known only then. If the budget refuses, this
        // set is dropped before it is indexed, so no clip reference points to a set that isn't
        // stored.
        if (!budget.take(kro_formats::LoadCost::Entries, keys, key)) break;
        AnimSetEntry entry{std::move(*clips), std::move(skeleton->skl), set_kind(key)};
        for (std::size_t c = 0; c < entry.clips.size(); ++c)
            clip_index.try_emplace(tx::ascii_lower(entry.clips[c].name), ClipRef{sets.size(), c});
        // Stored after its clips are indexed, because sets.size() in the loop above is this
        // entry's own index only until it is added.
        sets.push_back(std::move(entry));
    }

    // Event tracks.
    std::map<std::string, std::vector<EventTrack>> clip_events;  // the first group of each name
    for (const std::string& key : scene_files("btf", "event track files")) {
        auto bytes = data.read_drawn(key, kro_assets::anim::MAX_ANIM_FILE_BYTES);
        if (!bytes && GameData::past_the_load(bytes.error())) break;
        if (!bytes) return fail(fmt::format("{}: {}", key, bytes.error().after(key)));
        auto groups = kro_formats::Btf::parse(bytes->bytes(), CUTSCENE_MAX_TRACK_ENTRIES);
        if (!groups) return fail(fmt::format("{}: {}", key, groups.error().to_string()));
        // Each group and each entry in it counts as one: 2 groups of 5 entries come to 12.
        std::uint64_t entries = groups->size();
        for (const kro_formats::BtfGroup& g : *groups) entries += g.entries.size();
        if (!budget.take(kro_formats::LoadCost::Entries, entries, key)) break;
        for (const kro_formats::BtfGroup& g : *groups) {
            std::vector<EventTrack> tracks;
            // The second name becomes the track's name and the values its times. Entries without a
            // second name are left out, as tracks are told apart by name alone.
            for (const kro_formats::BtfEntry& e : g.entries)
                if (e.second_name) tracks.push_back({*e.second_name, e.values});
            // Keyed by the lowercased group name because a role finds its tracks by its clip's
            // name. A group repeated later is ignored.
            clip_events.try_emplace(tx::ascii_lower(g.name.value_or("")), std::move(tracks));
        }
    }

    // The library read once for many scenes costs this one what reading it would.
    std::optional<kro_assets::TextureLibrary> own_library;
    if (shared_library != nullptr) (void)shared_library->charge(budget, data);
    // The scene reads its own library only when none is shared. The optional outside this
    // expression keeps that library alive for as long as the reference is used.
    const kro_assets::TextureLibrary& library =
        shared_library != nullptr ? *shared_library : own_library.emplace(kro_assets::TextureLibrary::load(data));
    std::vector<const kro_formats::CsBlock*> characters;
    for (const kro_formats::CsBlock& b : script.blocks)
        if (b.kind == "CHARACTER") characters.push_back(&b);

    // Any value prints the shots, actors, slow motion and events at the end. "morph" adds each
    // actor's morph links, and "path" adds positions along pellock's clip.
    const char* log = std::getenv("KRO_CS_LOG");
    const bool morph_log = log != nullptr && std::string_view(log) == "morph";
    // One counter for all roles; a new one per role would give every supporter, commentator or
    // chaser the first choice.
    RoleCounter counter;
    for (const kro_formats::CsBlock* role_block : script_roles(script, script_key, scene.refused)) {
        const kro_formats::CsBlock& role = *role_block;
        const auto character = role.get("CHARACTER");
        const auto anim_name = role.get("ANIM_NAME");
        // A role that lacks either value is skipped without a note.
        if (!character || !anim_name) continue;
        const std::string anim_lower = tx::ascii_lower(*anim_name);
        const auto ref = clip_index.find(anim_lower);
        if (ref == clip_index.end()) {
            scene.notes.push_back(fmt::format("{}: clip {} not found", name, *anim_name));
            continue;
        }
        const AnimSetEntry& set = sets[ref->second.set];
        const kro_anim::Clip& clip = set.clips[ref->second.clip];
        // With a refused rate the role is kept: it adds nothing to the scene's length, and its
        // copy of the clip gets rate 0 further down.
        const std::optional<double> clip_length = clip_seconds(clip, *anim_name, scene.refused);
        const bool rate_ok = clip_length.has_value();
        const double seconds = clip_length.value_or(0.0);
        const kro_formats::CsBlock* block = nullptr;
        for (const kro_formats::CsBlock* c : characters) {
            // The first CHARACTER block with the name wins, ignoring case. Without one the block
            // stays null, and the model is chosen by the name rules alone.
            if (tx::ascii_iequals(c->name, *character)) {
                block = c;
                break;
            }
        }
        // A lasting empty list lets the reference below bind to a real object in both cases,
        // without copying the tracks.
        static const std::vector<EventTrack> no_tracks;
        const auto ev = clip_events.find(anim_lower);
        const std::vector<EventTrack>& tracks = ev != clip_events.end() ? ev->second : no_tracks;
        // The longest clip sets the scene's length. This and the event scan come before the model
        // is chosen, so a role that later turns out to have no model still adds its time and
        // events.
        scene.length = std::max(scene.length, seconds);
        scan_event_tracks(*character, tracks, scene.slow_motion, scene.events, &scene.refused);

        const std::string type = optional_value(block, "CHARACTER_TYPE").value_or("");
        // A camera needs only the set's bones and the clip, so it becomes a shot and skips the
        // model steps.
        if (block != nullptr && type == "eCAMERA") {
            const auto [cut, lens] = camera_cut_and_lens(tracks);
            scene.shots.push_back({kro_anim::Skeleton::create(set.bones), clip, cut, lens});
            if (!rate_ok) scene.shots.back().clip.rate = 0.0f;
            continue;
        }

        // The role's model (cast and model rules), then its actor.
        const auto key = resolve_role_model(data, teams, cast, block, *character, set.kind, counter);
        if (!key) {
            scene.notes.push_back(fmt::format("{}: {} ({}) has no model", name, *character, type));
            continue;
        }
        auto model = replaced ? load_model_with_packs(data, library, *key, replaced)
                              : load_model_with_packs(data, library, *key);
        if (!model) {
            scene.refused.push_back(fmt::format("{}: {}: {}: {}", name, *character, *key, model.error()));
            continue;
        }
        // The work tally belongs to the caller and is passed on for each model. A returned line
        // means this model is left out, while later roles are still tried.
        if (auto refused = scene_refusal(&scene_work, *key, *model)) {
            scene.refused.push_back(std::move(*refused));
            continue;
        }
        // Read without a GPU, the scene's models are counted, not drawn.
        if (gpu == nullptr || renderer == nullptr) {
            // Goes on to the next role instead of leaving the loop, so every model of the scene is
            // counted and handed to the callback if there is one.
            if (textures) textures(*model, *key);
            continue;
        }
        auto uploaded = renderer->upload_model(*gpu, data, *model);
        if (!uploaded) return fail(fmt::format("{}: {}", *key, uploaded.error().to_string()));
        CutsceneActor actor;
        actor.character = std::string(*character);
        actor.model = std::move(*uploaded);
        // A model without a skin has no bones of its own, so it rides on one bone of the set's
        // skeleton and the clip fits as it is. A skinned model brings its own skeleton, so the
        // clip's tracks must first be moved to that bone order.
        if (!model->skin) {
            actor.is_static = true;
            actor.skeleton = kro_anim::Skeleton::create(set.bones);
            actor.clip = clip;
            actor.node = static_node(block, set.bones.bones.size());
        } else {
            actor.skeleton = kro_anim::Skeleton::create(model->skin->skeleton);
            actor.clip = retarget_clip(clip, set.bones.bones, model->skin->skeleton.bones);
        }
        // Changes the actor's copy only; the clip in the set stays as it was for other roles.
        if (!rate_ok) actor.clip.rate = 0.0f;
        actor.face = Face::create(*model);
        // Builds one pair per scalar track, in track order: first is 1 when the track drives a
        // morph, and second is the morph's index. The bone name comes from the set's bones, since
        // retargeting leaves scalar tracks on their source indexes.
        for (const kro_formats::ScalarTrack& t : actor.clip.scalars) {
            std::pair<std::uint16_t, std::uint16_t> link{0, 0};
            if (actor.face && t.bone < set.bones.bones.size()) {
                if (const auto index = actor.face->morph_index(set.bones.bones[t.bone].name, t.slot))
                    link = {1, *index};
            }
            // Unlinked tracks are stored as well, because entry i must belong to scalar track i.
            actor.morph_map.push_back(link);
        }
        actor.character_type = type;
        actor.motion_type = optional_value(block, "MOTION_TYPE").value_or("");
        if (morph_log) {
            std::vector<std::string> channels;
            const std::vector<kro_formats::SklBone> none;
            for (const auto& b : model->skin ? model->skin->skeleton.bones : none)
                if (b.morph_count > 0) channels.push_back(fmt::format("{}x{}", b.name, b.morph_count));
            std::vector<std::string> linked;
            for (std::size_t i = 0; i < actor.morph_map.size() && i < actor.clip.scalars.size(); ++i) {
                const auto& t = actor.clip.scalars[i];
                const std::string bone = t.bone < set.bones.bones.size() ? set.bones.bones[t.bone].name : "?";
                // A linked track reads as bone, slot and morph index, as in "jaw.0->3"; an
                // unlinked one ends in "none". A bone index outside the set shows as "?".
                linked.push_back(actor.morph_map[i].first ? fmt::format("{}.{}->{}", bone, t.slot, actor.morph_map[i].second)
                                                         : fmt::format("{}.{}->none", bone, t.slot));
            }
            kro_os::print::err("  morph {}: channels [{}]; tracks [{}]", actor.character, fmt::join(channels, ", "),
                       fmt::join(linked, ", "));
            std::size_t number = 0;
            for (const kro_assets::Mesh& mesh : model->meshes) {
                if (!mesh.morphs.empty()) {
                    std::vector<std::string> slots, sizes;
                    for (const auto& [slot, deltas] : mesh.morphs) {
                        slots.push_back(fmt::format("{}", slot));
                        sizes.push_back(fmt::format("{}", deltas.size()));
                    }
                    kro_os::print::err("    mesh {} level {}: slots [{}] on [{}] vertices", number, mesh.level,
                               fmt::join(slots, ", "), fmt::join(sizes, ", "));
                }
                ++number;
            }
        }
        scene.actors.push_back(std::move(actor));
    }

    // Taken over after the last role, so that it includes what the budget left out while models
    // and textures were read.
    for (std::string& line : budget.lines()) scene.refused.push_back(std::move(line));
    sort_by_float(scene.shots, [](const CameraShot& s) { return s.start; });
    sort_by_float(scene.slow_motion, [](const SlowMotion& s) { return s.start; });
    sort_by_float(scene.events, [](const CutsceneEvent& e) { return e.time; });
    // Must follow the sort, which decides the first shot. Cuts at 2.5, -1 and 4 sort to -1, 2.5
    // and 4 and then start at 0, 2.5 and 4, so the scene has a camera from its beginning.
    if (!scene.shots.empty()) scene.shots[0].start = 0.0;

    if (log != nullptr) {
        for (const CameraShot& s : scene.shots)
            kro_os::print::err("  shot {} from {:.2f} s, {} mm, {} frames at {} fps", s.clip.name, s.start,
                       s.focal_mm, s.clip.end, s.clip.rate);
        const bool path = std::string_view(log) == "path";
        for (const CutsceneActor& a : scene.actors) {
            const double count = static_cast<double>(a.clip.end);
            kro_os::print::err("  actor {} {} frames at {} fps, {} to {}", a.character, a.clip.end, a.clip.rate,
                       position_text(root_position(a, 0.0)), position_text(root_position(a, count)));
            if (path && tx::ascii_iequals(a.character, "pellock")) {
                std::vector<std::string> entries;
                // Every ninth frame is listed: a clip ending at frame 20 gives 0, 9 and 18.
                for (std::uint64_t f = 0; f <= a.clip.end; f += 9)
                    entries.push_back(fmt::format("{}: {}", f, position_text(root_position(a, static_cast<double>(f)))));
                kro_os::print::err("    {}", fmt::join(entries, " "));
            }
        }
        for (const SlowMotion& s : scene.slow_motion)
            kro_os::print::err("  slow motion {:.2f}-{:.2f} s at {}", s.start, s.end, s.rate);
        for (const CutsceneEvent& e : scene.events)
            kro_os::print::err("  event {:.2f} s {} {}", e.time, e.actor, e.name);
    }
    // Copied only now, when every role has been through the counter. Slot 0 is the referee, 1 and
    // 2 the commentators, 3 and 4 the supporters.
    scene.cast_asked = counter.cast_asked;
    scene.team_asked = counter.team_asked;
    // Sorted so that the lists don't depend on the order of the roles in the script.
    for (std::vector<std::string>& names : scene.team_asked) std::sort(names.begin(), names.end());
    return scene;
}

}  // namespace kro_game::cutscene
