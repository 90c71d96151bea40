#pragma once
// FKNL archives (.ccd): a member table over one RefPack-packed data block.

#include <cstdint>
#include <string>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct FknlMember {
    std::string name;
    std::uint64_t offset = 0;  // into the unpacked data block
    std::uint64_t size = 0;
    std::uint32_t extra = 0;

    friend bool operator==(const FknlMember&, const FknlMember&) = default;
};

struct Fknl {
    std::vector<FknlMember> members;
    std::uint64_t data_offset = 0;
    std::uint64_t unpacked_size = 0;
    std::uint64_t packed_size = 0;
    std::uint32_t header_word = 0;

    // Header and member table of a whole archive file.
    static Result<Fknl> parse(Bytes file);
    // The unpacked data block; `file` may be a later read of the same archive.
    static Result<std::vector<std::uint8_t>> read_data(const Fknl& fknl, Bytes file);

    friend bool operator==(const Fknl&, const Fknl&) = default;
};

}  // namespace kro_formats
