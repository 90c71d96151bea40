#pragma once
// The GPU context, its offscreen targets and read-back, the model renderer
// in the original look (vertex colour times texture, an ambient and up to
// three directional lights) and the drawable models it uploads.
//
// Everything here runs on the thread that owns the Gpu (the main thread);
// nothing is shared between threads.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include <filesystem>

#include "kro_assets/model.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_render/handle.hpp"
#include "kro_render/remaster.hpp"
#include "kro_render/textures.hpp"

namespace kro_render {

using Vec3 = std::array<float, 3>;
// 4 x 4, row-major, for row vectors: p maps to p x M, translation in the last row.
using Mat4 = std::array<float, 16>;
using Mat4d = std::array<double, 16>;

struct RenderError {
    std::string message;
    std::string to_string() const { return message; }
};

// ---- GPU context and targets ----

// A GPU instance. Backends are limited to Vulkan, Metal, Direct3D 12 and
// browser WebGPU when the adapter is chosen (Gpu::create).
Instance instance();
// A surface over an X11 window (display, window id), with the label given;
// empty when the instance cannot make one.
Surface xlib_surface(const Instance& instance, void* display, std::uint64_t window, std::string_view label);

struct GpuFaults;
class GpuWatch;

// The longest a GPU step that runs a pack's shaders may take: past it the
// shader is taken for one that never ends.
inline constexpr int GPU_STEP_SECONDS = 10;

// How a bounded wait on the GPU ended.
enum class WaitEnd { Done, TimedOut, Stopped };

// While one lives, every GPU wait on the thread that made it (adapter and
// device requests, the shaders' trial draws, waits for submitted work,
// read-backs, error scopes) runs keep_waiting between slices of at most
// WAIT_SLICE; when it answers false the wait ends at once, unfinished (as a
// wait that timed out, its own text saying it was stopped). The newest of a
// thread counts; a wait the check itself makes does not run it again. A
// window program's check looks for a close asked meanwhile.
class WaitCheck {
public:
    static constexpr std::chrono::milliseconds WAIT_SLICE{20};
    explicit WaitCheck(std::function<bool()> keep_waiting);
    WaitCheck(const WaitCheck&) = delete;
    WaitCheck& operator=(const WaitCheck&) = delete;
    ~WaitCheck();

private:
    std::function<bool()> keep_waiting_;
    WaitCheck* outer_;
    friend bool keep_waiting();
};
// The check of this thread's newest WaitCheck; true when there is none.
bool keep_waiting();

// Instance, adapter, device "kro" and its queue. Moved, never shared
// between threads; every renderer, pass and upload borrows it and must not
// outlive it.
class Gpu {
public:
    // Takes the instance over; the surface, when given, is only borrowed.
    static std::expected<Gpu, RenderError> create(Instance instance, WGPUSurface surface = nullptr);
    // A new instance, then create with no surface.
    static std::expected<Gpu, RenderError> headless();

    Gpu(Gpu&&) noexcept;
    Gpu& operator=(Gpu&&) noexcept;
    ~Gpu();

    WGPUInstance instance() const { return instance_.get(); }
    WGPUAdapter adapter() const { return adapter_.get(); }
    WGPUDevice device() const { return device_.get(); }
    WGPUQueue queue() const { return queue_.get(); }
    // The device was given BC texture compression.
    bool has_bc() const { return bc_; }
    // The adapter's own description (device and driver).
    const std::string& adapter_name() const { return adapter_name_; }

    // The pixels of a 4-byte-a-pixel texture with copy-source usage, as
    // RGBA8 rows top to bottom without padding.
    std::expected<std::vector<std::uint8_t>, RenderError> read_texture(WGPUTexture texture, std::uint32_t width,
                                                                       std::uint32_t height) const;
    // Blocks until all submitted work is done (bounded); false when the
    // wait failed or was stopped (WaitCheck).
    bool wait_idle() const;
    // The same within limit.
    WaitEnd wait_idle(std::chrono::milliseconds limit) const;

    // A surface's next texture and its present, each a step named
    // "acquiring the window's frame" and "presenting the window's frame"
    // (the GPU's own waits inside them cannot be sliced). The texture is
    // none when the surface gave none (outdated, lost, timed out).
    std::optional<Texture> acquire_frame(WGPUSurface surface) const;
    void present_frame(WGPUSurface surface) const;

    // A GPU step the caller waits for (pipelines built, a frame drawn, a
    // read-back) while pack shaders run. A device whose threads spin in a
    // shader that never ends cannot be stopped or released: when the step
    // is still open GPU_STEP_SECONDS after it began, a watchdog thread
    // writes "{what}: the GPU did not finish within {} s" and ends the
    // process with status 1. Main thread; steps may nest.
    class Step {
    public:
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        ~Step();

    private:
        friend class Gpu;
        Step(GpuWatch* watch, std::uint64_t id) : watch_(watch), id_(id) {}
        GpuWatch* watch_;
        std::uint64_t id_;
    };
    [[nodiscard]] Step step(std::string what) const;
    // Work naming pack shaders (what) was submitted: the waits for the
    // queue (read-backs, wait_idle) are steps named so until one finishes.
    void note_pack_work(std::string what) const;
    // The pack shaders of work submitted and not yet waited for; empty when none.
    std::string pending_pack_work() const;
    // Error scopes around work whose failure is reported, not fatal: push
    // one, then pop it for the error text it caught (none when clean, or
    // when the wait failed: then fault() tells).
    void push_error_scope(WGPUErrorFilter filter) const;
    std::optional<std::string> pop_error_scope() const;
    // The compiler's messages of a shader module, in order; false when
    // the device gave none (the wait failed or was cancelled).
    bool compilation_messages(WGPUShaderModule module,
                              const std::function<void(const WGPUCompilationMessage&)>& each) const;

    // The first validation error or device loss reported since creation,
    // as "GPU error: ..." or "GPU device lost: ..."; none while sound.
    std::optional<std::string> fault() const;

private:
    Gpu() = default;

    std::unique_ptr<GpuFaults> faults_;  // outlives the handles: their callbacks point at it
    std::unique_ptr<GpuWatch> watch_;
    Instance instance_;
    Adapter adapter_;
    Device device_;
    Queue queue_;
    bool bc_ = false;
    std::string adapter_name_;
};

// Row pitch of a read-back: width x 4 rounded up to a multiple of 256.
std::uint32_t readback_row_pitch(std::uint32_t width);

// The "depth" target: Depth32Float, max(width, 1) x max(height, 1),
// render attachment and texture binding; only its view is kept.
TextureView depth_view(WGPUDevice device, std::uint32_t width, std::uint32_t height);

class Renderer;
class GpuModel;
class RemasterState;
struct Camera;

// 2D layers are drawn into an sRGB target through a view of its plain
// (not sRGB) twin format, so that their stored bytes are the pictures' own
// in every target: a window's surface and the tools' read-backs alike.
WGPUTextureFormat plain_format(WGPUTextureFormat format);
// A one-level 2D view of the texture in the given format (the texture must
// list it among its view formats unless it is its own).
TextureView format_view(WGPUTexture texture, WGPUTextureFormat format);

// A colour target "offscreen" (RGBA8 sRGB, render attachment and copy
// source) with its depth target, for headless model frames.
struct Offscreen {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Texture texture;
    TextureView view;
    TextureView plain_view;  // RGBA8 unsigned-normalised, for the overlay
    TextureView depth;

    static Offscreen create(WGPUDevice device, std::uint32_t width, std::uint32_t height);
    // One cleared models pass over the whole target.
    void render(Renderer& renderer, const Gpu& gpu, std::span<const GpuModel* const> models,
                const Camera& camera) const;
    std::expected<std::vector<std::uint8_t>, RenderError> read(const Gpu& gpu) const;
};

// ---- Model renderer ----

enum class Look : std::uint8_t { Original = 0, Remastered = 1 };
// A --look word: "original", "remaster" or "remastered", ASCII letters in
// any case, nothing trimmed.
std::optional<Look> parse_look(std::string_view word);

enum class BlendKind : std::uint8_t { Opaque = 0, Alpha = 1, Lightmap = 2, Additive = 3, DepthOnly = 4 };
std::string_view blend_kind_name(BlendKind kind);

struct PipelineKey {
    std::uint8_t depth_write = 1;
    BlendKind kind = BlendKind::Opaque;
    std::uint8_t two_sided = 0;
    friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
};
struct PipelineKeyHash {
    std::size_t operator()(const PipelineKey& k) const {
        return static_cast<std::size_t>(k.depth_write) | static_cast<std::size_t>(k.kind) << 8 |
               static_cast<std::size_t>(k.two_sided) << 16;
    }
};
using PipelineMap = std::unordered_map<PipelineKey, RenderPipeline, PipelineKeyHash>;
// "Opaque", "Alpha, no depth write", "Alpha, no depth write, two-sided", ...
std::string pipeline_label(const PipelineKey& key);

// The model vertex of every model pipeline.
struct ModelVertex {
    Vec3 position{};
    Vec3 normal{};
    std::array<float, 2> uv{};
    std::array<std::uint8_t, 4> color{255, 255, 255, 255};
    std::uint32_t bone = 0;
};
static_assert(sizeof(ModelVertex) == 40);
static_assert(offsetof(ModelVertex, color) == 32 && offsetof(ModelVertex, bone) == 36);

// The "frame" uniform of the original look.
struct FrameUniform {
    std::array<float, 16> view_proj{};
    std::array<float, 4> ambient{};
    std::array<std::array<float, 4>, 3> dirs{};
    std::array<std::array<float, 4>, 3> colours{};
};
static_assert(sizeof(FrameUniform) == 176);

// Decoded texels of all the replacement PNGs one renderer reads; a scene's
// models carry pictures within the same figure, a load's.
inline constexpr std::uint64_t MAX_REPLACEMENT_TEXELS = kro_formats::MAX_LOAD_TEXELS;
// A replacement PNG read as the renderer reads one, past the `held` texels
// its replacements hold already; the error is the renderer's line.
std::expected<kro_assets::TextureImage, std::string> read_replacement_picture(const std::filesystem::path& png,
                                                                             std::uint64_t held);
// The load's key of a game texture: the file its name resolves to, the
// same for every spelling of the name and every link to the file.
std::string game_texture_key(const kro_assets::GameData& data, std::string_view name);
// A game texture (an .fsh of the game data) read and decoded as the
// renderer draws one, drawn from the load in scope: each file decoded once a
// load, one that failed before not tried again, past the load's pictures or
// texels left out. The error is the renderer's reason. With sizes, the
// picture is counted as it would be and given without its pixels, each
// file decoded once for all the loads that count through sizes.
std::expected<kro_assets::TextureImage, RenderError> read_game_texture(const kro_assets::GameData& data,
                                                                       std::string_view name,
                                                                       kro_assets::FshSizes* sizes = nullptr);

// Material flags (flags.w).
inline constexpr std::uint32_t MATERIAL_LIT = 1;
inline constexpr std::uint32_t MATERIAL_SKY = 2;
inline constexpr std::uint32_t MATERIAL_LIGHTMAP = 4;
inline constexpr std::uint32_t MATERIAL_AS_ORIGINAL = 8;

// The 48-byte "material" uniform.
struct MaterialUniform {
    std::array<std::uint32_t, 4> flags{};  // textured, alpha test, alpha reference, bits
    std::array<float, 4> uv_u{1.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> uv_v{0.0f, 1.0f, 0.0f, 0.0f};
};
static_assert(sizeof(MaterialUniform) == 48);

struct Light {
    Vec3 colour{};
    Vec3 direction{};  // towards the light; zero = off
};

struct Camera {
    Vec3 eye{};
    Vec3 target{0.0f, 0.0f, 1.0f};
    Vec3 up{0.0f, 1.0f, 0.0f};
    float fovy = 1.0f;  // radians
    float near = 1.0f;
    float far = 1000.0f;

    // View then left-handed projection (depth 0 at near, 1 at far), in
    // 64-bit maths narrowed to f32.
    Mat4 view_proj(float aspect) const;
};

// A texture shared by the cache and the materials that show it.
struct GpuTexture {
    TextureView view;
    bool translucent = false;
    bool opaque = false;  // every texel of every level uploaded has alpha 255
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    std::uint32_t width = 0;  // as uploaded (fitted to the device)
    std::uint32_t height = 0;
    GpuCharge charge;
};

// Whether a picture uploads as BC7: the device samples BC, compression is
// on, at least 65536 texels and both sides multiples of 4.
bool uses_bc7(bool device_has_bc, bool compress, std::uint32_t width, std::uint32_t height);

// The renderer's texture compression: off, on, or on with a cache folder.
struct TextureCompression {
    bool on = false;
    std::optional<std::filesystem::path> cache_folder;
};

// The flip-book and texture-coordinate animation of one material: its
// stage and one bind group per frame, in frame order.
struct TextureAnimation {
    kro_assets::StageAnim stage;
    std::vector<BindGroup> frames;
};

// The frame a flip-book shows at time t (none: no frame step).
std::optional<std::size_t> flip_book_frame(const kro_assets::StageAnim& stage, std::size_t bind_groups, float t);

// RGBA8 levels, largest first, uploaded as a texture of that format.
std::shared_ptr<const GpuTexture> upload_plain_texture(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat format,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::vector<std::uint8_t>> levels,
                                                       std::string_view label);

// Texture-stage settings of a material made by the system itself (the
// disc's models carry none).
struct StageSettings {
    bool wrap_u = false;
    bool wrap_v = false;
    bool alpha_test = false;
    bool depth_write = true;
    std::uint8_t draw_layer = 0;
    std::uint8_t blend_mode = 1;  // kro_assets::BlendMode value, 1 to 20
};

struct GpuMesh {
    Buffer vertices;
    Buffer indices;
    std::size_t material = 0;
    std::uint32_t index_count = 0;
    std::uint32_t vertex_count = 0;
    std::uint8_t two_sided = 0;
    // The least vertex alpha written to the vertices (kept by the const
    // rewrites of the vertices).
    mutable std::uint8_t min_alpha = 0;
};

struct GpuMaterial {
    std::string name;
    BindGroup bind_group;
    std::shared_ptr<const GpuTexture> texture;
    Buffer uniform_buffer;
    std::uint8_t wrap_code = 3;
    MaterialUniform uniform;
    std::uint16_t draw_layer = 0;
    std::uint16_t pack_material = 0;  // 1 + index of the pack shader material that claims it; 0 none
    std::uint8_t depth_write = 1;
    std::uint8_t depth_prepass = 0;
    BlendKind kind = BlendKind::Opaque;
    std::optional<TextureAnimation> animation;
    bool shows_opaque = false;  // the texture bound in bind_group is opaque throughout
};

// One uploaded Model. Owned by the scene that uploaded it.
class GpuModel {
public:
    std::vector<GpuMesh> meshes;
    std::vector<GpuMaterial> materials;
    std::string name;
    Buffer bones;
    BindGroup bones_bind_group;
    std::uint32_t bone_count = 1;
    Mat4 base_matrix{};
    std::optional<std::pair<Vec3, Vec3>> bounds;
    bool skinned = false;
    bool casts_shadow = true;
    GpuCharge buffers;  // the GPU memory of its meshes' buffers
    // How many times its triangles cover its box's largest face: the layers
    // of fill it draws where its box fills the frame.
    float fill = 0.0f;
    // The matrix set_transform last wrote (none: base_matrix).
    mutable std::optional<Mat4> placed;

    // Static models: the matrix (base_matrix when none) as bone 0.
    void set_transform(WGPUQueue queue, const std::optional<Mat4>& matrix) const;
    // Skinned models: the first min(count, bone_count) matrices from bone 0.
    void set_pose(WGPUQueue queue, std::span<const Mat4d> bones_world) const;
    // The mesh's own positions, when they fill exactly the uploaded buffer.
    void refresh_mesh(WGPUQueue queue, std::size_t index, const kro_assets::Mesh& mesh) const;
    void write_morphed_mesh(WGPUQueue queue, std::size_t index, const kro_assets::Mesh& mesh,
                            std::span<const Vec3> positions) const;
    void set_lit(const Gpu& gpu, bool on);
    void mark_sky(const Gpu& gpu);
    void mark_as_original(const Gpu& gpu, const std::function<bool(std::string_view)>& test);

    // Moves every animated material to its frame and texture matrix at t.
    void animate_textures(const Gpu& gpu, float t);
    // Gives material m a flip-book of the given frame sources (a texture
    // file name, or none for the material's own texture); a frame whose
    // texture fails shows the material's own. Nothing when m is out of range.
    void replace_mesh_textures(Renderer& renderer, const Gpu& gpu, const kro_assets::GameData& data, std::size_t m,
                               kro_assets::StageAnim stage, std::span<const std::optional<std::string>> sources);

private:
    void write_uniform(const Gpu& gpu, const GpuMaterial& material) const;
};

// The 40-byte vertices of the first min(vertex count, positions) vertices;
// meshes without normals get made normals at half length.
std::vector<ModelVertex> gpu_vertices(const kro_assets::Mesh& mesh, std::span<const Vec3> positions);

// The fill one frame may draw: how many times the models' triangles may
// cover the frame, each model weighted by the part of the frame its box
// covers.
inline constexpr float MAX_FRAME_FILL = 64.0f;
// The part (0 to 1) of the frame the model's box covers through the camera
// at that aspect; 1 when its box reaches behind the eye, 0 without bounds.
float frame_share(const GpuModel& model, const Camera& camera, float aspect);
// The models a frame draws, in order: each one's fill times its frame share
// counted against MAX_FRAME_FILL; a model that would pass it is left out
// (skinned models and models without bounds always drawn). left_out, when
// given, gets the ones left out.
std::vector<const GpuModel*> within_frame_fill(std::span<const GpuModel* const> models, const Camera& camera,
                                               float aspect, std::vector<const GpuModel*>* left_out = nullptr);

// Records the draws of the models in layer order (Renderer::render_to);
// a material claimed by a built pack set draws with that set's map.
void draw_models(WGPURenderPassEncoder pass, const PipelineMap& stock,
                 std::span<const PipelineMap* const> pack_sets, std::span<const GpuModel* const> models);

// The model pipelines of one look: one per key, with the kind's blending
// on target 0; extra targets take writes only from Opaque.
RenderPipeline build_model_pipeline(WGPUDevice device, WGPUShaderModule module, WGPUPipelineLayout layout,
                                    WGPUTextureFormat format, std::span<const WGPUTextureFormat> extra_targets,
                                    const PipelineKey& key);

// The 20 stock keys in build order.
std::array<PipelineKey, 20> stock_pipeline_keys();

// The WGSL text of the model shader.
std::string_view model_shader_source();

// A pack's shader material: its name ("pack:shaders/file"), its WGSL text
// (the body after the remastered lighting interface) and the glob patterns
// over texture names and texture source paths that pick its meshes.
struct PackMaterialShader {
    std::string name;
    std::string wgsl;
    std::vector<std::string> texture_patterns;
    std::vector<std::string> source_patterns;
};
// A pack's post pass: its name, WGSL text and eight numbers.
struct PackPostShader {
    std::string name;
    std::string wgsl;
    std::array<float, 8> params{};
};
// The active packs' shaders, in the packs' order.
struct PackShaders {
    std::vector<PackMaterialShader> materials;
    std::vector<PackPostShader> posts;
};
// Their names joined by ", "; empty when there are none.
std::string pack_shader_names(const PackShaders& shaders);

// Draws lists of GpuModels through a Camera. Built once per GPU context and
// target format; the Gpu it was made from must outlive it.
class Renderer {
public:
    static Renderer create(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat target_format);
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;
    ~Renderer();

    // Settings that owners write before drawing.
    std::array<Light, 3> lights{{
        {{0.55f, 0.55f, 0.55f}, {0.32444286f, 0.81110716f, -0.48666432f}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    }};
    Vec3 ambient{0.45f, 0.45f, 0.45f};
    std::array<double, 4> clear_colour{0.42, 0.55, 0.72, 1.0};
    Look look = Look::Original;
    remaster::Settings settings;
    // The packs' shaders; the remastered look compiles them once, on its
    // first frame.
    std::shared_ptr<const PackShaders> pack_shaders = std::make_shared<const PackShaders>();

    void set_time(float seconds) { time_ = seconds; }
    float time() const { return time_; }

    // render_to over (0, 0, width, height) of targets that size, cleared.
    void render(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth, std::uint32_t width,
                std::uint32_t height, std::span<const GpuModel* const> models, const Camera& camera);
    // One frame of the current look into the targets' viewport. size is
    // the width and height of the textures behind the colour and depth
    // views (one layer), which the remastered look's own targets follow.
    void render_to(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                   std::array<std::uint32_t, 2> size, std::array<std::uint32_t, 4> viewport, bool clear,
                   std::span<const GpuModel* const> models, const Camera& camera);
    // Only in the remastered look: bakes light probes over the box lo to hi
    // (counts along x, y and z) from the models, for the frames after it.
    void bake_probes(const Gpu& gpu, std::span<const GpuModel* const> models, const Vec3& lo, const Vec3& hi,
                     std::array<std::uint32_t, 3> counts);
    // The remastered look's state; none until its first frame.
    const RemasterState* remaster_state() const { return remaster_.get(); }
    RemasterState* remaster_state() { return remaster_.get(); }

    // A Model made drawable, or the error text of a texture that failed to
    // load. stages, when given, holds the stage settings of each material.
    // Models carrying one picture (the glbs of a scene showing the same
    // embedded bytes share it) share its texture while any of them holds it:
    // made, charged and told once.
    std::expected<GpuModel, RenderError> upload_model(const Gpu& gpu, const kro_assets::GameData& data,
                                                      const kro_assets::Model& model,
                                                      std::span<const std::optional<StageSettings>> stages = {});
    // The shared texture of a texture file, through the cache.
    std::expected<std::shared_ptr<const GpuTexture>, RenderError> load_texture(const Gpu& gpu,
                                                                              const kro_assets::GameData& data,
                                                                              std::string_view name);
    // The texture of a replacement PNG: each file decoded once (a failure
    // remembered, said once), within one budget of decoded texels for all
    // of them, scaled down by whole mip levels to what the device takes;
    // null when it is not drawn (the line said why).
    std::shared_ptr<const GpuTexture> replacement_texture(const Gpu& gpu, const std::filesystem::path& png,
                                                          std::string_view label);
    // BC7 when uses_bc7 allows, else in the model texture format.
    std::shared_ptr<const GpuTexture> upload_texture(const Gpu& gpu, const kro_assets::TextureImage& picture,
                                                     std::string_view label);
    // Shows texture file n (none: each material's own texture) on every
    // material named s (ASCII case ignored); whether any matched, or n's
    // error text with nothing changed.
    std::expected<bool, RenderError> retexture_materials(const Gpu& gpu, const kro_assets::GameData& data,
                                                         GpuModel& model, std::string_view s,
                                                         const std::optional<std::string>& n);
    // The bind group of a material showing view.
    BindGroup material_bind_group(WGPUDevice device, const GpuMaterial& material, WGPUTextureView view) const;

    // Pack replacement pictures, looked up before the disc's textures.
    std::optional<kro_assets::TextureList> replacements;
    TextureCompression compression;

    WGPUTextureFormat target_format() const { return target_format_; }
    WGPUTextureFormat texture_format() const { return texture_format_; }
    const PipelineMap& stock_pipelines() const { return pipelines_; }
    WGPUBindGroupLayout frame_layout() const { return frame_layout_.get(); }
    WGPUBindGroupLayout bones_layout() const { return bones_layout_.get(); }
    WGPUBindGroupLayout material_layout() const { return material_layout_.get(); }
    WGPUSampler sampler(std::uint8_t wrap_code) const { return samplers_[wrap_code & 3].get(); }
    WGPUBuffer frame_buffer() const { return frame_buffer_.get(); }
    const std::shared_ptr<const GpuTexture>& white() const { return white_; }
    std::size_t cached_textures() const { return texture_cache_.size(); }

    // The frame uniform the original look writes for a viewport aspect.
    FrameUniform frame_uniform(const Camera& camera, float aspect) const;

private:
    Renderer() = default;
    // The maker's wanted of a model picture: BC7 when uses_bc7 allows the fitted size.
    PictureOrder picture_spec(const Gpu& gpu, const kro_assets::TextureImage& picture, std::string_view label) const;
    // The texture of a model's picture, through picture_uploads_; the white
    // stand-in for one the maker left out.
    std::shared_ptr<const GpuTexture> model_picture(const Gpu& gpu,
                                                    const std::shared_ptr<const kro_assets::TextureImage>& picture);

    WGPUDevice device_ = nullptr;
    WGPUQueue queue_ = nullptr;
    WGPUTextureFormat target_format_ = WGPUTextureFormat_Undefined;
    WGPUTextureFormat texture_format_ = WGPUTextureFormat_RGBA8Unorm;
    ShaderModule module_;
    BindGroupLayout frame_layout_;
    BindGroupLayout bones_layout_;
    BindGroupLayout material_layout_;
    PipelineLayout pipeline_layout_;
    std::array<Sampler, 4> samplers_;
    PipelineMap pipelines_;
    Buffer frame_buffer_;
    BindGroup frame_bind_group_;
    std::shared_ptr<const GpuTexture> white_;
    // Disc textures by the file a name resolves to (GameData::file_key),
    // each with the texels of its picture and those it holds on the GPU
    // (none for the stand-in), which each later load holding it is charged.
    struct CachedTexture {
        std::shared_ptr<const GpuTexture> texture;
        std::uint64_t texels = 0;
        std::uint64_t gpu_texels = 0;
    };
    std::unordered_map<std::string, CachedTexture> texture_cache_;
    // Replacement PNGs by the file they are (kro_os::file_identity; null: not
    // drawn) and the texels decoded for them.
    std::unordered_map<std::string, std::shared_ptr<const GpuTexture>> replacement_cache_;
    std::uint64_t replacement_texels_ = 0;
    // Model pictures uploaded, by the picture they are. An entry holds
    // neither: it stands while its picture lives (so its address names no
    // other) and gives a texture while a model holds it.
    struct PictureUploadEntry {
        std::weak_ptr<const kro_assets::TextureImage> picture;
        std::weak_ptr<const GpuTexture> texture;
        bool left_out = false;  // the maker left it out, and its line said why
    };
    std::unordered_map<const kro_assets::TextureImage*, PictureUploadEntry> picture_uploads_;
    std::size_t picture_uploads_swept_ = 0;  // entries after the last sweep of dead pictures
    float time_ = 0.0f;
    std::unique_ptr<RemasterState> remaster_;
    std::set<std::string> fill_told_;  // models told left out for their fill (bounded)
};

// The draw kind, layer and alpha test a material gets at upload.
struct MaterialPlan {
    BlendKind kind = BlendKind::Opaque;
    std::uint8_t depth_write = 1;
    std::uint8_t depth_prepass = 0;
    std::uint16_t draw_layer = 0;
    std::uint8_t wrap_code = 3;
    std::uint32_t alpha_test = 1;
    std::uint32_t alpha_ref = 192;
};
MaterialPlan plan_material(const std::optional<StageSettings>& stage,
                           const std::optional<kro_assets::RenderState>& states, bool translucent);
// The kind of a render-state blend code (1 to 21).
BlendKind kind_of_state_code(std::uint8_t code);

}  // namespace kro_render

template <>
struct fmt::formatter<kro_render::RenderError> : fmt::formatter<std::string> {
    auto format(const kro_render::RenderError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
