/*
 * Checks Fsh::parse and Fsh::level_rgba against archives built in memory. Images are mostly
 * described as plans of blocks, which write_fsh turns into the bytes to parse; where a plan cannot
 * express the layout, a ByteWriter lays the bytes down by hand. Parsing walks the directory,
 * follows the block chain of an image and decodes its palette, while pixel bytes are first read
 * when a level is asked for. Header, chain and palette faults are therefore expected from parse
 * and pixel faults from level_rgba. Offsets in the expected errors count from the start of the
 * input.
 */
#include "kro_formats/fsh.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/prefixes.hpp"

namespace {

using namespace kro_formats;
using namespace kro_testkit;

using Colours = std::vector<std::array<std::uint8_t, 4>>;

// Plans an 8-bit image as block 0 and its 256-colour palette as block 1; tests that patch
// blocks[0] or blocks[1] rely on that order. Index k of level i is k + i, cut to 8 bits, so the
// first index of a level tells which level was read.
FshImagePlan grey8(std::string name, std::uint16_t w, std::uint16_t h, std::size_t mips = 1) {
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::size_t i = 0; i < mips; ++i) {
        // Each side halves per level but stops at 1: 8 x 4 with three levels gives 32, 8 and 2
        // bytes. No padding is added here.
        std::vector<std::uint8_t> level(static_cast<std::size_t>(std::max(1, w >> i) * std::max(1, h >> i)));
        for (std::size_t k = 0; k < level.size(); ++k) level[k] = static_cast<std::uint8_t>(k + i);
        levels.push_back(level);
    }
    return {std::move(name), {fsh_image_block(0x7B, w, h, levels), fsh_grey_palette(256)}};
}

// Success gives "ok", so that a table of cases can hold passing and failing inputs side by side.
std::string error_of(const Result<Fsh>& r) { return r ? std::string("ok") : r.error().to_string(); }

TEST(Fsh, MagicVariantsParseAlike) {
    for (const char* magic : {"SHPI", "SHPS", "SHPX"}) {
        FshArchivePlan plan{magic, "G264", {grey8("ab", 4, 2)}};
        auto fsh = Fsh::parse(write_fsh(plan));
        ASSERT_TRUE(fsh) << magic << ": " << error_of(fsh);
        EXPECT_EQ(fsh->magic, magic);
        EXPECT_EQ(fsh->directory_id, "G264");
        ASSERT_EQ(fsh->images.size(), 1u);
        EXPECT_EQ(fsh->images[0].name, "ab");
        EXPECT_EQ(fsh->images[0].blocks.size(), 2u);
    }
}

TEST(Fsh, HeaderFailures) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Builds a header with an image count of 0 and then cuts it to the given total. At 16 bytes it
    // is whole and parses as an archive without images.
    auto header = [](std::string magic, std::size_t total) {
        ByteWriter w;
        w.raw(magic).u32(0).u32(0).raw("GIMX");
        w.bytes.resize(total);
        return w.bytes;
    };
    // The magic is judged before anything after it is read: four bytes of a wrong magic give the
    // magic error, not a short read. The count lies at 0x8 and the directory id at 0xc, so 11
    // bytes fail on the first and 12 or 15 on the second.
    const Case cases[] = {
        {{'S', 'H', 'P'}, "read of 4 bytes at 0x0"},
        {{'S', 'H', 'P', 'A'}, "unsupported magic [83, 72, 80, 65]"},
        {{'s', 'h', 'p', 'i', 0, 0, 0, 0, 0, 0, 0, 0}, "unsupported magic [115, 104, 112, 105]"},
        {header("SHPI", 11), "read of 4 bytes at 0x8"},
        {header("SHPI", 12), "read of 4 bytes at 0xc"},
        {header("SHPI", 15), "read of 4 bytes at 0xc"},
        {header("SHPI", 16), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(Fsh::parse(c.bytes)), c.error) << c.error;
}

// Read where it lies (an archive member in its archive's buffer), the input
// is not copied, and its levels decode alike once the caller lets go of it.
TEST(Fsh, AnInputInAnOwnedBufferIsReadWhereItIs) {
    const std::vector<std::uint8_t> file = write_fsh({"SHPI", "GIMX", {grey8("ab", 4, 2)}});
    // Seven bytes in front make offsets within the archive differ from offsets within the member,
    // so a parser that mixed the two up would read the wrong bytes.
    std::vector<std::uint8_t> archive(7, 0xEE);
    archive.insert(archive.end(), file.begin(), file.end());
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(archive));
    // The owner is passed along with the span because a span does not keep its memory alive.
    auto in_place = Fsh::parse(Bytes(*owner).subspan(7, file.size()), owner);
    auto copied = Fsh::parse(file);
    ASSERT_TRUE(in_place) << error_of(in_place);
    ASSERT_TRUE(copied) << error_of(copied);
    EXPECT_EQ(in_place->bytes.data(), owner->data() + 7);
    // Drops the test's own share of the buffer. From here the parsed Fsh has to hold a share
    // itself, or level_rgba would read freed memory.
    owner.reset();
    const auto a = in_place->level_rgba(0, 0), b = copied->level_rgba(0, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels);
}

TEST(Fsh, ImageNamesDropTrailingNulAndSpace) {
    // The names with NUL bytes need an explicit length, as a std::string made from a plain literal
    // stops at the first NUL. The space inside "a b " stays, and byte E9 comes out as its UTF-8
    // form C3 A9.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("ab\0\0", 4), "ab"},
        {"a b ", "a b"},
        {std::string(4, '\0'), ""},
        {"\xE9t\xE9 ", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& [raw, name] : cases) {
        auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {grey8(raw, 2, 2)}}));
        ASSERT_TRUE(fsh) << error_of(fsh);
        EXPECT_EQ(fsh->images[0].name, name);
    }
}

// The first two errors carry the image's name in front, while running out of data is reported by
// offset and size alone. All three come from parse, before any pixel is asked for.
TEST(Fsh, ImageErrors) {
    FshImagePlan bad_type{"xyzw", {fsh_image_block(0x78, 2, 2, {{1, 2, 3, 4}})}};
    FshImagePlan no_palette{"pal", {fsh_image_block(0x79, 2, 2, {{0x10, 0x32}})}};
    FshImagePlan short_palette = grey8("sp", 2, 2);
    short_palette.blocks[1].data.resize(100);  // 256 colours claimed, 25 stored
    EXPECT_EQ(error_of(Fsh::parse(write_fsh({"SHPI", "GIMX", {bad_type}}))), "xyzw: unsupported image type 0x78");
    EXPECT_EQ(error_of(Fsh::parse(write_fsh({"SHPI", "GIMX", {no_palette}}))), "pal: indexed image without palette");
    auto bytes = write_fsh({"SHPI", "GIMX", {short_palette}});
    auto fsh = Fsh::parse(bytes);
    ASSERT_FALSE(fsh);
    // Palette block at 0x20 + 16 + 16: colours at 0x50, 1024 bytes wanted.
    EXPECT_EQ(fsh.error(), FormatError::out_of_data(0x50, 1024));
}

TEST(Fsh, CountBeyondDirectoryFailsAtFirstMissingEntry) {
    auto bytes = write_fsh({"SHPI", "GIMX", {grey8("a", 2, 2)}});
    ByteWriter w;
    w.bytes = bytes;
    // With this count, storage reserved for all claimed entries would have to hold 4294967295 of
    // them; the parser has to fail on the first entry it cannot read instead.
    w.patch_u32(8, 0xFFFFFFFF);
    w.bytes.resize(16);
    EXPECT_EQ(Fsh::parse(w.bytes).error(), FormatError::out_of_data(16, 4));
    // Growing from 16 to 22 bytes appends zeros: the name at 16 is now whole, and the offset at 20
    // has two of its four bytes.
    w.bytes.resize(22);
    EXPECT_EQ(Fsh::parse(w.bytes).error(), FormatError::out_of_data(20, 4));
}

// A palette found later in the chain replaces an earlier one, and the unrelated block between them
// neither ends the chain nor disturbs the choice. Indices 0 and 1 thus decode to the 32-bit
// colours with their stored alpha of 40 and 80.
TEST(Fsh, LastPaletteOfChainWins) {
    FshImagePlan img{"two", {fsh_image_block(0x7B, 2, 1, {{0, 1}}),
                             fsh_palette24({{1, 2, 3, 255}, {4, 5, 6, 255}}),
                             FshBlockPlan{0x6F, 0, 0, {}, {9, 9, 9, 9}, {}},  // skipped attachment
                             fsh_palette32({{10, 20, 30, 40}, {50, 60, 70, 80}})}};
    auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {img}}));
    ASSERT_TRUE(fsh) << error_of(fsh);
    ASSERT_TRUE(fsh->images[0].palette);
    EXPECT_EQ(*fsh->images[0].palette, (std::vector<Rgba>{{10, 20, 30, 40}, {50, 60, 70, 80}}));
    auto level = fsh->level_rgba(0, 0);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->pixels, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST(Fsh, Palette24KeepsFileOrderAndEmptyPaletteIsPresent) {
    // The plan gives alpha 0 but 255 is read back: a 24-bit entry has no room for alpha, so the
    // colour is opaque.
    FshImagePlan img{"p", {fsh_image_block(0x7B, 1, 1, {{0}}), fsh_palette24({{1, 2, 3, 0}})}};
    auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {img}}));
    ASSERT_TRUE(fsh);
    EXPECT_EQ(*fsh->images[0].palette, (std::vector<Rgba>{{1, 2, 3, 255}}));

    // An empty palette differs from a missing one, which parse refuses. Here the image parses, and
    // index 0 is already past the end of the palette and decodes to magenta.
    FshImagePlan empty{"e", {fsh_image_block(0x7B, 1, 1, {{0}}), fsh_palette32({})}};
    fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {empty}}));
    ASSERT_TRUE(fsh) << error_of(fsh);
    ASSERT_TRUE(fsh->images[0].palette);
    EXPECT_TRUE(fsh->images[0].palette->empty());
    EXPECT_EQ(fsh->level_rgba(0, 0)->pixels, (std::vector<std::uint8_t>{255, 0, 255, 255}));
}

TEST(Fsh, PixelFormatsDecode) {
    const Colours palette{{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    // 4-bit 3 x 1: 2 bytes, pixel 2 from the low nibble of byte 1; index 5 is past the palette.
    FshImagePlan four{"four", {fsh_image_block(0x79, 3, 1, {fsh_pixels_4bit({1, 5, 2})}), fsh_palette32(palette)}};
    FshImagePlan thirty{"rgba", {fsh_image_block(0x7D, 2, 1, {fsh_pixels_32bit({{10, 20, 30, 0}, {40, 50, 60, 128}})})}};
    auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {four, thirty}}));
    ASSERT_TRUE(fsh) << error_of(fsh);
    EXPECT_EQ(fsh->level_rgba(0, 0)->pixels,
              (std::vector<std::uint8_t>{2, 2, 2, 2, 255, 0, 255, 255, 3, 3, 3, 3}));
    // A 32-bit image needs no palette, so its absence is no error. Its stored alpha is kept, even
    // when it is 0.
    EXPECT_FALSE(fsh->images[1].palette);
    EXPECT_EQ(fsh->level_rgba(1, 0)->pixels, (std::vector<std::uint8_t>{10, 20, 30, 0, 40, 50, 60, 128}));
}

// A 16 x 16 picture has room for all 256 index values. Index 15 is the last with a colour, (15,
// 15, 15, 255), and index 16 the first to give magenta.
TEST(Fsh, EightBitIndicesPastPaletteAreMagenta) {
    std::vector<std::uint8_t> indices(256);
    for (std::size_t i = 0; i < 256; ++i) indices[i] = static_cast<std::uint8_t>(i);
    FshImagePlan img{"m", {fsh_image_block(0x7B, 16, 16, {indices}), fsh_grey_palette(16)}};
    auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {img}}));
    ASSERT_TRUE(fsh);
    auto level = fsh->level_rgba(0, 0);
    ASSERT_TRUE(level);
    for (std::size_t i = 0; i < 256; ++i) {
        const Rgba want = i < 16 ? Rgba{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 255} : Rgba{255, 0, 255, 255};
        EXPECT_EQ((Rgba{level->pixels[4 * i], level->pixels[4 * i + 1], level->pixels[4 * i + 2], level->pixels[4 * i + 3]}), want) << i;
    }
}

TEST(Fsh, LevelSizesAndMipLevels) {
    // The arguments are width, height, bits a pixel and M, the number of levels after the first.
    // For 8 x 8 at 8 bits the levels hold 64, 16, 4 and 1 bytes, and the last two take up 16 in
    // the file. In the next case 3 pixels of 4 bits need 2 bytes and take 16 as well.
    EXPECT_EQ(fsh::level_sizes(8, 8, 8, 3), (std::vector<std::uint64_t>{64, 16, 16, 16}));
    EXPECT_EQ(fsh::level_sizes(3, 1, 4, 0), (std::vector<std::uint64_t>{16}));
    EXPECT_EQ(fsh::level_sizes(4, 4, 32, 1), (std::vector<std::uint64_t>{64, 16}));

    auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {grey8("mip", 8, 4, 3)}}));
    ASSERT_TRUE(fsh) << error_of(fsh);
    const auto& img = fsh->images[0];
    EXPECT_EQ(img.level_count(), 3u);  // floor(log2 8) + 1 = 4, M + 1 = 3
    for (std::uint32_t l = 0; l < 3; ++l) {
        auto level = fsh->level_rgba(0, l);
        ASSERT_TRUE(level) << l;
        EXPECT_EQ(level->width, std::max(1u, 8u >> l));
        EXPECT_EQ(level->height, std::max(1u, 4u >> l));
        EXPECT_EQ(level->pixels[0], l);  // first index of level l is l
    }
}

TEST(Fsh, LevelCountIsCappedBySize) {
    FshImagePlan img = grey8("big", 16, 4, 1);
    // M sits in the top four bits of aux[3]. With M = 9 the file claims 10 levels, but 16 x 4
    // reaches 1 x 1 after floor(log2 16) + 1 = 5. The count a caller may decode is the smaller
    // number, while level_sizes still lists all 10 that are claimed.
    img.blocks[0].aux[3] = 9 << 12;
    auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {img}}));
    ASSERT_TRUE(fsh);
    EXPECT_EQ(fsh->images[0].level_count(), 5u);
    EXPECT_EQ(fsh->images[0].level_sizes.size(), 10u);
}

TEST(Fsh, ChainEndsAfterMaximumBlocks) {
    FshImagePlan img = grey8("long", 2, 2);
    // With the image and its palette this makes a chain of 4202 blocks. It is cut without an
    // error, and the second image is found through its own directory entry, not through the end of
    // the first chain.
    for (int i = 0; i < 4200; ++i) img.blocks.push_back(FshBlockPlan{0x70, 0, 0, {}, {}, {}});
    auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {img, grey8("next", 2, 2)}}));
    ASSERT_TRUE(fsh) << error_of(fsh);
    EXPECT_EQ(fsh->images[0].blocks.size(), fsh::MAX_BLOCKS);
    EXPECT_EQ(fsh->images[1].name, "next");
}

TEST(Fsh, OverlappingChainEndsAfterMaximumBlocksInSmallFile) {
    // The first chain's blocks lie four bytes apart, so 4097 of them fit in a
    // few kilobytes; the chain is cut there and the next image still parses.
    ByteWriter w;
    // The header takes 16 bytes and the two entries 8 each, so the first chain starts at 32 and
    // the offset of "next" lies at 28, where it is patched in once known.
    w.raw("SHPI").u32(0).u32(2).raw("GIMX");
    w.raw("long").u32(32).raw("next").u32(0);
    // The low byte of a block's first word is its type and the upper 24 bits are the distance to
    // the next block, here 16. The image at 32 is therefore followed by the block at 48.
    w.u32(0x7D | (16u << 8)).u16(1).u16(1).zeros(8);  // 1 x 1 image
    // These four bytes are a type and a distance of 4. A block header is 16 bytes long, so it
    // overlaps the starts of the three blocks after it.
    for (int k = 0; k < 5000; ++k) w.u8(0x70).u8(4).u16(0);
    // Gives the last of the overlapping blocks enough bytes for a whole header.
    w.zeros(16);
    const std::uint32_t next = static_cast<std::uint32_t>(w.size());
    w.patch_u32(28, next);
    // Distance 0 ends this chain at the image itself. The pixel is stored as the bytes 04 03 02
    // 01, in the order blue, green, red, alpha, and so decodes to 2, 3, 4, 1.
    w.u32(0x7D).u16(1).u16(1).zeros(8).u32(0x01020304);
    ASSERT_LT(w.size(), 65536u);
    auto fsh = Fsh::parse(w.bytes);
    ASSERT_TRUE(fsh) << error_of(fsh);
    ASSERT_EQ(fsh->images.size(), 2u);
    EXPECT_EQ(fsh->images[0].blocks.size(), fsh::MAX_BLOCKS);
    EXPECT_EQ(fsh->images[1].name, "next");
    auto level = fsh->level_rgba(1, 0);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(level->pixels, (std::vector<std::uint8_t>{2, 3, 4, 1}));
}

// A limit per chain is not enough when many entries name the same blocks, since the work is
// multiplied by the number of entries. Both halves check a total over the whole archive that grows
// with the size of the file.
TEST(Fsh, SharedChainsAndPalettesAreBoundedByFileSize) {
    // Many directory entries naming one long chain of overlapping blocks.
    ByteWriter w;
    const std::uint32_t images = 20000;
    // The chain follows directly after the directory: 16 + 8 * 20000 = 160016.
    const std::uint32_t chain = 16 + 8 * images;
    w.raw("SHPI").u32(0).u32(images).raw("GIMX");
    for (std::uint32_t i = 0; i < images; ++i) w.raw("img").u8(0).u32(chain);
    w.u32(0x7D | (16u << 8)).zeros(12);  // image block
    for (int k = 0; k < 5000; ++k) w.u8(0x70).u8(4).u16(0);  // blocks four bytes apart
    w.zeros(16);
    auto fsh = Fsh::parse(w.bytes);
    ASSERT_FALSE(fsh);
    EXPECT_EQ(fsh.error().to_string(),
              fmt::format("block chains hold more blocks than a file of {} bytes can", w.size()));

    // Many images sharing one large palette.
    ByteWriter p;
    const std::uint32_t count = 1000;
    const std::uint32_t block = 16 + 8 * count;
    p.raw("SHPI").u32(0).u32(count).raw("GIMX");
    for (std::uint32_t i = 0; i < count; ++i) p.raw("pal").u8(0).u32(block);
    p.u32(0x7B | (16u << 8)).u16(1).u16(1).zeros(8);                 // 1 x 1 image, palette 16 bytes on
    // The width field holds the number of colours, so this palette takes 16000 bytes. The file has
    // 24048 bytes, which allows 16 * 24048 + 65536 = 450304 bytes of decoded palettes. A thousand
    // images would need 16000000, while the four left by the patch below need 64000.
    p.u32(0x2A).u16(4000).u16(1).zeros(8).zeros(4 * 4000);           // 4000 colours
    fsh = Fsh::parse(p.bytes);
    ASSERT_FALSE(fsh);
    EXPECT_EQ(fsh.error().to_string(), fmt::format("palettes decode to more than {} bytes from a file of {} bytes",
                                                   16 * p.size() + 65536, p.size()));
    // A few images with that palette are fine.
    p.patch_u32(8, 4);
    EXPECT_TRUE(Fsh::parse(p.bytes));
}

TEST(Fsh, HugeDimensionsInTinyFileFailBeforeAllocating) {
    FshImagePlan img{"huge", {fsh_image_block(0x7D, 2, 2, {std::vector<std::uint8_t>(16)})}};
    // The size is changed after the block was built, so the file still holds just 16 pixel bytes.
    img.blocks[0].width = 65535;
    img.blocks[0].height = 65535;
    auto bytes = write_fsh({"SHPI", "GIMX", {img}});
    auto fsh = Fsh::parse(bytes);
    ASSERT_TRUE(fsh) << error_of(fsh);
    auto level = fsh->level_rgba(0, 0);
    ASSERT_FALSE(level);
    // The missing bytes are reported although the picture is also past the pixel limit, so the
    // range check comes first. Pixels start at 0x20 + 16 = 0x30, and the 4ull keeps the product,
    // 17179344900, from overflowing an int.
    EXPECT_EQ(level.error(), FormatError::out_of_data(0x30, 4ull * 65535 * 65535));
    // A palette block claiming 65535 colours.
    FshBlockPlan pal{0x2A, 65535, 1, {}, {1, 2, 3, 4}, {}};
    // The block is described by hand, so read_palette itself has to notice that 65535 colours of 4
    // bytes do not fit into the file.
    EXPECT_FALSE(fsh::read_palette(write_fsh({"SHPI", "GIMX", {{"p", {pal}}}}), FshBlock{0x20, 65535, 1, {}, 0x2A}));
}

TEST(Fsh, LevelsPastMaxPixelsAreRefusedWithTheirBytesPresent) {
    // Every level's bytes are in the file (as an archive member or a sparse
    // file holds them); a 4-bit level decodes to eight times its bytes.
    struct Case {
        std::uint8_t kind;
        std::uint16_t width, height;
        bool decodes;
    };
    // 4096 x 4096 and 16384 x 1024 are both exactly 16777216 pixels and still decode; one more row
    // or column is refused. The limit counts pixels, not sides or stored bytes.
    for (const Case& c : {Case{0x79, 4096, 4096, true}, Case{0x79, 4097, 4096, false}, Case{0x79, 16384, 1024, true},
                          Case{0x79, 16384, 1025, false}, Case{0x7B, 65535, 257, false}, Case{0x7D, 4096, 4097, false}}) {
        const std::uint64_t bpp = c.kind == 0x79 ? 4 : c.kind == 0x7B ? 8 : 32;
        // The width is widened first so that the whole product is computed in std::size_t or
        // wider. 4097 x 4096 at 4 bits gives 8390656 bytes.
        const std::vector<std::uint8_t> level(std::size_t{c.width} * c.height * bpp / 8);
        FshImagePlan image{"big", {fsh_image_block(c.kind, c.width, c.height, {level})}};
        // Holds for the two indexed types, which parse would refuse without a palette.
        if (bpp < 9) {
            // The palette's block lies at the start of the pixel bytes: a
            // block's distance to the next one has 24 bits.
            image.blocks[0].next = 16;
            // Written over the zeroed pixels, these bytes form a palette header: type 0x2A,
            // distance 0 to end the chain, 16 colours, height 1. The pixels it overlaps do not
            // matter, as the test looks at the decoded size and not at colours.
            image.blocks[0].data[0] = 0x2A;
            image.blocks[0].data[4] = 16;
            image.blocks[0].data[6] = 1;
        }
        const std::string what = fmt::format("{:#x} {}x{}", c.kind, c.width, c.height);
        auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {image}}));
        // Parsing succeeds for the refused sizes too, because the limit applies when a level is
        // decoded.
        ASSERT_TRUE(fsh) << what << ": " << error_of(fsh);
        auto decoded = fsh->level_rgba(0, 0);
        if (c.decodes) {
            ASSERT_TRUE(decoded) << what << ": " << decoded.error().to_string();
            EXPECT_EQ(decoded->pixels.size(), std::size_t{c.width} * c.height * 4) << what;
        } else {
            ASSERT_FALSE(decoded) << what;
            EXPECT_EQ(decoded.error().to_string(),
                      fmt::format("a picture of {} × {} pixels, more than 16777216", c.width, c.height))
                << what;
        }
    }
}

TEST(Fsh, CallerErrorsAreReported) {
    auto fsh = Fsh::parse(write_fsh({"SHPI", "GIMX", {grey8("a", 2, 2)}}));
    ASSERT_TRUE(fsh);
    // The archive holds one image, so index 1 is the first past the end and has to give an error
    // rather than an out-of-bounds access.
    EXPECT_FALSE(fsh->level_rgba(1, 0));
    // Only levels 0 to M are stored; M + 1 would read past them.
    for (const auto& [m, level] : {std::pair{0u, 1u}, std::pair{2u, 3u}, std::pair{0u, 2u}}) {
        // An 8 x 8 picture could have four levels, so the refused levels 1, 2 and 3 are within
        // what its size allows. It is the stored M that rules them out.
        auto mipped = Fsh::parse(write_fsh({"SHPI", "GIMX", {grey8("a", 8, 8, m + 1)}}));
        ASSERT_TRUE(mipped);
        EXPECT_TRUE(mipped->level_rgba(0, m));
        auto past = mipped->level_rgba(0, level);
        ASSERT_FALSE(past) << m << " " << level;
        EXPECT_EQ(past.error().to_string(), fmt::format("a: level {} out of range", level));
    }
}

// Cuts the archive at its prefixes and expects parse to fail on them. This works because parse
// decodes palettes: a file ending in pixel bytes could lose some of them unnoticed until a level
// is decoded.
TEST(Fsh, PrefixesFail) {
    FshImagePlan four{"four", {fsh_image_block(0x79, 4, 2, {fsh_pixels_4bit({0, 1, 2, 3, 4, 5, 6, 7})}),
                               fsh_palette24({{1, 2, 3, 4}, {5, 6, 7, 8}})}};
    // Every image ends in its palette, so the last byte of the file is still needed.
    const auto bytes = write_fsh({"SHPI", "GIMX", {four, grey8("ab", 4, 4, 2)}});
    ASSERT_TRUE(Fsh::parse(bytes));
    expect_prefixes_fail(bytes, [](Bytes b) { return Fsh::parse(b); });
}

}  // namespace
