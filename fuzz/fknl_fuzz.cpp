/*
 * Parses an archive, unpacks its data and traps when a member reaches past the unpacked block; a
 * failed parse or unpack just ends the run.
 */
#include <cstddef>
#include <cstdint>

#include "kro_formats/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kro_formats::Bytes file(data, size);
    auto fknl = kro_formats::Fknl::parse(file);
    if (!fknl) return 0;
    auto block = kro_formats::Fknl::read_data(*fknl, file);
    if (block) {
        // Every member lies inside the unpacked block.
        for (const auto& m : fknl->members)
            if (m.offset + m.size > block->size()) __builtin_trap();
    }
    return 0;
}
