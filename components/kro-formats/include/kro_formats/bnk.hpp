#pragma once
// BNKl sound banks: many short JV-XA sounds, each under its own PT header.

#include <optional>
#include <vector>

#include "kro_formats/sound.hpp"
#include "kro_formats/util.hpp"

namespace kro_formats {

struct Bnk {
    // One per slot of the bank's table, in table order; empty slots are absent.
    std::vector<std::optional<Pcm>> sounds;

    // Reads the bank and decodes every sound.
    // A bank whose sounds hold more than max_samples in all fails with "the
    // bank holds more than {} samples" before the sound past it is decoded.
    static Result<Bnk> parse(Bytes bytes, std::uint64_t max_samples = UINT64_MAX);
};

}  // namespace kro_formats
