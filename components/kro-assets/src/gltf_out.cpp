/*
 * Turns a loaded model into one binary glTF file held in memory. GlbBuilder gathers vertex, index,
 * matrix and image bytes in a single buffer and hands back view and accessor indices, which the
 * exporter writes into its JSON. The exporter handles materials first, then mesh primitives, then
 * skeleton nodes, and finally packs the JSON and the buffer into two chunks. Cross references are
 * plain array positions, so the order in which things are pushed is part of the result. Pictures
 * go through libpng into a byte vector and are embedded, so the output refers to no outside files.
 */
#include "kro_assets/gltf_out.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>
#include <png.h>

#include "kro_formats/skl.hpp"

namespace kro_assets::gltf_out {

using nlohmann::json;

namespace {

// Reinterprets without copying, so the span is good only while the caller's storage lives. Bytes
// keep host order, which matches glTF's little-endian data on a little-endian host.
template <class T>
std::span<const std::uint8_t> as_bytes(std::span<const T> values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

json vec3(const Vec3& v) { return json::array({double{v[0]}, double{v[1]}, double{v[2]}}); }

template <std::size_t N>
json matrix(const std::array<float, N>& m) {
    json out = json::array();
    for (float v : m) out.push_back(double{v});
    return out;
}

// Column-major or row-major makes no difference here: the diagonal sits at 0, 5, 10 and 15, the
// multiples of 5, either way.
bool is_identity(const std::array<float, 16>& m) {
    for (std::size_t i = 0; i < 16; ++i)
        if (!(m[i] == ((i % 5 == 0) ? 1.0f : 0.0f))) return false;  // NaN differs
    return true;
}

// Writes little-endian in place, so 0x0102 becomes 02 01 00 00. The vector must already reach at +
// 4, because nothing is grown here.
void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Pads the buffer to a multiple of 4 before recording the offset, since accessors need aligned
// data: after 6 bytes the next view starts at 8. The padding belongs to no view's byteLength.
// Returns the index of the new view.
std::size_t GlbBuilder::push_view(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> target) {
    while (bin.size() % 4 != 0) bin.push_back(0);
    json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    // The target is a hint for vertex or index data; images and inverse bind matrices go without
    // one.
    if (target) view["target"] = *target;
    bin.insert(bin.end(), bytes.begin(), bytes.end());
    views.push_back(std::move(view));
    return views.size() - 1;
}

// Gives the bytes a view of their own and describes them as tightly packed elements. Nothing
// checks that count, type and component type agree with the byte length, so the caller must keep
// them in step.
std::size_t GlbBuilder::push_accessor(std::span<const std::uint8_t> bytes, std::uint32_t component_type,
                                      std::size_t count, std::string_view type, std::optional<std::uint32_t> target,
                                      bool normalized, std::optional<std::pair<Vec3, Vec3>> bounds) {
    const std::size_t view = push_view(bytes, target);
    json acc = {{"bufferView", view}, {"componentType", component_type}, {"count", count}, {"type", type}};
    if (normalized) acc["normalized"] = true;
    if (bounds) {
        acc["min"] = vec3(bounds->first);
        acc["max"] = vec3(bounds->second);
    }
    accessors.push_back(std::move(acc));
    return accessors.size() - 1;
}

// Supplies the bounds that glTF demands for POSITION. A NaN component fails both comparisons and
// so leaves the bounds alone.
std::size_t GlbBuilder::push_vec3_accessor(std::span<const Vec3> points, std::optional<std::uint32_t> target) {
    Vec3 lo{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec3 hi{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (const Vec3& p : points)
        for (int c = 0; c < 3; ++c) {
            if (p[c] < lo[c]) lo[c] = p[c];
            if (p[c] > hi[c]) hi[c] = p[c];
        }
    // Without points the start values would survive as a minimum above the maximum, so both become
    // zero.
    if (points.empty()) lo = hi = Vec3{0, 0, 0};
    return push_accessor(as_bytes(points), 5126, points.size(), "VEC3", target, false, std::pair{lo, hi});
}

// Falls back to the identity when mat4_inverse yields no result, so a caller gets a usable matrix
// in either case.
std::array<double, 16> invert_mat4(const std::array<double, 16>& m) {
    return kro_formats::mat4_inverse(m, 1e-12).value_or(std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

namespace {

struct PngSink {
    std::vector<std::uint8_t> bytes;
};

// libpng calls this repeatedly with pieces of the file; the sink is the pointer registered through
// png_set_write_fn.
void png_sink_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + size);
}
void png_sink_flush(png_structp) {}
// libpng requires that an error handler never return. The jump lands at the setjmp in
// write_png_rows, and the message is dropped.
void png_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_on_warning(png_structp, png_const_charp) {}

// libpng reports failures by longjmp: nothing with a destructor lives in
// this frame between setjmp and the end.
bool write_png_rows(PngSink& sink, std::uint32_t width, std::uint32_t height, const png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_on_error, png_on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A null info short-circuits before setjmp; a later libpng error arrives here by the jump.
    // Both paths free the write struct, and the sink may then hold a partial file, which
    // encode_png discards.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
    // Fast settings: the pictures are large and edited afterwards anyway.
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba) {
    // 0x7FFFFFFF is the largest side PNG allows. Within that limit the 64-bit product cannot wrap,
    // so the size test is exact: a 2 by 2 picture needs 16 bytes.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        rgba.size() != std::uint64_t{width} * height * 4)
        return std::nullopt;
    // Rows point straight into rgba, which is only read; the const_cast merely satisfies libpng's
    // signature.
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgba.data() + std::size_t{y} * width * 4);
    PngSink sink;
    if (!write_png_rows(sink, width, height, rows.data())) return std::nullopt;
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(sink.bytes);
}

GlbExport export_glb(const GameData& data, const Model& model) {
    GlbExport out;
    GlbBuilder b;
    std::vector<const Mesh*> meshes;
    // Only level 0 is exported. The pointers refer into model, which must stay unchanged during
    // the export.
    for (const Mesh& m : model.meshes)
        if (m.level == 0) meshes.push_back(&m);

    json materials = json::array(), images = json::array(), textures = json::array();
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const ModelMaterial& mat = model.materials[i];
        // Declared outside the branch below because picture may point into it until the end of
        // this iteration.
        std::optional<TextureImage> loaded;
        const TextureImage* picture = mat.picture.get();
        if (picture == nullptr && mat.texture) {
            if (auto t = load_fsh(data, *mat.texture)) loaded = std::move(*t);
            if (loaded) picture = &*loaded;
        }
        bool two_sided = false;
        // glTF stores sidedness per material, so one flagged mesh makes its material double sided
        // for the other meshes sharing it.
        for (const Mesh* m : meshes) two_sided = two_sided || (m->material == i && m->mesh_flag);
        json object = {{"name", mat.name},
                       {"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}},
                       {"doubleSided", two_sided}};
        bool embedded = false;
        if (picture != nullptr && !picture->levels.empty()) {
            const auto& level = picture->levels.front();
            if (auto png = encode_png(picture->width, picture->height, level)) {
                const std::size_t view = b.push_view(*png, std::nullopt);
                images.push_back({{"name", mat.name}, {"mimeType", "image/png"}, {"bufferView", view}});
                textures.push_back({{"source", images.size() - 1}, {"sampler", 0}});
                object["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", textures.size() - 1}};
                // Steps through the alpha bytes at 3, 7, 11 and so on. Values from 250 up count as
                // opaque; a single lower one switches the material to MASK. With the 0.5 cutoff a
                // texture alpha of 127 (0.498) is cut away and 128 (0.502) is kept.
                for (std::size_t t = 3; t < level.size(); t += 4) {
                    if (level[t] <= 249) {
                        object["alphaMode"] = "MASK";
                        object["alphaCutoff"] = 0.5;
                        break;
                    }
                }
                ++out.texture_count;
                embedded = true;
            }
        }
        // A recorded problem text takes precedence over the bare material name. A material that
        // had neither texture nor picture nor problem is not reported.
        if (!embedded && mat.texture_problem)
            out.untextured.push_back(*mat.texture_problem);
        else if ((mat.texture || mat.picture) && !embedded)
            out.untextured.push_back(mat.name);
        // Exactly one object is pushed per model material, even when its picture fails, so mesh
        // material numbers remain valid as glTF indices.
        materials.push_back(std::move(object));
    }

    // glTF wants the same number of morph targets in each primitive of a mesh, so the channels of
    // the chosen meshes are merged: {1, 3} and {1, 5} give 1, 3, 5. This sorted order also fixes
    // the order of the target names and weights.
    std::vector<std::uint16_t> channels;
    for (const Mesh* m : meshes)
        for (const auto& [channel, _] : m->morphs) channels.push_back(channel);
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    out.morph_channel_count = channels.size();

    json primitives = json::array();
    for (const Mesh* m : meshes) {
        const std::size_t n = m->positions.size();
        json attributes = json::object();
        attributes["POSITION"] = b.push_vec3_accessor(m->positions, 34962);
        // Accessors of one primitive must have equal counts, so an optional attribute whose length
        // differs from the positions is left out instead of failing the export.
        if (m->normals && m->normals->size() == n) attributes["NORMAL"] = b.push_vec3_accessor(*m->normals, 34962);
        if (m->uvs.size() == n)
            attributes["TEXCOORD_0"] = b.push_accessor(as_bytes(std::span(m->uvs)), 5126, n, "VEC2", 34962, false, {});
        if (m->colours && m->colours->size() == n)
            attributes["COLOR_0"] =
                b.push_accessor(as_bytes(std::span(*m->colours)), 5121, n, "VEC4", 34962, true, {});
        if (model.skin && m->bones && m->bones->size() == n) {
            // Four 16-bit joints and four float weights per vertex, 8 and 16 bytes. Each vertex
            // follows one bone: the first slot gets weight 1, the other three stay zero.
            std::vector<std::uint8_t> joints(n * 8, 0);
            std::vector<std::uint8_t> weights(n * 16, 0);
            for (std::size_t v = 0; v < n; ++v) {
                // Low byte first: bone 300 is stored as 44, 1. The bone number serves directly as
                // joint number because the skin lists its joints as 0, 1, 2 and so on.
                joints[8 * v] = static_cast<std::uint8_t>((*m->bones)[v]);
                joints[8 * v + 1] = static_cast<std::uint8_t>((*m->bones)[v] >> 8);
                const float one = 1.0f;
                std::memcpy(&weights[16 * v], &one, 4);
            }
            attributes["JOINTS_0"] = b.push_accessor(joints, 5123, n, "VEC4", 34962, false, {});
            attributes["WEIGHTS_0"] = b.push_accessor(weights, 5126, n, "VEC4", 34962, false, {});
        }
        const std::size_t indices = b.push_accessor(as_bytes(std::span(m->indices)), 5125, m->indices.size(),
                                                    "SCALAR", 34963, false, {});
        json targets = json::array();
        for (std::uint16_t channel : channels) {
            // Starts from zero so that a mesh lacking this channel still gets a target, one that
            // moves nothing. Deltas for vertices outside the mesh are skipped, and a repeated
            // vertex keeps its last delta.
            std::vector<Vec3> displacement(n, Vec3{0, 0, 0});
            if (const auto it = m->morphs.find(channel); it != m->morphs.end())
                for (const MorphDelta& d : it->second)
                    if (d.vertex < n) displacement[d.vertex] = d.delta;
            targets.push_back({{"POSITION", b.push_vec3_accessor(displacement, 34962)}});
        }
        json primitive = {{"attributes", std::move(attributes)}, {"indices", indices}, {"mode", 4}};
        // An out-of-range material number is omitted, which leaves the primitive with glTF's
        // default material.
        if (m->material < model.materials.size()) primitive["material"] = m->material;
        if (!channels.empty()) primitive["targets"] = std::move(targets);
        primitives.push_back(std::move(primitive));
        out.vertex_count += n;
    }
    // Must be read before primitives is moved into the mesh below.
    out.mesh_count = primitives.size();

    json mesh = {{"name", model.key}, {"primitives", std::move(primitives)}};
    if (!channels.empty()) {
        json names = json::array(), weights = json::array();
        for (std::uint16_t c : channels) {
            // Channel 5 becomes morph05. The zero weights make the model open in its unmorphed
            // shape.
            names.push_back(fmt::format("morph{:02}", c));
            weights.push_back(0.0);
        }
        mesh["extras"] = {{"targetNames", std::move(names)}};
        mesh["weights"] = std::move(weights);
    }

    json nodes = json::array(), scene_nodes = json::array(), skins = json::array();
    // Bones take nodes 0 to count - 1, so the mesh node follows at count, or at 0 when there is no
    // skin.
    std::size_t mesh_node = 0;
    if (model.skin) {
        const auto& bones = model.skin->skeleton.bones;
        const std::size_t count = bones.size();
        std::vector<std::size_t> roots;
        std::map<std::size_t, std::vector<std::size_t>> children;
        for (std::size_t i = 0; i < count; ++i) {
            if (bones[i].parent) children[*bones[i].parent].push_back(i);
            else roots.push_back(i);
        }
        // Nodes are pushed in bone order, which is what makes the child lists, the joints and the
        // vertex bone numbers valid node indices.
        for (std::size_t i = 0; i < count; ++i) {
            json node = {{"name", bones[i].name}, {"matrix", matrix(bones[i].local)}};
            if (const auto it = children.find(i); it != children.end()) node["children"] = it->second;
            nodes.push_back(std::move(node));
        }
        std::vector<float> inverse;
        inverse.reserve(count * 16);
        // Inverts in double and narrows afterwards. The accessor below announces count matrices,
        // so rest_world must hold one per bone, in bone order.
        for (const auto& world : model.skin->skeleton.rest_world)
            for (double v : invert_mat4(world)) inverse.push_back(static_cast<float>(v));
        const std::size_t ibm =
            b.push_accessor(as_bytes(std::span<const float>(inverse)), 5126, count, "MAT4", std::nullopt, false, {});
        json joints = json::array();
        for (std::size_t i = 0; i < count; ++i) joints.push_back(i);
        skins.push_back({{"name", "skeleton"},
                         {"joints", std::move(joints)},
                         {"inverseBindMatrices", ibm},
                         {"skeleton", roots.empty() ? 0 : roots.front()}});
        out.joint_count = count;
        for (std::size_t r : roots) scene_nodes.push_back(r);
        mesh_node = count;
    }
    json node = {{"name", model.key}, {"mesh", 0}};
    // glTF ignores the node transform of a skinned mesh, so root_matrix is written only for a
    // model without a skin, and left out there when it is the identity.
    if (model.skin) node["skin"] = 0;
    else if (!is_identity(model.root_matrix)) node["matrix"] = matrix(model.root_matrix);
    nodes.push_back(std::move(node));
    scene_nodes.push_back(mesh_node);

    // Accessors and views are moved out here, so nothing may be pushed to the builder after this;
    // its bin is still needed below.
    json doc = {{"asset", {{"version", "2.0"}, {"generator", "KRO Remastered (kro_assets::gltf_out)"}}},
                {"scene", 0},
                {"scenes", json::array({{{"nodes", std::move(scene_nodes)}}})},
                {"nodes", std::move(nodes)},
                {"meshes", json::array({std::move(mesh)})},
                {"materials", std::move(materials)},
                {"accessors", std::move(b.accessors)},
                {"bufferViews", std::move(b.views)},
                {"buffers", json::array({{{"byteLength", b.bin.size()}}})}};
    // glTF does not allow these arrays to be empty, so they appear only once a picture was
    // embedded. The textures share sampler 0: linear filtering with mipmaps, repeating both ways.
    if (!images.empty()) {
        doc["images"] = std::move(images);
        doc["textures"] = std::move(textures);
        doc["samplers"] = json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});
    }
    if (!skins.empty()) doc["skins"] = std::move(skins);

    // Names are the game's, not always valid UTF-8: replace bad bytes rather than throw.
    const std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    // Chunk lengths must be multiples of 4, so 13 bytes of text take up 16.
    const std::size_t j = (text.size() + 3) / 4 * 4;
    const std::size_t nbin = (b.bin.size() + 3) / 4 * 4;
    // 28 is the 12-byte file header plus two 8-byte chunk headers. With j = 16 and nbin = 8 the
    // text starts at 20, the second chunk header at 36 and its data at 44, for 52 bytes in total.
    out.bytes.assign(28 + j + nbin, 0);
    std::memcpy(out.bytes.data(), "glTF", 4);
    put_u32(out.bytes, 4, 2);
    put_u32(out.bytes, 8, static_cast<std::uint32_t>(out.bytes.size()));
    put_u32(out.bytes, 12, static_cast<std::uint32_t>(j));
    std::memcpy(out.bytes.data() + 16, "JSON", 4);
    std::memcpy(out.bytes.data() + 20, text.data(), text.size());
    // JSON is padded with spaces, as zero bytes would not parse. The binary chunk keeps the zeros
    // from assign.
    std::fill(out.bytes.begin() + 20 + static_cast<std::ptrdiff_t>(text.size()),
              out.bytes.begin() + 20 + static_cast<std::ptrdiff_t>(j), std::uint8_t{' '});
    put_u32(out.bytes, 20 + j, static_cast<std::uint32_t>(nbin));
    std::memcpy(out.bytes.data() + 24 + j, "BIN\0", 4);
    // Skipped when empty, since data() may then be null and memcpy must not be given a null
    // pointer.
    if (!b.bin.empty()) std::memcpy(out.bytes.data() + 28 + j, b.bin.data(), b.bin.size());
    return out;
}

}  // namespace kro_assets::gltf_out
