#pragma once
// glTF binary files for tests: the container of a JSON text and a binary
// chunk, and a textured model of many triangles in a small file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kro_testkit {

// "glTF" version 2 with the JSON chunk (padded with spaces) and, when not
// empty, the binary chunk (padded with zeros).
std::vector<std::uint8_t> glb_container(std::string json, std::vector<std::uint8_t> bin);

// One node whose mesh has `primitives` primitives of `triangles` triangles
// each, every one over the same three vertices, with `pictures` materials
// ("m", "m1", ...; primitive k shows material k % pictures), each textured
// by an embedded PNG of its own, `side` texels square: the colour, then the
// colour plus 1, and so on.
std::vector<std::uint8_t> glb_of_triangles(std::size_t primitives, std::uint32_t triangles,
                                           std::uint32_t rgba = 0xff00ff00u, std::uint32_t side = 1,
                                           std::size_t pictures = 1);

// One quad facing -z at depth z, from (-half, -half) to (half, half), its
// texture coordinates over the whole picture: the embedded image's bytes
// (PNG or anything else) as the base colour of `materials` materials
// "m0", "m1", ..., all naming the one image; the quad shows "m0".
std::vector<std::uint8_t> glb_of_quad(const std::vector<std::uint8_t>& image, std::size_t materials = 1,
                                      float z = 5.0f, float half = 3.0f);

}  // namespace kro_testkit
