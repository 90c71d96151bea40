/*
 * Tests the renderer from its arithmetic up to finished pixels. The first group needs no GPU and
 * checks projection matrices, readback row sizes, pipeline keys and the choice of material state.
 * The second group uploads small hand-made models, draws them into an offscreen target, reads the
 * bytes back and compares single pixels with colours worked out in linear light. These tests share
 * one device, so most end by checking that no fault was recorded on it; the test that causes
 * faults makes its own devices.
 */
#include "kro_render/lib.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace {

using namespace kro_render;
using kro_assets::Mesh;
using kro_assets::Model;
using kro_assets::ModelMaterial;
using Pixel = std::array<std::uint8_t, 4>;

// Linear light as the sRGB target stores it.
int srgb_byte(double c) {
    // The sRGB curve: a straight piece near black, a power curve above it. The clear colour's red
    // of 0.42 becomes about 0.680 and so byte 173.
    const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(e * 255.0));
}

// Allows a difference of 2 per channel for rounding on different devices. Alpha is not compared.
void expect_pixel(const Pixel& got, std::array<int, 3> want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2) << what << " channel " << k;
}

// Without states and picture the material leaves the choice of blending to the stage settings or
// the defaults.
ModelMaterial material(std::string name, std::optional<kro_assets::RenderState> states = std::nullopt,
                       std::shared_ptr<const kro_assets::TextureImage> picture = nullptr) {
    ModelMaterial m;
    m.name = std::move(name);
    m.render_state = states;
    m.picture = std::move(picture);
    return m;
}

Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// An empty game-data folder for uploads that read no texture files.
const kro_assets::GameData& empty_data() {
    // The folder has to exist before it is opened. The static keeps one GameData for the whole
    // program, so the returned reference stays valid.
    static const kro_assets::GameData data = [] {
        const auto root = std::filesystem::temp_directory_path() / "kro-render-test-empty";
        std::filesystem::create_directories(root);
        return std::move(*kro_assets::GameData::open(root));
    }();
    return data;
}

// A square of half-size s at depth z, facing a camera at the origin that looks along +z.
Mesh quad(float z, float s, std::array<std::uint8_t, 4> colour = {255, 255, 255, 255}) {
    Mesh m;
    m.positions = {{-s, -s, z}, {-s, s, z}, {s, s, z}, {s, -s, z}};
    m.normals = std::vector<Vec3>(4, Vec3{0, 0, -1});
    // v runs downwards: 0 at the upper corners, 1 at the lower ones.
    m.uvs = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    m.colours = std::vector<std::array<std::uint8_t, 4>>(4, colour);
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// An empty material list is allowed; the upload then makes a fallback material.
Model model_of(std::vector<Mesh> meshes, std::vector<ModelMaterial> materials) {
    Model m;
    m.key = "test";
    m.meshes = std::move(meshes);
    m.materials = std::move(materials);
    m.root_matrix = identity();
    return m;
}

// Unit vector along (2, 5, -3). The tests do not set the light's direction, so the full-light case
// holds only while the renderer's default sun lies along this line.
const Vec3 SUN = {0.32444286f, 0.81110716f, -0.48666432f};

// A cube of side 2 whose -z face is turned to face the sun.
Model sun_cube(bool with_normals) {
    const Vec3 c = {-SUN[0], -SUN[1], -SUN[2]};  // image of +z
    auto cross = [](Vec3 a, Vec3 b) {
        return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    // Builds a right-handed set of axes around c. The cross product with the y axis has length 0
    // if c is vertical, and the division below would then fail; this sun is well away from
    // vertical.
    Vec3 a = cross({0, 1, 0}, c);
    const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    a = {a[0] / l, a[1] / l, a[2] / l};
    // c and a are perpendicular unit vectors, so b already has length 1.
    const Vec3 b = cross(c, a);
    Mesh mesh;
    const std::array<std::pair<Vec3, std::array<Vec3, 4>>, 6> faces = {{
        {{1, 0, 0}, {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}}},
        {{-1, 0, 0}, {{{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}}},
        {{0, 1, 0}, {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}},
        {{0, -1, 0}, {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}}},
        {{0, 0, 1}, {{{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}}},
        {{0, 0, -1}, {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}}},
    }};
    std::vector<Vec3> normals;
    for (const auto& [n, corners] : faces) {
        // Each face gets four vertices of its own, because a corner shared by three faces could
        // hold only one of their normals. That makes 24 vertices and 36 indices.
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        for (const Vec3& p : corners) {
            mesh.positions.push_back(p);
            normals.push_back(n);
            mesh.uvs.push_back({0, 0});
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
    }
    // Left unset, the normals are made by the upload, which is a lighting case of its own.
    if (with_normals) mesh.normals = normals;
    Model m = model_of({mesh}, {material("cube")});
    // Column-major: the first three columns are the images of x, y and z. Since +z goes to c, the
    // -z face ends up looking along `SUN`.
    m.root_matrix = {a[0], a[1], a[2], 0, b[0], b[1], b[2], 0, c[0], c[1], c[2], 0, 0, 0, 0, 1};
    return m;
}

// Stands 5 units out along the sun's direction, so the turned face lies 4 away, square to the
// view. At 60 degrees half the view is about 2.3 high there and the face 1, so the face covers the
// centre and leaves the frame's corners as background.
Camera sun_camera() {
    Camera cam;
    cam.eye = {SUN[0] * 5, SUN[1] * 5, SUN[2] * 5};
    cam.target = {0, 0, 0};
    cam.up = {0, 1, 0};
    cam.fovy = 60.0f * 3.14159265f / 180.0f;
    cam.near = 0.5f;
    cam.far = 50.0f;
    return cam;
}

Camera forward_camera() {
    Camera cam;
    cam.fovy = 60.0f * 3.14159265f / 180.0f;
    cam.near = 0.5f;
    cam.far = 50.0f;
    return cam;
}

// Draws into a fresh 64 x 64 target and returns one pixel, by default the one at the centre. The
// buffer is tightly packed: pixel (32, 32) starts at byte (32 * 64 + 32) * 4 = 8320.
Pixel draw_and_pick(const Gpu& gpu, Renderer& renderer, std::span<const GpuModel* const> models,
                    const Camera& cam, std::uint32_t x = 32, std::uint32_t y = 32) {
    const Offscreen target = Offscreen::create(gpu.device(), 64, 64);
    target.render(renderer, gpu, models, cam);
    auto pixels = target.read(gpu);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // The line below then gives a zero pixel instead of reading outside the buffer.
    EXPECT_TRUE(pixels.has_value()) << (pixels ? "" : pixels.error().to_string());
    if (!pixels || pixels->size() != 64 * 64 * 4) return {};
    const std::size_t at = (static_cast<std::size_t>(y) * 64 + x) * 4;
    return {(*pixels)[at], (*pixels)[at + 1], (*pixels)[at + 2], (*pixels)[at + 3]};
}

// ---- Without a GPU ----

TEST(Camera, ViewProjEdgeValues) {
    // With a 90 degree view and the near plane at 1, half the near plane is exactly 1 high, so
    // points at x = 1 or y = 1 on it must land on the frame's edge.
    Camera cam;
    cam.eye = {0, 0, 0};
    cam.target = {0, 0, 1};
    cam.up = {0, 1, 0};
    cam.fovy = 3.14159265358979f / 2.0f;
    cam.near = 1.0f;
    cam.far = 100.0f;
    const Mat4 m = cam.view_proj(1.0f);
    // Multiplies a column-major matrix by (x, y, z, 1) and divides by w, as the GPU does after the
    // vertex stage.
    auto project = [&](std::array<float, 3> p) {
        std::array<double, 4> out{};
        for (int c = 0; c < 4; ++c)
            out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
        return std::array<double, 3>{out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    };
    // Depth runs from 0 at the near plane to 1 at the far plane.
    EXPECT_NEAR(project({0, 0, 1})[2], 0.0, 1e-6);
    EXPECT_NEAR(project({0, 0, 100})[2], 1.0, 1e-6);
    EXPECT_NEAR(project({1, 0, 1})[0], 1.0, 1e-6);
    EXPECT_NEAR(project({0, 1, 1})[1], 1.0, 1e-6);
    // The view is the identity, so the matrix is the projection itself.
    EXPECT_NEAR(m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(m[5], 1.0f, 1e-6f);
    // far / (far - near) = 100 / 99, and element 14 is that times -near. Element 11 copies z into
    // w, which makes the division a perspective one.
    EXPECT_NEAR(m[10], 100.0f / 99.0f, 1e-6f);
    EXPECT_EQ(m[11], 1.0f);
    EXPECT_NEAR(m[14], -100.0f / 99.0f, 1e-6f);
    EXPECT_EQ(m[15], 0.0f);
    // Aspect 2 halves x.
    EXPECT_NEAR(cam.view_proj(2.0f)[0], 0.5f, 1e-6f);
}

// A far plane at infinity gives the limit of the projection: every point in
// front of the near plane is drawn, deeper ones nearer depth 1. It gave NaN
// everywhere, so a stadium.ron with "far: inf" drew nothing of the match.
TEST(Camera, AnInfiniteFarPlaneIsTheProjectionsLimitMended) {
    Camera cam;
    cam.near = 1.0f;
    cam.far = std::numeric_limits<float>::infinity();
    const Mat4 m = cam.view_proj(1.0f);
    for (const float v : m) EXPECT_TRUE(std::isfinite(v));
    // far / (far - near) tends to 1 and its product with -near to -1. Computed directly, infinity
    // over infinity would be NaN.
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[14], -1.0f);
    // With these values the depth is (z - 1) / z: 0 at the near plane, 0.999 at 1000, closer to 1
    // further out.
    const auto depth = [&](double z) { return (z * m[10] + m[14]) / (z * m[11] + m[15]); };
    EXPECT_NEAR(depth(1.0), 0.0, 1e-9);
    EXPECT_GT(depth(1e6), depth(1e3));
    EXPECT_LT(depth(1e30), 1.0 + 1e-12);
    // Huge but finite far planes stay what they were.
    cam.far = 3e38f;
    EXPECT_NEAR(cam.view_proj(1.0f)[10], 1.0f, 1e-6f);
}

// A texture copied into a buffer needs rows that are a multiple of 256 bytes. 64 pixels of 4 bytes
// fit exactly; 65 take 260 bytes and so 512.
TEST(Readback, RowPitchRoundsUpTo256Bytes) {
    struct Case {
        std::uint32_t width, pitch;
    };
    for (const Case c : {Case{1, 256}, Case{63, 256}, Case{64, 256}, Case{65, 512}, Case{128, 512}, Case{1280, 5120}})
        EXPECT_EQ(readback_row_pitch(c.width), c.pitch) << c.width;
}

// A key holds depth write, blend kind and two-sidedness, and the label names only what departs
// from the usual: no depth write, two-sided. The pairwise check matters because two equal keys
// would mean one combination built twice and another left out.
TEST(Pipelines, TwentyStockKeysWithTheirLabels) {
    const auto keys = stock_pipeline_keys();
    EXPECT_EQ(pipeline_label(keys[0]), "Opaque");
    EXPECT_EQ(pipeline_label(keys[1]), "Opaque, no depth write");
    EXPECT_EQ(pipeline_label(keys[2]), "Opaque, two-sided");
    EXPECT_EQ(pipeline_label(PipelineKey{0, BlendKind::Alpha, 1}), "Alpha, no depth write, two-sided");
    EXPECT_EQ(pipeline_label(keys[19]), "DepthOnly, no depth write, two-sided");
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_FALSE(keys[i] == keys[j]);
}

// Stage settings come from the caller, render states from the model, and the translucent flag from
// the texture. The table fixes which of them wins for each part of the plan.
TEST(MaterialPlan, StageSettingsRenderStatesAndTranslucency) {
    using kro_assets::RenderState;
    // Only `wrap_u` is set, which gives wrap code 1 where no stage gives 3. Depth write is off, so
    // a 1 in a case that has a stage must come from the render states.
    auto stage = [](std::uint8_t mode, bool alpha_test = false, std::uint8_t layer = 0) {
        StageSettings s;
        s.wrap_u = true;
        s.blend_mode = mode;
        s.alpha_test = alpha_test;
        s.depth_write = false;
        s.draw_layer = layer;
        return std::optional<StageSettings>(s);
    };
    // `zfill` is what asks for the depth prepass. Without a reference the alpha test is off and
    // the reference is 0.
    auto states = [](std::uint8_t code, std::optional<std::uint8_t> ref = std::nullopt, std::uint8_t zfill = 0) {
        RenderState r;
        r.blend = code;
        r.alpha_ref = ref;
        r.depth_write = 1;
        r.zfill = zfill;
        return std::optional<RenderState>(r);
    };
    struct Case {
        const char* what;
        std::optional<StageSettings> stage;
        std::optional<RenderState> states;
        bool translucent;
        MaterialPlan want;
    };
    // A render state's blend code overrides the stage's mode, and unknown values of either fall
    // back to Alpha. A translucent texture moves to layer 256 unless a stage gives a layer. A
    // reference of 100 rises to 192 only when the code is an alpha one and the stage also asks for
    // the alpha test; with just one of the two it stays 100.
    const Case cases[] = {
        {"plain opaque", std::nullopt, std::nullopt, false, {BlendKind::Opaque, 1, 0, 0, 3, 1, 192}},
        {"translucent texture", std::nullopt, std::nullopt, true, {BlendKind::Alpha, 0, 0, 256, 3, 0, 192}},
        {"COPYRGB stage", stage(1, true, 7), std::nullopt, true, {BlendKind::Opaque, 0, 0, 7, 1, 2, 192}},
        {"COPYRGB_KEEP stage", stage(14), std::nullopt, false, {BlendKind::Opaque, 0, 0, 0, 1, 0, 192}},
        {"lightmap stage", stage(20), std::nullopt, false, {BlendKind::Lightmap, 0, 0, 0, 1, 0, 192}},
        {"SRCALPHA stage", stage(2), std::nullopt, false, {BlendKind::Alpha, 0, 0, 0, 1, 0, 192}},
        {"mode out of range", stage(33), std::nullopt, false, {BlendKind::Alpha, 0, 0, 0, 1, 0, 192}},
        {"depth-only code", std::nullopt, states(19), false, {BlendKind::DepthOnly, 1, 0, 0, 3, 0, 0}},
        {"additive code", std::nullopt, states(12), false, {BlendKind::Additive, 1, 0, 0, 3, 0, 0}},
        {"lightmap code", std::nullopt, states(21), false, {BlendKind::Lightmap, 1, 0, 0, 3, 0, 0}},
        {"opaque code", std::nullopt, states(14), true, {BlendKind::Opaque, 1, 0, 256, 3, 0, 0}},
        {"unknown code", std::nullopt, states(40), false, {BlendKind::Alpha, 1, 0, 0, 3, 0, 0}},
        {"alpha code raises its reference", stage(2, true, 9), states(3, 100, 1), false,
         {BlendKind::Alpha, 1, 1, 9, 1, 2, 192}},
        {"opaque code keeps its reference", stage(2, true), states(1, 100), false,
         {BlendKind::Opaque, 1, 0, 0, 1, 2, 100}},
        {"alpha code without stage test", stage(2, false), states(3, 100), false,
         {BlendKind::Alpha, 1, 0, 0, 1, 2, 100}},
    };
    for (const Case& c : cases) {
        const MaterialPlan p = plan_material(c.stage, c.states, c.translucent);
        EXPECT_EQ(p.kind, c.want.kind) << c.what;
        EXPECT_EQ(p.depth_write, c.want.depth_write) << c.what;
        EXPECT_EQ(p.depth_prepass, c.want.depth_prepass) << c.what;
        EXPECT_EQ(p.draw_layer, c.want.draw_layer) << c.what;
        EXPECT_EQ(p.wrap_code, c.want.wrap_code) << c.what;
        EXPECT_EQ(p.alpha_test, c.want.alpha_test) << c.what;
        EXPECT_EQ(p.alpha_ref, c.want.alpha_ref) << c.what;
    }
}

// ---- On the GPU ----

TEST(Gpu, CallbacksOfRequestsQueueAndMappingFire) {
    // Several results reach the program through callbacks. One that did not fire would show up
    // here as a failed wait or an empty result, before the drawing tests depend on it.
    KRO_REQUIRE_GPU(gpu);
    EXPECT_NE(gpu.device(), nullptr);
    EXPECT_NE(gpu.queue(), nullptr);
    EXPECT_FALSE(gpu.adapter_name().empty());
    WGPUAdapterInfo info{};
    ASSERT_EQ(wgpuAdapterGetInfo(gpu.adapter(), &info), WGPUStatus_Success);
    EXPECT_NE(info.backendType, WGPUBackendType_Null);
    EXPECT_NE(info.backendType, WGPUBackendType_OpenGL);
    // The info owns its strings, so they are freed after the last read of it.
    wgpuAdapterInfoFreeMembers(info);
    EXPECT_TRUE(gpu.wait_idle());  // the queue-work-done callback, with its message argument
    const Offscreen target = Offscreen::create(gpu.device(), 1, 1);
    auto pixels = target.read(gpu);  // the buffer-mapping callback
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    // One pixel is 4 bytes, though its row takes 256 in the readback buffer.
    EXPECT_EQ(pixels->size(), 4u);
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

TEST(Gpu, DeviceHasTheRequestedLimits) {
    KRO_REQUIRE_GPU(gpu);
    WGPULimits adapter{}, device{};
    ASSERT_EQ(wgpuAdapterGetLimits(gpu.adapter(), &adapter), WGPUStatus_Success);
    ASSERT_EQ(wgpuDeviceGetLimits(gpu.device(), &device), WGPUStatus_Success);
    // The texture size is raised to whatever the adapter offers, while the limits below are fixed
    // numbers that do not depend on it.
    EXPECT_EQ(device.maxTextureDimension2D, adapter.maxTextureDimension2D);
    EXPECT_EQ(device.maxTextureArrayLayers, 256u);
    EXPECT_EQ(device.maxBufferSize, 268435456u);
    EXPECT_EQ(device.maxBindGroups, 4u);
    EXPECT_EQ(device.minUniformBufferOffsetAlignment, 256u);
    EXPECT_EQ(device.maxComputeWorkgroupSizeZ, 64u);
    // `has_bc` must agree with the device itself: using compressed textures without the feature is
    // a validation error.
    EXPECT_EQ(wgpuDeviceHasFeature(gpu.device(), WGPUFeatureName_TextureCompressionBC) != 0, gpu.has_bc());
}

// A recorded fault stays with its device, and other tests expect none on the shared one, so each
// block makes its own.
TEST(Gpu, ValidationErrorsAndDeviceLossAreReported) {
    // Used only for its skip when there is no adapter; it also loads the CPU driver and keeps it
    // loaded for the devices made below.
    KRO_REQUIRE_GPU(shared);
    (void)shared;
    {
        auto gpu = Gpu::headless();
        ASSERT_TRUE(gpu.has_value()) << gpu.error();
        WGPUBufferDescriptor desc{};
        desc.label = string_view("bad");
        desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Uniform;  // not allowed together
        desc.size = 16;
        Buffer bad(wgpuDeviceCreateBuffer(gpu->device(), &desc));
        // Waiting lets the error report arrive before `fault` is read.
        gpu->wait_idle();
        const auto fault = gpu->fault();
        ASSERT_TRUE(fault.has_value());
        EXPECT_TRUE(fault->starts_with("GPU error: ")) << *fault;
        EXPECT_NE(fault->find("\"bad\""), std::string::npos) << *fault;  // the message names the buffer
    }
    {
        auto gpu = Gpu::headless();
        ASSERT_TRUE(gpu.has_value()) << gpu.error();
        wgpuDeviceForceLoss(gpu->device(), WGPUDeviceLostReason_Unknown, string_view("pulled out"));
        // The loss arrives through a callback that runs while events are processed. The limit of
        // ten seconds turns a callback that does not come into a failure instead of an endless
        // loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!gpu->fault() && std::chrono::steady_clock::now() < deadline) {
            wgpuInstanceProcessEvents(gpu->instance());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto fault = gpu->fault();
        ASSERT_TRUE(fault.has_value());
        EXPECT_TRUE(fault->starts_with("GPU device lost: ")) << *fault;
        EXPECT_NE(fault->find("pulled out"), std::string::npos) << *fault;
    }
}

// A row of 65 pixels is 260 bytes but takes 512 in the readback buffer. The 252 bytes of padding
// must be dropped, or the second row would start with them.
TEST(Offscreen, ReadsBackWithoutRowPaddingAtOddWidths) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    const Offscreen target = Offscreen::create(gpu.device(), 65, 3);
    target.render(renderer, gpu, {}, forward_camera());
    auto pixels = target.read(gpu);
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    ASSERT_EQ(pixels->size(), 65u * 3u * 4u);
    const std::array<int, 3> clear = {srgb_byte(0.42), srgb_byte(0.55), srgb_byte(0.72)};
    // An empty model list leaves just the clear colour, so all 195 pixels must agree; padding left
    // in would show as wrong colours from the second row on.
    for (std::size_t i = 0; i < 65 * 3; ++i) {
        expect_pixel({(*pixels)[4 * i], (*pixels)[4 * i + 1], (*pixels)[4 * i + 2], 0}, clear, "clear colour");
        // Stops at the first failure, so that one shifted row does not print hundreds of messages.
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// The face turned to the sun gets ambient 0.45 plus sun 0.55, exactly 1 and so white. With the sun
// off 0.45 remains, stored as byte 179.
TEST(Renderer, SunLitCubeFaceAndLightingCases) {
    KRO_REQUIRE_GPU(gpu);
    struct Case {
        const char* what;
        bool sun_on;
        bool lit;
        bool mesh_normals;
        double linear;
    };
    const Case cases[] = {
        {"face along the sun: ambient 0.45 + 0.55", true, true, true, 1.0},
        {"sun off: ambient only", false, true, true, 0.45},
        {"unlit material ignores the lights", false, false, true, 1.0},
        {"made normals are half length, so unlit", false, true, false, 1.0},
    };
    for (const Case& c : cases) {
        Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
        // A direction of length zero switches the light off.
        if (!c.sun_on) renderer.lights[0].direction = {0, 0, 0};
        auto model = renderer.upload_model(gpu, empty_data(), sun_cube(c.mesh_normals));
        ASSERT_TRUE(model.has_value()) << model.error();
        if (!c.lit) model->set_lit(gpu, false);
        // The list holds plain pointers, so the model must outlive the draws.
        const GpuModel* list[] = {&*model};
        const Pixel centre = draw_and_pick(gpu, renderer, list, sun_camera());
        const int v = srgb_byte(c.linear);
        expect_pixel(centre, {v, v, v}, c.what);
        // Pixel (1, 1) lies outside the cube and shows that the lighting case leaves the
        // background alone.
        const Pixel corner = draw_and_pick(gpu, renderer, list, sun_camera(), 1, 1);
        expect_pixel(corner, {srgb_byte(0.42), srgb_byte(0.55), srgb_byte(0.72)}, "background");
    }
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

TEST(Renderer, DepthOnlyMaterialShowsNoColourButHidesWhatIsBehind) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    // Full ambient light shows vertex colours unchanged, so the expected values need no lighting
    // sum.
    renderer.ambient = {1, 1, 1};
    kro_assets::RenderState depth_only;
    // Code 19 selects the kind that writes depth but no colour.
    depth_only.blend = 19;
    depth_only.depth_write = 1;
    auto front = renderer.upload_model(
        gpu, empty_data(), model_of({quad(4, 3)}, {material("mask", depth_only)}));
    auto back = renderer.upload_model(gpu, empty_data(),
                                      model_of({quad(6, 3, {255, 0, 0, 255})}, {material("red")}));
    ASSERT_TRUE(front && back);
    EXPECT_EQ(front->materials[0].kind, BlendKind::DepthOnly);
    const std::array<int, 3> clear = {srgb_byte(0.42), srgb_byte(0.55), srgb_byte(0.72)};
    const GpuModel* mask_only[] = {&*front};
    expect_pixel(draw_and_pick(gpu, renderer, mask_only, forward_camera()), clear, "depth-only alone");
    const GpuModel* back_only[] = {&*back};
    // Shows that the red quad is visible by itself, so that its absence in the next draw is the
    // mask's doing.
    expect_pixel(draw_and_pick(gpu, renderer, back_only, forward_camera()), {255, 0, 0}, "red quad alone");
    // The mask has left its depth at distance 4, so the red quad at 6 fails the depth test and the
    // clear colour stays.
    const GpuModel* both[] = {&*front, &*back};
    expect_pixel(draw_and_pick(gpu, renderer, both, forward_camera()), clear, "red quad behind the mask");
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

TEST(Renderer, TranslucentLayerDrawsAfterEveryNumberedLayer) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.ambient = {1, 1, 1};
    // A single red texel with alpha 128. No stage or render state is given, so this alpha alone
    // makes the material translucent.
    auto picture = std::make_shared<kro_assets::TextureImage>();
    picture->name = "glass";
    picture->width = 1;
    picture->height = 1;
    picture->levels = {{255, 0, 0, 128}};
    // In front, listed first, translucent: layer 256.
    auto glass = renderer.upload_model(gpu, empty_data(),
                                       model_of({quad(4, 3)}, {material("glass", std::nullopt, picture)}));
    // Behind, opaque, in the last numbered layer.
    StageSettings last;
    last.blend_mode = 1;
    last.depth_write = true;
    // 255 is the largest number an 8-bit layer can hold; the translucent layer 256 lies just above
    // it.
    last.draw_layer = 255;
    const std::optional<StageSettings> stages[] = {last};
    auto wall = renderer.upload_model(
        gpu, empty_data(), model_of({quad(6, 3, {0, 0, 255, 255})}, {material("wall")}), stages);
    ASSERT_TRUE(glass && wall);
    EXPECT_EQ(glass->materials[0].draw_layer, 256);
    EXPECT_EQ(glass->materials[0].kind, BlendKind::Alpha);
    EXPECT_EQ(glass->materials[0].depth_write, 0);
    EXPECT_EQ(wall->materials[0].draw_layer, 255);
    const GpuModel* list[] = {&*glass, &*wall};
    const Pixel p = draw_and_pick(gpu, renderer, list, forward_camera());
    // The target blends in linear light: red gets about 0.502 and blue 0.498, stored as about 188
    // and 187 rather than 128 and 127.
    const double a = 128.0 / 255.0;
    // Glass over the wall; the wall drawn last would hide the glass (it writes no depth).
    expect_pixel(p, {srgb_byte(a), 0, srgb_byte(1.0 - a)}, "glass blended over the wall");
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// One model goes through a chain of rewrites and is drawn after each group, so every expected
// colour depends on the steps before it.
TEST(GpuModel, FallbackMaterialSkinnedBonesAndRewrites) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.ambient = {1, 1, 1};
    Model plain = model_of({quad(5, 3, {0, 255, 0, 255})}, {});
    auto model = renderer.upload_model(gpu, empty_data(), plain);
    ASSERT_TRUE(model.has_value());
    ASSERT_EQ(model->materials.size(), 1u);
    const GpuMaterial& fb = model->materials[0];
    EXPECT_EQ(fb.name, "fallback");
    EXPECT_EQ(fb.kind, BlendKind::Opaque);
    // No texture, alpha test 1 with reference 192 as in the plain opaque plan, and lit. The first
    // number becomes 1 once a material has a texture.
    EXPECT_EQ(fb.uniform.flags, (std::array<std::uint32_t, 4>{0, 1, 192, MATERIAL_LIT}));
    EXPECT_EQ(model->bone_count, 1u);
    EXPECT_FALSE(model->skinned);
    const GpuModel* list[] = {&*model};
    expect_pixel(draw_and_pick(gpu, renderer, list, forward_camera()), {0, 255, 0}, "fallback draws white x green");

    // A vertex refresh of another size changes nothing; one of the same size does.
    Mesh shorter = quad(5, 3, {255, 0, 0, 255});
    shorter.positions.pop_back();
    // Three positions do not fit the buffer made for four, and mesh 7 does not exist. Both calls
    // must be ignored, so the quad stays green.
    model->refresh_mesh(gpu.queue(), 0, shorter);
    model->refresh_mesh(gpu.queue(), 7, quad(5, 3, {255, 0, 0, 255}));
    expect_pixel(draw_and_pick(gpu, renderer, list, forward_camera()), {0, 255, 0}, "unchanged");
    model->refresh_mesh(gpu.queue(), 0, quad(5, 3, {255, 0, 0, 255}));
    expect_pixel(draw_and_pick(gpu, renderer, list, forward_camera()), {255, 0, 0}, "refreshed");

    // Moving a static model; a pose changes nothing on it.
    Mat4 away = identity();
    away[12] = 100.0f;
    // The same shift of 100 along x in double precision, which poses take and transforms do not.
    const Mat4d away_d = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
    model->set_pose(gpu.queue(), std::span(&away_d, 1));
    expect_pixel(draw_and_pick(gpu, renderer, list, forward_camera()), {255, 0, 0}, "pose ignored");
    model->set_transform(gpu.queue(), away);
    expect_pixel(draw_and_pick(gpu, renderer, list, forward_camera()), {srgb_byte(0.42), srgb_byte(0.55), srgb_byte(0.72)},
                 "moved away");
    // No value means the model's own root matrix, not the last transform.
    model->set_transform(gpu.queue(), std::nullopt);
    expect_pixel(draw_and_pick(gpu, renderer, list, forward_camera()), {255, 0, 0}, "back at its base matrix");

    // A skinned model with no bones still gets one identity matrix; transforms leave it.
    Model skinned = model_of({quad(5, 3, {0, 0, 255, 255})}, {});
    skinned.skin = kro_assets::ModelSkin{};
    // Each vertex names bone 0 although the skin has none, so the one identity matrix must be
    // there for the shader to read.
    skinned.meshes[0].bones = std::vector<std::uint16_t>(4, 0);
    auto sk = renderer.upload_model(gpu, empty_data(), skinned);
    ASSERT_TRUE(sk.has_value());
    EXPECT_TRUE(sk->skinned);
    EXPECT_EQ(sk->bone_count, 1u);
    sk->set_transform(gpu.queue(), away);
    const GpuModel* sk_list[] = {&*sk};
    expect_pixel(draw_and_pick(gpu, renderer, sk_list, forward_camera()), {0, 0, 255}, "skinned ignores transforms");
    // On a skinned model the roles are swapped: the pose moves it, where the transform above did
    // not.
    sk->set_pose(gpu.queue(), std::span(&away_d, 1));
    expect_pixel(draw_and_pick(gpu, renderer, sk_list, forward_camera()), {srgb_byte(0.42), srgb_byte(0.55), srgb_byte(0.72)},
                 "posed away");

    // Sky adds its flag without clearing the lit one, and takes the model out of the shadow pass.
    sk->mark_sky(gpu);
    EXPECT_FALSE(sk->casts_shadow);
    EXPECT_EQ(sk->materials[0].uniform.flags[3], MATERIAL_LIT | MATERIAL_SKY);
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// The cache lives in the renderer and is keyed by the texture, not the model: two uploads that
// name one file end with one cached texture and the same handle.
TEST(Renderer, DiscTexturesAreSharedAndMissingOnesFailTheUpload) {
    KRO_REQUIRE_GPU(gpu);
    // The process id keeps test programs that run at the same time out of each other's folder.
    const auto root = std::filesystem::temp_directory_path() / fmt::format("kro-render-test-tex-{}", ::getpid());
    std::filesystem::create_directories(root / "tex");
    const std::vector<std::array<std::uint8_t, 4>> texel = {{255, 255, 0, 255}};
    const auto fsh = kro_testkit::write_fsh(
        {"SHPI", "G264", {{"yell", {kro_testkit::fsh_image_block(0x7D, 1, 1, {kro_testkit::fsh_pixels_32bit(texel)})}}}});
    std::ofstream(root / "tex/yellow.fsh", std::ios::binary)
        .write(reinterpret_cast<const char*>(fsh.data()), static_cast<std::streamsize>(fsh.size()));
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data.has_value());
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.ambient = {1, 1, 1};
    ModelMaterial yellow = material("yellow");
    yellow.texture = "tex/yellow.fsh";
    auto a = renderer.upload_model(gpu, *data, model_of({quad(5, 3)}, {yellow}));
    auto b = renderer.upload_model(gpu, *data, model_of({quad(5, 3)}, {yellow}));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(renderer.cached_textures(), 1u);
    EXPECT_EQ(a->materials[0].texture, b->materials[0].texture);
    EXPECT_EQ(a->materials[0].uniform.flags[0], 1u);
    const GpuModel* list[] = {&*a};
    expect_pixel(draw_and_pick(gpu, renderer, list, forward_camera()), {255, 255, 0}, "textured quad");

    ModelMaterial missing = material("gone");
    missing.texture = "tex/missing.fsh";
    // The first material is fine and already cached, yet the second fails the whole upload. The
    // error names the path as the material gave it.
    auto failed = renderer.upload_model(gpu, *data, model_of({quad(5, 3)}, {yellow, missing}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().to_string(), "tex/missing.fsh: not found in the game data");
    std::filesystem::remove_all(root);
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

// Both looks use one renderer and one target, so anything the remastered frame left behind would
// change the third image. The comparison is exact, byte for byte.
TEST(Renderer, OriginalLookFrameIsTheSameAfterRemasteredFrames) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    auto model = renderer.upload_model(gpu, empty_data(), model_of({quad(5, 3)}, {}));
    ASSERT_TRUE(model.has_value());
    const GpuModel* list[] = {&*model};
    const Offscreen target = Offscreen::create(gpu.device(), 64, 64);
    target.render(renderer, gpu, list, forward_camera());
    const auto before = target.read(gpu);
    renderer.look = Look::Remastered;
    target.render(renderer, gpu, list, forward_camera());
    const auto remastered = target.read(gpu);
    renderer.look = Look::Original;
    target.render(renderer, gpu, list, forward_camera());
    const auto after = target.read(gpu);
    ASSERT_TRUE(before && remastered && after);
    // Without this check the test would also pass if switching the look did nothing.
    EXPECT_NE(*before, *remastered);
    EXPECT_EQ(*before, *after);
    EXPECT_EQ(gpu.fault(), std::nullopt);
}


// One untextured model of `meshes` meshes, each the same triangle (legs of
// 4 x `side` round the view's centre, at depth 5) `copies` times.
Model stacked_triangles(std::size_t meshes, std::size_t copies, float side) {
    Model m;
    m.key = fmt::format("stack of {}", meshes * copies);
    m.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Mesh mesh;
    // The triangle has half the area of its bounding box: 8 against 16 times `side` squared. That
    // is where the half layer per copy comes from.
    mesh.positions = {{-side, -side, 5}, {-side, 3 * side, 5}, {3 * side, -side, 5}};
    mesh.mesh_flag = true;
    mesh.normals = std::vector<kro_render::Vec3>(3, kro_render::Vec3{0, 0, -1});
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    mesh.colours = std::vector<std::array<std::uint8_t, 4>>(3, {255, 255, 255, 255});
    // The copies share three vertices and repeat only the indices.
    for (std::size_t i = 0; i < copies; ++i) mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    m.meshes.assign(meshes, mesh);
    return m;
}

TEST(FrameFill, ModelsThatWouldCoverTheFrameTooOftenAreLeftOutOnceTold) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.ambient = {1, 1, 1};
    // No lights and full ambient make a drawn triangle white on the black clear colour, so one
    // channel tells drawn from left out.
    renderer.lights = {};
    renderer.clear_colour = {0, 0, 0, 1};
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / fmt::format("kro-fill-{}", ::getpid());
    std::filesystem::create_directories(empty);
    auto data = kro_assets::GameData::open(empty);
    // The folder can go at once, because these models read no files from it.
    std::filesystem::remove_all(empty);
    ASSERT_TRUE(data.has_value());
    // Four meshes of 65,533 copies of one triangle filling the view: each
    // copy lays half a layer over its box.
    auto heavy = renderer.upload_model(gpu, *data, stacked_triangles(4, 65533, 100.0f));
    auto light = renderer.upload_model(gpu, *data, stacked_triangles(1, 3, 100.0f));
    ASSERT_TRUE(heavy && light);
    // `fill` is the number of layers the triangles lay over their box: 262132 halves are 131066,
    // against 1.5 for the light model. Times the share of the frame that the box takes, it tells
    // how often the frame would be covered.
    EXPECT_NEAR(heavy->fill, 4 * 65533 * 0.5f, 1.0f);
    EXPECT_NEAR(light->fill, 1.5f, 1e-4f);
    Camera cam;
    cam.fovy = 1.0f;
    cam.near = 0.5f;
    cam.far = 50.0f;
    EXPECT_FLOAT_EQ(frame_share(*light, cam, 1.0f), 1.0f) << "its box spills past the frame";
    // The far plane moves out as well, or the triangles at distance 100,000 would be cut away.
    Camera far = cam;
    far.far = 1e6f;
    far.eye = {0, 0, -1e5f};
    // The box is 400 wide in a view about 109,000 high, so it takes some 0.000013 of the area.
    // Even the heavy model then covers the frame less than twice, far below the limit of 64.
    EXPECT_LT(frame_share(*light, far, 1.0f), 0.01f);

    const Offscreen target = Offscreen::create(gpu.device(), 16, 16);
    // Returns the red byte at the centre of the 16 x 16 target, or 0 if the readback fails.
    const auto centre = [&](std::span<const GpuModel* const> list) {
        target.render(renderer, gpu, list, cam);
        auto pixels = target.read(gpu);
        EXPECT_TRUE(pixels.has_value());
        return pixels ? (*pixels)[(8 * 16 + 8) * 4] : 0;
    };
    // Capture starts before the first draw and ends after the second, since the message may come
    // from either.
    testing::internal::CaptureStderr();
    const GpuModel* both[] = {&*heavy, &*light};
    EXPECT_GT(centre(both), 250) << "the light model is drawn";
    const GpuModel* alone[] = {&*heavy};
    EXPECT_LT(centre(alone), 5) << "the heavy model is left out";
    const std::string said = testing::internal::GetCapturedStderr();
    // Two frames left the heavy model out, but the text must hold a single line: the renderer
    // tells of a model once, not once per frame.
    EXPECT_EQ(said, fmt::format("stack of 262132: its triangles would cover the frame more than 64 times: not drawn\n"));
    // Far off it takes little of the frame and is drawn.
    std::vector<const GpuModel*> out;
    // Returns the models to draw and puts those left out into the list passed in, which stays
    // empty here.
    EXPECT_EQ(within_frame_fill(both, far, 1.0f, &out).size(), 2u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

}  // namespace
