/*
 * Reads the same bytes as a card table and then as a load-set table, whether or not the first read
 * succeeds.
 */
#include <cstddef>
#include <cstdint>

#include "kro_formats/exe_tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kro_formats::Bytes bytes(data, size);
    (void)kro_formats::CardTable::read(bytes);
    (void)kro_formats::LoadSetTable::read(bytes);
    return 0;
}
