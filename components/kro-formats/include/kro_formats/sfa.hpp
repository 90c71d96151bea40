#pragma once
// SFA0 cutscene streams: one frame of channel vectors per animation frame,
// read beside a cutscene's animation set.

#include <array>
#include <cstdint>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// A checked stream. `bytes` is a view of the whole input, which must outlive
// the record.
struct Sfa {
    std::vector<std::uint16_t> channel_offsets;  // channel n (from 1) is entry n - 1
    std::uint16_t frame_count = 0;
    std::uint16_t data_offset = 0;  // offset of frame 0
    std::uint16_t frame_size = 0;
    Bytes bytes;

    static Result<Sfa> parse(Bytes bytes);

    // The vector at `channel_offset` inside every frame, in frame order.
    static Result<std::vector<std::array<double, 3>>> channel_frames(const Sfa& sfa,
                                                                     std::uint16_t channel_offset);
};

}  // namespace kro_formats
