/*
 * Checks Mpf::parse against images that write_mpf builds from sample_mpf, a small model with known
 * counts. One test compares the whole parsed model with the source after as_written fills in the
 * counts and offsets; the others change single fields of the good image through patched16,
 * patched32 or a byte write and expect an exact error text. Those texts hold the size and offset
 * of the failing read, so the tests also fix the order in which the parser reads a structure.
 * Offsets stored in the image count units of 4 bytes.
 */
#include "kro_formats/mpf.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/mpf_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;
using kro_testkit::write_mpf;

namespace {

std::string error_of(const Result<Mpf>& r) { return r ? "(parsed)" : r.error().to_string(); }

// Builds one 16-byte action record. The node goes in low byte first at 12 and 13, so node 0x0102
// would be stored as 02 01. The marker in byte 0 shows that the leading bytes survive the round
// trip.
std::array<std::uint8_t, 16> action(std::uint16_t node, std::uint8_t kind, std::uint8_t now) {
    std::array<std::uint8_t, 16> a{};
    a[0] = 0x5A;
    a[12] = static_cast<std::uint8_t>(node);
    a[13] = static_cast<std::uint8_t>(node >> 8);
    a[14] = kind;
    a[15] = now;
    return a;
}

// Three nodes, two events, an extra entry, two tracks of three segments in all.
Mpf sample_mpf() {
    Mpf m;
    MpfNode a;
    a.sample = 1;
    a.head[0] = 0x11;
    a.head[13] = 0x22;
    // A target of 0xFFFF names no node and must pass the range check, although there are three
    // nodes.
    a.branches = {{1, 0x7F00}, {0xFFFF, 0x0001}};
    MpfNode b;
    b.sample = 3;
    b.branches = {{2, 0}};
    MpfNode c;
    c.sample = 0xFFFF;
    m.nodes = {a, b, c};
    MpfEvent go;
    go.head[0] = 0x33;
    go.actions = {action(0, 0xFF, 0), action(0, 0x01, 1)};
    MpfEvent quiet;
    m.events = {go, quiet};
    m.extras = {{1, 2, 3, 4}};
    m.tracks = {{{128, 7}, {384, 8}}, {{1024, 9}}};
    m.byte14 = 14;
    m.byte17 = 17;
    return m;
}

// What the file holds of `m`: the counts in the heads, the offsets as written.
Mpf as_written(Mpf m, const Mpf& parsed) {
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        auto& n = m.nodes[i];
        // The branch count is in the high four bits and the low four are kept, so two branches
        // turn 0x00 into 0x20. Four bits limit a node to 15 branches.
        n.head[3] = static_cast<std::uint8_t>((n.head[3] & 0x0F) | n.branches.size() << 4);
        n.offset = parsed.nodes.at(i).offset;
    }
    for (std::size_t j = 0; j < m.events.size(); ++j) {
        auto& e = m.events[j];
        // The action count takes the low six bits, at most 63, and the top two bits are kept.
        e.head[14] = static_cast<std::uint8_t>((e.head[14] & 0xC0) | e.actions.size());
        e.offset = parsed.events.at(j).offset;
    }
    return m;
}

// Takes the image by value, so the caller's good image stays as it was and can be reused for the
// next case.
std::vector<std::uint8_t> patched16(std::vector<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    ByteWriter w;
    w.bytes = std::move(b);
    w.patch_u16(at, v);
    return w.bytes;
}
std::vector<std::uint8_t> patched32(std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    ByteWriter w;
    w.bytes = std::move(b);
    w.patch_u32(at, v);
    return w.bytes;
}

}  // namespace

TEST(Mpf, ReadsNodesEventsExtrasAndTracks) {
    const Mpf m = sample_mpf();
    const auto bytes = write_mpf(m);
    const auto parsed = Mpf::parse(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    EXPECT_EQ(*parsed, as_written(m, *parsed));
    // Node table at 32 (3 entries, padded to 8 bytes), then the nodes in order.
    EXPECT_EQ(parsed->nodes[0].offset, 40u);
    // The first node is 16 bytes plus 4 for each of its two branches, so the second starts at 64.
    // Nodes of 20 and 16 bytes and 4 bytes more bring the first event to 104.
    EXPECT_EQ(parsed->nodes[1].offset, 40u + 16 + 8);
    EXPECT_EQ(parsed->events[0].offset, 40u + 24 + 20 + 16 + 4);
    EXPECT_EQ(parsed->tracks[1][0].stream_offset, 1024u);
}

TEST(Mpf, HeaderChecks) {
    const auto good = write_mpf(sample_mpf());
    auto with = [&](std::size_t at, std::uint8_t v) {
        auto b = good;
        b.at(at) = v;
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The header is read as one block of 32 bytes before its contents are looked at, which is why
    // 31 zero bytes give a read error and not the format error.
    const Case cases[] = {
        {"31 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 31), "read of 32 bytes at 0x0"},
        {"31 zero bytes", std::vector<std::uint8_t>(31, 0), "read of 32 bytes at 0x0"},
        {"version 3", with(4, 3), "not a Trailweave 4 .mpf file"},
        {"magic case", with(3, 't'), "not a Trailweave 4 .mpf file"},
        {"no events", with(15, 0), "no nodes or events"},
        {"no nodes", patched16(good, 18, 0), "no nodes or events"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(Mpf::parse(c.bytes)), c.error) << c.name;
}

TEST(Mpf, StructuresPastTheEnd) {
    // One node of 16 bytes right after its table, at the end of the file.
    auto lone = [](std::uint32_t branch_bits, std::size_t node_bytes) {
        ByteWriter w;
        w.tag("xDWT").u8(4).zeros(8).u8(0).u8(0).u8(1).u8(0).u8(0).u16(1).zeros(12);
        w.u16(9).zeros(2);  // node at 36
        w.u16(0).u16(0).u32(branch_bits).zeros(8);
        w.bytes.resize(36 + node_bytes);
        return w.bytes;
    };
    const auto good = write_mpf(sample_mpf());
    const auto parsed = Mpf::parse(good).value();
    const std::size_t e1 = parsed.events[1].offset;
    // The second event has no actions, so 16 bytes of head and the single 4-byte extra lie before
    // the track table pointer.
    const std::size_t pointer_at = e1 + 16 + 4;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The word at node offset 4 is read first, since it holds the branch count, and then the 14
    // bytes from offset 2. With 7 bytes the first read fails at 36 + 4 = 0x28; with 8 it passes
    // and the second fails at 0x26. An event is likewise probed at its offset 12 first.
    const Case cases[] = {
        {"node table past the end", [&] {  // node 0 is the header itself
             auto b = lone(0, 16);
             b[18] = 2;
             b.resize(34);
             ByteWriter w;
             w.bytes = b;
             w.patch_u16(32, 0);
             return w.bytes; }(),
         "read of 2 bytes at 0x22"},
        {"node 4 bytes before the end", patched16(good, 32, static_cast<std::uint16_t>((good.size() - 4) / 4)),
         fmt::format("read of 4 bytes at {:#x}", good.size())},
        {"node at the end, no events", lone(0, 16), "read of 2 bytes at 0x34"},
        {"node at the end with a branch", lone(1u << 12, 16), "read of 4 bytes at 0x34"},
        {"node of 8 bytes", lone(0, 8), "read of 14 bytes at 0x26"},
        {"node of 7 bytes", lone(0, 7), "read of 4 bytes at 0x28"},
        {"event 4 bytes before the end",
         patched16(good, parsed.nodes[2].offset + 16, static_cast<std::uint16_t>((good.size() - 4) / 4)),
         fmt::format("read of 4 bytes at {:#x}", good.size() - 4 + 12)},
        {"actions past the end", patched16(good, e1 + 14, 63),
         fmt::format("read of 16 bytes at {:#x}", e1 + 16 + (good.size() - e1 - 16) / 16 * 16)},
        {"extras past the end", [&] { auto b = good; b[16] = 255; return b; }(),
         fmt::format("read of 4 bytes at {:#x}", good.size())},
        {"track table pointer past the end", patched32(good, pointer_at, 0x10000),
         "read of 4 bytes at 0x40000"},
        {"track table past the end", [&] { auto b = good; b[13] = 200; return b; }(),
         fmt::format("read of 4 bytes at {:#x}", good.size())},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(Mpf::parse(c.bytes)), c.error) << c.name;
}

TEST(Mpf, TrackBounds) {
    Mpf m = sample_mpf();
    const auto good = write_mpf(m);
    const std::size_t table = good.size() - 24 - 12;  // three entries, then three samples
    // Confirms that table points at the right place: its last entry is the file end in units of 4,
    // small enough here to fit the low byte.
    ASSERT_EQ(good[table + 8], good.size() / 4);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Two tracks need three entries, each track ending where the next starts. The first track
    // follows the table directly, so entry 0 is not used. Segments are 8 bytes, so a first track
    // of 12 bytes is refused.
    const Case cases[] = {
        {"entry 0 holds anything", patched32(good, table, 0xFFFFFFFF), "(parsed)"},
        {"last entry one unit short", patched32(good, table + 8, static_cast<std::uint32_t>(good.size() / 4 - 1)),
         "track table does not end at the file end"},
        {"tracks of 12 and 4 bytes", patched32(good, table + 4, static_cast<std::uint32_t>((table + 12 + 12) / 4)),
         "bad track bounds"},
        {"track ending before it starts", patched32(good, table + 4, static_cast<std::uint32_t>(table / 4)),
         "bad track bounds"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(Mpf::parse(c.bytes)), c.error) << c.name;

    // Equal entries: an empty track.
    const auto empty = Mpf::parse(patched32(good, table + 4, static_cast<std::uint32_t>((table + 12) / 4)));
    ASSERT_TRUE(empty.has_value()) << empty.error().to_string();
    EXPECT_TRUE(empty->tracks[0].empty());
    EXPECT_EQ(empty->tracks[1].size(), 3u);

    m.tracks.clear();
    // Without tracks there are no segments, so the samples 1 and 3 would be out of range.
    for (auto& n : m.nodes) n.sample = 0xFFFF;
    EXPECT_TRUE(Mpf::parse(write_mpf(m)).value().tracks.empty());
}

TEST(Mpf, NodeReferences) {
    struct Case {
        const char* name;
        std::uint16_t sample;
        std::uint16_t target;
        std::string error;
    };
    // Three segments in all, numbered from 1; three nodes.
    const Case cases[] = {
        {"last segment", 3, 2, "(parsed)"},
        {"no segment", 0xFFFF, 0xFFFF, "(parsed)"},
        {"segment 0", 0, 0, "(parsed)"},
        {"past the last segment", 4, 0, "node at 0x40: sample out of range"},
        {"branch to the node count", 1, 3, "node at 0x40: branch out of range"},
        {"both wrong: the sample first", 4, 3, "node at 0x40: sample out of range"},
    };
    for (const Case& c : cases) {
        Mpf m = sample_mpf();
        m.nodes[1].sample = c.sample;
        // The tested target is in the second branch, so a check of the first alone would not be
        // enough.
        m.nodes[1].branches = {{0, 0}, {c.target, 0}};
        EXPECT_EQ(error_of(Mpf::parse(write_mpf(m))), c.error) << c.name;
    }
}

// A shortened image cannot pass, because the last track table entry has to match the file end.
TEST(Mpf, EveryPrefixFails) { kro_testkit::expect_prefixes_fail(write_mpf(sample_mpf()), Mpf::parse); }
