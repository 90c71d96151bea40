/*
 * Parses a bitmap font into glyph records, a kerning table and texture blocks, then answers
 * kerning queries and decodes the texture to RGBA. Parsing goes through the file front to back:
 * header, glyphs, kerning, gap, descriptor, texture. Each section must agree with the one before
 * it, and the first mismatch ends the parse with an error. The lookups rely on what parsing
 * established, namely unique glyph codes and kerning runs that follow glyph order. Texture
 * decoding is left until asked for and reads the pixels again from the file bytes the font refers
 * to.
 */
#include "kro_formats/ffn.hpp"

#include "reader_support.hpp"

namespace kro_formats {

namespace {

constexpr std::uint64_t HEADER_SIZE = 128;

// Widens a 5-bit channel: floor(c * 255 / 31).
std::uint8_t widen5(std::uint32_t c) { return static_cast<std::uint8_t>(c * 255 / 31); }

// Reads 16-bit colours that start 16 bytes past the block's offset, with the block's width as
// their number. Bit 15 is opacity and three 5-bit channels follow from red down to blue: 0xFC00
// becomes opaque full red, 0x7C00 the same red with alpha 0.
Result<std::vector<Rgba>> read_palette16(Bytes file, const FshBlock& block) {
    std::vector<Rgba> colours;
    colours.reserve(block.width);
    for (std::uint64_t i = 0; i < block.width; ++i) {
        auto v = read_u16(file, block.offset + 16 + 2 * i);
        if (!v) return std::unexpected(v.error());
        colours.push_back({widen5((*v >> 10) & 31), widen5((*v >> 5) & 31), widen5(*v & 31),
                           static_cast<std::uint8_t>((*v & 0x8000) ? 255 : 0)});
    }
    return colours;
}

}  // namespace

// Builds the font or returns the first error found. file, gap and descriptor are views into the
// caller's bytes, so that buffer has to outlive the font.
Result<FfnFont> FfnFont::parse(Bytes file) {
    const std::uint64_t len = file.size();
    // The length tests run in field order so that the error names the first field that is cut off.
    // Once they have all passed, the header reads below can be dereferenced without a check, the
    // furthest being four bytes at 48.
    if (len < 4) return out_of_data(0, 4);
    if (file[0] != 'F' || file[1] != 'n' || file[2] != 't' || file[3] != 'F') return fail("not FntF");
    if (len < 8) return out_of_data(4, 4);
    if (len < 10) return out_of_data(8, 2);
    if (len < 12) return out_of_data(10, 2);
    if (len < 16) return out_of_data(12, 4);
    const std::uint32_t size_field = *read_u32(file, 4);
    // The stored size must match exactly, so trailing bytes are refused as well as missing ones.
    if (size_field != len) return fail(fmt::format("size field {} != {}", size_field, len));
    if (len < 19) return out_of_data(18, 1);
    if (len == 19) return out_of_data(19, 1);
    if (len < 28) return out_of_data(24, 4);
    if (len < 32) return out_of_data(28, 4);
    if (len < 52) return out_of_data(48, 4);

    FfnFont font;
    font.file = file;
    font.header_word = *read_u16(file, 8);
    const std::uint64_t count = *read_u16(file, 10);
    font.flags = *read_u32(file, 12);
    font.height_a = file[18];
    font.height_b = file[19];
    font.kerning_offset = *read_u32(file, 24);
    font.texture_offset = *read_u32(file, 28);
    font.descriptor_offset = *read_u32(file, 48);
    const bool long_records = (font.flags & ffn::FLAG_LONG_RECORDS) != 0;
    // Long records add four bytes to hold a kerning start and a 16-bit advance.
    const std::uint64_t record = long_records ? 16 : 12;

    // Glyph records: each field is checked in the order of the table.
    font.glyphs.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t b = HEADER_SIZE + i * record;
        FfnGlyph g;
        auto code = read_u16(file, b);
        if (!code) return std::unexpected(code.error());
        auto width = read_u8(file, b + 2);
        if (!width) return std::unexpected(width.error());
        auto height = read_u8(file, b + 3);
        if (!height) return std::unexpected(height.error());
        auto x = read_u16(file, b + 4);
        if (!x) return std::unexpected(x.error());
        auto y = read_u16(file, b + 6);
        if (!y) return std::unexpected(y.error());
        auto x_offset = read_u8(file, b + 9);
        if (!x_offset) return std::unexpected(x_offset.error());
        auto y_offset = read_u8(file, b + 10);
        if (!y_offset) return std::unexpected(y_offset.error());
        auto kerning_count = read_u8(file, b + 11);
        if (!kerning_count) return std::unexpected(kerning_count.error());
        auto byte8 = read_u8(file, b + 8);
        if (!byte8) return std::unexpected(byte8.error());
        g.code = *code;
        g.width = *width;
        g.height = *height;
        g.x = *x;
        g.y = *y;
        // The offsets are signed bytes: 0xFE means -2.
        g.x_offset = static_cast<std::int8_t>(*x_offset);
        g.y_offset = static_cast<std::int8_t>(*y_offset);
        g.kerning_count = *kerning_count;
        // Byte 8 holds the signed advance in short records. Long ones keep the advance at byte 14
        // and must leave byte 8 zero. Short records have no kerning start, so it is filled in
        // further down.
        if (long_records) {
            if (*byte8 != 0)
                return fail(fmt::format("glyph {:#x}: byte 8 is {}, expected 0", g.code, *byte8));
            auto advance = read_i16(file, b + 14);
            if (!advance) return std::unexpected(advance.error());
            auto start = read_u16(file, b + 12);
            if (!start) return std::unexpected(start.error());
            g.advance = *advance;
            g.kerning_start = *start;
        } else {
            g.advance = static_cast<std::int8_t>(*byte8);
        }
        font.glyphs.push_back(g);
    }
    // Strict order also rules out duplicate codes, so kerning_between can stop at its first match.
    for (std::size_t i = 1; i < font.glyphs.size(); ++i)
        if (font.glyphs[i].code <= font.glyphs[i - 1].code) return fail("glyph codes not ascending");

    const std::uint64_t glyphs_end = HEADER_SIZE + count * record;
    std::uint64_t tables_end = glyphs_end;
    std::uint64_t entries = 0;
    // Offset 0 means there is no kerning table. Otherwise the table must start right where the
    // glyphs end: two short records end at 128 + 24 = 152.
    if (font.kerning_offset != 0) {
        if (font.kerning_offset != glyphs_end)
            return fail(fmt::format("kerning at {:#x}, glyphs end at {:#x}", font.kerning_offset, glyphs_end));
        auto k = read_u32(file, font.kerning_offset);
        if (!k) return std::unexpected(k.error());
        entries = *k;
        // Entries are read one by one; reserve only what the file can hold.
        const std::uint64_t room = (len - glyphs_end - 4) / 4;
        // The entry count comes from the file and may be huge. room cannot wrap, because reading
        // the count at glyphs_end has just shown that four bytes exist there.
        font.kerning.reserve(static_cast<std::size_t>(std::min(entries, room)));
        for (std::uint64_t j = 0; j < entries; ++j) {
            const std::uint64_t f = font.kerning_offset + 4 + 4 * j;
            if (!fits(len, f, 2)) return out_of_data(f, 2);
            if (!fits(len, f + 2, 1)) return out_of_data(f + 2, 1);
            if (!fits(len, f + 3, 1)) return out_of_data(f + 3, 1);
            // One word packs a pair: the second glyph's code in the low 16 bits, the amount in the
            // next 8 and the first glyph's code in the top 8. 0x41050042 is an amount of 5 between
            // 0x41 and 0x42.
            font.kerning.push_back(*read_u32(file, f));
        }
        tables_end = glyphs_end + 4 + 4 * entries;
    }

    // Kerning runs follow one another in glyph order.
    std::uint64_t sum = 0;
    for (FfnGlyph& g : font.glyphs) {
        if (!long_records) {
            // Short records take the running sum as their start, so counts of 2, 0 and 3 give
            // starts 0, 2 and 2. In long records the stored start must equal that sum unless the
            // run is empty.
            g.kerning_start = static_cast<std::uint16_t>(sum);
        } else if (g.kerning_count != 0 && g.kerning_start != sum) {
            return fail(fmt::format("glyph {:#x}: kerning run at {}, expected {}", g.code, g.kerning_start, sum));
        }
        // The sum may run past the table before the total is checked below, hence the second
        // bound. Entries hold only 8 bits of the first code, so a glyph above 0xFF cannot own any
        // of them.
        for (std::uint64_t j = sum; j < sum + g.kerning_count && j < font.kerning.size(); ++j)
            if (std::uint16_t{static_cast<std::uint8_t>(font.kerning[j] >> 24)} != g.code)
                return fail(fmt::format("glyph {:#x}: kerning run names another glyph", g.code));
        sum += g.kerning_count;
    }
    // Without a kerning table entries is 0, which forces every glyph's count to be 0 too.
    if (sum != entries) return fail(fmt::format("glyph kerning counts sum to {}, table has {}", sum, entries));

    // The 32-byte descriptor must end exactly where the texture begins. It may start later than
    // the tables end, and the bytes between are kept as gap. The 64-bit copy keeps + 32 from
    // wrapping.
    const std::uint64_t descriptor = font.descriptor_offset;
    if (std::uint64_t{font.texture_offset} != descriptor + 32 || descriptor < tables_end)
        return fail(fmt::format("tables end {:#x}, descriptor {:#x}, texture {:#x}", tables_end, descriptor,
                                font.texture_offset));
    if (len < descriptor) return out_of_data(tables_end, descriptor - tables_end);
    if (len < descriptor + 32) return out_of_data(descriptor, 32);
    font.gap = file.subspan(tables_end, descriptor - tables_end);
    font.descriptor = file.subspan(descriptor, 32);

    auto blocks = fsh::read_blocks(file, font.texture_offset);
    if (!blocks) return std::unexpected(blocks.error());
    const FshBlock& first = blocks->front();
    // The first block holds the pixels, so only kinds that texture_rgba can pass on for decoding
    // are accepted. Later blocks are not restricted here.
    if (first.kind != fsh::TYPE_4BIT && first.kind != fsh::TYPE_8BIT && first.kind != fsh::TYPE_32BIT)
        return fail(fmt::format("texture type {:#x}", first.kind));
    font.texture_width = first.width;
    font.texture_height = first.height;
    font.texture_blocks = std::move(*blocks);

    std::size_t outside = 0;
    // A rectangle may touch the edge: x = 250 with width 6 fits a 256-wide texture. All misfits
    // are counted so the error can give the total.
    for (const FfnGlyph& g : font.glyphs)
        if (std::uint32_t{g.x} + g.width > font.texture_width || std::uint32_t{g.y} + g.height > font.texture_height)
            ++outside;
    if (outside > 0)
        return fail(fmt::format("{} glyph rects outside the {}x{} texture", outside, font.texture_width,
                                font.texture_height));
    return font;
}

// Returns the amount stored for the ordered pair, or 0 when the first glyph is unknown, has no run
// or does not list the second.
std::uint8_t FfnFont::kerning_between(std::uint16_t first, std::uint16_t second) const {
    const FfnGlyph* glyph = nullptr;
    for (const FfnGlyph& g : glyphs)
        if (g.code == first) {
            glyph = &g;
            break;
        }
    if (!glyph || glyph->kerning_count == 0) return 0;
    // The fields can be changed after parsing, so the run is bounded by the real table again.
    if (glyph->kerning_start > kerning.size()) return 0;
    for (std::size_t j = glyph->kerning_start;
         j < kerning.size() && j < std::size_t{glyph->kerning_start} + glyph->kerning_count; ++j)
        if ((kerning[j] & 0xFFFF) == second) return static_cast<std::uint8_t>(kerning[j] >> 16);
    return 0;
}

// Reads every palette in the block chain, then decodes the first block with the last palette
// found.
Result<std::vector<std::uint8_t>> FfnFont::texture_rgba() const {
    if (texture_blocks.empty()) return fail("indexed texture without palette");
    std::optional<std::vector<Rgba>> palette;
    // A chain may name the same palette again and again; the last one wins,
    // but every one is read, within a budget.
    OutputBudget budget("palettes", file.size());
    // Block 0 is the pixel data, so palettes are looked for from block 1; other kinds of block are
    // passed over.
    for (std::size_t k = 1; k < texture_blocks.size(); ++k) {
        const FshBlock& b = texture_blocks[k];
        Result<std::vector<Rgba>> read = std::vector<Rgba>{};
        if (b.kind == fsh::TYPE_PALETTE24 || b.kind == fsh::TYPE_PALETTE32)
            read = fsh::read_palette(file, b);
        else if (b.kind == ffn::TYPE_PALETTE16)
            read = read_palette16(file, b);
        else
            continue;
        if (!read) return std::unexpected(read.error());
        KRO_READ_CHECK(budget.take(read->size() * sizeof(Rgba)));
        palette = std::move(*read);
    }
    const FshBlock& first = texture_blocks.front();
    if (first.kind != fsh::TYPE_32BIT && !palette) return fail("indexed texture without palette");
    // A named constant lets the conditional below yield a reference, so the palette is not copied.
    static const std::vector<Rgba> NO_PALETTE;
    return fsh::decode_pixels(file, first.offset + 16, first.kind, first.width, first.height,
                              palette ? *palette : NO_PALETTE);
}

}  // namespace kro_formats
