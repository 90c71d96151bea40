/*
 * Pins the results and exact error texts of the readers for .fat tables, chunked audio streams,
 * runs of such streams and .hdr files. The tests build bytes, in many cases with the writers in
 * kro_testkit, sometimes damage them, and compare the parsed fields or the text from error_of. Bad
 * inputs sit in tables of cases, where a name or the input itself is printed so that a failed row
 * can be found. The prefix tests need inputs whose last byte still matters to the reader, since
 * otherwise a shortened copy would be valid too.
 */
#include "kro_formats/audio.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fat_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;
using kro_testkit::PtTag;
using kro_testkit::StreamWriter;

namespace {

// Success and failure both become a string, so a table row can expect success by naming "(parsed)"
// and needs no branch of its own. The error is read only when there is no value.
template <class T>
std::string error_of(const Result<T>& r) {
    return r ? "(parsed)" : r.error().to_string();
}

// A stream of one data block and an end block of 16 bytes.
std::vector<std::uint8_t> small_stream(std::vector<PtTag> tags = {{0x85, 28}}, std::size_t payload = 20) {
    // With the default arguments this gives 64 bytes: 16 for the SCHl block, 32 for the data block
    // (12 ahead of the 20 of payload) and 16 for the end block. Offsets expected further down rest
    // on these sizes.
    StreamWriter w(tags);
    w.scdl_raw(28, std::vector<std::uint8_t>(payload, 0x11));
    w.block("SCEl", std::vector<std::uint8_t>(8, 0));
    return w.bytes;
}

// Each file gets its index as its hash and zero for offset and size, which is enough for the range
// checks because they look at node ranges and the number of files only.
FatTable table_of(std::vector<FatNode> nodes, std::size_t files) {
    FatTable t;
    t.nodes = std::move(nodes);
    for (std::size_t i = 0; i < files; ++i) t.files.push_back({static_cast<std::uint32_t>(i), 0, 0});
    return t;
}

}  // namespace

TEST(FatHash, FoldsLowBytesWithoutCaseOrSlashDirection) {
    struct Case {
        const char* text;
        std::uint32_t hash;
    };
    // Each character shifts the hash left by four bits and is added: "a" is 0x61, so "ax" gives
    // 0x610 + 0x78 = 0x688. Rows that share a hash show which spellings count as equal.
    const Case cases[] = {
        {"", 0},
        {"a", 0x61},
        {"music", 0x74c9f3},
        {"intro.dat", 0xb923ad4},
        {"music\\intro.dat", 0x2891614},
        {"MUSIC/Intro.DAT", 0x2891614},
        {"abcdefghijklmnop", 0xbb9a310},  // long enough to fold the top bits back in
        {"crowd01.sdt", 0x75acf64},
        {"\xc5\x81x", 0x688},  // U+0141 keeps its low byte 0x41, an "A", lowered
        {"ax", 0x688},
    };
    for (const Case& c : cases) EXPECT_EQ(fat_hash(c.text), c.hash) << c.text;
}

TEST(FatTable, HeaderAndRangeChecks) {
    // Six 32-bit words make the 24-byte header: header size, a word that must be 1, node size,
    // file size, node count and file count. The extra zeros stand in for the records after it.
    auto header = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t n,
                     std::uint32_t f, std::size_t extra) {
        ByteWriter w;
        w.u32(a).u32(b).u32(c).u32(d).u32(n).u32(f).zeros(extra);
        return w.bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // One node of 8 bytes and one file of 12 need exactly 20 bytes after the header, so both 21
    // and 19 are refused. In the gap row the first node covers files 0 and 1, so the next must
    // start at 2 and not at 3. The 22-byte input fails at 0x14 because only two bytes of the sixth
    // word are there.
    const Case cases[] = {
        {"empty", {}, "read of 4 bytes at 0x0"},
        {"no file count", std::vector<std::uint8_t>(22, 0), "read of 4 bytes at 0x14"},
        {"header size 25", header(25, 1, 8, 12, 0, 0, 0), "not a .fat table"},
        {"word 1 is 2", header(24, 2, 8, 12, 0, 0, 0), "not a .fat table"},
        {"node size 9", header(24, 1, 9, 12, 0, 0, 0), "not a .fat table"},
        {"file size 16", header(24, 1, 8, 16, 0, 0, 0), "not a .fat table"},
        {"one byte long", header(24, 1, 8, 12, 1, 1, 21), "not a .fat table"},
        {"one byte short", header(24, 1, 8, 12, 1, 1, 19), "not a .fat table"},
        {"gap between nodes", kro_testkit::write_fat(table_of({{0, 0, 2, 0}, {0, 3, 1, 0}}, 4)),
         "node file ranges are not contiguous"},
        {"first node not at 0", kro_testkit::write_fat(table_of({{0, 1, 1, 0}}, 2)),
         "node file ranges are not contiguous"},
        {"files left over", kro_testkit::write_fat(table_of({{0, 0, 2, 0}}, 3)),
         "node ranges do not cover the file table"},
        {"files but no nodes", kro_testkit::write_fat(table_of({}, 1)), "node ranges do not cover the file table"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(FatTable::parse(c.bytes)), c.error) << c.name;

    // An empty node's first index is not checked; the extra byte is kept.
    const FatTable valid = table_of({{7, 0, 2, 9}, {8, 7, 0, 0}, {9, 2, 1, 0}}, 3);
    const auto parsed = FatTable::parse(kro_testkit::write_fat(valid));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    EXPECT_EQ(*parsed, valid);

    // A table without nodes is valid. A path without a directory normally goes to the first node,
    // so this checks that lookup copes when there is none.
    const auto empty = FatTable::parse(header(24, 1, 8, 12, 0, 0, 0));
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->lookup("a.dat").has_value());
    EXPECT_FALSE(empty->lookup("dir\\a.dat").has_value());
}

TEST(FatTable, LookupIgnoresCaseAndSlashDirection) {
    const std::vector<kro_testkit::StoreDir> dirs{
        {"music", {{"intro.dat", {1, 2, 3}}, {"outro.dat", {4}}}},
        {"voice\\En", {{"Hello.dat", {5, 6}}}},
        {"empty", {}},
    };
    const auto store = kro_testkit::fat_store(dirs);
    const auto table = FatTable::parse(store.table);
    ASSERT_TRUE(table.has_value()) << table.error().to_string();
    EXPECT_EQ(*table, store.parsed);

    // File indexes run on across the directories: 0 is the intro, 1 the outro and 2 the file under
    // voice\En.
    const FatFile intro = store.parsed.files[0];
    const FatFile hello = store.parsed.files[2];
    struct Case {
        const char* path;
        std::optional<FatFile> file;
    };
    // The directory is everything up to the last slash, so "voice" alone does not find files
    // stored under "voice\En". Once a directory is chosen, only its own range is searched, with no
    // fallback to the others.
    const Case cases[] = {
        {"music\\intro.dat", intro},
        {"MUSIC/INTRO.DAT", intro},
        {"music/intro.dat", intro},
        {"intro.dat", intro},    // no directory: the first node
        {"\\intro.dat", intro},  // empty directory: the first node
        {"voice/en/hello.DAT", hello},
        {"VOICE\\EN\\HELLO.dat", hello},
        {"hello.dat", std::nullopt},          // not in the first node's range
        {"music\\hello.dat", std::nullopt},   // another directory's file
        {"voice\\hello.dat", std::nullopt},   // no such directory
        {"empty\\intro.dat", std::nullopt},   // a directory without files
        {"music\\", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(table->lookup(c.path), c.file) << c.path;
    // File data starts on multiples of 256: the 3 bytes of the first file push the second to 256,
    // and its 4 bytes push the third to 512.
    EXPECT_EQ(store.parsed.files[1].offset, 256u);
    EXPECT_EQ(store.parsed.files[2].offset, 512u);
}

TEST(FatTable, LookupCutsRangesAtTheFileTable) {
    // Only lookup sees such a table: a node whose range runs past the files.
    FatTable t;
    // The first range claims indexes 1 to 5 of a table with two files, so only index 1, "b", is
    // left of it. The second range starts at 9 and has nothing left. FatTable::parse would refuse
    // both, hence the table built by hand.
    t.nodes = {{fat_hash("d"), 1, 5, 0}, {fat_hash("e"), 9, 1, 0}};
    t.files = {{fat_hash("a"), 1, 1}, {fat_hash("b"), 2, 2}};
    EXPECT_EQ(t.lookup("d/b"), t.files[1]);
    EXPECT_FALSE(t.lookup("d/a").has_value());
    EXPECT_FALSE(t.lookup("e/a").has_value());
    EXPECT_FALSE(FatTable{}.lookup("a").has_value());
}

TEST(FatTable, EveryPrefixFails) {
    const std::vector<kro_testkit::StoreDir> dirs{{"a", {{"x", {1}}, {"y", {2}}}}, {"b", {{"z", {3}}}}};
    kro_testkit::expect_prefixes_fail(kro_testkit::fat_store(dirs).table, FatTable::parse);
}

TEST(StreamInfo, ReadsTagsAndCountsBlocks) {
    const auto stream = small_stream({{0x82, 2}, {0x84, 0xAC44}, {0x85, 56}, {0xA0, 4}});
    ByteWriter w;
    // Bytes on both sides of the stream show that offsets are absolute in the input and that
    // reading ends at the end block, not at the end of the data.
    w.zeros(16).raw(stream).raw("tail");
    const auto info = stream_info(w.bytes, 16);
    ASSERT_TRUE(info.has_value()) << info.error().to_string();
    EXPECT_EQ(info->sample_count, 56u);
    EXPECT_EQ(info->codec_label, "murmex");
    EXPECT_EQ(info->offset, 16u);
    EXPECT_EQ(info->size, stream.size());
    EXPECT_EQ(info->end, 16 + stream.size());
    EXPECT_EQ(info->channels, 2u);
    EXPECT_EQ(info->sample_rate, 44100u);
    // The count takes in the SCHl and SCEl blocks as well as the one data block.
    EXPECT_EQ(info->blocks, 3u);

    // Without tags the sample count stays unset, while channels and sample rate fall back to 1 and
    // 22050.
    const auto plain = stream_info(small_stream({}), 0);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->sample_count, std::nullopt);
    EXPECT_EQ(plain->channels, 1u);
    EXPECT_EQ(plain->sample_rate, 22050u);
}

TEST(StreamInfo, CodecLabels) {
    struct Case {
        std::vector<PtTag> tags;
        const char* label;
    };
    // A codec value without a known label yields "?" and still parses, so listing streams does not
    // depend on being able to decode them.
    const Case cases[] = {
        {{}, "jv-xa"},
        {{{0x83, 7}}, "jv-xa"},
        {{{0xA0, 4}}, "murmex"},
        {{{0xA0, 10}}, "?"},
        {{{0xA0, 22}}, "?"},
        {{{0xA0, 0}}, "?"},
    };
    for (const Case& c : cases) {
        const auto info = stream_info(small_stream(c.tags), 0);
        ASSERT_TRUE(info.has_value()) << info.error().to_string();
        EXPECT_EQ(info->codec_label, c.label);
    }
}

TEST(StreamInfo, SampleRatesOutsideTheBoundsAreRefused) {
    struct Case {
        std::uint64_t rate;
        const char* outcome;
    };
    // The lower bound itself is accepted. 4294967296 is 2^32, which would turn into 0 if cut to 32
    // bits; the message must show the full value, so the check has to come before any narrowing.
    const Case cases[] = {
        {0, "stream at 0x0: sample rate 0 Hz is outside 1000 to 192000 Hz"},
        {1000, "(parsed)"},
        {44100, "(parsed)"},
        {4294967296, "stream at 0x0: sample rate 4294967296 Hz is outside 1000 to 192000 Hz"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(stream_info(small_stream({{0x84, c.rate}}), 0)), c.outcome) << c.rate;
}

TEST(StreamInfo, BrokenBlockChains) {
    const std::vector<PtTag> tags{{0x85, 28}};
    const std::size_t head = StreamWriter(tags).bytes.size();  // the SCHl block
    // Starts from a valid SCHl block and lets each row append its own blocks, so every failure
    // built this way lies at or after offset `head`.
    auto chain = [&](auto build) {
        StreamWriter w(tags);
        build(w);
        return w.bytes;
    };
    const std::vector<std::uint8_t> body(8, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint64_t> limit;
        std::string error;
    };
    // A block's size counts its own 8-byte head, so 7 can't be right. The limit is the container's
    // end: with fewer than 8 bytes left before it the stream runs past its container, while a
    // block that starts inside but ends outside is a bad block. The half head row sets the limit
    // to 1000, beyond the data, so that the size word at head + 20 is really read and fails there.
    const Case cases[] = {
        {"no SCHl", {'S', 'C', 'H', 'L', 0, 0, 0, 0}, {}, "no SCHl at 0x0"},
        {"too short for SCHl", {'S', 'C', 'H'}, {}, "no SCHl at 0x0"},
        {"no PT header", {'S', 'C', 'H', 'l', 12, 0, 0, 0, 'P', 'X', 0, 0}, {}, "SCHl at 0x0 has no PT header"},
        {"no end block", chain([&](StreamWriter& w) { w.block("SCDl", body); }), {},
         fmt::format("stream at 0x0 runs past its container")},
        {"half a block head", [&] { auto b = chain([&](StreamWriter& w) { w.block("SCDl", body); });
                                    b.insert(b.end(), {'S', 'C', 'E', 'l', 8});
                                    return b; }(),
         std::uint64_t{1000}, fmt::format("read of 4 bytes at {:#x}", head + 16 + 4)},
        {"unknown block", chain([&](StreamWriter& w) { w.block("SCXl", body).end(); }), {},
         fmt::format("bad block SCXl at {:#x}", head)},
        {"block of 7 bytes", chain([&](StreamWriter& w) { w.block("SCDl", {}, 7).end(); }), {},
         fmt::format("bad block SCDl at {:#x}", head)},
        {"end block past the limit", small_stream(), std::uint64_t{head + 32 + 15},
         fmt::format("bad block SCEl at {:#x}", head + 32)},
        {"limit inside the end block head", small_stream(), std::uint64_t{head + 32 + 4},
         "stream at 0x0 runs past its container"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(stream_info(c.bytes, 0, c.limit)), c.error) << c.name;
    // An offset far past the data gives the ordinary "no SCHl" error and not a read error.
    EXPECT_EQ(error_of(stream_info(small_stream(), 1u << 20)), "no SCHl at 0x100000");
}

TEST(StreamInfo, EveryPrefixFails) {
    kro_testkit::expect_prefixes_fail(small_stream({{0x82, 1}, {0x85, 28}}),
                                      [](Bytes b) { return stream_info(b, 0); });
}

TEST(ScanStreams, ListsAlignedStreamsAndRefusesStrayBytes) {
    const auto a = small_stream();
    // A payload of 300 makes this stream longer than one 256-byte step, so the third stream's
    // start tests the rounding and not just a fixed stride.
    const auto b = small_stream({{0x85, 28}, {0xA0, 4}}, 300);
    const std::vector<std::vector<std::uint8_t>> streams{a, b, a};
    const auto store = kro_testkit::stream_store(streams);
    const auto list = scan_streams(store, 0, store.size(), 256);
    ASSERT_TRUE(list.has_value()) << list.error().to_string();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].offset, 0u);
    EXPECT_EQ((*list)[1].offset, 256u);
    EXPECT_EQ((*list)[1].codec_label, "murmex");
    // The first term is where the second stream starts; its size rounded up to a multiple of 256
    // is added to reach the third.
    EXPECT_EQ((*list)[2].offset, 256u + (b.size() + 255) / 256 * 256);
    EXPECT_EQ((*list)[2].end, store.size());

    // One stray byte in a gap: the error names the gap's start.
    auto stray = store;
    // The first stream ends at 64 and the next starts at 256, so byte 200 lies in the padding. The
    // expected error still says 64.
    stray[200] = 1;
    EXPECT_EQ(error_of(scan_streams(stray, 0, stray.size(), 256)),
              fmt::format("non-zero bytes between streams at {:#x}", a.size()));
    // The last stream's end block past `end`.
    const std::uint64_t last_end_block = (*list)[2].end - 16;
    // Cutting one byte off the range, not off the data, makes the last end block cross the limit.
    EXPECT_EQ(error_of(scan_streams(store, 0, store.size() - 1, 256)),
              fmt::format("bad block SCEl at {:#x}", last_end_block));
    // Rounding up to a multiple of 0 has no meaning, so the alignment is refused as an argument.
    EXPECT_EQ(error_of(scan_streams(store, 0, store.size(), 0)), "stream alignment must be at least 1");
}

TEST(ScanStreams, GapsCountFromTheStartAndStopAtTheEnd) {
    const auto a = small_stream({{0x85, 28}}, 22);  // 66 bytes
    ByteWriter w;
    // The first stream covers 10 to 76, and 14 zeros lead to 90, which is 10 + 80. 90 is no
    // multiple of 16, so a scan that aligned absolute offsets would miss the second stream. The 5
    // zeros at the end are padding without a stream after it.
    w.zeros(10).raw(a).zeros(14).raw(a).zeros(5);
    // Alignment counted from 10: the second stream starts 16-aligned from there.
    const auto list = scan_streams(w.bytes, 10, w.size(), 16);
    ASSERT_TRUE(list.has_value()) << list.error().to_string();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].offset, 10 + 80u);
    // A range that runs past the data: the missing bytes are no stray bytes.
    const auto beyond = scan_streams(w.bytes, 10, UINT64_MAX, 16);
    // The end is the largest 64-bit value, so adding to it or rounding it up would wrap around.
    ASSERT_TRUE(beyond.has_value()) << beyond.error().to_string();
    EXPECT_EQ(beyond->size(), 2u);
    // Bytes before `start` and from `end` on are not looked at.
    auto outside = w.bytes;
    outside[0] = 0xAA;
    outside.back() = 0xAA;
    // The marked last byte lies exactly at `end`, which shows that the end is exclusive.
    EXPECT_TRUE(scan_streams(outside, 10, outside.size() - 1, 16).has_value());
    EXPECT_TRUE(scan_streams(outside, 10, 10, 16).value().empty());
    // Alignment 1: streams may follow one another directly, no gap at all.
    const std::vector<std::vector<std::uint8_t>> tight{a, a};
    const auto packed = kro_testkit::stream_store(tight, 1);
    // At 66 bytes each, the second stream starts at 66, a place that a coarser alignment would not
    // allow.
    EXPECT_EQ(scan_streams(packed, 0, packed.size(), 1).value().size(), 2u);
}

TEST(ScanStreams, PrefixesNeverReadOutside) {
    const std::vector<std::vector<std::uint8_t>> streams{small_stream(), small_stream()};
    const auto store = kro_testkit::stream_store(streams);
    // The streams take 0 to 64 and 256 to 320. Lengths from 64 to 256 hold the first stream and
    // its padding and must scan, as must length 0, which gives an empty list. Lengths 1 to 63 cut
    // the first stream and those from 257 on cut the second.
    for (std::size_t n = 0; n < store.size(); ++n) {
        const Bytes prefix(store.data(), n);
        const auto r = scan_streams(prefix, 0, n, 256);
        // Whole streams followed by zeros scan; a cut stream never does.
        const bool cut = (n > 0 && n < streams[0].size()) || n > 256;
        EXPECT_EQ(r.has_value(), !cut) << n;
    }
}

TEST(Hdr, PathAndDataOffset) {
    const std::vector<std::uint8_t> data{9, 8, 7};
    const auto file = kro_testkit::write_hdr("audio\\english\\dat\\Chal\\CS.dat", data);
    const auto hdr = Hdr::parse(file);
    ASSERT_TRUE(hdr.has_value()) << hdr.error().to_string();
    EXPECT_EQ(hdr->path, "audio\\english\\dat\\Chal\\CS.dat");
    // The offset word takes 4 bytes, the path 29 and its NUL 1, so the data starts at 34.
    EXPECT_EQ(hdr->data_offset, 4 + 29 + 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(hdr->data.begin(), hdr->data.end()), data);
    // Comparing addresses shows that nothing was copied, so the input must outlive the parsed Hdr.
    EXPECT_EQ(hdr->data.data(), file.data() + hdr->data_offset);  // a view into the input

    const auto latin1 = Hdr::parse(kro_testkit::write_hdr("caf\xc3\xa9", {}));
    ASSERT_TRUE(latin1.has_value());
    EXPECT_EQ(latin1->path, "caf\xc3\xa9");
    EXPECT_TRUE(latin1->data.empty());  // offset at the file's end

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    auto with_offset = [&](std::uint32_t d) { return kro_testkit::write_hdr("ab", data, d); };
    // For the path "ab" the NUL sits at 6 and data can start at 7 at the earliest; with 3 data
    // bytes the file ends at 10. An offset of 6 is therefore too low and 11 too high.
    const Case cases[] = {
        {"3 bytes", {7, 0, 0}, "read of 4 bytes at 0x0"},
        {"offset word only", {4, 0, 0, 0}, "no NUL in .hdr path"},
        {"no NUL", {6, 0, 0, 0, 'a', 'b'}, "no NUL in .hdr path"},
        {"offset inside the path", with_offset(6), "bad .hdr data offset"},
        {"offset past the end", with_offset(11), "bad .hdr data offset"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(Hdr::parse(c.bytes)), c.error) << c.name;
    // An offset equal to the file size is allowed and leaves no data. With 8, one byte between the
    // path and the data is skipped and 2 remain.
    EXPECT_EQ(Hdr::parse(with_offset(10)).value().data.size(), 0u);
    EXPECT_EQ(Hdr::parse(with_offset(8)).value().data.size(), 2u);
}

TEST(Hdr, EveryPrefixFails) {
    // The data is left empty on purpose: a file cut inside its data would still parse, as only the
    // offset is checked against the size.
    kro_testkit::expect_prefixes_fail(kro_testkit::write_hdr("a\\b.dat", {}), Hdr::parse);
}
