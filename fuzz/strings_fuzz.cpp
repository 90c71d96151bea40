/*
 * Hands the same arbitrary bytes to the StsTable and SdxIndex parsers in turn, dropping both
 * results.
 */
#include <cstddef>
#include <cstdint>

#include "kro_formats/strings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kro_formats::Bytes bytes(data, size);
    (void)kro_formats::StsTable::parse(bytes);
    (void)kro_formats::SdxIndex::parse(bytes);
    return 0;
}
