// kro-render-shot DATA MODEL OUT.png [WIDTH HEIGHT]: draws the model of the
// game-data folder in the original look, seen from above one side of its
// bounds, and saves the frame. Exits 1 when anything fails, including a GPU
// error or device loss before the picture is saved.

#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <png.h>
#include <unistd.h>

#include "kro_assets/model.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_os/file.hpp"
#include "kro_render/lib.hpp"

namespace {

namespace fs = std::filesystem;

struct PngSink {
    std::vector<std::uint8_t> bytes;
    char error[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->error, sizeof sink->error, "%s", message);
    png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}
void on_png_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + size);
}
void on_png_flush(png_structp) {}

// RGBA8 rows top to bottom as PNG file bytes; false with sink->error set.
bool encode_png(PngSink* sink, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, sink, on_png_write, on_png_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + static_cast<std::size_t>(width) * 4 * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Written beside the target under a name of this process, then moved over it.
std::expected<void, std::string> save(const fs::path& path, std::string_view bytes) {
    fs::path temp = path;
    temp += fmt::format(".tmp-{}", ::getpid());
    if (auto w = kro_os::write_whole(temp, bytes); !w) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return w;
    }
    if (auto r = kro_os::replace(temp, path); !r) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return r;
    }
    return {};
}

std::optional<std::uint32_t> parse_size(std::string_view text) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v == 0 || v > 8192) return std::nullopt;
    return v;
}

int fail(std::string_view message) {
    fmt::print(stderr, "kro-render-shot: {}\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fputs("usage: kro-render-shot DATA MODEL OUT.png [WIDTH HEIGHT]\n", stderr);
        return 2;
    }
    std::uint32_t width = 640, height = 480;
    if (argc == 6) {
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

    auto gpu = kro_render::Gpu::headless();
    if (!gpu) return fail(gpu.error().to_string());
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    auto uploaded = renderer.upload_model(*gpu, *data, *model);
    if (!uploaded) return fail(uploaded.error().to_string());

    // Seen from above and in front of the middle of its bounds.
    kro_render::Camera camera;
    const auto bounds = model->bounds().value_or(std::pair{kro_render::Vec3{-1, -1, -1}, kro_render::Vec3{1, 1, 1}});
    const auto& [lo, hi] = bounds;
    const kro_render::Vec3 centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    const float radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 0.01f);
    camera.target = centre;
    camera.eye = {centre[0], centre[1] + 1.2f * radius, centre[2] - 1.8f * radius};
    camera.fovy = 60.0f * 3.14159265f / 180.0f;
    camera.near = 0.05f * radius;
    camera.far = 20.0f * radius;

    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu->device(), width, height);
    const kro_render::GpuModel* list[] = {&*uploaded};
    target.render(renderer, *gpu, list, camera);
    auto pixels = target.read(*gpu);
    if (!pixels) return fail(pixels.error().to_string());
    if (auto fault = gpu->fault()) return fail(*fault);

    PngSink sink;
    if (!encode_png(&sink, width, height, pixels->data())) return fail(fmt::format("PNG: {}", sink.error));
    const fs::path out = argv[3];
    if (auto saved = save(out, std::string_view(reinterpret_cast<const char*>(sink.bytes.data()), sink.bytes.size()));
        !saved)
        return fail(saved.error());
    fmt::print("kro-render-shot: wrote {} ({} x {}, {})\n", out.string(), width, height, gpu->adapter_name());
    return 0;
}
