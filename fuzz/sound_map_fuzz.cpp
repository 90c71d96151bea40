// Sound maps from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kro_formats/sound_map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kro_formats::SoundMap::parse(std::span<const std::uint8_t>(data, size));
    // A refusal is as good an outcome as a parsed map, so the result is dropped.
    return 0;
}
