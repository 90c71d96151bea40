#pragma once
// The block search is built twice: for the baseline instruction set and,
// on x86-64 with GCC, for AVX2 (chosen at run time when the processor has
// it). Both copies are the same source with floating-point contraction off,
// and give the same blocks.

#include "kro_bc7/bc7.hpp"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KRO_BC7_AVX2 1
#else
#define KRO_BC7_AVX2 0
#endif

namespace kro_bc7 {

namespace generic {
Block encode_block(const Pixels& pixels, const EncoderSettings& settings);
}

#if KRO_BC7_AVX2
namespace avx2 {
Block encode_block(const Pixels& pixels, const EncoderSettings& settings);
}
#endif

namespace search {

enum class Path { generic, avx2 };

// Whether this build has the AVX2 search and this processor can run it.
bool avx2_usable();

// encode_block through the given search (the baseline one when `path` is not usable).
Block encode_block_on(Path path, const Pixels& pixels, const EncoderSettings& settings);

}  // namespace search

}  // namespace kro_bc7
