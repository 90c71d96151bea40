// Drawable models: textures, material translation, GPU vertices, upload
// and the per-frame rewrites of an uploaded model.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "kro_assets/compress.hpp"
#include "kro_assets/texture.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_render/custom.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/normals.hpp"
#include "kro_render/setup.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"

namespace kro_render {

namespace {

// Every bone of a skinned model starts as this matrix at upload and keeps it until set_pose writes
// a real pose.
constexpr Mat4 IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Starts from 255, so a mesh without vertices counts as fully opaque. upload_model and
// write_morphed_mesh keep the result as the mesh's min_alpha.
std::uint8_t least_alpha(std::span<const ModelVertex> vertices) {
    std::uint8_t least = 255;
    for (const ModelVertex& v : vertices) least = std::min(least, v.color[3]);
    return least;
}

// Twice the area of the triangles of the drawn meshes, over twice the
// largest face of the box: how many layers they lay over it.
float model_fill(const kro_assets::Model& model, const std::optional<std::pair<Vec3, Vec3>>& bounds) {
    // A fill of 0 makes within_frame_fill keep the model without charging it.
    if (!bounds) return 0.0f;
    const auto& [lo, hi] = *bounds;
    // One operand is widened before each subtraction, so the extent of a huge box cannot overflow
    // as it could in float.
    const double dx = double{hi[0]} - lo[0], dy = double{hi[1]} - lo[1], dz = double{hi[2]} - lo[2];
    // Taking the largest face keeps flat models measurable: a box of 4 by 0 by 3 has faces of 0, 0
    // and 12, and 12 is used.
    const double face = std::max({dx * dy, dy * dz, dx * dz});
    double twice_area = 0.0;
    for (const kro_assets::Mesh& mesh : model.meshes) {
        // upload_model uploads meshes of level 0 alone, so other levels must not add to the fill.
        if (mesh.level != 0) continue;
        const std::size_t n = mesh.positions.size();
        // Comparing t + 2 with the size skips a trailing partial triangle, and does not wrap
        // around on an empty index list as size() - 2 would.
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
            if (a >= n || b >= n || c >= n) continue;
            const Vec3 &p = mesh.positions[a], &q = mesh.positions[b], &r = mesh.positions[c];
            const double u[3] = {double{q[0]} - p[0], double{q[1]} - p[1], double{q[2]} - p[2]};
            const double v[3] = {double{r[0]} - p[0], double{r[1]} - p[1], double{r[2]} - p[2]};
            const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
            // The length of the cross product is twice the triangle's area, and the 2 is divided
            // out at the end. A 2 by 2 square made of two triangles adds 4 + 4 = 8, and 8 / (2 *
            // 4) gives one layer.
            const double twice = std::sqrt(x * x + y * y + z * z);
            // A single NaN or infinite triangle would otherwise spoil the sum for the whole model.
            if (std::isfinite(twice)) twice_area += twice;
        }
    }
    // Written as a negation so that a NaN face lands here too. Without a usable face, a model with
    // any triangle area gets the largest float, and one with none gets 0.
    if (!(face > 0.0) || !std::isfinite(face)) return twice_area > 0.0 ? std::numeric_limits<float>::max() : 0.0f;
    const double layers = twice_area / (2.0 * face);
    // A double beyond the range of float may not be cast to it, so such values are capped first.
    return layers < std::numeric_limits<float>::max() ? static_cast<float>(layers) : std::numeric_limits<float>::max();
}

// Whether the load holds a texture of key on the GPU: drawn from it once,
// the first time the load asks (none drawn for a texture of no texels).
bool held_on_gpu(kro_formats::LoadBudget& load, const std::string& key, std::uint64_t texels, std::string_view what) {
    const auto held = load.memo<bool>("gpu " + key, [&] {
        return texels == 0 || load.take(kro_formats::LoadCost::GpuTexels, texels, what);
    });
    // An empty memo result counts as not held, just as a stored false does.
    return held && *held;
}

// The load has drawn a texture of key on the GPU as it was made.
void made_on_gpu(kro_formats::LoadBudget& load, const std::string& key) {
    (void)load.memo<bool>("gpu " + key, [] { return true; });
}

}  // namespace

// ---- Fill ----

float frame_share(const GpuModel& model, const Camera& camera, float aspect) {
    // Projects the eight corners of the model's box and returns the share of the frame, 0 to 1,
    // covered by the rectangle around them. That rectangle is at least as large as the box's own
    // outline, so the share errs on the high side.
    if (!model.bounds) return 0.0f;
    // set_transform records its matrix in placed, so the share follows the model as it moves;
    // before that, the matrix from the upload is used.
    const Mat4 placed = model.placed.value_or(model.base_matrix);
    const Mat4 vp = camera.view_proj(aspect);
    const auto& [lo, hi] = *model.bounds;
    // Each bound starts at the opposite edge of the frame. A box wholly to the right leaves x0 at
    // 1 while x1 is clamped back to 1, so its width comes out as zero.
    double x0 = 1.0, x1 = -1.0, y0 = 1.0, y1 = -1.0;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose the high or low side in x, y and z: corner 5 takes high
        // x, low y and high z.
        const double p[4] = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2], 1.0};
        double world[4] = {}, clip[4] = {};
        // Points are row vectors multiplied from the left, so the translation sits in elements 12
        // to 14 of the matrix.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) world[j] += p[i] * placed[i * 4 + j];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) clip[j] += world[i] * vp[i * 4 + j];
        // Dividing by a w near or below zero would flip or blow up the point, so one such corner
        // makes the model count as the whole frame, the upper bound. The negated test also sends a
        // NaN w here.
        if (!(clip[3] > 1e-6) || !std::isfinite(clip[0]) || !std::isfinite(clip[1])) return 1.0f;  // behind the eye
        const double nx = clip[0] / clip[3], ny = clip[1] / clip[3];
        x0 = std::min(x0, nx), x1 = std::max(x1, nx), y0 = std::min(y0, ny), y1 = std::max(y1, ny);
    }
    // Clamping drops the parts outside the frame, which would cost nothing to fill.
    x0 = std::max(x0, -1.0), x1 = std::min(x1, 1.0), y0 = std::max(y0, -1.0), y1 = std::min(y1, 1.0);
    if (x1 <= x0 || y1 <= y0) return 0.0f;
    // The frame runs from -1 to 1 both ways, an area of 4. A rectangle from -0.5 to 0.5 in x over
    // the full height gives 1 * 2 / 4 = 0.5.
    return static_cast<float>((x1 - x0) * (y1 - y0) / 4.0);
}

// Keeps models in the order given for as long as their summed fill fits MAX_FRAME_FILL, so earlier
// models have priority. One that does not fit is skipped without ending the pass, and a cheaper
// one after it may still be kept.
std::vector<const GpuModel*> within_frame_fill(std::span<const GpuModel* const> models, const Camera& camera,
                                               float aspect, std::vector<const GpuModel*>* left_out) {
    std::vector<const GpuModel*> kept;
    kept.reserve(models.size());
    double spent = 0.0;
    for (const GpuModel* m : models) {
        // Null entries are dropped without being reported in left_out.
        if (m == nullptr) continue;
        // Skinned models, and those without a box or a measured fill, are kept at no charge,
        // whatever has been spent.
        if (!m->skinned && m->bounds && m->fill > 0.0f) {
            // The cost is in full frames of overdraw: a model of 3 layers over half the frame
            // costs 1.5.
            const double more = double{m->fill} * frame_share(*m, camera, aspect);
            if (spent + more > MAX_FRAME_FILL) {
                if (left_out) left_out->push_back(m);
                continue;
            }
            // Only kept models are charged; one that was left out takes nothing from those after
            // it.
            spent += more;
        }
        kept.push_back(m);
    }
    return kept;
}

// ---- Textures ----

std::shared_ptr<const GpuTexture> upload_plain_texture(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat format,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::vector<std::uint8_t>> levels,
                                                       std::string_view label) {
    return upload_picture(device, queue, {.label = label, .format = format, .width = width, .height = height,
                                          .levels = levels});
}

// BC7 works in blocks of 4 by 4 texels, hence the multiples of 4, and the size must reach 65536
// texels, as 256 by 256 does. 1024 by 64 passes too, while 255 by 300 is large enough but fails on
// its width. The product is taken in 64 bits so that it cannot wrap.
bool uses_bc7(bool device_has_bc, bool compress, std::uint32_t width, std::uint32_t height) {
    return device_has_bc && compress && static_cast<std::uint64_t>(width) * height >= 65536 && width % 4 == 0 &&
           height % 4 == 0;
}

// The encode callback holds a reference to the picture, so the picture must outlive the order. The
// callers here hand the order to upload_picture while the picture is still in scope.
PictureOrder Renderer::picture_spec(const Gpu& gpu, const kro_assets::TextureImage& picture, std::string_view label) const {
    PictureOrder wanted{.label = label, .format = texture_format_, .width = picture.width, .height = picture.height,
                     .levels = picture.levels};
    if (!gpu.has_bc() || !compression.on) return wanted;
    // The compressed format follows the plain one in being sRGB or not; a mismatch would shift the
    // colours of compressed textures against the others.
    wanted.bc7_format = texture_format_ == WGPUTextureFormat_RGBA8UnormSrgb ? WGPUTextureFormat_BC7RGBAUnormSrgb
                                                                          : WGPUTextureFormat_BC7RGBAUnorm;
    // The folder is copied into the callback, unlike the picture, so a later change to the
    // compression settings does not reach an order already made.
    wanted.encode = [&picture, folder = compression.cache_folder](const FittedPicture& fitted) {
        std::vector<std::vector<std::uint8_t>> levels;
        // The fitted size is tested rather than the picture's own, since it is the fitted levels
        // that get encoded. Both flags are true because picture_spec has already returned if
        // either condition failed. An empty result means no compressed form.
        if (!uses_bc7(true, true, fitted.width, fitted.height)) return levels;
        kro_assets::TextureImage image;
        image.name = picture.name;
        image.width = fitted.width;
        image.height = fitted.height;
        image.levels = fitted.levels;
        levels = kro_assets::compress_bc7(image, folder).levels;
        return levels;
    };
    return wanted;
}

std::shared_ptr<const GpuTexture> Renderer::upload_texture(const Gpu& gpu, const kro_assets::TextureImage& picture,
                                                           std::string_view label) {
    return upload_picture(gpu.device(), gpu.queue(), picture_spec(gpu, picture, label));
}

std::expected<kro_assets::TextureImage, std::string> read_replacement_picture(const std::filesystem::path& png,
                                                                             std::uint64_t held) {
    // Replacements share one allowance of texels, and the reader gets what is left of it. Clamping
    // held first keeps the unsigned subtraction from wrapping: a held count past the maximum
    // leaves 0, not a huge number.
    auto picture = kro_assets::remaster::read_png(png, MAX_REPLACEMENT_TEXELS - std::min(held, MAX_REPLACEMENT_TEXELS));
    if (!picture)
        return std::unexpected(
            fmt::format("{}; the disc's texture is drawn", kro_formats::text::escape_controls(picture.error())));
    return picture;
}

// Uploads a picture shared between models once. The map holds weak references only, so it keeps
// neither the pictures nor their textures alive; the models that use them do.
std::shared_ptr<const GpuTexture> Renderer::model_picture(const Gpu& gpu,
                                                          const std::shared_ptr<const kro_assets::TextureImage>& picture) {
    // The key is an address, which a new picture may reuse once the old one is freed. An expired
    // reference exposes such a stale entry, which is then ignored and overwritten below.
    if (const auto found = picture_uploads_.find(picture.get());
        found != picture_uploads_.end() && !found->second.picture.expired()) {
        if (found->second.left_out) return white_;
        // If the last user has released the texture while the picture lives on, control falls
        // through and uploads it again.
        if (auto texture = found->second.texture.lock()) return texture;
    }
    // Entries of pictures gone are swept as the map doubles, so it holds
    // about as many entries as there are pictures alive.
    if (picture_uploads_.size() >= std::max<std::size_t>(64, 2 * picture_uploads_swept_)) {
        std::erase_if(picture_uploads_, [](const auto& entry) { return entry.second.picture.expired(); });
        // The count left by a sweep sets the next threshold: 100 survivors put it at 200 entries,
        // and 32 or fewer at the floor of 64.
        picture_uploads_swept_ = picture_uploads_.size();
    }
    std::shared_ptr<const GpuTexture> texture = upload_texture(gpu, *picture, picture->name);
    picture_uploads_[picture.get()] = {picture, texture, texture == nullptr};
    return texture ? texture : white_;  // the stand-in's line said why
}

// The prefix keeps these keys apart from the "png:" keys of replacement_texture, as both kinds go
// through the same load's memos.
std::string game_texture_key(const kro_assets::GameData& data, std::string_view name) {
    return "fsh:" + data.file_key(name);
}

std::expected<kro_assets::TextureImage, RenderError> read_game_texture(const kro_assets::GameData& data,
                                                                       std::string_view name,
                                                                       kro_assets::FshSizes* sizes) {
    using State = kro_formats::PictureRecord::State;
    // Null when no load is in scope; the picture is then read without any accounting.
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    // With sizes given, the request goes through that object instead of the plain loader. Either
    // way admit is asked with the width and height and can refuse the picture.
    const auto decode = [&](const std::function<bool(std::uint32_t, std::uint32_t)>& admit) {
        return sizes != nullptr ? sizes->admitted(data, name, admit) : kro_assets::load_fsh_admitted(data, name, admit);
    };
    // A picture given only its size has no levels.
    const auto no_pixels = [&](const kro_assets::TextureImage& image) {
        return image.width == 0 || image.height == 0 || (sizes == nullptr && image.levels.empty());
    };
    // A name of no file is no picture of the load's.
    if (load == nullptr || !data.contains(name)) {
        // This admit accepts every size, so the result is dereferenced without the null check that
        // the budgeted path needs.
        auto image = decode([](std::uint32_t, std::uint32_t) { return true; });
        if (!image) return std::unexpected(RenderError{image.error().to_string()});
        if (no_pixels(**image)) return std::unexpected(RenderError{fmt::format("{}: the texture has no pixels", name)});
        return std::move(**image);
    }
    // Known by the file it is: spellings of one name, and links to one file, are one picture.
    const std::string key = game_texture_key(data, name);
    // A copy of the record as it stood before this call. The tests for New below rely on that
    // earlier state, while the reason for a refusal made in this call is fetched afresh with
    // load->picture.
    const kro_formats::PictureRecord known = load->picture(key);
    // A picture that failed or was left out once in this load gives the same error again without
    // being decoded.
    if (known.state == State::Failed || known.state == State::LeftOut) return std::unexpected(RenderError{known.error});
    if (known.state == State::New && !load->may_decode(key, name)) return std::unexpected(RenderError{load->picture(key).error});
    // A picture whose header passes the load's budget is not decoded at all.
    auto image = decode([&](std::uint32_t width, std::uint32_t height) {
        // Only a new picture is put to the budget; one this load has already counted may be
        // decoded again without a second charge.
        return known.state != State::New || load->may_hold(key, std::uint64_t{width} * height, name);
    });
    // Success with a null image means that admit refused it, and the reason is in the load's
    // record.
    if (image && !*image) return std::unexpected(RenderError{load->picture(key).error});
    std::optional<std::string> failed;
    if (!image) failed = image.error().to_string();
    else if (no_pixels(**image)) failed = fmt::format("{}: the texture has no pixels", name);
    if (failed) {
        // Recorded for the first failure only, so that later requests in this load stop at the
        // early return above.
        if (known.state == State::New) load->picture_failed(key, *failed);
        return std::unexpected(RenderError{std::move(*failed)});
    }
    // The count is settled with the size actually decoded, and the load can still refuse the
    // picture at this point.
    if (known.state == State::New &&
        !load->picture_decoded(key, std::uint64_t{(*image)->width} * (*image)->height, name))
        return std::unexpected(RenderError{load->picture(key).error});
    return std::move(**image);
}

// A null result tells load_texture to go on with the disc's texture; no failure here becomes an
// error of the model.
std::shared_ptr<const GpuTexture> Renderer::replacement_texture(const Gpu& gpu, const std::filesystem::path& png,
                                                               std::string_view label) {
    const std::string path = png.string();
    // By the file it is: the spellings of its path, links and hard links to
    // it are one picture, decoded, charged and uploaded once.
    const std::string file = kro_os::file_identity(png);
    const std::string key = "png:" + file;
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    if (auto found = replacement_cache_.find(file); found != replacement_cache_.end()) {
        // Made for an earlier load: the load in scope holds its texels on the
        // GPU too, or draws the disc's texture where it has no room for them.
        const std::shared_ptr<const GpuTexture>& texture = found->second;
        if (texture && load && !held_on_gpu(*load, key, std::uint64_t{texture->width} * texture->height, path))
            return nullptr;
        return texture;
    }
    std::shared_ptr<const GpuTexture> texture;
    // replacement_texels_ is what earlier replacements have used, so each one leaves less room for
    // the next.
    auto picture = read_replacement_picture(png, replacement_texels_);
    if (!picture) {
        // Reported once per file: the null cached below answers later requests in silence.
        tell(picture.error());
    } else if (picture->width > 0 && picture->height > 0 && !picture->levels.empty()) {
        PictureOrder wanted = picture_spec(gpu, *picture, label);
        wanted.shown = path;
        wanted.instead = "the disc's texture is drawn";
        // The count of refusals before the upload. If it has grown afterwards, a null texture was
        // due to this load's budget and must not be cached; any other failure is cached.
        const std::uint64_t refused = load ? load->refused(kro_formats::LoadCost::GpuTexels) : 0;
        texture = upload_picture(gpu.device(), gpu.queue(), wanted);
        // Left out by this load's budget: a later load tries it again.
        if (!texture && load && load->refused(kro_formats::LoadCost::GpuTexels) > refused) return nullptr;
        replacement_texels_ += std::uint64_t{picture->width} * picture->height;
        if (texture && load) made_on_gpu(*load, key);
    }
    // A null texture is stored as well, so a file that cannot be read or uploaded is not decoded
    // again for each material that asks for it.
    replacement_cache_.emplace(file, texture);
    return texture;
}

std::expected<std::shared_ptr<const GpuTexture>, RenderError> Renderer::load_texture(
    const Gpu& gpu, const kro_assets::GameData& data, std::string_view name) {
    // A replacement is kept by the file it is (replacement_texture); one
    // not drawn leaves the disc's texture.
    if (replacements)
        if (const auto png = replacements->get(name))
            if (auto texture = replacement_texture(gpu, *png, name)) return texture;
    // Spellings and links of one disc file share its texture: the cache
    // keys on the file the name resolves to.
    const std::string key = data.file_key(name);
    if (auto found = texture_cache_.find(key); found != texture_cache_.end()) {
        // Made for an earlier load: the load in scope holds it as though read anew.
        const CachedTexture& cached = found->second;
        kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
        // Without a load, or for a name of no file, there is nothing to charge the cached texture
        // to.
        if (load == nullptr || !data.contains(name)) return cached.texture;
        using State = kro_formats::PictureRecord::State;
        const std::string picture = game_texture_key(data, name);
        // A new picture goes through the same three budget calls, in the same order, as in
        // read_game_texture, with the texel count taken from the cache entry because nothing is
        // decoded.
        const kro_formats::PictureRecord known = load->picture(picture);
        if (known.state == State::Failed || known.state == State::LeftOut)
            return std::unexpected(RenderError{known.error});
        // Its picture (unless another reader of the load decoded it already)...
        if (known.state == State::New &&
            (!load->may_decode(picture, name) || !load->may_hold(picture, cached.texels, name) ||
             !load->picture_decoded(picture, cached.texels, name)))
            return std::unexpected(RenderError{load->picture(picture).error});
        // ...and its texels on the GPU, once: the stand-in where the load has no room for them.
        if (!held_on_gpu(*load, picture, cached.gpu_texels, name)) return white_;
        return cached.texture;
    }
    auto image = read_game_texture(data, name);
    if (!image) return std::unexpected(std::move(image.error()));
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    // As in replacement_texture, growth of this count shows that the load's budget, and not the
    // device, turned the texture away.
    const std::uint64_t refused = load ? load->refused(kro_formats::LoadCost::GpuTexels) : 0;
    std::shared_ptr<const GpuTexture> texture = upload_plain_texture(gpu.device(), gpu.queue(), texture_format_,
                                                                     image->width, image->height, image->levels, name);
    // Left out by this load's budget: a later load tries it again.
    if (!texture && load && load->refused(kro_formats::LoadCost::GpuTexels) > refused) return white_;
    // Marks the texels as held, so that a cache hit later in the same load does not charge them a
    // second time.
    if (texture && load && data.contains(name)) made_on_gpu(*load, game_texture_key(data, name));
    CachedTexture cached{texture, std::uint64_t{image->width} * image->height, 0};
    if (texture && texture != white_) cached.gpu_texels = std::uint64_t{texture->width} * texture->height;
    // The stand-in of a picture the GPU cannot hold (its line said so).
    else cached.texture = white_;
    // Read errors and budget refusals have returned by now, so neither is remembered beyond its
    // load.
    texture_cache_.emplace(key, cached);
    return cached.texture;
}

// Shows texture n on each material named s, ignoring ASCII case, or the material's own texture
// again when n is absent. The result tells whether any material matched; finding none is not an
// error.
std::expected<bool, RenderError> Renderer::retexture_materials(const Gpu& gpu, const kro_assets::GameData& data,
                                                               GpuModel& model, std::string_view s,
                                                               const std::optional<std::string>& n) {
    std::shared_ptr<const GpuTexture> texture;
    // Loaded before any material is touched, so a failure leaves the model as it was.
    if (n) {
        auto loaded = load_texture(gpu, data, *n);
        if (!loaded) return std::unexpected(loaded.error());
        texture = *loaded;
    }
    bool any = false;
    for (GpuMaterial& m : model.materials) {
        if (!kro_formats::text::ascii_iequals(m.name, s)) continue;
        // m.texture itself is not replaced, which is what lets a later call without a name restore
        // it.
        const GpuTexture& shown = texture ? *texture : *m.texture;
        m.bind_group = material_bind_group(gpu.device(), m, shown.view.get());
        // Opacity follows the texture now shown, not the one the material was uploaded with.
        m.shows_opaque = shown.opaque;
        any = true;
    }
    return any;
}

// ---- Texture animation ----

std::optional<std::size_t> flip_book_frame(const kro_assets::StageAnim& stage, std::size_t bind_groups, float t) {
    // Fewer than two frames, or a rate that is zero, negative or NaN, means a still picture: frame
    // 0 if it has a bind group. Otherwise the frame is floor(rate * t) modulo the number of
    // frames: rate 8 at t = 1.3 gives 10, and with 4 frames that is frame 2.
    if (stage.frames.size() < 2 || !(stage.rate > 0.0f)) {
        if (bind_groups > 0) return 0;
        return std::nullopt;
    }
    const double k = std::floor(static_cast<double>(stage.rate) * static_cast<double>(t));
    // Casting a double of 2^64 or more to a 64-bit integer is undefined, so such counts are
    // capped. The literal in the comparison rounds to exactly 2^64 as a double.
    std::uint64_t count = 0;
    if (k > 0.0)  // negative values and NaN count as 0
        count = k >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                            : static_cast<std::uint64_t>(k);
    const std::size_t frame = static_cast<std::size_t>(count % stage.frames.size());
    // With fewer bind groups than frames, a missing frame yields nothing and animate_textures
    // leaves the previous one showing.
    if (frame >= bind_groups) return std::nullopt;
    return frame;
}

void GpuModel::animate_textures(const Gpu& gpu, float t) {
    for (GpuMaterial& m : materials) {
        if (!m.animation) continue;
        TextureAnimation& a = *m.animation;
        if (const auto frame = flip_book_frame(a.stage, a.frames.size(), t)) {
            // The current bind group is a copy of the frame's: both stay valid.
            wgpuBindGroupAddRef(a.frames[*frame].get());
            m.bind_group = BindGroup(a.frames[*frame].get());
        }
        // Without UV animation the uniform is left alone and no buffer write is made.
        if (!a.stage.uv.empty()) {
            const std::array<float, 6> uv = kro_assets::uv_transform_at(a.stage, t);
            // The transform is six numbers, three for u and three for v; the fourth component of
            // each vector is set to 0.
            m.uniform.uv_u = {uv[0], uv[1], uv[2], 0.0f};
            m.uniform.uv_v = {uv[3], uv[4], uv[5], 0.0f};
            write_uniform(gpu, m);
        }
    }
}

// Gives one material a new animation. Its current bind group is not changed here, so the first
// frame appears with the next animate_textures.
void GpuModel::replace_mesh_textures(Renderer& renderer, const Gpu& gpu, const kro_assets::GameData& data,
                                     std::size_t index, kro_assets::StageAnim stage,
                                     std::span<const std::optional<std::string>> sources) {
    if (index >= materials.size()) return;
    GpuMaterial& m = materials[index];
    TextureAnimation a;
    a.stage = std::move(stage);
    for (const std::optional<std::string>& source : sources) {
        // A source that is absent or fails to load falls back to the material's own texture. The
        // list thus keeps one entry per source, and frame numbers still point at the right
        // picture.
        std::shared_ptr<const GpuTexture> texture = m.texture;
        if (source) {
            if (auto loaded = renderer.load_texture(gpu, data, *source)) texture = *loaded;
        }
        // Every frame's bind group refers to the same uniform buffer, so a write of UVs or flags
        // holds for whichever frame is showing.
        a.frames.push_back(renderer.material_bind_group(gpu.device(), m, texture->view.get()));
    }
    m.animation = std::move(a);
}

// ---- Material translation ----

BlendKind kind_of_state_code(std::uint8_t code) {
    // Codes not listed, including unknown ones, are drawn as Alpha.
    switch (code) {
    case 1:
    case 14: return BlendKind::Opaque;
    case 7:
    case 8:
    case 12:
    case 13: return BlendKind::Additive;
    case 19: return BlendKind::DepthOnly;
    case 20:
    case 21: return BlendKind::Lightmap;
    default: return BlendKind::Alpha;
    }
}

// Works in two passes: the stage settings, or else defaults chosen by translucency, fill the whole
// plan, and then the model's render states override blend kind, depth and alpha test. Wrapping and
// draw layer always come from the first pass.
MaterialPlan plan_material(const std::optional<StageSettings>& stage,
                           const std::optional<kro_assets::RenderState>& states, bool translucent) {
    MaterialPlan p;
    if (stage) {
        // Bit 0 wraps u and bit 1 wraps v, so 3, the value in both defaults, wraps both ways. The
        // code later picks the sampler in material_bind_group.
        p.wrap_code = static_cast<std::uint8_t>((stage->wrap_u ? 1 : 0) + (stage->wrap_v ? 2 : 0));
        const auto mode = static_cast<kro_assets::BlendMode>(stage->blend_mode);
        if (mode == kro_assets::BlendMode::CopyRgb || mode == kro_assets::BlendMode::CopyRgbKeep)
            p.kind = BlendKind::Opaque;
        else if (mode == kro_assets::BlendMode::SrcAlphaLightmapKeep)
            p.kind = BlendKind::Lightmap;
        else
            p.kind = BlendKind::Alpha;
        p.alpha_test = stage->alpha_test ? 2 : 0;
        p.depth_write = stage->depth_write ? 1 : 0;
        p.draw_layer = stage->draw_layer;
    } else if (translucent) {
        // Blended surfaces do not write depth, or they would hide what is drawn behind them later.
        // Layer 256 sets them apart from the opaque default at 0.
        p.wrap_code = 3;
        p.kind = BlendKind::Alpha;
        p.draw_layer = 256;
        p.alpha_test = 0;
        p.depth_write = 0;
    } else {
        p.wrap_code = 3;
        p.kind = BlendKind::Opaque;
        p.draw_layer = 0;
        p.alpha_test = 1;
        p.depth_write = 1;
    }
    // This reference stands for plans without render states; with them, it is replaced below in
    // either branch.
    p.alpha_ref = 192;
    p.depth_prepass = 0;
    if (states) {
        p.kind = kind_of_state_code(states->blend);
        p.depth_write = states->depth_write ? 1 : 0;
        p.depth_prepass = states->zfill ? 1 : 0;
        if (states->alpha_ref) {
            p.alpha_test = 2;
            p.alpha_ref = *states->alpha_ref;
            // Where the stage also asks for an alpha test on a blended material, the reference is
            // raised to at least 192: 128 becomes 192, while 200 stays. p.kind is by now the one
            // from the render states.
            if (stage && stage->alpha_test && p.kind == BlendKind::Alpha) p.alpha_ref = std::max(p.alpha_ref, 192u);
        } else {
            // Render states without a reference switch the test off, even if the stage settings
            // asked for it.
            p.alpha_test = 0;
            p.alpha_ref = 0;
        }
    }
    return p;
}

// The binding numbers must agree with material_layout_. The material's wrap code and uniform
// buffer must be set before the call.
BindGroup Renderer::material_bind_group(WGPUDevice device, const GpuMaterial& material, WGPUTextureView view) const {
    const WGPUBindGroupEntry entries[] = {
        view_binding(0, view),
        sampler_binding(1, sampler(material.wrap_code)),
        buffer_binding(2, material.uniform_buffer.get(), sizeof(MaterialUniform)),
    };
    return bind_group(device, material.name, material_layout_.get(), entries);
}

// ---- Vertices ----

std::vector<ModelVertex> gpu_vertices(const kro_assets::Mesh& mesh, std::span<const Vec3> positions) {
    // The positions may be a morphed set in place of the mesh's own. Anything past the shorter of
    // the two lists is cut, so the result can have fewer vertices than the mesh.
    const std::size_t count = std::min(mesh.positions.size(), positions.size());
    std::vector<normals::Vec3> made;
    // Made from the positions passed in, so a morphed mesh without stored normals gets ones that
    // fit its new shape. Stored normals are used unchanged by the morph.
    if (!mesh.normals) made = normals::make_normals(positions, count, mesh.indices);
    // An attribute list shorter than the positions leaves the remaining vertices with the defaults
    // of ModelVertex.
    std::vector<ModelVertex> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        ModelVertex& v = out[i];
        v.position = positions[i];
        if (mesh.normals) {
            if (i < mesh.normals->size()) v.normal = (*mesh.normals)[i];
        } else {
            const auto& n = made[i];
            // Only made normals are scaled by MADE_NORMAL; stored ones pass through as they are.
            v.normal = {n[0] * normals::MADE_NORMAL, n[1] * normals::MADE_NORMAL, n[2] * normals::MADE_NORMAL};
        }
        if (i < mesh.uvs.size()) v.uv = mesh.uvs[i];
        if (mesh.colours && i < mesh.colours->size()) v.color = (*mesh.colours)[i];
        if (mesh.bones && i < mesh.bones->size()) v.bone = (*mesh.bones)[i];
    }
    return out;
}

// ---- Upload ----

std::expected<GpuModel, RenderError> Renderer::upload_model(const Gpu& gpu, const kro_assets::GameData& data,
                                                            const kro_assets::Model& model,
                                                            std::span<const std::optional<StageSettings>> stages) {
    WGPUDevice device = gpu.device();
    WGPUQueue queue = gpu.queue();
    // Filled in step by step and local until the end, so an error on the way hands out no
    // half-made model.
    GpuModel out;
    out.name = model.key;

    // Expects m.name and m.texture to be set. The order inside matters: the flags must be complete
    // before the uniform buffer is filled from them, and the bind group needs both that buffer and
    // the wrap code.
    auto finish_material = [&](GpuMaterial& m, const MaterialPlan& p, std::uint32_t textured,
                               std::uint32_t extra_bits, std::optional<std::string_view> source) {
        m.wrap_code = p.wrap_code;
        m.kind = p.kind;
        m.depth_write = p.depth_write;
        m.depth_prepass = p.depth_prepass;
        m.draw_layer = p.draw_layer;
        std::uint32_t bits = MATERIAL_LIT | extra_bits;
        if (p.kind == BlendKind::Lightmap) bits |= MATERIAL_LIGHTMAP;
        // The last flag word holds the MATERIAL_ bits, which set_lit, mark_sky and
        // mark_as_original change later.
        m.uniform.flags = {textured, p.alpha_test, p.alpha_ref, bits};
        m.uniform_buffer =
            filled_buffer(device, queue, "material", WGPUBufferUsage_Uniform, &m.uniform, sizeof(MaterialUniform));
        m.pack_material = custom::material_for(pack_shaders->materials, m.name, source);
        m.bind_group = material_bind_group(device, m, m.texture->view.get());
        m.shows_opaque = m.texture->opaque;
    };

    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const kro_assets::ModelMaterial& src = model.materials[i];
        GpuMaterial m;
        m.name = src.name;
        std::uint32_t textured = 0;
        std::optional<std::string_view> source;
        // A picture carried by the model goes before a texture name, here as well as in the choice
        // of texture below.
        if (src.picture) source = src.picture->name;
        else if (src.texture) source = *src.texture;
        if (src.picture) {
            m.texture = model_picture(gpu, src.picture);
            textured = 1;
        } else if (src.texture) {
            auto texture = load_texture(gpu, data, *src.texture);
            if (!texture) return std::unexpected(texture.error());
            m.texture = *texture;
            textured = 1;
        } else {
            m.texture = white_;
        }
        // A stage list shorter than the materials leaves the rest without settings, and
        // plan_material then uses its defaults.
        const std::optional<StageSettings> stage = i < stages.size() ? stages[i] : std::nullopt;
        // The plan depends on whether the texture is translucent, so it can only be made once the
        // texture is loaded.
        finish_material(m, plan_material(stage, src.render_state, m.texture->translucent), textured, 0, source);
        out.materials.push_back(std::move(m));
    }
    // At least one material must exist: the meshes' material index is clamped to size() - 1, which
    // would wrap around on an empty list.
    if (out.materials.empty()) {
        GpuMaterial m;
        m.name = "fallback";
        m.texture = white_;
        MaterialPlan p;  // opaque, layer 0, alpha test 1 at 192, depth writes
        finish_material(m, p, 0, 0, std::nullopt);
        out.materials.push_back(std::move(m));
    }

    // The meshes' buffers, charged before they are made.
    std::uint64_t buffer_bytes = 0;
    for (const kro_assets::Mesh& mesh : model.meshes)
        if (mesh.level == 0)
            buffer_bytes += mesh.positions.size() * sizeof(ModelVertex) + mesh.indices.size() * sizeof(std::uint32_t);
    // One charge for all the buffers, so a model that does not fit is refused before any of them
    // is made.
    auto charge = GpuCharge::take(buffer_bytes);
    if (!charge)
        return std::unexpected(RenderError{fmt::format("its meshes' {} bytes would take the GPU memory past {} bytes",
                                                       buffer_bytes, GpuBudget::process().limit())});
    // The model keeps the charge along with the buffers it pays for.
    out.buffers = std::move(*charge);
    for (const kro_assets::Mesh& mesh : model.meshes) {
        if (mesh.level != 0) continue;
        const std::vector<ModelVertex> vertices = gpu_vertices(mesh, mesh.positions);
        GpuMesh g;
        g.vertices = filled_buffer(device, queue, "vertices", WGPUBufferUsage_Vertex, vertices.data(),
                                   vertices.size() * sizeof(ModelVertex));
        g.indices = filled_buffer(device, queue, "indices", WGPUBufferUsage_Index, mesh.indices.data(),
                                  mesh.indices.size() * sizeof(std::uint32_t));
        if (!g.vertices || !g.indices)
            return std::unexpected(RenderError{fmt::format(
                "a mesh of {} vertices and {} indices is more than the device's buffers take", vertices.size(),
                mesh.indices.size())});
        // An index past the end falls back to the last material: with 3 materials, 9 becomes 2.
        g.material = static_cast<std::size_t>(std::min<std::uint64_t>(mesh.material, out.materials.size() - 1));
        g.index_count = static_cast<std::uint32_t>(mesh.indices.size());
        g.vertex_count = static_cast<std::uint32_t>(vertices.size());
        g.two_sided = mesh.mesh_flag ? 1 : 0;
        g.min_alpha = least_alpha(vertices);
        // Positions in this list count drawn meshes only. With levels 0, 1, 0 the third mesh of
        // the model is entry 1 here, and that is the index write_morphed_mesh and refresh_mesh
        // expect.
        out.meshes.push_back(std::move(g));
    }

    out.skinned = model.skin.has_value();
    // A skinned model gets one matrix per bone, and at least one even for an empty skeleton, as an
    // empty buffer could not be bound. Any other model has a single matrix, its placement, so both
    // kinds use the same bone layout.
    std::vector<Mat4> bones;
    if (out.skinned)
        bones.assign(std::max<std::size_t>(model.skin->skeleton.bones.size(), 1), IDENTITY);
    else
        bones.push_back(model.root_matrix);
    out.bone_count = static_cast<std::uint32_t>(bones.size());
    out.bones =
        filled_buffer(device, queue, "bones", WGPUBufferUsage_Storage, bones.data(), bones.size() * sizeof(Mat4));
    const WGPUBindGroupEntry entry = buffer_binding(0, out.bones.get(), bones.size() * sizeof(Mat4));
    out.bones_bind_group = bind_group(device, "bones", bones_layout_.get(), {&entry, 1});
    // Kept so that set_transform without a matrix can put the model back where it was at upload.
    out.base_matrix = model.root_matrix;
    out.bounds = model.bounds();
    out.casts_shadow = true;
    out.fill = model_fill(model, out.bounds);
    return out;
}

// ---- Rewrites ----

void GpuModel::set_transform(WGPUQueue queue, const std::optional<Mat4>& matrix) const {
    // The buffer of a skinned model holds its pose, and writing a placement there would overwrite
    // the first bone.
    if (skinned) return;
    // Remembered because frame_share reads it; without this the fill estimate would stay at the
    // old place.
    placed = matrix;
    const Mat4 m = matrix.value_or(base_matrix);
    wgpuQueueWriteBuffer(queue, bones.get(), 0, m.data(), sizeof m);
}

void GpuModel::set_pose(WGPUQueue queue, std::span<const Mat4d> bones_world) const {
    if (!skinned) return;
    // Limits the write to the size of the buffer: 30 matrices for a model of 24 bones write 24.
    // With fewer matrices than bones, the remaining bones keep their earlier ones.
    const std::size_t n = std::min<std::size_t>(bones_world.size(), bone_count);
    if (n == 0) return;
    std::vector<Mat4> narrowed(n);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t k = 0; k < 16; ++k) narrowed[b][k] = static_cast<float>(bones_world[b][k]);
    wgpuQueueWriteBuffer(queue, bones.get(), 0, narrowed.data(), n * sizeof(Mat4));
}

void GpuModel::write_morphed_mesh(WGPUQueue queue, std::size_t index, const kro_assets::Mesh& mesh,
                                  std::span<const Vec3> positions) const {
    if (index >= meshes.size()) return;
    const std::vector<ModelVertex> vertices = gpu_vertices(mesh, positions);
    // The vertex buffer keeps its size and the index buffer is not rewritten, so only a set of
    // exactly the uploaded length is accepted. Anything else is ignored and the mesh stays as it
    // was.
    if (vertices.size() != meshes[index].vertex_count || vertices.empty()) return;
    wgpuQueueWriteBuffer(queue, meshes[index].vertices.get(), 0, vertices.data(),
                         vertices.size() * sizeof(ModelVertex));
    // The colours are written again along with the positions, so the least alpha may have changed
    // too.
    meshes[index].min_alpha = least_alpha(vertices);
}

// For changes made to the mesh itself, such as its colours or UVs: everything is rebuilt from its
// own positions.
void GpuModel::refresh_mesh(WGPUQueue queue, std::size_t index, const kro_assets::Mesh& mesh) const {
    write_morphed_mesh(queue, index, mesh, mesh.positions);
}

// Changing material.uniform has no effect on drawing until this is called. The whole struct is
// sent, and the write holds for work submitted after it, so draws within one submit cannot see
// different values.
void GpuModel::write_uniform(const Gpu& gpu, const GpuMaterial& material) const {
    wgpuQueueWriteBuffer(gpu.queue(), material.uniform_buffer.get(), 0, &material.uniform, sizeof(MaterialUniform));
}

// Changes one bit of the copy kept in the material and then sends it whole, so the UV transform
// and the other flags survive.
void GpuModel::set_lit(const Gpu& gpu, bool on) {
    for (GpuMaterial& m : materials) {
        if (on)
            m.uniform.flags[3] |= MATERIAL_LIT;
        else
            m.uniform.flags[3] &= ~MATERIAL_LIT;
        write_uniform(gpu, m);
    }
}

// Besides flagging every material, this stops the model from casting a shadow, which upload_model
// had turned on.
void GpuModel::mark_sky(const Gpu& gpu) {
    for (GpuMaterial& m : materials) {
        m.uniform.flags[3] |= MATERIAL_SKY;
        write_uniform(gpu, m);
    }
    casts_shadow = false;
}

// Materials whose name fails the test are left as they are, so a second call with another test
// adds to the first and clears nothing.
void GpuModel::mark_as_original(const Gpu& gpu, const std::function<bool(std::string_view)>& test) {
    for (GpuMaterial& m : materials) {
        if (!test(m.name)) continue;
        m.uniform.flags[3] |= MATERIAL_AS_ORIGINAL;
        write_uniform(gpu, m);
    }
}

}  // namespace kro_render
