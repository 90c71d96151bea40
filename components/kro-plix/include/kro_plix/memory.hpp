#pragma once
// The script machine's address space: separately owned byte segments in a
// 32-bit little-endian space, sorted by base and found by binary search.
// An access succeeds only when all its bytes lie inside one segment.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kro_plix/memcard.hpp"

namespace kro_plix {

// Fixed layout of the address space.
inline constexpr std::uint32_t STACK_BASE = 0x0800'0000;
inline constexpr std::uint32_t STACK_SIZE = 0x40000;
inline constexpr std::uint32_t ARG_FRAMES_BASE = 0x0804'0000;
inline constexpr std::uint32_t ARG_FRAME_SIZE = 256;
inline constexpr std::uint32_t ARG_FRAMES_SIZE = 0x1000;
inline constexpr std::uint32_t ALLOC_BASE = 0x0900'0000;
// Allocated blocks stay below the first module's code.
inline constexpr std::uint32_t ALLOC_END = 0x1010'0000;
// Bytes that the linked modules' sections and the allocated blocks hold
// together; a block counts its rounded size and what keeping it costs.
inline constexpr std::uint64_t MAX_SCRIPT_BYTES = std::uint64_t{64} << 20;
inline constexpr std::uint64_t BLOCK_OVERHEAD = 64;

// A failed access: its first address and its width in bytes.
struct Fault {
    std::uint32_t addr = 0;
    std::uint32_t len = 0;
    friend bool operator==(const Fault&, const Fault&) = default;
};

struct Segment {
    std::uint32_t base = 0;
    std::vector<std::uint8_t> bytes;
};

template <class T>
using MemResult = std::expected<T, Fault>;

class Memory {
public:
    // Sorted by ascending base; no two share a base. Overlaps are not checked.
    const std::vector<Segment>& segments() const { return segments_; }
    std::uint32_t next_free() const { return next_free_; }

    // Replaces the bytes of the segment at `base`, or inserts a new one.
    void map(std::uint32_t base, std::vector<std::uint8_t> bytes);
    // max(size, 1) zero bytes, taking that size rounded up to 16: in the
    // smallest freed range that holds it (the lowest of those), else at the
    // next free address, which moves on by the rounded size. A block that
    // would reach past ALLOC_END or overlap a mapped segment is refused with
    // a fault over the block. A block that would take the held bytes past
    // MAX_SCRIPT_BYTES is refused too, and `full` says so until the next
    // allocation.
    MemResult<std::uint32_t> alloc(std::uint32_t size);
    // Gives back the block that alloc placed at `addr`: it is unmapped, its
    // cost no longer held, and its range taken again by later blocks. False
    // (nothing done) when no block starts there.
    bool free(std::uint32_t addr);
    // Gives back each of the blocks as free does, unmapping them all in one
    // pass: a screen's many blocks let go in time linear in the segments.
    void free_all(std::span<const std::uint32_t> addrs);
    // Bytes the modules' sections and the blocks hold, against MAX_SCRIPT_BYTES.
    std::uint64_t held() const { return held_; }
    void hold(std::uint64_t bytes) { held_ += bytes; }
    bool full() const { return full_; }
    // Blocks allocated and not freed.
    std::size_t blocks() const { return blocks_.size(); }

    MemResult<std::uint8_t> read_u8(std::uint32_t addr) const;
    MemResult<std::uint16_t> read_u16(std::uint32_t addr) const;
    MemResult<std::uint32_t> read_u32(std::uint32_t addr) const;
    // Bytes up to a zero byte (not included), at most 4096 of them.
    MemResult<std::vector<std::uint8_t>> read_cstring(std::uint32_t addr) const;
    // A view valid until the segment is mapped again.
    MemResult<std::span<const std::uint8_t>> slice(std::uint32_t addr, std::uint32_t len) const;
    MemResult<void> write(std::uint32_t addr, std::span<const std::uint8_t> bytes);
    MemResult<void> write_u32(std::uint32_t addr, std::uint32_t value);

    // The bytes [addr, addr + len) when they lie inside one segment; the
    // interpreter's fast path. Null otherwise.
    const std::uint8_t* find(std::uint32_t addr, std::uint32_t len) const {
        const Segment* s = segment_at(addr);
        if (s == nullptr) return nullptr;
        const std::uint64_t off = addr - s->base;
        if (off + len > s->bytes.size()) return nullptr;
        return s->bytes.data() + off;
    }
    std::uint8_t* find_mut(std::uint32_t addr, std::uint32_t len) {
        return const_cast<std::uint8_t*>(std::as_const(*this).find(addr, len));
    }

private:
    // The segment with the greatest base not above addr.
    const Segment* segment_at(std::uint32_t addr) const {
        std::size_t lo = 0, hi = segments_.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (segments_[mid].base <= addr) lo = mid + 1;
            else hi = mid;
        }
        return lo == 0 ? nullptr : &segments_[lo - 1];
    }

    // Takes a block's rounded range out of the freed ranges.
    void take_free(std::uint32_t addr, std::uint32_t size);
    void add_free(std::uint32_t addr, std::uint32_t size);

    std::vector<Segment> segments_;
    std::uint32_t next_free_ = ALLOC_BASE;
    std::map<std::uint32_t, std::uint32_t> blocks_;  // base to rounded size
    // Freed ranges below next_free_, never touching one another: by base,
    // and as (size, base) for the smallest that fits.
    std::map<std::uint32_t, std::uint32_t> free_by_base_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> free_by_size_;
    std::uint64_t held_ = 0;
    bool full_ = false;
};

// The u32 values at a + 4i for i in [start, end), a being the second
// argument of a native call (0 when it has fewer than two).
MemResult<std::vector<std::uint32_t>> read_u32_list(const Memory& memory, std::span<const std::uint32_t> args,
                                                    std::uint32_t start, std::uint32_t end);

struct EntryBytes {
    std::vector<std::uint8_t> bytes;
    std::uint32_t type = 0;
    std::uint16_t count = 0;
    std::uint16_t element_size = 0;
};

// The value of the first data store entry with `hash`: count x element size
// bytes copied out of one segment; none when no entry has the hash or the
// bytes are not inside one segment.
std::optional<EntryBytes> entry_bytes(const Memory& memory, std::span<const DataStoreEntry> entries,
                                      std::uint32_t hash);

}  // namespace kro_plix

template <>
struct fmt::formatter<kro_plix::Fault> : fmt::formatter<std::string> {
    auto format(const kro_plix::Fault& f, format_context& ctx) const {
        return fmt::formatter<std::string>::format(fmt::format("Fault {{ addr: {}, len: {} }}", f.addr, f.len), ctx);
    }
};
