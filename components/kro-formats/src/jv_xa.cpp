/*
 * Decodes 4-bit XA ADPCM into 16-bit samples in three layouts: mono frames, mono frames mixed with
 * raw ones, and stereo blocks. Each coded sample goes through step, which adds a scaled code to a
 * prediction from the two previous samples held in XaHistory. The mono decoders take that history
 * from the caller and update it, so consecutive blocks of a channel must share it, while a stereo
 * block brings its own. On an error, samples appended so far stay in the output.
 */
#include "kro_formats/jv_xa.hpp"

#include <algorithm>

namespace kro_formats {

namespace {

// Weights of the last and the second-last sample in units of 1/256, which step removes with its
// shift by 8; 240 stands for 0.9375.
constexpr std::int32_t COEF[4][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};
// One header byte and 14 bytes of two codes each make 28 samples.
constexpr std::uint64_t MONO_FRAME = 15;
// One marker byte, two 16-bit history values and 28 samples of 16 bits: 1 + 4 + 56.
constexpr std::uint64_t RAW_FRAME = 61;
// Two header bytes, then 28 bytes that each hold one code per channel.
constexpr std::uint64_t STEREO_FRAME = 30;
constexpr std::uint64_t FRAME_SAMPLES = 28;

struct Predictor {
    std::int32_t c1;
    std::int32_t c2;
    int shift;
};

Predictor predictor(unsigned index, unsigned shift_code) {
    // The masks let callers pass a whole byte when only its low bits matter. The shift ranges from
    // 8 to 23.
    return {COEF[index & 3][0], COEF[index & 3][1], static_cast<int>(shift_code & 15) + 8};
}

// One sample from a 4-bit code; `round` is 128 or 0.
inline std::int16_t step(unsigned code, const Predictor& p, std::int32_t round, XaHistory& h) {
    // Moving the code to the top four bits makes the right shift extend its sign. Code 15 with
    // shift 8 gives -1048576, which is -4096 after the final shift by 8.
    const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(code & 15) << 28) >> p.shift;
    std::int32_t s = (t + p.c1 * h.cur + p.c2 * h.prev + round) >> 8;
    s = std::clamp<std::int32_t>(s, -32768, 32767);
    // The old value must move to prev before cur is replaced. The clamped sample is stored, so
    // later predictions build on what was output.
    h.prev = h.cur;
    h.cur = s;
    return static_cast<std::int16_t>(s);
}

// Requires a full 15-byte frame and n of at most 28; callers ensure both. The header's high nibble
// picks the weights, its low nibble the shift.
void decode_mono_frame(const std::uint8_t* frame, std::uint64_t n, std::int32_t round, XaHistory& h,
                       std::vector<std::int16_t>& out) {
    const Predictor p = predictor(frame[0] >> 4, frame[0]);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Samples 0 and 1 share frame[1], the high nibble first.
        const std::uint8_t b = frame[1 + i / 2];
        out.push_back(step(i % 2 == 0 ? b >> 4 : b & 15, p, round, h));
    }
}

inline std::int16_t be16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}

}  // namespace

Result<void> decode_xa_v1(Bytes bytes, std::uint64_t offset, std::uint64_t count, XaHistory& history,
                          std::vector<std::int16_t>& samples) {
    while (count > 0) {
        const std::uint64_t n = std::min(count, FRAME_SAMPLES);
        // A last frame of fewer than 28 samples must still be present in full.
        if (!fits(bytes.size(), offset, MONO_FRAME)) return out_of_data(offset, MONO_FRAME);
        decode_mono_frame(bytes.data() + offset, n, 128, history, samples);
        offset += MONO_FRAME;
        count -= n;
    }
    return {};
}

Result<void> decode_xa_v2(Bytes bytes, std::uint64_t offset, std::uint64_t count, XaHistory& history,
                          std::vector<std::int16_t>& samples) {
    while (count > 0) {
        const std::uint64_t n = std::min(count, FRAME_SAMPLES);
        if (offset >= bytes.size()) return out_of_data(offset, 1);
        // The first byte decides the frame's length, so it is read before the size check.
        if (bytes[offset] == 0xEE) {
            if (!fits(bytes.size(), offset, RAW_FRAME)) return out_of_data(offset, RAW_FRAME);
            const std::uint8_t* f = bytes.data() + offset;
            // A raw frame replaces the history with its own stored pair, so the next coded frame
            // does not depend on earlier ones.
            history.cur = be16(f + 1);
            history.prev = be16(f + 3);
            for (std::uint64_t i = 0; i < n; ++i) samples.push_back(be16(f + 5 + 2 * i));
            offset += RAW_FRAME;
        } else {
            if (!fits(bytes.size(), offset, MONO_FRAME)) return out_of_data(offset, MONO_FRAME);
            decode_mono_frame(bytes.data() + offset, n, 0, history, samples);
            offset += MONO_FRAME;
        }
        count -= n;
    }
    return {};
}

// Reads the sample count per channel at 8, both channels' little-endian history from 12 and the
// frames from 20, relative to the block.
Result<void> decode_xa_stereo_block(Bytes bytes, std::uint64_t block_offset,
                                    std::span<std::vector<std::int16_t>> channel_lists) {
    const std::uint64_t b = block_offset;
    auto count = read_u32(bytes, b + 8);
    if (!count) return std::unexpected(count.error());
    if (!fits(bytes.size(), b + 12, 8)) return out_of_data(b + 12, 8);
    std::uint64_t remaining = *count;
    if (remaining == 0 || channel_lists.empty()) return {};
    const std::uint8_t* hist = bytes.data() + b + 12;
    auto le16 = [](const std::uint8_t* p) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    };
    XaHistory left{le16(hist), le16(hist + 2)};
    XaHistory right{le16(hist + 4), le16(hist + 6)};
    std::vector<std::int16_t>& out_l = channel_lists[0];
    std::vector<std::int16_t>* out_r = channel_lists.size() > 1 ? &channel_lists[1] : nullptr;
    std::uint64_t offset = b + 20;
    while (remaining > 0) {
        if (!fits(bytes.size(), offset, STEREO_FRAME)) return out_of_data(offset, STEREO_FRAME);
        const std::uint8_t* f = bytes.data() + offset;
        const std::uint64_t n = std::min(remaining, FRAME_SAMPLES);
        // The high nibbles of both header bytes belong to the left channel, the low ones to the
        // right.
        const Predictor pl = predictor(f[0] >> 4, f[1] >> 4);
        const Predictor pr = predictor(f[0], f[1]);
        for (std::uint64_t i = 0; i < n; ++i) out_l.push_back(step(f[2 + i] >> 4, pl, 128, left));
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int16_t s = step(f[2 + i] & 15, pr, 128, right);
            if (out_r) out_r->push_back(s);
        }
        offset += STEREO_FRAME;
        remaining -= n;
    }
    return {};
}

}  // namespace kro_formats
