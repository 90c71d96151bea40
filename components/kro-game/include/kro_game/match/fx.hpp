#pragma once
// The match effects: definitions read from the effect folders' ".got",
// ".pot", ".trl" and ".gro" files and goalfx.cli, their live state (burst
// geometry, particles, trails, the goal burst) on the effects' own clock,
// and the quads of a frame for the renderer's effects pass.
//
// Main thread only. Loaded once per arena; update and build_quads run per
// frame (and update on lagging ticks).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <set>
#include <vector>

#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/text_defs.hpp"
#include "kro_match/vec.hpp"
#include "kro_render/effects.hpp"

namespace kro_game {

using FxRgba = std::array<float, 4>;

// One thing an effect can attach to.
struct FxAnchor {
    std::uint8_t kind = 0;  // 0 player, 1 Pellock, 2 Rammet, 3 goal hoop, 4 Glimlet, 5 the match
    std::size_t id = 0;
    std::vector<const char*> triggers;
    const char* name = "";
    std::uint32_t team = 0;
    kro_match::Vec3f position{};
    kro_match::Vec3f velocity{};
    float extra = 0.0f;
    kro_match::Vec3f heading{0.0f, 0.0f, 1.0f};
    bool held = false;
};

enum class Wave : std::uint8_t { Sin = 0, Triangle = 1, Square = 2, Sawtooth = 3, InverseSawtooth = 4 };

// The wave at a phase g in [0, 1).
float wave_value(Wave wave, float g);
// x minus its whole part, with 1 added to a negative result.
float fx_fract(float x);

struct FxPulse {
    std::uint32_t on = 0;
    float base = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;
    float rate = 0.0f;  // cycles per second
    Wave wave = Wave::Sin;

    float value(float t) const { return base + amplitude * wave_value(wave, fx_fract(t * rate + phase)); }
};

// One material layer.
struct FxMaterial {
    std::string texture;
    FxPulse alpha;
    FxPulse scale;
    std::array<float, 2> scroll{};  // texture widths per second
    std::array<float, 3> colour{1.0f, 1.0f, 1.0f};
    float turn_speed = 0.0f;  // degrees per second
    std::uint8_t depth_write = 0;
    std::uint8_t sampler = 0;  // 1 repeats, 0 clamps
    std::uint8_t blend = 2;    // kro_assets::BlendMode position
};

// A material's layers, shared by every definition that names it; null for none.
using FxMaterialList = std::shared_ptr<const std::vector<FxMaterial>>;

// Where an effect sits or what triggers it.
struct FxNodeRef {
    std::uint64_t kind = 7;  // 0 any player, 1 a team's player, 2 Pellock, 3 Rammets, 4 hoops, 5 Glimlet, 6 match, 7 none
    std::uint64_t team = 0;
    std::optional<std::string> node;
    std::optional<std::string> marker;

    static FxNodeRef parse(std::string_view word);
    friend bool operator==(const FxNodeRef&, const FxNodeRef&) = default;
};

struct FxGeometryDef {
    FxNodeRef locator;
    FxNodeRef trigger_source;
    std::string trigger;
    FxMaterialList material;
    std::uint32_t sphere = 0;
    std::uint32_t tessellation = 4;
    FxRgba colour_start{1, 1, 1, 1};
    FxRgba colour_mid{1, 1, 1, 1};
    FxRgba colour_end{1, 1, 1, 1};
    float u0 = 0.0f, u1 = 0.0f, v0 = 0.0f, v1 = 0.0f;
    std::array<float, 3> width{};   // start, mid, end
    std::array<float, 3> height{};  // start, mid, end
    kro_match::Vec3f position{};
    kro_match::Vec3f rotation{};
    float life = 0.0f;
    float mid = 0.0f;
    bool burst = false;
    bool camera_face = false;
    bool rot_ignore = false;
};

struct FxTrailDef {
    FxNodeRef locator;
    FxNodeRef trigger_source;
    std::string trigger;
    FxMaterialList material;
    kro_match::Vec3f rotation{};
    kro_match::Vec3f rotation_speed{};
    float width_start = 0.0f, width_end = 0.0f;
    float fade_in = 0.0f, fade_out = 0.0f;
    kro_match::Vec3f offset{};
    kro_match::Vec3f rotation_offset{};
    float life = 0.0f;
    float speed_threshold = 0.0f;
    float tile = 0.0f;
    bool rot_ignore = false;
};

using BaseVariance = std::array<float, 2>;
using Vec3BaseVariance = std::array<kro_match::Vec3f, 2>;

struct FxBehaviour {
    Vec3BaseVariance position{};
    Vec3BaseVariance velocity{};
    Vec3BaseVariance acceleration{};
    BaseVariance size{};
    BaseVariance size_speed{};
    BaseVariance size_acceleration{};
    std::array<float, 2> size_limits{};  // min, max
    BaseVariance emission_rate{};
    std::array<float, 2> emission_rate_limits{};
    BaseVariance life{};
    std::array<float, 2> life_limits{};
    std::array<float, 2> turn{};  // base, variance
    BaseVariance turn_speed{};
    BaseVariance turn_acceleration{};
    kro_match::Vec3f ring_radius{};
    float speed_threshold = 0.0f;
    float fade_in = 0.0f, fade_out = 0.0f;
    bool rotate = false;
    bool radial = false;
};

struct FxEmitterDef {
    FxNodeRef locator;
    FxNodeRef trigger_source;
    std::string trigger;
    FxMaterialList material;
    FxRgba colour{};
    FxBehaviour behaviour;
    bool dynamic_placement = false;
};

// start, mid and end times, fade-in and fade-out, sizes at start, mid and end.
struct GoalFxPart {
    float start_time = 0.0f;
    float mid_time = 0.0f;
    float end_time = 0.0f;
    float fade_in = 0.0f;
    float fade_out = 0.0f;
    float size_start = 0.0f;
    float size_mid = 0.0f;
    float size_end = 0.0f;
};

struct GoalFxParams {
    std::array<GoalFxPart, 3> parts{{{0.0f, 0.3f, 0.9f, 0.4f, 0.8f, 0.4f, 1.0f, 1.6f},
                                     {0.0f, 0.7f, 1.0f, 0.01f, 0.7f, 0.0f, 1.5f, 3.0f},
                                     {0.0f, 0.3f, 0.6f, 0.01f, 0.5f, 0.4f, 0.5f, 0.6f}}};  // ring, flare, sphere
    float size = 3.0f;
    float rot_speed = 0.0f;

    // The lines of a goalfx.cli text applied over these values; a value that
    // is not finite is refused, one line in `refused` each.
    void parse(std::span<const std::uint8_t> bytes, std::vector<std::string>* refused = nullptr);
};

// ---- Value readers over a block's entries ----

using FxEntries = std::span<const kro_formats::TextEntry>;

// The longest leading part of a word (quotes trimmed) that reads as an f32; 0 for none.
float fx_number(std::string_view word);
float fx_f32(FxEntries entries, std::string_view key);
bool fx_flag(FxEntries entries, std::string_view key);
std::vector<float> fx_floats(FxEntries entries, std::string_view key);
BaseVariance fx_base_variance(FxEntries entries, std::string_view key);
Vec3BaseVariance fx_vec3_base_variance(FxEntries entries, std::string_view key);
std::array<float, 3> fx_start_mid_end(FxEntries entries, std::string_view key);
// The first word of the last entry of the key; none when missing or empty.
std::optional<std::string> fx_first_word(FxEntries entries, std::string_view key);

// ---- Texture-group layers and folder keys ----

FxPulse fx_parse_pulse(std::span<const std::string_view> words);
FxMaterial fx_group_layer(std::span<const std::string> lines);
bool fx_key_in_folders(std::span<const std::string> folders, std::string_view key);
// The data's keys in (or below) the folders, in key order, each once: found
// by the folders' ranges of the index, not by a walk over all of it.
std::vector<std::string> fx_keys(const kro_assets::GameData& data, std::span<const std::string> folders);
// The six effect folders of a stadium and its hoop set, in search order.
std::vector<std::string> fx_folders(std::string_view stadium, std::string_view hoops);

// ---- Live state ----

struct BurstInstance {
    std::uint64_t kind = 0;
    std::uint64_t id = 0;
    std::uint64_t effect = 0;
    float age = 0.0f;
};

struct Particle {
    std::uint64_t kind = 0;  // followed anchor kind; all ones stays where emitted
    std::uint64_t id = 0;
    std::uint64_t emitter = 0;
    kro_match::Vec3f origin{};
    kro_match::Vec3f right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
    kro_match::Vec3f offset{}, velocity{}, acceleration{};
    float size = 0.0f, size_speed = 0.0f, size_acceleration = 0.0f;
    float turn = 0.0f, turn_speed = 0.0f, turn_acceleration = 0.0f;  // degrees
    float life = 0.05f;
    float age = 0.0f;
};

struct TrailPoint {
    kro_match::Vec3f centre{};
    kro_match::Vec3f half{};  // centre to one edge
    float time = 0.0f;
    float length = 0.0f;
};

struct FxRingTriangle {
    std::array<kro_match::Vec3f, 3> positions{};
    std::array<kro_match::Vec3f, 3> normals{};
    std::array<std::array<float, 2>, 3> uvs{};
    std::uint8_t cull = 0;
};

struct GoalFx {
    bool active = false;
    kro_match::Vec3f position{};
    float start = 0.0f;
};

struct FxTexture {
    bool loaded = false;
    std::uint64_t key = 0;
};

// Orders names without regard to ASCII case, so that a name finds its
// lower-cased key without a copy.
struct FxNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

struct FxCamera {
    kro_match::Vec3f eye{};
    kro_match::Vec3f target{0.0f, 0.0f, 1.0f};
    kro_match::Vec3f up{0.0f, 1.0f, 0.0f};
};

// Four corners (position, u, v) of a shape as the effects pass takes them.
struct FxCorner {
    kro_match::Vec3f position{};
    float u = 0.0f;
    float v = 0.0f;
};
using FxCorners = std::array<FxCorner, 4>;
using FxColours = std::array<FxRgba, 4>;

using FxKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // definition index, anchor kind, anchor id

inline constexpr std::size_t FX_MAX_PARTICLES = 4000;
// Geometry, trail and emitter definitions of one file; the rest are skipped.
inline constexpr std::size_t FX_MAX_DEFINITIONS = 1024;
// Definitions of one load, across every effect file; the rest are skipped.
inline constexpr std::size_t FX_MAX_LOAD_DEFINITIONS = 4096;
// Bytes of effect files (.got, .pot, .trl, .gro) read in one load; later files are skipped.
inline constexpr std::uint64_t FX_MAX_LOAD_BYTES = 16u << 20;
// Layers of one texture group; the rest are left out.
inline constexpr std::size_t FX_MAX_GROUP_LAYERS = 16;
// Distinct effect texture names looked up in one load; the rest are not loaded.
inline constexpr std::size_t FX_MAX_TEXTURES = 1024;
// Points one live trail keeps (its newest); a trail's life bounds nothing by itself.
inline constexpr std::size_t FX_MAX_TRAIL_POINTS = 256;
// Points of all live trails together; no trail grows past it.
inline constexpr std::size_t FX_MAX_LIVE_TRAIL_POINTS = 32768;
// Particles created in one update; emission stops there and what is owed is lost.
inline constexpr std::size_t FX_MAX_CREATED = FX_MAX_PARTICLES;
// Quads of one frame; the rest are not drawn.
inline constexpr std::size_t FX_MAX_QUADS = 32768;
inline constexpr std::size_t FX_MAX_EMIT = 64;
inline constexpr float FX_MAX_STEP = 0.25f;
inline constexpr std::uint64_t FX_TEXTURE_KEYS = 0x2000000000000000ull;

// Where the effects tell a cap they reached: one line, no line end.
using FxLog = std::function<void(const std::string&)>;
void fx_log_stderr(const std::string& line);

struct MatchFx {
    std::vector<FxGeometryDef> geometry;
    std::vector<FxEmitterDef> emitters;
    std::vector<FxTrailDef> trails;
    std::vector<FxRingTriangle> ring_mesh;
    std::vector<Particle> particles;
    std::vector<BurstInstance> bursts;
    std::vector<std::string> texture_folders;
    std::array<FxMaterialList, 3> ball_materials;  // Pellock free, Pellock held, Rammet
    FxMaterialList ring_material;
    std::map<FxKey, bool> trigger_states;
    std::map<FxKey, float> accumulators;
    std::map<std::string, FxTexture, FxNameLess> textures;  // lower-cased name
    std::map<std::string, FxTexture> texture_files;          // the game-data key a name resolves to
    GoalFxParams goal_params;
    std::map<FxKey, std::vector<TrailPoint>> live_trails;
    GoalFx goal;
    std::uint32_t random = 0x12345678u;
    float clock = 0.0f;
    // A frame had more than FX_MAX_QUADS quads, and that was told.
    mutable bool quads_cut_told = false;
    // An update reached FX_MAX_CREATED or FX_MAX_LIVE_TRAIL_POINTS, and that was told.
    bool particles_cut_told = false;
    bool trails_cut_told = false;
    FxLog log = fx_log_stderr;
    // What the caps left out, each by a name of its own ("file KEY",
    // "definition KEY NAME", "layer KEY GROUP N", "texture NAME"): at most
    // MAX_SKIPPED, past them skipped_cut.
    static constexpr std::size_t MAX_SKIPPED = 4096;
    std::set<std::string> skipped;
    bool skipped_cut = false;
    void skip(std::string what) {
        if (skipped.size() < MAX_SKIPPED) skipped.insert(std::move(what));
        else skipped_cut = skipped_cut || !skipped.contains(what);
    }
    // When set, the textures are counted without their pixels (upload gets
    // each picture with its size alone), each file decoded once through it.
    kro_assets::FshSizes* sizes = nullptr;

    // Everything the effects read from the game data, the challenge's ring
    // mesh too; never fails. The caps reached and a ring model that does not
    // load are told to log, now and in later updates and frames. library: the
    // data's texture library when the caller has it (else read here, if the
    // rings need it).
    static MatchFx load(const kro_assets::GameData& data, std::string_view stadium, std::string_view hoops,
                        const FxLog& log = fx_log_stderr, const kro_assets::TextureLibrary* library = nullptr);
    // The effect files alone, as load reads them: no ring mesh, whose model
    // is the hoops' own.
    static MatchFx load_effects(const kro_assets::GameData& data, std::string_view stadium, std::string_view hoops,
                                const FxLog& log);

    // The names of the textures the effects draw, each once.
    std::vector<std::string_view> texture_names() const;
    // The picture of the data a texture name is read from: in the first
    // texture folder that has it.
    std::optional<std::string> texture_path(const kro_assets::GameData& data, std::string_view name) const;
    // The textures the effects name, from the texture folders; upload gets
    // each picture read with its key.
    void load_textures(const kro_assets::GameData& data,
                       const std::function<void(std::uint64_t, const kro_assets::TextureImage&)>& upload);
    void load_textures(const kro_render::Gpu& gpu, kro_render::Effects& pass, const kro_assets::GameData& data);

    // Goal burst at the hoop's centre, from the current clock.
    void start_goal(const std::array<double, 3>& hoop);

    // Advances the clock, bursts, particles and trails by the step (clamped to 0..0.25 s).
    void update(float step, std::span<const FxAnchor> anchors);

    std::vector<kro_render::EffectQuad> build_quads(const FxCamera& camera, std::span<const FxAnchor> anchors) const;
    void ring_quads(std::vector<kro_render::EffectQuad>& out, const FxCamera& camera, const kro_match::Vec3f& position,
                    float scale, const FxRgba& colour) const;
    // One quad per layer whose texture is loaded.
    void layer_quads(std::vector<kro_render::EffectQuad>& out, std::span<const FxMaterial> material,
                     const FxCorners& corners, const FxColours& colours) const;

    // One draw of the effects' random numbers, in [0, 1).
    float draw();

private:
    struct LayerCache;
    void cached_layer_quads(std::vector<kro_render::EffectQuad>& out, std::span<const FxMaterial> material,
                            const FxCorners& corners, const FxColours& colours, LayerCache* cache) const;
};

// Whether a definition's locator matches the anchor.
bool fx_locator_matches(const FxNodeRef& locator, const FxAnchor& anchor);
// The definition's trigger for a matched anchor.
bool fx_trigger(std::string_view trigger, const FxNodeRef& source, const FxAnchor& anchor,
                std::span<const FxAnchor> anchors);

// A corner through one layer at the clock with the layer's alpha.
kro_render::EffectVertex layer_vertex(const FxMaterial& layer, const FxCorner& corner, const FxRgba& colour, float t,
                                      float alpha);

}  // namespace kro_game
