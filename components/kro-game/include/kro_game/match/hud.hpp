#pragma once
// The match HUD: the match and challenge HUD scenes (built in, or replaced by
// "match.ron" / "challenge.ron" from KRO_HUD_SCENES or an active pack's hud
// folder, followed while the game runs), their params filled from the match
// state every frame, and the laid-out items turned into overlay quads.
// Main thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_hud/draw.hpp"
#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/overlay.hpp"
#include "kro_sim/challenge.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

namespace fs = std::filesystem;

// A challenge ring marker in the fixed 640 x 480 HUD space.
struct HudRing {
    std::array<float, 2> centre{};
    float radius = 0.0f;
    kro_hud::Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
};

// Built by the caller for each frame.
struct HudInputs {
    std::array<std::string, 2> teams;  // folder names, home first
    std::vector<HudRing> rings;
    const kro_sim::Challenge* challenge = nullptr;  // none in a match
    // The results of the passes made so far (3 good, 2 poor, else missed).
    std::span<const std::uint32_t> results;
};

enum class SceneSource : std::uint8_t { NotLoaded, BuiltIn, File };

// Where the override file of a scene lies: KRO_HUD_SCENES joined with the
// name when that is set, else the first active pack's "hud/{name}".
std::optional<fs::path> hud_scene_file(std::string_view name);

using SceneLocator = std::function<std::optional<fs::path>(std::string_view name)>;
using HudLog = std::function<void(std::string_view line)>;

struct HudSceneSlot {
    kro_hud::Scene scene;
    std::string name;          // "match.ron" or "challenge.ron"
    std::string_view builtin;  // the built-in text
    SceneSource source = SceneSource::NotLoaded;
    std::optional<std::int64_t> file_time;
    std::optional<std::chrono::steady_clock::time_point> last_check;
    std::string where;      // the file read, or the name of the built-in scene
    bool cut_told = false;  // a frame of this scene was cut, and the log told so

    // Follows the override file, looking at most every half second.
    void refresh(std::chrono::steady_clock::time_point now, const SceneLocator& locate, const HudLog& log);
    // Tells the log, once per scene read, that a frame of it was cut.
    void tell_cut(const kro_hud::SceneFrame& frame, const HudLog& log);
};

// Uploads a texture's first level under an overlay key; the error as text.
using HudUpload =
    std::function<std::expected<void, std::string>(std::uint64_t key, const kro_assets::TextureImage& image)>;

// The params of the match scene from the world (the params the scene
// declares, then the glue's, set by name).
void fill_match_params(kro_hud::ParamValues& params, const kro_sim::World& world, const HudInputs& inputs,
                       const std::array<std::optional<std::array<float, 3>>, 2>& colours);
void fill_challenge_params(kro_hud::ParamValues& params, const kro_sim::Challenge& challenge,
                           std::span<const std::uint32_t> results);
// The params the game gives the scene of that name in each mode of play it
// is drawn in: the match scene at the start of play, with both sides played
// by people and every card lit, and in the Seekers' game with each bar and
// after the bar tips' glow; the challenge scene in each kind of challenge,
// counting down and under way, before any pass and with each pass at each
// result. None for a scene the game does not draw.
std::vector<kro_hud::ParamValues> hud_mode_params(const kro_hud::Scene& scene, std::string_view name,
                                                  const std::array<std::string, 2>& teams);
// The numbers the game sets in the scene of that name and changes as play
// goes, each with every value it takes where it takes few (a challenge's
// passes and countdown); scores, gauges and the clock take many (none given).
std::map<std::string, std::vector<float>, std::less<>> hud_changing_numbers(std::string_view name);
// The gauges' growth and the bar tips' glow from the race's tick count.
std::pair<float, float> seeker_appear_glow(std::optional<std::int32_t> race_ticks);

class MatchHud {
public:
    MatchHud();

    // The quads of one frame: the rings, then the scene's items.
    std::vector<kro_render::OverlayQuad> draw(kro_render::Overlay& overlay, const kro_render::Gpu& gpu,
                                              const kro_assets::GameData& data, const kro_sim::World& world,
                                              const HudInputs& inputs, std::uint32_t width, std::uint32_t height,
                                              std::array<float, 4> span);
    // The same with the uploads handed to `upload` (headless callers, tests).
    std::vector<kro_render::OverlayQuad> quads(const HudUpload& upload, const kro_assets::GameData& data,
                                               const kro_sim::World& world, const HudInputs& inputs,
                                               std::uint32_t width, std::uint32_t height, std::array<float, 4> span);

    // Whether the texture exists and its overlay key: each file the names
    // resolve to (the game data's key) read once, at most MAX_HUD_TEXTURES
    // files in all and MAX_HUD_TEXELS texels of pictures (the rest are not
    // drawn, told once each); names are remembered up to MAX_HUD_NAMES.
    static constexpr std::size_t MAX_HUD_TEXTURES = 512;
    static constexpr std::uint64_t MAX_HUD_TEXELS = kro_hud::MAX_HUD_TEXELS;
    static constexpr std::size_t MAX_HUD_NAMES = 4096;
    // The picture of a target challenge's rings.
    static constexpr std::string_view RING_TEXTURE = "stadium/chal_01/fx/pass_ring";
    std::pair<bool, std::uint64_t> texture(const HudUpload& upload, const kro_assets::GameData& data,
                                           std::string_view name);
    std::optional<std::array<float, 3>> team_colour(const kro_assets::GameData& data, const std::string& team);
    // The picture of a HUD texture file, drawn from the load's budget (or
    // the HUD's own without one); the line that tells why there is none,
    // empty when it was told before.
    std::expected<std::shared_ptr<const kro_assets::TextureImage>, std::string> picture(const kro_assets::GameData& data,
                                                                                        const std::string& path);

    HudSceneSlot match_slot;
    HudSceneSlot challenge_slot;
    std::map<std::string, std::pair<bool, std::uint64_t>, std::less<>> textures;  // by name written
    std::map<std::string, std::pair<bool, std::uint64_t>, std::less<>> texture_files;  // by game-data key
    std::uint64_t texels = 0;  // of the pictures uploaded
    std::map<std::string, std::optional<std::array<float, 3>>, std::less<>> team_colours;
    bool textures_cut_told = false;
    // The override lookup, the clock and the diagnostic line sink (standard
    // error); replaceable for tests.
    SceneLocator locate = hud_scene_file;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    HudLog log;
    // The load the pictures are drawn from; none: the one in scope, if any.
    kro_formats::LoadBudget* budget = nullptr;
    // When set, the pictures are counted without their pixels (upload gets
    // each with its size alone), each file decoded once through it.
    kro_assets::FshSizes* sizes = nullptr;
};

}  // namespace kro_game
