/*
 * Checks the reader for .map sound files and the hash for sound names. Well-formed files come from
 * write_sound_map or are put together record by record with map_file, and are then cut, extended
 * or patched so that SoundMap::parse must give one exact error. Many expected offsets are worked
 * out by hand from the record sizes, so a change to sample data or layout means working them out
 * again. The last test needs no file and compares sdt_hash with fat_hash.
 */
#include "kro_formats/sound_map.hpp"

#include <gtest/gtest.h>

#include "kro_formats/audio.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/prefixes.hpp"
#include "kro_testkit/sound_map_writer.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;
using kro_testkit::write_sound_map;

namespace {

// Failure tests compare this text, so a file accepted by mistake reads as "(parsed)" in the
// report.
std::string error_of(const Result<SoundMap>& r) { return r ? "(parsed)" : r.error().to_string(); }

// The bank list id differs from this one only in byte 11, the sound table id in bytes 0 and 11. A
// reader has to compare all 16 bytes to tell them apart.
constexpr std::uint8_t FILE_ID[16] = {0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                      0xB4, 0x09, 0x00, 0xC0, 0xC9, 0x93, 0xF2, 0x03};
constexpr std::uint8_t BANK_LIST_ID[16] = {0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                           0xB4, 0x09, 0x00, 0xA0, 0xC9, 0x93, 0xF2, 0x03};
constexpr std::uint8_t SOUND_TABLE_ID[16] = {0x00, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                             0xB4, 0x09, 0x00, 0xB0, 0xC9, 0x93, 0xF2, 0x03};

// The file id and records with the given bodies, exactly as given.
std::vector<std::uint8_t> map_file(std::vector<std::pair<const std::uint8_t*, std::vector<std::uint8_t>>> records) {
    ByteWriter w;
    // The file starts with 16 id bytes and a zero word, so the first record's length is at 20, its
    // id at 24 and its body at 40.
    w.raw(std::span(FILE_ID)).u32(0);
    // The stored length counts the 16 id bytes and the body but not the length field itself: a
    // 16-byte body gives 32.
    for (const auto& [id, body] : records)
        w.u32(static_cast<std::uint32_t>(16 + body.size())).raw(std::span(id, 16)).raw(body);
    return w.bytes;
}

// A bank list body at file offset 40 with no banks, and an empty sound table body.
std::vector<std::uint8_t> no_banks() { return ByteWriter().u32(0).u32(0).u32(0).zeros(4).bytes; }
// The first word is the table version, the third the group count; the four zero bytes are padding,
// which is needed although the counts already end on a multiple of 4.
std::vector<std::uint8_t> no_groups() { return ByteWriter().u32(2).u32(0).u32(0).zeros(4).bytes; }

// Mixes full and empty parts at each level: a bank without a name, a group without events, an
// event without variants and a variant without entries. The round trip therefore covers zero
// counts between filled neighbours.
SoundMap sample_map() {
    SoundMap m;
    m.banks = {{"sfx\\gui", 0}, {"", 7}, {"Caf\xc3\xa9", 0}};
    m.header_word = 0xDEADBEEF;
    MapVariant two;
    // The fourth value of an entry is a bank number counted from 1, so with three banks it must
    // lie in 1 to 3.
    two.entries = {{3, 21845, 11, 1, 12}, {1, 65535, 0, 3, 0}};
    // The first value of a link is a variant number, also counted from 1, within the same event.
    // Event 5 has two variants, so 2 is the highest allowed.
    two.links = {{2, 99}};
    // Two distinct bytes far apart in the kept data show up if it is shifted or cut short.
    two.extra[0] = 0xAB;
    two.extra[33] = 0xCD;
    MapVariant empty;
    empty.links = {{1, 0}};
    MapEvent a{5, {two, empty}, {1, 2, 3}};
    MapEvent none{6, {}, {}};
    MapEvent b{9, {MapVariant{{{0, 0, 0, 2, 0}}, {}, {}}}, {}};
    m.groups = {{{a, none}, {10, 20, 30, 40, 50}}, {{}, {}}, {{b}, {}}};
    return m;
}

}  // namespace

TEST(SoundMap, ReadsBanksGroupsEventsAndVariants) {
    const SoundMap m = sample_map();
    const auto parsed = SoundMap::parse(write_sound_map(m));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    // Compares the whole structure, so a field that is dropped or swapped on the way through the
    // file fails here.
    EXPECT_EQ(*parsed, m);

    // No banks: 12 header bytes and 4 of padding.
    const auto empty = write_sound_map(SoundMap{});
    // Comparing with bytes assembled by hand keeps the writer honest: a mistake shared by writer
    // and parser would pass the round trip above.
    EXPECT_EQ(empty, map_file({{BANK_LIST_ID, no_banks()}, {SOUND_TABLE_ID, no_groups()}}));
    EXPECT_EQ(SoundMap::parse(empty).value(), SoundMap{});
}

TEST(SoundMap, FileAndRecordLayout) {
    const auto good = map_file({{BANK_LIST_ID, no_banks()}, {SOUND_TABLE_ID, no_groups()}});
    // Each edit works on a fresh copy, so the rows do not affect one another.
    auto with = [&](auto edit) {
        auto b = good;
        edit(b);
        return b;
    };
    auto append = [&](std::vector<std::uint8_t> tail) {
        return with([&](auto& b) { b.insert(b.end(), tail.begin(), tail.end()); });
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Records are read until the file ends. Four stray bytes are therefore taken for a record
    // length and the read of the id after them fails, while two bytes are too few even for the
    // length. A complete but unexpected set of records is refused as a layout error, whether one
    // is absent, surplus or out of order.
    const Case cases[] = {
        {"15 bytes", std::vector<std::uint8_t>(FILE_ID, FILE_ID + 15), "read of 16 bytes at 0x0"},
        {"wrong id", with([](auto& b) { b[11] = 0xA0; }), "not a .map file"},
        {"id only", std::vector<std::uint8_t>(FILE_ID, FILE_ID + 16), "read of 4 bytes at 0x10"},
        {"non-zero word", with([](auto& b) { b[19] = 1; }), "not a .map file"},
        {"no records", map_file({}), "unexpected record layout"},
        {"one record", map_file({{BANK_LIST_ID, no_banks()}}), "unexpected record layout"},
        {"third record", map_file({{BANK_LIST_ID, no_banks()}, {SOUND_TABLE_ID, no_groups()}, {SOUND_TABLE_ID, {}}}),
         "unexpected record layout"},
        {"second record too long", with([](auto& b) { b[b.size() - 32] += 4; }), "unexpected record layout"},
        {"records swapped", map_file({{SOUND_TABLE_ID, no_groups()}, {BANK_LIST_ID, no_banks()}}),
         "unexpected record layout"},
        {"file id as a record id", map_file({{FILE_ID, no_banks()}, {SOUND_TABLE_ID, no_groups()}}),
         "unexpected record layout"},
        {"four stray bytes", append({0, 0, 0, 0}), fmt::format("read of 16 bytes at {:#x}", good.size() + 4)},
        {"two stray bytes", append({0, 0}), fmt::format("read of 4 bytes at {:#x}", good.size())},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(SoundMap::parse(c.bytes)), c.error) << c.name;
}

TEST(SoundMap, BankListChecks) {
    // Puts the body under test in front of a valid sound table, so the bank list is the only part
    // that can cause the error.
    auto banks = [](auto build) {
        ByteWriter b;
        build(b);
        return map_file({{BANK_LIST_ID, b.bytes}, {SOUND_TABLE_ID, no_groups()}});
    };
    // Bodies start at file offset 40; one bank's name "ab" ends at 40 + 12 + 11 + 7 = 70.
    auto one_bank = [](std::uint8_t entry_byte, std::size_t at, std::uint32_t len, std::string_view name,
                       std::vector<std::uint8_t> pad) {
        // The returned builder runs after one_bank has returned, so it holds its own copies of the
        // arguments.
        return [=](ByteWriter& b) {
            b.u32(0).u32(0).u32(1);
            std::vector<std::uint8_t> entry(11, 0);
            // An entry has 11 fixed bytes before its name length. Byte 9 may hold a value and is
            // kept; the rows below show bytes 0 and 10 refused when set.
            entry[at] = entry_byte;
            b.raw(entry).u32(len).raw(name).raw(pad);
        };
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The name length includes the NUL. Padding runs to the next multiple of 4 and is never empty:
    // an end at 70 takes two bytes, an end at 52 takes four. A padding error names where the
    // padding starts, so a bad byte at 71 is still reported at 0x46 = 70.
    const Case cases[] = {
        {"word 0", banks([](ByteWriter& b) { b.u32(1).u32(0).u32(0).zeros(4); }), "bank list header is not zero"},
        {"word 4", banks([](ByteWriter& b) { b.u32(0).u32(1).u32(0).zeros(4); }), "bank list header is not zero"},
        {"entry byte 10", banks(one_bank(1, 10, 3, std::string_view("ab\0", 3), {0, 0})),
         "unexpected bank entry bytes"},
        {"entry byte 0", banks(one_bank(1, 0, 3, std::string_view("ab\0", 3), {0, 0})),
         "unexpected bank entry bytes"},
        {"empty name field", banks(one_bank(0, 9, 0, "", {0, 0, 0, 0, 0})), "bank name is not NUL-terminated"},
        {"no NUL", banks(one_bank(0, 9, 3, "abc", {0, 0})), "bank name is not NUL-terminated"},
        {"padding", banks(one_bank(0, 9, 3, std::string_view("ab\0", 3), {0, 5})), "non-zero padding at 0x46"},
        {"missing padding", banks(one_bank(0, 9, 3, std::string_view("ab\0", 3), {})), "non-zero padding at 0x46"},
        {"extra padding", banks(one_bank(0, 9, 3, std::string_view("ab\0", 3), {0, 0, 0, 0, 0, 0})),
         "bank list does not fill its record"},
        {"aligned end, no padding", banks([](ByteWriter& b) { b.u32(0).u32(0).u32(0); }),
         "non-zero padding at 0x34"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(SoundMap::parse(c.bytes)), c.error) << c.name;

    // A length of 1 holds just the NUL and gives an empty name, unlike a length of 0, which is an
    // error. The name ends at 40 + 12 + 11 + 4 + 1 = 68, hence four padding bytes.
    const auto kept = SoundMap::parse(banks(one_bank(0xFE, 9, 1, std::string_view("\0", 1), {0, 0, 0, 0})));
    ASSERT_TRUE(kept.has_value()) << kept.error().to_string();
    ASSERT_EQ(kept->banks.size(), 1u);
    EXPECT_EQ(kept->banks[0], (MapBank{"", 0xFE}));
}

TEST(SoundMap, SoundTableChecks) {
    SoundMap one;
    one.banks = {{"a", 0}};
    // One variant with one entry and one link is the smallest table in which each kind of block
    // occurs once. Bank 1 and link 1 are the only valid numbers here.
    MapEvent e{4, {MapVariant{{{1, 2, 3, 1, 4}}, {{1, 0}}, {}}}, {}};
    one.groups = {{{e}, {}}};
    const auto good = write_sound_map(one);
    // Bank list record at 20: 4 + 16 + 12 + 11 + 4 + 2 bytes and 3 of padding.
    const std::size_t table_record = 72;
    // The body follows the 4-byte length and the 16-byte id, so it starts at 92.
    const std::size_t table_body = table_record + 20;
    ASSERT_EQ(good[table_body], 2);  // the version
    // The table's parts in order: header, group, event, variant header, entry, link, padding. It
    // comes to 216 bytes, and a changed size stops the test here before the patches below hit the
    // wrong fields.
    ASSERT_EQ(good.size(), table_body + 12 + 24 + 20 + 42 + 16 + 8 + 2);
    auto patched = [&](std::size_t at, std::uint32_t v) {
        auto b = good;
        ByteWriter w;
        w.bytes = b;
        w.patch_u32(at, v);
        return w.bytes;
    };
    // Groups start at 104, the event at 128 and the variant at 148.
    const std::size_t groups_at = table_body + 12;
    const std::size_t event_at = groups_at + 24;
    const std::size_t variant_at = event_at + 20;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // More variants than there are bytes: the first header that does not fit.
    const std::size_t last_fit = variant_at + (good.size() - variant_at) / 42 * 42;
    // Groups and events are read word by word. From 104 and 128 to the end at 216 is a multiple of
    // 4, so both fail exactly at the file's end. A variant header is read as one block of 42
    // bytes: the first fits at 148, the second at 190 does not. The entry starts at 190 with its
    // bank 12 bytes in, and the link follows at 206.
    const Case cases[] = {
        {"version 3", write_sound_map(one, 3), "sound table version 3"},
        {"groups past the end", patched(table_body + 8, 100), fmt::format("read of 4 bytes at {:#x}", good.size())},
        {"events past the end", patched(groups_at, 100), fmt::format("read of 4 bytes at {:#x}", good.size())},
        {"variants past the end", patched(event_at + 4, 100), fmt::format("read of 42 bytes at {:#x}", last_fit)},
        // Entries from 0xbe, 16 bytes each: the second one's kept word at 0xd6 is cut.
        {"entries past the end", patched(variant_at, 100), "read of 4 bytes at 0xd6"},
        {"padding", [&] { auto b = good; b.back() = 1; return b; }(),
         fmt::format("non-zero padding at {:#x}", good.size() - 2)},
        {"record longer than the table", [&] {
             auto b = patched(table_record, static_cast<std::uint32_t>(good.size() - table_record));
             b.insert(b.end(), 4, 0);
             return b; }(),
         fmt::format("sound table ends at {:#x}, record at {:#x}", good.size() - 2, good.size() + 4)},
        {"bank 0", patched(variant_at + 42 + 12, 0), "event 4: bank out of range"},
        {"bank above the count", patched(variant_at + 42 + 12, 2), "event 4: bank out of range"},
        {"link 0", patched(variant_at + 42 + 16, 0), "event 4: link out of range"},
        {"link past the variants", patched(variant_at + 42 + 16, 2), "event 4: link out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(SoundMap::parse(c.bytes)), c.error) << c.name;
    // The unpatched file parses, so each failure above comes from its patch.
    ASSERT_TRUE(SoundMap::parse(good).has_value());
}

TEST(SoundMap, EveryPrefixFails) {
    kro_testkit::expect_prefixes_fail(write_sound_map(sample_map()), SoundMap::parse);
}

TEST(SdtHash, HashesTheLastPartWithItsExtension) {
    // The fixed number pins the hash itself; the other lines would still hold if both functions
    // changed together.
    EXPECT_EQ(sdt_hash("voice\\crowd01"), 0x75acf64u);
    EXPECT_EQ(sdt_hash("voice\\crowd01"), fat_hash("crowd01.sdt"));
    // Upper and lower case give the same hash.
    EXPECT_EQ(sdt_hash("CROWD01"), fat_hash("crowd01.sdt"));
    EXPECT_EQ(sdt_hash("a\\b\\Crowd01"), fat_hash("crowd01.sdt"));
    EXPECT_EQ(sdt_hash("voice/crowd01"), fat_hash("voice\\crowd01.sdt"));  // only "\" splits
    // A trailing backslash leaves an empty last part, so only the extension is hashed.
    EXPECT_EQ(sdt_hash("crowd01\\"), fat_hash(".sdt"));
}
