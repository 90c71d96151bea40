/*
 * Serialises a font plan into one buffer: a 128-byte header, glyph records, an optional kerning
 * table, a gap, a descriptor and a chain of texture blocks. The header starts as zeros and is
 * filled in last, because its offsets are known only once the sections have been written.
 */
#include "kro_testkit/ffn_writer.hpp"

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> write_ffn(const FfnPlan& plan) {
    ByteWriter w;
    w.zeros(128);
    std::uint32_t run = 0;
    for (const FfnGlyphPlan& g : plan.glyphs) {
        // A record takes 12 bytes, or 16 with long records, where the one-byte advance is zero and
        // a 16-bit advance follows the kerning start.
        w.u16(g.code).u8(g.width).u8(g.height).u16(g.x).u16(g.y);
        w.u8(plan.long_records ? 0 : static_cast<std::uint8_t>(g.advance));
        w.u8(static_cast<std::uint8_t>(g.x_offset)).u8(static_cast<std::uint8_t>(g.y_offset)).u8(g.kerning_count);
        if (plan.long_records) w.u16(g.kerning_start.value_or(static_cast<std::uint16_t>(run))).i16(g.advance);
        // Kerning counts of 2, 0 and 3 give default starts of 0, 2 and 2; an explicit
        // kerning_start leaves this running total alone.
        run += g.kerning_count;
    }
    std::uint32_t kerning_at = 0;
    if (plan.kerning) {
        kerning_at = static_cast<std::uint32_t>(w.size());
        w.u32(static_cast<std::uint32_t>(plan.kerning->size()));
        for (std::uint32_t e : *plan.kerning) w.u32(e);
    }
    w.raw(plan.gap);
    const auto descriptor_at = static_cast<std::uint32_t>(w.size());
    w.raw(plan.descriptor);
    const auto texture_at = static_cast<std::uint32_t>(w.size());
    for (std::size_t k = 0; k < plan.texture.size(); ++k) {
        const FshBlockPlan& b = plan.texture[k];
        // The distance from this block's header to the next is 16 header bytes plus the data; the
        // last block gets 0.
        const std::uint32_t next =
            b.next.value_or(k + 1 < plan.texture.size() ? static_cast<std::uint32_t>(16 + b.data.size()) : 0);
        w.u32(b.kind | (next << 8)).u16(b.width).u16(b.height);
        for (auto a : b.aux) w.u16(a);
        w.raw(b.data);
    }

    w.bytes[0] = 'F', w.bytes[1] = 'n', w.bytes[2] = 't', w.bytes[3] = 'F';
    w.patch_u32(ffn_header::SIZE, static_cast<std::uint32_t>(w.size()));
    w.patch_u16(8, plan.header_word);
    w.patch_u16(ffn_header::GLYPH_COUNT, static_cast<std::uint16_t>(plan.glyphs.size()));
    w.patch_u32(ffn_header::FLAGS, plan.extra_flags | (plan.long_records ? 0x40000u : 0u));
    w.bytes[18] = plan.height_a;
    w.bytes[19] = plan.height_b;
    w.patch_u32(ffn_header::KERNING_OFFSET, kerning_at);
    w.patch_u32(ffn_header::TEXTURE_OFFSET, texture_at);
    w.patch_u32(ffn_header::DESCRIPTOR_OFFSET, descriptor_at);
    return w.bytes;
}

}  // namespace kro_testkit
