/*
 * Builds binary glTF files in memory. The two scene functions first fill a binary buffer with
 * positions, uvs, indices and pictures, then write JSON that describes it by byte offset, and
 * glb_container wraps both as chunks. The offsets in the JSON are partly fixed numbers, so the
 * order and size of what goes into the buffer must match them.
 */
#include "kro_testkit/glb_writer.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_testkit/png_writer.hpp"

namespace kro_testkit {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::size_t v) {
    // Least significant byte first, as the format requires; only the low 32 bits of the size are
    // kept.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_f32(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    put_u32(out, bits);
}

}  // namespace

std::vector<std::uint8_t> glb_container(std::string json, std::vector<std::uint8_t> bin) {
    while (json.size() % 4 != 0) json += ' ';
    while (bin.size() % 4 != 0) bin.push_back(0);
    // Both chunks now have lengths divisible by four, padded with spaces for JSON and zeros for
    // binary data, as glTF demands. The lengths below include that padding.
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    put_u32(out, 2);
    // A 12-byte file header plus 8 bytes before each chunk: JSON of 12 bytes and data of 8 give 12
    // + 8 + 12 + 8 + 8 = 48.
    put_u32(out, 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size()));
    put_u32(out, json.size());
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        put_u32(out, bin.size());
        out.insert(out.end(), {'B', 'I', 'N', 0});
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

std::vector<std::uint8_t> glb_of_triangles(std::size_t primitives, std::uint32_t triangles, std::uint32_t rgba,
                                           std::uint32_t side, std::size_t pictures) {
    // At least one picture is needed, because each primitive picks its material with a remainder
    // by this count.
    pictures = std::max<std::size_t>(pictures, 1);
    std::vector<std::uint8_t> bin;
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) put_f32(bin, f);  // positions: 36 bytes
    for (float f : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}) put_f32(bin, f);                    // uvs: 24 bytes
    const std::size_t index_bytes = std::size_t{triangles} * 12;
    // Every triangle repeats the same three vertices, so the geometry stays at 60 bytes and only
    // the indices grow, by 12 bytes per triangle.
    for (std::uint32_t t = 0; t < triangles; ++t)
        for (std::uint32_t k = 0; k < 3; ++k) put_u32(bin, k);
    std::vector<std::string> views, images, textures, materials;
    for (std::size_t i = 0; i < pictures; ++i) {
        // Adding the index makes each picture's colour different. The lowest byte is alpha, so
        // 0x102030F0 is followed by 0x102030F1, and a full alpha byte carries into blue.
        const std::uint32_t colour = rgba + static_cast<std::uint32_t>(i);
        const std::uint8_t texel[4] = {static_cast<std::uint8_t>(colour >> 24), static_cast<std::uint8_t>(colour >> 16),
                                       static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)};
        std::vector<std::uint8_t> pixels(std::size_t{side} * side * 4);
        for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = texel[k % 4];
        const std::vector<std::uint8_t> png = write_png_rgba(side, side, pixels);
        views.push_back(fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":{}}})", bin.size(), png.size()));
        bin.insert(bin.end(), png.begin(), png.end());
        // Views 0 to 2 are the positions, uvs and indices, so picture i is in view 3 + i.
        images.push_back(fmt::format(R"({{"bufferView":{},"mimeType":"image/png"}})", 3 + i));
        textures.push_back(fmt::format(R"({{"source":{}}})", i));
        materials.push_back(fmt::format(R"({{"name":"{}","pbrMetallicRoughness":{{"baseColorTexture":{{"index":{}}}}}}})",
                                        i == 0 ? std::string("m") : fmt::format("m{}", i), i));
    }
    std::vector<std::string> prims;
    for (std::size_t k = 0; k < primitives; ++k)
        prims.push_back(fmt::format(R"({{"attributes":{{"POSITION":0,"TEXCOORD_0":1}},"indices":2,"material":{}}})",
                                    k % pictures));
    // Formatted only after the last picture is in the buffer, since it records the final size.
    // Doubled braces stand for single ones in the output. The buffer length is the size before
    // padding, which glTF allows to be up to three bytes shorter than the chunk.
    const std::string json = fmt::format(
        R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
        R"("meshes":[{{"primitives":[{}]}}],)"
        R"("materials":[{}],"textures":[{}],"images":[{}],)"
        R"("buffers":[{{"byteLength":{}}}],)"
        R"("bufferViews":[{{"buffer":0,"byteOffset":0,"byteLength":36}},{{"buffer":0,"byteOffset":36,"byteLength":24}},)"
        R"({{"buffer":0,"byteOffset":60,"byteLength":{}}},{}],)"
        R"("accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}},)"
        R"({{"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}},)"
        R"({{"bufferView":2,"componentType":5125,"count":{},"type":"SCALAR"}}]}})",
        fmt::join(prims, ","), fmt::join(materials, ","), fmt::join(textures, ","), fmt::join(images, ","), bin.size(),
        index_bytes, fmt::join(views, ","), std::size_t{triangles} * 3);
    return glb_container(json, std::move(bin));
}

// The image must already be encoded as PNG, because the JSON declares that type. The one primitive
// uses material 0, so at least one material is needed; further ones are listed but not drawn with,
// and all share the same texture.
std::vector<std::uint8_t> glb_of_quad(const std::vector<std::uint8_t>& image, std::size_t materials, float z,
                                      float half) {
    std::vector<std::uint8_t> bin;
    // The corners run clockwise seen from positive z, which glTF treats as the back, so the
    // materials are marked double-sided to show from both directions.
    for (float f : {-half, -half, z, -half, half, z, half, half, z, half, -half, z}) put_f32(bin, f);  // 48 bytes
    // In glTF v = 0 is the image's top row, so the lower corners get v = 1 and the picture stands
    // upright.
    for (float f : {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f}) put_f32(bin, f);                // 32 bytes
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) put_u32(bin, i);                                // 24 bytes
    const std::size_t image_at = bin.size();
    bin.insert(bin.end(), image.begin(), image.end());
    std::vector<std::string> mats;
    for (std::size_t m = 0; m < materials; ++m)
        mats.push_back(fmt::format(R"({{"name":"m{}","doubleSided":true,"pbrMetallicRoughness":{{"baseColorTexture":{{"index":0}}}}}})", m));
    // The bounds are written straight from half and z, so half must not be negative or the minimum
    // would exceed the maximum.
    const std::string json = fmt::format(
        R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
        R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0,"TEXCOORD_0":1}},"indices":2,"material":0}}]}}],)"
        R"("materials":[{}],)"
        R"("textures":[{{"source":0}}],"images":[{{"bufferView":3,"mimeType":"image/png"}}],)"
        R"("buffers":[{{"byteLength":{}}}],)"
        R"("bufferViews":[{{"buffer":0,"byteOffset":0,"byteLength":48}},{{"buffer":0,"byteOffset":48,"byteLength":32}},)"
        R"({{"buffer":0,"byteOffset":80,"byteLength":24}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],)"
        R"("accessors":[{{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[{},{},{}],"max":[{},{},{}]}},)"
        R"({{"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"}},)"
        R"({{"bufferView":2,"componentType":5125,"count":6,"type":"SCALAR"}}]}})",
        fmt::join(mats, ","), bin.size(), image_at, image.size(), -half, -half, z, half, half, z);
    return glb_container(json, std::move(bin));
}

}  // namespace kro_testkit
