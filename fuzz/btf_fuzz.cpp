// BTF files: parse.
#include <cstddef>
#include <cstdint>

#include "kro_formats/btf.hpp"

// The parse result is discarded, so a rejected file ends the same way as an accepted one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kro_formats::Btf::parse({data, size});
    return 0;
}
