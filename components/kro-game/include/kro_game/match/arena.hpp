#pragma once
// The 3D scene of one match: the stadium's models, hoops, flags, players
// with their flight animation, the balls and the stadium's lights, with the
// per-match state that the tick, the frame placement and the drawing keep.
//
// Main thread only: everything here uses the renderer and the GPU context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kro_anim/lib.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_game/match/face.hpp"
#include "kro_game/match/flyer_clips.hpp"
#include "kro_game/match/fx.hpp"
#include "kro_game/match/scenery.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_match/flyer.hpp"
#include "kro_match/matchcam.hpp"
#include "kro_match/shots.hpp"
#include "kro_render/effects.hpp"
#include "kro_render/flags.hpp"
#include "kro_render/lib.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

// A player whose model has no skeleton: drawn, not animated.
struct StaticModel {};

struct ArenaPlayer {
    std::variant<kro_match::Flyer, StaticModel> animation;
    kro_render::GpuModel model;
    std::optional<kro_anim::Skeleton> skeleton;
    std::optional<Face> face;
};

struct ArenaGlimlet {
    kro_render::GpuModel model;
    std::optional<kro_anim::Skeleton> skeleton;
    std::optional<kro_anim::Clip> flutter;
};

// The stadium's own lights; present is 1 with its lights file.
struct ArenaLights {
    std::uint32_t present = 0;
    StadiumLights lights;
};

// A challenge ring to draw this frame.
struct ChallengeRing {
    kro_match::Vec3f position{};
    float scale = 1.0f;
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
};

struct Highlight {
    bool active = false;
    bool possession = false;
    bool in_goal_area = false;
};

// The wavy flags: the cloth state and one drawable model per drawn slot.
struct WavyFlagSet {
    kro_render::Flags flags;
    std::vector<std::pair<std::size_t, kro_render::GpuModel>> drawn;
};

// The match request as the arena reads it.
struct ArenaPlan {
    std::string stadium;
    std::string hoops = "hoopnorm";  // the stadium folder of the hoop model
    std::array<std::string, 2> teams;
};

struct FrameCamera {
    kro_match::Vec3f eye{};
    kro_match::Vec3f target{0.0f, 0.0f, 1.0f};
    kro_match::Vec3f up{0.0f, 1.0f, 0.0f};
    float fov = 0.91629785f;  // radians
    float near = 0.25f;
    float far = 2000.0f;

    kro_render::Camera camera() const { return {eye, target, up, fov, near, far}; }
};

// The blend of an earlier pose a toward a later pose b by t.
kro_match::CameraPose blend_poses(const kro_match::CameraPose& b, const kro_match::CameraPose& a, float t);

// The split-view bands (y, height) of a target height: the extra row goes
// to the lower band.
std::array<std::array<std::uint32_t, 2>, 2> split_bands(std::uint32_t height);

class Arena {
public:
    TickSnapshot previous;
    TickSnapshot current;
    std::optional<std::size_t> goal_hoop;
    std::optional<double> last_frame_time;
    std::optional<double> flyer_clock;
    std::vector<kro_render::GpuModel> sky;
    std::vector<kro_render::GpuModel> stadium;
    std::vector<kro_render::GpuModel> pack_scenery;
    std::vector<kro_render::GpuModel> crowd_box;
    std::vector<kro_render::GpuModel> hoops;
    WavyFlagSet flags;
    std::vector<std::optional<ArenaPlayer>> players;  // one per World player, in World order
    MatchFx fx;
    std::optional<kro_render::Effects> effects;
    std::vector<kro_render::EffectQuad> quads;
    std::optional<std::vector<kro_render::EffectQuad>> second_quads;
    std::vector<ChallengeRing> rings;
    std::vector<Highlight> highlights;
    std::optional<kro_render::GpuModel> pellock;
    std::optional<ArenaGlimlet> glimlet;
    std::array<std::optional<kro_render::GpuModel>, 2> rammets;
    ArenaLights lights;
    kro_match::CameraRig cameras;
    kro_match::Shot cue;
    std::uint64_t events_seen = 0;
    float far = 0.0f;
    kro_match::FlyingPosition flight;
    bool kickoff_window = false;

    // Builds everything the match draws; what cannot be had is one line
    // on standard error and left out. Bakes the probes with the remastered look.
    static Arena build(const kro_render::Gpu& gpu, kro_render::Renderer& renderer, const kro_assets::GameData& data,
                       const ArenaPlan& setup, const kro_sim::World& world);

    // After every World::step, with the match time t of that tick.
    void tick(const kro_sim::World& world, double t);
    // Places every model for a frame between the last two ticks; the frame's camera.
    FrameCamera prepare_frame(kro_render::Renderer& renderer, const kro_render::Gpu& gpu, const kro_sim::World& world,
                              double factor, double t);
    // Draws what the last placement set, over the whole target or in two bands.
    void draw(const kro_render::Gpu& gpu, kro_render::Renderer& renderer, WGPUTextureView colour,
              WGPUTextureView depth, std::uint32_t width, std::uint32_t height, const kro_sim::World& world,
              const kro_render::Camera& camera, double factor) const;
    // With the remastered look: the light probes over the box of the play.
    void bake_lighting(const kro_render::Gpu& gpu, kro_render::Renderer& renderer, const kro_sim::World& world) const;

    void advance_flyers(double t);
    // The stadium behind the front-end screens at t: its texture animations
    // (and the flags' cloth unless the crowd view shows) and the models to draw.
    std::vector<const kro_render::GpuModel*> advance_scenery(kro_render::Renderer& renderer,
                                                             const kro_render::Gpu& gpu, double t, bool crowd_view);
    std::vector<FxAnchor> build_anchors(const kro_sim::World& world, double factor, const kro_match::Vec3f& pellock);
    std::optional<kro_match::Vec3f> glimlet_display(bool seeker_game, std::uint32_t seeker_ticks, double factor) const;

    // The models that a frame draws, in drawing order.
    std::vector<const kro_render::GpuModel*> draw_list(const kro_sim::World& world) const;

private:
    void apply_clips(const std::vector<ClipRequest>& requests, double t,
                     std::vector<std::pair<std::size_t, std::string>>& applied);
};

// The role name of a roster place (0 keeper ... 6 seeker).
std::string_view role_model_name(std::size_t place);
// A player's place in its team: keeper, three chasers, two beaters; else 6.
std::size_t roster_place(const kro_sim::World& world, std::size_t player);
// The clip set of a skeleton name: "sma_common" when it holds that, else "med_common".
std::string_view clip_set_of(std::string_view skeleton_name);

// What a stadium's "wavyflags.cli" asks for, read without the GPU: the
// file (none when no folder holds one), the cloth configured from it, the
// lines of what the reading refused or could not find, and each flag's
// picture (slot, .fsh path) found in its owner's folders.
struct WavyFlagPlan {
    std::optional<std::string> file;
    kro_render::Flags flags;
    std::vector<std::string> refused;  // the file unread, entries refused
    std::vector<std::string> ignored;  // entries not taken ("{file}: {entry}: ignored")
    std::vector<std::pair<std::size_t, std::string>> missing;  // flags whose picture no folder of its owner holds
    std::vector<std::pair<std::size_t, std::string>> pictures;

    // The line of a flag whose picture is not drawn: "{file}: flag {slot}: {why}".
    std::string slot_line(std::size_t slot, std::string_view why) const;
};
// The folders each owner's flag pictures come from in a match at the
// stadium between the two teams: the stadium's own (owner 0), then the
// first team's (1) and the second's (2).
using FlagFolders = std::function<std::vector<std::string>(std::uint8_t owner)>;
FlagFolders match_flag_folders(const std::string& stadium, const std::array<std::string, 2>& teams);

// read_before: a plan of the same naming whose file, when it is this one's,
// is taken as read (only the pictures are found again).
WavyFlagPlan read_wavy_flags(const kro_assets::GameData& data,
                             const std::function<std::vector<std::string>(std::uint8_t)>& folders_of,
                             std::uint32_t naming_word, bool naming_switch, const WavyFlagPlan* read_before = nullptr);

// The stadium's flags from "wavyflags.cli" in the first of its folders that
// holds it; each banner's picture from its owner's folders.
WavyFlagSet load_wavy_flags(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                            const kro_assets::GameData& data,
                            const std::function<std::vector<std::string>(std::uint8_t)>& folders_of,
                            std::uint32_t naming_word, bool naming_switch);

}  // namespace kro_game
