/*
 * Produces RefPack streams in two ways that share the same header and command emitters.
 * refpack_compress searches the input greedily for earlier matches through hash chains, while
 * RefpackBuilder lets a caller spell out each command by hand. Literals that precede a copy go out
 * as runs of four or more bytes, and the last 0 to 3 ride along with the copy or stop command. The
 * emitters don't check their arguments, so both callers must keep within each command's ranges.
 */
#include "kro_testkit/refpack_writer.hpp"

#include <algorithm>
#include <cassert>

namespace kro_testkit {

namespace {

// Either of the bits 0x80 and 0x04 selects 4-byte size fields.
std::size_t size_width(std::uint8_t flags) { return (flags & 0x84) != 0 ? 4 : 3; }

// Writes the low width bytes, highest first; a width of 3 drops the top byte.
void put_be(std::vector<std::uint8_t>& out, std::uint32_t v, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void header(std::vector<std::uint8_t>& out, std::uint8_t flags, std::uint32_t unpacked, std::uint32_t packed) {
    const std::size_t w = size_width(flags);
    out.push_back(flags);
    out.push_back(0xFB);
    // The packed size is present only when bit 0x01 is set and bit 0x04 is clear, and it precedes
    // the unpacked size.
    if ((flags & 0x05) == 0x01) put_be(out, packed, w);
    put_be(out, unpacked, w);
}

// Two bytes hold a 10-bit distance, a 3-bit length and the literal count. Length 5, distance 300
// and 2 literals give 0x2A 0x2B: 299 is 0x12B, and its top bits go to bits 5 and 6.
void emit_copy2(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> lits, unsigned len, unsigned dist) {
    const unsigned d = dist - 1;
    out.push_back(static_cast<std::uint8_t>(((d >> 3) & 0x60) | ((len - 3) << 2) | lits.size()));
    out.push_back(static_cast<std::uint8_t>(d & 0xFF));
    append(out, lits);
}

// Three bytes, with 6 bits of length and 14 of distance: length 20, distance 5000 and 1 literal
// give 0x90 0x53 0x87.
void emit_copy3(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> lits, unsigned len, unsigned dist) {
    const unsigned d = dist - 1;
    out.push_back(static_cast<std::uint8_t>(0x80 | (len - 4)));
    out.push_back(static_cast<std::uint8_t>((lits.size() << 6) | (d >> 8)));
    out.push_back(static_cast<std::uint8_t>(d & 0xFF));
    append(out, lits);
}

// Four bytes, with 10 bits of length and 17 of distance. Bit 16 of the distance goes to bit 4 of
// the first byte, and the length's top two bits to bits 2 and 3.
void emit_copy4(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> lits, unsigned len, unsigned dist) {
    const unsigned d = dist - 1;
    const unsigned l = len - 5;
    out.push_back(static_cast<std::uint8_t>(0xC0 | ((d >> 12) & 0x10) | ((l >> 6) & 0x0C) | lits.size()));
    out.push_back(static_cast<std::uint8_t>((d >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(d & 0xFF));
    out.push_back(static_cast<std::uint8_t>(l & 0xFF));
    append(out, lits);
}

// Takes 4 to 112 bytes in multiples of 4. The longest run gives 0xFB; 116 would give 0xFC, which
// is a stop command.
void emit_literals(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> lits) {
    out.push_back(static_cast<std::uint8_t>(0xE0 | ((lits.size() - 4) >> 2)));
    append(out, lits);
}

constexpr std::size_t WINDOW = 131072;
constexpr unsigned MAX_LEN = 1028;
// Bounds the search time on repetitive input, at the cost of missing some longer matches.
constexpr int CHAIN_DEPTH = 32;
constexpr std::size_t HASH_BITS = 16;

// Reads three bytes, which the caller must ensure exist. Collisions do no harm, since candidates
// are compared byte by byte.
std::uint32_t hash3(const std::uint8_t* p) {
    const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

// The shortest copy each distance allows.
unsigned min_length(std::size_t dist) { return dist <= 1024 ? 3 : dist <= 16384 ? 4 : 5; }

}  // namespace

std::vector<std::uint8_t> refpack_compress(std::span<const std::uint8_t> data, const RefpackOptions& options) {
    std::vector<std::uint8_t> out;
    header(out, options.flags, options.announced_size.value_or(static_cast<std::uint32_t>(data.size())), 0);
    const std::size_t header_len = out.size();

    // head holds the newest position for each hash, and prev links a position to the one before it
    // with the same hash. prev is a ring of WINDOW slots, so old links get overwritten; -1 ends a
    // chain.
    std::vector<std::int64_t> head(std::size_t{1} << HASH_BITS, -1);
    std::vector<std::int64_t> prev(WINDOW, -1);
    const std::size_t n = data.size();
    std::size_t lit_start = 0;  // first pending literal
    std::size_t pos = 0;

    auto insert = [&](std::size_t i) {
        if (i + 3 > n) return;
        const std::uint32_t h = hash3(&data[i]);
        prev[i % WINDOW] = head[h];
        head[h] = static_cast<std::int64_t>(i);
    };
    // Pending literals beyond the last 0..3 go out as runs.
    auto flush_runs = [&](std::size_t upto) {
        while (upto - lit_start >= 4) {
            // With 230 bytes pending this writes runs of 112, 112 and 4, leaving 2.
            const std::size_t run = std::min<std::size_t>(112, (upto - lit_start) & ~std::size_t{3});
            emit_literals(out, data.subspan(lit_start, run));
            lit_start += run;
        }
    };

    while (pos < n) {
        unsigned best_len = 0;
        std::size_t best_dist = 0;
        if (pos + 3 <= n) {
            std::int64_t cand = head[hash3(&data[pos])];
            const std::size_t limit = std::min<std::size_t>(MAX_LEN, n - pos);
            for (int depth = 0; cand >= 0 && depth < CHAIN_DEPTH; ++depth) {
                const auto c = static_cast<std::size_t>(cand);
                const std::size_t dist = pos - c;
                // Candidates only get older along the chain, so the rest are out of reach too.
                if (dist > WINDOW) break;
                unsigned len = 0;
                while (len < limit && data[c + len] == data[pos + len]) ++len;
                // Three equal bytes at distance 2000 are refused, as no command can encode them.
                // On equal lengths the nearer match stays.
                if (len >= min_length(dist) && len > best_len) {
                    best_len = len;
                    best_dist = dist;
                    if (len == limit) break;
                }
                const std::int64_t next = prev[c % WINDOW];
                // A link must lead to an older position; following one that doesn't could loop.
                if (next >= cand) break;  // overwritten slot
                cand = next;
            }
        }
        if (best_len == 0) {
            // The byte stays pending as a literal but is indexed, so later data can match it.
            insert(pos);
            ++pos;
            continue;
        }
        // Leaves at most three pending literals, which is what a copy command can carry.
        flush_runs(pos);
        const auto lits = data.subspan(lit_start, pos - lit_start);
        const auto dist = static_cast<unsigned>(best_dist);
        // Picks the shortest command that fits: length 11 at distance 100 needs the three-byte
        // form. min_length has already ruled out lengths below each form's minimum.
        if (best_len <= 10 && dist <= 1024) emit_copy2(out, lits, best_len, dist);
        else if (best_len <= 67 && dist <= 16384) emit_copy3(out, lits, best_len, dist);
        else emit_copy4(out, lits, best_len, dist);
        // Positions inside the match are indexed too, so later matches can start there.
        for (std::size_t i = 0; i < best_len; ++i) insert(pos + i);
        pos += best_len;
        lit_start = pos;
    }
    flush_runs(n);
    // Leftover literals force a stop command even when options.stop is off, since nothing else can
    // carry fewer than four.
    if (options.stop || lit_start < n) out.push_back(static_cast<std::uint8_t>(0xFC | (n - lit_start)));
    append(out, data.subspan(lit_start));

    if ((options.flags & 0x05) == 0x01) {
        // Fill in the packed size (the stream's length after the header).
        const std::size_t w = size_width(options.flags);
        const auto packed = static_cast<std::uint32_t>(out.size() - header_len);
        // The field sits right after the two leading bytes and was written as zero until the
        // length was known.
        for (std::size_t i = 0; i < w; ++i) out[2 + i] = static_cast<std::uint8_t>(packed >> (8 * (w - 1 - i)));
    }
    return out;
}

// Both sizes are taken as given and not compared with what is added later, so a stream can
// announce wrong ones.
RefpackBuilder::RefpackBuilder(std::uint8_t flags, std::uint32_t unpacked, std::uint32_t packed) {
    header(out_, flags, unpacked, packed);
}

RefpackBuilder& RefpackBuilder::literals(std::span<const std::uint8_t> bytes) {
    // The ranges here and below match the bit fields of each command. Builds with NDEBUG drop the
    // checks, and values out of range would then corrupt neighbouring fields.
    assert(bytes.size() >= 4 && bytes.size() <= 112 && bytes.size() % 4 == 0);
    emit_literals(out_, bytes);
    return *this;
}
RefpackBuilder& RefpackBuilder::copy2(std::span<const std::uint8_t> lits, unsigned length, unsigned distance) {
    assert(lits.size() <= 3 && length >= 3 && length <= 10 && distance >= 1 && distance <= 1024);
    emit_copy2(out_, lits, length, distance);
    return *this;
}
RefpackBuilder& RefpackBuilder::copy3(std::span<const std::uint8_t> lits, unsigned length, unsigned distance) {
    assert(lits.size() <= 3 && length >= 4 && length <= 67 && distance >= 1 && distance <= 16384);
    emit_copy3(out_, lits, length, distance);
    return *this;
}
RefpackBuilder& RefpackBuilder::copy4(std::span<const std::uint8_t> lits, unsigned length, unsigned distance) {
    assert(lits.size() <= 3 && length >= 5 && length <= 1028 && distance >= 1 && distance <= 131072);
    emit_copy4(out_, lits, length, distance);
    return *this;
}
RefpackBuilder& RefpackBuilder::stop(std::span<const std::uint8_t> lits) {
    assert(lits.size() <= 3);
    out_.push_back(static_cast<std::uint8_t>(0xFC | lits.size()));
    append(out_, lits);
    return *this;
}
// Appends bytes unchecked, for sequences the other methods can't express.
RefpackBuilder& RefpackBuilder::raw(std::span<const std::uint8_t> bytes) {
    append(out_, bytes);
    return *this;
}

}  // namespace kro_testkit
