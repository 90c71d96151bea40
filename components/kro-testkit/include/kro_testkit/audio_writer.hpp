#pragma once
// Writers of synthetic audio: PT headers, SCHl streams, BNKl banks, a small
// JV-XA encoder and a Murmex frame writer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kro_testkit {

struct PtTag {
    std::uint8_t tag = 0;
    std::uint64_t value = 0;
    int size = -1;  // value bytes; -1 for the fewest that hold the value (at least 1)
};

// "PT", platform 0, the tags in order, then the end tag 0xFF.
std::vector<std::uint8_t> pt_header(std::span<const PtTag> tags);

// An SCHl stream: the header block (padded to 4 bytes), then blocks.
class StreamWriter {
public:
    explicit StreamWriter(std::span<const PtTag> tags);
    // A block of 8 + payload bytes; `size_field` overrides the size written.
    StreamWriter& block(std::string_view id, std::span<const std::uint8_t> payload,
                        std::optional<std::uint32_t> size_field = std::nullopt);
    // An SCDl block with a channel offset table (version not 0).
    StreamWriter& scdl_table(std::uint32_t samples, const std::vector<std::vector<std::uint8_t>>& channels);
    // An SCDl block whose bytes from block offset 12 on are `body`.
    StreamWriter& scdl_raw(std::uint32_t samples, std::span<const std::uint8_t> body);
    StreamWriter& end();  // SCEl
    std::vector<std::uint8_t> bytes;
};

// One slot of a BNKl bank: its PT tags without the channel offset tags, and
// the data of each channel. The writer places every header after the table,
// then all channel data, and adds one offset tag per channel (0x88, 0x89,
// 0x94, 0x95, 0xA2, 0xA3) unless `offset_tags` limits them.
struct BankEntry {
    std::vector<PtTag> tags;
    std::vector<std::vector<std::uint8_t>> data;
    bool empty = false;                  // a 0 table entry
    std::optional<std::size_t> offset_tags = std::nullopt;
};
std::vector<std::uint8_t> bnk_bank(std::span<const BankEntry> sounds, std::uint8_t version = 4);

// JV-XA encoding with a decoder model: `decoded` is what a decoder yields.
struct XaEncoded {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int16_t> decoded;
};
// 15-byte frames of `pcm` (the last one padded with silence), from history
// (cur, prev); `rounding` selects the rounding form.
XaEncoded encode_xa(std::span<const std::int16_t> pcm, bool rounding, std::int32_t cur = 0,
                    std::int32_t prev = 0);
// The body of an interleaved-stereo SCDl block from offset 12: the four
// history values, then 30-byte frames, with what a decoder yields per channel.
struct XaStereoEncoded {
    std::vector<std::uint8_t> body;
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;
};
XaStereoEncoded encode_xa_stereo(std::span<const std::int16_t> left, std::span<const std::int16_t> right,
                                 std::array<std::int16_t, 4> history = {});
// A 61-byte uncompressed frame.
std::vector<std::uint8_t> xa_raw_frame(std::int16_t cur, std::int16_t prev, std::span<const std::int16_t> samples);

// LSB-first bit writer: the first bit written is bit 0 of the first byte.
class BitWriter {
public:
    BitWriter& put(std::uint32_t value, int n);
    void put_code(std::string_view bits);  // '0'/'1' in reading order
    std::size_t bit_size() const { return bits_; }
    std::vector<std::uint8_t> bytes;

private:
    std::size_t bits_ = 0;
};

struct MurmexHeaderPlan {
    bool reduced_band = false;
    std::uint8_t t = 0;  // threshold = 32 - t
    std::uint8_t b = 0;  // gains[0] = 8b + 8
    std::uint8_t r = 0;  // gain ratio 1.04 + r / 1000
};
struct MurmexSubframe {
    std::uint8_t lag = 0;
    std::uint8_t pitch_gain = 0;  // of 15
    std::uint8_t gain_index = 0;
    std::uint8_t align = 0;   // reduced band only
    bool zero = false;        // reduced band only
    std::vector<int> pulses;  // 108 values (54 with reduced band); missing ones are 0
};
struct MurmexFramePlan {
    // Table indexes: 0..63 for coefficients 0-3, 16..47 for coefficients 4-11.
    std::array<std::uint8_t, 12> rc{0, 0, 0, 0, 32, 32, 32, 32, 32, 32, 32, 32};
    std::array<MurmexSubframe, 4> subframes{};
};
void write_murmex_header(BitWriter& w, const MurmexHeaderPlan& h);
// Multi-pulse coding is used when rc[0] is below the threshold; the caller
// passes that choice and the band mode of the stream header.
void write_murmex_frame(BitWriter& w, const MurmexFramePlan& f, bool multi_pulse, bool reduced_band);
// The parts of a frame: the 12 coefficient indexes, one subframe.
void write_murmex_rc(BitWriter& w, const std::array<std::uint8_t, 12>& rc);
void write_murmex_subframe(BitWriter& w, const MurmexSubframe& s, bool multi_pulse, bool reduced_band);

}  // namespace kro_testkit
