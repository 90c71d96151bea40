/*
 * Decompresses arbitrary bytes and, when that succeeds, asks the output for its size.
 */
#include <cstddef>
#include <cstdint>

#include "kro_formats/refpack.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto out = kro_formats::refpack::decompress(kro_formats::Bytes(data, size));
    if (out) (void)out->size();
    return 0;
}
