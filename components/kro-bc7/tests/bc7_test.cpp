/*
 * Tests a BC7 block codec in layers: the constant tables, then the decoder, then the encoder
 * measured through the decoder. The decoder tests never call the encoder. They pack blocks field
 * by field or read them from hex and compare the result with pixels worked out separately, so the
 * encoder tests can lean on decode_block to turn blocks back into pixels. Whole pictures go
 * through make and round_trip_psnr, which yields one quality figure and, if asked, the set of
 * modes used. Each test that needs random input seeds its own generator with a constant, so the
 * tests share no state and can run in any order.
 */
#include "kro_bc7/bc7.hpp"

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search_paths.hpp"
#include "tables.hpp"

namespace {

using namespace kro_bc7;

// Bits written from the lowest bit of byte 0 up.
class Bits {
public:
    // Appends the low n bits of v, lowest first, and ignores higher bits. It only ever sets ones,
    // so it relies on block_ starting at zero. Fields may cross bytes: after put(1u << 6, 7) byte
    // 0 is 64, and the next field starts at its top bit and runs on into byte 1. Returning *this
    // lets fields be chained in block order. The caller keeps the total within 128 bits.
    Bits& put(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i, ++pos_)
            if ((v >> i) & 1) block_[static_cast<std::size_t>(pos_ / 8)] |= static_cast<std::uint8_t>(1 << (pos_ % 8));
        return *this;
    }
    // Bits written so far. The tests assert that this is 128 before decoding, which catches a
    // field of the wrong width in the hand-made layout.
    int size() const { return pos_; }
    const Block& block() const { return block_; }

private:
    Block block_{};
    int pos_ = 0;
};

// The mode is the position of the lowest set bit of byte 0, so bits above it, which belong to
// later fields, do not matter: 0x40 and 0xC0 both give 6. Returns -1 when byte 0 is zero, which
// names no mode.
int mode_of(const Block& b) {
    for (int m = 0; m < 8; ++m)
        if ((b[0] >> m) & 1) return m;
    return -1;
}

TEST(Bc7Tables, PartitionsAndAnchorsAgree) {
    using namespace kro_bc7::tables;
    for (int p = 0; p < 64; ++p) {
        // The sizes are asserted rather than expected because the checks below look up all 16
        // pixels of each partition.
        ASSERT_EQ(PARTITIONS2[p].size(), 16u);
        ASSERT_EQ(PARTITIONS3[p].size(), 16u);
        EXPECT_EQ(subset_of(2, p, 0), 0);
        EXPECT_EQ(subset_of(3, p, 0), 0);
        // An anchor must lie in the subset it stands for. Its index is stored with one bit less,
        // so a wrong anchor would shorten the wrong index and shift every index after it.
        EXPECT_EQ(subset_of(2, p, anchor_of(2, p, 1)), 1) << p;
        EXPECT_EQ(subset_of(3, p, anchor_of(3, p, 1)), 1) << p;
        EXPECT_EQ(subset_of(3, p, anchor_of(3, p, 2)), 2) << p;
        // Collecting the distinct subset numbers shows that none is missing and no extra one
        // occurs: the checks above already prove that 0 and 1 (and 2 for three subsets) are
        // present, so the exact size rules out anything else.
        std::set<int> used2, used3;
        for (int i = 0; i < 16; ++i) {
            used2.insert(subset_of(2, p, i));
            used3.insert(subset_of(3, p, i));
        }
        EXPECT_EQ(used2.size(), 2u);
        EXPECT_EQ(used3.size(), 3u);
    }
    // Every mode fills exactly 128 bits.
    for (const auto& m : MODES) {
        // Adds up the width of every field. For mode 6: no partition, rotation or selection bits,
        // 1 * 2 * (3 * 7 + 7) = 56 endpoint bits, 2 p-bits, 16 * 4 - 1 = 63 index bits and 7 mode
        // bits, which makes 128.
        int bits = 0;
        bits += m.partition_bits + m.rotation_bits + m.selection_bits;
        // Endpoint p-bits count once for each of a subset's two endpoints, shared ones once for
        // the whole subset.
        bits += m.subsets * 2 * (3 * m.colour_bits + m.alpha_bits) + m.subsets * 2 * m.endpoint_pbits +
                m.subsets * m.shared_pbits;
        // Each subset has one anchor whose index loses a bit, hence the minus m.subsets. A second
        // index set, where there is one, loses a single bit.
        bits += 16 * m.index_bits - m.subsets + (m.index2_bits ? 16 * m.index2_bits - 1 : 0);
        // The loop variable is a reference, so its distance from MODES is the mode number. Mode n
        // takes n + 1 bits: n zeros and a one.
        EXPECT_EQ(bits + static_cast<int>(&m - MODES) + 1, 128);
    }
}

TEST(Bc7Decode, HandMadeBlocks) {
    // Mode 6: endpoints (10, 20, 30, 40) and (120, 110, 100, 90) in 7 bits, p-bits 1 and 0.
    Bits b;
    b.put(1u << 6, 7);
    const int e0[4] = {10, 20, 30, 40}, e1[4] = {120, 110, 100, 90};
    // Endpoints are stored channel by channel, both ends of red first, then both of green, and so
    // on, not colour by colour.
    for (int c = 0; c < 4; ++c) b.put(static_cast<std::uint32_t>(e0[c]), 7).put(static_cast<std::uint32_t>(e1[c]), 7);
    b.put(1, 1).put(0, 1);
    // Pixel 0 is the anchor and gets 3 bits instead of 4. That works here because its index is 0;
    // an anchor index of 8 or more would lose its top bit.
    for (int i = 0; i < 16; ++i) b.put(static_cast<std::uint32_t>(i % 8), i == 0 ? 3 : 4);
    ASSERT_EQ(b.size(), 128);
    Pixels px = decode_block(b.block());
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) {
            // The p-bit becomes the lowest bit of all four channels of its endpoint. Seven bits
            // plus one already make eight, so nothing is widened: red runs from 10 * 2 + 1 = 21 to
            // 120 * 2 = 240.
            const int a = e0[c] * 2 + 1, z = e1[c] * 2;
            const int w = tables::WEIGHTS4[i % 8];
            EXPECT_EQ(px[static_cast<std::size_t>(i * 4 + c)], ((64 - w) * a + w * z + 32) >> 6) << i << "," << c;
        }

    // Mode 4, rotation 1 (alpha and red swapped), selection 1 (colour uses the 3-bit indices).
    Bits m4;
    m4.put(1u << 4, 5).put(1, 2).put(1, 1);
    const int c0[3] = {31, 0, 16}, c1[3] = {0, 31, 8};
    for (int c = 0; c < 3; ++c) m4.put(static_cast<std::uint32_t>(c0[c]), 5).put(static_cast<std::uint32_t>(c1[c]), 5);
    m4.put(0, 6).put(63, 6);
    for (int i = 0; i < 16; ++i) m4.put(static_cast<std::uint32_t>(i % 2), i == 0 ? 1 : 2);  // alpha indices
    for (int i = 0; i < 16; ++i) m4.put(static_cast<std::uint32_t>(i % 4), i == 0 ? 2 : 3);  // colour indices
    ASSERT_EQ(m4.size(), 128);
    px = decode_block(m4.block());
    // Widens 5 bits to 8 by repeating the top three bits below, so that 31 reaches 255 and 0 stays
    // 0. The blue endpoint 16 becomes 128 | 4 = 132.
    auto five = [](int v) { return (v << 3) | (v >> 2); };
    for (int i = 0; i < 16; ++i) {
        const int cw = tables::WEIGHTS3[i % 4], aw = tables::WEIGHTS2[i % 2];
        const int r = ((64 - cw) * five(c0[0]) + cw * five(c1[0]) + 32) >> 6;
        const int g = ((64 - cw) * five(c0[1]) + cw * five(c1[1]) + 32) >> 6;
        const int bl = ((64 - cw) * five(c0[2]) + cw * five(c1[2]) + 32) >> 6;
        // The 6-bit alpha endpoints 0 and 63 widen to exactly 0 and 255, so they are written out
        // here.
        const int a = ((64 - aw) * 0 + aw * 255 + 32) >> 6;
        // The rotation is applied after interpolation: the value worked out as alpha lands in the
        // red byte and the one worked out as red in the alpha byte. Green and blue stay in place.
        EXPECT_EQ(px[static_cast<std::size_t>(i * 4 + 0)], a);
        EXPECT_EQ(px[static_cast<std::size_t>(i * 4 + 1)], g);
        EXPECT_EQ(px[static_cast<std::size_t>(i * 4 + 2)], bl);
        EXPECT_EQ(px[static_cast<std::size_t>(i * 4 + 3)], r);
    }

    // Mode 1 partition 13 (top two rows subset 0): 6-bit endpoints with shared p-bits; alpha is 255.
    Bits m1;
    m1.put(1u << 1, 2).put(13, 6);
    // For each channel the order is subset 0 start and end, then subset 1 start and end. The two
    // subsets run in opposite directions, so mixing them up changes the pixels.
    for (int c = 0; c < 3; ++c) m1.put(0, 6).put(63, 6).put(63, 6).put(0, 6);
    m1.put(0, 1).put(1, 1);
    for (int i = 0; i < 16; ++i) {
        // With two subsets there are two anchors, pixel 0 and the one from the table, and each has
        // only 2 index bits. Index 7 does not fit there, so anchors get index 0 even at an odd
        // position, and `odd` below leaves out the table's anchor for the same reason.
        const bool anchor = i == 0 || i == tables::ANCHOR2[13];
        m1.put(i % 2 == 1 && !anchor ? 7 : 0, anchor ? 2 : 3);
    }
    ASSERT_EQ(m1.size(), 128);
    px = decode_block(m1.block());
    for (int i = 0; i < 16; ++i) {
        const bool second = i >= 8;
        const bool odd = i % 2 == 1 && i != tables::ANCHOR2[13];
        // Subset 0 runs 0 -> 253 (p-bit 0), subset 1 runs 255 -> 2 (p-bit 1).
        const int want = second ? (odd ? 2 : 255) : (odd ? 253 : 0);
        EXPECT_EQ(px[static_cast<std::size_t>(i * 4)], want) << i;
        EXPECT_EQ(px[static_cast<std::size_t>(i * 4 + 3)], 255);
    }

    // A block of zeros has no mode bit. It must decode to zero in every channel, alpha included,
    // not to opaque black.
    EXPECT_EQ(decode_block(Block{}), Pixels{});
}

// Blocks whose pixels were worked out by hand from the published BC7 block
// layout (mode bits, partition, rotation, endpoints channel by channel,
// p-bits, indices with shortened anchors; 6-bit weights, (64 - w) a + w b + 32
// >> 6, endpoints widened by repeating their top bits), not with this
// library's tables.
TEST(Bc7Decode, BlocksDecodedIndependently) {
    struct Case {
        const char* hex;
        std::array<int, 64> pixels;
    };
    const Case cases[] = {
        // Mode 5, rotation 1 (red and alpha swapped after decoding): colour endpoints
        // (100, 3, 64) and (20, 127, 0) in 7 bits, alpha 200 and 16; colour indices (3i) mod 4,
        // alpha indices by row.
        {"6064cae00f042043d8d8d8d80055aaff",
         {
             200, 6, 129, 201, 200, 255, 0, 40, 200, 173, 42, 93, 200, 88, 87, 148,
             140, 6, 129, 201, 140, 255, 0, 40, 140, 173, 42, 93, 140, 88, 87, 148,
             76, 6, 129, 201, 76, 255, 0, 40, 76, 173, 42, 93, 76, 88, 87, 148,
             16, 6, 129, 201, 16, 255, 0, 40, 16, 173, 42, 93, 16, 88, 87, 148,
         }},
        // Mode 7, partition 0 (right half subset 1): 5-bit RGBA endpoints with one p-bit
        // each, subset 0 (3, 30, 17, 9) p1 to (28, 1, 31, 0) p0, subset 1 (0, 16, 5, 31) p0 to
        // (31, 8, 26, 12) p1; indices (5i + 1) mod 4, anchors 0 and 15.
        {"80c0e0e0fb0051fc4527f05976727272",
         {
             93, 169, 178, 52, 162, 86, 215, 25, 255, 69, 215, 101, 0, 130, 40, 251,
             93, 169, 178, 52, 162, 86, 215, 25, 255, 69, 215, 101, 0, 130, 40, 251,
             93, 169, 178, 52, 162, 86, 215, 25, 255, 69, 215, 101, 0, 130, 40, 251,
             93, 169, 178, 52, 162, 86, 215, 25, 255, 69, 215, 101, 0, 130, 40, 251,
         }},
        // Mode 0, partition 0 of three subsets (anchors 0, 3 and 15): 4-bit RGB endpoints
        // with one p-bit each; indices (3i + 2) mod 8; alpha is 255.
        {"013e3ce9411af670f8c5b6d8e155cce1",
         {
             72, 180, 122, 255, 183, 75, 133, 255, 24, 41, 57, 255, 111, 114, 116, 255,
             219, 42, 136, 255, 36, 213, 119, 255, 144, 141, 139, 255, 231, 214, 198, 255,
             72, 180, 122, 255, 97, 138, 101, 255, 156, 8, 255, 255, 111, 114, 116, 255,
             86, 164, 71, 255, 144, 33, 225, 255, 109, 113, 131, 255, 121, 84, 165, 255,
         }},
    };
    for (const auto& c : cases) {
        Block block{};
        // Two hex digits make one byte, and the first pair is byte 0, the byte that holds the mode
        // bits.
        for (std::size_t i = 0; i < 16; ++i)
            block[i] = static_cast<std::uint8_t>(std::stoi(std::string(c.hex + 2 * i, 2), nullptr, 16));
        const Pixels px = decode_block(block);
        for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(int{px[i]}, c.pixels[i]) << c.hex << " byte " << i;
    }
}

using Picture = std::vector<std::uint8_t>;

// Calls f once per pixel, row by row, and appends its four channels. Callers whose f draws random
// numbers depend on this order for a repeatable picture. Values outside 0 to 255 are clamped, not
// wrapped.
Picture make(int w, int h, const std::function<std::array<int, 4>(int, int)>& f) {
    Picture p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int v : f(x, y)) p.push_back(static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
    return p;
}

// Peak signal-to-noise ratio over all four channels.
double round_trip_psnr(const Picture& p, int w, int h, const EncoderSettings& s, std::set<int>* modes = nullptr) {
    // Sixteen bytes per 4x4 block: a 64x64 picture has 256 blocks and needs 4096 bytes. Both w and
    // h have to be multiples of 4, because only whole blocks are encoded and compared while the
    // mean below divides by all pixels.
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(w / 4 * h / 4 * 16));
    encode_blocks(p.data(), static_cast<std::size_t>(w) * 4, static_cast<std::size_t>(w / 4),
                  static_cast<std::size_t>(h / 4), s, blocks.data());
    double se = 0;
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < w / 4; ++bx) {
            const std::uint8_t* b = &blocks[static_cast<std::size_t>((by * (w / 4) + bx) * 16)];
            Block blk;
            std::copy(b, b + 16, blk.begin());
            // Only adds to the set, so a caller that reuses it has to clear it between runs.
            if (modes) modes->insert(mode_of(blk));
            const Pixels d = decode_block(blk);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const double diff = double(d[static_cast<std::size_t>((y * 4 + x) * 4 + c)]) -
                                            p[static_cast<std::size_t>(((by * 4 + y) * w + bx * 4 + x) * 4 + c)];
                        se += diff * diff;
                    }
        }
    const double mse = se / (double(w) * h * 4);
    // An exact round trip would divide by zero, so it counts as 99 dB. That lies above any inexact
    // result at the sizes used here: a single channel off by one in a 64x64 picture gives about
    // 90.3 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Each picture has its own floor, since the kinds differ widely in how well a block format can
// hold them. A floor of 45 dB allows a mean squared error of about 2, while 15 dB, for pure noise,
// allows about 2056.
TEST(Bc7Encode, QualityFloorsPerPicture) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Four values per pixel with a row length of 64, which the lambdas below repeat in their index
    // sums, so it has to match the size passed to make. The values are drawn beforehand, so f
    // gives the same result for a pixel whenever it is called.
    std::vector<int> noise(64 * 64 * 4);
    for (auto& n : noise) n = byte(rng);
    struct Case {
        const char* what;
        std::function<std::array<int, 4>(int, int)> f;
        double floor;
    };
    const Case cases[] = {
        {"smooth gradient", [](int x, int y) { return std::array{x * 4, y * 4, (x + y) * 2, 255}; }, 45.0},
        {"alpha gradient", [](int x, int y) { return std::array{200, 100 + x, 50, y * 4}; }, 52.0},
        {"hard edges", [](int x, int y) { return std::array{(x / 3 + y / 5) % 2 ? 250 : 10, (x / 7) % 2 ? 200 : 30, (y / 3) % 2 ? 180 : 60, 255}; }, 25.0},
        {"cut-out alpha", [](int x, int y) { return std::array{x * 4, 128, 255 - y * 4, ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 500) ? 255 : 0}; }, 42.0},
        {"textured", [&](int x, int y) {
             const int n = noise[static_cast<std::size_t>((y * 64 + x) * 4)] / 8;
             return std::array{60 + n + x, 120 + n, 40 + n / 2 + y, 255};
         }, 48.0},
        {"noise", [&](int x, int y) {
             const auto* n = &noise[static_cast<std::size_t>((y * 64 + x) * 4)];
             return std::array{n[0], n[1], n[2], n[3]};
         }, 15.0},
    };
    const EncoderSettings settings;
    for (const auto& c : cases) {
        const Picture p = make(64, 64, c.f);
        const double psnr = round_trip_psnr(p, 64, 64, settings);
        EXPECT_GE(psnr, c.floor) << c.what;
    }
}

TEST(Bc7Encode, SolidBlocksAreNearlyExactAndEncodingIsDeterministic) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    const EncoderSettings settings;
    for (int k = 0; k < 200; ++k) {
        Pixels p;
        // A braced list is evaluated from left to right, so the draws fall to the channels in a
        // fixed order. Alpha is random for every third block and 255 for the others.
        const int col[4] = {byte(rng), byte(rng), byte(rng), k % 3 ? 255 : byte(rng)};
        for (int i = 0; i < 64; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(col[i % 4]);
        const Block b = encode_block(p, settings);
        EXPECT_EQ(b, encode_block(p, settings));
        const Pixels d = decode_block(b);
        for (int i = 0; i < 64; ++i) EXPECT_LE(std::abs(d[static_cast<std::size_t>(i)] - p[static_cast<std::size_t>(i)]), 1);
    }
}

// Blocks of many kinds through both builds of the search: the bytes must
// not depend on the instruction set.
TEST(Bc7Encode, SearchPathsGiveTheSameBlocks) {
    // Without a usable AVX2 search, encode_block_on falls back to the baseline, and the test would
    // compare that search with itself and pass without showing anything.
    if (!search::avx2_usable()) GTEST_SKIP() << "no AVX2 search on this build or processor";
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::pair<std::string, Pixels>> blocks;
    // Runs f at once and stores the finished pixels. Random blocks are therefore drawn a single
    // time, and both searches and all settings see the same input; the lambdas may also capture
    // loop variables by reference.
    auto add = [&](std::string what, const std::function<std::array<int, 4>(int)>& f) {
        Pixels p;
        for (int i = 0; i < 16; ++i) {
            const auto v = f(i);
            for (int c = 0; c < 4; ++c) p[static_cast<std::size_t>(i * 4 + c)] = static_cast<std::uint8_t>(std::clamp(v[c], 0, 255));
        }
        blocks.emplace_back(std::move(what), p);
    };
    add("solid opaque", [](int) { return std::array{37, 201, 90, 255}; });
    add("solid transparent", [](int) { return std::array{0, 0, 0, 0}; });
    add("solid translucent", [](int) { return std::array{255, 255, 255, 128}; });
    add("two colours", [](int i) { return i % 3 ? std::array{250, 10, 10, 255} : std::array{10, 10, 250, 255}; });
    add("two halves", [](int i) { return i % 4 < 2 ? std::array{0, 0, 0, 255} : std::array{255, 255, 255, 255}; });
    add("three colours", [](int i) { return std::array{(i % 3) * 120, (i / 5) * 60, 255 - (i % 3) * 120, 255}; });
    add("alpha gradient", [](int i) { return std::array{200, 100, 50, i * 17}; });
    add("alpha against colour", [](int i) { return std::array{i * 17, i * 17, i * 17, 255 - i * 17}; });
    add("cut-out edge", [](int i) { return std::array{i * 10, 128, 60, i % 4 < 2 ? 255 : 0}; });
    add("colour gradient", [](int i) { return std::array{(i % 4) * 60, (i / 4) * 60, 128, 255}; });
    // Textured blocks whose encoding changes when multiply-adds are fused.
    const std::array<std::array<int, 48>, 2> sensitive{{
        {89, 101, 119, 73, 86, 112, 75, 88, 113, 87, 100, 118, 78, 90, 114, 74, 87, 112, 91, 104, 120, 80, 93, 114,
         80, 91, 115, 90, 102, 120, 72, 84, 110, 86, 99, 117, 77, 89, 114, 79, 91, 114, 94, 106, 121, 93, 106, 121},
        {90, 37, 5, 84, 30, 2, 93, 39, 6, 92, 37, 5, 73, 19, 0, 88, 34, 3, 84, 30, 2, 94, 39, 7,
         79, 25, 0, 89, 35, 4, 74, 19, 0, 97, 42, 8, 80, 26, 0, 82, 28, 2, 84, 29, 2, 87, 32, 3},
    }};
    for (const auto& rgb : sensitive)
        add("rounding-sensitive", [&](int i) {
            const auto at = static_cast<std::size_t>(i * 3);
            return std::array{rgb[at], rgb[at + 1], rgb[at + 2], 255};
        });
    for (int k = 0; k < 40; ++k) {
        add("noise " + std::to_string(k), [&](int) { return std::array{byte(rng), byte(rng), byte(rng), k % 2 ? 255 : byte(rng)}; });
        const int base[3] = {byte(rng), byte(rng), byte(rng)};
        add("textured " + std::to_string(k), [&](int i) {
            // Noise from -8 to 7, with 40 added in one pixel column chosen by k, which gives the
            // block an edge. Sums outside the byte range, such as 250 + 47, are clamped in add.
            const int n = byte(rng) / 16 - 8 + (i % 4 == k % 4 ? 40 : 0);
            return std::array{base[0] + n, base[1] + n, base[2] + n / 2, k % 3 ? 255 : 160 + i};
        });
    }
    // These settings steer the blocks through different sets of modes, so that the comparison also
    // reaches code the default settings may pass by.
    EncoderSettings everything;
    everything.modes_0_2 = true;
    everything.skip_mode2 = false;
    everything.mode45_channel0 = 0;
    EncoderSettings colour_only;
    colour_only.channels = 3;
    EncoderSettings single_modes;
    single_modes.modes_1_3_7 = false;
    single_modes.mode_6 = false;
    for (const auto& s : {EncoderSettings{}, everything, colour_only, single_modes})
        for (const auto& [what, p] : blocks) {
            const Block generic = search::encode_block_on(search::Path::generic, p, s);
            EXPECT_EQ(generic, search::encode_block_on(search::Path::avx2, p, s)) << what;
            // The public encode_block has to agree as well, whichever search it picks for itself.
            EXPECT_EQ(generic, encode_block(p, s)) << what;
        }
}

// Checks the settings by their effect, through the modes found in the encoded blocks. The opaque
// picture p has red steps that line up with the blocks and random blue; the second picture has
// random blue and alpha.
TEST(Bc7Encode, SettingsChooseTheModes) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    const Picture p = make(32, 32, [&](int x, int y) { return std::array{(x / 4) * 30 + byte(rng) / 16, y * 8, byte(rng), 255}; });
    const Picture alpha = make(32, 32, [&](int x, int y) { return std::array{x * 8, y * 8, byte(rng), byte(rng)}; });

    std::set<int> modes;
    round_trip_psnr(p, 32, 32, EncoderSettings{}, &modes);
    // The default settings must not produce modes 0 or 2. A block without a mode bit would show up
    // as -1 and fail here too.
    for (int m : modes) EXPECT_TRUE(m == 1 || m == 3 || m == 4 || m == 5 || m == 6 || m == 7) << m;
    EXPECT_TRUE(modes.contains(1) || modes.contains(3)) << "partitioned modes win on a striped picture";

    EncoderSettings only6;
    only6.modes_1_3_7 = only6.modes_4_5 = false;
    modes.clear();
    const double psnr6 = round_trip_psnr(alpha, 32, 32, only6, &modes);
    // Comparing the whole set demands that every block uses mode 6, even on random alpha that
    // suits it badly.
    EXPECT_EQ(modes, std::set<int>{6});

    EncoderSettings partitioned;
    partitioned.mode_6 = partitioned.modes_4_5 = false;
    modes.clear();
    round_trip_psnr(p, 32, 32, partitioned, &modes);
    for (int m : modes) EXPECT_TRUE(m == 1 || m == 3 || m == 7) << m;

    EncoderSettings all;
    all.modes_0_2 = true;
    all.skip_mode2 = false;
    modes.clear();
    const double psnr_all = round_trip_psnr(alpha, 32, 32, all, &modes);
    // Mode 6 is still allowed among all the modes, so the wider choice is expected to do at least
    // as well on the same picture.
    EXPECT_GE(psnr_all, psnr6);
    EncoderSettings with_rotation;
    with_rotation.mode45_channel0 = 0;
    EXPECT_GE(round_trip_psnr(alpha, 32, 32, with_rotation), round_trip_psnr(alpha, 32, 32, only6));
}

}  // namespace
