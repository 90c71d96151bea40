#pragma once
// Texture library: FSH textures and texture groups indexed over the game
// data, the two readings of a group (stage animation and render state),
// blend-mode names, texture-coordinate animation and FSH loading.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unordered_map>

#include "kro_assets/vfs.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_defs.hpp"

namespace kro_assets {

// ---- Stage animation and render state ----

enum class UvAnimKind : std::uint8_t { Scroll = 0, Scale = 1, Rotate = 2, Stretch = 3, Turb = 4 };

enum class WaveFunc : std::uint8_t { Sin = 0, Square = 1, Triangle = 2, Sawtooth = 3, InverseSawtooth = 4, Noise = 5 };

struct Wave {
    WaveFunc func = WaveFunc::Sin;
    float base = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;
    float frequency = 0.0f;

    // From the words that begin with the function name.
    static std::optional<Wave> from_words(std::span<const std::string_view> words);
    friend bool operator==(const Wave&, const Wave&) = default;
};

// One "tcmod" line.
struct UvAnim {
    UvAnimKind kind = UvAnimKind::Scroll;
    bool on_u = false;
    bool on_v = false;
    float a = 0.0f;  // wave kinds: base
    float b = 0.0f;  // wave kinds: amplitude
    float phase = 0.0f;
    float frequency = 0.0f;
    WaveFunc func = WaveFunc::Sin;
    friend bool operator==(const UvAnim&, const UvAnim&) = default;
};

struct StageAnim {
    std::vector<std::string> frames;  // texture names, at least one
    std::vector<UvAnim> uv;
    float rate = 0.0f;  // frames per second

    static std::optional<StageAnim> from_stages(std::span<const kro_formats::TextureStage> stages);
    friend bool operator==(const StageAnim&, const StageAnim&) = default;
};

struct RenderState {
    std::optional<std::uint8_t> alpha_ref;  // present exactly when alpha testing is on
    std::uint8_t depth_write = 1;
    std::uint8_t zfill = 0;
    std::uint8_t blend = 14;

    static std::optional<RenderState> from_stages(std::span<const kro_formats::TextureStage> stages);
    friend bool operator==(const RenderState&, const RenderState&) = default;
};

// Blend modes by their position in the name table (1 to 20).
enum class BlendMode : std::uint8_t {
    CopyRgb = 1,
    SrcAlpha,
    SrcAlphaKeep,
    CopyAlpha,
    DestAlpha,
    DestAlphaKeep,
    SrcAlphaAdd,
    DestAlphaAdd,
    SrcAlphaSub,
    DestAlphaSub,
    SrcDest5050,
    SrcAlphaAddKeep,
    DestAlphaAddKeep,
    CopyRgbKeep,
    SrcInvAlpha,
    SrcInvAlphaKeep,
    DestInvAlpha,
    DestInvAlphaKeep,
    SrcAlphaLightmap,
    SrcAlphaLightmapKeep,
};

inline constexpr std::array<std::string_view, 20> BLEND_MODE_NAMES = {
    "COPYRGB",       "SRCALPHA",          "SRCALPHA_KEEP",      "COPYALPHA",         "DESTALPHA",
    "DESTALPHA_KEEP", "SRCALPHA_ADD",      "DESTALPHA_ADD",      "SRCALPHA_SUB",      "DESTALPHA_SUB",
    "SRCDEST_5050",  "SRCALPHA_ADD_KEEP", "DESTALPHA_ADD_KEEP", "COPYRGB_KEEP",      "SRCINVALPHA",
    "SRCINVALPHA_KEEP", "DESTINVALPHA",   "DESTINVALPHA_KEEP",  "SRCALPHA_LIGHTMAP", "SRCALPHA_LIGHTMAP_KEEP",
};

// ASCII letters compared without regard to case.
std::optional<BlendMode> blend_mode_from_name(std::string_view name);
std::string_view blend_mode_name(BlendMode mode);
// The value kept in a RenderState: the position, plus one from position 19 on.
std::uint8_t blend_value(BlendMode mode);

// Rows (m00, m01, m02, m10, m11, m12) of the texture-coordinate matrix at time t.
std::array<float, 6> uv_transform_at(const StageAnim& anim, float t);

// ---- Texture library ----

// One texture group as defined by one ".gro" file.
struct GroupDef {
    std::string source;   // name, as found, of the ".gro" file
    std::string texture;  // base texture name, as written
    std::optional<StageAnim> anim;
};

// A group's animation with the FSH file of each frame (borrowed from the library).
struct GroupStages {
    const StageAnim* anim = nullptr;
    std::vector<std::optional<std::string_view>> frames;
};

// Pixels of one FSH texture: RGBA8 levels, level 0 first.
struct TextureImage {
    std::string name;  // as asked for
    std::vector<std::vector<std::uint8_t>> levels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The texture groups' text a library reads, in all: far more than the
// game's own, and bounded so that parsing it stays well within a load.
inline constexpr std::uint64_t MAX_LIBRARY_GROUP_BYTES = std::uint64_t{4} << 20;

// FSH textures and texture groups of the whole game data, keyed by
// ASCII-lower-cased names; built once, then only read (from any thread).
// Names are resolved from a context: the name of the asking file.
struct TextureLibrary {
    // Texture name to the names of the one-image FSH files of that name, in key order.
    std::unordered_map<std::string, std::vector<std::string>> textures;
    // Group name to its definitions, in load order.
    std::unordered_map<std::string, std::vector<GroupDef>> groups;
    // Parallel to `groups`: the render state of each definition.
    std::unordered_map<std::string, std::vector<std::optional<RenderState>>> states;
    // Texture name to "{file}: {error}" of the first FSH file of that name
    // that did not read.
    std::unordered_map<std::string, std::string> unreadable;

    // What reading the library drew from its load's budget.
    struct Cost {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        std::uint64_t entries = 0;
        std::vector<std::size_t> archives;  // of the index read, whose members it read
    };
    Cost cost;

    // Never fails: unreadable or malformed files are left out (and kept in
    // `unreadable`). Its files, bytes and groups are drawn from the load's
    // budget (one of its own without one in scope); a file past it is left
    // out, and so is the rest of the groups' text past MAX_LIBRARY_GROUP_BYTES.
    static TextureLibrary load(const GameData& data);
    // Draws the library's cost from another load that takes the library as
    // read once from data: what its own reading would have drawn, the blocks
    // of the archives it read included. False when refused.
    bool charge(kro_formats::LoadBudget& load, const GameData& data) const;

    // Why a texture that does not resolve has no picture: "{file}: {error}"
    // of the file of its name (or of its group's texture) that did not read.
    std::optional<std::string> problem(std::string_view name, std::string_view context) const;

    // The FSH file holding the texture, through groups when the name is no FSH texture.
    std::optional<std::string_view> resolve(std::string_view name, std::string_view context) const;
    // The render state of the group, when the context lies in or below its file's folder.
    std::optional<RenderState> lookup(std::string_view name, std::string_view context) const;
    std::optional<GroupStages> group_stages(std::string_view name, std::string_view context) const;
    std::optional<std::size_t> pick_group(std::string_view name, std::string_view context) const;
    const GroupDef* group_def(std::string_view name, std::string_view context) const;

private:
    std::optional<std::string_view> resolve_fsh(const std::string& key, std::string_view context) const;
};

// Leading components two paths share once both are normalised.
std::size_t shared_path_depth(std::string_view a, std::string_view b);
// The folder part of the normalised path ("" at the top level).
std::string key_folder(std::string_view path);
// Texture name of an FSH file: its last component up to the first ".", ASCII-lower-cased.
std::string fsh_texture_name(std::string_view file_name);

// The first image of an FSH file as RGBA8 mip levels.
DataResult<TextureImage> load_fsh(const GameData& data, std::string_view name);
// As load_fsh, with the size the first image's header declares shown to
// `admit` before a texel is decoded: nothing when it refuses.
DataResult<std::optional<TextureImage>> load_fsh_admitted(
    const GameData& data, std::string_view name,
    const std::function<bool(std::uint32_t width, std::uint32_t height)>& admit);

// The first images of FSH files as load_fsh_admitted gives them, without
// their pixels: for a caller that counts the same pictures in many loads
// (pack check's matches) and needs only their sizes. Each file (by the
// data's file key) is decoded once, when first admitted, and its outcome
// kept: later asks show admit the size its header declared and give the
// decoder's error or a picture of the decoded size with no levels (0 x 0
// for one that decoded to none). One thread at a time.
class FshSizes {
public:
    DataResult<std::optional<TextureImage>> admitted(
        const GameData& data, std::string_view name,
        const std::function<bool(std::uint32_t width, std::uint32_t height)>& admit);
    // Files whose outcome is kept, at most; those past it are decoded each time.
    static constexpr std::size_t MAX_KEPT = 65536;

private:
    struct Outcome {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> header;  // when it reads that far
        std::optional<GameDataError> error;
        std::string asked;  // the name its error was made for
        std::uint32_t width = 0, height = 0;
    };
    std::unordered_map<std::string, Outcome> kept_;
};

}  // namespace kro_assets
