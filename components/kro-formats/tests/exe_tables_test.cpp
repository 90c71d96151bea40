/*
 * Checks the reading of an exe's section table and of two tables stored at fixed addresses in it:
 * the card places and the load sets. Each test builds a small image in memory with PeWriter or
 * ExeTablesWriter, alters it or cuts it short, and compares the values read or the exact error
 * text. The table readers depend on the address mapping that PeImage gives, so its header order
 * and its edge cases are tested first. Load sets come out of x86 code that stores addresses into
 * slots, which is why many cases write instructions instead of data.
 */
#include "kro_formats/exe_tables.hpp"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_testkit/pe_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::ExeTablesWriter;
using kro_testkit::PeWriter;

namespace {

// Success gives "ok", so one table of expected strings can hold both cuts that parse and cuts that
// fail.
template <class T>
std::string error_of(const Result<T>& r) {
    return r ? "ok" : r.error().to_string();
}

// Writes the base as four little-endian bytes over a finished image. Raising it above a table's
// address makes that address fall before the image, without moving any data.
void set_image_base(std::vector<std::uint8_t>& file, std::uint32_t base) {
    for (int i = 0; i < 4; ++i) file.at(kro_testkit::PE_IMAGE_BASE_OFFSET + i) = static_cast<std::uint8_t>(base >> (8 * i));
}

// Each slot holds a 4-byte address. The matching entry list is stored at esi + 4 + 4 * s, so the
// tests below use 4 for slot 0, 8 for slot 1, 12 for slot 2 and 32 for slot 7.
constexpr std::uint32_t name_slot(std::uint32_t s) { return LOAD_SET_NAMES_ADDRESS + 4 * s; }

}  // namespace

TEST(PeImage, HeaderReadsInOrder) {
    PeWriter pe;
    pe.image_base = 0x10000;
    pe.sections.push_back({0x1000, std::vector<std::uint8_t>(0x30, 1), 0x20, std::nullopt});
    const auto file = pe.build();
    auto r = PeImage::parse(file);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->image_base, 0x10000u);
    ASSERT_EQ(r->sections.size(), 1u);
    // The size is the 0x20 stated for the section, not the 0x30 bytes given to it.
    EXPECT_EQ(r->sections[0], (PeSection{0x1000, 0x20, 0x200}));
    kro_testkit::expect_prefixes_fail(std::span(file).first(0x138 + 24), PeImage::parse);

    // The section header starts at 0x40 + 24 + 0xe0 = 0x138.
    struct Case {
        std::size_t length;
        std::string expected;
    };
    // Each length stops just short of one field, so the messages spell out the read order: the PE
    // offset at 0x3c, the signature at 0x40, the section count at 0x46, the optional header's size
    // at 0x54 and the image base at 0x74. In the section header come address, size and file
    // offset, at 12, 16 and 20 bytes in.
    const Case cases[] = {
        {0, "read of 2 bytes at 0x0"},     {1, "read of 2 bytes at 0x0"},
        {63, "read of 4 bytes at 0x3c"},   {0x43, "read of 4 bytes at 0x40"},
        {0x47, "read of 2 bytes at 0x46"}, {0x55, "read of 2 bytes at 0x54"},
        {0x77, "read of 4 bytes at 0x74"}, {0x138 + 15, "read of 4 bytes at 0x144"},
        {0x138 + 19, "read of 4 bytes at 0x148"}, {0x138 + 23, "read of 4 bytes at 0x14c"},
        {0x138 + 24, "ok"},  // the rest of the last section header is not read
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(PeImage::parse(std::span(file).first(c.length))), c.expected) << c.length;

    auto not_exe = file;
    not_exe[1] = 'X';
    EXPECT_EQ(error_of(PeImage::parse(not_exe)), "not an exe");
    auto no_pe = file;
    // The signature is "PE" and two zero bytes, and this breaks the first of the zeros.
    no_pe[0x42] = 1;
    EXPECT_EQ(error_of(PeImage::parse(no_pe)), "no PE header");
    auto far_pe = file;
    // The PE offset becomes 0xFFFFFFF0, far past the end, and the failure must name that offset
    // unchanged.
    far_pe[0x3C] = 0xF0, far_pe[0x3D] = 0xFF, far_pe[0x3E] = 0xFF, far_pe[0x3F] = 0xFF;
    EXPECT_EQ(error_of(PeImage::parse(far_pe)), "read of 4 bytes at 0xfffffff0");
}

TEST(PeImage, AddressMapping) {
    PeImage pe;
    pe.image_base = 0x400000;
    // Sections are given as address from the image base, size and file offset. The first two
    // overlap from 0x1100 to 0x11FF, the third is empty, and the last passes the top of the 32-bit
    // range once the base is added.
    pe.sections = {{0x1000, 0x200, 0x400}, {0x1100, 0x1000, 0x800}, {0x3000, 0, 0x2000}, {0xFFBFF000, 0x2000, 0x10}};
    struct Case {
        std::uint32_t va;
        std::optional<std::uint64_t> offset;
    };
    // 0x401200 is 0x1200 from the base, past the first section and 0x100 into the second, so it
    // maps to 0x800 + 0x100 = 0x900. A section's end is outside it: 0x402100 maps nowhere. The
    // highest address still lies 0xFFF into the last section.
    const Case cases[] = {
        {0x3FFFFF, std::nullopt},     {0x401000, 0x400},       {0x4011FF, 0x5FF},  // first section wins
        {0x401200, 0x900},            {0x402100, std::nullopt}, {0x403000, std::nullopt},
        {0xFFFFFFFF, 0x10 + 0xFFF},   {0x400000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pe.file_offset(c.va), c.offset) << std::hex << c.va;
}

TEST(CardTable, Reads) {
    ExeTablesWriter w;
    std::reverse(w.cards.begin(), w.cards.end());  // empty places first
    const auto file = w.build();
    auto r = CardTable::read(file);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->places, w.cards);
}

TEST(CardTable, Refusals) {
    struct Case {
        const char* what;
        std::function<void(ExeTablesWriter&)> change;
        std::string expected;
    };
    // There are two kinds of refusal: a byte that is not allowed or appears twice, and a table of
    // allowed bytes from which a card is absent. The empty mark may repeat.
    const Case cases[] = {
        {"a card twice", [](ExeTablesWriter& w) { w.cards[10] = 3; }, "the card table does not read as expected"},
        {"a zero byte", [](ExeTablesWriter& w) { w.cards[149] = 0; }, "the card table does not read as expected"},
        {"card 105", [](ExeTablesWriter& w) { w.cards[149] = 105; }, "the card table does not read as expected"},
        {"all empty", [](ExeTablesWriter& w) { w.cards.fill(CARD_EMPTY); }, "the card table lacks a card"},
        {"one card missing", [](ExeTablesWriter& w) { w.cards[0] = CARD_EMPTY; }, "the card table lacks a card"},
    };
    for (const auto& c : cases) {
        ExeTablesWriter w;
        c.change(w);
        EXPECT_EQ(error_of(CardTable::read(w.build())), c.expected) << c.what;
    }
}

TEST(CardTable, PlacementFailures) {
    auto file = ExeTablesWriter().build();
    // With the base one above the table's address, the address has no place in the image.
    set_image_base(file, CARD_TABLE_ADDRESS + 1);
    EXPECT_EQ(error_of(CardTable::read(file)), "no card table");

    PeWriter pe;
    // This image is sound, but its one 16-byte section does not cover the table.
    pe.sections.push_back({0x100000, std::vector<std::uint8_t>(16), std::nullopt, std::nullopt});
    EXPECT_EQ(error_of(CardTable::read(pe.build())), "no card table");

    // A section that claims more bytes than the file holds.
    PeWriter cut;
    // Mapping goes by the claimed 0x2000 bytes, so the table's address is found, and the failure
    // comes from the read of its 150 bytes instead of "no card table".
    cut.sections.push_back({0x1F1000, std::vector<std::uint8_t>(0x988 + 10), 0x2000, std::nullopt});
    const auto short_file = cut.build();
    const std::uint64_t at = PeImage::parse(short_file)->file_offset(CARD_TABLE_ADDRESS).value();
    EXPECT_EQ(error_of(CardTable::read(short_file)), fmt::format("read of 150 bytes at {:#x}", at));
}

TEST(LoadSetTable, ReadsSetsInSlotOrder) {
    ExeTablesWriter w;
    w.add_load_set(370, "last", {});
    // In x86 code B8 loads eax and A3 stores it, so these operands would look like loads and
    // stores to a scan that did not step over them whole.
    w.code.call(0xA3B8A3B8).push(0xB8A3B8A3);  // operands are stepped over
    w.add_load_set(0, "common", {{"a.vso", "x"}, {"b.vso", "y"}});
    w.add_load_set(5, "caf\xC3\xA9", {{"\xC3\xA9t\xC3\xA9", "e"}});
    const auto file = w.build();
    auto r = LoadSetTable::read(file);
    ASSERT_TRUE(r) << r.error().to_string();
    // The sets were added as slots 370, 0 and 5 and must come back sorted. The hash of the
    // accented name is given as a number, so it does not lean on name_hash as the other two do.
    const std::vector<LoadSet> expected = {
        {"common", {{"a.vso", "x"}, {"b.vso", "y"}}, 0, name_hash("common")},
        {"caf\xC3\xA9", {{"\xC3\xA9t\xC3\xA9", "e"}}, 5, 0x8AF76F07u},
        {"last", {}, 370, name_hash("last")},
    };
    EXPECT_EQ(r->sets, expected);

    auto raised = file;
    set_image_base(raised, LOAD_SET_CODE_ADDRESS + 1);
    EXPECT_EQ(error_of(LoadSetTable::read(raised)), "no load-set code");
    set_image_base(raised, CARD_TABLE_ADDRESS + 1);
    EXPECT_EQ(error_of(LoadSetTable::read(raised)), "no load-set code");
}

// Each case writes code over one name "N" (slot 0's expected name), one
// other name "M" and one entry list; the result is the slots read or the error.
TEST(LoadSetTable, CodeScan) {
    struct Texts {
        std::uint32_t n, m, list;
    };
    struct Case {
        const char* what;
        std::function<void(kro_testkit::X86Code&, const Texts&)> code;
        std::string expected;  // "slot:name ..." or the error
    };
    // A set needs both halves: a name stored from eax into its name slot, and an entry list stored
    // through esi. Either half alone makes the scan fail, so a store that is wrongly accepted in
    // these cases tends to show up as an error.
    const Case cases[] = {
        {"one load, two stores", [](auto& c, const Texts& t) {
             // The first store uses up the load. Were the second one counted, slot 1 would have a
             // name without an entry list and the scan would fail.
             c.mov_eax(t.n).store_eax(name_slot(0)).store_eax(name_slot(1)).store_esi32(4, t.list);
         }, "0:N"},
        {"store without load", [](auto& c, const Texts& t) {
             // No load comes before the first store, so slot 1 gets nothing.
             c.store_eax(name_slot(1)).mov_eax(t.n).store_eax(name_slot(0)).store_esi32(4, t.list);
         }, "0:N"},
        {"store outside the table keeps the load", [](auto& c, const Texts& t) {
             // The three stray stores go to an address outside the table, to the table's end,
             // which is not part of it, and to the middle of a slot. None of them uses up the
             // load.
             c.mov_eax(t.n).store_eax(0x100000).store_eax(LOAD_SET_NAMES_END).store_eax(name_slot(0) + 2)
                 .store_eax(name_slot(0)).store_esi32(4, t.list);
         }, "0:N"},
        {"slot set twice keeps the last", [](auto& c, const Texts& t) {
             c.mov_eax(t.m).store_eax(name_slot(0)).mov_eax(t.n).store_eax(name_slot(0)).store_esi32(4, t.list);
         }, "0:N"},
        {"disp8 entry store", [](auto& c, const Texts& t) {
             // The one-byte displacement counts as 252, not as -4: 252 = 4 + 4 * 62, so it belongs
             // to slot 62.
             c.mov_eax(t.m).store_eax(name_slot(62)).store_esi8(252, t.list);
         }, "62:M"},
        {"entry stores outside the table are ignored", [](auto& c, const Texts& t) {
             c.mov_eax(t.n).store_eax(name_slot(0)).store_esi32(4, t.list);
             // Displacement 0 lies before slot 0, 6 is not on a slot boundary, and 4 + 4 * 371 is
             // one past the last slot, 370. The short forms below fail in the same ways.
             c.store_esi32(0, t.list).store_esi32(6, t.list).store_esi32(4 + 4 * 371, t.list);
             c.store_esi8(2, t.list).store_esi8(0, t.list).store_esi8(9, t.list);
         }, "0:N"},
        {"call operand is not decoded", [](auto& c, const Texts& t) {
             c.mov_eax(t.n).raw({0xE8, 0xB8}).mov_eax(0).store_eax(name_slot(0)).store_esi32(4, t.list);
         }, "0:N"},  // E8 swallows B8 B8 00 00; decoding that B8 would load a bad name
        {"unknown byte advances by one", [](auto& c, const Texts& t) {
             // Read as a full x86 instruction, C7 05 would take the next eight bytes with it, and
             // the load of M would be lost.
             c.raw({0x8B, 0xC7, 0x05}).mov_eax(t.m).store_eax(name_slot(1)).store_esi32(8, t.list);
         }, "1:M"},
        {"name without entry", [](auto& c, const Texts& t) {
             // The name goes to slot 0 and the entry list to slot 1, so neither slot is complete.
             c.mov_eax(t.n).store_eax(name_slot(0)).store_esi32(8, t.list);
         }, "the load-set code does not read as expected"},
        {"entry without name", [](auto& c, const Texts& t) { c.store_esi32(4, t.list); },
         "the load-set code does not read as expected"},
        {"no stores", [](auto&, const Texts&) {}, "the load-set code does not read as expected"},
        {"name below the image base", [](auto& c, const Texts& t) {
             c.mov_eax(0x100).store_eax(name_slot(3)).store_esi32(16, t.list);
         }, "slot 3: no name"},
        {"name not mapped", [](auto& c, const Texts& t) {
             c.mov_eax(0x600000).store_eax(name_slot(3)).store_esi32(16, t.list);
         }, "slot 3: no name"},
        {"entry list not mapped", [](auto& c, const Texts& t) {
             // An unmapped list address does not fail the scan, unlike an unmapped name: the set
             // is still reported.
             c.mov_eax(t.n).store_eax(name_slot(0)).store_esi32(4, 0x600000);
         }, "0:N"},
        {"entry list below the image base", [](auto& c, const Texts& t) {
             c.mov_eax(t.n).store_eax(name_slot(0)).store_esi32(4, 0x10);
         }, "0:N"},
    };
    for (const auto& c : cases) {
        ExeTablesWriter w;
        // The braces fix the order of the three calls, so the texts and the empty list are laid
        // out alike in each case.
        const Texts t{w.add_text("N"), w.add_text("M"), w.add_entry_list({})};
        c.code(w.code, t);
        auto r = LoadSetTable::read(w.build());
        std::string got;
        if (!r) {
            got = r.error().to_string();
        } else {
            for (const auto& s : r->sets) got += fmt::format("{}{}:{}", got.empty() ? "" : " ", s.slot, s.name);
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(LoadSetTable, EntryLists) {
    ExeTablesWriter w;
    const std::uint32_t name = w.add_text("set");
    const std::uint32_t good = w.add_text("ok");
    kro_testkit::ByteWriter list;
    // A record is 16 bytes and starts with the addresses of its two strings; a zero record closes
    // the list. The second address here maps nowhere, which is an error for a string though not
    // for a whole list.
    list.u32(good).u32(0x600000).u32(0).u32(0).zeros(16);
    const std::uint32_t bad = w.add_data(list.bytes);
    w.code.mov_eax(name).store_eax(name_slot(7)).store_esi32(32, bad);
    EXPECT_EQ(error_of(LoadSetTable::read(w.build())), "slot 7: entry strings outside the file");

    // A list at the end of the file, without its closing record.
    ExeTablesWriter cut;
    const std::uint32_t set_name = cut.add_text("set");
    const std::uint32_t list_va = cut.add_entry_list({{"a", "b"}});
    cut.code.mov_eax(set_name).store_eax(name_slot(2)).store_esi32(12, list_va);
    auto file = cut.build();
    auto pe = PeImage::parse(file).value();
    // The uncut file is read first, so the failures below come from the cuts alone.
    const auto r = LoadSetTable::read(file);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->sets.at(0).entries.size(), 1u);
    const std::uint64_t closing = pe.file_offset(list_va + 16).value();
    // The section header still claims the lost bytes, so the closing record's address maps. Six
    // bytes of it remain: its first word is read, and the second, at closing + 4, fails. With two
    // bytes left the first word fails.
    file.resize(closing + 6);
    EXPECT_EQ(error_of(LoadSetTable::read(file)), fmt::format("read of 4 bytes at {:#x}", closing + 4));
    file.resize(closing + 2);
    EXPECT_EQ(error_of(LoadSetTable::read(file)), fmt::format("read of 4 bytes at {:#x}", closing));
}

TEST(LoadSetTable, SectionsMappingTheSameBytesCannotRepeatAListWithoutBound) {
    // Section 0 holds "a", "b" and 31 records; sections 1.. map those records
    // again at the following addresses, so the list would go on through all.
    ExeTablesWriter w;
    const std::uint32_t name = w.add_text("a");
    w.add_text("b");
    kro_testkit::ByteWriter records;
    // "a" and "b" with their zeros take 4 bytes and this padding 12, so the records start 16 bytes
    // in. They fill 31 * 16 = 0x1F0 bytes, up to 0x200, where the first repeated section takes
    // over.
    records.zeros(12);
    for (int i = 0; i < 31; ++i) records.u32(name).u32(name + 2).u32(0).u32(0);
    const std::uint32_t list = w.add_data(records.bytes) + 12;
    w.code.mov_eax(name).store_eax(name_slot(0)).store_esi32(4, list);
    PeWriter pe = w.image();
    constexpr int REPEATS = 2000;
    for (int k = 0; k < REPEATS; ++k)
        pe.sections.push_back({ExeTablesWriter::DATA_RVA + 0x200 + 0x1F0 * k, {}, 0x1F0, 0});
    // The first build is made just to learn where the data lands in the file. The repeated
    // sections are already in the header by then, so the second build puts the data at the same
    // offset.
    const auto first = PeImage::parse(pe.build()).value();
    for (std::size_t k = 3; k < pe.sections.size(); ++k) pe.sections[k].raw_offset = first.sections[2].raw_offset + 16;
    const auto file = pe.build();
    // Followed by address, the list has 31 * 2001 = 62031 records, or 992496 bytes, far more than
    // the bytes that back it. The reader must stop by the file's size, as no closing record turns
    // up in the repeats.
    EXPECT_EQ(error_of(LoadSetTable::read(file)), "slot 0: entry list longer than the file");
}
