/*
 * Parses a binary .mpf image into nodes, events, extras and tracks, checking offsets against the
 * file length as it goes. The sections are chained: the event table starts where the last listed
 * node ends, the extras follow the last listed event, and a pointer after them leads to the track
 * table. The loops must therefore run in this order. References from nodes to segments and to
 * other nodes are checked last, when both totals are known.
 */
#include "kro_formats/mpf.hpp"

#include <algorithm>

#include "reader_support.hpp"

namespace kro_formats {

namespace {

constexpr std::uint64_t HEADER = 32;
constexpr std::uint16_t NONE = 0xFFFF;

// Copies without a length check, so the caller must pass at least N bytes.
template <std::size_t N>
std::array<std::uint8_t, N> raw(Bytes bytes) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin(), N, out.begin());
    return out;
}

}  // namespace

Result<Mpf> Mpf::parse(Bytes bytes) {
    const std::uint64_t len = bytes.size();
    if (len < HEADER) return out_of_data(0, HEADER);
    if (bytes[0] != 'x' || bytes[1] != 'D' || bytes[2] != 'W' || bytes[3] != 'T' || bytes[4] != 4)
        return fail("not a Trailweave 4 .mpf file");
    const std::uint64_t track_count = bytes[13];
    const std::uint64_t event_count = bytes[15];
    const std::uint64_t extra_count = bytes[16];
    const std::uint64_t node_count = *read_u16(bytes, 18);
    // Refusing zero events here is also what makes events.back() valid further down.
    if (event_count == 0 || node_count == 0) return fail("no nodes or events");

    Mpf mpf;
    mpf.byte14 = bytes[14];
    mpf.byte17 = bytes[17];

    std::uint64_t after = 0;  // the end of the structure listed last
    mpf.nodes.reserve(bounded_count(node_count, 2, HEADER, len));
    for (std::uint64_t i = 0; i < node_count; ++i) {
        KRO_READ_TRY(entry, read_u16(bytes, HEADER + 2 * i));
        MpfNode node;
        // Offsets are stored in units of 4 bytes. A 16-bit entry gives at most 262140, so the sums
        // below cannot overflow.
        node.offset = 4 * std::uint64_t{entry};
        const std::uint64_t no = node.offset;
        // Covers the two unchecked reads of this node, at no and at no + 4.
        if (no + 8 > len) return out_of_data(no + 4, 4);
        // Bits 12 to 15 hold the branch count: a word of 0x00003000 means 3 branches, which fill
        // bytes 16 to 27 of the node.
        const std::uint64_t branches = *read_u32(bytes, no + 4) >> 12 & 0xF;
        for (std::uint64_t j = 0; j < branches; ++j) {
            KRO_READ_TRY(branch, read_u32(bytes, no + 16 + 4 * j));
            node.branches.push_back({static_cast<std::uint16_t>(branch >> 16), static_cast<std::uint16_t>(branch)});
        }
        node.sample = *read_u16(bytes, no);
        KRO_READ_TRY(head, read_bytes(bytes, no + 2, 14));
        node.head = raw<14>(head);
        // Overwritten for each node, so what counts is the node listed last, not the one with the
        // highest offset.
        after = no + 16 + 4 * branches;
        mpf.nodes.push_back(std::move(node));
    }

    mpf.events.reserve(event_count);
    for (std::uint64_t j = 0; j < event_count; ++j) {
        KRO_READ_TRY(entry, read_u16(bytes, after + 2 * j));
        MpfEvent event;
        event.offset = 4 * std::uint64_t{entry};
        const std::uint64_t eo = event.offset;
        if (eo + 16 > len) return out_of_data(eo + 12, 4);
        event.head = raw<16>(bytes.subspan(eo, 16));
        // The low 6 bits are the count, so an event has at most 63 actions of 16 bytes each.
        const std::uint64_t actions = *read_u16(bytes, eo + 14) & 0x3F;
        for (std::uint64_t k = 0; k < actions; ++k) {
            KRO_READ_TRY(action, read_bytes(bytes, eo + 16 + 16 * k, 16));
            event.actions.push_back(raw<16>(action));
        }
        mpf.events.push_back(std::move(event));
    }
    std::uint64_t pos = mpf.events.back().offset + 16 + 16 * mpf.events.back().actions.size();

    for (std::uint64_t x = 0; x < extra_count; ++x, pos += 4) {
        KRO_READ_TRY(extra, read_bytes(bytes, pos, 4));
        mpf.extras.push_back(raw<4>(extra));
    }
    KRO_READ_TRY(table_pointer, read_u32(bytes, pos));
    const std::uint64_t table = 4 * std::uint64_t{table_pointer};
    std::vector<std::uint64_t> ends;
    // The table has one entry more than there are tracks, and the last must equal the file length.
    for (std::uint64_t k = 0; k <= track_count; ++k) {
        KRO_READ_TRY(entry, read_u32(bytes, table + 4 * k));
        ends.push_back(4 * std::uint64_t{entry});
    }
    if (ends[track_count] != len) return fail("track table does not end at the file end");

    // Tracks lie back to back right after the table. With 2 tracks and a table at 100, its three
    // entries end at 112; an end of 128 then gives the first track (128 - 112) / 8 = 2 segments.
    std::uint64_t start = table + 4 * (track_count + 1);
    std::uint64_t segments = 0;
    for (std::uint64_t k = 1; k <= track_count; ++k) {
        const std::uint64_t end = ends[k];
        if (end < start || (end - start) % 8 != 0) return fail("bad track bounds");
        std::vector<MpfSample> track;
        track.reserve(bounded_count((end - start) / 8, 8, start, len));
        for (std::uint64_t at = start; at < end; at += 8) {
            KRO_READ_TRY(position, read_u32(bytes, at));
            KRO_READ_TRY(word, read_u32(bytes, at + 4));
            track.push_back({static_cast<std::uint32_t>(std::uint64_t{position} * 128), word});
        }
        segments += track.size();
        mpf.tracks.push_back(std::move(track));
        start = end;
    }

    // Segment numbers count from 1, so the last segment's number equals the count.
    for (const MpfNode& node : mpf.nodes) {
        if (node.sample != NONE && node.sample > segments)
            return fail(fmt::format("node at {:#x}: sample out of range", node.offset));
        // Branch targets count from 0, unlike segment numbers, hence >= here and > above.
        for (const MpfBranch& b : node.branches)
            if (b.target != NONE && b.target >= node_count)
                return fail(fmt::format("node at {:#x}: branch out of range", node.offset));
    }
    return mpf;
}

}  // namespace kro_formats
