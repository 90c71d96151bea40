/*
 * Exercises the GLB exporter from end to end: small models are built in memory, passed to
 * export_glb together with a GameData opened on a temporary directory, and the result is checked.
 * Each check looks at the returned counters, at the JSON chunk that document() cuts out of the
 * bytes, or at the binary chunk. Values that matter numerically are read back through the glb
 * reader or copied straight from the buffer. A separate test covers the matrix inversion by
 * itself.
 */
#include "kro_assets/gltf_out.hpp"

#include <cstring>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "kro_assets/glb.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace {

using namespace kro_assets;
using namespace kro_assets::gltf_out;
using namespace kro_testkit;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::array<float, 16> IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Owns a temporary game directory and the GameData opened on it. The destructor body runs before
// the members are destroyed, so the directory is removed while data_ still exists.
class Data {
public:
    Data() {
        std::random_device rd;
        // Two 32-bit draws make one 64-bit suffix, so that test processes running at the same time
        // do not share a directory.
        root_ = fs::temp_directory_path() / fmt::format("kro-gltf-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_ / "tex");
        // An archive without pictures: its texture does not load.
        const auto empty = write_fsh({"SHPI", "G264", {}});
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before open runs.
        std::ofstream(root_ / "tex/empty.fsh", std::ios::binary)
            .write(reinterpret_cast<const char*>(empty.data()), static_cast<std::streamsize>(empty.size()));
        data_ = std::make_unique<GameData>(std::move(*GameData::open(root_)));
    }
    ~Data() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const GameData& get() const { return *data_; }

private:
    fs::path root_;
    std::unique_ptr<GameData> data_;
};

Mesh triangle(std::uint64_t material = 0) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.uvs = {{0, 0}, {1, 0}, {0, 1}};
    m.indices = {0, 1, 2};
    m.material = material;
    return m;
}

// A picture of two pixels in one level, four bytes each. Only the last alpha byte varies: 255
// leaves the material opaque, while 249 is low enough to give alphaMode MASK.
std::shared_ptr<const TextureImage> picture(std::uint8_t alpha) {
    auto t = std::make_shared<TextureImage>();
    t->width = 2, t->height = 1;
    t->levels = {{9, 9, 9, 255, 9, 9, 9, alpha}};
    return t;
}

// A GLB starts with a 12-byte header, then the first chunk's length at 12 and type at 16, so the
// JSON text begins at 20. Its trailing padding is whitespace, which the parser accepts.
json document(const GlbExport& e) {
    std::uint32_t j = 0;
    std::memcpy(&j, e.bytes.data() + 12, 4);
    return json::parse(e.bytes.begin() + 20, e.bytes.begin() + 20 + j);
}

TEST(GltfOut, StaticModelLayout) {
    const Data data;
    Model model;
    model.key = "props/post.fpm";
    model.root_matrix = IDENTITY;
    model.materials = {{.name = "a", .picture = picture(255)},
                       {.name = "b", .picture = picture(249)},
                       {.name = "c", .texture = "tex/empty.fsh"},
                       {.name = "d"}};
    model.meshes = {triangle(0), triangle(4), triangle(1)};
    // With two UVs for three vertices the set is incomplete, and the exporter must drop TEXCOORD_0
    // for this primitive.
    model.meshes[1].uvs.pop_back();
    model.meshes[1].morphs[3] = {{1, {1, 0, 0}}, {3, {5, 5, 5}}, {1, {2, 0, 0}}};
    model.meshes[2].morphs[12] = {{0, {0, 0, 1}}};
    model.meshes[2].mesh_flag = true;
    // A level-1 mesh must leave no trace: the counts stay at three meshes and nine vertices, and
    // its flag must not make material 3 double-sided.
    Mesh coarse = triangle(3);
    coarse.level = 1;
    coarse.mesh_flag = true;
    model.meshes.push_back(coarse);

    const GlbExport e = export_glb(data.get(), model);
    EXPECT_EQ(e.mesh_count, 3u);
    EXPECT_EQ(e.vertex_count, 9u);
    EXPECT_EQ(e.texture_count, 2u);
    EXPECT_EQ(e.morph_channel_count, 2u);
    // Only "c" is reported, because it names a texture that fails to load; "d" names none.
    EXPECT_EQ(e.untextured, std::vector<std::string>{"c"});
    const json doc = document(e);
    EXPECT_EQ(doc["nodes"], json::parse(R"([{"mesh":0,"name":"props/post.fpm"}])"));
    EXPECT_EQ(doc["scenes"], json::parse(R"([{"nodes":[0]}])"));
    EXPECT_FALSE(doc.contains("skins"));
    EXPECT_FALSE(doc["materials"][0].contains("alphaMode"));
    EXPECT_EQ(doc["materials"][1]["alphaMode"], "MASK");
    EXPECT_TRUE(doc["materials"][1]["doubleSided"]);  // level-1 meshes count nowhere
    EXPECT_FALSE(doc["materials"][3]["doubleSided"]);
    EXPECT_FALSE(doc["materials"][2]["pbrMetallicRoughness"].contains("baseColorTexture"));
    EXPECT_EQ(doc["meshes"][0]["extras"]["targetNames"], json::parse(R"(["morph03","morph12"])"));
    const auto& prims = doc["meshes"][0]["primitives"];
    EXPECT_FALSE(prims[1].contains("material"));  // index 4 of 4 materials
    EXPECT_FALSE(prims[1]["attributes"].contains("TEXCOORD_0"));
    // This mesh only has morph 12, yet it carries two targets, since glTF requires the same number
    // of targets on all primitives of a mesh.
    EXPECT_EQ(prims[2]["targets"].size(), 2u);
    // The x delimiter is needed because the text itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    EXPECT_EQ(doc["asset"].dump(), R"x({"generator":"KRO Remastered (kro_assets::gltf_out)","version":"2.0"})x");
    EXPECT_EQ(doc["bufferViews"][0].dump().substr(0, 22), R"({"buffer":0,"byteLengt)");

    // Container: padded chunks, the total length in the header.
    std::uint32_t total = 0, j = 0, n = 0;
    std::memcpy(&total, e.bytes.data() + 8, 4);
    std::memcpy(&j, e.bytes.data() + 12, 4);
    std::memcpy(&n, e.bytes.data() + 20 + j, 4);
    EXPECT_EQ(total, e.bytes.size());
    EXPECT_EQ(j % 4, 0u);
    EXPECT_EQ(n % 4, 0u);
    // 28 is the 12-byte file header plus two 8-byte chunk headers.
    EXPECT_EQ(28 + j + n, total);

    // The morph target of the second mesh: the later delta for vertex 1 wins,
    // the one past the vertices is left out; read back through the reader.
    auto glb = glb::read_container("x.glb", e.bytes);
    ASSERT_TRUE(glb);
    const std::size_t target = prims[1]["targets"][0]["POSITION"];
    auto values = glb::read_accessor(*glb, target);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->values, (std::vector<double>{0, 0, 0, 2, 0, 0, 0, 0, 0}));
    // Exporting the same model twice must give identical bytes.
    EXPECT_EQ(export_glb(data.get(), model).bytes, e.bytes);

    // Element 13 is the y translation in column-major order. The identity root above produced a
    // node without a matrix; any other root has to be written out.
    model.root_matrix[13] = 2;
    EXPECT_EQ(document(export_glb(data.get(), model))["nodes"][0]["matrix"][13], 2.0);
}

TEST(GltfOut, SkeletonNodesAndSkin) {
    const Data data;
    SklPlan plan;
    // Bones "a" and "b" both hang under bone 0. Joints take nodes 0 to 2 and the mesh node follows
    // as 3, so the scene lists the root bone and the mesh.
    plan.bones = {{"root"}, {"a", 0u, translation4(1, 0, 0)}, {"b", 0u}};
    auto skl = kro_formats::Skl::parse(build_skl(plan));
    ASSERT_TRUE(skl);
    Model model;
    model.key = "m";
    model.skin = ModelSkin{"m.skl", *skl};
    model.meshes = {triangle(0)};
    model.meshes[0].bones = std::vector<std::uint16_t>{0, 1, 2};
    const GlbExport e = export_glb(data.get(), model);
    EXPECT_EQ(e.joint_count, 3u);
    const json doc = document(e);
    EXPECT_EQ(doc["nodes"][0]["children"], json::parse("[1, 2]"));
    EXPECT_EQ(doc["nodes"][3]["skin"], 0);
    EXPECT_EQ(doc["scenes"][0]["nodes"], json::parse("[0, 3]"));
    EXPECT_EQ(doc["skins"][0]["joints"], json::parse("[0, 1, 2]"));
    EXPECT_EQ(doc["skins"][0]["skeleton"], 0);
    EXPECT_EQ(doc["nodes"][1]["matrix"][12], 1.0);
    // The inverse bind matrix of bone 1 moves back by 1 along x.
    auto glb = glb::read_container("x.glb", e.bytes);
    ASSERT_TRUE(glb);
    auto ibm = glb::read_accessor(*glb, doc["skins"][0]["inverseBindMatrices"].get<std::size_t>());
    EXPECT_FALSE(ibm);  // MAT4 accessors are not read back
    const std::size_t view = doc["accessors"][doc["skins"][0]["inverseBindMatrices"].get<std::size_t>()]["bufferView"];
    float x = 0;
    // 64 bytes skip the matrix of bone 0, and 48 more skip twelve floats to reach the x
    // translation of bone 1.
    std::memcpy(&x, glb->bin.data() + doc["bufferViews"][view]["byteOffset"].get<std::size_t>() + 64 + 48, 4);
    EXPECT_EQ(x, -1.0f);
}

TEST(GltfOut, InvertMat4) {
    // Scale 2, 4, 8 with translation 1, 2, 3 inverts to translation -1/2, -2/4, -3/8. These values
    // are exact in binary, so plain equality works.
    const std::array<double, 16> m = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    const auto inv = invert_mat4(m);
    EXPECT_EQ(inv, (std::array<double, 16>{0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, -0.5, -0.5, -0.375, 1}));
    std::array<double, 16> flat{};
    // The determinant is about 1e-15: not zero, but small enough that the function returns the
    // identity instead of a huge inverse.
    flat[0] = 1e-5, flat[5] = 1e-5, flat[10] = 1e-5, flat[15] = 1;
    EXPECT_EQ(invert_mat4(flat), (std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(GltfOut, EmptyModel) {
    const Data data;
    Model model;
    model.key = "e";
    model.root_matrix = IDENTITY;
    Mesh empty;
    empty.level = 0;
    model.meshes = {empty};
    const GlbExport e = export_glb(data.get(), model);
    const json doc = document(e);
    // Without vertices there is no real minimum, so zeros are expected; JSON has no way to write
    // an infinity.
    EXPECT_EQ(doc["accessors"][0]["min"], json::parse("[0.0, 0.0, 0.0]"));
    EXPECT_EQ(doc["bufferViews"][0]["byteLength"], 0);
    EXPECT_EQ(e.vertex_count, 0u);
}

}  // namespace
