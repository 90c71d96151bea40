// Frame times of the original and remastered looks at 1280 x 720 on the machine's GPU
// adapter (the CPU device on the test machines), and the renderer's start.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_assets/model.hpp"
#include "kro_assets/texture.hpp"
#include "kro_render/flags.hpp"
#include "kro_render/lib.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kro_render;

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
constexpr int GRID = 10;  // quads per side of a mesh: 200 triangles

// Creates the adapter on the first call and hands the same one to every benchmark. A failed start
// is remembered too: the optional stays empty, and each caller gets null and skips instead of
// trying again.
kro_render::Gpu* shared_gpu() {
    static std::optional<Gpu> gpu = [] {
        auto g = Gpu::headless();
        return g ? std::optional<Gpu>(std::move(*g)) : std::nullopt;
    }();
    return gpu ? &*gpu : nullptr;
}

// One directory serves the whole process, made on first use. The random suffix keeps two runs at
// the same time from writing into each other's data.
const fs::path& data_root() {
    static const fs::path root = [] {
        std::random_device rd;
        const fs::path r = fs::temp_directory_path() / fmt::format("kro-render-bench-{:08x}", rd());
        fs::create_directories(r);
        return r;
    }();
    return root;
}

// Creates missing parent folders first, as ofstream does not. Binary mode keeps newline bytes in
// the image data from being translated on some platforms.
void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A 4 x 4 texture of one colour shaded across, as the demo stadium has.
std::vector<std::uint8_t> plain_fsh(std::string tag, std::array<std::uint8_t, 4> colour) {
    using namespace kro_testkit;
    // Red drops by 8 per column and blue by 8 per row, so a start of 60 runs 60, 52, 44, 36. Those
    // two channels must start at 24 or more, or the cast to a byte wraps round to a bright value.
    std::vector<std::array<std::uint8_t, 4>> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.push_back({static_cast<std::uint8_t>(colour[0] - x * 8), colour[1],
                              static_cast<std::uint8_t>(colour[2] - y * 8), 255});
    return write_fsh({"SHPI", "G264", {{tag, {fsh_image_block(0x7D, 4, 4, {fsh_pixels_32bit(pixels)})}}}});
}

// A flat grid of GRID x GRID quads facing the camera, in vertex colours.
kro_assets::Mesh grid_mesh(float x0, float y0, float size, std::uint8_t shade) {
    // Neighbouring quads share corners, so the 10 x 10 quads need 11 x 11 = 121 vertices, which is
    // why the vertex loops run up to and including GRID.
    kro_assets::Mesh m;
    const float step = size / GRID;
    for (int r = 0; r <= GRID; ++r)
        for (int c = 0; c <= GRID; ++c) {
            m.positions.push_back({x0 + c * step, y0 + r * step, 0.0f});
            m.uvs.push_back({c / float(GRID), r / float(GRID)});
        }
    // The normals point towards negative z, the side on which the cameras here stand.
    m.normals = std::vector<kro_assets::Vec3>(m.positions.size(), kro_assets::Vec3{0, 0, -1});
    m.colours = std::vector<std::array<std::uint8_t, 4>>(m.positions.size(), {shade, 200, 120, 255});
    for (int r = 0; r < GRID; ++r)
        for (int c = 0; c < GRID; ++c) {
            // a and b are neighbours in one row, d and e the same two columns a row up. For r = 2,
            // c = 3 they are 25, 26, 36 and 37.
            const std::uint32_t a = r * (GRID + 1) + c, b = a + 1, d = a + GRID + 1, e = d + 1;
            // Both triangles use the diagonal a to e and run round in the same direction.
            // Reordering just one of them would make the two face opposite ways.
            for (std::uint32_t i : {a, d, e, a, e, b}) m.indices.push_back(i);
        }
    return m;
}

// Looks along z at the origin. At distance 2 a 60 degree view reaches about 1.15 above and below
// the centre, so a grid from -1 to 1 fits. The far plane grows with the distance.
Camera facing_camera(float distance) {
    Camera cam;
    cam.eye = {0, 0, -distance};
    cam.target = {0, 0, 0};
    cam.fovy = 60.0f * 3.14159265f / 180.0f;
    cam.near = 0.1f;
    cam.far = 10.0f * distance;
    return cam;
}

// Draws and waits for the GPU, so each iteration (its real time, in ms) is
// one whole frame.
void run_frames(benchmark::State& state, const Gpu& gpu, Renderer& renderer, std::span<const GpuModel* const> list,
                const Camera& cam) {
    // The target is made once and one frame is drawn before timing starts, so costs that fall only
    // on the first frame stay out of the result.
    const Offscreen target = Offscreen::create(gpu.device(), WIDTH, HEIGHT);
    target.render(renderer, gpu, list, cam);
    gpu.wait_idle();
    for (auto _ : state) {
        // Submitting work does not wait for it. Without the wait below, an iteration would time
        // little more than recording the commands.
        target.render(renderer, gpu, list, cam);
        if (!gpu.wait_idle()) state.SkipWithError("GPU wait failed");
    }
    // A fault is asked for separately after the loop, so one that did not make a wait fail still
    // marks the run as an error.
    if (auto fault = gpu.fault()) state.SkipWithError(fault->c_str());
}

// N models of M meshes each, spread over the view.
void BM_OriginalLookFrame(benchmark::State& state) {
    Gpu* gpu = shared_gpu();
    if (gpu == nullptr) {
        state.SkipWithError("no graphics adapter");
        return;
    }
    const int models = static_cast<int>(state.range(0));
    const int meshes = static_cast<int>(state.range(1));
    auto data = kro_assets::GameData::open(data_root());
    Renderer renderer = Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    std::vector<GpuModel> uploaded;
    // The smallest square that holds all the models: 16 gives 4 a side, 256 gives 16. A count that
    // is not a square leaves the last cells empty.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(models))));
    for (int n = 0; n < models; ++n) {
        kro_assets::Model model;
        model.key = fmt::format("grid{}", n);
        model.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        model.materials.push_back({});
        model.materials.back().name = "grid";
        // The view from -1 to 1 is split into cells. With 16 models a cell is 0.5 wide, and model
        // 5 sits in column 1, row 1, starting at (-0.5, -0.5).
        const float cell = 2.0f / side;
        const float x0 = -1.0f + cell * (n % side), y0 = -1.0f + cell * (n / side);
        // Each mesh is raised by a fraction of the cell, so the meshes of one model overlap. The
        // shade m * 16 reaches 240 at the sixteenth mesh; more than 16 meshes would wrap it round
        // to 0.
        for (int m = 0; m < meshes; ++m)
            model.meshes.push_back(grid_mesh(x0, y0 + cell * m / meshes, cell * 0.9f, static_cast<std::uint8_t>(m * 16)));
        auto g = renderer.upload_model(*gpu, *data, model);
        if (!g) {
            state.SkipWithError(g.error().to_string().c_str());
            return;
        }
        uploaded.push_back(std::move(*g));
    }
    // The pointers are collected only once every upload is done. Taken inside the loop above, they
    // would dangle as soon as uploaded grew and moved its elements.
    std::vector<const GpuModel*> list;
    for (const GpuModel& g : uploaded) list.push_back(&g);
    run_frames(state, *gpu, renderer, list, facing_camera(2.0f));
    // The largest case comes to 256 x 16 x 200 = 819200 triangles.
    state.SetLabel(fmt::format("{} models x {} meshes, {} triangles", models, meshes, models * meshes * GRID * GRID * 2));
}
BENCHMARK(BM_OriginalLookFrame)
    ->Args({1, 1})
    ->Args({16, 4})
    ->Args({64, 16})
    ->Args({256, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The demo stadium's model: a pitch, stands and a lightmap, textured.
void BM_DemoStadiumFrame(benchmark::State& state) {
    Gpu* gpu = shared_gpu();
    if (gpu == nullptr) {
        state.SkipWithError("no graphics adapter");
        return;
    }
    const fs::path& root = data_root();
    // The names given to the model's quads match the stems of the three texture files written next
    // to it. All four files must be on disk before the data is opened and the texture library
    // loaded.
    write(root / "stadium/demo/gfx/stadium.fpm", kro_testkit::fpm_quads({"pitch", "stands", "LM_Pitch"}));
    write(root / "stadium/demo/gfx/pitch.fsh", plain_fsh("ptch", {60, 160, 60, 255}));
    write(root / "stadium/demo/gfx/stands.fsh", plain_fsh("stnd", {120, 100, 90, 255}));
    write(root / "stadium/demo/gfx/LM_Pitch.fsh", plain_fsh("lmap", {128, 128, 128, 255}));
    auto data = kro_assets::GameData::open(root);
    const auto library = kro_assets::TextureLibrary::load(*data);
    auto model = kro_assets::load_model(*data, library, "stadium/demo/gfx/stadium.fpm");
    if (!model) {
        state.SkipWithError(model.error().to_string().c_str());
        return;
    }
    Renderer renderer = Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    auto g = renderer.upload_model(*gpu, *data, *model);
    if (!g) {
        state.SkipWithError(g.error().to_string().c_str());
        return;
    }
    Camera cam;
    // Stands above and in front of the model and looks down at it, so the view is not edge-on to a
    // flat pitch.
    cam.eye = {2.5f, 3.0f, -4.0f};
    cam.target = {2.5f, 0.0f, 0.5f};
    cam.fovy = 60.0f * 3.14159265f / 180.0f;
    cam.near = 0.1f;
    cam.far = 100.0f;
    // The list holds a pointer to the local g, which therefore has to live until run_frames
    // returns.
    const GpuModel* list[] = {&*g};
    run_frames(state, *gpu, renderer, list, cam);
}
BENCHMARK(BM_DemoStadiumFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of upright grid meshes standing on a floor, facing the camera:
// casters for the sun's shadows and creases for the occlusion.
struct RemasterScene {
    std::vector<GpuModel> uploaded;
    // Points into uploaded. Moving the scene keeps these pointers good, since a moved vector keeps
    // its storage; a copy would still point into the scene it was copied from.
    std::vector<const GpuModel*> list;
    int triangles = 0;
};

// Builds two models, a floor of one mesh and a field holding all the standing ones, and uploads
// both. Returns nothing if either upload fails. With 16 meshes the total is (1 + 16) x 200 = 3400
// triangles.
std::optional<RemasterScene> remaster_scene(Gpu& gpu, Renderer& renderer, int meshes, bool casts) {
    auto data = kro_assets::GameData::open(data_root());
    RemasterScene scene;
    kro_assets::Model floor;
    floor.key = "floor";
    floor.root_matrix = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -1, 0, 1};  // the grid laid flat at y = -1
    floor.materials.push_back({});
    floor.materials.back().name = "floor";
    // The matrix sends a grid point (x, y, 0) to (x, -1, y), so this grid covers x from -20 to 20
    // and z from -5 to 35, and its normals turn to point up. The probe bake's box uses the same
    // extents.
    floor.meshes.push_back(grid_mesh(-20.0f, -5.0f, 40.0f, 90));
    kro_assets::Model field;
    field.key = "field";
    field.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    field.materials.push_back({});
    field.materials.back().name = "field";
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(meshes))));
    for (int m = 0; m < meshes; ++m) {
        // Every mesh starts at y = -1 so that it stands on the floor. With 16 meshes there are 4
        // columns at x = -2, -1, 0 and 1, each 0.75 wide, which leaves gaps between them.
        kro_assets::Mesh g = grid_mesh(-2.0f + 4.0f * (m % side) / side, -1.0f, 3.0f / side, 40);
        // grid_mesh builds at z = 0, so the depth is set afterwards. For 16 meshes the four rows
        // stand at z = 1, 2.5, 4 and 5.5.
        for (auto& p : g.positions) p[2] = 1.0f + 6.0f * static_cast<float>(m / side) / side;
        field.meshes.push_back(std::move(g));
    }
    for (kro_assets::Model* model : {&floor, &field}) {
        auto g = renderer.upload_model(gpu, *data, *model);
        if (!g) return std::nullopt;
        // Set on the uploaded model, and for the floor as well as the field, so with casts false
        // nothing in the scene casts.
        g->casts_shadow = casts;
        scene.triangles += static_cast<int>(model->meshes.size()) * GRID * GRID * 2;
        scene.uploaded.push_back(std::move(*g));
    }
    // Filled last, when uploaded no longer grows and its elements stay where they are.
    for (const GpuModel& g : scene.uploaded) scene.list.push_back(&g);
    return scene;
}

// Looks down from in front of the field, so the floor between the standing meshes is in view along
// with their faces.
Camera remaster_camera() {
    Camera cam;
    cam.eye = {0.0f, 2.0f, -6.0f};
    cam.target = {0.0f, 0.0f, 2.0f};
    cam.fovy = 60.0f * 3.14159265f / 180.0f;
    cam.near = 0.1f;
    cam.far = 200.0f;
    return cam;
}

// A remastered frame at 1280 x 720: three shadow passes, the models into
// the HDR target, the occlusion (arg 0 samples; arg 1 = 0 turns it off)
// and the composite.
void BM_RemasteredFrame(benchmark::State& state) {
    Gpu* gpu = shared_gpu();
    if (gpu == nullptr) {
        state.SkipWithError("no graphics adapter");
        return;
    }
    Renderer renderer = Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.look = Look::Remastered;
    renderer.settings.ao_samples = static_cast<std::uint32_t>(state.range(0));
    // Zero strength is the switch. The sample count above stays set, so the "no occlusion" case
    // differs from the default only in this value.
    if (state.range(1) == 0) renderer.settings.ao_strength = 0.0f;
    auto scene = remaster_scene(*gpu, renderer, 16, true);
    if (!scene) {
        state.SkipWithError("upload failed");
        return;
    }
    run_frames(state, *gpu, renderer, scene->list, remaster_camera());
    state.SetLabel(state.range(1) == 0 ? fmt::format("no occlusion, {} triangles", scene->triangles)
                                       : fmt::format("{} occlusion samples, {} triangles", state.range(0),
                                                     scene->triangles));
}
BENCHMARK(BM_RemasteredFrame)
    ->Args({12, 1})  // the default look
    ->Args({8, 1})
    ->Args({64, 1})
    ->Args({12, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The shadow passes' share of a frame: the same frame with every mesh
// casting (arg 1 = 1) or none (0), over arg 0 standing meshes.
void BM_RemasteredShadowCasters(benchmark::State& state) {
    Gpu* gpu = shared_gpu();
    if (gpu == nullptr) {
        state.SkipWithError("no graphics adapter");
        return;
    }
    Renderer renderer = Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.look = Look::Remastered;
    // Occlusion is off in both halves of each pair, so the difference between casting and not
    // casting is not buried under its cost.
    renderer.settings.ao_strength = 0.0f;
    auto scene = remaster_scene(*gpu, renderer, static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!scene) {
        state.SkipWithError("upload failed");
        return;
    }
    run_frames(state, *gpu, renderer, scene->list, remaster_camera());
    // Reports 0 when nothing casts, although the scene still draws its triangles. With 1024 meshes
    // the casting case reports 1025 x 200 = 205000.
    state.counters["caster_triangles"] = state.range(1) != 0 ? scene->triangles : 0;
    state.SetLabel(fmt::format("{} triangles, {}", scene->triangles, state.range(1) != 0 ? "casting" : "not casting"));
}
BENCHMARK(BM_RemasteredShadowCasters)
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One probe bake over the remastered scene: arg 0 to 2 the counts.
void BM_ProbeBake(benchmark::State& state) {
    Gpu* gpu = shared_gpu();
    if (gpu == nullptr) {
        state.SkipWithError("no graphics adapter");
        return;
    }
    Renderer renderer = Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.look = Look::Remastered;
    auto scene = remaster_scene(*gpu, renderer, 16, true);
    if (!scene) {
        state.SkipWithError("upload failed");
        return;
    }
    // Probes along each axis; the label multiplies them, so 8, 4, 8 means 256.
    const std::array<std::uint32_t, 3> counts = {static_cast<std::uint32_t>(state.range(0)),
                                                 static_cast<std::uint32_t>(state.range(1)),
                                                 static_cast<std::uint32_t>(state.range(2))};
    // The box spans the floor's extents and reaches from its height of -1 up to 4, above the
    // standing meshes. This first bake is not timed, like the first frame in run_frames.
    renderer.bake_probes(*gpu, scene->list, {-20, -1, -5}, {20, 4, 35}, counts);
    gpu->wait_idle();
    for (auto _ : state) {
        renderer.bake_probes(*gpu, scene->list, {-20, -1, -5}, {20, 4, 35}, counts);
        if (!gpu->wait_idle()) state.SkipWithError("GPU wait failed");
    }
    if (auto fault = gpu->fault()) state.SkipWithError(fault->c_str());
    state.SetLabel(fmt::format("{} probes and the sky probe", counts[0] * counts[1] * counts[2]));
}
BENCHMARK(BM_ProbeBake)->Args({2, 2, 2})->Args({8, 4, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

// The cloth of 64 flags rebuilt for one frame.
void BM_FlagsFrame(benchmark::State& state) {
    Flags flags;
    std::string text = "WavyFlags.NumFlags 64\nWavyFlags.Size 4 2\n";
    // Flag i stands at x = 3i, so flag 2 gets "WavyFlags.Pos 2 6 0 2". The indices run from 0 to
    // 63 to agree with the count in the header line and with the mesh calls below.
    for (int i = 0; i < 64; ++i) text += fmt::format("WavyFlags.Pos {} {} 0 {}\nWavyFlags.Texture {} flag\n", i, i * 3, i, i);
    flags.configure(text);
    double t = 0.0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 64; ++i) benchmark::DoNotOptimize(flags.mesh(i, t));
        // Moves on by one frame at 60 Hz, so each iteration asks for the cloth at a new time
        // instead of repeating one result.
        t += 1.0 / 60.0;
    }
}
BENCHMARK(BM_FlagsFrame)->Unit(benchmark::kMicrosecond);

// Renderer::create: the shader, layouts, samplers and all 20 pipelines.
void BM_RendererStartup(benchmark::State& state) {
    Gpu* gpu = shared_gpu();
    if (gpu == nullptr) {
        state.SkipWithError("no graphics adapter");
        return;
    }
    for (auto _ : state) {
        // The renderer is local to the loop body, so its destruction at the end of each pass is
        // timed along with its creation.
        Renderer renderer = Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
        gpu->wait_idle();
        benchmark::DoNotOptimize(renderer.stock_pipelines().size());
    }
}
BENCHMARK(BM_RendererStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
