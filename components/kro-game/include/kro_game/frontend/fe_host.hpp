#pragma once
// The front end's render host: the overlay pass that the script machine's
// 512 x 512 screen is drawn onto, the model renderer of the 3D view behind
// it (the front-end stadium or a cutscene), the vector-text layer, the
// built-in match HUD and the caches that keep pictures uploaded between
// frames. It holds no game logic: each frame its owner hands it what to draw.
//
// One per window or written picture; created, drawn and dropped on its
// owner's thread, never shared.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_game/match/cutscene.hpp"
#include "kro_game/frontend/fe3d.hpp"
#include "kro_game/frontend/fe_draw.hpp"
#include "kro_game/frontend/fe_match_view.hpp"
#include "kro_game/match/flags.hpp"
#include "kro_game/match/hud.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_packs/stadium.hpp"
#include "kro_plix/draw.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/overlay.hpp"
#include "kro_text/text_layer.hpp"

namespace kro_game {

// A cutscene played in the front end.
struct FeCutscene {
    cutscene::Cutscene scene;
    std::optional<double> start;  // draw-clock seconds; none until the first frame after loading
    double elapsed = 0.0;
    double events_done = -1.0;  // the owner's: events up to this time are taken
};

// The front-end stadium's waving flags.
struct FeFlags {
    LoadedFlags loaded;
    bool shown = true;
};

// What the script machine says of the 3D view behind the screen.
struct FeScene {
    // The stadium switch (shown when set and its folder is loaded) and the
    // hoop switch.
    std::optional<bool> stadium;
    bool hoops = false;
    // The ambient colour and three lights (direction, colour); all zero
    // leaves the stadium's own lights.
    kro_render::Vec3 ambient{};
    std::array<kro_render::Light, 3> lights{};
};

// The flag context of a frame: MatchType and the second switch.
struct FeFrameInputs {
    double time = 0.0;  // seconds of the draw clock
    FlagContext flag_context{0, false};
    FeScene scene;
    // While a front-end match is on: what the match view draws.
    const FeMatchView* match = nullptr;
};

// The 3D view a frame's camera gives: eye, dir, up (x, y, z), the vertical
// field of view in degrees, near and far.
struct FeView {
    kro_render::Vec3 eye{};
    kro_render::Vec3 dir{0, 0, 1};
    kro_render::Vec3 up{0, 1, 0};
    float fov_y = 45.0f;
    float near = 1.0f;
    float far = 10000.0f;
};
// The view of a script machine's camera words (position, up, direction,
// field of view and its vertical part, near, far).
FeView fe_view(const kro_plix::CameraView& words);
// The renderer's camera of a view, its far raised to at least `least_far`
// when that is a number.
kro_render::Camera fe_camera(const FeView& view, std::optional<float> least_far);

// A frame's target: its colour view for models and the same texture's view
// for the overlay (its plain twin when the format is sRGB), its depth view
// and size in pixels.
struct FeTarget {
    WGPUTextureView colour = nullptr;
    WGPUTextureView overlay = nullptr;
    WGPUTextureView depth = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The overlay as frame drawing sees it.
class OverlayAdapter final : public fe::OverlaySink {
public:
    OverlayAdapter(const kro_render::Gpu& gpu, kro_render::Overlay& overlay) : gpu_(gpu), overlay_(overlay) {}
    bool has_texture(std::uint64_t key) const override { return overlay_.has_texture(key); }
    std::expected<void, std::string> set_texture(std::uint64_t key, std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba, std::string_view name) override;
    std::expected<void, std::string> set_texture_mips(std::uint64_t key, std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::vector<std::uint8_t>> levels,
                                                      std::string_view name) override;
    void remove_texture(std::uint64_t key) override { overlay_.remove_texture(key); }
    std::uint64_t uploads() const { return uploads_; }

private:
    const kro_render::Gpu& gpu_;
    kro_render::Overlay& overlay_;
    std::uint64_t uploads_ = 0;
};

class FeHost {
public:
    // The overlay for the target's colour format with the white picture, the
    // renderer with the process's pack shaders, the HUD and an empty text
    // layer; nothing of the stadium, flags or looks yet.
    static FeHost create(const kro_render::Gpu& gpu, WGPUTextureFormat format, const kro_assets::GameData& data);

    // One frame of the front end into the target; the overlay quads drawn.
    std::size_t draw(const kro_render::Gpu& gpu, const FeTarget& target, const kro_plix::ScreenFrame& frame,
                     const kro_plix::FrontEnd& fe, kro_frontend::Disc& disc, const FeFrameInputs& inputs);
    // The same with the disc's pictures and the texts reached through
    // `sources`; `disc`, when given, tells which folders are loaded.
    std::size_t draw(const kro_render::Gpu& gpu, const FeTarget& target, const kro_plix::ScreenFrame& frame,
                     const kro_plix::FrontEnd& fe, fe::FrameSources& sources, const kro_frontend::Disc* disc,
                     const FeFrameInputs& inputs);

    // A movie picture over the whole target, proportions kept; without a
    // new picture the last one is drawn again.
    struct MoviePicture {
        std::span<const std::uint8_t> pixels;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool bgra = false;
    };
    void draw_movie(const kro_render::Gpu& gpu, const FeTarget& target,
                    std::optional<std::array<std::uint32_t, 2>> movie_size, const std::optional<MoviePicture>& picture);

    // Loads a cutscene to start on the next frame; false, with
    // "cutscene {name}: {error}", when it cannot be loaded.
    bool play_cutscene(const kro_render::Gpu& gpu, std::string_view name, const cutscene::TeamPair& teams,
                       const cutscene::CutsceneCast& cast, const cutscene::CutscenePlacement& placement);

    // Whether a pack picture replaces the image, and the picture's proportions.
    std::pair<bool, std::optional<float>> texture(const kro_render::Gpu& gpu, fe::FrameSources& sources,
                                                  std::string_view name, std::uint64_t key);

    // Set by the owner.
    bool remastered = false;
    // Read by the owner after each draw.
    std::array<double, 2> camera_dir{-1.0, 0.0};

    const kro_assets::GameData& data() const { return *data_; }
    kro_render::Renderer& renderer() { return *renderer_; }
    kro_render::Overlay& overlay() { return *overlay_; }
    const fe::ScreenState& screen_state() const { return screen_; }
    std::optional<FeCutscene>& cutscene() { return cutscene_; }
    const std::optional<std::vector<kro_render::GpuModel>>& stadium() const { return stadium_; }
    const std::vector<kro_render::GpuModel>& hoops() const { return hoops_; }
    const std::optional<FeFlags>& flags() const { return flags_; }
    const std::optional<StadiumLights>& stadium_lights() const { return stadium_lights_; }
    const std::optional<std::string>& baked_stadium() const { return baked_stadium_; }
    const std::optional<kro_packs::Stadium>& pack_stadium() const { return pack_stadium_; }
    // The front-end match's arena and the request it was built for.
    const std::optional<Arena>& arena() const { return arena_; }
    const std::optional<fematch::MatchSpec>& arena_request() const { return arena_request_; }
    // Arenas built so far.
    std::uint64_t arena_builds() const { return arena_builds_; }
    // Overlay uploads so far (pictures, glyphs, fonts, movie frames).
    std::uint64_t uploads() const { return uploads_; }
    // Light-probe bakes so far.
    std::uint64_t bakes() const { return bakes_; }
    // The screen objects' 3D models.
    const Fe3dStore& screen_models() const { return models3d_; }

    // The look watch's clock (replaceable for tests).
    LookWatch::Clock clock = std::chrono::steady_clock::now;

    // The match's arena follows the world after one of its steps (t: the
    // match time of that tick); nothing before the arena is built.
    void tick_arena(const kro_sim::World& world, double t);
    // The match's arena and its request are dropped with the match.
    void drop_arena();

    // Builds (or rebuilds) the front-end stadium: its sky, the pack's or
    // the disc's stadium, its lights and the six hoops.
    void build_stadium(const kro_render::Gpu& gpu, const kro_frontend::Disc* disc);
    // The look of "sum_fe" and its light probes, brought up to date.
    void refresh_stadium_lighting(const kro_render::Gpu& gpu);

private:
    FeHost() = default;
    void reload_flags(const kro_render::Gpu& gpu, const kro_plix::FrontEnd& fe, const kro_frontend::Disc* disc,
                      FlagContext context);
    void animate_stadium(const kro_render::Gpu& gpu, double time);
    void stadium_models(std::vector<const kro_render::GpuModel*>& out, bool hoops) const;
    // The arena for the match's request, its look and its light probes.
    void prepare_arena(const kro_render::Gpu& gpu, const FeMatchView& match);
    std::size_t draw_match(const kro_render::Gpu& gpu, const FeTarget& target, const FeMatchView& match,
                           const std::array<float, 4>& span, std::vector<kro_render::OverlayQuad>& quads);

    const kro_assets::GameData* data_ = nullptr;
    std::optional<FeCutscene> cutscene_;
    std::unique_ptr<kro_render::Overlay> overlay_;
    std::vector<kro_render::GpuModel> hoops_;
    std::vector<kro_render::GpuModel> extra_models_;
    // The HUD of the match being played, whose pictures are drawn from that
    // match's one load while it lasts.
    std::unique_ptr<MatchHud> hud_;
    std::unique_ptr<kro_formats::LoadBudget> match_load_;
    std::unique_ptr<kro_text::TextLayer> text_;
    std::unique_ptr<kro_render::Renderer> renderer_;
    std::optional<std::vector<kro_render::GpuModel>> stadium_;
    std::optional<FeFlags> flags_;
    std::optional<std::string> baked_stadium_;
    std::optional<std::pair<kro_render::remaster::Settings, LookWatch>> fe_look_;
    std::optional<StadiumLights> stadium_lights_;
    std::optional<fematch::MatchSpec> arena_request_;
    std::optional<Arena> arena_;
    std::optional<std::pair<kro_render::remaster::Settings, LookWatch>> match_look_;
    bool renderer_has_match_look_ = false;  // the front-end look is set again after a match
    fe::ScreenState screen_;
    cutscene::Mat4d cutscene_base_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::optional<kro_packs::Stadium> pack_stadium_;
    std::uint64_t uploads_ = 0;
    std::uint64_t bakes_ = 0;
    std::uint64_t arena_builds_ = 0;
    Fe3dStore models3d_;
};

// ---- the front-end stadium ----

inline constexpr std::string_view FE_STADIUM = "sum_fe";

// The six hoops of stadium/sum_fe/game/match.cli's Pitch.ScaleGoals (1
// without it) and Pitch.GoalHeight (0 without it), as translations in the
// hoops' order.
std::vector<kro_render::Mat4> fe_hoop_placements(const kro_assets::GameData& data);

// The pack stadium's folder: KRO_FE_STADIUM when set ("disc": none), else
// the first active pack's stadiums/sum_fe.
std::optional<std::filesystem::path> fe_stadium_folder();

}  // namespace kro_game
