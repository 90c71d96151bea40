/*
 * Models a 32-bit address space as separate byte segments, kept sorted by base for binary search,
 * and hands out blocks of it. A new block comes from the best fitting freed range or else from the
 * bump pointer next_free_. Freed ranges sit in two indexes, by address and by size, which must
 * change together. Reads and writes look up the whole range before touching it and return a Fault
 * with address and length when it is not there.
 */
#include "kro_plix/memory.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kro_plix {

void Memory::map(std::uint32_t base, std::vector<std::uint8_t> bytes) {
    auto it = std::lower_bound(segments_.begin(), segments_.end(), base,
                               [](const Segment& s, std::uint32_t b) { return s.base < b; });
    // Mapping at an existing base replaces its bytes. Overlap with other segments is not tested
    // here; alloc does that before it calls this.
    if (it != segments_.end() && it->base == base) it->bytes = std::move(bytes);
    else segments_.insert(it, Segment{base, std::move(bytes)});
}

namespace {
// Rounds up to a multiple of 16: 1 gives 16, 17 gives 32. The 64-bit type keeps sizes near 4 GiB
// from wrapping.
constexpr std::uint64_t rounded(std::uint64_t n) { return (n + 15) & ~std::uint64_t{15}; }
}  // namespace

void Memory::take_free(std::uint32_t addr, std::uint32_t size) {
    free_by_base_.erase(addr);
    free_by_size_.erase({size, addr});
}

void Memory::add_free(std::uint32_t addr, std::uint32_t size) {
    // Joined with the freed ranges on either side, and given back to the
    // bump area when it ends at next_free_.
    if (auto after = free_by_base_.find(addr + size); after != free_by_base_.end()) {
        const std::uint32_t more = after->second;
        take_free(after->first, more);
        size += more;
    }
    // lower_bound gives the first range at or above addr, so the one before it, if there is one,
    // is the only candidate for ending at addr.
    if (auto below = free_by_base_.lower_bound(addr); below != free_by_base_.begin()) {
        --below;
        if (below->first + below->second == addr) {
            const std::uint32_t base = below->first, more = below->second;
            take_free(base, more);
            addr = base;
            size += more;
        }
    }
    // Lowering next_free_ instead of listing the range lets a later, larger request use this room
    // too.
    if (addr + size == next_free_) {
        next_free_ = addr;
        return;
    }
    free_by_base_.emplace(addr, size);
    free_by_size_.emplace(size, addr);
}

MemResult<std::uint32_t> Memory::alloc(std::uint32_t size) {
    full_ = false;
    // A request for 0 still gets one byte, so the block has an address of its own.
    const std::uint64_t n = std::max<std::uint32_t>(size, 1);
    const std::uint64_t r = rounded(n);
    const std::uint64_t cost = r + BLOCK_OVERHEAD;
    std::uint64_t start = next_free_;
    // Picks the smallest freed range that is large enough, lowest address first. The test guards
    // the cast: 0xFFFFFFFF rounds to 0x100000000, which would become 0 in 32 bits and match any
    // range.
    const auto fit = r <= 0xFFFF'FFF0u ? free_by_size_.lower_bound({static_cast<std::uint32_t>(r), 0})
                                       : free_by_size_.end();
    if (fit != free_by_size_.end()) start = fit->second;
    const Fault refused{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(n)};
    if (start + n > ALLOC_END) return std::unexpected(refused);
    // full_ tells this refusal, by total budget, from the others. No list has changed yet, so a
    // refused call leaves the blocks as they were.
    if (held_ + cost > MAX_SCRIPT_BYTES) {
        full_ = true;
        return std::unexpected(refused);
    }
    // Any segment starting inside the block, or the one below it reaching in:
    // two binary searches, so the step limit bounds an allocating loop's time.
    const auto above = std::lower_bound(segments_.begin(), segments_.end(), start,
                                        [](const Segment& s, std::uint64_t b) { return s.base < b; });
    if (above != segments_.end() && above->base < start + n) return std::unexpected(refused);
    if (above != segments_.begin()) {
        const Segment& below = *std::prev(above);
        if (below.base + std::uint64_t{below.bytes.size()} > start) return std::unexpected(refused);
    }
    const auto at = static_cast<std::uint32_t>(start);
    if (fit != free_by_size_.end()) {
        const std::uint32_t range = fit->first;
        take_free(at, range);
        // The unused tail goes back into both indexes: 32 bytes taken from 48 leave 16 at at + 32.
        if (range > r) {
            free_by_base_.emplace(static_cast<std::uint32_t>(at + r), static_cast<std::uint32_t>(range - r));
            free_by_size_.emplace(static_cast<std::uint32_t>(range - r), static_cast<std::uint32_t>(at + r));
        }
    } else {
        next_free_ = static_cast<std::uint32_t>(start + r);
    }
    map(at, std::vector<std::uint8_t>(n, 0));
    blocks_.emplace(at, static_cast<std::uint32_t>(r));
    held_ += cost;
    return at;
}

bool Memory::free(std::uint32_t addr) {
    const auto block = blocks_.find(addr);
    // Only the start address of a live block is accepted; a second free, an inner address or a
    // segment placed directly by map returns false.
    if (block == blocks_.end()) return false;
    const std::uint32_t r = block->second;
    blocks_.erase(block);
    const auto seg = std::lower_bound(segments_.begin(), segments_.end(), addr,
                                      [](const Segment& s, std::uint32_t b) { return s.base < b; });
    if (seg != segments_.end() && seg->base == addr) segments_.erase(seg);
    held_ -= std::min<std::uint64_t>(held_, r + BLOCK_OVERHEAD);
    add_free(addr, r);
    return true;
}

// Works like free, but removes the segments in one pass over a sorted list instead of one erase
// per block. Unknown addresses are skipped, and so are repeats, as blocks_ no longer holds them.
void Memory::free_all(std::span<const std::uint32_t> addrs) {
    std::vector<std::uint32_t> gone;
    gone.reserve(addrs.size());
    for (const std::uint32_t addr : addrs) {
        const auto block = blocks_.find(addr);
        if (block == blocks_.end()) continue;
        const std::uint32_t r = block->second;
        blocks_.erase(block);
        held_ -= std::min<std::uint64_t>(held_, r + BLOCK_OVERHEAD);
        add_free(addr, r);
        gone.push_back(addr);
    }
    if (gone.empty()) return;
    std::sort(gone.begin(), gone.end());
    std::erase_if(segments_, [&](const Segment& s) { return std::binary_search(gone.begin(), gone.end(), s.base); });
}

MemResult<std::uint8_t> Memory::read_u8(std::uint32_t addr) const {
    const std::uint8_t* p = find(addr, 1);
    if (p == nullptr) return std::unexpected(Fault{addr, 1});
    return *p;
}

MemResult<std::uint16_t> Memory::read_u16(std::uint32_t addr) const {
    const std::uint8_t* p = find(addr, 2);
    if (p == nullptr) return std::unexpected(Fault{addr, 2});
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

MemResult<std::uint32_t> Memory::read_u32(std::uint32_t addr) const {
    const std::uint8_t* p = find(addr, 4);
    if (p == nullptr) return std::unexpected(Fault{addr, 4});
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

MemResult<std::vector<std::uint8_t>> Memory::read_cstring(std::uint32_t addr) const {
    std::vector<std::uint8_t> out;
    // Looks up one byte at a time, so the text may run across adjoining segments. After 4096 bytes
    // without a zero it is returned cut, not as an error.
    for (std::uint32_t i = 0; i < 4096; ++i) {
        const std::uint32_t at = addr + i;
        const std::uint8_t* p = find(at, 1);
        if (p == nullptr) return std::unexpected(Fault{at, 1});
        if (*p == 0) break;
        out.push_back(*p);
    }
    return out;
}

MemResult<std::span<const std::uint8_t>> Memory::slice(std::uint32_t addr, std::uint32_t len) const {
    const std::uint8_t* p = find(addr, len);
    if (p == nullptr) return std::unexpected(Fault{addr, len});
    // A view and not a copy, so it must not be used after the segment is freed or replaced.
    return std::span<const std::uint8_t>(p, len);
}

MemResult<void> Memory::write(std::uint32_t addr, std::span<const std::uint8_t> bytes) {
    const auto len = static_cast<std::uint32_t>(bytes.size());
    if (bytes.size() > 0xFFFF'FFFFu) return std::unexpected(Fault{addr, 0xFFFF'FFFFu});
    std::uint8_t* p = find_mut(addr, len);
    if (p == nullptr) return std::unexpected(Fault{addr, len});
    if (len != 0) std::memcpy(p, bytes.data(), len);
    return {};
}

MemResult<void> Memory::write_u32(std::uint32_t addr, std::uint32_t value) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return write(addr, b);
}

MemResult<std::vector<std::uint32_t>> read_u32_list(const Memory& memory, std::span<const std::uint32_t> args,
                                                    std::uint32_t start, std::uint32_t end) {
    // The second argument is the base, or 0 when absent: base 0x1000 with start 2 and end 4 reads
    // 0x1008 and 0x100C. One unreadable word fails the whole list.
    const std::uint32_t a = args.size() >= 2 ? args[1] : 0;
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = start; i < end; ++i) {
        auto v = memory.read_u32(a + 4 * i);
        if (!v) return std::unexpected(v.error());
        out.push_back(*v);
    }
    return out;
}

std::optional<EntryBytes> entry_bytes(const Memory& memory, std::span<const DataStoreEntry> entries,
                                      std::uint32_t hash) {
    for (const DataStoreEntry& e : entries) {
        if (e.hash != hash) continue;
        // The first entry with this hash decides; if its bytes cannot be read, the search does not
        // go on to a later one.
        const std::uint32_t len = std::uint32_t{e.count} * e.element_size;
        auto bytes = memory.slice(e.address, len);
        if (!bytes) return std::nullopt;
        return EntryBytes{std::vector<std::uint8_t>(bytes->begin(), bytes->end()), e.type, e.count, e.element_size};
    }
    return std::nullopt;
}

}  // namespace kro_plix
