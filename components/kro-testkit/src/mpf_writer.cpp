/*
 * Serialises a track description and its stream container into two byte buffers. write_mpf lays
 * out header, nodes, events, extras and track table in that order, reserving each offset table as
 * zeros and patching it once the target's place is known. Those offsets count 4-byte words from
 * the file's start. write_mus supplies the stream offsets that the track entries can refer to.
 */
#include "kro_testkit/mpf_writer.hpp"

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> write_mpf(const kro_formats::Mpf& mpf, std::uint8_t version) {
    ByteWriter w;
    const std::size_t n = mpf.nodes.size();
    const std::size_t e = mpf.events.size();
    w.tag("xDWT").u8(version).zeros(8);
    w.u8(static_cast<std::uint8_t>(mpf.tracks.size())).u8(mpf.byte14).u8(static_cast<std::uint8_t>(e));
    w.u8(static_cast<std::uint8_t>(mpf.extras.size())).u8(mpf.byte17).u16(static_cast<std::uint16_t>(n)).zeros(12);

    // Three nodes take bytes 32 to 37; padding to 40 lets the first node's offset be stored as
    // word 10.
    w.zeros(2 * n).align(4);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& node = mpf.nodes[i];
        w.patch_u16(32 + 2 * i, static_cast<std::uint16_t>(w.size() / 4));
        auto head = node.head;
        head[3] = static_cast<std::uint8_t>((head[3] & 0x0F) | (node.branches.size() & 0x0F) << 4);
        w.u16(node.sample).raw(head);
        for (const auto& b : node.branches) w.u16(b.tag).u16(b.target);
    }
    const std::size_t event_table = w.size();
    w.zeros(2 * e).align(4);
    for (std::size_t j = 0; j < e; ++j) {
        const auto& ev = mpf.events[j];
        w.patch_u16(event_table + 2 * j, static_cast<std::uint16_t>(w.size() / 4));
        auto head = ev.head;
        // The low six bits take the action count and the top two stay: 0xC5 with three actions
        // becomes 0xC3.
        head[14] = static_cast<std::uint8_t>((head[14] & 0xC0) | (ev.actions.size() & 0x3F));
        w.raw(head);
        for (const auto& a : ev.actions) w.raw(a);
    }
    for (const auto& x : mpf.extras) w.raw(x);
    // Holds the word index just after itself, where the track table starts: written at byte 400,
    // it is 101.
    w.u32(static_cast<std::uint32_t>(w.size() / 4 + 1));
    const std::size_t table = w.size();
    w.u32(static_cast<std::uint32_t>(table / 4)).zeros(4 * mpf.tracks.size());
    for (std::size_t k = 0; k < mpf.tracks.size(); ++k) {
        for (const auto& s : mpf.tracks[k]) w.u32(s.stream_offset / 128).u32(s.word);
        // Entry k + 1 marks where track k's entries end, so the last one is also the file's end.
        w.patch_u32(table + 4 * (k + 1), static_cast<std::uint32_t>(w.size() / 4));
    }
    // Without tracks the only entry is the last one: the file's end.
    if (mpf.tracks.empty()) w.patch_u32(table, static_cast<std::uint32_t>(w.size() / 4));
    return w.bytes;
}

// Starts each stream on a 128-byte boundary, because write_mpf stores offsets divided by 128 and
// would drop a remainder.
MusFile write_mus(std::span<const std::vector<std::uint8_t>> streams) {
    MusFile out;
    ByteWriter w;
    for (const auto& s : streams) {
        w.align(128);
        out.offsets.push_back(static_cast<std::uint32_t>(w.size()));
        w.raw(s);
    }
    out.bytes = std::move(w.bytes);
    return out;
}

}  // namespace kro_testkit
