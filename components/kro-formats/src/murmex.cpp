/*
 * Decodes a bit stream into frames of 432 samples by linear prediction. Each frame reads 12
 * reflection coefficients, then four subframes of 108 excitation values, each mixed with an
 * earlier stretch of the excitation. The result is then filtered in place in buffer. MurmexState
 * carries the gains, coefficients, filter memory and excitation history from one frame to the
 * next, so frames must be decoded in stream order with the same state. MurmexBits supplies zeros
 * after the end of the data, so running out is not reported as an error.
 */
#include "kro_formats/murmex.hpp"

#include <algorithm>
#include <string_view>

namespace kro_formats {

// Takes the low bits first. The refill at the end leaves at least 8 bits buffered, which is why n
// may be up to 8 without a check: from 8 bits, read(1) leaves 7 and fetches to 15. As a result
// position runs ahead of the bits actually consumed.
std::uint32_t MurmexBits::read(unsigned n) {
    auto fetch = [this] {
        const std::uint32_t byte = position < data.size() ? data[position] : 0;
        bit_buffer |= byte << bit_count;
        bit_count += 8;
        ++position;
    };
    if (bit_count == 0) fetch();
    const std::uint32_t v = bit_buffer & ((1u << n) - 1);
    bit_buffer >>= n;
    bit_count -= n;
    if (bit_count <= 7) fetch();
    return v;
}

// Consumes no bits. Only the very first use finds the buffer empty, since read() always refills.
std::uint32_t MurmexBits::peek8() {
    if (bit_count == 0) {
        bit_buffer = position < data.size() ? data[position] : 0;
        bit_count = 8;
        ++position;
    }
    return bit_buffer & 0xFF;
}

namespace {

// Odd-symmetric table: entry 64 - i is minus entry i.
constexpr float RC_HALF[33] = {
    0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f,
    -0.958085f, -0.951637f, -0.930754f, -0.90496f,  -0.879167f, -0.853373f, -0.827579f,
    -0.801786f, -0.775992f, -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f,
    -0.56746f,  -0.515873f, -0.464286f, -0.412698f, -0.361111f, -0.309524f, -0.257937f,
    -0.206349f, -0.154762f, -0.103175f, -0.051587f, 0.0f,
};

constexpr std::array<float, 64> make_rc_table() {
    std::array<float, 64> t{};
    for (int i = 0; i <= 32; ++i) t[i] = RC_HALF[i];
    // For example, entry 63 becomes +0.996776 from entry 1, and entry 33 becomes +0.051587 from
    // entry 31.
    for (int i = 33; i < 64; ++i) t[i] = -RC_HALF[64 - i];
    return t;
}
constexpr std::array<float, 64> RC_TABLE = make_rc_table();

enum class Kind : std::uint8_t { Value, LargePulse, ZeroRun };

struct Code {
    std::string_view bits;  // in reading order
    Kind kind;
    std::int8_t value;
    // The model for the following symbol: 1 after a magnitude of 2 or more, 0 after smaller values
    // and zero runs.
    std::uint8_t next;
};

constexpr Code MODEL0[] = {
    {"00", Kind::Value, 0, 0},        {"01", Kind::Value, -1, 0},       {"10", Kind::Value, 1, 0},
    {"1100", Kind::Value, -2, 1},     {"1101", Kind::Value, 2, 1},      {"11100", Kind::Value, -3, 1},
    {"11101", Kind::Value, 3, 1},     {"111100", Kind::Value, -4, 1},   {"111101", Kind::Value, 4, 1},
    {"1111100", Kind::Value, -5, 1},  {"1111101", Kind::Value, 5, 1},   {"11111100", Kind::Value, -6, 1},
    {"11111101", Kind::Value, 6, 1},  {"11111110", Kind::LargePulse, 0, 1},
    {"11111111", Kind::ZeroRun, 0, 0},
};
constexpr Code MODEL1[] = {
    {"00", Kind::Value, 0, 0},       {"010", Kind::Value, -1, 0},     {"011", Kind::Value, 1, 0},
    {"100", Kind::Value, -2, 1},     {"101", Kind::Value, 2, 1},      {"1100", Kind::Value, -3, 1},
    {"1101", Kind::Value, 3, 1},     {"11100", Kind::Value, -4, 1},   {"11101", Kind::Value, 4, 1},
    {"111100", Kind::Value, -5, 1},  {"111101", Kind::Value, 5, 1},   {"1111100", Kind::Value, -6, 1},
    {"1111101", Kind::Value, 6, 1},  {"1111110", Kind::LargePulse, 0, 1},
    {"1111111", Kind::ZeroRun, 0, 0},
};

struct Entry {
    Kind kind = Kind::Value;
    std::int8_t value = 0;
    std::uint8_t next = 0;
    std::uint8_t length = 0;
};
using Lookup = std::array<Entry, 256>;

// Entry e holds the code whose bits match e from bit 0 upward.
template <std::size_t N>
constexpr Lookup make_lookup(const Code (&codes)[N]) {
    Lookup t{};
    for (unsigned e = 0; e < 256; ++e) {
        for (const Code& c : codes) {
            bool match = true;
            // The first bit read is bit 0 of the index. "1100" needs the low four bits to be 0011,
            // so in MODEL0 the 16 entries 0x03, 0x13 up to 0xF3 all give -2.
            for (std::size_t q = 0; q < c.bits.size(); ++q)
                if (((e >> q) & 1u) != static_cast<unsigned>(c.bits[q] - '0')) match = false;
            if (match) {
                t[e] = {c.kind, c.value, c.next, static_cast<std::uint8_t>(c.bits.size())};
                break;
            }
        }
    }
    return t;
}
constexpr Lookup LOOKUP[2] = {make_lookup(MODEL0), make_lookup(MODEL1)};
// Proves that every byte starts with some code; a length of 0 would consume no bits.
static_assert(std::ranges::all_of(LOOKUP[0], [](const Entry& e) { return e.length > 0; }));
static_assert(std::ranges::all_of(LOOKUP[1], [](const Entry& e) { return e.length > 0; }));

constexpr int SUB = 108;  // excitation positions per subframe
constexpr int E_START = 5;

// Fills E[start + i] for i = 0, stride, ... below 108.
void decode_excitation(MurmexBits& bits, bool multi_pulse, float* e, int start, int stride) {
    if (!multi_pulse) {
        for (int i = 0; i < SUB; i += stride) {
            float v = 0.0f;
            // Two-bit pulses: 0 alone is silence, 1 then 1 is +2, 1 then 0 is -2.
            if (bits.read(1)) v = bits.read(1) ? 2.0f : -2.0f;
            e[start + i] = v;
        }
        return;
    }
    unsigned model = 0;
    int i = 0;
    while (i < SUB) {
        const Entry c = LOOKUP[model][bits.peek8()];
        // peek8 looked at 8 bits, but only the code's own length is consumed.
        bits.read(c.length);
        switch (c.kind) {
            case Kind::Value:
                e[start + i] = static_cast<float>(c.value);
                i += stride;
                break;
            case Kind::ZeroRun: {
                // Runs span 7 to 70 positions and are cut at the end of the subframe: at i = 60
                // with stride 1, a run of 70 becomes 48.
                int count = 7 + static_cast<int>(bits.read(6));
                if (i + count * stride > SUB) count = (SUB - i) / stride;
                for (int z = 0; z < count; ++z, i += stride) e[start + i] = 0.0f;
                break;
            }
            case Kind::LargePulse: {
                // Unary run; past the end of the data the bits are 0, so it stops.
                std::uint64_t x = 7;
                while (bits.read(1)) ++x;
                const float v = static_cast<float>(x);
                // The sign bit follows the 0 that ends the run: bits 1, 1, 0, 1 give +9.
                e[start + i] = bits.read(1) ? v : -v;
                i += stride;
                break;
            }
        }
        model = c.next;
    }
}

// Step-up recursion from reflection to predictor coefficients a[1..12].
std::array<float, 13> predictor(const std::array<float, 12>& rc) {
    std::array<float, 13> a{};
    for (int m = 1; m <= 12; ++m) {
        const float k = rc[m - 1];
        // The copy is needed because a[i] and a[m - i] are computed from each other's old values.
        // With rc starting 0.5, 0.2, order 1 gives a[1] = 0.5 and order 2 gives a[1] = 0.6, a[2] =
        // 0.2.
        std::array<float, 13> prev = a;
        for (int i = 1; i < m; ++i) a[i] = prev[i] + k * prev[m - i];
        a[m] = k;
    }
    return a;
}

// Filters x in place. mem holds the last 12 outputs, newest first, and carries over between calls,
// so the pieces of a frame join without a break.
void synthesise(const std::array<float, 12>& rc, std::array<float, 12>& mem, float* x, int n) {
    const std::array<float, 13> a = predictor(rc);
    for (int s = 0; s < n; ++s) {
        float y = x[s];
        for (int k = 1; k <= 12; ++k) y = y - a[k] * mem[k - 1];
        for (int k = 11; k > 0; --k) mem[k] = mem[k - 1];
        mem[0] = y;
        x[s] = y;
    }
}

}  // namespace

void MurmexState::decode_frame(MurmexBits& bits) {
    // The stream header is read once, ahead of the first frame: 15 bits that set the mode, the
    // threshold and a geometric series of gains.
    if (!header_read) {
        reduced_band = bits.read(1) != 0;
        threshold = 32 - bits.read(4);
        gains[0] = static_cast<float>(8 * bits.read(4) + 8);
        const float ratio = static_cast<float>(bits.read(6)) * 0.001f + 1.04f;
        for (std::size_t i = 1; i < gains.size(); ++i) gains[i] = gains[i - 1] * ratio;
        header_read = true;
    }

    std::array<float, 12> delta{};
    bool multi_pulse = false;
    for (int j = 0; j < 12; ++j) {
        // The later coefficients use 5 bits and the middle of the table, entries 16 to 47, where
        // magnitudes stay at or below 0.750198.
        const std::uint32_t index = j < 4 ? bits.read(6) : 16 + bits.read(5);
        if (j == 0) multi_pulse = index < threshold;
        // A quarter of the way to the new target; the four steps at the end of the frame add up to
        // the whole move.
        delta[j] = (RC_TABLE[index] - rc[j]) * 0.25f;
    }

    // 108 positions with 5 zeros on either side, so the interpolation below can reach p - 5 and p
    // + 5 at the edges.
    std::array<float, 118> e{};
    float* out = buffer.data() + HISTORY;
    for (int s = 0; s < 4; ++s) {
        const int lag = static_cast<int>(bits.read(8));
        const float pitch_gain = static_cast<float>(bits.read(4)) / 15.0f;
        float fixed_gain = gains[bits.read(6)];
        if (!reduced_band) {
            decode_excitation(bits, multi_pulse, e.data(), E_START, 1);
        } else {
            const int align = static_cast<int>(bits.read(1));
            const bool zero = bits.read(1) != 0;
            decode_excitation(bits, multi_pulse, e.data(), E_START + align, 2);
            for (int m = 0; m < 54; ++m) {
                const int p = E_START + (1 - align) + 2 * m;
                // The offsets are all odd, so this reads only decoded positions or padding and
                // never a value filled in by this loop.
                e[p] = zero ? 0.0f
                            : 0.59738594f * (e[p - 1] + e[p + 1]) - 0.11459156f * (e[p - 3] + e[p + 3]) +
                                  0.01803268f * (e[p - 5] + e[p + 5]);
            }
            if (!zero) fixed_gain = fixed_gain * 0.5f;
        }
        for (int j = 0; j < SUB; ++j) {
            const int n = SUB * s + j;
            // Clamped to the buffer start: at n = 0 a lag of 255 would give -39.
            const int src = std::max(0, 216 + n - lag);
            out[n] = fixed_gain * e[E_START + j] + pitch_gain * buffer[src];
        }
    }

    // Must come before the filtering: the history has to hold the excitation, which synthesise
    // overwrites with its output.
    std::copy(buffer.begin() + FRAME, buffer.end(), buffer.begin());

    constexpr int STEPS[4][2] = {{0, 12}, {12, 12}, {24, 12}, {36, 396}};
    // The coefficients glide over the first 36 samples and then stay fixed for the remaining 396.
    for (const auto& [start, len] : STEPS) {
        for (int j = 0; j < 12; ++j) rc[j] += delta[j];
        synthesise(rc, synth_memory, out + start, len);
    }
}

}  // namespace kro_formats
