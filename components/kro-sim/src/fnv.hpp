#pragma once
// FNV-1a 64 over a byte stream, with a block path that does not walk the
// byte-serial multiply chain.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kro_sim::fnv {

inline constexpr std::uint64_t OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t PRIME = 0x100000001b3ull;

// The byte-at-a-time definition.
inline std::uint64_t update_bytewise(std::uint64_t h, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= PRIME;
    }
    return h;
}

// The same result as `update_bytewise`, faster on long inputs where the
// machine allows.
std::uint64_t update(std::uint64_t h, const unsigned char* p, std::size_t n);

// Whether `update` has a faster path than the bytewise loop on this machine.
bool has_block_path();
// The block path itself (the bytewise loop where there is none).
std::uint64_t update_blocks(std::uint64_t h, const unsigned char* p, std::size_t n);

// Copies up to 32 bytes with overlapping fixed-size copies, no call.
[[gnu::always_inline]] inline void copy_short(void* to_, const void* from_, std::size_t n) {
    auto* to = static_cast<unsigned char*>(to_);
    const auto* from = static_cast<const unsigned char*>(from_);
    if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// A text sink that hashes what is written to it through a fixed buffer.
class Sink {
public:
    [[gnu::always_inline]] void write(std::string_view s) {
        const std::size_t n = s.size();
        if (n <= 32 && len_ + 32 <= CAP) [[likely]] {
            copy_short(buf_ + len_, s.data(), n);
            len_ += n;
            return;
        }
        write_long(s);
    }
    // At least ROOM writable bytes past what is held, to write in place
    // and then `commit`.
    static constexpr std::size_t ROOM = 64;
    [[gnu::always_inline]] unsigned char* room() {
        if (len_ + ROOM > CAP) [[unlikely]]
            flush();
        return buf_ + len_;
    }
    [[gnu::always_inline]] void commit(std::size_t n) { len_ += n; }
    std::uint64_t finish() {
        hash_ = update(hash_, buf_, len_);
        len_ = 0;
        return hash_;
    }

private:
    static constexpr std::size_t CAP = 8192;
    [[gnu::noinline]] void write_long(std::string_view s) {
        if (s.size() > CAP - len_) {
            flush();
            if (s.size() > CAP - len_) {
                finish();
                hash_ = update(hash_, reinterpret_cast<const unsigned char*>(s.data()), s.size());
                return;
            }
        }
        std::memcpy(buf_ + len_, s.data(), s.size());
        len_ += s.size();
    }
    // Hashes the whole 512-byte superblocks held (the block path's
    // step) and keeps the rest.
    void flush() {
        const std::size_t whole = len_ & ~std::size_t{511};
        hash_ = update(hash_, buf_, whole);
        std::memmove(buf_, buf_ + whole, len_ - whole);
        len_ -= whole;
    }
    std::uint64_t hash_ = OFFSET_BASIS;
    std::size_t len_ = 0;
    alignas(64) unsigned char buf_[CAP];  // whole cache lines for the block loads
};

}  // namespace kro_sim::fnv
