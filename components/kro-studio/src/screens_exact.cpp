/*
 * Renders the running screen with the game's own renderer into a texture that the editor's window
 * can show. For each draw, a copy of the runner's frame is brought up to date with pending edits,
 * and the renderer, made on first use, draws that copy. The texture and its views last from draw
 * to draw and are replaced when the preview size changes.
 */
#include "kro_studio/screens_exact.hpp"

#include "kro_game/frontend/live.hpp"
#include "kro_render/setup.hpp"
#include "kro_studio/screens_canvas.hpp"
#include "kro_studio/screens_editor.hpp"

namespace kro_studio {

namespace {
// As the game's own targets: its 3D view drawn through an sRGB view, the
// overlay and the window through the plain view of the same bytes.
constexpr WGPUTextureFormat EXACT_FORMAT = WGPUTextureFormat_RGBA8UnormSrgb;
constexpr WGPUTextureFormat EXACT_PLAIN = WGPUTextureFormat_RGBA8Unorm;
}  // namespace

// Works on a copy, so the runner's frame keeps the positions its scripts gave and offsets do not
// pile up from draw to draw.
kro_plix::ScreenFrame exact_frame_copy(const PreviewRunner& r) {
    kro_plix::ScreenFrame copy = r.frame;
    const std::size_t count = r.session.front_end.objects.size();
    const auto moved = [&](auto& items) {
        std::erase_if(items, [&](auto& item) {
            // Items whose index lies outside the object table have no pending offset to look up
            // and stay as they are. For the others, no offset means the item is dropped.
            if (item.object >= count) return false;
            const auto d = pending_offset(r, item.object);
            if (!d) return true;
            item.position[0] += (*d)[0];
            item.position[1] += (*d)[1];
            return false;
        });
    };
    moved(copy.sprites);
    moved(copy.texts);
    copy.uv_transforms = collect_placements(r, {-r.view_rect[0], -r.view_rect[1]});
    return copy;
}

std::optional<ImTextureID> ScreensExactPreview::draw(PreviewRunner& r, std::uint32_t w, std::uint32_t h) {
    // Without an answer from here the canvas paints its own quads instead.
    if (gpu == nullptr || gui == nullptr || !data || w == 0 || h == 0 || !r.disc) return std::nullopt;
    // Size is the one thing that makes these stale, so equal sizes reuse them.
    if (!texture || width != w || height != h) {
        kro_render::Texture t =
            kro_render::texture_2d(gpu->device(), "exact preview", EXACT_FORMAT, {w, h, 1},
                                   WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding, 1,
                                   {&EXACT_PLAIN, 1});
        kro_render::TextureView c(wgpuTextureCreateView(t.get(), nullptr));
        kro_render::TextureView v = kro_render::format_view(t.get(), EXACT_PLAIN);
        kro_render::TextureView d = kro_render::depth_view(gpu->device(), w, h);
        // The window keeps drawing the same id; only its view changes.
        if (!texture || !gui->replace_view(texture->id(), v.get(), true))
            texture = gui->register_view(v.get(), w, h, true);
        target = std::move(t);
        colour = std::move(c);
        view = std::move(v);
        depth = std::move(d);
        width = w;
        height = h;
    }
    // The canvas resets the host while the exact view is not shown, so it may have to be made
    // again here.
    if (!host) {
        host.emplace(kro_game::FeHost::create(*gpu, EXACT_FORMAT, *data));
        host->remastered = true;
        host->renderer().look = kro_render::Look::Remastered;
    }
    const kro_plix::FrontEnd& fe = r.session.front_end;
    kro_game::FeFrameInputs inputs;
    // Ticks run at 24 a second: tick 36 is 1.5 seconds.
    inputs.time = static_cast<double>(r.ticks) / 24.0;
    // Both globals count by their low byte. A missing one gives match type 0 here and an unset
    // switch below.
    const std::uint32_t match_type = fe.global(r.session.vm, kro_game::live::MATCH_TYPE_GLOBAL).value_or(0) & 0xFF;
    const auto second = fe.global(r.session.vm, kro_game::live::FLAG_SWITCH_GLOBAL);
    inputs.flag_context = kro_game::FlagContext{match_type, second && (*second & 0xFF) != 0};
    inputs.scene.stadium = fe.stadium_render != 0;
    const kro_plix::ScreenFrame copy = exact_frame_copy(r);
    host->draw(*gpu, kro_game::FeTarget{colour.get(), view.get(), depth.get(), w, h}, copy, fe, *r.disc, inputs);
    return texture->id();
}

}  // namespace kro_studio
