#pragma once
// FKNL archives (.ccd) for tests, with fields that can be corrupted.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_testkit/refpack_writer.hpp"

namespace kro_testkit {

struct FknlMemberPlan {
    std::string name;  // written as its bytes (Latin-1 in the original files)
    std::vector<std::uint8_t> bytes;
    std::uint32_t extra = 0;
    // Overrides of the record's fields (defaults: the real values).
    std::optional<std::uint32_t> name_offset;
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> size;
};

struct FknlOptions {
    std::uint32_t header_word = 0;
    RefpackOptions refpack;
    // Overrides of the header's fields (defaults: the real values).
    std::optional<std::uint32_t> data_offset;
    std::optional<std::uint32_t> unpacked_size;
    std::optional<std::uint32_t> packed_size;
    std::optional<std::uint32_t> count;
    // Replaces the packed data block when set.
    std::optional<std::vector<std::uint8_t>> block;
};

// Header, member table at 56, names, then the packed block of all members
// back to back.
std::vector<std::uint8_t> build_fknl(std::span<const FknlMemberPlan> members, const FknlOptions& options = {});

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace kro_testkit
