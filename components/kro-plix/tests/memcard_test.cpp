#include "kro_plix/memcard.hpp"

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/memory.hpp"

using namespace kro_plix;
using kro_formats::name_hash;

namespace {

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t o) {
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | std::uint32_t{b[o + 3]} << 24;
}

// A store with every listed entry (u32 each, first of a hash wins) plus the
// current slot and the slot summaries.
struct Store {
    Memory memory;
    std::vector<DataStoreEntry> entries;
    std::uint32_t add(std::uint32_t hash, std::uint32_t value, std::uint32_t type = 2) {
        const std::uint32_t a = memory.alloc(4).value();
        (void)memory.write_u32(a, value);
        entries.push_back({hash, type, a, 1, 4});
        return a;
    }
    std::uint32_t read(std::uint32_t hash) {
        for (const auto& e : entries)
            if (e.hash == hash) return memory.read_u32(e.address).value();
        return 0xDEAD;
    }
    explicit Store(bool all = true) {
        for (std::size_t i = 0; i < SAVE_ENTRIES.size(); ++i)
            if (all || i != 5) add(SAVE_ENTRIES[i], 0x100 + static_cast<std::uint32_t>(i));
        add(CURRENT_SLOT_ENTRY, 0);
        for (int n = 1; n <= 4; ++n)
            for (const char* f : {"House", "Counter", "HousePosition"}) {
                const std::string field = f;
                const char* prefix = field.ends_with("Position") ? "str" : "d";
                add(name_hash(fmt::format("{}Autosave_Summary_{:02}_{}", prefix, n, field)), 0xEE);
            }
    }
};

}  // namespace

TEST(SaveImage, LayoutOfThirtyEightWords) {
    Store s;
    const SaveImage image = SaveImage::build(s.entries, SAVE_ENTRIES, 4);
    ASSERT_EQ(image.bytes.size(), 2484u);
    EXPECT_EQ(get32(image.bytes, 4), 4u);
    EXPECT_EQ(get32(image.bytes, 12), 608u);
    std::uint32_t signature = 0;
    for (const std::uint32_t h : SAVE_ENTRIES) signature += h + 2 + 1;
    EXPECT_EQ(get32(image.bytes, 8), signature);

    Store missing(false);
    const SaveImage small = SaveImage::build(missing.entries, SAVE_ENTRIES, 4);
    EXPECT_EQ(small.bytes.size(), 52u);
    EXPECT_EQ(get32(small.bytes, 12), 0u);
}

TEST(SaveImage, PackWritesOneSlotAndSealsTheImage) {
    Store s;
    SaveImage image = SaveImage::build(s.entries, SAVE_ENTRIES, 4);
    (void)s.memory.write_u32(s.entries[21].address, 4);  // 0xE88F0701: 4 gives summary byte 0
    for (auto& e : s.entries)
        if (e.hash == CURRENT_SLOT_ENTRY) (void)s.memory.write_u32(e.address, 2);
    const std::vector<std::uint8_t> before = image.bytes;
    image.pack(s.entries, s.memory);

    const std::size_t slot = 20 + 2 * 616;
    for (std::size_t i = 20; i < image.bytes.size(); ++i) {
        if (i < slot || i >= slot + 616) {
            ASSERT_EQ(image.bytes[i], before[i]) << i;
        }
    }
    EXPECT_EQ(get32(image.bytes, 16), 2u);
    EXPECT_EQ(get32(image.bytes, 0), image.checksum());
    EXPECT_EQ(image.checksum(), kro_formats::crc32_continue(std::span(image.bytes).subspan(4), 0x9CA1F2CA));
    const std::uint8_t summary[8] = {1, 0x04, 0x14, 0, 0x09, 0x17, 0x18, 1};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(image.bytes[slot + i], summary[i]) << i;
    // First record: hash, type, count, size, the value, padding to 16 bytes.
    EXPECT_EQ(get32(image.bytes, slot + 8), SAVE_ENTRIES[0]);
    EXPECT_EQ(get32(image.bytes, slot + 12), 2u);
    EXPECT_EQ(get32(image.bytes, slot + 16), 0x0004'0001u);
    EXPECT_EQ(get32(image.bytes, slot + 20), 0x100u);
    EXPECT_EQ(get32(image.bytes, slot + 24), SAVE_ENTRIES[1]);
    // The twice-listed hash is packed twice from its first entry.
    EXPECT_EQ(get32(image.bytes, slot + 8 + 18 * 16 + 12), 0x108u);

    // Any change after packing breaks the checksum.
    image.bytes[slot + 20] ^= 1;
    EXPECT_NE(get32(image.bytes, 0), image.checksum());
}

TEST(SaveImage, RestoreCreatesMissingEntriesAndRefusesOversizedRecords) {
    Store s;
    SaveImage image = SaveImage::build(s.entries, SAVE_ENTRIES, 4);
    image.pack(s.entries, s.memory);  // slot 0

    Store fresh;
    // The scripts of this run have not created the second listed entry.
    fresh.entries.erase(fresh.entries.begin() + 1);
    for (auto& e : fresh.entries)
        if (e.hash != CURRENT_SLOT_ENTRY) (void)fresh.memory.write_u32(e.address, 0);
    EXPECT_EQ(image.restore_slot(fresh.entries, fresh.memory, 1), 1u);  // unused slot
    EXPECT_EQ(fresh.read(CURRENT_SLOT_ENTRY), 1u);
    EXPECT_EQ(image.restore_slot(fresh.entries, fresh.memory, 0), 0u);
    EXPECT_EQ(fresh.read(SAVE_ENTRIES[0]), 0x100u);
    EXPECT_EQ(fresh.read(SAVE_ENTRIES[37]), 0x125u);
    EXPECT_EQ(fresh.entries.back().hash, SAVE_ENTRIES[1]);
    EXPECT_EQ(fresh.read(SAVE_ENTRIES[1]), 0x101u);

    // A record claiming 65535 x 65535 bytes is not allocated.
    SaveImage bad = image;
    bad.bytes[20 + 8 + 16 + 8] = 0xFF, bad.bytes[20 + 8 + 16 + 9] = 0xFF;
    bad.bytes[20 + 8 + 16 + 10] = 0xFF, bad.bytes[20 + 8 + 16 + 11] = 0xFF;
    Store other;
    other.entries.erase(other.entries.begin() + 1);
    const std::size_t count = other.entries.size();
    const std::uint32_t next = other.memory.next_free();
    EXPECT_EQ(bad.restore_slot(other.entries, other.memory, 0), 0u);
    EXPECT_EQ(other.entries.size(), count);
    EXPECT_EQ(other.memory.next_free(), next);
}

TEST(SaveImage, SlotsWithoutRecordsAndClearing) {
    Store missing(false);
    SaveImage small = SaveImage::build(missing.entries, SAVE_ENTRIES, 4);
    EXPECT_EQ(small.restore_slot(missing.entries, missing.memory, 0), 1u);
    small.pack(missing.entries, missing.memory);
    EXPECT_EQ(small.bytes[20], 1);
    EXPECT_EQ(small.restore_slot(missing.entries, missing.memory, 0), 0u);
    EXPECT_EQ(small.restore_slot(missing.entries, missing.memory, 9), 1u);

    Store s;
    SaveImage image = SaveImage::build(s.entries, SAVE_ENTRIES, 4);
    (void)s.memory.write_u32(s.entries[21].address, 0);  // 0xE88F0701: 0 gives position 1
    for (std::uint32_t slot : {0u, 1u}) {
        for (auto& e : s.entries)
            if (e.hash == CURRENT_SLOT_ENTRY) (void)s.memory.write_u32(e.address, slot);
        image.pack(s.entries, s.memory);
    }
    EXPECT_EQ(image.publish_summaries(s.entries, s.memory), 1u);
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_02_Counter")), 1u);
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_02_House")), 0x14u);
    EXPECT_EQ(s.read(name_hash("strAutosave_Summary_02_HousePosition")), name_hash("First"));
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_03_Counter")), 0u);
    image.clear_slot(s.entries, s.memory, 1);
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_02_Counter")), 0u);
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_01_Counter")), 1u);
    EXPECT_EQ(get32(image.bytes, 0), 0u);
}
