// SKL skeletons: parse, then the morph offsets of the bones.
#include <cstddef>
#include <cstdint>

#include "kro_formats/skl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto skl = kro_formats::Skl::parse(kro_formats::Bytes(data, size));
    if (skl) (void)kro_formats::skl::bone_offsets(skl->bones);
    return 0;
}
