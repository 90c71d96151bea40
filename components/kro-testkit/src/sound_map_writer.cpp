/*
 * Writes a sound map as a file id followed by two sized records, the bank list and the sound
 * table. Both go through record, which fills in the size after the body is written. In the sound
 * table each level puts the fixed-size headers of all its items ahead of their contents, so a
 * reader knows every count before the data it describes.
 */
#include "kro_testkit/sound_map_writer.hpp"

#include "kro_testkit/byte_writer.hpp"
#include "latin1_bytes.hpp"

namespace kro_testkit {

namespace {

constexpr std::uint8_t FILE_ID[16] = {0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                      0xB4, 0x09, 0x00, 0xC0, 0xC9, 0x93, 0xF2, 0x03};
constexpr std::uint8_t BANK_LIST_ID[16] = {0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                           0xB4, 0x09, 0x00, 0xA0, 0xC9, 0x93, 0xF2, 0x03};
constexpr std::uint8_t SOUND_TABLE_ID[16] = {0x00, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                             0xB4, 0x09, 0x00, 0xB0, 0xC9, 0x93, 0xF2, 0x03};

// A record whose body is written by `body`, padded from the body's end.
template <class Body>
void record(ByteWriter& w, const std::uint8_t (&id)[16], Body body) {
    const std::size_t at = w.size();
    w.u32(0).raw(std::span(id));
    body(w);
    // The padding follows from the position in the file, not from the length of the body, so the
    // same body can need a different amount elsewhere.
    w.zeros(map_padding(w.size()));
    // The size leaves out its own 4 bytes but counts the 16-byte id and the padding.
    w.patch_u32(at, static_cast<std::uint32_t>(w.size() - at - 4));
}

}  // namespace

std::vector<std::uint8_t> write_sound_map(const kro_formats::SoundMap& map, std::uint32_t version) {
    ByteWriter w;
    w.raw(std::span(FILE_ID)).u32(0);
    record(w, BANK_LIST_ID, [&](ByteWriter& b) {
        b.u32(0).u32(0).u32(static_cast<std::uint32_t>(map.banks.size()));
        for (const auto& bank : map.banks) b.zeros(9).u8(bank.flag).u8(0);
        for (const auto& bank : map.banks) {
            const std::string raw = latin1_bytes(bank.name);
            // The stored length includes the terminating zero: "abc" gives 4. It is taken from the
            // converted bytes, since the Latin-1 form can be shorter than the original string.
            b.u32(static_cast<std::uint32_t>(raw.size() + 1)).cstr(raw);
        }
    });
    record(w, SOUND_TABLE_ID, [&](ByteWriter& b) {
        b.u32(version).u32(map.header_word).u32(static_cast<std::uint32_t>(map.groups.size()));
        for (const auto& g : map.groups) {
            b.u32(static_cast<std::uint32_t>(g.events.size()));
            for (std::uint32_t word : g.words) b.u32(word);
        }
        for (const auto& g : map.groups) {
            for (const auto& e : g.events) {
                b.u32(e.id).u32(static_cast<std::uint32_t>(e.variants.size()));
                for (std::uint32_t word : e.words) b.u32(word);
            }
            // This loop must follow the one above: all event headers of a group come first, then,
            // event by event, the variant headers and the variants' contents.
            for (const auto& e : g.events) {
                for (const auto& v : e.variants)
                    b.u32(static_cast<std::uint32_t>(v.entries.size()))
                        .u32(static_cast<std::uint32_t>(v.links.size()))
                        .raw(v.extra);
                for (const auto& v : e.variants) {
                    for (const auto& entry : v.entries)
                        b.u32(entry.sound).u32(entry.threshold).u32(entry.word).u16(entry.bank).u16(entry.half);
                    for (const auto& link : v.links) b.u32(link.target).u32(link.word);
                }
            }
        }
    });
    return w.bytes;
}

}  // namespace kro_testkit
