#pragma once
// Checks of the packs' WGSL texts against the engine's interface texts,
// with the validator's lines counted in the pack's own file, and the choice
// of a pack shader material for a mesh by glob patterns.
//
// The checks compile through the device's own WGSL compiler; they run on
// the thread that owns the Gpu.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// What one pack may bring: the bytes of one shader text, its post passes
// and its materials. Past them a shader is left out with one line.
inline constexpr std::size_t MAX_PACK_SHADER_BYTES = std::size_t{64} << 10;
inline constexpr std::size_t MAX_PACK_POST_PASSES = 16;
inline constexpr std::size_t MAX_PACK_MATERIALS = 64;
// Why a shader text of that many bytes is left out.
std::string too_large_reason(std::uint64_t bytes);
// Why the shader at position index (from 0) of a pack's list of count post
// passes (or materials) is left out; none within the cap. Said of the
// first past it only.
std::optional<std::string> past_cap_reason(bool posts, std::size_t index, std::size_t count);

// How one pack's shaders fared in their trial.
struct ShaderTrial {
    enum class End : std::uint8_t {
        Finished,     // every shader was built and drawn within the bound (or failed its check)
        NotBuilt,     // the bound passed while name was being checked or built
        NotFinished,  // the bound passed while name's draw ran on the GPU
        NotTried,     // the trial GPU still runs another pack's shader that never ended
        NoGpu,        // no GPU to try them on (fault says why); nothing judged
        Stopped,      // the thread's WaitCheck stopped the wait; nothing judged
    };
    End end = End::Finished;
    std::string name;
    // The check's message of each shader that failed it, with its name, in
    // list order (materials, then post passes); the GPU's fault for NoGpu.
    std::vector<std::pair<std::string, std::string>> faults;
};
// One pack's shaders tried together, all of the pack's shader work within
// GPU_STEP_SECONDS from when its first shader's begins (the trial GPU and
// the look's own pipelines are made ready before it): each text checked and built, each
// material drawn over a small quad and each post pass over a small
// picture with its own params, at time 0, one draw after another, on a
// GPU of their own. The work runs on a thread of its own while this one
// waits, running its WaitCheck between slices. A trial given up lets its
// work end on its own: one still building gives the GPU back when it is
// done, one whose draw never ends keeps it, and then no later trial runs.
// One trial at a time; any thread.
ShaderTrial try_pack_shaders(const PackShaders& pack);

// The engine text, a line feed and the pack text as one shader module,
// labelled so, read and validated: the module, or check_shader's message.
std::expected<ShaderModule, std::string> checked_module(const Gpu& gpu, std::string_view engine,
                                                        std::string_view pack, std::string_view label);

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
