/*
 * Covers the hash that names cache files, the BC7 compression of single texture levels, and the
 * folder cache around whole textures. The compression tests rely on equal input giving equal
 * blocks, whatever the thread count or padding. The cache tests build on that: they compress a
 * texture, alter the stored file, and compress again to see whether the levels came from the file
 * or were encoded anew. They go in that order because the file's name is derived from the texture
 * and is known once a first call has stored it.
 */
#include "kro_assets/compress.hpp"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "compress_internal.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_bc7/bc7.hpp"

namespace {

using namespace kro_assets;
using compress::detail::SipHasher;
using Bytes = std::vector<std::uint8_t>;

TEST(SipHash, ReferenceVectors) {
    // Key 00..0f, message 00..(n-1): SipHash-1-3 and SipHash-2-4 published vectors.
    std::uint64_t k0 = 0, k1 = 0;
    // Going from the highest byte down makes both words little-endian: k0 becomes
    // 0x0706050403020100 and k1 0x0f0e0d0c0b0a0908.
    for (int i = 7; i >= 0; --i) {
        k0 = (k0 << 8) | static_cast<std::uint64_t>(i);
        k1 = (k1 << 8) | static_cast<std::uint64_t>(i + 8);
    }
    Bytes msg(64);
    for (int i = 0; i < 64; ++i) msg[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    struct Case {
        int c, d;
        std::size_t len;
        std::uint64_t want;
    };
    const Case cases[] = {
        {1, 3, 0, 0xabac0158050fc4dcull},  {1, 3, 1, 0xc9f49bf37d57ca93ull},  {1, 3, 7, 0xd3927d989bb11140ull},
        {1, 3, 8, 0x369095118d299a8eull},  {1, 3, 15, 0xd320d86d2a519956ull}, {1, 3, 16, 0xcc4fdd1a7d908b66ull},
        {1, 3, 63, 0x9d199062b7bbb3a8ull}, {2, 4, 0, 0x726fdb47dd0e0e31ull},  {2, 4, 1, 0x74f839c593dc67fdull},
        {2, 4, 8, 0x93f5f5799a932462ull},  {2, 4, 15, 0xa129ca6149be45e5ull}, {2, 4, 63, 0x958a324ceb064572ull},
    };
    for (const auto& c : cases) {
        SipHasher whole(k0, k1, c.c, c.d);
        whole.write(std::span(msg).first(c.len));
        EXPECT_EQ(whole.finish(), c.want) << c.c << "-" << c.d << " length " << c.len;
        // Fed in uneven pieces.
        SipHasher pieces(k0, k1, c.c, c.d);
        std::size_t at = 0;
        // Pieces grow by one byte: length 15 is fed as 1, 2, 3, 4, 5 and length 8 as 1, 2, 3, 2.
        // The cuts fall inside 8-byte words, so the hasher has to carry a partly filled word from
        // one write to the next. For length 0 write is not called at all.
        for (std::size_t step = 1; at < c.len; ++step) {
            const std::size_t n = std::min(step, c.len - at);
            pieces.write(std::span(msg).subspan(at, n));
            at += n;
        }
        EXPECT_EQ(pieces.finish(), c.want) << "pieces, length " << c.len;
    }
}

// Four bytes a pixel: red rises with x, green with y, blue is noise from 128 to 143, and the
// fourth channel is a checkerboard of 8-pixel squares with 255 and 96. The same seed gives the
// same bytes again, which comparisons between two calls need.
Bytes picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(0, 15);
    Bytes p;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int v : {static_cast<int>(x * 255 / std::max(w, 1u)), static_cast<int>(y * 255 / std::max(h, 1u)),
                          128 + noise(rng), (x / 8 + y / 8) % 2 ? 255 : 96})
                p.push_back(static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
    return p;
}

// Levels run from the full size down to 1 x 1, so a 256 x 256 texture has nine.
TextureImage texture(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1) {
    TextureImage t;
    t.name = "test";
    t.width = w;
    t.height = h;
    t.levels = remaster::mip_chain(w, h, picture(w, h, seed));
    return t;
}

TEST(CompressLevel, PaddingAndBlockCounts) {
    // A block covers 4 x 4 pixels in 16 bytes, and partial blocks count as whole ones: 1 x 1 and 2
    // x 2 need one block, 9 x 5 needs 3 x 2.
    EXPECT_EQ(compress::compress_level(Bytes{1, 2, 3, 4}, 1, 1).size(), 16u);
    EXPECT_EQ(compress::compress_level(Bytes(16, 9), 2, 2).size(), 16u);
    EXPECT_EQ(compress::compress_level(picture(9, 5, 3), 9, 5).size(), 3u * 2 * 16);

    // A 5 x 3 level compresses as the 8 x 4 picture that repeats its last column and row.
    const Bytes small = picture(5, 3, 4);
    Bytes padded;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Clamping to the last column 4 and last row 2 repeats the edge. Pixel (7, 3) is read
            // from (4, 2), at byte (2 * 5 + 4) * 4 = 56, the last pixel of the 60-byte picture.
            const std::size_t from = (std::min(y, 2u) * 5 + std::min(x, 4u)) * 4;
            padded.insert(padded.end(), small.begin() + static_cast<std::ptrdiff_t>(from),
                          small.begin() + static_cast<std::ptrdiff_t>(from + 4));
        }
    EXPECT_EQ(compress::compress_level(small, 5, 3), compress::compress_level(padded, 8, 4));

    // A 1 x 1 level decodes to its pixel everywhere, nearly exactly.
    const Bytes one = compress::compress_level(Bytes{200, 100, 50, 255}, 1, 1);
    const auto px = kro_bc7::decode_block(std::span<const std::uint8_t, 16>(one.data(), 16));
    // Compares the first channel of all 16 decoded pixels and allows a difference of one for the
    // lossy encoding.
    for (int i = 0; i < 16; ++i) EXPECT_LE(std::abs(px[static_cast<std::size_t>(i * 4)] - 200), 1);
}

TEST(CompressLevel, SameBlocksForAnyNumberOfThreads) {
    // 13 block rows: uneven bands for most thread counts.
    const Bytes p = picture(40, 52, 5);
    // The single-threaded result is the reference. 40 x 52 pixels make 10 x 13 blocks, and 64
    // threads are far more than there are rows to share out.
    const Bytes one = compress::detail::compress_level_threads(p, 40, 52, 1);
    ASSERT_EQ(one.size(), 10u * 13 * 16);
    for (std::size_t threads : {2u, 3u, 4u, 5u, 7u, 13u, 64u})
        EXPECT_EQ(compress::detail::compress_level_threads(p, 40, 52, threads), one) << threads << " threads";
    EXPECT_EQ(compress::compress_level(p, 40, 52), one);
}

class Bc7Cache : public ::testing::Test {
protected:
    // Chooses a name but creates nothing, so the code under test has to make the cache folder
    // itself.
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / fmt::format("kro-bc7-{:016x}", (std::uint64_t{rd()} << 32) | rd());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A missing folder gives an empty list instead of throwing. Sorting makes the result
    // independent of the directory's order.
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root_ / "cache/bc7", ec)) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path folder() const { return root_ / "cache/bc7"; }

    fs::path root_;
};

Bytes read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters: without it a shorter content would leave the old tail in place, and the
// cases of cut files would test nothing.
void write_all(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST_F(Bc7Cache, StoresThenReadsBackWithoutEncoding) {
    const TextureImage tex = texture(256, 256);
    ASSERT_EQ(tex.levels.size(), 9u);
    const Bc7Texture first = compress_bc7(tex, folder());
    EXPECT_EQ(first.width, 256u);
    EXPECT_EQ(first.height, 256u);
    ASSERT_EQ(first.levels.size(), 9u);

    // The file's name and size.
    const auto stored = files();
    ASSERT_EQ(stored.size(), 1u);
    // Rebuilds the hashed prefix by hand, little-endian: width and height in 4 bytes each, then
    // the level count and the length of level 0 in 8 each, 24 bytes in all. The pixels of level 0
    // follow. Changing the order or a width here would give existing cache files other names.
    Bytes head;
    for (std::uint64_t v : {std::uint64_t{256}, std::uint64_t{256}}) for (int i = 0; i < 4; ++i) head.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    for (std::uint64_t v : {std::uint64_t{9}, std::uint64_t{tex.levels[0].size()}}) for (int i = 0; i < 8; ++i) head.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    SipHasher h(0, 0, 1, 3);
    h.write(head);
    h.write(tex.levels[0]);
    EXPECT_EQ(stored[0], folder() / fmt::format("{:016x}-256x256.bc7", h.finish()));
    const Bytes file = read_all(stored[0]);
    // A header of 20 bytes, then the levels from largest to smallest. 256 x 256 is 64 * 64 blocks
    // of 16 bytes, or 65536. The last three terms are equal because 4 x 4, 2 x 2 and 1 x 1 each
    // fill one block.
    EXPECT_EQ(file.size(), 20u + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 16 + 16);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 20),
              (Bytes{'K', 'R', 'O', 'B', 'C', '7', 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 20 + 65536), first.levels[0]);

    // The same texture without a cache compresses to the same blocks.
    const Bc7Texture plain = compress_bc7(tex, std::nullopt);
    EXPECT_EQ(plain.levels, first.levels);

    // A second call takes the levels from the file: a changed last block shows it.
    Bytes marked = file;
    // The last 16 bytes are the single block of level 8. Encoding again would restore it, so a
    // difference in that level alone proves that the file was read.
    marked[file.size() - 16] ^= 0x40;
    write_all(stored[0], marked);
    const Bc7Texture second = compress_bc7(tex, folder());
    ASSERT_EQ(second.levels.size(), 9u);
    EXPECT_NE(second.levels[8], first.levels[8]);
    EXPECT_EQ(second.levels[0], first.levels[0]);

    // Bytes after the last level are ignored.
    marked.push_back(7);
    write_all(stored[0], marked);
    EXPECT_EQ(compress_bc7(tex, folder()).levels, second.levels);
}

TEST_F(Bc7Cache, BadFilesAreReplaced) {
    const TextureImage tex = texture(20, 12);
    const Bc7Texture good = compress_bc7(tex, folder());
    const fs::path path = files().at(0);
    const Bytes file = read_all(path);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The three altered headers keep the file's length, so they have to be rejected by their
    // fields. The width, for example, becomes 21 where the texture has 20.
    Bytes version = file;
    version[7] = 2;
    Bytes size = file;
    size[8] = 21;
    Bytes count = file;
    count[16] = 4;
    // The sizes straddle the 20-byte header: 19 bytes cannot hold it, exactly 20 hold it without
    // any level, and one byte short of the full file cuts the last block.
    const Case cases[] = {
        {"cut short", Bytes(file.begin(), file.end() - 1)},
        {"header only", Bytes(file.begin(), file.begin() + 20)},
        {"too short for a header", Bytes(file.begin(), file.begin() + 19)},
        {"other version", version},
        {"other width", size},
        {"other level count", count},
        {"empty", {}},
    };
    // The name depends on the texture and not on what the file holds, so each bad file sits
    // exactly where the next call looks. That call has to return good levels and also restore the
    // file byte for byte.
    for (const auto& c : cases) {
        write_all(path, c.bytes);
        const Bc7Texture again = compress_bc7(tex, folder());
        EXPECT_EQ(again.levels, good.levels) << c.what;
        EXPECT_EQ(read_all(path), file) << c.what << ": rewritten";
    }
    EXPECT_EQ(files().size(), 1u) << "no temporary files are left";
}

TEST_F(Bc7Cache, OtherSizesAndLevelCountsGetOtherFiles) {
    TextureImage a = texture(16, 16);
    compress_bc7(a, folder());
    // Level 0 is unchanged, so the level count in the hash is what separates this file from the
    // first.
    TextureImage fewer = a;
    fewer.levels.resize(2);
    compress_bc7(fewer, folder());
    // Same level-0 bytes read as another size.
    TextureImage other = a;
    other.width = 32;
    other.height = 8;
    // 32 x 8 and 16 x 16 both have 256 pixels, so the same 1024 bytes serve as level 0 for either
    // size.
    other.levels = remaster::mip_chain(32, 8, a.levels[0]);
    compress_bc7(other, folder());
    const auto stored = files();
    ASSERT_EQ(stored.size(), 3u);
    // Returning two levels shows that the shorter texture finds its own file and not the one with
    // the full chain. The count after it stays at three, so nothing new was stored.
    EXPECT_EQ(compress_bc7(fewer, folder()).levels.size(), 2u);
    EXPECT_EQ(files().size(), 3u);
}

TEST_F(Bc7Cache, UnwritableFolderIsReportedAndTheTextureStillCompressed) {
    fs::create_directories(root_);
    // With a regular file named "cache", the folder cache/bc7 cannot be created, even by a user
    // with full rights.
    write_all(root_ / "cache", Bytes{1});  // a file where the folder should be
    const TextureImage tex = texture(8, 8);
    // The capture encloses just the failing call. The comparison without a cache runs after it has
    // ended.
    testing::internal::CaptureStderr();
    const Bc7Texture t = compress_bc7(tex, folder());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.levels, compress_bc7(tex, std::nullopt).levels);
    // The report has to start with the full path of the file that could not be stored, so the
    // expected name comes from the same function the cache uses.
    const std::string path = compress::detail::cache_path(folder(), tex).string();
    EXPECT_TRUE(err.starts_with(path + ": ")) << err;
    EXPECT_TRUE(err.ends_with("\n"));
}

}  // namespace
