#pragma once
// Data store entries: the named variables of script memory that the scripts
// create and the host and the save image read by name hash; and the save
// image of four slots that a memory-card save holds.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kro_plix {

class Memory;

struct DataStoreEntry {
    std::uint32_t hash = 0;  // name hash of the entry's name
    std::uint32_t type = 0;
    std::uint32_t address = 0;  // in script memory
    std::uint16_t count = 0;
    std::uint16_t element_size = 0;
};

// The element size of an entry created without one.
std::uint16_t default_element_size(std::uint32_t type);

// The entries a save slot holds, in slot order (one hash is listed twice).
inline constexpr std::array<std::uint32_t, 38> SAVE_ENTRIES = {
    0x01B23891, 0x1527016B, 0xACFE6233, 0x3DB8FBF2, 0xA20DAF5D, 0xA4BEBCDD, 0xA6A33A51, 0xE2999616,
    0x7714AA8D, 0x136EA64F, 0xC1F55188, 0x642C41E9, 0xC3584E67, 0x538A60BF, 0xACB6E3DD, 0xE687334F,
    0xA703801F, 0x55F1A816, 0x7714AA8D, 0xF82CEE20, 0x9DC37226, 0xE88F0701, 0x863648CB, 0x0ACAB0EF,
    0x80425EA5, 0x4D804136, 0xC1A1827B, 0xB152B5C4, 0xFE53E9A2, 0xFBED26F4, 0x6A0C9D65, 0xB1A0B4D4,
    0xD9207782, 0xC46D5ABD, 0x238B7BFC, 0x4F05A268, 0x7D96E04D, 0xE099013B};
inline constexpr std::uint32_t SAVE_CHECKSUM_SEED = 0x9CA1'F2CA;
inline constexpr std::uint32_t CURRENT_SLOT_ENTRY = 0xB2A0'CFB4;
inline constexpr std::uint32_t SAVE_SLOT_COUNT = 4;

// The memory-card save image: a header of five words, then the slots, each
// eight summary bytes and the records of the listed entries.
struct SaveImage {
    std::vector<std::uint8_t> bytes;

    // The zeroed image with its slot count, layout signature and slot size.
    static SaveImage build(std::span<const DataStoreEntry> entries, std::span<const std::uint32_t> hashes,
                           std::uint32_t slots);

    // Packs the store into the current slot and seals the image.
    void pack(std::span<const DataStoreEntry> entries, Memory& memory);
    // 1 when the slot is not used, else 0; entries the records name but the
    // store lacks are created.
    std::uint32_t restore_slot(std::vector<DataStoreEntry>& entries, Memory& memory, std::uint32_t slot);
    void clear_slot(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t slot);
    // Writes every slot's summary into its entries; gives the current slot.
    std::uint32_t publish_summaries(std::span<const DataStoreEntry> entries, Memory& memory) const;
    // The checksum the image's first word must hold.
    std::uint32_t checksum() const;
};

// Writes a slot summary value into "dAutosave_Summary_NN_FIELD" (or "str…"
// for the position fields).
void set_summary(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t slot_number,
                 std::string_view field, std::uint32_t value);

}  // namespace kro_plix
