/*
 * Checks that FfnFont reads a font with kerning and an embedded texture, refuses damaged files
 * with an exact error, and answers kerning and texture queries on the result. The usual path
 * starts at the plan from sample(), changes the plan or the written bytes, and hands the bytes to
 * FfnFont::parse. The offsets in the tests rely on one layout: a 128-byte header, glyph records of
 * 12 or 16 bytes, a 4-byte kerning count with 4-byte entries, a gap, a 32-byte descriptor and the
 * texture blocks. Since an expected error names one fault, the tests also pin the order of the
 * checks in parse.
 */
#include "kro_formats/ffn.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/ffn_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::ffn_kerning_entry;
using kro_testkit::FfnGlyphPlan;
using kro_testkit::FfnPlan;
using kro_testkit::FshBlockPlan;
namespace hdr = kro_testkit::ffn_header;

namespace {

// Stores the low bytes of value, least significant first: put(file, 4, 4, 0x1234) writes 34 12 00
// 00 at offset 4. The range must already exist, because at() throws rather than growing the file.
void put(std::vector<std::uint8_t>& file, std::size_t at, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i) file.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Success turns into a text that no case expects, so a bad file that parses shows up as a plain
// mismatch and error() is not called on a value.
std::string error_of(const Result<FfnFont>& r) { return r.has_value() ? "(parsed)" : r.error().to_string(); }

// An 8 x 4 texture of 8-bit indices k, with a grey palette of 16 colours.
std::vector<FshBlockPlan> grey_texture(std::uint8_t kind = 0x7B) {
    // The indices stay below 16, so the same picture fits 8-bit and packed 4-bit texels. The image
    // is block 0 and the palette block 1; tests that want an image without its palette take [0].
    std::vector<std::uint8_t> pixels;
    for (std::uint8_t k = 0; k < 32; ++k) pixels.push_back(k % 16);
    if (kind == 0x79) pixels = kro_testkit::fsh_pixels_4bit(pixels);
    return {kro_testkit::fsh_image_block(kind, 8, 4, {pixels}), kro_testkit::fsh_grey_palette(16)};
}

FfnGlyphPlan glyph(std::uint16_t code, std::uint8_t w, std::uint8_t h, std::uint16_t x, std::uint16_t y,
                   std::int16_t advance, std::uint8_t kerning_count) {
    FfnGlyphPlan g;
    g.code = code;
    g.width = w;
    g.height = h;
    g.x = x;
    g.y = y;
    g.advance = advance;
    g.kerning_count = kerning_count;
    return g;
}

// Three glyphs with kerning counts 2, 0, 3.
FfnPlan sample(bool long_records) {
    // A glyph owns the next kerning_count entries, so the entries must stand in glyph order: A has
    // 0 and 1, B none, V 2 to 4. ffn_kerning_entry takes the following character, the amount, then
    // the owner of the entry. The rects reach the texture's edges (B ends at x 4 + 4 = 8, V at y 2
    // + 2 = 4), so a small move or growth is enough to leave it.
    FfnPlan s;
    s.long_records = long_records;
    s.header_word = 0x1234;
    s.height_a = 10;
    s.height_b = 3;
    s.glyphs = {glyph('A', 4, 4, 0, 0, -3, 2), glyph('B', 4, 4, 4, 0, 5, 0), glyph('V', 2, 2, 6, 2, 6, 3)};
    s.glyphs[0].x_offset = -1;
    s.glyphs[0].y_offset = 2;
    s.kerning = std::vector<std::uint32_t>{
        ffn_kerning_entry('V', -2, 'A'), ffn_kerning_entry('W', 3, 'A'), ffn_kerning_entry('A', -4, 'V'),
        ffn_kerning_entry('B', 1, 'V'),  ffn_kerning_entry('C', 7, 'V'),
    };
    // Bytes between the kerning table and the descriptor are legal, and parse has to hand them
    // back in gap.
    s.gap = {0xEE, 0xEE};
    s.descriptor[0] = 0x42;
    s.texture = grey_texture();
    return s;
}

}  // namespace

TEST(Ffn, ShortAndLongRecordsParseAlike) {
    for (bool long_records : {false, true}) {
        const auto file = kro_testkit::write_ffn(sample(long_records));
        const auto font = FfnFont::parse(file);
        ASSERT_TRUE(font.has_value()) << error_of(font);
        EXPECT_EQ(font->header_word, 0x1234);
        EXPECT_EQ(font->height_a + font->height_b, 13);
        // The record form may show in flags, but the glyph values and run starts below must come
        // out the same for both forms.
        EXPECT_EQ((font->flags & ffn::FLAG_LONG_RECORDS) != 0, long_records);
        ASSERT_EQ(font->glyphs.size(), 3u);
        const FfnGlyph& a = font->glyphs[0];
        EXPECT_EQ(a.code, 'A');
        EXPECT_EQ(a.advance, -3);
        EXPECT_EQ(a.x_offset, -1);
        EXPECT_EQ(a.y_offset, 2);
        EXPECT_EQ(font->glyphs[1].x, 4);
        EXPECT_EQ(font->glyphs[2].y, 2);
        // Runs follow one another: 0, 2, 2.
        EXPECT_EQ(font->glyphs[0].kerning_start, 0);
        EXPECT_EQ(font->glyphs[1].kerning_start, 2);
        EXPECT_EQ(font->glyphs[2].kerning_start, 2);
        EXPECT_EQ(font->kerning.size(), 5u);
        EXPECT_EQ(hex_list(font->gap), "[ee, ee]");
        ASSERT_EQ(font->descriptor.size(), 32u);
        EXPECT_EQ(font->descriptor[0], 0x42);
        // The texture follows the 32 descriptor bytes directly; FaultsFoundByPatchingTheFile
        // checks that another distance is refused.
        EXPECT_EQ(font->texture_offset, font->descriptor_offset + 32);
        EXPECT_EQ(font->texture_width, 8);
        EXPECT_EQ(font->texture_height, 4);
        EXPECT_EQ(font->texture_blocks.size(), 2u);
    }
}

// A plain cut leaves the full length in the size field. The tests for short headers and cut
// kerning tables set that field to the cut length instead, to reach the reads behind the size
// check.
TEST(Ffn, EveryPrefixFails) {
    const auto file = kro_testkit::write_ffn(sample(true));
    kro_testkit::expect_prefixes_fail(file, [](Bytes b) { return FfnFont::parse(b); });
}

TEST(Ffn, ShortHeadersNameTheMissingField) {
    struct Case {
        std::size_t length;
        std::string error;
    };
    // The error names the first field that does not fit whole: 9 bytes hold the size at 4 to 7,
    // but just one byte of the 2-byte field at 8. With 52 bytes the header reads succeed and the
    // next read is already the glyph code at 0x80.
    const Case cases[] = {
        {0, "read of 4 bytes at 0x0"},   {3, "read of 4 bytes at 0x0"},   {7, "read of 4 bytes at 0x4"},
        {9, "read of 2 bytes at 0x8"},   {11, "read of 2 bytes at 0xa"},  {15, "read of 4 bytes at 0xc"},
        {18, "read of 1 bytes at 0x12"}, {19, "read of 1 bytes at 0x13"}, {27, "read of 4 bytes at 0x18"},
        {31, "read of 4 bytes at 0x1c"}, {51, "read of 4 bytes at 0x30"},
        {52, "read of 2 bytes at 0x80"},  // one glyph claimed, none present
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> file(c.length, 0);
        const char magic[] = "FntF";
        for (std::size_t i = 0; i < 4 && i < c.length; ++i) file[i] = static_cast<std::uint8_t>(magic[i]);
        // Without a matching size the size check would answer before the later fields are read.
        // The field is written only once its four bytes exist, as put would throw on a shorter
        // file.
        if (c.length >= 8) put(file, 4, 4, static_cast<std::uint32_t>(c.length));
        // A count of 1 sends the 52-byte file on to the glyph records.
        if (c.length >= 12) put(file, 10, 2, 1);
        EXPECT_EQ(error_of(FfnFont::parse(file)), c.error) << c.length;
    }
    auto file = kro_testkit::write_ffn(sample(false));
    put(file, hdr::SIZE, 4, static_cast<std::uint32_t>(file.size() - 1));
    file[128] = 'Z';  // the size check comes before any glyph
    EXPECT_EQ(error_of(FfnFont::parse(file)), fmt::format("size field {} != {}", file.size() - 1, file.size()));
    // The wrong size is still in place, so this also shows that the magic is checked before the
    // size.
    file[0] = 'X';
    EXPECT_EQ(error_of(FfnFont::parse(file)), "not FntF");
}

TEST(Ffn, TableFaults) {
    struct Case {
        // Not just a label: a name that starts with "long run" changes the expectation for short
        // records in the loop below.
        const char* what;
        void (*change)(FfnPlan&);
        std::string error;
    };
    // An empty error means the changed file must still parse. Codes have to rise strictly, so a
    // second 'A' fails just as '@' (0x40) after 'B' (0x42) does. A wrong run start counts for V,
    // which has three entries, but not for B, whose run is empty.
    const Case cases[] = {
        {"equal codes", [](FfnPlan& s) { s.glyphs[1].code = 'A'; }, "glyph codes not ascending"},
        {"falling codes", [](FfnPlan& s) { s.glyphs[2].code = '@'; }, "glyph codes not ascending"},
        {"long run start off", [](FfnPlan& s) { s.glyphs[2].kerning_start = 3; },
         "glyph 0x56: kerning run at 3, expected 2"},
        {"long run start of an empty run is free", [](FfnPlan& s) { s.glyphs[1].kerning_start = 999; }, ""},
        {"entry of another glyph", [](FfnPlan& s) { (*s.kerning)[3] = ffn_kerning_entry('B', 1, 'A'); },
         "glyph 0x56: kerning run names another glyph"},
        {"glyph above 0xff with kerning",
         [](FfnPlan& s) {
             // The low byte of 0x156 is 0x56, 'V', which V's other two entries still name. They
             // must not match, so the comparison has to use the whole code and not its low byte.
             s.glyphs[2].code = 0x156;
             (*s.kerning)[2] = ffn_kerning_entry('A', 1, 0x156);
         },
         "glyph 0x156: kerning run names another glyph"},
        {"counts above the table", [](FfnPlan& s) { s.kerning->pop_back(); },
         "glyph kerning counts sum to 5, table has 4"},
        {"counts without a table",
         [](FfnPlan& s) {
             // Clearing V's count leaves A's 2 as the sum, against a missing table that counts as
             // 0 entries.
             s.kerning.reset();
             s.glyphs[2].kerning_count = 0;
         },
         "glyph kerning counts sum to 2, table has 0"},
        {"texture type", [](FfnPlan& s) { s.texture[0].kind = 0x78; }, "texture type 0x78"},
        {"rects outside",
         [](FfnPlan& s) {
             // A now ends at x 5 + 4 = 9 in a texture 8 wide, and V at y 2 + 3 = 5 in one 4 high.
             // The message counts both, so the check must not stop at the first bad rect.
             s.glyphs[0].x = 5;
             s.glyphs[2].height = 3;
         },
         "2 glyph rects outside the 8x4 texture"},
        {"rect touching the edge", [](FfnPlan& s) { s.glyphs[0].x = 4; }, ""},
    };
    for (const Case& c : cases) {
        for (bool long_records : {false, true}) {
            FfnPlan s = sample(long_records);
            c.change(s);
            const auto r = FfnFont::parse(kro_testkit::write_ffn(s));
            std::string expect = c.error;
            // With short records the plan's kerning_start must have no effect on parsing, so the
            // run start cases are expected to succeed.
            if (!long_records && std::string(c.what).starts_with("long run")) expect = "";
            EXPECT_EQ(r.has_value() ? "" : r.error().to_string(), expect) << c.what << " long " << long_records;
        }
    }
}

TEST(Ffn, FaultsFoundByPatchingTheFile) {
    const auto good = kro_testkit::write_ffn(sample(true));
    // With 16-byte records the kerning count stands at 128 + 48 = 176, its five entries end at
    // 200, and the two gap bytes put the descriptor at 202.
    const std::uint32_t kerning_at = 128 + 3 * 16;
    const std::uint32_t tables_end = kerning_at + 4 + 5 * 4;
    const std::uint32_t descriptor = tables_end + 2;
    auto file = good;
    // This is byte 8 of the second long record, at 152. The error names the glyph by its code,
    // 0x42 for 'B', and not by its index.
    file[128 + 16 + 8] = 7;
    EXPECT_EQ(error_of(FfnFont::parse(file)), "glyph 0x42: byte 8 is 7, expected 0");
    file = good;
    put(file, hdr::KERNING_OFFSET, 4, kerning_at + 4);
    EXPECT_EQ(error_of(FfnFont::parse(file)), fmt::format("kerning at {:#x}, glyphs end at {:#x}", kerning_at + 4, kerning_at));
    file = good;
    // The descriptor stays in place and the texture starts 36 bytes after it, so their distance
    // alone is wrong.
    put(file, hdr::TEXTURE_OFFSET, 4, descriptor + 36);
    EXPECT_EQ(error_of(FfnFont::parse(file)),
              fmt::format("tables end {:#x}, descriptor {:#x}, texture {:#x}", tables_end, descriptor, descriptor + 36));
    file = good;
    // Both offsets move together and stay 32 apart, which leaves one fault: the descriptor
    // overlaps the last kerning entry.
    put(file, hdr::DESCRIPTOR_OFFSET, 4, tables_end - 4);
    put(file, hdr::TEXTURE_OFFSET, 4, tables_end + 28);
    EXPECT_EQ(error_of(FfnFont::parse(file)),
              fmt::format("tables end {:#x}, descriptor {:#x}, texture {:#x}", tables_end, tables_end - 4, tables_end + 28));
    // A descriptor beyond the file, and one cut by the file's end.
    file = good;
    const auto len = static_cast<std::uint32_t>(file.size());
    // The texture offset again keeps its distance of 32, so the offsets agree and a read has to
    // fail. First the gap, from 200 to len + 8, does not fit. With the descriptor at len - 8 the
    // gap fits, but only 8 of the 32 descriptor bytes are there.
    put(file, hdr::DESCRIPTOR_OFFSET, 4, len + 8);
    put(file, hdr::TEXTURE_OFFSET, 4, len + 40);
    EXPECT_EQ(FfnFont::parse(file).error(), FormatError::out_of_data(tables_end, len + 8 - tables_end));
    put(file, hdr::DESCRIPTOR_OFFSET, 4, len - 8);
    put(file, hdr::TEXTURE_OFFSET, 4, len + 24);
    EXPECT_EQ(FfnFont::parse(file).error(), FormatError::out_of_data(len - 8, 32));
}

TEST(Ffn, KerningTableCutShortNamesTheMissingPiece) {
    struct Case {
        std::size_t keep;  // bytes of the first entry kept
        std::uint64_t at, len;
    };
    // Short records end at 128 + 36 = 164, where the 4-byte count stands, so the first entry
    // begins at 168.
    const std::uint64_t first = 128 + 3 * 12 + 4;
    // An entry is read in pieces of 2, 1 and 1 bytes. Keeping 0 or 1 bytes therefore fails on the
    // first piece, while keeping 2 or 3 fails on a single byte further on.
    const Case cases[] = {{0, first, 2}, {1, first, 2}, {2, first + 2, 1}, {3, first + 3, 1}};
    for (const Case& c : cases) {
        auto file = kro_testkit::write_ffn(sample(false));
        file.resize(first + c.keep);
        // The size must follow the cut to get past the size check. The count still claims five
        // entries, so the reader runs into the end.
        put(file, hdr::SIZE, 4, static_cast<std::uint32_t>(file.size()));
        EXPECT_EQ(FfnFont::parse(file).error(), FormatError::out_of_data(c.at, c.len)) << c.keep;
    }
    // A huge entry count is refused without reserving it.
    auto file = kro_testkit::write_ffn(sample(false));
    // At 4 bytes an entry this count would ask for nearly 16 GiB.
    put(file, 128 + 3 * 12, 4, 0xFFFFFFFF);
    EXPECT_TRUE(FfnFont::parse(file).error().is_out_of_data());
}

TEST(Ffn, KerningLooksOnlyInsideTheGlyphsRun) {
    const auto file = kro_testkit::write_ffn(sample(false));
    auto font = FfnFont::parse(file);
    ASSERT_TRUE(font.has_value()) << error_of(font);
    struct Case {
        char first, second;
        int amount;
    };
    const Case cases[] = {
        {'A', 'V', -2}, {'A', 'W', 3}, {'V', 'A', -4}, {'V', 'C', 7},
        {'A', 'B', 0},  // B's entry lies in V's run
        {'B', 'A', 0},  // no run
        {'Z', 'A', 0},  // no glyph
    };
    // The cast reads the amount as a signed byte, so a result of 0xFE counts as -2.
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<std::int8_t>(font->kerning_between(c.first, c.second)), c.amount)
            << c.first << c.second;
    // Parsing gives V the start 2. The field can be changed afterwards, so kerning_between must
    // check the run against the table itself: entries 6 to 8 lie outside the five.
    font->glyphs[2].kerning_start = 6;  // past the table
    EXPECT_EQ(font->kerning_between('V', 'A'), 0);
    // Three entries from 4 would reach index 6, but the table ends at 4. That last entry still
    // answers for 'C', while the one for 'A' sits at index 2, before the run.
    font->glyphs[2].kerning_start = 4;  // the run is cut by the table's end
    EXPECT_EQ(font->kerning_between('V', 'C'), 7);
    EXPECT_EQ(font->kerning_between('V', 'A'), 0);
}

// Two palettes follow the image. The first is grey 9 throughout, a colour the second lacks, so a
// pixel taken from the wrong palette is noticed.
TEST(Ffn, TextureDecodesWithTheLastPalette) {
    FfnPlan s = sample(false);
    FshBlockPlan p16;
    p16.kind = 0x2D;
    p16.width = 3;
    p16.height = 1;
    // In the third value the bits from 10 up hold 16, those from 5 up hold 1 and the lowest five
    // 31. They become red 131, green 8 and blue 255, and the set top bit makes the colour opaque.
    for (std::uint16_t v : {0x8000, 0x7FFF, 0x8000 | (16 << 10) | (1 << 5) | 31})
        p16.data.insert(p16.data.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    // The three colours take 6 bytes; the rest is padding, which the width of 3 keeps out of the
    // palette.
    p16.data.resize(16, 0);
    s.texture = {kro_testkit::fsh_image_block(0x7B, 2, 2, {{0, 1, 2, 0}}),
                 kro_testkit::fsh_palette24({{9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}}), p16};
    // The sample's 4 x 4 rects would lie outside this 2 x 2 texture. The new glyph has no kerning,
    // so the table goes too and both sides count 0.
    s.glyphs = {glyph('A', 2, 2, 0, 0, 2, 0)};
    s.kerning.reset();
    const auto file = kro_testkit::write_ffn(s);
    const auto font = FfnFont::parse(file);
    ASSERT_TRUE(font.has_value()) << error_of(font);
    const auto rgba = font->texture_rgba();
    ASSERT_TRUE(rgba.has_value()) << rgba.error().to_string();
    ASSERT_EQ(rgba->size(), 16u);
    // 0x8000 opaque black, 0x7FFF transparent white, 5-bit channels widened by floor(c * 255 / 31).
    const std::vector<std::uint8_t> expect = {0, 0, 0, 255, 255, 255, 255, 0, 131, 8, 255, 255, 0, 0, 0, 255};
    EXPECT_EQ(*rgba, expect);
}

// A missing or short palette does not stop parse; the fault appears when texture_rgba decodes the
// texture.
TEST(Ffn, TextureWithoutPaletteAndPaletteFaults) {
    {  // 32-bit texels need no palette
        FfnPlan s = sample(false);
        s.texture = {kro_testkit::fsh_image_block(0x7D, 8, 4,
                                                  {kro_testkit::fsh_pixels_32bit(std::vector<std::array<std::uint8_t, 4>>(
                                                      32, {1, 2, 3, 4}))})};
        const auto file = kro_testkit::write_ffn(s);
        const auto font = FfnFont::parse(file);
        ASSERT_TRUE(font.has_value()) << error_of(font);
        const auto rgba = font->texture_rgba();
        ASSERT_TRUE(rgba.has_value());
        EXPECT_EQ(hex_list(Bytes(*rgba).first(4)), "[01, 02, 03, 04]");
    }
    {  // 4-bit texels without palette
        FfnPlan s = sample(false);
        s.texture = {grey_texture(0x79)[0]};
        const auto file = kro_testkit::write_ffn(s);
        const auto font = FfnFont::parse(file);
        ASSERT_TRUE(font.has_value()) << error_of(font);
        EXPECT_EQ(font->texture_rgba().error().to_string(), "indexed texture without palette");
    }
    {  // a 16-bit palette claiming more colours than the file holds
        FfnPlan s = sample(false);
        FshBlockPlan p16;
        p16.kind = 0x2D;
        // The block claims 1000 colours of 2 bytes but holds one. The first read succeeds and the
        // second, 2 bytes further on, fails at the end of the file.
        p16.width = 1000;
        p16.data = {0, 0x80};
        s.texture = {grey_texture()[0], p16};
        const auto file = kro_testkit::write_ffn(s);
        const auto font = FfnFont::parse(file);
        ASSERT_TRUE(font.has_value()) << error_of(font);
        const std::uint64_t colours = font->texture_blocks[1].offset + 16;
        EXPECT_EQ(font->texture_rgba().error(), FormatError::out_of_data(colours + 2, 2));
    }
}

TEST(Ffn, OverlappingPaletteBlocksAreBounded) {
    // k empty palette blocks of w colours in a row, each reading its colours
    // over the headers after it and the last block's data.
    auto font_file = [](std::uint16_t k, std::uint16_t w) {
        FfnPlan s = sample(false);
        s.texture = {grey_texture()[0]};
        FshBlockPlan pal;
        pal.kind = 0x2A;
        pal.width = w;
        for (std::uint16_t i = 0; i < k; ++i) s.texture.push_back(pal);
        // The copies pushed above must stay empty, so the data is filled in after them. It gives
        // the last block room for w colours of 4 bytes, which also keeps the reads of the earlier
        // blocks inside the file.
        pal.data.assign(4 * std::size_t{w}, 7);
        s.texture.push_back(pal);
        return kro_testkit::write_ffn(s);
    };
    // Five palettes of 16000 bytes make 80000, well below the limit: the file exceeds 16000 bytes,
    // and 16 times that is already 256000.
    const auto few = font_file(4, 4000);
    auto font = FfnFont::parse(few);
    ASSERT_TRUE(font.has_value()) << error_of(font);
    EXPECT_TRUE(font->texture_rgba().has_value());

    // Now 4001 palettes would decode to about 64 million bytes from a file of some 80000, while
    // the limit is near 1.35 million. The work has to be bounded by the file's size, not by the
    // blocks' claims.
    const auto many = font_file(4000, 4000);
    font = FfnFont::parse(many);
    ASSERT_TRUE(font.has_value()) << error_of(font);
    EXPECT_EQ(font->texture_rgba().error().to_string(),
              fmt::format("palettes decode to more than {} bytes from a file of {} bytes", 16 * many.size() + 65536,
                          many.size()));
}
