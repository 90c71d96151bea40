#pragma once
// Data store entries: the named variables of script memory that the scripts
// create and the host and the save image read by name hash.

#include <cstdint>

namespace kro_plix {

struct DataStoreEntry {
    std::uint32_t hash = 0;  // name hash of the entry's name
    std::uint32_t type = 0;
    std::uint32_t address = 0;  // in script memory
    std::uint16_t count = 0;
    std::uint16_t element_size = 0;
};

}  // namespace kro_plix
