/*
 * Checks that a picture too large for the device is scaled down and that one past a memory budget
 * is left out, whichever way it reaches the GPU. The first tests take the fitting and the byte
 * counting alone. A table of routes then sends a picture through a model, a disc texture, an
 * overlay and an effect, and expects the same colour and the same kind of message from each. The
 * last tests cover the texel budget of a load and the sharing of one picture by many models. The
 * GPU memory budget is shared by the whole process, so tests that lower its limit put it back.
 */
#include "kro_render/textures.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_render/effects.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/overlay.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace {

using namespace kro_render;
namespace fs = std::filesystem;
using Rgb = std::array<std::uint8_t, 3>;
using Levels = std::vector<std::vector<std::uint8_t>>;

// Channels of 0 and 255 read the same through sRGB and plain targets.
constexpr Rgb PICTURE = {255, 0, 255};
constexpr Rgb WHITE = {255, 255, 255};

std::vector<std::uint8_t> filled(std::uint32_t w, std::uint32_t h, Rgb rgb) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) out[i] = rgb[0], out[i + 1] = rgb[1], out[i + 2] = rgb[2], out[i + 3] = 255;
    return out;
}

// With a chain of levels, the ones too large are dropped and the rest kept. With a single level,
// it is halved until it fits.
TEST(TextureMaker, FitKeepsTheFirstLevelTheDeviceTakesOrHalvesPastTheChain) {
    // The buffer limit is set far above what these cases need, so only max_side decides.
    const DeviceLimits limits{.max_side = 16, .max_layers = 4, .max_buffer = std::uint64_t{1} << 30};
    struct Case {
        const char* what;
        std::uint32_t w, h;
        bool chain;  // all the levels, or the first only
        std::uint32_t fw, fh;
        std::size_t levels;
    };
    // 64 x 4 has 7 levels; 64 and 32 are too wide, so the 5 from 16 x 1 down remain. 37 x 3 has
    // one level and is halved to 18 x 1 and then 9 x 1: odd sides round down, but never below 1.
    const Case cases[] = {
        {"fits", 16, 8, true, 16, 8, 5},
        {"wide with its chain", 64, 4, true, 16, 1, 5},
        {"tall with its chain", 4, 64, true, 1, 16, 5},
        {"wide, one level", 64, 4, false, 16, 1, 1},
        {"tall, one level", 4, 64, false, 1, 16, 1},
        {"odd sides, one level", 37, 3, false, 9, 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> base = filled(c.w, c.h, PICTURE);
        Levels levels = c.chain ? kro_assets::remaster::mip_chain(c.w, c.h, base) : Levels{base};
        const FittedPicture fitted = fit_picture(limits, c.w, c.h, levels);
        EXPECT_EQ(fitted.width, c.fw) << c.what;
        EXPECT_EQ(fitted.height, c.fh) << c.what;
        ASSERT_EQ(fitted.levels.size(), c.levels) << c.what;
        // Checked with ASSERT because the lines after it index into this level.
        ASSERT_EQ(fitted.levels[0].size(), std::size_t{c.fw} * c.fh * 4) << c.what;
        EXPECT_EQ(fitted.levels[0][0], 255) << c.what;
        EXPECT_EQ(fitted.levels[0][1], 0) << c.what;
    }
    // Rows that would pass one buffer count as past the device too.
    const DeviceLimits small_buffer{.max_side = 1024, .max_layers = 4, .max_buffer = 256 * 16};
    // Rows in a copy buffer are padded to 256 bytes, so an 8 texel row of 32 bytes costs 256. 64
    // rows need 16384 bytes and 32 need 8192, both past the limit of 4096; 16 rows fit exactly,
    // which gives 2 x 16.
    const FittedPicture rows = fit_picture(small_buffer, 8, 64, Levels{filled(8, 64, PICTURE)});
    EXPECT_EQ(rows.width, 2u);
    EXPECT_EQ(rows.height, 16u);
    // A level short of its bytes is padded with transparent zeros.
    const FittedPicture padded = fit_picture(limits, 2, 2, Levels{{1, 2, 3, 4}});
    EXPECT_EQ(padded.levels[0], (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Halving averages 2 x 2 boxes.
    const std::vector<std::uint8_t> four = {0, 0, 0, 0, 255, 255, 255, 255, 100, 0, 0, 255, 0, 0, 100, 255};
    // Each channel is the plain mean of four bytes, rounded to nearest: red is 355 / 4 = 88.75, so
    // 89, and alpha 765 / 4 = 191.25, so 191. Colours are not weighted by alpha.
    EXPECT_EQ(halve_rgba(four, 2, 2), (std::vector<std::uint8_t>{89, 64, 89, 191}));
}

TEST(TextureMaker, TheBudgetIsTakenAndGivenBack) {
    GpuBudget& budget = GpuBudget::process();
    // Other objects in the process may already hold memory, so the checks are relative to this
    // amount, and the old limit is kept to be restored.
    const std::uint64_t before = budget.held(), limit = budget.limit();
    budget.set_limit(before + 100);
    {
        auto a = GpuCharge::take(60);
        ASSERT_TRUE(a.has_value());
        // 60 + 41 would be 101, one past the room of 100. The refused charge must leave the budget
        // as it was, for the 40 below has to fit exactly.
        EXPECT_FALSE(GpuCharge::take(41).has_value());
        auto b = GpuCharge::take(40);
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(budget.held(), before + 100);
        // Moving hands the charge over: it is neither counted twice nor given back until the new
        // owner goes.
        GpuCharge moved = std::move(*a);
        EXPECT_EQ(budget.held(), before + 100);
    }
    EXPECT_EQ(budget.held(), before);
    // Without this, later tests in the same process would run under the small limit.
    budget.set_limit(limit);
    // Three levels of 4 x 4, 2 x 2 and 1 x 1 make 21 texels of 4 bytes. In BC7 the 8 x 8 level is
    // 4 blocks of 16 bytes and the 4 x 4 level is 1 block, 80 bytes together.
    EXPECT_EQ(texture_bytes(WGPUTextureFormat_RGBA8Unorm, 4, 4, 1, 3), (16 + 4 + 1) * 4u);
    EXPECT_EQ(texture_bytes(WGPUTextureFormat_BC7RGBAUnorm, 8, 8, 1, 2), 4 * 16u + 16u);
    EXPECT_EQ(device_refusal({.max_side = 16}, {.size = {17, 1, 1}}), "17x1 is more than the device takes");
    // A 16 x 16 picture halves to 8, 4, 2 and 1, which makes 5 levels at most.
    EXPECT_EQ(device_refusal({.max_side = 16}, {.size = {16, 16, 1}, .levels = 6}),
              "6 levels do not fit a 16x16 picture");
    EXPECT_EQ(device_refusal({.max_side = 16}, {.size = {16, 16, 1}, .levels = 5}), std::nullopt);
}

// ---- Every route of a picture to the GPU ----

// A game-data folder holding one disc texture.
struct Disc {
    // The path depends only on the process, so one Disc must be gone before the next is made.
    fs::path root = fs::temp_directory_path() / fmt::format("kro-render-maker-{}", ::getpid());
    // Filled at the end of the constructor, once the texture file is there to be opened.
    std::optional<kro_assets::GameData> data;

    Disc(std::uint32_t w, std::uint32_t h, Rgb rgb) {
        fs::create_directories(root / "tex");
        std::vector<std::array<std::uint8_t, 4>> texels(std::size_t{w} * h, {rgb[0], rgb[1], rgb[2], 255});
        const auto fsh = kro_testkit::write_fsh(
            {"SHPI", "G264", {{"tex0", {kro_testkit::fsh_image_block(0x7D, w, h, {kro_testkit::fsh_pixels_32bit(texels)})}}}});
        std::ofstream(root / "tex" / "pic.fsh", std::ios::binary)
            .write(reinterpret_cast<const char*>(fsh.data()), static_cast<std::streamsize>(fsh.size()));
        data.emplace(std::move(*kro_assets::GameData::open(root)));
    }
    ~Disc() { fs::remove_all(root); }
};

// Faces along -z at z = 5, inside the near and far planes of camera().
kro_assets::Mesh quad_mesh() {
    kro_assets::Mesh m;
    const float s = 3.0f, z = 5.0f;
    m.positions = {{-s, -s, z}, {-s, s, z}, {s, s, z}, {s, -s, z}};
    m.normals = std::vector<Vec3>(4, Vec3{0, 0, -1});
    m.uvs = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

Camera camera() {
    Camera cam;
    cam.fovy = 1.0f;
    cam.near = 0.5f;
    cam.far = 50.0f;
    return cam;
}

// The middle pixel of a square RGBA frame: byte 544 for size 16. A frame that is too short, such
// as the empty one used for a failed read, gives black, which matches neither PICTURE nor WHITE.
Rgb centre(const std::vector<std::uint8_t>& pixels, std::uint32_t size) {
    const std::size_t at = (std::size_t{size / 2} * size + size / 2) * 4;
    if (pixels.size() < at + 3) return {};
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

// The centre of a frame showing the picture through a model the renderer uploads.
Rgb through_model(const Gpu& gpu, const kro_assets::Model& model, const kro_assets::GameData& data) {
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    // Full ambient light and no lamps, so the texture's colour arrives unshaded.
    renderer.ambient = {1, 1, 1};
    renderer.lights = {};
    auto uploaded = renderer.upload_model(gpu, data, model);
    EXPECT_TRUE(uploaded.has_value()) << (uploaded ? "" : uploaded.error().message);
    if (!uploaded) return {};
    const Offscreen target = Offscreen::create(gpu.device(), 16, 16);
    const GpuModel* list[] = {&*uploaded};
    target.render(renderer, gpu, list, camera());
    return centre(target.read(gpu).value_or(std::vector<std::uint8_t>{}), 16);
}

// A material gets an embedded picture, a texture path or neither. With neither it serves as the
// plain model against which the cost of a picture is measured.
kro_assets::Model model_of(std::shared_ptr<const kro_assets::TextureImage> picture, std::optional<std::string> texture) {
    kro_assets::Model m;
    m.key = "quad";
    kro_assets::ModelMaterial mat;
    mat.name = "m0";
    mat.picture = std::move(picture);
    mat.texture = std::move(texture);
    m.materials = {mat};
    m.meshes = {quad_mesh()};
    m.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return m;
}

// One route: shows a w x h orange picture named name, returns the frame's centre.
using Route = std::function<Rgb(const Gpu&, std::uint32_t, std::uint32_t, const std::string&)>;

Rgb model_picture_route(const Gpu& gpu, std::uint32_t w, std::uint32_t h, const std::string& name) {
    auto picture = std::make_shared<kro_assets::TextureImage>();
    picture->name = name;
    picture->width = w;
    picture->height = h;
    picture->levels = kro_assets::remaster::mip_chain(w, h, filled(w, h, PICTURE));
    // upload_model takes game data in any case; this disc's texture is not named by the model.
    Disc unused(1, 1, WHITE);
    return through_model(gpu, model_of(picture, std::nullopt), *unused.data);
}

// The name is ignored, since the message names the path in the game data. The table therefore has
// to give tex/pic.fsh, the file that Disc writes.
Rgb disc_texture_route(const Gpu& gpu, std::uint32_t w, std::uint32_t h, const std::string&) {
    Disc disc(w, h, PICTURE);
    return through_model(gpu, model_of(nullptr, std::string("tex/pic.fsh")), *disc.data);
}

Rgb overlay_route(const Gpu& gpu, std::uint32_t w, std::uint32_t h, const std::string& name) {
    Overlay overlay = Overlay::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8Unorm);
    auto set = overlay.set_texture(gpu, 3, w, h, filled(w, h, PICTURE), name);
    EXPECT_TRUE(set.has_value());
    OverlayQuad q;
    // The quad finds its picture by this key, the same one given to set_texture.
    q.key = 3;
    const std::array<std::array<float, 4>, 4> corners = {{{0, 512, 0, 1}, {512, 512, 1, 1}, {0, 0, 0, 0}, {512, 0, 1, 0}}};
    for (int i = 0; i < 4; ++i) q.corners[i] = {corners[i][0], corners[i][1], corners[i][2], corners[i][3]};
    const OverlayTarget target = OverlayTarget::create(gpu.device(), 16, 16);
    overlay.draw(gpu, target.view.get(), std::array<double, 4>{0, 0, 0, 1}, {&q, 1});
    return centre(target.read(gpu).value_or(std::vector<std::uint8_t>{}), 16);
}

Rgb effects_route(const Gpu& gpu, std::uint32_t w, std::uint32_t h, const std::string& name) {
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.clear_colour = {0, 0, 0, 1};
    Effects effects = Effects::create(gpu, WGPUTextureFormat_RGBA8UnormSrgb);
    effects.set_texture(gpu, 4, w, h, Levels{filled(w, h, PICTURE)}, name);
    EffectQuad q;
    q.key = 4;
    q.blend = 1;  // copy
    const std::array<std::array<float, 3>, 4> corners = {{{-3, 3, 5}, {3, 3, 5}, {-3, -3, 5}, {3, -3, 5}}};
    const std::array<std::array<float, 2>, 4> uvs = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    for (int i = 0; i < 4; ++i) q.corners[i] = {corners[i], uvs[i], {1, 1, 1, 1}};
    const Offscreen target = Offscreen::create(gpu.device(), 16, 16);
    // Draws an empty frame first: the effects go on top of its colour and use its depth, so both
    // must have been cleared.
    target.render(renderer, gpu, {}, camera());
    effects.draw(gpu, target.view.get(), target.depth.get(), 16, 16, camera(), {&q, 1});
    return centre(target.read(gpu).value_or(std::vector<std::uint8_t>{}), 16);
}

struct RouteCase {
    const char* what;
    Route route;
    std::uint32_t w, h;
    const char* name;  // as its line names it
};

// The sides are chosen to halve evenly: 20000 x 4 becomes 10000 x 2 and then 5000 x 1. Past that
// the height would stay at 1 and the exact aspect check below would fail.
std::vector<RouteCase> route_cases() {
    return {
        {"a model's picture, wide", model_picture_route, 65536, 256, "scenery.glb#wide"},
        {"a model's picture, tall", model_picture_route, 256, 65536, "scenery.glb#tall"},
        {"a disc texture (the pitch)", disc_texture_route, 20000, 4, "tex/pic.fsh"},
        {"a 2D picture (the HUD)", overlay_route, 20000, 4, "root/HUD/wide.fsh"},
        {"an effect's picture", effects_route, 20000, 4, "fx/fx_spark.fsh"},
    };
}

void expect_colour(Rgb got, Rgb want, const std::string& what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 3) << what << " channel " << k;
}

// The size a picture past the device is drawn at: halved until it fits.
std::array<std::uint32_t, 2> fitted_size(const Gpu& gpu, std::uint32_t w, std::uint32_t h) {
    // Only the resulting size is wanted, so 4 bytes stand for the whole picture; fit_picture pads
    // a short level with zeros.
    const FittedPicture f = fit_picture(device_limits(gpu.device()), w, h, Levels{std::vector<std::uint8_t>(4)});
    return {f.width, f.height};
}

TEST(TextureMaker, PicturesPastTheDeviceAreDrawnScaledDownOnEveryRoute) {
    KRO_REQUIRE_GPU(gpu);
    const std::uint32_t side = device_limits(gpu.device()).max_side;
    for (const RouteCase& c : route_cases()) {
        testing::internal::CaptureStderr();
        const Rgb shown = c.route(gpu, c.w, c.h, c.name);
        const std::string err = testing::internal::GetCapturedStderr();
        expect_colour(shown, PICTURE, c.what);
        // The limit is the device's own, so a device with larger textures may draw a picture
        // whole. It must then print nothing.
        if (c.w > side || c.h > side) {
            const auto [fw, fh] = fitted_size(gpu, c.w, c.h);
            EXPECT_LE(std::max(fw, fh), side) << c.what;
            // Compares the two aspects by cross-multiplying in 64 bits, free of rounding and
            // overflow.
            EXPECT_EQ(std::uint64_t{c.w} * fh, std::uint64_t{c.h} * fw) << c.what << ": the aspect is kept";
            EXPECT_EQ(err, fmt::format("{}: {}x{} is scaled down to fit the device: drawn at {}x{}\n", c.name, c.w, c.h,
                                       fw, fh))
                << c.what;
        } else {
            EXPECT_EQ(err, "") << c.what;
        }
    }
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// The picture is small enough for the device this time, so only the lack of memory can keep it
// out.
TEST(TextureMaker, PicturesPastTheGpuMemoryAreLeftOutForTheStandIn) {
    KRO_REQUIRE_GPU(gpu);
    GpuBudget& budget = GpuBudget::process();
    const std::uint64_t limit = budget.limit();
    for (const RouteCase& c : route_cases()) {
        // Room for a model's buffers and the passes' own texels, not for the picture.
        budget.set_limit(budget.held() + 512);
        testing::internal::CaptureStderr();
        const Rgb shown = c.route(gpu, 64, 4, c.name);
        const std::string err = testing::internal::GetCapturedStderr();
        // Put back before the checks, so the low limit covers nothing but the route itself.
        budget.set_limit(limit);
        expect_colour(shown, WHITE, c.what);
        EXPECT_TRUE(err.starts_with(fmt::format("{}: 64x4 would take the GPU memory of pictures past ", c.name)))
            << c.what << ": " << err;
        EXPECT_TRUE(err.ends_with(" bytes; a white stand-in is drawn\n")) << c.what << ": " << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": " << err;
    }
    EXPECT_EQ(gpu.fault(), std::nullopt);
}


TEST(TextureMaker, ALoadsBudgetOfGpuTexelsHoldsItsPictures) {
    KRO_REQUIRE_GPU(gpu);
    kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
    // Room for one picture of 8 x 8, which is 64 texels, but not for two, which are 128.
    limits[kro_formats::LoadCost::GpuTexels] = 100;
    std::vector<std::string> said;
    kro_formats::LoadBudget load("the match", limits, [&](std::string_view line) { said.emplace_back(line); });
    const kro_formats::LoadBudget::Scope scope(load);
    const std::vector<std::uint8_t> small = filled(8, 8, PICTURE), big = filled(8, 8, PICTURE);
    const Levels small_levels{small}, big_levels{big};
    const auto first = make_picture(gpu.device(), gpu.queue(),
                                    {.label = "first.fsh", .width = 8, .height = 8, .levels = small_levels});
    EXPECT_TRUE(first.texture);
    EXPECT_FALSE(first.line);
    const auto second = make_picture(gpu.device(), gpu.queue(),
                                     {.label = "second.fsh", .width = 8, .height = 8, .levels = big_levels});
    EXPECT_FALSE(second.texture) << "64 more texels would pass the load's 100";
    // make_picture has no line of its own when the load's budget refuses, since the budget has
    // already reported it through the sink. Printing both would tell it twice.
    EXPECT_FALSE(second.line) << "the load's budget says why";
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("second.fsh: left out: the match ")) << said[0];
    // The refused picture is not counted.
    EXPECT_EQ(load.used(kro_formats::LoadCost::GpuTexels), 64u);
}

// The glbs of a scene showing one embedded picture carry one decoded
// picture; their models share one texture of it, which takes the GPU memory
// and the load's texels of one picture, and a picture the maker leaves out
// is told once for all of them.
TEST(TextureMaker, ModelsSharingAPictureMakeOneTexture) {
    KRO_REQUIRE_GPU(gpu);
    constexpr std::size_t MODELS = 40;
    constexpr std::uint32_t SIDE = 64;
    // Each model holds this same pointer, so sharing can go by the picture object.
    auto picture = std::make_shared<kro_assets::TextureImage>();
    picture->name = "stand.glb#crowd";
    picture->width = picture->height = SIDE;
    picture->levels = kro_assets::remaster::mip_chain(SIDE, SIDE, filled(SIDE, SIDE, PICTURE));
    // The memory covers the whole chain: 7 levels from 64 x 64 down to 1 x 1, 5461 texels or 21844
    // bytes. The load's texels below count the first level only, 4096.
    const std::uint64_t picture_bytes =
        texture_bytes(WGPUTextureFormat_RGBA8Unorm, SIDE, SIDE, 1, static_cast<std::uint32_t>(picture->levels.size()));
    Disc unused(1, 1, WHITE);
    GpuBudget& budget = GpuBudget::process();
    struct Case {
        const char* what;
        std::uint64_t load_texels;  // the load's GPU texels
        bool drawn;
    };
    for (const Case c : {Case{"within the load", kro_formats::LoadLimits::game()[kro_formats::LoadCost::GpuTexels], true},
                         Case{"past the load's texels", 100, false}}) {
        Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
        kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
        limits[kro_formats::LoadCost::GpuTexels] = c.load_texels;
        // Declared before the budget, whose sink writes into it.
        std::vector<std::string> said;
        kro_formats::LoadBudget load("the scene", limits, [&](std::string_view line) { said.emplace_back(line); });
        const kro_formats::LoadBudget::Scope scope(load);
        // The same models without the picture: what their meshes take.
        const std::uint64_t before = budget.held();
        std::vector<GpuModel> plain, shown;
        for (std::size_t i = 0; i < MODELS; ++i)
            plain.push_back(*renderer.upload_model(gpu, *unused.data, model_of(nullptr, std::nullopt)));
        // The plain models stay alive, so this amount remains in the totals below and has to be
        // taken off again.
        const std::uint64_t meshes = budget.held() - before;
        for (std::size_t i = 0; i < MODELS; ++i) {
            auto model = renderer.upload_model(gpu, *unused.data, model_of(picture, std::nullopt));
            ASSERT_TRUE(model.has_value()) << c.what;
            shown.push_back(std::move(*model));
        }
        // What is left are the meshes of the 40 shown models, equal to those of the plain ones,
        // plus one picture or none. A texture made for each model would add 40 pictures.
        EXPECT_EQ(budget.held() - before - meshes, meshes + (c.drawn ? picture_bytes : 0)) << c.what;
        EXPECT_EQ(load.used(kro_formats::LoadCost::GpuTexels), c.drawn ? std::uint64_t{SIDE} * SIDE : 0) << c.what;
        for (const GpuModel& m : shown) {
            EXPECT_EQ(m.materials[0].texture, shown[0].materials[0].texture) << c.what;
            EXPECT_EQ(m.materials[0].texture == renderer.white(), !c.drawn) << c.what;
        }
        // One line for 40 models, so the refusal is remembered for the picture and not repeated at
        // each upload.
        ASSERT_EQ(said.size(), c.drawn ? 0u : 1u) << c.what;
        if (!c.drawn) EXPECT_TRUE(said[0].starts_with("stand.glb#crowd: left out: the scene ")) << said[0];
        // The texture goes with the last model showing it.
        if (c.drawn) {
            // The renderer is still alive here, so the check also proves that it does not keep the
            // texture once no model shows it.
            shown.clear();
            EXPECT_EQ(budget.held() - before, meshes) << c.what;
        }
    }
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

}  // namespace
