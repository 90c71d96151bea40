/*
 * Picks between two builds of the same block search, AVX2 where it is compiled in and the
 * processor has it, generic otherwise, and runs the choice over an image block by block.
 */
#include <cstring>

#include "kro_bc7/bc7.hpp"
#include "search_paths.hpp"

namespace kro_bc7 {

namespace search {

bool avx2_usable() {
#if KRO_BC7_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Asking for AVX2 where it is unusable quietly falls back to the generic search.
Block encode_block_on(Path path, const Pixels& pixels, const EncoderSettings& settings) {
#if KRO_BC7_AVX2
    if (path == Path::avx2 && avx2_usable()) return avx2::encode_block(pixels, settings);
#else
    (void)path;
#endif
    return generic::encode_block(pixels, settings);
}

}  // namespace search

Block encode_block(const Pixels& pixels, const EncoderSettings& settings) {
#if KRO_BC7_AVX2
    // Static, so the processor is queried once and not for each block.
    static const bool avx2 = search::avx2_usable();
    if (avx2) return avx2::encode_block(pixels, settings);
#endif
    return generic::encode_block(pixels, settings);
}

void encode_blocks(const std::uint8_t* pixels, std::size_t stride, std::size_t blocks_wide, std::size_t block_rows,
                   const EncoderSettings& settings, std::uint8_t* out) {
    Pixels block;
    for (std::size_t by = 0; by < block_rows; ++by)
        for (std::size_t bx = 0; bx < blocks_wide; ++bx) {
            for (std::size_t y = 0; y < 4; ++y)
                std::memcpy(block.data() + y * 16, pixels + (by * 4 + y) * stride + bx * 16, 16);
            const Block b = encode_block(block, settings);
            std::memcpy(out + (by * blocks_wide + bx) * 16, b.data(), 16);
        }
}

}  // namespace kro_bc7
