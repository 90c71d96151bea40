// FSH archives: parse, then decode every level the loader would take.
#include <cstddef>
#include <cstdint>

#include "kro_formats/fsh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto fsh = kro_formats::Fsh::parse(kro_formats::Bytes(data, size));
    if (!fsh) return 0;
    for (std::size_t i = 0; i < fsh->images.size(); ++i)
        for (std::uint32_t l = 0; l < fsh->images[i].level_count(); ++l) (void)fsh->level_rgba(i, l);
    return 0;
}
