#pragma once
// JV-XA: the 4-bit adaptive differential sample codec of streams and banks,
// in its rounding, uncompressed-frame and interleaved-stereo forms.

#include <cstdint>
#include <span>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// The last two output samples of one channel; always within -32768..32767.
struct XaHistory {
    std::int32_t cur = 0;
    std::int32_t prev = 0;
};

// Decodes `count` samples from 15-byte frames at `offset` (absolute), with the
// rounding term. Appends to `samples`.
Result<void> decode_xa_v1(Bytes bytes, std::uint64_t offset, std::uint64_t count, XaHistory& history,
                          std::vector<std::int16_t>& samples);
// The same without the rounding term, where a frame starting 0xEE holds 28
// stored samples and a new history.
Result<void> decode_xa_v2(Bytes bytes, std::uint64_t offset, std::uint64_t count, XaHistory& history,
                          std::vector<std::int16_t>& samples);
// Decodes one interleaved-stereo SCDl block at `block_offset` into the first
// list (left) and, when there are two or more lists, the second (right).
Result<void> decode_xa_stereo_block(Bytes bytes, std::uint64_t block_offset,
                                    std::span<std::vector<std::int16_t>> channel_lists);

}  // namespace kro_formats
