/*
 * Follows textures from files on disk to pixels, and counts how often each picture is made on the
 * way. The first tests check plain decisions without a GPU: when BC7 is used and which flip-book
 * frame a time selects. The others write tiny disc textures and PNG replacements into a temporary
 * folder, open it as game data, and load or draw them through a Renderer. What was shown is judged
 * by the centre pixel of a small offscreen frame; what was shared or charged is judged by texture
 * addresses, budget counters and the lines printed. Each GPU test ends by checking that the device
 * reported no fault.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/textures.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace {

using namespace kro_render;
using kro_assets::Mesh;
using kro_assets::Model;
using kro_assets::ModelMaterial;
using kro_assets::StageAnim;
namespace fs = std::filesystem;
using Rgb = std::array<std::uint8_t, 3>;

// BC7 stores blocks of 4 x 4 texels, so both sides must be multiples of 4, besides the device
// supporting it and compression being switched on.
TEST(TextureUpload, Bc7OnlyForLargeBlockSizedPicturesWhenAllowed) {
    struct Case {
        bool has_bc, compress;
        std::uint32_t w, h;
        bool bc7;
    };
    // Size counts by area, not by side: 256 x 256 and 128 x 512 both hold 65536 texels and pass,
    // while 252 x 256 holds 64512 and does not. 250 x 300 and 65536 x 2 are large enough but have
    // a side that is no multiple of 4.
    const Case cases[] = {
        {true, true, 256, 256, true},  {true, true, 128, 512, true},   {true, true, 252, 256, false},
        {true, true, 250, 300, false}, {true, false, 1024, 1024, false}, {false, true, 1024, 1024, false},
        {true, true, 4, 65536, true},  {true, true, 65536, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uses_bc7(c.has_bc, c.compress, c.w, c.h), c.bc7) << c.w << "x" << c.h << " bc " << c.has_bc
                                                                    << " on " << c.compress;
}

// The frame is time times rate, cut to a whole number and wrapped by the frame count: 1.5 s at 2
// frames a second is frame 3, and 2.0 s is 4, which wraps to 0. Negative and NaN times give frame
// 0.
TEST(TextureAnimation, FlipBookFrameAtTime) {
    StageAnim four;
    four.frames = {"a", "b", "c", "d"};
    four.rate = 2.0f;
    EXPECT_EQ(flip_book_frame(four, 4, 1.5f), 3u);
    EXPECT_EQ(flip_book_frame(four, 4, 2.0f), 0u);
    EXPECT_EQ(flip_book_frame(four, 4, -3.0f), 0u);
    EXPECT_EQ(flip_book_frame(four, 4, NAN), 0u);
    EXPECT_EQ(flip_book_frame(four, 4, 1e30f), 3u);  // the count saturates at 2^64 - 1
    EXPECT_EQ(flip_book_frame(four, 2, 1.5f), std::nullopt);  // frame 3 has no bind group
    // With a single frame any count wraps to 0, here 35 modulo 1, but there must still be a bind
    // group for it: with none the answer is nullopt, not 0.
    StageAnim one;
    one.frames = {"a"};
    one.rate = 5.0f;
    EXPECT_EQ(flip_book_frame(one, 1, 7.0f), 0u);
    EXPECT_EQ(flip_book_frame(one, 0, 7.0f), std::nullopt);
    // A rate of 0 holds the first frame at any time.
    StageAnim still = four;
    still.rate = 0.0f;
    EXPECT_EQ(flip_book_frame(still, 4, 9.0f), 0u);
}

// A game-data folder of 1 x 1 disc textures of the given colours.
struct Fixture {
    // The process id keeps test programs running side by side apart. Within one process the path
    // is the same each time, so only one Fixture may be alive at once.
    fs::path root = fs::temp_directory_path() / fmt::format("kro-render-textures-{}", ::getpid());
    // Optional because the folder can be opened only after the constructor body has written the
    // files into it.
    std::optional<kro_assets::GameData> data;

    explicit Fixture(std::span<const std::pair<std::string, Rgb>> textures) {
        fs::create_directories(root / "tex");
        for (const auto& [name, rgb] : textures) {
            const std::vector<std::array<std::uint8_t, 4>> texel = {{rgb[0], rgb[1], rgb[2], 255}};
            const auto fsh = kro_testkit::write_fsh(
                {"SHPI", "G264", {{"tex0", {kro_testkit::fsh_image_block(0x7D, 1, 1, {kro_testkit::fsh_pixels_32bit(texel)})}}}});
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before GameData::open below looks at the folder.
            std::ofstream(root / "tex" / (name + ".fsh"), std::ios::binary)
                .write(reinterpret_cast<const char*>(fsh.data()), static_cast<std::streamsize>(fsh.size()));
        }
        data.emplace(std::move(*kro_assets::GameData::open(root)));
    }
    // Also takes the pictures, lists and links that tests add under root.
    ~Fixture() { fs::remove_all(root); }
};

// A square at z = 5, between the near plane of 0.5 and the far plane of 50 that centre_colour
// sets. Its normals point along -z, and v runs from 0 at the top edge to 1 at the bottom.
Mesh quad() {
    Mesh m;
    const float s = 3.0f, z = 5.0f;
    m.positions = {{-s, -s, z}, {-s, s, z}, {s, s, z}, {s, -s, z}};
    m.normals = std::vector<Vec3>(4, Vec3{0, 0, -1});
    m.uvs = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// The material's name and its texture are separate: retexturing finds the material by name, while
// the texture path is what it shows to begin with.
Model textured_quad(std::string material_name, std::string texture) {
    Model m;
    m.key = "quad";
    ModelMaterial mat;
    mat.name = std::move(material_name);
    mat.texture = std::move(texture);
    m.materials = {mat};
    m.meshes = {quad()};
    // The identity matrix, so the quad stays where quad() put it.
    m.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return m;
}

// Draws the model alone into a fresh 16 x 16 target and returns the RGB of the middle pixel. It
// checks with EXPECT and then returns black on a failed read, because ASSERT cannot be used in a
// function that returns a value.
Rgb centre_colour(const Gpu& gpu, Renderer& renderer, const GpuModel& model) {
    Camera cam;
    cam.fovy = 1.0f;
    cam.near = 0.5f;
    cam.far = 50.0f;
    const Offscreen target = Offscreen::create(gpu.device(), 16, 16);
    const GpuModel* list[] = {&model};
    target.render(renderer, gpu, list, cam);
    auto pixels = target.read(gpu);
    EXPECT_TRUE(pixels.has_value());
    if (!pixels) return {};
    // Row 8, column 8, at 4 bytes a pixel: (8 * 16 + 8) * 4 = 544.
    const std::size_t at = (8 * 16 + 8) * 4;
    return {(*pixels)[at], (*pixels)[at + 1], (*pixels)[at + 2]};
}

// A difference of 3 out of 255 is let through, since the colours pass through sRGB conversion and,
// for one picture, through BC7, which is lossy.
void expect_near(Rgb got, Rgb want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 3) << what << " channel " << k;
}

// One model goes through animation, retexturing and animation again, and each step depends on the
// state the one before it left behind.
TEST(TextureAnimation, FlipBookShowsItsFrameAndRetexturingMatchesNamesWithoutCase) {
    KRO_REQUIRE_GPU(gpu);
    const std::pair<std::string, Rgb> textures[] = {
        {"own", {255, 255, 255}}, {"red", {255, 0, 0}}, {"green", {0, 255, 0}}, {"blue", {0, 0, 255}},
        {"yellow", {255, 255, 0}}};
    Fixture f(textures);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    // Full ambient light and no lamps, so the pixel read back is the texture's colour without
    // shading.
    renderer.ambient = {1, 1, 1};
    renderer.lights = {};
    auto model = renderer.upload_model(gpu, *f.data, textured_quad("Board", "tex/own.fsh"));
    ASSERT_TRUE(model.has_value());

    StageAnim stage;
    stage.frames = {"tex/red.fsh", "tex/green.fsh", "tex/missing.fsh", "tex/blue.fsh"};
    stage.rate = 2.0f;
    // One source for each frame, in the order of stage.frames. The third file is not in the
    // fixture, yet the animation still gets four frames, so the timing of the others does not
    // shift.
    const std::optional<std::string> sources[] = {"tex/red.fsh", "tex/green.fsh", "tex/missing.fsh", "tex/blue.fsh"};
    model->replace_mesh_textures(renderer, gpu, *f.data, 0, stage, sources);
    model->replace_mesh_textures(renderer, gpu, *f.data, 7, stage, sources);  // out of range: nothing
    ASSERT_TRUE(model->materials[0].animation.has_value());
    EXPECT_EQ(model->materials[0].animation->frames.size(), 4u);

    struct Step {
        float t;
        Rgb colour;
    };
    // At 2 frames a second these times select frames 3, 0, 1, 2 and 0. Frame 2 is the missing file
    // and shows white, which is also the colour of the quad's own texture. The last step has to
    // leave the quad red, because the check after the failed retexture expects that colour.
    for (const Step& s : {Step{1.5f, {0, 0, 255}}, Step{2.0f, {255, 0, 0}}, Step{0.5f, {0, 255, 0}},
                          Step{1.0f, {255, 255, 255}}, Step{-1.0f, {255, 0, 0}}}) {
        model->animate_textures(gpu, s.t);
        expect_near(centre_colour(gpu, renderer, *model), s.colour, fmt::format("t = {}", s.t).c_str());
    }

    // Three outcomes are told apart: false when no material has the name, an error when the
    // texture cannot be found, and true when a material was changed. Neither of the first two may
    // alter what is drawn.
    auto none = renderer.retexture_materials(gpu, *f.data, *model, "nothing", std::string("tex/yellow.fsh"));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none);
    auto bad = renderer.retexture_materials(gpu, *f.data, *model, "board", std::string("tex/gone.fsh"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().to_string(), "tex/gone.fsh: not found in the game data");
    expect_near(centre_colour(gpu, renderer, *model), {255, 0, 0}, "unchanged after a failed retexture");
    auto yes = renderer.retexture_materials(gpu, *f.data, *model, "bOARD", std::string("tex/yellow.fsh"));
    ASSERT_TRUE(yes.has_value());
    EXPECT_TRUE(*yes);
    expect_near(centre_colour(gpu, renderer, *model), {255, 255, 0}, "retextured");
    // Passing no texture puts the material's own one back. value_or(false) makes an error and an
    // unmatched name both fail here.
    ASSERT_TRUE(renderer.retexture_materials(gpu, *f.data, *model, "Board", std::nullopt).value_or(false));
    expect_near(centre_colour(gpu, renderer, *model), {255, 255, 255}, "own texture again");
    // The animation takes over again at its next step.
    model->animate_textures(gpu, 1.5f);
    expect_near(centre_colour(gpu, renderer, *model), {0, 0, 255}, "animation again");
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// A stage with one frame and a rate of 0 has no picture to flip, but its UV animation must still
// reach the material's uniform.
TEST(TextureAnimation, UvMatrixIsWrittenEvenForOneFrame) {
    KRO_REQUIRE_GPU(gpu);
    const std::pair<std::string, Rgb> textures[] = {{"own", {255, 255, 255}}};
    Fixture f(textures);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    auto model = renderer.upload_model(gpu, *f.data, textured_quad("m", "tex/own.fsh"));
    ASSERT_TRUE(model.has_value());
    StageAnim stage;
    stage.frames = {"tex/own.fsh"};
    stage.rate = 0.0f;
    // Scrolls on both axes by different amounts, so that a mix-up of the two rows in the uniform
    // would show.
    kro_assets::UvAnim scroll;
    scroll.kind = kro_assets::UvAnimKind::Scroll;
    scroll.on_u = true;
    scroll.on_v = true;
    scroll.a = 0.25f;
    scroll.b = 0.5f;
    stage.uv = {scroll};
    const std::optional<std::string> sources[] = {std::nullopt};
    model->replace_mesh_textures(renderer, gpu, *f.data, 0, stage, sources);
    model->animate_textures(gpu, 2.0f);
    // The six values are two rows of three. Each row is stored in a four-float vector of the
    // uniform, with 0 in the last place.
    const auto uv = kro_assets::uv_transform_at(stage, 2.0f);
    const MaterialUniform& u = model->materials[0].uniform;
    EXPECT_EQ(u.uv_u, (std::array<float, 4>{uv[0], uv[1], uv[2], 0.0f}));
    EXPECT_EQ(u.uv_v, (std::array<float, 4>{uv[3], uv[4], uv[5], 0.0f}));
    EXPECT_EQ(u.flags[0], 1u);
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// Runs the same pack with compression on and off. The large picture may become BC7, the small one
// stays RGBA8, and the unreadable one falls back to the disc.
TEST(TextureUpload, PackReplacementsAsBc7OrRgba8AndBrokenPngsFallBack) {
    KRO_REQUIRE_GPU(gpu);
    // Both disc textures are blue, so an orange quad proves that the replacement was drawn.
    const std::pair<std::string, Rgb> textures[] = {{"own", {0, 0, 255}}, {"small", {0, 0, 255}}};
    Fixture f(textures);
    // 256 x 256 of one orange, 64 x 64 of green, and a file that is no PNG.
    std::vector<std::uint8_t> big(256 * 256 * 4), small(64 * 64 * 4);
    for (std::size_t i = 0; i < big.size(); i += 4) big[i] = 255, big[i + 1] = 128, big[i + 2] = 0, big[i + 3] = 255;
    // Only green and alpha are set; red and blue stay 0 from the vector's initialisation.
    for (std::size_t i = 0; i < small.size(); i += 4) small[i + 1] = 255, small[i + 3] = 255;
    ASSERT_TRUE(kro_assets::remaster::write_png(f.root / "big.png", 256, 256, big).has_value());
    ASSERT_TRUE(kro_assets::remaster::write_png(f.root / "small.png", 64, 64, small).has_value());
    // The list maps this file to tex/broken.fsh, which the fixture does not write, so both the
    // replacement and the fallback to the disc fail.
    std::ofstream(f.root / "broken.png") << "not a picture";
    std::ofstream(f.root / "textures.txt") << "big.png = tex/own.fsh\nsmall.png = tex/small.fsh\n"
                                              "broken.png = tex/broken.fsh\n";
    auto list = kro_assets::TextureList::parse_in_pack(f.root / "textures.txt", f.root);
    ASSERT_TRUE(list.has_value()) << list.error();

    for (bool compress : {true, false}) {
        // A new renderer for each setting, so that no texture made under the other one is reused.
        Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
        renderer.ambient = {1, 1, 1};
        renderer.lights = {};
        renderer.replacements = *list;
        renderer.compression.on = compress;
        auto big_tex = renderer.load_texture(gpu, *f.data, "tex/own.fsh");
        auto small_tex = renderer.load_texture(gpu, *f.data, "tex/small.fsh");
        ASSERT_TRUE(big_tex && small_tex);
        // Compression is a request: on a device without BC formats the same picture is expected as
        // RGBA8, and the test still passes.
        const bool bc7 = compress && gpu.has_bc();
        EXPECT_EQ((*big_tex)->format, bc7 ? WGPUTextureFormat_BC7RGBAUnormSrgb : WGPUTextureFormat_RGBA8UnormSrgb);
        EXPECT_EQ((*small_tex)->format, WGPUTextureFormat_RGBA8UnormSrgb);
        EXPECT_FALSE((*big_tex)->translucent);
        auto model = renderer.upload_model(gpu, *f.data, textured_quad("m", "tex/own.fsh"));
        ASSERT_TRUE(model.has_value());
        expect_near(centre_colour(gpu, renderer, *model), {255, 128, 0}, bc7 ? "bc7 picture" : "rgba8 picture");
        // Only this load runs under the capture, so its warning can be checked alone.
        testing::internal::CaptureStderr();
        auto broken = renderer.load_texture(gpu, *f.data, "tex/broken.fsh");
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(broken.has_value());  // no disc texture behind it either
        EXPECT_EQ(broken.error().to_string(), "tex/broken.fsh: not found in the game data");
        EXPECT_TRUE(err.ends_with("; the disc's texture is drawn\n")) << err;
        // The first newline is also the last character, so exactly one line was printed.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// A replacement wider than the device's textures is drawn a whole mip level
// or more down, with one line; five texture names on it decode it once and
// share one texture.
TEST(TextureUpload, ReplacementPastTheDeviceIsScaledDownAndDecodedOnce) {
    KRO_REQUIRE_GPU(gpu);
    WGPULimits limits{};
    ASSERT_EQ(wgpuDeviceGetLimits(gpu.device(), &limits), WGPUStatus_Success);
    // Twice the device's widest texture and 2 high, so one halving makes it fit: with a limit of
    // 8192, 16384 x 2 becomes 8192 x 1.
    const std::uint32_t w = limits.maxTextureDimension2D * 2, h = 2;
    // Only tex/a.fsh exists on the disc. The names b to e are found through the list alone.
    const std::pair<std::string, Rgb> textures[] = {{"a", {0, 0, 255}}};
    Fixture f(textures);
    std::vector<std::uint8_t> wide(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < wide.size(); i += 4) wide[i] = 255, wide[i + 1] = 128, wide[i + 2] = 0, wide[i + 3] = 255;
    ASSERT_TRUE(kro_assets::remaster::write_png(f.root / "wide.png", w, h, wide).has_value());
    // A line may name several textures after the picture, as the last one does, and a picture may
    // appear on several lines.
    std::ofstream(f.root / "textures.txt") << "wide.png = tex/a.fsh\nwide.png = tex/b.fsh\nwide.png = tex/c.fsh\n"
                                              "wide.png = tex/d.fsh tex/e.fsh\n";
    auto list = kro_assets::TextureList::parse_in_pack(f.root / "textures.txt", f.root);
    ASSERT_TRUE(list.has_value()) << list.error();
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.ambient = {1, 1, 1};
    renderer.lights = {};
    renderer.replacements = *list;
    testing::internal::CaptureStderr();
    // Collects addresses: one entry after five loads means that each name got the same texture
    // object.
    std::set<const GpuTexture*> distinct;
    for (const char* name : {"tex/a.fsh", "tex/b.fsh", "tex/c.fsh", "tex/d.fsh", "tex/e.fsh"}) {
        auto texture = renderer.load_texture(gpu, *f.data, name);
        ASSERT_TRUE(texture.has_value()) << name << ": " << texture.error().to_string();
        distinct.insert(texture->get());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(distinct.size(), 1u);
    // Comparing the whole capture, not just looking for the text, also proves that the line was
    // printed once and not once for each name.
    EXPECT_EQ(err, fmt::format("{}: {}x{} is scaled down to fit the device: drawn at {}x1\n", (f.root / "wide.png").string(),
                               w, h, w / 2));
    auto model = renderer.upload_model(gpu, *f.data, textured_quad("m", "tex/a.fsh"));
    ASSERT_TRUE(model.has_value());
    expect_near(centre_colour(gpu, renderer, *model), {255, 128, 0}, "the scaled-down picture");
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// One picture named in many spellings of its path, through links and hard
// links, is one file: decoded, charged and uploaded once, whether it is a
// pack's replacement or a disc texture, and however many texture names
// lead to it. The GPU memory held is the measure: that of one picture.
TEST(TextureUpload, OnePictureInManySpellingsAndLinksIsUploadedOnce) {
    KRO_REQUIRE_GPU(gpu);
    const std::pair<std::string, Rgb> textures[] = {{"grass", {0, 200, 0}}};
    Fixture f(textures);
    std::vector<std::uint8_t> orange(std::size_t{256} * 256 * 4);
    for (std::size_t i = 0; i < orange.size(); i += 4) orange[i] = 255, orange[i + 1] = 128, orange[i + 3] = 255;
    // The sub folder holds nothing, but it must exist for the spellings that go through
    // pics/sub/.. to resolve.
    fs::create_directories(f.root / "pics/sub");
    ASSERT_TRUE(kro_assets::remaster::write_png(f.root / "pics/orange.png", 256, 256, orange).has_value());
    // A relative link target is resolved from the folder that holds the link, hence no pics/ in
    // front of it.
    fs::create_symlink("orange.png", f.root / "pics/link.png");
    fs::create_hard_link(f.root / "pics/orange.png", f.root / "pics/hard.png");
    // The disc texture under another name: a hard link.
    fs::create_hard_link(f.root / "tex/grass.fsh", f.root / "tex/grass_hard.fsh");
    // The first five differ only in how the path is written. The others reach the picture through
    // a symbolic or a hard link, and a hard link has a path of its own that no tidying of the text
    // turns into the original.
    const char* spellings[] = {"pics/orange.png", "./pics/orange.png", "pics/./orange.png", "pics/sub/../orange.png",
                               "pics//orange.png", "pics/link.png", "pics/hard.png", "./pics/sub/../link.png"};
    // 512 names over 8 spellings, so each spelling is used by 64 textures.
    constexpr std::size_t NAMES = 512;
    std::string list_text;
    for (std::size_t i = 0; i < NAMES; ++i)
        list_text += fmt::format("{} = tex/r{}.fsh\n", spellings[i % std::size(spellings)], i);
    std::ofstream(f.root / "textures.txt") << list_text;
    auto list = kro_assets::TextureList::parse_in_pack(f.root / "textures.txt", f.root);
    ASSERT_TRUE(list.has_value()) << list.error();
    // Opened again now that the hard-linked texture exists; the fixture's own data was opened
    // before it was made.
    auto data = kro_assets::GameData::open(f.root);
    ASSERT_TRUE(data.has_value());

    struct Case {
        const char* what;
        std::vector<std::string> names;  // texture names, all leading to one file
        std::uint64_t bytes;             // what one upload of it holds at least
    };
    std::vector<std::string> replaced, disc;
    for (std::size_t i = 0; i < NAMES; ++i) replaced.push_back(fmt::format("tex/r{}.fsh", i));
    // Letter case, a backslash and the hard link all have to lead to the one file on the disc.
    for (const char* n : {"tex/grass.fsh", "TEX/Grass.FSH", "tex\\grass.fsh", "tex/grass_hard.fsh", "Tex/Grass_Hard.fsh"})
        disc.emplace_back(n);
    const Case cases[] = {
        {"a replacement named by 512 textures in 8 spellings", replaced, 256 * 256 * 4},
        {"a disc texture in spellings and a hard link", disc, 4},
    };
    for (const Case& c : cases) {
        Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
        renderer.replacements = *list;
        // With compression off the picture takes 4 bytes a texel, so 256 * 256 * 4 = 262144 bytes
        // is a sure lower bound. BC7 takes one byte a texel and would fall below it.
        renderer.compression.on = false;
        // The budget belongs to the whole process, so only the difference from this point says
        // what this renderer's textures hold.
        const std::uint64_t before = GpuBudget::process().held();
        testing::internal::CaptureStderr();
        auto first = renderer.load_texture(gpu, *data, c.names.front());
        ASSERT_TRUE(first.has_value()) << c.what << ": " << first.error().to_string();
        // Measured after the first load. Loading every name afterwards must leave the amount held
        // exactly here.
        const std::uint64_t one = GpuBudget::process().held() - before;
        EXPECT_GE(one, c.bytes) << c.what;
        std::set<const GpuTexture*> distinct;
        for (const std::string& name : c.names) {
            auto texture = renderer.load_texture(gpu, *data, name);
            ASSERT_TRUE(texture.has_value()) << c.what << ": " << name;
            distinct.insert(texture->get());
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(distinct.size(), 1u) << c.what;
        EXPECT_EQ(GpuBudget::process().held() - before, one) << c.what << ": the GPU holds one picture";
        EXPECT_EQ(said, "") << c.what;
    }
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// A texture made for one load is held by each later load that uses it, as
// though made anew: a disc texture's picture and texels and a pack
// replacement's GPU texels are charged there once, a load without room for
// them leaves it out (the stand-in, or the disc's texture, for every use in
// that load), and one left out for want of a load's GPU room is made again
// by a later load that has it.
TEST(TextureUpload, ACachedTextureIsChargedToEachLoadThatHoldsIt) {
    // One renderer is kept through a row of loads, each with its own budget, so textures made in
    // an earlier block are already cached in the later ones. The order of the blocks matters: the
    // first makes the textures whose addresses the others compare with.
    KRO_REQUIRE_GPU(gpu);
    using kro_formats::LoadCost;
    const std::pair<std::string, Rgb> textures[] = {{"a", {200, 0, 0}}, {"b", {0, 0, 200}}, {"c", {0, 200, 0}}};
    Fixture f(textures);
    // 4 x 4 texels, all bytes 255. This test tells textures apart by address and not by colour,
    // and the 16 texels are easy to pick out of the sums below.
    std::vector<std::uint8_t> orange(std::size_t{4} * 4 * 4, 255);
    fs::create_directories(f.root / "pics");
    ASSERT_TRUE(kro_assets::remaster::write_png(f.root / "pics/orange.png", 4, 4, orange).has_value());
    std::ofstream(f.root / "textures.txt") << "pics/orange.png = tex/c.fsh\n";
    auto list = kro_assets::TextureList::parse_in_pack(f.root / "textures.txt", f.root);
    ASSERT_TRUE(list.has_value()) << list.error();
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.compression.on = false;
    renderer.replacements = *list;
    // Shared by the budgets below through sink and declared before them, so it outlives each one.
    // Its size is checked once at the end.
    std::vector<std::string> said;
    const auto sink = [&](std::string_view line) { said.emplace_back(line); };
    // The usual limits with a single one lowered, so that a refusal can only come from that cost.
    const auto limited = [](LoadCost cost, std::uint64_t most) {
        kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
        limits[cost] = most;
        return limits;
    };
    const auto texture = [&](std::string_view name) {
        auto made = renderer.load_texture(gpu, *f.data, name);
        EXPECT_TRUE(made.has_value()) << name << ": " << made.error().to_string();
        return made ? made->get() : nullptr;
    };
    const GpuTexture* white = renderer.white().get();
    const GpuTexture *a = nullptr, *orange_texture = nullptr;
    {
        kro_formats::LoadBudget first("the first", kro_formats::LoadLimits::game(), sink);
        // While the scope lives, loads are charged to this budget without it being passed to
        // load_texture.
        const kro_formats::LoadBudget::Scope scope(first);
        a = texture("tex/a.fsh");
        orange_texture = texture("tex/c.fsh");
        // 1 texel for the 1 x 1 disc texture and 16 for the 4 x 4 replacement. Smaller mip levels
        // are not counted, or the sum would be higher.
        EXPECT_EQ(first.used(LoadCost::GpuTexels), 17u);
    }
    {
        kro_formats::LoadBudget second("the second", kro_formats::LoadLimits::game(), sink);
        const kro_formats::LoadBudget::Scope scope(second);
        // The second spelling leads to the same texture and must not be charged again within this
        // load.
        for (const char* name : {"tex/a.fsh", "TEX/A.fsh"}) EXPECT_EQ(texture(name), a) << name << ": made before";
        EXPECT_EQ(texture("tex/c.fsh"), orange_texture);
        // Only the disc texture counts as a picture and as CPU texels here. The replacement is
        // charged for its GPU texels alone, which make up 16 of the 17.
        EXPECT_EQ(second.used(LoadCost::Pictures), 1u);
        EXPECT_EQ(second.used(LoadCost::CpuTexels), 1u);
        EXPECT_EQ(second.used(LoadCost::GpuTexels), 17u);
    }
    {
        // Another reader of the load decoded the picture: its texture is still made on the GPU.
        kro_formats::LoadBudget third("the third", kro_formats::LoadLimits::game(), sink);
        const kro_formats::LoadBudget::Scope scope(third);
        // Enters the picture under the key that the texture loader uses, as if a different part of
        // the load had read it first.
        ASSERT_TRUE(third.picture_decoded(game_texture_key(*f.data, "tex/a.fsh"), 1, "tex/a.fsh"));
        EXPECT_EQ(texture("tex/a.fsh"), a);
        EXPECT_EQ(third.used(LoadCost::GpuTexels), 1u);
    }
    {
        // Without room for the decoded picture the load gets an error, even though the texture is
        // cached from before.
        kro_formats::LoadBudget full("the full", limited(LoadCost::CpuTexels, 0), sink);
        const kro_formats::LoadBudget::Scope scope(full);
        auto left_out = renderer.load_texture(gpu, *f.data, "tex/a.fsh");
        ASSERT_FALSE(left_out.has_value());
        EXPECT_EQ(left_out.error().to_string(), "tex/a.fsh: left out: the full holds more than 0 texels of pictures");
    }
    {
        kro_formats::LoadBudget small("the small", limited(LoadCost::GpuTexels, 0), sink);
        const kro_formats::LoadBudget::Scope scope(small);
        // The second round checks that a texture left out stays left out for the rest of the load,
        // and that asking again prints nothing more.
        for (int use = 0; use < 2; ++use) {
            EXPECT_EQ(texture("tex/a.fsh"), white) << use << ": the stand-in";
            EXPECT_EQ(texture("tex/b.fsh"), white) << use << ": the stand-in";
            const GpuTexture* disc = texture("tex/c.fsh");
            EXPECT_NE(disc, orange_texture) << use << ": the disc's texture";
            EXPECT_EQ(disc, white) << use << ": the disc's, left out too";
        }
    }
    {
        kro_formats::LoadBudget later("the later", kro_formats::LoadLimits::game(), sink);
        const kro_formats::LoadBudget::Scope scope(later);
        const GpuTexture* b = texture("tex/b.fsh");
        EXPECT_NE(b, white) << "made where the load has room";
        EXPECT_EQ(texture("tex/c.fsh"), orange_texture);
        EXPECT_EQ(later.used(LoadCost::GpuTexels), 17u);
    }
    // One line for each load past its budget.
    EXPECT_EQ(said.size(), 2u) << fmt::format("{}", fmt::join(said, "\n"));
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

}  // namespace
