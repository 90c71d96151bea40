/*
 * Renders one front-end screen frame off screen and saves it as a PNG, printing frame counts and
 * the active camera on the way. The small builders turn front-end state into the scene and flag
 * inputs that drawing needs. render_fe_png then picks a device, draws, reads the pixels back,
 * checks the device for faults and only then writes the file.
 */
#include "kro_game/frontend/fe_png.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_game/base/picture_size.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/frontend/fe_listing.hpp"
#include "kro_render/overlay.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Reinterprets the bits rather than converting the number: 0x3F800000 becomes 1.0, not 1065353216.
float word_float(std::uint32_t w) { return std::bit_cast<float>(w); }

}  // namespace

FeScene fe_scene(const kro_plix::FrontEnd& fe) {
    FeScene scene;
    // Stadium and hoops follow the same field, so they are switched on or off together.
    scene.stadium = fe.stadium_render != 0;
    scene.hoops = fe.stadium_render != 0;
    scene.ambient = fe.ambient_colour;
    for (std::size_t i = 0; i < 3; ++i) {
        scene.lights[i].direction = fe.light_directions[i];
        scene.lights[i].colour = fe.diffuse_colours[i];
    }
    return scene;
}

FlagContext fe_flag_context(const kro_plix::FrontEnd& fe, const kro_plix::Vm& vm) {
    FlagContext c;
    // Only the low byte counts, so 0x102 reads as 2. A missing global reads as 0.
    c.match_type = fe.global(vm, kro_formats::name_hash("MatchType")).value_or(0) & 0xFF;
    c.second = fe.global(vm, 0x8817337D).value_or(0) != 0;
    return c;
}

std::string frame_counts_line(const kro_plix::ScreenFrame& frame) {
    return fmt::format("{} sprites, {} text runs, {} models, {} puppets, {} particles", frame.sprites.size(),
                       frame.texts.size(), frame.items3d.size(), frame.models.size(), frame.particles.size());
}

std::string view_debug_text(const kro_plix::CameraView& w) {
    std::string out = "View {\n";
    // Prints count consecutive words of the view, starting at first, as floats.
    const auto list = [&](std::string_view name, std::size_t first, std::size_t count) {
        out += fmt::format("    {}: [\n", name);
        for (std::size_t k = 0; k < count; ++k) out += fmt::format("        {},\n", debug_float(word_float(w[first + k])));
        out += "    ],\n";
    };
    const auto one = [&](std::string_view name, std::size_t at) {
        out += fmt::format("    {}: {},\n", name, debug_float(word_float(w[at])));
    };
    list("eye", 0, 4);
    list("up", 4, 4);
    list("dir", 8, 4);
    one("fov", 12);
    one("fov_y", 15);
    one("near", 16);
    one("far", 17);
    // The focus pair sits in words 13 and 14, between fov and fov_y, so the printed order differs
    // from the storage order.
    list("focus", 13, 2);
    out += "}";
    return out;
}

std::size_t render_fe_png(const kro_plix::ScreenFrame& frame, const kro_plix::FrontEnd& fe,
                          kro_frontend::Disc& disc, const kro_assets::GameData& data, const FePicture& picture) {
    kro_os::print::err("{}", frame_counts_line(frame));
    // The camera object is optional and its index is checked against the object list before use;
    // otherwise the camera printout is skipped and drawing goes on.
    if (frame.camera_object && *frame.camera_object < fe.objects.size()) {
        const auto index = static_cast<std::size_t>(*frame.camera_object);
        kro_os::print::err("camera {:#x}: {}", fe.objects[index].id, view_debug_text(fe.camera_view(index)));
    }
    // A zero width or height is raised to 1, so the textures are never created empty.
    const std::uint32_t width = std::max<std::uint32_t>(picture.width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(picture.height, 1);
    std::shared_ptr<kro_render::Gpu> gpu = picture.gpu;
    // A device supplied by the caller is reused. Otherwise a headless one is made here, and the
    // requested size is checked against it before any drawing.
    if (!gpu) {
        auto made = kro_render::Gpu::headless();
        if (!made) fail(made.error());
        check_picture_size(*made, Size{width, height});
        gpu = std::make_shared<kro_render::Gpu>(std::move(*made));
    }
    // Declared outside the block because they must outlive the host and the textures, which are
    // released at its end, before the fault check.
    std::size_t quads = 0;
    std::vector<std::uint8_t> pixels;
    {
        FeHost host = FeHost::create(*gpu, WGPUTextureFormat_RGBA8Unorm, data);
        host.remastered = picture.remastered;
        host.renderer().replacements.reset();
        const kro_render::OverlayTarget target = kro_render::OverlayTarget::create(gpu->device(), width, height);
        const kro_render::TextureView depth = kro_render::depth_view(gpu->device(), width, height);
        FeFrameInputs inputs;
        // The time comes from the request rather than a clock, so the caller chooses which moment
        // of an animation is drawn.
        inputs.time = picture.seconds;
        inputs.flag_context = picture.flag_context;
        inputs.scene = fe_scene(fe);
        // The same colour view fills both of the first two slots, so both refer to the texture
        // read back below.
        const FeTarget t{target.view.get(), target.view.get(), depth.get(), width, height};
        quads = host.draw(*gpu, t, frame, fe, disc, inputs);
        auto read = target.read(*gpu);
        if (!read) fail(read.error());
        // Moves the pixels out of the read result, avoiding a copy of the whole image.
        pixels = std::move(*read);
    }
    // A picture drawn on a faulty device is not written.
    if (const auto fault = gpu->fault()) fail_with_text(*fault);
    save_png(picture.out, width, height, std::move(pixels));
    kro_os::print::err("wrote {} ({} quads)", picture.out.string(), quads);
    return quads;
}

}  // namespace kro_game
