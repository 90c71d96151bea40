/*
 * Pins how the STS string table and the SDX index are read from bytes, both by reading back what
 * the test kit writes and by parsing small files built by hand. The header helpers write the fixed
 * tables, and a case then appends, cuts or alters bytes to test one rule. The error helpers turn a
 * parse into "ok" or its error text, so a case checks the exact message and the file offset named
 * in it. Those offsets follow from the layout sums, so a changed field size shifts the expected
 * messages too.
 */
#include "kro_formats/strings.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/prefixes.hpp"
#include "kro_testkit/sts_writer.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;

namespace {

// The second text has three units and its last insert sits at position 3, the very end, which is
// still allowed. The third has neither text nor inserts, so an empty record has to survive the
// round trip.
StsTable sample_table() {
    StsTable t;
    t.header_a = 7;
    t.table = 0x42;
    t.header_b = 9;
    t.strings.push_back({10, kro_testkit::utf16_units("Play"), {}});
    t.strings.push_back({11, {0x48, 0x00E9, 0x4E2D}, {{0, 1, 99, 3}, {3, 0, 100, 0}}});
    t.strings.push_back({12, {}, {}});
    return t;
}

// Two 16-bit and five 32-bit fields make 24 bytes. The directory follows at 24, with 8 bytes a
// string: an id, then the file offset of its record.
ByteWriter sts_header(std::uint32_t count) {
    ByteWriter w;
    w.u16(1).u16(1).u32(STRING_FILE_MAGIC).u32(0).u32(0).u32(count).u32(0);
    return w;
}

std::string sts_error(const std::vector<std::uint8_t>& file) {
    auto r = StsTable::parse(file);
    return r ? "ok" : r.error().to_string();
}

}  // namespace

TEST(StsTable, WrittenTableReadsBack) {
    const StsTable t = sample_table();
    const auto file = kro_testkit::write_sts(t);
    auto r = StsTable::parse(file);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, t);
    kro_testkit::expect_prefixes_fail(file, StsTable::parse);
}

TEST(StsTable, RecordLayoutAndErrors) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string expected;
    };
    // One string, C inserts with the given positions, L units, then padding to `pad` bytes.
    const auto one = [](std::uint16_t len, std::vector<std::uint16_t> positions, std::size_t total,
                        std::uint32_t offset = 32, std::uint16_t terminator = 0) {
        // Header and one directory row take 24 + 8 = 32 bytes, hence the default offset. A record
        // has 4 bytes of counts, 12 an insert, 2 a unit and 2 for the terminator: one insert and
        // two units end at 54, padded to 56.
        ByteWriter w = sts_header(1);
        w.u32(5).u32(offset);
        w.u16(static_cast<std::uint16_t>(positions.size())).u16(len);
        for (auto p : positions) w.u16(p).u16(0).u32(0).u32(0);
        for (std::uint16_t i = 0; i < len; ++i) w.u16(0x41);
        w.u16(terminator);
        // This cuts as well as pads: one unit ends at 40, so a total of 38 drops the terminator.
        w.bytes.resize(total, 0);
        return w.bytes;
    };
    const Case cases[] = {
        {"empty table is 24 bytes", sts_header(0).bytes, "ok"},
        {"25th byte", sts_header(0).u8(0).bytes, "table ends at 0x18, file is 0x19"},
        {"L=1 ends at 40", one(1, {}, 40), "ok"},
        {"L=2 pads to 44", one(2, {}, 44), "ok"},
        {"L=2 without padding", one(2, {}, 42), "table ends at 0x2c, file is 0x2a"},
        {"insert at end of text", one(2, {2}, 56), "ok"},
        {"insert past end of text", one(2, {3}, 56), "string 0: insert position 3 > 2"},
        {"record not where expected", one(1, {}, 44, 36), "string 0 at 0x24, expected 0x20"},
        {"no terminator", one(1, {}, 40, 32, 7), "string 0 not NUL-terminated"},
        {"terminator cut off", one(1, {}, 38), "string 0 not NUL-terminated"},
        {"wrong magic", ByteWriter().u16(1).u16(2).u32(STRING_FILE_MAGIC).zeros(16).bytes, "not an STS string table"},
        {"short magic", ByteWriter().u16(1).u16(1).u16(0).bytes, "read of 4 bytes at 0x4"},
        {"huge count, tiny file", sts_header(0xFFFFFFFF).bytes, "read of 4 bytes at 0x18"},
        {"huge text length", [] {
             // The record starts at 32 and its only unit at 36, so the second unit is the read
             // that fails, at 38 = 0x26.
             ByteWriter w = sts_header(1);
             w.u32(0).u32(32).u16(0).u16(0xFFFF).u16(0x41);
             return w.bytes;
         }(), "read of 2 bytes at 0x26"},
    };
    for (const auto& c : cases) EXPECT_EQ(sts_error(c.file), c.expected) << c.what;
}

TEST(StsTable, RecordsOutOfOrderAreRefused) {
    auto file = kro_testkit::write_sts(sample_table());
    // Swap the first two directory offsets.
    for (int i = 0; i < 4; ++i) std::swap(file[28 + i], file[36 + i]);
    // Three directory rows end at 24 + 24 = 48 = 0x30, where the first record must start. "Play"
    // takes 4 + 8 + 2 = 14 bytes, padded to 16, which puts the second record at 0x40.
    EXPECT_EQ(sts_error(file), "string 0 at 0x40, expected 0x30");
}

namespace {

// The header takes 16 bytes, an entry 16 and a name row 8. Without entries, the text of a single
// name can therefore start at 24, and the texts of two names at 32.
ByteWriter sdx_tables(std::vector<std::pair<std::uint32_t, std::uint32_t>> names, std::uint32_t entries = 0) {
    ByteWriter w;
    w.u16(1).u16(1).u32(STRING_FILE_MAGIC).u32(entries).u32(static_cast<std::uint32_t>(names.size()));
    for (std::uint32_t i = 0; i < 4 * entries; ++i) w.u32(i);
    for (auto [id, at] : names) w.u32(id).u32(at);
    return w;
}

std::string sdx_error(const std::vector<std::uint8_t>& file) {
    auto r = SdxIndex::parse(file);
    return r ? "ok" : r.error().to_string();
}

}  // namespace

TEST(SdxIndex, WrittenIndexReadsBack) {
    SdxIndex x;
    x.entries = {{{1, 0x42, 3, 4}}, {{5, 6, 7, 8}}};
    x.names = {{3, "MENU_PLAY"}, {1, "caf\xC3\xA9"}, {9, ""}};
    const auto file = kro_testkit::write_sdx(x);
    auto r = SdxIndex::parse(file);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, x);
    kro_testkit::expect_prefixes_fail(file, SdxIndex::parse);
}

TEST(SdxIndex, SharedTextsAndDuplicateIds) {
    // Tables end at 16 + 8 * 3 = 40; texts "ab\0" at 40 and "xyz\0" at 43.
    ByteWriter w = sdx_tables({{1, 41}, {2, 43}, {1, 40}});
    w.cstr("ab").cstr("xyz");
    auto r = SdxIndex::parse(w.bytes);
    ASSERT_TRUE(r) << r.error().to_string();
    // Offset 41 points into "ab" and reads as "b", until the third row replaces it.
    const std::vector<std::pair<std::uint32_t, std::string>> names = {{1, "ab"}, {2, "xyz"}};
    EXPECT_EQ(r->names, names);  // id 1 keeps its place and takes the later text
}

TEST(SdxIndex, Layouts) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string expected;
    };
    // A gap between texts is accepted, bytes after the last text are not: "a" ends at 26 and
    // leaves 2.
    const Case cases[] = {
        {"unused bytes between texts", sdx_tables({{1, 32}, {2, 38}}).cstr("a").raw("!!!!").cstr("b").bytes, "ok"},
        {"bytes after the last text", sdx_tables({{1, 24}}).cstr("a").raw("!!").bytes, "SDX has 2 trailing bytes"},
        {"text end is counted in bytes", sdx_tables({{1, 24}}).cstr("\xE9\xE9").bytes, "ok"},
        {"unterminated text", sdx_tables({{1, 24}}).raw("abc").bytes, "unterminated string at 0x18"},
        {"text at file end", sdx_tables({{1, 24}}).bytes, "unterminated string at 0x18"},
        {"text past file end", sdx_tables({{1, 25}}).bytes, "read of 1 bytes at 0x19"},
        {"entries only", sdx_tables({}, 2).bytes, "ok"},
        {"wrong magic", ByteWriter().u16(1).u16(1).u32(0).u32(0).u32(0).bytes, "not an SDX index"},
        {"huge counts", ByteWriter().u16(1).u16(1).u32(STRING_FILE_MAGIC).u32(0xFFFFFFFF).u32(0xFFFFFFFF).bytes,
         "read of 4 bytes at 0x10"},
    };
    for (const auto& c : cases) EXPECT_EQ(sdx_error(c.file), c.expected) << c.what;

    // File texts are Latin-1 and come out as UTF-8, two bytes for each of these.
    auto r = SdxIndex::parse(sdx_tables({{1, 24}}).cstr("\xE9\xFF").bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->names.at(0).second, "\xC3\xA9\xC3\xBF");
}
