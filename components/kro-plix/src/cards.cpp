// Puppet clip requests, the collectible cards kept in the data store, and
// the answers to the card link's packets.

#include <bit>
#include <utility>

#include <fmt/format.h>

#include "kro_plix/frontend.hpp"

namespace kro_plix {

namespace {

// Starts clips on puppets and keeps a per-slot record of those whose callback matters, recounts
// owned cards from bit masks in script memory, and fills link_reply with the answer to a packet.
// Cards are held as fifteen 16-bit groups, one bit a card, reached through a data store entry
// found by hash. Counting and the 0x55 answer read the same groups, so a bit set by the count
// shows up in the next 0x55 answer. Packet answers change no script memory.
constexpr std::uint32_t CARDS_ENTRY = 0xACFE'6233;
constexpr std::uint32_t CARDS_COPY_ENTRY = 0x1527'016B;
constexpr std::uint32_t CARD_TOTAL_ENTRY = 0xA20D'AF5D;
constexpr std::size_t CARD_GROUPS = 15;
// Cards in each group, counted from bit 0. They add up to 4 x 10 + 4 + 10 x 6 = 104, the full
// collection that count_cards works towards.
constexpr std::uint8_t GROUP_BITS[CARD_GROUPS] = {10, 10, 10, 10, 4, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};

const DataStoreEntry* entry_of(std::span<const DataStoreEntry> entries, std::uint32_t hash) {
    for (const DataStoreEntry& e : entries)
        if (e.hash == hash) return &e;
    return nullptr;
}

// The index is not checked against the entry's length; callers stay below CARD_GROUPS.
std::uint32_t element_address(const DataStoreEntry& e, std::uint32_t index) {
    return e.address + std::uint32_t{e.element_size} * index;
}

// Group g of an entry of u16 groups; none when it cannot be read.
std::optional<std::uint16_t> group(const Memory& memory, const DataStoreEntry* e, std::uint32_t g) {
    if (e == nullptr) return std::nullopt;
    auto v = memory.read_u16(element_address(*e, g));
    if (!v) return std::nullopt;
    return *v;
}

MemResult<void> write_u16(Memory& memory, std::uint32_t addr, std::uint16_t v) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    return memory.write(addr, bytes);
}

}  // namespace

// An object without a puppet and a clip that does not start both count as success, so the script
// carries on. Only script memory failures come back as errors.
VmResult<void> FrontEnd::play_puppet_anim(Vm& vm, std::size_t object, const std::string& clip, std::uint32_t value,
                                          std::uint32_t mode, std::uint32_t parameter, std::uint32_t callback,
                                          std::uint32_t overlay, std::uint32_t slot) {
    const auto it = puppets.find(object);
    if (it == puppets.end()) return {};
    PuppetState& state = it->second;
    // Only a base clip with a callback in slots 0 to 7 is recorded; the slot bound also guards the
    // index into state.slots below.
    const bool tracked = callback != 0 && overlay == 0 && slot < 8;
    std::optional<kro_anim::ListenerRequest> listener;
    if (tracked) listener = kro_anim::ListenerRequest{slot, slot};
    const auto play_mode = static_cast<std::uint8_t>(mode <= 2 ? mode : 0xFF);
    const kro_anim::PlayHandle handle =
        state.controller.anim.play(clip, parameter, play_mode, overlay != 0 ? 1 : 0, listener, 1.0f, 0.0f);
    if (handle == kro_anim::NO_HANDLE) {
        // A script asking for new names every call keeps only the first ones.
        if (const auto known = missing_clips.find(clip); known != missing_clips.end()) known->second += 1;
        else if (missing_clips.size() < MAX_MISSING_CLIPS) missing_clips.emplace(clip, 1);
        return {};
    }
    if (!tracked) return {};
    AnimSlot& s = state.slots[slot];
    // The clip id is the 11 bits of the handle from bit 7 up: a handle of 0x281 gives 5.
    s.clip_id = static_cast<std::int32_t>((handle >> 7) & 0x7FF);
    s.value = value;
    s.callback = callback;
    // Replaying the same clip reuses the name already in script memory, so repeated requests
    // allocate nothing.
    if (s.clip == clip && s.name_address != 0) return {};
    // The name the slot kept for its previous clip goes back to the script memory.
    if (s.name_address != 0) vm.memory.free(std::exchange(s.name_address, 0));
    s.clip = clip;
    const auto size = static_cast<std::uint32_t>(clip.size() + 1);
    auto addr = vm.memory.alloc(size);
    if (!addr) return std::unexpected(alloc_error(vm.memory, addr.error()));
    std::vector<std::uint8_t> bytes(clip.begin(), clip.end());
    bytes.push_back(0);
    if (auto w = vm.memory.write(*addr, bytes); !w) return std::unexpected(VmError::memory(w.error()));
    s.name_address = *addr;
    return {};
}

VmResult<std::uint32_t> FrontEnd::count_cards(Vm& vm) {
    const DataStoreEntry* cards = entry_of(store_entries, CARDS_ENTRY);
    std::uint32_t count = 0;
    for (std::uint32_t g = 0; g < CARD_GROUPS; ++g) {
        // A group of 4 gives the mask 0xF, one of 10 gives 0x3FF; bits above the group's width are
        // not counted. An unreadable group counts as empty.
        const std::uint16_t mask = static_cast<std::uint16_t>((1u << GROUP_BITS[g]) - 1);
        count += static_cast<std::uint32_t>(std::popcount(static_cast<std::uint16_t>(group(vm.memory, cards, g).value_or(0) & mask)));
    }
    const std::uint32_t stored = global(vm, CARD_TOTAL_ENTRY).value_or(0);
    if (stored != count) {
        log(fmt::format(
            "<***Skyvault card total mismatch: TotalNoOfSkyvaultCards = {}, actual = {}", stored, count));
        set_global(vm, CARD_TOTAL_ENTRY, count);
    }
    // At 103 the last card, bit 3 of group 4, is set in both card entries before the total becomes
    // 104. A missing entry is skipped; a failed write returns before the total is raised.
    if (count != 103) return count;
    log("Skyvault cards - 103 awarded, awarding final card");
    const std::uint16_t g4 = static_cast<std::uint16_t>(group(vm.memory, cards, 4).value_or(0) | 8);
    for (const std::uint32_t hash : {CARDS_ENTRY, CARDS_COPY_ENTRY})
        if (const DataStoreEntry* e = entry_of(store_entries, hash))
            if (auto w = write_u16(vm.memory, element_address(*e, 4), g4); !w)
                return std::unexpected(VmError::memory(w.error()));
    set_global(vm, CARD_TOTAL_ENTRY, 104);
    return 104;
}

void FrontEnd::link_packet(const Vm& vm, std::uint32_t type, std::uint32_t first, std::uint32_t second) {
    switch (type) {
        case 0x55: {
            link_reply = {};
            link_reply[0] = 0x55;
            const DataStoreEntry* cards = entry_of(store_entries, CARDS_ENTRY);
            if (!link_cards || cards == nullptr) break;
            for (std::uint32_t g = 0; g < CARD_GROUPS; ++g) {
                const std::uint16_t bits = group(vm.memory, cards, g).value_or(0);
                for (std::uint32_t c = 0; c < 10; ++c) {
                    const std::int32_t n = (*link_cards)[g * 10 + c];
                    // The table's reader keeps numbers within 1..120.
                    if ((bits >> c & 1) == 0 || n <= 0 || n > 120) continue;
                    // Card numbers start at 1, bits at 0: number 1 is bit 0 of byte 1, number 9
                    // bit 0 of byte 2, number 120 bit 7 of byte 15.
                    link_reply[1 + (n - 1) / 8] |= static_cast<std::uint8_t>(1u << ((n - 1) % 8));
                }
            }
            break;
        }
        case 0x56: {
            // The table is flat with ten places a group, so group 2, card 3 is index 23. The reply
            // carries the number less one, or 0xFF without a table or past its 150 places.
            const std::uint32_t index = second + first * 10;
            link_reply[0] = 0x56;
            link_reply[1] = link_cards && index < 150 ? static_cast<std::uint8_t>((*link_cards)[index] - 1) : 0xFF;
            link_reply[2] = link_reply[3] = 0;
            break;
        }
        case 0x57:
            link_reply[0] = 0x57;
            link_reply[1] = static_cast<std::uint8_t>(first);
            link_reply[2] = link_reply[3] = 0;
            break;
        case 0x67:
            link_reply[0] = 0x67;
            link_reply[1] = link_reply[2] = link_reply[3] = 0;
            break;
        default: break;
    }
}

}  // namespace kro_plix
