// The FNV-1a block path (512-byte superblocks, the bytewise tail) against
// the bytewise definition.
#include "fnv.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace fnv = kro_sim::fnv;

namespace {

enum class Fill { Zeros, Ones, Random, Text };

// The generator is passed by reference, so successive calls give fresh data; the Zeros and Ones
// fills draw nothing from it.
std::vector<unsigned char> bytes_of(std::mt19937_64& rng, std::size_t n, Fill fill) {
    static constexpr char TEXT[] = "0123456789.-, [](){}:abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n\"";
    std::vector<unsigned char> v(n);
    for (auto& b : v) {
        switch (fill) {
            case Fill::Zeros: b = 0x00; break;
            case Fill::Ones: b = 0xff; break;
            case Fill::Random: b = static_cast<unsigned char>(rng()); break;
            // The size is reduced by one to leave out the terminating zero of the literal.
            case Fill::Text: b = static_cast<unsigned char>(TEXT[rng() % (sizeof TEXT - 1)]); break;
        }
    }
    return v;
}

constexpr Fill FILLS[] = {Fill::Zeros, Fill::Ones, Fill::Random, Fill::Text};

// Checks both the general entry and the block path against the bytewise result for the same start
// state. ASSERT leaves only this helper, so a failure is recorded and the caller's loops carry on.
void expect_bytewise(std::uint64_t h, const unsigned char* p, std::size_t n) {
    const std::uint64_t want = fnv::update_bytewise(h, p, n);
    ASSERT_EQ(fnv::update(h, p, n), want) << "n " << n << " h " << h;
    ASSERT_EQ(fnv::update_blocks(h, p, n), want) << "n " << n << " h " << h;
}

}  // namespace

TEST(FnvBlocks, MatchTheBytewiseLoopAroundEveryBlockBoundary) {
    std::mt19937_64 rng(3);
    // Whole superblocks and the bytes left over after them (whole 64-byte
    // runs among them), each just below, at and above a boundary.
    std::vector<std::size_t> lengths;
    // Negative lengths are dropped, which happens for -65, -64, -63 and -1 when sb is 0. Adding a
    // converted negative delta wraps around in unsigned arithmetic to the right value: 512 with
    // -65 gives 447.
    for (std::size_t sb = 0; sb <= 5; ++sb)
        for (const int delta : {-65, -64, -63, -1, 0, 1, 63, 64, 65, 448, 511})
            if (static_cast<long>(sb * 512) + delta >= 0) lengths.push_back(sb * 512 + static_cast<std::size_t>(delta));
    for (const std::size_t n : {std::size_t{8127}, std::size_t{8128}, std::size_t{8192}, std::size_t{8193},
                                std::size_t{62200}})
        lengths.push_back(n);
    for (const Fill fill : FILLS) {
        // The extra 64 bytes leave room for the largest offset: 63 + 62200 still lies inside the
        // buffer.
        const auto data = bytes_of(rng, 62200 + 64, fill);
        // Each length runs from four start states and at four offsets, so neither the initial hash
        // nor the position of the data may change the result.
        for (const std::size_t n : lengths)
            for (const std::uint64_t h : {fnv::OFFSET_BASIS, std::uint64_t{0}, ~std::uint64_t{0}, rng()})
                for (const std::size_t off : {0, 1, 31, 63}) expect_bytewise(h, data.data() + off, n);
    }
}

TEST(FnvBlocks, MatchTheBytewiseLoopFromEveryLowByte) {
    std::mt19937_64 rng(5);
    // Three superblocks, three 64-byte runs and a few bytes: the block path
    // and the tail run from each starting low byte.
    const std::size_t n = 1024 + 512 + 3 * 64 + 5;
    for (const Fill fill : FILLS) {
        const auto data = bytes_of(rng, n, fill);
        // FNV-1a mixes each input byte into the low byte of the hash before multiplying, so the
        // low byte of the start state is covered in full.
        for (unsigned low = 0; low < 256; ++low) {
            // First the upper 56 bits are random, then they are zero, to show that the result
            // depends properly on both parts.
            expect_bytewise((rng() & ~std::uint64_t{0xff}) | low, data.data(), n);
            expect_bytewise(low, data.data(), n);
        }
    }
}

TEST(FnvBlocks, MatchTheBytewiseLoopOnRandomInputs) {
    std::mt19937_64 rng(9);
    for (int i = 0; i < 2000; ++i) {
        // Every twentieth input may reach 19999 bytes while the others stay below 3000; a length
        // of 0 is possible too.
        const std::size_t n = rng() % (i % 20 == 0 ? 20000 : 3000);
        const std::size_t off = rng() % 64;
        const Fill fill = FILLS[rng() % 4];
        // The buffer holds exactly n + off bytes, so the hashed range ends where the data ends,
        // with no spare bytes behind it.
        const auto data = bytes_of(rng, n + off, fill);
        expect_bytewise(rng(), data.data() + off, n);
    }
}

TEST(FnvBlocks, SinkMatchesOneUpdateAcrossItsBuffer) {
    std::mt19937_64 rng(13);
    const auto data = bytes_of(rng, 40000, Fill::Text);
    const std::uint64_t want = fnv::update_bytewise(fnv::OFFSET_BASIS, data.data(), data.size());
    // Pieces that fill the buffer to every offset before it flushes.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{32}, std::size_t{33},
                                    std::size_t{511}, std::size_t{513}, std::size_t{8191}}) {
        // A new sink has to start from OFFSET_BASIS, since the expected hash does.
        auto sink = std::make_unique<fnv::Sink>();
        std::size_t at = 0;
        while (at < data.size()) {
            // The last piece is shortened to what remains: with pieces of 7, the 40000 bytes end
            // in a piece of 2.
            const std::size_t k = std::min(piece, data.size() - at);
            sink->write({reinterpret_cast<const char*>(data.data() + at), k});
            at += k;
        }
        EXPECT_EQ(sink->finish(), want) << piece;
    }
    // Bytes written in place through the sink's room.
    auto sink = std::make_unique<fnv::Sink>();
    for (std::size_t at = 0; at < data.size();) {
        // The size is between 1 and ROOM, so the loop always advances and never writes more than
        // the sink offers.
        const std::size_t k = std::min<std::size_t>(1 + rng() % fnv::Sink::ROOM, data.size() - at);
        std::memcpy(sink->room(), data.data() + at, k);
        // The commit must name exactly the bytes just copied, and room() is asked again for each
        // piece because the place to write moves on.
        sink->commit(k);
        at += k;
    }
    // Mixed piece sizes must give the same hash as one update over the whole input.
    EXPECT_EQ(sink->finish(), want);
}
