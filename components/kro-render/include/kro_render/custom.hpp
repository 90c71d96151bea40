#pragma once
// Checks of the packs' WGSL texts against the engine's interface texts,
// with the validator's lines counted in the pack's own file, and the choice
// of a pack shader material for a mesh by glob patterns.
//
// The checks compile through the device's own WGSL compiler; they run on
// the thread that owns the Gpu.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_render/lib.hpp"

namespace kro_render::custom {

// The engine text, a line feed and the pack text, read and validated; the
// message of the first fault ("line L:C: ...", "(the engine's interface,
// line N) ..." or "no `@fragment fn fs_main`").
std::expected<void, std::string> check_shader(const Gpu& gpu, std::string_view engine, std::string_view pack);
// check_shader over the post passes' interface.
std::expected<void, std::string> check_post_shader(const Gpu& gpu, std::string_view pack);
// check_shader over the remastered lighting interface.
std::expected<void, std::string> check_lighting_shader(const Gpu& gpu, std::string_view pack);

// The pack shaders that never end, as far as one draw tells: the shaders
// that pass their check are drawn once, in the remastered look, on a GPU of
// their own (each material over a small quad, the post passes over the
// picture, with their own params), and waited for within GPU_STEP_SECONDS;
// when the draw does not finish, each is drawn alone to find the ones that
// do not. A GPU left spinning is abandoned: releasing it would wait for ever.
// The names of those shaders, in list order; none without a GPU.
std::vector<std::string> runaway_shaders(const PackShaders& shaders);

// Whether the WGSL text declares a fragment entry point named fs_main
// (comments skipped).
bool has_fragment_main(std::string_view wgsl);

// Whole-text glob match ("?" one character, "*" any run), letter case
// folded beyond ASCII; both texts are UTF-8.
bool glob_match(std::string_view pattern, std::string_view text);

// 1 + the position of the first pack material whose texture-name patterns
// match the name, or whose source-path patterns match the path (backslashes
// read as slashes); 0 when none claims it.
std::uint16_t material_for(std::span<const PackMaterialShader> materials, std::string_view texture,
                           std::optional<std::string_view> source);

}  // namespace kro_render::custom
