#include "kro_formats/refpack.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KRO_REFPACK_SHUFFLE 1
#endif

namespace kro_formats::refpack {

namespace {

// The most output one input byte can give: a four-byte command copies up to 1028.
constexpr std::uint64_t MAX_EXPANSION = 257;

// Copies may write up to this many bytes past their end (whole 16-byte
// chunks); the buffer keeps that much room beyond the write position.
constexpr std::size_t SLACK = 32;
// The buffer's size runs this far ahead of the write position, so growing it
// zero-fills bytes that are overwritten while still in the cache.
constexpr std::size_t STEP = std::size_t{1} << 16;

void copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }

// Output buffer with a write position; grows past the announced size when a
// stream overruns it (the final size check reports that).
class Output {
public:
    explicit Output(std::size_t reserve) { buf_.reserve(reserve + SLACK); }

    std::size_t size() const { return pos_; }

    // Room for n bytes plus the copies' slack at the write position.
    std::uint8_t* make_room(std::size_t n) {
        if (buf_.size() - pos_ < n + SLACK) {
            const std::size_t need = pos_ + n + SLACK;
            std::size_t next = std::max(need, std::min(buf_.capacity(), pos_ + STEP));
            if (next > buf_.capacity()) next = std::max(need, buf_.capacity() * 2);
            buf_.resize(next);
        }
        return buf_.data() + pos_;
    }
    void commit(std::size_t n) { pos_ += n; }

    std::vector<std::uint8_t> take() {
        buf_.resize(pos_);
        return std::move(buf_);
    }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
};

#ifdef KRO_REFPACK_SHUFFLE
// Byte j of a pattern of period d is byte j % d of its first period.
struct PatternMasks {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 16> masks{};
    constexpr PatternMasks() {
        for (std::size_t d = 1; d < 16; ++d)
            for (std::size_t j = 0; j < 16; ++j) masks[d][j] = static_cast<std::uint8_t>(j % d);
    }
};
constexpr PatternMasks PATTERN_MASKS;

// The 16 bytes from `src` repeating its first `distance` (1 to 15) bytes.
[[gnu::target("ssse3")]] void pattern_ssse3(const std::uint8_t* src, std::size_t distance, std::uint8_t* out) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(PATTERN_MASKS.masks[distance].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(first, mask));
}

bool has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#endif

// The 16 bytes from `src` repeating its first `distance` (1 to 15) bytes;
// reads 16 bytes from `src` where it can shuffle them.
void pattern16(const std::uint8_t* src, std::size_t distance, std::uint8_t* out, [[maybe_unused]] bool shuffle) {
#ifdef KRO_REFPACK_SHUFFLE
    if (shuffle) return pattern_ssse3(src, distance, out);
#endif
    std::uint8_t pattern[16];
    for (std::size_t j = 0, k = 0; j < 16; ++j) {
        pattern[j] = src[k];
        if (++k == distance) k = 0;
    }
    copy16(out, pattern);
}

// out[i] = out[i - distance] for i in [0, length), the result of copying one
// byte at a time; writes whole 16-byte chunks, so up to 15 bytes past the end.
void copy_match(std::uint8_t* dst, std::size_t distance, std::size_t length, bool shuffle) {
    const std::uint8_t* src = dst - distance;
    if (distance >= 16) {
        // Every chunk's source lies before the chunk. Two chunks whatever
        // the length: most copies are that short.
        copy16(dst, src);
        copy16(dst + 16, src + 16);
        for (std::size_t i = 32; i < length; i += 16) copy16(dst + i, src + i);
        return;
    }
    // A short pattern: write its first 16 bytes from the pattern itself, then
    // copy whole chunks from a multiple of the distance of at least 16 back,
    // where the output repeats with that period.
    pattern16(src, distance, dst, shuffle);
    const std::size_t period = distance * ((16 + distance - 1) / distance);
    copy16(dst + 16, dst + 16 - period);
    for (std::size_t i = 32; i < length; i += 16) copy16(dst + i, dst + i - period);
}

}  // namespace

Result<std::vector<std::uint8_t>> decompress(Bytes in) {
    const std::size_t n = in.size();
    if (n < 2 || in[1] != 0xFB)
        return fail(fmt::format("not RefPack (header {})", hex_list(in.first(std::min<std::size_t>(n, 2)))));

    const std::uint8_t flags = in[0];
    const std::size_t width = (flags & 0x84) != 0 ? 4 : 3;
    const std::size_t size_at = (flags & 0x05) == 0x01 ? 2 + width : 2;
    const std::size_t header = size_at + width;
    if (n < header) return out_of_data(size_at, width);
    std::uint64_t unpacked = 0;
    for (std::size_t i = 0; i < width; ++i) unpacked = (unpacked << 8) | in[size_at + i];

    // Reserve the announced size, but never more than the input could produce.
    const std::uint64_t bound = static_cast<std::uint64_t>(n - header) * MAX_EXPANSION;
    Output out(static_cast<std::size_t>(std::min(unpacked, bound)));

    const std::uint8_t* p = in.data();
    std::size_t ip = header;
#ifdef KRO_REFPACK_SHUFFLE
    const bool shuffle = has_ssse3();
#else
    const bool shuffle = false;
#endif
    while (ip < n) {
        const std::uint8_t b0 = p[ip];
        std::size_t cmd_len = 1;
        if (b0 < 0x80) cmd_len = 2;
        else if (b0 < 0xC0) cmd_len = 3;
        else if (b0 < 0xE0) cmd_len = 4;
        // Command bytes are checked in order, so the first missing one is at n.
        if (n - ip < cmd_len) return out_of_data(n, 1);

        std::size_t literals = 0;
        std::size_t length = 0;
        std::size_t distance = 0;
        bool stop = false;
        if (b0 < 0x80) {
            const std::uint8_t b1 = p[ip + 1];
            literals = b0 & 0x03;
            length = ((b0 >> 2) & 0x07) + 3;
            distance = (static_cast<std::size_t>(b0 & 0x60) << 3) + b1 + 1;
        } else if (b0 < 0xC0) {
            const std::uint8_t b1 = p[ip + 1];
            const std::uint8_t b2 = p[ip + 2];
            literals = b1 >> 6;
            length = (b0 & 0x3F) + 4;
            distance = (static_cast<std::size_t>(b1 & 0x3F) << 8) + b2 + 1;
        } else if (b0 < 0xE0) {
            const std::uint8_t b1 = p[ip + 1];
            const std::uint8_t b2 = p[ip + 2];
            const std::uint8_t b3 = p[ip + 3];
            literals = b0 & 0x03;
            length = (static_cast<std::size_t>(b0 & 0x0C) << 6) + b3 + 5;
            distance = (static_cast<std::size_t>(b0 & 0x10) << 12) + (static_cast<std::size_t>(b1) << 8) + b2 + 1;
        } else if (b0 < 0xFC) {
            literals = (static_cast<std::size_t>(b0 & 0x1F) << 2) + 4;
        } else {
            literals = b0 & 0x03;
            stop = true;
        }
        ip += cmd_len;

        if (n - ip < literals) return out_of_data(ip, literals);
        if (distance > out.size() + literals && length != 0)
            return fail(fmt::format("back-reference {} before start of output", distance));

        std::uint8_t* dst = out.make_room(literals + length);
        if (literals != 0) {
            // Whole chunks where the input has them, which the slack absorbs.
            if (literals <= 16 && n - ip >= 16) {
                copy16(dst, p + ip);
            } else if (n - ip >= 128) {
                for (std::size_t i = 0; i < literals; i += 16) copy16(dst + i, p + ip + i);
            } else {
                std::memcpy(dst, p + ip, literals);
            }
        }
        ip += literals;
        dst += literals;
        if (length != 0) copy_match(dst, distance, length, shuffle);
        out.commit(literals + length);
        if (stop) break;
    }

    if (out.size() != unpacked)
        return fail(fmt::format("RefPack size mismatch: got {}, header says {}", out.size(), unpacked));
    return out.take();
}

}  // namespace kro_formats::refpack
