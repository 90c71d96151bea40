// kro-render-shot DATA MODEL OUT.png [WIDTH HEIGHT [LOOK]]: draws the model
// of the game-data folder in the original look (or the LOOK word's:
// original, remaster, remastered; the remastered look takes KRO_REMASTER's
// changes), seen from above one side of its bounds, and saves the frame. Exits 1 when anything fails, including a GPU
// error or device loss before the picture is saved.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_assets/model.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_render/lib.hpp"
#include "kro_os/print.hpp"

namespace {

namespace fs = std::filesystem;

// The whole word must be a plain decimal number: "640" gives 640, while "640x" leaves a tail, "-5"
// has no digit first and a value past 32 bits overflows, so each gives none. So do 0 and 8193, the
// values just outside the range.
std::optional<std::uint32_t> parse_size(std::string_view text) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v == 0 || v > 8192) return std::nullopt;
    return v;
}

// Prints and hands back 1, so a failing step in main can report and leave in one statement. A
// wrong count of arguments ends with 2 instead.
int fail(std::string_view message) {
    kro_os::print::err("kro-render-shot: {}", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // argc counts the program's own name, so 4, 6 and 7 stand for 3, 5 and 6 arguments. Five words
    // (a width with no height) are refused here, which lets the code below read argv[4] and
    // argv[5] as a pair.
    if (argc != 4 && argc != 6 && argc != 7) {
        kro_os::print::err("kro-render-shot: {} arguments given, wants 3, 5 or 6", argc - 1);
        kro_os::print::err("usage: kro-render-shot DATA MODEL OUT.png [WIDTH HEIGHT [LOOK]]");
        return 2;
    }
    kro_render::Look look = kro_render::Look::Original;
    if (argc == 7) {
        const auto word = kro_render::parse_look(argv[6]);
        if (!word) return fail(fmt::format("bad look {} (original, remaster or remastered)", argv[6]));
        look = *word;
    }
    std::uint32_t width = 640, height = 480;
    if (argc >= 6) {
        const auto w = parse_size(argv[4]), h = parse_size(argv[5]);
        if (!w || !h) return fail(fmt::format("bad picture size {} x {} (1 to 8192 each)", argv[4], argv[5]));
        width = *w;
        height = *h;
    }
    auto data = kro_assets::GameData::open(argv[1]);
    if (!data) return fail(data.error().to_string());
    const auto library = kro_assets::TextureLibrary::load(*data);
    auto model = kro_assets::load_model(*data, library, argv[2]);
    if (!model) return fail(model.error().to_string());
    // Texture problems are told but do not stop the run; the model is still drawn and saved.
    for (const std::string& problem : kro_assets::texture_problems(*model)) kro_os::print::err("{}", problem);

    auto gpu = kro_render::Gpu::headless();
    if (!gpu) return fail(gpu.error().to_string());
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.look = look;
    // The variable is read for the remastered look alone. A refused change is printed and the
    // drawing goes on, so it does not alter the exit status.
    if (const char* changes = std::getenv("KRO_REMASTER"); changes != nullptr && look == kro_render::Look::Remastered) {
        if (auto done = renderer.settings.apply_overrides(changes); !done)
            kro_os::print::err("KRO_REMASTER: {}", done.error());
    }
    auto uploaded = renderer.upload_model(*gpu, *data, *model);
    if (!uploaded) return fail(uploaded.error().to_string());

    // Seen from above and in front of the middle of its bounds.
    kro_render::Camera camera;
    // A model without bounds gets a cube from -1 to 1, so the camera still has something to aim
    // at.
    const auto bounds = model->bounds().value_or(std::pair{kro_render::Vec3{-1, -1, -1}, kro_render::Vec3{1, 1, 1}});
    const auto& [lo, hi] = bounds;
    const kro_render::Vec3 centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    // Half the box's diagonal: a 2 x 2 x 2 box gives 0.5 * sqrt(12), about 1.73. The floor of 0.01
    // keeps the eye apart from the target, and the near plane above zero, when the bounds shrink
    // to one point.
    const float radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 0.01f);
    camera.target = centre;
    // The eye stands sqrt(1.2² + 1.8²), about 2.16 radii, from the centre. At 60 degrees a sphere
    // of one radius fits from 2 radii on, so the model fits the height of the picture; one
    // narrower than it is high can cut its sides.
    camera.eye = {centre[0], centre[1] + 1.2f * radius, centre[2] - 1.8f * radius};
    camera.fovy = 60.0f * 3.14159265f / 180.0f;
    // Both planes scale with the model. Its sphere lies between about 1.16 and 3.16 radii from the
    // eye, well inside 0.05 to 20.
    camera.near = 0.05f * radius;
    camera.far = 20.0f * radius;

    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu->device(), width, height);
    const kro_render::GpuModel* list[] = {&*uploaded};
    target.render(renderer, *gpu, list, camera);
    auto pixels = target.read(*gpu);
    if (!pixels) return fail(pixels.error().to_string());
    // Asked after the read back and before the file is written, so a fault during the drawing
    // leaves no new picture even when pixels came back.
    if (auto fault = gpu->fault()) return fail(*fault);

    const fs::path out = argv[3];
    if (auto saved = kro_assets::remaster::write_png(out, width, height, *pixels); !saved) return fail(saved.error());
    kro_os::print::out("kro-render-shot: wrote {} ({} x {}, {})", out.string(), width, height, gpu->adapter_name());
    return 0;
}
