// glTF binary files: the static import (container, node walk, accessors,
// pictures), the animation import on a small skeleton, and every accessor.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kro_assets/glb.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)kro_assets::import_glb_bytes("fuzz.glb", bytes);
    std::vector<kro_formats::SklBone> bones(3);
    bones[0].name = "root", bones[1].name = "a", bones[2].name = "b";
    (void)kro_assets::import_glb_animations_bytes("fuzz.glb", bytes, bones);
    if (auto glb = kro_assets::glb::read_container("fuzz.glb", bytes)) {
        for (std::size_t i = 0; i < 64; ++i) (void)kro_assets::glb::read_accessor(*glb, i);
    }
    return 0;
}
