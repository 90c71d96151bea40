/*
 * Builds audio test data in memory: tagged headers, block streams, sound banks, XA-coded samples
 * and bit-packed Murmex frames. `pt_header` supplies the tag list that both the stream constructor
 * and `bnk_bank` embed. `StreamWriter` appends to one buffer, so the order of calls is the order
 * of the blocks. The two XA encoders also return the samples that a decoder should produce, found
 * by running a decoder model inside the search. The Murmex functions share the caller's
 * `BitWriter` and write no padding between parts, so header, coefficients and subframes must be
 * written in that order.
 */
#include "kro_testkit/audio_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> pt_header(std::span<const PtTag> tags) {
    ByteWriter w;
    w.raw("PT").u16(0);
    for (const PtTag& t : tags) {
        int size = t.size;
        // A negative size asks for the shortest width that holds the value: 0x1234 takes two
        // bytes, and 0 still takes one. Testing `size < 8` first keeps the shift at 56 bits or
        // less.
        if (size < 0) {
            size = 1;
            while (size < 8 && (t.value >> (8 * size)) != 0) ++size;
        }
        w.u8(t.tag).u8(static_cast<std::uint8_t>(size));
        // Bytes go out most significant first. A given size above 8 is padded with leading zeros,
        // and one that is too small drops the high bytes: 0x1234 at size 4 gives 00 00 12 34, at
        // size 1 just 34.
        for (int i = size - 1; i >= 0; --i) w.u8(i < 8 ? static_cast<std::uint8_t>(t.value >> (8 * i)) : 0);
    }
    w.u8(0xFF);
    return w.bytes;
}

StreamWriter::StreamWriter(std::span<const PtTag> tags) {
    ByteWriter w;
    // The size is unknown until the tags are written and padded, so a zero holds its place at
    // offset 4. The patched value counts the id, the size field itself and the padding.
    w.tag("SCHl").u32(0).raw(pt_header(tags)).align(4);
    w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
    bytes = std::move(w.bytes);
}

StreamWriter& StreamWriter::block(std::string_view id, std::span<const std::uint8_t> payload,
                                  std::optional<std::uint32_t> size_field) {
    ByteWriter w;
    // The default size includes the 8 bytes of id and size, so a 10-byte payload declares 18. A
    // given `size_field` changes the declared number while the payload is still written whole.
    w.tag(id).u32(size_field.value_or(static_cast<std::uint32_t>(8 + payload.size()))).raw(payload);
    bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
    return *this;
}

StreamWriter& StreamWriter::scdl_table(std::uint32_t samples, const std::vector<std::vector<std::uint8_t>>& channels) {
    ByteWriter w;
    w.u32(samples);
    // Offsets count from the end of the offset table, not from the start of the block: channels of
    // 10 and 20 bytes get offsets 0 and 10.
    std::uint32_t at = 0;
    for (const auto& c : channels) {
        w.u32(at);
        at += static_cast<std::uint32_t>(c.size());
    }
    for (const auto& c : channels) w.raw(c);
    return block("SCDl", w.bytes);
}

// Puts the caller's bytes straight after the sample count, with no offset table, so the body can
// have a layout that `scdl_table` would not produce.
StreamWriter& StreamWriter::scdl_raw(std::uint32_t samples, std::span<const std::uint8_t> body) {
    ByteWriter w;
    w.u32(samples).raw(body);
    return block("SCDl", w.bytes);
}

StreamWriter& StreamWriter::end() { return block("SCEl", {}); }

// The bank is a 20-byte head, one 32-bit slot per sound, the headers of the non-empty sounds, then
// their data. Headers hold data offsets and the data follows the headers, so positions are
// measured first and the bytes written in a second round.
std::vector<std::uint8_t> bnk_bank(std::span<const BankEntry> sounds, std::uint8_t version) {
    static constexpr std::uint8_t OFFSET_TAGS[6] = {0x88, 0x89, 0x94, 0x95, 0xA2, 0xA3};
    auto header_for = [](const BankEntry& e, const std::vector<std::uint32_t>& offsets) {
        std::vector<PtTag> tags = e.tags;
        // `offset_tags` can leave channels without an offset tag, but their data is still placed
        // and written. The tag table has six entries, so `n` must not exceed 6.
        const std::size_t n = std::min(e.offset_tags.value_or(e.data.size()), e.data.size());
        for (std::size_t c = 0; c < n; ++c) tags.push_back({OFFSET_TAGS[c], offsets.at(c), 4});
        return pt_header(tags);
    };
    // First pass with placeholder offsets: every offset tag is 4 bytes wide.
    std::uint64_t pos = 20 + 4 * sounds.size();
    std::vector<std::uint64_t> header_at(sounds.size());
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (sounds[i].empty) continue;
        header_at[i] = pos;
        pos += header_for(sounds[i], std::vector<std::uint32_t>(sounds[i].data.size(), 0)).size();
    }
    std::vector<std::vector<std::uint32_t>> data_at(sounds.size());
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (sounds[i].empty) continue;
        for (const auto& d : sounds[i].data) {
            // Data offsets count from the start of the bank, unlike the header slots written
            // below.
            data_at[i].push_back(static_cast<std::uint32_t>(pos));
            pos += d.size();
        }
    }
    ByteWriter w;
    w.tag("BNKl").u8(version).u8(0).u16(static_cast<std::uint16_t>(sounds.size())).zeros(12);
    // A slot stores the distance from itself to its header. With two sounds the first header is at
    // 28 and slot 0 at 20, so slot 0 holds 8. Zero marks an empty sound, which keeps its slot but
    // has no header or data.
    for (std::size_t i = 0; i < sounds.size(); ++i)
        w.u32(sounds[i].empty ? 0 : static_cast<std::uint32_t>(header_at[i] - (20 + 4 * i)));
    for (std::size_t i = 0; i < sounds.size(); ++i)
        if (!sounds[i].empty) w.raw(header_for(sounds[i], data_at[i]));
    // This must visit sounds and channels in the order used to fill `data_at`, with no padding, or
    // the offsets already in the headers would be wrong.
    for (const auto& s : sounds)
        if (!s.empty)
            for (const auto& d : s.data) w.raw(d);
    return w.bytes;
}

namespace {

// Weights for the last sample and the one before it, in 1/256 units: 240 means 0.9375.
constexpr std::int32_t COEF[4][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};

struct XaHist {
    std::int32_t cur = 0;
    std::int32_t prev = 0;
};

// Decoder model: one sample from code n (-8..7 as 4 bits).
std::int32_t xa_sample(int code, int index, int shift, bool rounding, XaHist& h) {
    // Moving the 4 bits to the top of the word lets the signed right shift extend the sign. Code
    // 15 at shift 8 becomes -1048576, which is -4096 after the final shift by 8.
    const std::int32_t t = static_cast<std::int32_t>(static_cast<std::uint32_t>(code & 15) << 28) >> shift;
    // Adding 128, half of 256, makes the shift round to nearest instead of down.
    std::int32_t s = (t + COEF[index][0] * h.cur + COEF[index][1] * h.prev + (rounding ? 128 : 0)) >> 8;
    // The clamp comes before the history update, so later predictions use the value that was
    // really output.
    s = std::clamp(s, -32768, 32767);
    h.prev = h.cur;
    h.cur = s;
    return s;
}

// Result of one 28-sample trial. `codes` holds unsigned nibbles ready for packing, and `end` is
// the history from which the next frame has to start.
struct XaFrame {
    int index = 0;
    int shift_code = 0;
    std::array<int, 28> codes{};
    std::array<std::int16_t, 28> decoded{};
    XaHist end;
};

// Tries every coefficient pair and shift; keeps the smallest squared error.
XaFrame encode_frame(std::span<const std::int16_t, 28> target, bool rounding, XaHist start) {
    XaFrame best;
    double best_err = std::numeric_limits<double>::infinity();
    for (int index = 0; index < 4; ++index) {
        for (int sc = 0; sc < 16; ++sc) {
            XaFrame f;
            f.index = index;
            f.shift_code = sc;
            // Each of the 64 trials restarts from the same history, so their errors can be
            // compared.
            XaHist h = start;
            double err = 0;
            const int shift = sc + 8;
            for (int i = 0; i < 28; ++i) {
                const std::int64_t pred = std::int64_t{COEF[index][0]} * h.cur + std::int64_t{COEF[index][1]} * h.prev;
                // Worth of one code step in 1/256 sample units. Shift code 0 gives 2^20, or 4096
                // per step; shift code 12 gives 256, or exactly 1.
                const double step = static_cast<double>(std::int64_t{1} << (28 - shift)) ;
                const double want = (static_cast<double>(target[i]) * 256.0 - static_cast<double>(pred)) / step;
                // The cast truncates toward zero, so half is added away from zero to round to
                // nearest. With no history and shift code 0, a target of 5000 wants about 1.22 and
                // gets code 1, which decodes to 4096.
                int code = static_cast<int>(want >= 0 ? want + 0.5 : want - 0.5);
                code = std::clamp(code, -8, 7);
                // Predicting from the decoded sample rather than the target keeps the encoder in
                // step with a decoder, so coding errors do not build up unseen.
                const std::int32_t s = xa_sample(code, index, shift, rounding, h);
                f.codes[i] = code & 15;
                f.decoded[i] = static_cast<std::int16_t>(s);
                const double d = static_cast<double>(s) - target[i];
                err += d * d;
            }
            f.end = h;
            // The strict comparison lets the first of equal trials win, so silence with zero
            // history settles on index 0 and shift code 0.
            if (err < best_err) {
                best_err = err;
                best = f;
            }
        }
    }
    return best;
}

// Samples past the end read as zero. `at` may itself lie past the end, which happens in stereo
// when one channel is shorter.
std::array<std::int16_t, 28> frame_of(std::span<const std::int16_t> pcm, std::size_t at) {
    std::array<std::int16_t, 28> f{};
    for (std::size_t i = 0; i < 28 && at + i < pcm.size(); ++i) f[i] = pcm[at + i];
    return f;
}

}  // namespace

// Every 28 samples become 15 bytes: one with index and shift code, then 14 with two codes each,
// the earlier in the high nibble. A partial last frame is coded in full but `decoded` is cut to
// the input length, so 30 samples give 30 bytes and 30 decoded values. The decoder must start from
// the same `cur` and `prev`.
XaEncoded encode_xa(std::span<const std::int16_t> pcm, bool rounding, std::int32_t cur, std::int32_t prev) {
    XaEncoded out;
    XaHist h{cur, prev};
    for (std::size_t at = 0; at < pcm.size(); at += 28) {
        const auto target = frame_of(pcm, at);
        const XaFrame f = encode_frame(target, rounding, h);
        h = f.end;
        out.bytes.push_back(static_cast<std::uint8_t>(f.index << 4 | f.shift_code));
        for (int i = 0; i < 28; i += 2)
            out.bytes.push_back(static_cast<std::uint8_t>(f.codes[i] << 4 | f.codes[i + 1]));
        for (std::size_t i = 0; i < 28 && at + i < pcm.size(); ++i) out.decoded.push_back(f.decoded[i]);
    }
    return out;
}

// The body opens with the 8 history bytes, ordered left current, left previous, right current,
// right previous, and then takes 30 bytes per frame. Left uses the high nibble throughout.
// Rounding is always on, and a shorter channel is extended with silence, so both decoded outputs
// have the longer length.
XaStereoEncoded encode_xa_stereo(std::span<const std::int16_t> left, std::span<const std::int16_t> right,
                                 std::array<std::int16_t, 4> history) {
    XaStereoEncoded out;
    ByteWriter w;
    for (std::int16_t v : history) w.i16(v);
    XaHist hl{history[0], history[1]};
    XaHist hr{history[2], history[3]};
    const std::size_t n = std::max(left.size(), right.size());
    for (std::size_t at = 0; at < n; at += 28) {
        const XaFrame l = encode_frame(frame_of(left, at), true, hl);
        const XaFrame r = encode_frame(frame_of(right, at), true, hr);
        hl = l.end;
        hr = r.end;
        w.u8(static_cast<std::uint8_t>(l.index << 4 | r.index));
        w.u8(static_cast<std::uint8_t>(l.shift_code << 4 | r.shift_code));
        for (int i = 0; i < 28; ++i) w.u8(static_cast<std::uint8_t>(l.codes[i] << 4 | r.codes[i]));
        for (std::size_t i = 0; i < 28 && at + i < n; ++i) {
            out.left.push_back(l.decoded[i]);
            out.right.push_back(r.decoded[i]);
        }
    }
    out.body = std::move(w.bytes);
    return out;
}

// Makes an uncompressed frame of 61 bytes: the marker, two history values and 28 samples, all
// big-endian. Missing samples become zero and extra ones are ignored.
std::vector<std::uint8_t> xa_raw_frame(std::int16_t cur, std::int16_t prev, std::span<const std::int16_t> samples) {
    ByteWriter w;
    w.u8(0xEE).u16_be(static_cast<std::uint16_t>(cur)).u16_be(static_cast<std::uint16_t>(prev));
    for (std::size_t i = 0; i < 28; ++i)
        w.u16_be(static_cast<std::uint16_t>(i < samples.size() ? samples[i] : 0));
    return w.bytes;
}

// Bits fill each byte from the lowest up, and `bits_` carries the position between calls. Putting
// 1 in one bit and then 5 in four bits gives 0x0B.
BitWriter& BitWriter::put(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i, ++bits_) {
        if (bits_ % 8 == 0) bytes.push_back(0);
        if ((value >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(1u << (bits_ % 8));
    }
    return *this;
}

// The first character is the first bit written, so "10" on an empty writer gives 0x01.
void BitWriter::put_code(std::string_view code) {
    for (char c : code) put(c == '1' ? 1 : 0, 1);
}

void write_murmex_header(BitWriter& w, const MurmexHeaderPlan& h) {
    w.put(h.reduced_band ? 1 : 0, 1);
    w.put(h.t, 4);
    w.put(h.b, 4);
    w.put(h.r, 6);
}

namespace {

// Multi-pulse code words per model for the values -6..6, then the large
// pulse and the zero run.
struct Model {
    std::string_view neg[7];  // index |v|, 0 unused
    std::string_view pos[7];
    std::string_view zero;
    std::string_view large;
    std::string_view run;
    // Magnitudes 0 and 1 lead to model 0, larger ones to model 1. A decoder has to follow the same
    // switches, since the same bits mean different values in the two models.
    int next_after_value[7];  // by |v|
};
constexpr Model MODELS[2] = {
    {{"", "01", "1100", "11100", "111100", "1111100", "11111100"},
     {"", "10", "1101", "11101", "111101", "1111101", "11111101"},
     "00", "11111110", "11111111", {0, 0, 1, 1, 1, 1, 1}},
    {{"", "010", "100", "1100", "11100", "111100", "1111100"},
     {"", "011", "101", "1101", "11101", "111101", "1111101"},
     "00", "1111110", "1111111", {0, 0, 1, 1, 1, 1, 1}},
};

// Writes exactly `n` positions, reading missing pulses as zero and ignoring extras. Without
// multi-pulse coding just the sign survives: 5 and 1 give the same two bits.
void write_excitation(BitWriter& w, const std::vector<int>& pulses, std::size_t n, bool multi_pulse) {
    auto at = [&](std::size_t i) { return i < pulses.size() ? pulses[i] : 0; };
    if (!multi_pulse) {
        for (std::size_t i = 0; i < n; ++i) {
            const int v = at(i);
            if (v == 0) w.put(0, 1);
            else w.put(v > 0 ? 3 : 1, 2);  // 1 then the sign bit
        }
        return;
    }
    int model = 0;
    std::size_t i = 0;
    while (i < n) {
        // The run is capped at 70 because six bits store `run - 7`, at most 63. Eighty zeros
        // become a run of 70 and a run of 10. Runs under 7 are written as single zeros.
        std::size_t run = 0;
        while (i + run < n && at(i + run) == 0 && run < 70) ++run;
        const Model& m = MODELS[model];
        if (run >= 7) {
            w.put_code(m.run);
            w.put(static_cast<std::uint32_t>(run - 7), 6);
            i += run;
            model = 0;
            continue;
        }
        const int v = at(i);
        const int mag = std::abs(v);
        if (v == 0) {
            w.put_code(m.zero);
            model = 0;
        } else if (mag <= 6) {
            w.put_code(v < 0 ? m.neg[mag] : m.pos[mag]);
            model = m.next_after_value[mag];
        } else {
            // Magnitudes from 7 up are unary: one 1 bit for each step above 7, a closing 0, then
            // the sign. So -9 is the large word followed by 1, 1, 0, 0.
            w.put_code(m.large);
            for (int k = 7; k < mag; ++k) w.put(1, 1);
            w.put(0, 1);
            w.put(v > 0 ? 1 : 0, 1);
            model = 1;
        }
        ++i;
    }
}

}  // namespace

// The first four values take 6 bits as they are. The other eight take 5 bits after subtracting 16,
// so they must lie in 16..47; 20 is stored as 4. The set fills 64 bits.
void write_murmex_rc(BitWriter& w, const std::array<std::uint8_t, 12>& rc) {
    for (int j = 0; j < 12; ++j) w.put(j < 4 ? rc[j] : rc[j] - 16u, j < 4 ? 6 : 5);
}

void write_murmex_subframe(BitWriter& w, const MurmexSubframe& s, bool multi_pulse, bool reduced_band) {
    w.put(s.lag, 8);
    w.put(s.pitch_gain, 4);
    w.put(s.gain_index, 6);
    // `align` and `zero` are written as plain bits; the pulses that follow are neither moved nor
    // dropped to match them.
    if (reduced_band) {
        w.put(s.align, 1);
        w.put(s.zero ? 1 : 0, 1);
    }
    write_excitation(w, s.pulses, reduced_band ? 54 : 108, multi_pulse);
}

void write_murmex_frame(BitWriter& w, const MurmexFramePlan& f, bool multi_pulse, bool reduced_band) {
    write_murmex_rc(w, f.rc);
    for (const MurmexSubframe& s : f.subframes) write_murmex_subframe(w, s, multi_pulse, reduced_band);
}

}  // namespace kro_testkit
