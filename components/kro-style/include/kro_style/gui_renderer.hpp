#pragma once
// The GUI toolkit's draw data drawn on the project's WebGPU layer: the
// toolkit's vertex and index lists, one pipeline with straight-alpha
// blending, one bind group per texture. Textures of the look and views of
// other renderers on the same device (previews) get toolkit identifiers
// here. Window thread only; the renderer outlives every texture it made.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include <imgui.h>

#include "kro_render/lib.hpp"
#include "kro_style/texture.hpp"

namespace kro_style {

class GuiRenderer final : public Textures {
public:
    // For targets of `format` (a plain, not sRGB, format).
    static std::unique_ptr<GuiRenderer> create(const kro_render::Gpu& gpu, WGPUTextureFormat format);
    ~GuiRenderer() override;

    TextureRef upload(std::string_view name, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> rgba, TextureOptions options) override;
    std::uint32_t max_texture_side() const override { return max_side_; }

    // A texture view of this device shown by the toolkit (the host table of
    // native views); the view must live as long as the returned texture.
    TextureRef register_view(WGPUTextureView view, std::uint32_t width, std::uint32_t height, bool linear = true);
    // Shows another view under a registered view's identifier (a preview
    // target made again at a new size); false for an identifier it does not
    // hold. The new view must live as long as the texture.
    bool replace_view(ImTextureID id, WGPUTextureView view, bool linear = true);

    // Uploads the font atlas when the toolkit has none bound, then draws.
    void render(ImDrawData* data, WGPUTextureView target, std::uint32_t width, std::uint32_t height,
                std::optional<ImVec4> clear);

    // Uploads the toolkit's font atlas when it has no texture yet, and tells
    // the toolkit that draw commands may carry vertex offsets (call before
    // NewFrame so the frame's text and large lists rely on them).
    void prepare_fonts();

    std::size_t texture_count() const { return bindings_.size(); }

    // Draw callbacks that switch the blending of the draws after them: to
    // premultiplied colours (ONE, ONE_MINUS_SRC_ALPHA) and back to the
    // toolkit's straight alpha. Nothing happens when they are called.
    static void blend_premultiplied(const ImDrawList*, const ImDrawCmd*);
    static void blend_straight(const ImDrawList*, const ImDrawCmd*);

private:
    struct Binding;
    GuiRenderer() = default;
    TextureRef bind(WGPUTextureView view, std::uint32_t width, std::uint32_t height, const TextureOptions& options,
                    kro_render::Texture owned);
    void upload_fonts();

    const kro_render::Gpu* gpu_ = nullptr;
    WGPUTextureFormat format_ = WGPUTextureFormat_Undefined;
    std::uint32_t max_side_ = 8192;
    kro_render::RenderPipeline pipeline_;
    kro_render::RenderPipeline premultiplied_;
    kro_render::BindGroupLayout uniform_layout_;
    kro_render::BindGroupLayout texture_layout_;
    kro_render::Buffer uniforms_;
    kro_render::BindGroup uniform_group_;
    kro_render::Sampler clamp_linear_;
    kro_render::Sampler repeat_linear_;
    kro_render::Sampler clamp_nearest_;
    std::unordered_map<const Binding*, std::unique_ptr<Binding>> bindings_;
    TextureRef font_texture_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kro_style
