#include "kro_plix/memcard.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/memory.hpp"

namespace kro_plix {

namespace {

const DataStoreEntry* first_entry(std::span<const DataStoreEntry> entries, std::uint32_t hash) {
    for (const DataStoreEntry& e : entries)
        if (e.hash == hash) return &e;
    return nullptr;
}

std::uint8_t value_u8(std::span<const DataStoreEntry> entries, const Memory& memory, std::uint32_t hash) {
    const DataStoreEntry* e = first_entry(entries, hash);
    if (e == nullptr) return 0;
    return memory.read_u8(e->address).value_or(0);
}

std::uint32_t value_u32(std::span<const DataStoreEntry> entries, const Memory& memory, std::uint32_t hash) {
    const DataStoreEntry* e = first_entry(entries, hash);
    if (e == nullptr) return 0;
    return memory.read_u32(e->address).value_or(0);
}

void write_u32_entry(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t hash,
                     std::uint32_t value) {
    if (const DataStoreEntry* e = first_entry(entries, hash)) (void)memory.write_u32(e->address, value);
}

std::uint32_t data_length(const DataStoreEntry& e) {
    return (std::uint32_t{e.count} * e.element_size) & 0xFFFF;
}
constexpr std::uint64_t record_length(std::uint64_t data) { return (data + 15) & ~std::uint64_t{3}; }

std::uint32_t get32(std::span<const std::uint8_t> b, std::uint64_t o) {
    if (o + 4 > b.size()) return 0;
    return std::uint32_t{b[o]} | std::uint32_t{b[o + 1]} << 8 | std::uint32_t{b[o + 2]} << 16 |
           std::uint32_t{b[o + 3]} << 24;
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::uint64_t o) {
    return static_cast<std::uint16_t>(b[o] | b[o + 1] << 8);
}
void put32(std::vector<std::uint8_t>& b, std::uint64_t o, std::uint32_t v) {
    if (o + 4 > b.size()) return;
    for (int j = 0; j < 4; ++j) b[o + j] = static_cast<std::uint8_t>(v >> (8 * j));
}
void put16(std::vector<std::uint8_t>& b, std::uint64_t o, std::uint16_t v) {
    b[o] = static_cast<std::uint8_t>(v);
    b[o + 1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr std::string_view ORDINALS[8] = {"Zeroth", "First", "Second", "Third",
                                          "Forth",  "Fifth", "Sixth",  "Seventh"};
constexpr std::uint32_t SCARDS_HASHES[4] = {0x25444DF1, 0xABCB4A12, 0x67614A8C, 0x6DA44395};

}  // namespace

std::uint16_t default_element_size(std::uint32_t type) {
    static constexpr std::uint16_t SIZES[9] = {1, 2, 4, 8, 1, 2, 4, 8, 4};
    return type < 9 ? SIZES[type] : 0;
}

SaveImage SaveImage::build(std::span<const DataStoreEntry> entries, std::span<const std::uint32_t> hashes,
                           std::uint32_t slots) {
    std::uint32_t signature = 0;
    std::uint64_t d = 0;
    bool all = true;
    for (const std::uint32_t h : hashes) {
        const DataStoreEntry* e = first_entry(entries, h);
        if (e == nullptr) {
            all = false;
            continue;
        }
        signature += h + e->type + e->count;
        d += record_length(data_length(*e));
    }
    const std::uint32_t slot_size = all ? static_cast<std::uint32_t>(d) : 0;
    SaveImage image;
    image.bytes.assign(std::uint64_t{slots} * (slot_size + 8) + 20, 0);
    put32(image.bytes, 4, slots);
    put32(image.bytes, 8, signature);
    put32(image.bytes, 12, slot_size);
    return image;
}

std::uint32_t SaveImage::checksum() const {
    if (bytes.size() < 4) return SAVE_CHECKSUM_SEED;
    return kro_formats::crc32_continue(std::span(bytes).subspan(4), SAVE_CHECKSUM_SEED);
}

void SaveImage::pack(std::span<const DataStoreEntry> entries, Memory& memory) {
    const std::uint64_t s = value_u32(entries, memory, CURRENT_SLOT_ENTRY);
    const std::uint64_t d = get32(bytes, 12);
    const std::uint64_t b = 20 + s * (d + 8);
    if (b + d + 8 > bytes.size()) return;

    const std::uint8_t t = value_u8(entries, memory, 0xE88F0701);
    const std::uint8_t summary[8] = {1,
                                     value_u8(entries, memory, 0xA20DAF5D),
                                     value_u8(entries, memory, 0x9DC37226),
                                     static_cast<std::uint8_t>(t == 4 ? 0 : t + 1),
                                     value_u8(entries, memory, 0x136EA64F),
                                     value_u8(entries, memory, 0x0ACAB0EF),
                                     value_u8(entries, memory, 0x80425EA5),
                                     1};
    std::copy(std::begin(summary), std::end(summary), bytes.begin() + static_cast<std::ptrdiff_t>(b));

    std::uint64_t p = b + 8, room = d;
    for (const std::uint32_t h : SAVE_ENTRIES) {
        const DataStoreEntry* e = first_entry(entries, h);
        if (e == nullptr) continue;
        const std::uint32_t k = data_length(*e);
        const std::uint64_t len = record_length(k);
        if (room < len) continue;
        room -= len;
        put32(bytes, p, e->hash);
        put32(bytes, p + 4, e->type);
        put16(bytes, p + 8, e->count);
        put16(bytes, p + 10, e->element_size);
        if (const std::uint8_t* src = memory.find(e->address, k))
            std::copy(src, src + k, bytes.begin() + static_cast<std::ptrdiff_t>(p + 12));
        if (h == 0xACB6E3DD && k > 0 && value_u32(entries, memory, 0xE32AC34C) == 0x1EC3C028) bytes[p + 12] = 1;
        p += len;
    }
    put32(bytes, 16, static_cast<std::uint32_t>(s));
    put32(bytes, 0, checksum());
}

std::uint32_t SaveImage::restore_slot(std::vector<DataStoreEntry>& entries, Memory& memory, std::uint32_t slot) {
    write_u32_entry(entries, memory, CURRENT_SLOT_ENTRY, slot);
    const std::uint64_t d = get32(bytes, 12);
    const std::uint64_t b = 20 + std::uint64_t{slot} * (d + 8);
    if (b >= bytes.size() || bytes[b] == 0) return 1;
    if (d == 0) return 0;
    std::uint64_t p = b + 8, room = d;
    while (p + 12 <= bytes.size()) {
        const std::uint32_t hash = get32(bytes, p);
        const std::uint32_t type = get32(bytes, p + 4);
        const std::uint16_t count = get16(bytes, p + 8);
        const std::uint16_t size = get16(bytes, p + 10);
        const std::uint64_t step = record_length(std::uint64_t{count} * size);
        const DataStoreEntry* e = first_entry(entries, hash);
        if (e == nullptr) {
            // A record that claims more than its slot holds is not trusted
            // with an allocation, nor are the records after it.
            if (step > room || p + step > bytes.size()) break;
            const std::uint16_t element = size != 0 ? size : default_element_size(type);
            auto addr = memory.alloc(std::uint32_t{count} * element);
            if (!addr) break;
            entries.push_back({hash, type, *addr, count, element});
            e = &entries.back();
        }
        const std::uint32_t k = data_length(*e);
        if (p + 12 + k <= bytes.size())
            if (std::uint8_t* dst = memory.find_mut(e->address, k))
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(p + 12), k, dst);
        p += step;
        if (step >= room) break;
        room -= step;
    }
    return 0;
}

void SaveImage::clear_slot(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t slot) {
    const std::uint64_t d = get32(bytes, 12);
    const std::uint64_t b = 20 + std::uint64_t{slot} * (d + 8);
    if (b < bytes.size()) bytes[b] = 0;
    if (b + 7 < bytes.size()) bytes[b + 7] = 0;
    put32(bytes, 16, slot);
    put32(bytes, 0, 0);
    (void)publish_summaries(entries, memory);
}

std::uint32_t SaveImage::publish_summaries(std::span<const DataStoreEntry> entries, Memory& memory) const {
    const std::uint64_t n = get32(bytes, 4);
    const std::uint64_t d = get32(bytes, 12);
    auto position = [](std::uint8_t v) -> std::uint32_t {
        return v < 8 ? kro_formats::name_hash(ORDINALS[v]) : 0;
    };
    for (std::uint64_t s = 0; s < n; ++s) {
        const std::uint64_t b = 20 + s * (d + 8);
        if (b + 8 > bytes.size()) break;
        const auto slot_number = static_cast<std::uint32_t>(s + 1);
        set_summary(entries, memory, slot_number, "SCards", bytes[b + 1]);
        set_summary(entries, memory, slot_number, "House", bytes[b + 2]);
        set_summary(entries, memory, slot_number, "HousePosition", position(bytes[b + 3]));
        set_summary(entries, memory, slot_number, "HouseCup", bytes[b + 4]);
        set_summary(entries, memory, slot_number, "Exhibition", bytes[b + 5]);
        set_summary(entries, memory, slot_number, "ExhibitionPosition", position(bytes[b + 6]));
        set_summary(entries, memory, slot_number, "Counter", bytes[b + 7]);
    }
    const std::uint32_t current = bytes.size() < 20 ? 0 : get32(bytes, 16);
    write_u32_entry(entries, memory, CURRENT_SLOT_ENTRY, current);
    return current;
}

void set_summary(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t slot_number,
                 std::string_view field, std::uint32_t value) {
    std::uint32_t hash = 0;
    if (field == "SCards" && slot_number >= 1 && slot_number <= 4) {
        hash = SCARDS_HASHES[slot_number - 1];
    } else {
        const char* prefix = field.ends_with("Position") ? "str" : "d";
        hash = kro_formats::name_hash(fmt::format("{}Autosave_Summary_{:02}_{}", prefix, slot_number, field));
    }
    write_u32_entry(entries, memory, hash, value);
}

}  // namespace kro_plix
