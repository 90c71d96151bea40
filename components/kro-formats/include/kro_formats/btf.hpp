#pragma once
// BTF files: named groups of entries (two optional names and a list of
// numbers) in the container of the animation sets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

namespace btf {
// Header word A must give this under the mask.
inline constexpr std::uint32_t FLAGS_MASK = 0x47F, FLAGS_VALUE = 0x400;
}  // namespace btf

struct BtfEntry {
    std::uint32_t first_word = 0;  // non-zero when the first name is present
    std::optional<std::string> first_name;
    std::optional<std::string> second_name;
    std::vector<float> values;  // at least one
};

struct BtfGroup {
    std::optional<std::string> name;
    std::vector<BtfEntry> entries;
};

struct Btf {
    // Groups holding more entries in all than max_entries fail with "more
    // than {} entries" before the one past is read.
    static Result<std::vector<BtfGroup>> parse(Bytes bytes, std::uint64_t max_entries = UINT64_MAX);
};

}  // namespace kro_formats
