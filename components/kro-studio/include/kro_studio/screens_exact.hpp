#pragma once
// The exact preview: the game's own front-end render host draws the
// running front end's frame, with the 3D view behind it, into an offscreen
// texture on the window's GPU device, which the screens canvas shows.
// Window thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include <imgui.h>

#include "kro_game/frontend/fe_host.hpp"
#include "kro_render/lib.hpp"
#include "kro_style/gui_renderer.hpp"

namespace kro_studio {

struct PreviewRunner;

struct ScreensExactPreview {
    const kro_render::Gpu* gpu = nullptr;
    kro_style::GuiRenderer* gui = nullptr;
    std::shared_ptr<const kro_assets::GameData> data;

    kro_style::TextureRef texture;  // the id the window draws the target under
    kro_render::Texture target;
    kro_render::TextureView colour;  // sRGB, for the 3D view
    kro_render::TextureView view;    // plain, for the overlay and the window
    kro_render::TextureView depth;
    std::uint32_t width = 0, height = 0;
    std::optional<kro_game::FeHost> host;

    // The runner's frame drawn at width x height at ticks / 24 s; the window
    // texture id, none when nothing could be drawn.
    std::optional<ImTextureID> draw(PreviewRunner& runner, std::uint32_t width, std::uint32_t height);
};

// The runner's frame with the edits made since it was drawn: items of
// objects just hidden left out, the others moved by their displacement.
kro_plix::ScreenFrame exact_frame_copy(const PreviewRunner& runner);

}  // namespace kro_studio
