/*
 * Computes a keyed 64-bit SipHash over a byte span, with the caller choosing the number of
 * compression and finalisation rounds. Bytes are gathered into little-endian words by shifting, so
 * the result doesn't depend on the host's byte order.
 */
#include "kro_text/siphash.hpp"

#include <bit>

namespace kro_text {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m, int rounds) {
        v3 ^= m;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= m;
    }
};

// n must not exceed 8, since a larger count would shift by 64 bits or more.
std::uint64_t le64(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

}  // namespace

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> data) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.compress(le64(data.data() + i, 8), c_rounds);
    // The length modulo 256 sits in the top byte above the 0 to 7 left-over bytes. For 10 bytes,
    // whole is 8 and bytes 8 and 9 fill the low 16 bits.
    const std::uint64_t last =
        (static_cast<std::uint64_t>(data.size()) << 56) | le64(data.data() + whole, data.size() - whole);
    s.compress(last, c_rounds);
    s.v2 ^= 0xff;
    for (int i = 0; i < d_rounds; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace kro_text
