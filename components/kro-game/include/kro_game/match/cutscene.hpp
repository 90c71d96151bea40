#pragma once
// The disc's scripted cutscenes: loading a scene folder of root/cs (script,
// animation sets, event tracks) into posable actors, camera shots, slow
// motion and script events; choosing each role's model; placing the scene
// in the stadium; playing it against the caller's clock; and the headless
// `cutscene` subcommand that draws one frame (and its sound on request).
//
// Everything here runs on the main thread, the thread that owns the Gpu.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kro_anim/lib.hpp"
#include "kro_assets/model.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/cs_script.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/match/face.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_render/lib.hpp"

namespace kro_game::cutscene {

using Mat4d = kro_formats::Mat4;  // row-major, row vectors
using Vec3d = std::array<double, 3>;

struct CutsceneError {
    std::string message;
    std::string to_string() const { return message; }
};

// The folder words of the two teams under "teams/".
struct TeamPair {
    std::string own;
    std::string other;
};

// 0 referee, 1-2 commentators, 3-4 supporters (folders under
// root/csmodels/), 5-6 the own and the other team's scorer (model names).
using CutsceneCast = std::array<std::optional<std::string>, 7>;
// The referee's and the commentators' characters where the cast names none.
inline constexpr std::string_view DEFAULT_REFEREE = "referee";
inline constexpr std::string_view DEFAULT_COMMENTATOR = "zor_com";
// The crowd script's event letters a cutscene's cast is taken from, in turn.
inline constexpr std::string_view CAST_EVENTS = "HEWQP";

struct SlowMotion {
    double start = 0.0;
    double end = 0.0;
    double rate = 1.0;  // 0.5 plays at half speed
};

struct CutsceneEvent {
    std::string actor;  // the role's CHARACTER text
    std::string name;   // the event track's
    double time = 0.0;  // clip seconds
};

// A named track of a .btf entry: its times in clip seconds.
struct EventTrack {
    std::string name;
    std::vector<float> times;
};

struct CameraShot {
    kro_anim::Skeleton skeleton;  // the animation set's
    kro_anim::Clip clip;
    double start = 0.0;  // clip seconds at which the shot takes over
    double focal_mm = 17.0;
};

struct CutsceneActor {
    // The model has no skeleton of its own and rides `node` of the set's.
    bool is_static = false;
    unsigned node = 0;
    std::string character;
    kro_render::GpuModel model;
    kro_anim::Skeleton skeleton;  // the model's (skinned) or the set's (static)
    kro_anim::Clip clip;          // retargeted to the model's skeleton when skinned
    std::string character_type;
    std::string motion_type;
    // Per scalar track of the clip: (found, morph index).
    std::vector<std::pair<std::uint16_t, std::uint16_t>> morph_map;
    std::optional<Face> face;
};

// How often a pair of words was asked for, within one load.
struct RoleCounter {
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> entries;
    // The cast's places 0-4 a model was asked of (taken or not).
    std::array<bool, 5> cast_asked{};
    // The models of the own team's players (0) and the other's (1) asked
    // for, by name ("chaser2"), taken or not.
    std::array<std::vector<std::string>, 2> team_asked;
    // The count so far, then one more.
    std::uint32_t next(std::string_view first, std::string_view second);
};

// Placements of a scene in the stadium.
struct Origin {};
struct AtEvent {
    Vec3d point{};
    Vec3d toward{};
};
struct AtGoal {
    Vec3d point{};
    std::int64_t far = 0;  // 0 aims at x = +100, else x = -100
};
struct Reoriented {
    std::int64_t flip = 0;  // 1 adds 180 degrees
    std::array<double, 6> goal_heights{};
};
struct Sideways {
    std::int64_t second = 0;  // 0 turns by 270 degrees, else 90
    std::array<double, 6> goal_heights{};
};
using CutscenePlacement = std::variant<Origin, AtEvent, AtGoal, Reoriented, Sideways>;

// What a scene read without a GPU does where the load would make a
// model's textures: the model and its key.
using ModelTextures = std::function<void(const kro_assets::Model&, std::string_view key)>;

struct Cutscene {
    std::string name;  // as the caller gave it
    kro_formats::CsBlock block;  // the first CUTSCENE block
    std::vector<CutsceneActor> actors;
    std::vector<CameraShot> shots;  // by start
    std::vector<SlowMotion> slow_motion;  // by start
    std::vector<CutsceneEvent> events;    // by time
    std::vector<std::string> notes;
    // What the load refused or cut of what the files hold (roles, events and
    // slow motion past their caps, clips cut or refused, models not loaded
    // or past the scene's draw work).
    std::vector<std::string> refused;
    double length = 0.0;  // clip seconds of the longest role
    // The cast's places 0-4 its characters asked for a model.
    std::array<bool, 5> cast_asked{};
    // The players of the own team (0) and the other (1) its characters asked
    // for a model of, by name, sorted.
    std::array<std::vector<std::string>, 2> team_asked;

    // The folder "root/cs/{lower name}" with its script "{folder}/{lower name}.txt".
    // Each actor's model counts against the scene's draw work; one past it
    // is left out with a note.
    static std::expected<Cutscene, CutsceneError> load(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                                       const kro_assets::GameData& data, std::string_view name,
                                                       const TeamPair& teams, const CutsceneCast& cast,
                                                       kro_assets::DrawWork& scene);
    // The same without a GPU: every file read and every model loaded and
    // counted as the load does, no actor made. library: the texture library
    // as read once from data for many scenes, charged to this one's load
    // (read by the scene itself without one); textures: given each actor's
    // model within the scene's load where the load would make its textures;
    // drawn: given what the scene's load drew by the value made once per
    // load it was drawn for, read or not (LoadBudget::drawn); replaced: the
    // models standing for the game's (the active packs' when empty).
    static std::expected<Cutscene, CutsceneError> read(const kro_assets::GameData& data, std::string_view name,
                                                       const TeamPair& teams, const CutsceneCast& cast,
                                                       kro_assets::DrawWork& scene,
                                                       const kro_assets::TextureLibrary* library = nullptr,
                                                       const ModelTextures& textures = {},
                                                       kro_formats::LoadBudget::Drawn* drawn = nullptr,
                                                       const ModelReplacement& replaced = {});

    // Seconds of playback: length stretched by the slow-motion segments.
    double play_length() const;
    // Play time to clip time, held at the length.
    double clip_time(double t) const;
    // Black cover opacity at play time t: 0 visible, 1 black.
    double fade_at(double t) const;
    // Poses every actor's model at play time t under the base matrix; the
    // active shot's camera, none without shots.
    std::optional<kro_render::Camera> pose(const kro_render::Gpu& gpu, kro_render::Renderer& renderer, double t,
                                           const Mat4d& base);

    Mat4d base_matrix(const CutscenePlacement& placement) const;
    // A vector key of the CUTSCENE block; (0, 0, 0) when missing.
    Vec3d read_vec3(std::string_view key) const;

private:
    static std::expected<Cutscene, CutsceneError> load_on(const kro_render::Gpu* gpu, kro_render::Renderer* renderer,
                                                          const kro_assets::GameData& data, std::string_view name,
                                                          const TeamPair& teams, const CutsceneCast& cast,
                                                          kro_assets::DrawWork& scene,
                                                          const kro_assets::TextureLibrary* library,
                                                          const ModelTextures& textures,
                                                          kro_formats::LoadBudget::Drawn* drawn,
                                                          const ModelReplacement& replaced);
};

// ---- Pieces of loading and playback ----

// Seconds a scene plays at most (its length, stretched by slow motion), and
// of sound its WAV holds.
inline constexpr double CUTSCENE_MAX_PLAY_SECONDS = 300.0;
// Roles of one scene's script that are cast; the rest are skipped.
inline constexpr std::size_t CUTSCENE_MAX_ROLES = 64;
// Slow-motion segments and events of one scene (every step of play looks
// through them all); the rest are skipped.
inline constexpr std::size_t CUTSCENE_MAX_SLOW_MOTION = 64;
inline constexpr std::size_t CUTSCENE_MAX_EVENTS = 4096;
// Animation sets and event track files of one scene's folder that are read;
// the rest are left out with a line.
inline constexpr std::size_t CUTSCENE_MAX_FILES = 64;
// Clips of one animation set and entries of one event track file: a file of
// more fails the scene before they are read (a scene casts at most
// CUTSCENE_MAX_ROLES clips and plays at most CUTSCENE_MAX_EVENTS events).
inline constexpr std::uint64_t CUTSCENE_MAX_SET_CLIPS = 1024;
inline constexpr std::uint64_t CUTSCENE_MAX_TRACK_ENTRIES = 65536;
// Bytes of tracks the scene's sets decode in all: past it the scene fails.
inline constexpr std::uint64_t CUTSCENE_MAX_TRACK_BYTES = std::uint64_t{256} << 20;

// The bisection of play time through the segments (60 halvings); limited to
// the length when `limit`.
double clip_time_of(double t, double length, std::span<const SlowMotion> segments, bool limit = true);
// Held at CUTSCENE_MAX_PLAY_SECONDS.
double play_length_of(double length, std::span<const SlowMotion> segments);
// Slow-motion segments and events of one role's event tracks. A segment
// whose rate is not a finite number above 0 is refused (a line in notes).
void scan_event_tracks(std::string_view character, std::span<const EventTrack> tracks,
                       std::vector<SlowMotion>& slow_motion, std::vector<CutsceneEvent>& events,
                       std::vector<std::string>* notes = nullptr);
// The ROLE blocks of a script, the first CUTSCENE_MAX_ROLES of them (a line
// in notes naming `where` when there are more).
std::vector<const kro_formats::CsBlock*> script_roles(const kro_formats::CsScript& script, std::string_view where,
                                                      std::vector<std::string>& notes);
// Seconds of a clip (frames over rate) held at CUTSCENE_MAX_PLAY_SECONDS;
// none for a rate that is not a finite number above 0. Either is a line in notes.
std::optional<double> clip_seconds(const kro_anim::Clip& clip, std::string_view name, std::vector<std::string>& notes);
// A camera role's cut time (-1 without a cut track) and focal length (17 without a lens track).
std::pair<double, double> camera_cut_and_lens(std::span<const EventTrack> tracks);
// The shot active at a clip time (the last started, else the first); shots not empty.
std::size_t active_shot(std::span<const CameraShot> shots, double clip_time);
kro_render::Camera shot_camera(const CameraShot& shot, double clip_time, const Mat4d& base);
// The camera of a camera bone's world matrix (times base) and a focal length.
kro_render::Camera camera_from_matrix(const Mat4d& m, double focal_mm);
// The frame of a clip at a clip time: min(time x fps, frame count).
double clip_frame(const kro_anim::Clip& clip, double clip_time);
// The root node of an actor (static: its node; else bone 1, else bone 0).
std::optional<std::size_t> actor_root(const CutsceneActor& actor);

// ---- Cast and models ----

std::optional<std::string> csmodel_path(const kro_assets::GameData& data, std::string_view name);
std::optional<std::string> team_model_path(const kro_assets::GameData& data, std::string_view team,
                                           std::string_view name);
// The game-data key of a role's model, or none.
std::optional<std::string> resolve_role_model(const kro_assets::GameData& data, const TeamPair& teams,
                                              const CutsceneCast& cast, const kro_formats::CsBlock* block,
                                              std::string_view character, std::string_view kind,
                                              RoleCounter& counter);
// The clip's channel entries renamed from one skeleton's bones to another's;
// entries without a bone of the same name (or past index 255) are dropped.
kro_anim::Clip retarget_clip(const kro_anim::Clip& clip, std::span<const kro_formats::SklBone> from,
                             std::span<const kro_formats::SklBone> to);
// SKELETON_NODE_INDEX capped at the last bone; the last bone when it does not read.
unsigned static_node(const kro_formats::CsBlock* block, std::size_t bone_count);

// ---- Placement ----

Mat4d aim_matrix(const Cutscene& scene, const Vec3d& point, const Vec3d& toward, bool relative);
Mat4d turn_matrix(const Cutscene& scene, double yaw_degrees, const std::array<double, 6>& goal_heights);
// Split at white space and commas; the first three numbers, missing ones 0.
Vec3d parse_vec3(std::string_view text);

// ---- The subcommand ----

// Names of the events with lo < clip time <= hi (and those at or before 0
// when prev < 0), in event order.
std::vector<std::string> events_between(const Cutscene& scene, double prev, double t);
// Exactly three comma-separated numbers; parts that do not read are skipped.
std::optional<Vec3d> parse_point(std::string_view text);
std::optional<Vec3d> env_point(const char* name);
// "Vec3(x, y, z)" in the shortest decimal forms, whole numbers with ".0".
std::string vec3_text(const kro_render::Vec3& v);
// trunc(clamp(x, -1, 1) x 32767).
std::int16_t cutscene_sample(float x);

// Plays a sound cue of the scene into the mixer it was made on.
using CuePlayer = std::function<void(std::string_view name)>;

void cutscene_command(const Args& args, std::unique_ptr<kro_assets::GameData> data);

}  // namespace kro_game::cutscene

template <>
struct fmt::formatter<kro_game::cutscene::CutsceneError> : fmt::formatter<std::string> {
    auto format(const kro_game::cutscene::CutsceneError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
