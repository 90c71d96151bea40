#include "kro_formats/tqi.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kro_testkit/prefixes.hpp"
#include "kro_testkit/tgq_writer.hpp"
#include "tqi_tables.hpp"

using namespace kro_formats;
using kro_testkit::TgqWriter;
namespace detail = kro_formats::tgq::detail;

namespace {

std::uint32_t bits_value(std::string_view bits) {
    std::uint32_t v = 0;
    for (char c : bits) v = (v << 1) | (c == '1' ? 1u : 0u);
    return v;
}

// The entry of a 16-bit lookup for a code written as a string of bits.
detail::AcEntry ac_lookup(std::string_view bits) {
    std::string b;
    for (char c : bits)
        if (c == '0' || c == '1') b += c;
    b.resize(16, '0');
    return detail::ac_table()[bits_value(b)];
}

std::string error_text(const Result<TgqPicture>& r) {
    return r ? std::string("(decoded)") : r.error().to_string();
}

// Six DC-only blocks of zero difference, written from block `from` of a macroblock on.
void zero_blocks(TgqWriter& w, int from) {
    for (int k = from; k < 6; ++k) w.dc_block(k >= 4, 0);
}

// Independent reference for one block: dequantise with the standard zigzag
// and evaluate the 2-D inverse DCT directly.
struct RefCoef {
    int index;  // zigzag index
    int level;
};
std::array<double, 64> reference_block(int dc, int quant, const std::vector<RefCoef>& coefs) {
    static constexpr int ZZ[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    static constexpr int M[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                  19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                  22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                  26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
    double f[64] = {};
    f[0] = dc * 8.0;
    const int qs = (215 - 2 * quant) * 5;
    for (const RefCoef& c : coefs) {
        const int p = ZZ[c.index];
        const int qp = static_cast<int>(std::floor((M[p] * qs + 8) / 16.0));
        const int mag = static_cast<int>(std::floor(std::abs(c.level) * qp / 8.0));
        f[p] = c.level < 0 ? -mag : mag;
    }
    const double pi = std::acos(-1.0);
    auto basis = [&](int u, int x) {
        return (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * pi / 16);
    };
    std::array<double, 64> out{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) s += f[v * 8 + u] * basis(v, y) * basis(u, x);
            out[static_cast<std::size_t>(y * 8 + x)] = s;
        }
    return out;
}

// Compares the top-left luma block with a reference, rounding and clamping it.
void expect_block_matches(const TgqPicture& pic, const std::array<double, 64>& ref) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const double r = ref[static_cast<std::size_t>(y * 8 + x)];
            if (std::abs(std::abs(r - std::trunc(r)) - 0.5) < 1e-9)
                continue;  // a tie: order-dependent
            const double want = std::clamp(std::round(r), 0.0, 255.0);
            EXPECT_EQ(pic.y[static_cast<std::size_t>(y) * pic.width + static_cast<std::size_t>(x)],
                      want)
                << "at " << x << "," << y << " reference " << r;
        }
}

}  // namespace

// --- code tables --------------------------------------------------------

TEST(TgqTables, RunLevelCodeIsPrefixFreeAndCompleteButForTwelveZeros) {
    std::vector<std::string_view> codes = {detail::END_OF_BLOCK_CODE, detail::ESCAPE_CODE};
    std::set<std::pair<int, int>> pairs;
    for (const auto& c : detail::RUN_LEVEL_CODES) {
        codes.push_back(c.bits);
        EXPECT_TRUE(pairs.insert({c.run, c.level}).second) << c.bits;
        EXPECT_GE(c.level, 1);
    }
    for (std::size_t a = 0; a < codes.size(); ++a) {
        EXPECT_LE(codes[a].size(), 16u);
        for (std::size_t b = 0; b < codes.size(); ++b)
            if (a != b) {
                EXPECT_FALSE(codes[b].starts_with(codes[a]))
                    << codes[a] << " prefixes " << codes[b];
            }
    }
    // Kraft sum in units of 2^-16: everything except the prefix of 12 zeros.
    std::uint64_t kraft = 0;
    for (auto c : codes) kraft += std::uint64_t{1} << (16 - c.size());
    EXPECT_EQ(kraft, 65536u - 16u);
    // Each run's levels run from 1 without gaps; the standard's longest runs.
    std::array<int, 64> max_level{};
    for (const auto& [run, level] : pairs)
        max_level[static_cast<std::size_t>(run)] =
            std::max(max_level[static_cast<std::size_t>(run)], level);
    int count = 0;
    for (std::size_t run = 0; run < 64; ++run) count += max_level[run];
    EXPECT_EQ(count, 111);
    EXPECT_EQ(max_level[0], 40);
    EXPECT_EQ(max_level[1], 18);
    EXPECT_EQ(max_level[2], 5);
    EXPECT_EQ(max_level[31], 1);
    EXPECT_EQ(max_level[32], 0);
}

TEST(TgqTables, LookupDecodesStandardCodes) {
    using K = detail::AcKind;
    struct Case {
        std::string_view bits;
        K kind;
        int run, level, len;
    };
    const Case cases[] = {
        {"11", K::RunLevel, 0, 1, 2},
        {"011", K::RunLevel, 1, 1, 3},
        {"0100", K::RunLevel, 0, 2, 4},
        {"0101", K::RunLevel, 2, 1, 4},
        {"0010 1", K::RunLevel, 0, 3, 5},
        {"0001 11", K::RunLevel, 5, 1, 6},
        {"0000 110", K::RunLevel, 0, 4, 7},
        {"0010 0110", K::RunLevel, 0, 5, 8},
        {"0010 0000", K::RunLevel, 13, 1, 8},
        {"0000 0010 10", K::RunLevel, 0, 7, 10},
        {"0000 0001 1101", K::RunLevel, 0, 8, 12},
        {"0000 0001 1111", K::RunLevel, 17, 1, 12},
        {"0000 0000 1101 0", K::RunLevel, 0, 12, 13},
        {"0000 0000 0111 11", K::RunLevel, 0, 16, 14},
        {"0000 0000 0011 000", K::RunLevel, 0, 32, 15},
        {"0000 0000 0010 000", K::RunLevel, 0, 40, 15},
        {"0000 0000 0001 0011", K::RunLevel, 1, 15, 16},
        {"0000 0000 0001 0100", K::RunLevel, 6, 3, 16},
        {"0000 0000 0001 1111", K::RunLevel, 27, 1, 16},
        {"0000 0000 0001 1011", K::RunLevel, 31, 1, 16},
        {"10", K::EndOfBlock, 0, 0, 2},
        {"0000 01", K::Escape, 0, 0, 6},
        {"0000 0000 0000 1111", K::Invalid, 0, 0, 0},
        {"0000 0000 0000 0000", K::Invalid, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const detail::AcEntry e = ac_lookup(c.bits);
        EXPECT_EQ(e.kind, c.kind) << c.bits;
        if (c.kind == K::Invalid) continue;
        EXPECT_EQ(e.len, c.len) << c.bits;
        if (c.kind != K::RunLevel) continue;
        EXPECT_EQ(e.run, c.run) << c.bits;
        EXPECT_EQ(e.level, c.level) << c.bits;
    }
    // Trailing bits after a short code do not change the entry.
    EXPECT_EQ(detail::ac_table()[0xFFFF].level, 1);
    EXPECT_EQ(detail::ac_table()[0x9FFF].kind, K::EndOfBlock);
}

TEST(TgqTables, DcSizeCodes) {
    struct Case {
        bool chroma;
        std::string_view bits;  // 8 bits
        int size, len;          // len 0: no code
    };
    const Case cases[] = {
        {false, "10000000", 0, 3}, {false, "00111111", 1, 2}, {false, "01000000", 2, 2},
        {false, "10100000", 3, 3}, {false, "11000000", 4, 3}, {false, "11111000", 7, 6},
        {false, "11111101", 8, 7}, {false, "11111110", 0, 0}, {false, "11111111", 0, 0},
        {true, "00111111", 0, 2},  {true, "01000000", 1, 2},  {true, "10000000", 2, 2},
        {true, "11000000", 3, 3},  {true, "11111100", 7, 7},  {true, "11111110", 8, 8},
        {true, "11111111", 0, 0},
    };
    for (const Case& c : cases) {
        const detail::DcEntry e = detail::dc_table(c.chroma)[bits_value(c.bits)];
        EXPECT_EQ(e.len, c.len) << c.bits;
        if (c.len) {
            EXPECT_EQ(e.size, c.size) << c.bits;
        }
    }
    for (const auto* codes : {&detail::DC_LUMA_CODES, &detail::DC_CHROMA_CODES})
        for (auto a : *codes)
            for (auto b : *codes)
                if (a != b) {
                    EXPECT_FALSE(b.starts_with(a)) << a << " prefixes " << b;
                }
}

TEST(TgqTables, ZigzagIsTheStandardScan) {
    const std::array<std::uint8_t, 64> want = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    EXPECT_EQ(detail::zigzag(), want);
}

// --- the writer ---------------------------------------------------------

TEST(TgqWriter, PacksWordsMostSignificantBitFirstLittleEndian) {
    TgqWriter w;
    for (int k = 0; k < 4; ++k) w.dc_block(false, 0);
    w.dc_block(true, 0).dc_block(true, 0);
    EXPECT_EQ(w.bit_count(), 28u);
    const std::vector<std::uint8_t> want = {16, 0, 16, 0, 0, 0, 0, 0, 0x20, 0x22, 0xA5, 0x94};
    EXPECT_EQ(w.picture(16, 16, 0), want);
}

// --- decoding -----------------------------------------------------------

TEST(TgqDecode, HeaderFailures) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    const Case cases[] = {
        {{}, "picture header cut short"},
        {{16, 0, 16, 0, 0, 0, 0}, "picture header cut short"},
        {{24, 0, 16, 0, 0, 0, 0, 0}, "picture size 24x16"},
        {{16, 0, 0, 0, 0, 0, 0, 0}, "picture size 16x0"},
        {{0, 0, 16, 0, 0, 0, 0, 0}, "picture size 0x16"},
        {{0x10, 0x01, 0x08, 0x00, 0, 0, 0, 0}, "picture size 272x8"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(tgq::decode_picture(c.bytes)), c.error);
}

TEST(TgqDecode, SmallestPictureDecodesToZeroPlanes) {
    const std::vector<std::uint8_t> bytes = {16,   0,    16,   0,    0,    0xAA,
                                             0xBB, 0xCC, 0x20, 0x22, 0xA5, 0x94};
    auto pic = tgq::decode_picture(bytes);
    ASSERT_TRUE(pic) << pic.error().to_string();
    EXPECT_EQ(pic->width, 16);
    EXPECT_EQ(pic->height, 16);
    EXPECT_EQ(pic->bits_used, 28u);
    EXPECT_EQ(pic->y, std::vector<std::uint8_t>(256, 0));
    EXPECT_EQ(pic->u, std::vector<std::uint8_t>(64, 0));
    EXPECT_EQ(pic->v, std::vector<std::uint8_t>(64, 0));
    const auto rgba = pic->to_rgba();
    ASSERT_EQ(rgba.size(), 256u * 4);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(rgba[i * 4 + 0], 0);
        EXPECT_EQ(rgba[i * 4 + 1], 136);
        EXPECT_EQ(rgba[i * 4 + 2], 0);
        EXPECT_EQ(rgba[i * 4 + 3], 255);
    }
}

TEST(TgqDecode, DcOnlyBlocksFollowTheirComponentsPredictors) {
    // Two macroblocks side by side; luma predictors 100, 150, 120, 375 (shown
    // 255), 120, -5 (shown 0), 0, 200; chroma predictors run separately.
    TgqWriter w;
    const int luma[8] = {100, 50, -30, 255, -255, -125, 5, 200};
    const int cb[2] = {-128, 255};
    const int cr[2] = {77, -1};
    for (int m = 0; m < 2; ++m) {
        for (int k = 0; k < 4; ++k) w.dc_block(false, luma[m * 4 + k]);
        w.dc_block(true, cb[m]).dc_block(true, cr[m]);
    }
    auto pic = tgq::decode_picture(w.picture(32, 16, 0));
    ASSERT_TRUE(pic) << pic.error().to_string();
    EXPECT_EQ(pic->bits_used, w.bit_count());
    const int luma_want[8] = {100, 150, 120, 255, 120, 0, 0, 200};
    for (int b = 0; b < 8; ++b) {
        const std::size_t x0 = static_cast<std::size_t>((b / 4) * 16 + (b % 2) * 8);
        const std::size_t y0 = static_cast<std::size_t>(((b % 4) / 2) * 8);
        for (std::size_t y = 0; y < 8; ++y)
            for (std::size_t x = 0; x < 8; ++x)
                ASSERT_EQ(pic->y[(y0 + y) * 32 + x0 + x], luma_want[b]) << "block " << b;
    }
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 16; ++x) {
            EXPECT_EQ(pic->u[y * 16 + x], x < 8 ? 0 : 127);
            EXPECT_EQ(pic->v[y * 16 + x], x < 8 ? 77 : 76);
        }
}

TEST(TgqDecode, CoefficientsMatchAReferenceTransform) {
    // Block 0: DC 100, then run-level codes and escapes of every level form.
    TgqWriter w;
    w.dc(false, 100);
    w.bits("0100 0");                 // run 0 level 2 at index 1
    w.bits("011 1");                  // run 1 level -1 at index 3
    w.escape(2, 100);                 // index 6
    w.escape(0, -7);                  // index 7
    w.escape(3, 200);                 // index 11 (two-byte positive form)
    w.escape(1, -200);                // index 13 (two-byte negative form)
    w.escape(4, -128);                // index 18
    w.bits("0000 0000 0001 1111 0");  // run 27 level 1 at index 46
    w.end_of_block();
    zero_blocks(w, 1);
    const std::vector<RefCoef> coefs = {{1, 2},    {3, -1},    {6, 100},   {7, -7},
                                        {11, 200}, {13, -200}, {18, -128}, {46, 1}};
    for (int quant : {0, 20, 100, 108, 255}) {
        auto pic = tgq::decode_picture(w.picture(16, 16, static_cast<std::uint8_t>(quant)));
        ASSERT_TRUE(pic) << pic.error().to_string();
        SCOPED_TRACE(quant);
        expect_block_matches(*pic, reference_block(100, quant, coefs));
    }
}

TEST(TgqDecode, EscapeAndRunLevelFormsAgree) {
    struct Case {
        std::string_view code;  // with sign bit
        unsigned run;
        int level;
    };
    const Case cases[] = {{"0100 0", 0, 2},
                          {"0001 11 1", 5, -1},
                          {"0000 0001 1101 1", 0, -8},
                          {"0000 0000 0001 0011 0", 1, 15}};
    for (const Case& c : cases) {
        TgqWriter a, b;
        a.dc(false, 60).bits(c.code).end_of_block();
        b.dc(false, 60).escape(c.run, c.level).end_of_block();
        zero_blocks(a, 1);
        zero_blocks(b, 1);
        auto pa = tgq::decode_picture(a.picture(16, 16, 30));
        auto pb = tgq::decode_picture(b.picture(16, 16, 30));
        ASSERT_TRUE(pa && pb) << c.code;
        EXPECT_EQ(pa->y, pb->y) << c.code;
        EXPECT_NE(pa->y, std::vector<std::uint8_t>(256, 60)) << c.code;
    }
}

TEST(TgqDecode, NegativeQuantiserFlipsCoefficientSigns) {
    // One positive horizontal coefficient over a mid-grey DC: the left half
    // is brighter at Q = 0 and darker at Q = 108 (qs = -5).
    TgqWriter w;
    w.dc(false, 128).escape(0, 100).end_of_block();
    zero_blocks(w, 1);
    auto bright = tgq::decode_picture(w.picture(16, 16, 0));
    auto dark = tgq::decode_picture(w.picture(16, 16, 108));
    ASSERT_TRUE(bright && dark);
    EXPECT_GT(bright->y[0], bright->y[7]);
    EXPECT_LT(dark->y[0], dark->y[7]);
    expect_block_matches(*dark, reference_block(128, 108, {{1, 100}}));
}

TEST(TgqDecode, BlockFailures) {
    struct Case {
        const char* name;
        TgqWriter stream;
        std::string error;
    };
    std::vector<Case> cases;
    {
        TgqWriter w;  // index 1 + 62 = 63 is the last coefficient; 64 is past it
        w.bits("100").escape(62, 1).escape(0, 1).end_of_block();
        zero_blocks(w, 1);
        cases.push_back({"run to 64", w, "coefficient past the block at bit 43"});
    }
    {
        TgqWriter w;
        w.bits("100").escape(63, 1).end_of_block();
        zero_blocks(w, 1);
        cases.push_back({"first run to 64", w, "coefficient past the block at bit 23"});
    }
    {
        TgqWriter w;
        w.bits("11111110");
        zero_blocks(w, 1);
        cases.push_back({"luma DC", w, "bad DC size code at bit 0"});
    }
    {
        TgqWriter w;
        for (int k = 0; k < 4; ++k) w.dc_block(false, 0);
        w.bits("11111111").end_of_block();
        zero_blocks(w, 5);
        cases.push_back({"chroma DC", w, "bad DC size code at bit 20"});
    }
    {
        TgqWriter w;
        w.dc(false, 3).bits("0000 0000 0000 1000");
        zero_blocks(w, 1);
        cases.push_back({"AC code", w, "bad AC code at bit 4"});
    }
    for (Case& c : cases) {
        auto r = tgq::decode_picture(c.stream.picture(16, 16, 4));
        EXPECT_EQ(error_text(r), c.error) << c.name;
    }

    TgqWriter ok;  // index 63 exactly is fine
    ok.bits("100").escape(62, 1).end_of_block();
    zero_blocks(ok, 1);
    EXPECT_TRUE(tgq::decode_picture(ok.picture(16, 16, 4)));
}

TEST(TgqDecode, LastEndOfBlockMustLieInsideWholeWords) {
    // 33 bits: the final end of block's zero bit falls just past the one word.
    TgqWriter w;
    w.dc_block(false, 4).dc_block(false, 2).dc_block(false, 0).dc_block(false, -2);
    w.dc_block(true, 0).bits("00 1");
    ASSERT_EQ(w.bit_count(), 32u);
    auto bytes = w.picture(16, 16, 0);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(error_text(tgq::decode_picture(bytes)), "picture cut short");
    // Bytes of an incomplete last word are never read, whatever they hold.
    for (std::size_t extra = 1; extra <= 3; ++extra) {
        auto longer = bytes;
        longer.insert(longer.end(), extra, 0xFF);
        EXPECT_EQ(error_text(tgq::decode_picture(longer)), "picture cut short") << extra;
    }
    // With a fifth byte of zeros the end of block fits.
    auto whole = bytes;
    whole.insert(whole.end(), 4, 0x00);
    auto pic = tgq::decode_picture(whole);
    ASSERT_TRUE(pic) << pic.error().to_string();
    EXPECT_EQ(pic->bits_used, 33u);
}

TEST(TgqDecode, ClaimedSizeBeyondTheDataIsRefusedBeforeAllocating) {
    TgqWriter w;
    for (int k = 0; k < 100; ++k) w.dc_block(k % 6 >= 4, 0);
    // 65520 x 65520 would need 4095^2 macroblocks of at least 28 bits.
    EXPECT_EQ(error_text(tgq::decode_picture(w.picture(65520, 65520, 0))), "picture cut short");
    EXPECT_EQ(error_text(tgq::decode_picture(w.picture(0xFFF0, 16, 0))), "picture cut short");
}

TEST(TgqDecode, EveryPrefixOfAPictureFails) {
    TgqWriter w;
    for (int m = 0; m < 4; ++m) {
        w.dc_block(false, 10 * m).dc(false, -3).bits("0101 1").end_of_block();
        w.dc_block(false, 1).dc_block(false, 1).dc_block(true, 5).dc_block(true, -5);
    }
    const auto bytes = w.picture(32, 32, 7);
    ASSERT_TRUE(tgq::decode_picture(bytes));
    kro_testkit::expect_prefixes_fail(bytes, [](Bytes b) { return tgq::decode_picture(b); });
}

// --- RGBA ---------------------------------------------------------------

TEST(TgqRgba, ConvertsLimitedRangeYuv) {
    struct Case {
        std::uint8_t y, u, v;
        std::array<std::uint8_t, 4> rgba;
    };
    const Case cases[] = {
        {128, 128, 128, {130, 130, 130, 255}},
        {235, 128, 128, {255, 255, 255, 255}},
        {16, 128, 128, {0, 0, 0, 255}},
        {0, 0, 0, {0, 136, 0, 255}},
        // L = 81.5068..., R = 81.5068 + 1.5960267 x 112 = 260.26 (held to 255),
        // G = 81.5068 - 1.1383928 x (0.714136 x 112 - 0.344136 x 38) = 5.36,
        // B = 81.5068 - 2.0172319 x 38 = 4.85.
        {86, 90, 240, {255, 5, 5, 255}},
    };
    for (const Case& c : cases) {
        TgqPicture pic;
        pic.width = 2;
        pic.height = 2;
        pic.y.assign(4, c.y);
        pic.u.assign(1, c.u);
        pic.v.assign(1, c.v);
        const auto rgba = pic.to_rgba();
        ASSERT_EQ(rgba.size(), 16u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ((std::array<std::uint8_t, 4>{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2],
                                                   rgba[i * 4 + 3]}),
                      c.rgba)
                << int(c.y) << " " << int(c.u) << " " << int(c.v);
    }
}

TEST(TgqRgba, ChromaSamplesCoverTwoByTwoPixels) {
    TgqPicture pic;
    pic.width = 4;
    pic.height = 4;
    pic.y.assign(16, 128);
    pic.u = {128, 128, 128, 128};
    pic.v = {128, 255, 128, 128};  // only the top-right 2 x 2 is red-shifted
    const auto rgba = pic.to_rgba();
    ASSERT_EQ(rgba.size(), 64u);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 4; ++x)
            EXPECT_EQ(rgba[(y * 4 + x) * 4], (y < 2 && x >= 2) ? 255 : 130) << x << "," << y;
}

TEST(TgqRgba, BandsGiveTheSameOutputAsOneThread) {
    TgqPicture pic;
    pic.width = 48;
    pic.height = 131;  // odd, so bands and chroma rows do not line up
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    for (int i = 0; i < 48 * 131; ++i) pic.y.push_back(next());
    for (int i = 0; i < 24 * 66; ++i) pic.u.push_back(next());
    for (int i = 0; i < 24 * 66; ++i) pic.v.push_back(next());
    const auto one = detail::to_rgba_bands(pic, 1);
    ASSERT_EQ(one.size(), 48u * 131 * 4);
    for (unsigned bands : {2u, 3u, 5u, 16u, 131u, 500u})
        EXPECT_EQ(detail::to_rgba_bands(pic, bands), one) << bands;
    EXPECT_EQ(pic.to_rgba(), one);
}

TEST(TgqRgba, PlanesTooSmallForTheSizeGiveNothing) {
    TgqPicture pic;
    pic.width = 16;
    pic.height = 16;
    pic.y.assign(256, 0);
    pic.u.assign(64, 0);
    pic.v.assign(63, 0);
    EXPECT_TRUE(pic.to_rgba().empty());
    EXPECT_TRUE(TgqPicture{}.to_rgba().empty());
}

TEST(TgqDecode, DecodesAlikeOnManyThreads) {
    TgqWriter w;
    for (int m = 0; m < 6; ++m) {
        w.dc(false, 40).bits("0010 0110 1").escape(9, 33).end_of_block();
        w.dc_block(false, 3).dc_block(false, -3).dc_block(false, 7).dc_block(true, 9).dc_block(true,
                                                                                               -9);
    }
    const auto bytes = w.picture(48, 32, 50);
    std::vector<std::vector<std::uint8_t>> results(8);
    {
        std::vector<std::jthread> threads;
        for (auto& r : results)
            threads.emplace_back([&bytes, &r] {
                auto pic = tgq::decode_picture(bytes);
                if (pic) r = pic->to_rgba();
            });
    }
    ASSERT_FALSE(results[0].empty());
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

// --- Fast routes ----------------------------------------------------------

TEST(TgqTransform, FastRouteGivesTheOrderedSumsBytes) {
    // Blocks as the decoder makes them: DC a multiple of 8, integer
    // coefficients. Ties (x.5 exactly) come from the DC with (0, 4), (4, 0)
    // and (4, 4) terms, whose basis products are 1/8.
    std::uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::size_t checked = 0;
    for (int n = 0; n < 60000; ++n) {
        std::array<double, 64> f{};
        const int kind = n % 6;
        f[0] = 8.0 * (static_cast<int>(next() % 4096) - 2048);
        if (kind == 1) f[0] = 8.0 * static_cast<std::int32_t>(next() << 8);  // far out of range
        const int count = kind == 0 ? 0 : kind == 4 ? 64 : static_cast<int>(next() % 8);
        for (int k = 0; k < count; ++k) {
            const std::size_t p = kind == 4 ? static_cast<std::size_t>(k) : next() % 64;
            const int range = kind == 5 ? 200000 : 600;
            f[p] = static_cast<double>(static_cast<int>(next() % static_cast<unsigned>(2 * range + 1)) - range);
        }
        if (kind == 2 || kind == 3) {
            for (std::size_t p : {std::size_t{4}, std::size_t{32}, std::size_t{36}})
                if (next() % 2) f[p] = 4.0 * (static_cast<int>(next() % 64) - 32);
        }
        std::uint8_t rows = 1;
        double magnitude = 0;
        for (std::size_t p = 0; p < 64; ++p) {
            if (f[p] != 0) rows = static_cast<std::uint8_t>(rows | (1u << (p / 8)));
            magnitude += std::fabs(f[p]);
        }
        if (kind == 3) rows = 0xFF;  // zero rows marked as present
        std::array<std::uint8_t, 16 * 8> want{}, got{};
        detail::inverse_transform_in_order(f, rows, want.data() + 3, 16);
        detail::inverse_transform(f, rows, magnitude, got.data() + 3, 16);
        ASSERT_EQ(got, want) << "block " << n;
        ++checked;
    }
    EXPECT_EQ(checked, 60000u);
}

TEST(TgqRgba, EveryYuvTripleMatchesTheScalarFormula) {
    // 4096 x 4096: each of the 65536 (U, V) pairs has 64 chroma samples, whose
    // 2 x 2 pixels take the 256 Y values.
    TgqPicture pic;
    pic.width = 4096;
    pic.height = 4096;
    pic.y.resize(4096u * 4096);
    pic.u.resize(2048u * 2048);
    pic.v.resize(2048u * 2048);
    for (std::size_t c = 0; c < pic.u.size(); ++c) {
        const std::size_t pair = c / 64, k = c % 64;
        pic.u[c] = static_cast<std::uint8_t>(pair >> 8);
        pic.v[c] = static_cast<std::uint8_t>(pair & 255);
        const std::size_t cx = c % 2048, cy = c / 2048;
        for (std::size_t j = 0; j < 4; ++j)
            pic.y[(cy * 2 + j / 2) * 4096 + cx * 2 + j % 2] = static_cast<std::uint8_t>(k * 4 + j);
    }
    const auto rgba = pic.to_rgba();
    ASSERT_EQ(rgba.size(), 4096u * 4096 * 4);
    auto byte = [](float c) { return static_cast<std::uint8_t>(std::clamp(std::round(c), 0.0f, 255.0f)); };
    const float k_luma = std::bit_cast<float>(0x3F950A85u), k_rv = std::bit_cast<float>(0x3FCC4A9Au),
                k_gv = std::bit_cast<float>(0x3F36D19Eu), k_gu = std::bit_cast<float>(0x3EB03298u),
                k_g = std::bit_cast<float>(0xBF91B6DBu), k_bu = std::bit_cast<float>(0x40011A54u);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < pic.y.size(); ++i) {
        const std::size_t x = i % 4096, y = i / 4096, c = (y / 2) * 2048 + x / 2;
        const float l = static_cast<float>(pic.y[i] - 16) * k_luma;
        const float u = static_cast<float>(pic.u[c] - 128), v = static_cast<float>(pic.v[c] - 128);
        const std::array<std::uint8_t, 4> want = {byte(v * k_rv + l), byte((v * k_gv + u * k_gu) * k_g + l),
                                                  byte(l + u * k_bu), 255};
        if (std::memcmp(&rgba[i * 4], want.data(), 4) != 0 && mismatches++ < 5)
            ADD_FAILURE() << "Y " << int(pic.y[i]) << " U " << int(pic.u[c]) << " V " << int(pic.v[c]);
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(TgqDecode, SmallPictureCutShortFailsAtItsFirstBadCode) {
    // Too short for its macroblocks, but small: decoded until the first failure.
    const std::uint8_t ones[] = {0x80, 0x02, 0xE0, 0x01, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // 640 x 480
    EXPECT_EQ(error_text(tgq::decode_picture(ones)), "bad DC size code at bit 0");
    // No data: a size-1 DC from zero bits, then sixteen zero bits match no code.
    const std::uint8_t empty[] = {16, 0, 16, 0, 0, 0, 0, 0};
    EXPECT_EQ(error_text(tgq::decode_picture(empty)), "bad AC code at bit 3");
}
