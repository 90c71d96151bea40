#pragma once
// BC7 (BPTC) blocks: an encoder run with explicit settings, and a decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kro_bc7 {

using Block = std::array<std::uint8_t, 16>;
// 4 x 4 RGBA pixels, rows top to bottom.
using Pixels = std::array<std::uint8_t, 64>;

struct EncoderSettings {
    bool modes_0_2 = false;  // modes 0 and 2
    bool modes_1_3_7 = true;
    bool modes_4_5 = true;
    bool mode_6 = true;
    // Least-squares refits of the endpoints after the first line fit, per mode.
    std::array<int, 8> refine_iterations{2, 1, 2, 1, 2, 2, 2, 2};
    bool skip_mode2 = true;
    // Partitions encoded in full after the quick estimate of all of them.
    int fast_skip_threshold_mode1 = 4;
    int fast_skip_threshold_mode3 = 4;
    int fast_skip_threshold_mode7 = 8;
    // Modes 4 and 5 try the channels from this one (3: alpha, no rotation) to the last.
    int mode45_channel0 = 3;
    int refine_iterations_channel = 2;  // refits of the separate channel of modes 4 and 5
    int channels = 4;                   // 3: alpha is not weighed
};

Block encode_block(const Pixels& pixels, const EncoderSettings& settings);

// Encodes `block_rows` rows of `blocks_wide` blocks from RGBA pixels whose
// rows are `stride` bytes apart; writes block_rows x blocks_wide blocks to out.
void encode_blocks(const std::uint8_t* pixels, std::size_t stride, std::size_t blocks_wide, std::size_t block_rows,
                   const EncoderSettings& settings, std::uint8_t* out);

// Reserved blocks (low byte 0) decode to transparent black.
Pixels decode_block(std::span<const std::uint8_t, 16> block);

}  // namespace kro_bc7
