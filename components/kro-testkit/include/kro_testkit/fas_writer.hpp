#pragma once
// Builds animation sets (every version's record layout), their key data in
// both codecs, SFA0 cutscene streams and BTF files for tests.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

// ---- Animation sets ----

struct FasGroupPlan {
    std::uint32_t bone_count = 0;  // 0: the group is absent (the rest is not written)
    std::uint32_t group_word = 0;
    std::vector<std::uint32_t> values;
};

struct FasChannelPlan {
    std::uint32_t codec = 0;
    std::uint16_t stride = 0;
    std::uint32_t track_count = 0;  // 0: the two offsets are not written
    std::uint32_t bone_table = 0;
    std::uint32_t first_track = 0;
};

struct FasTablePlan {
    std::uint32_t count = 0;  // 0: the offset is not written
    std::uint32_t offset = 0;
};

// A clip; fields the version does not have are not written.
struct FasClipPlan {
    std::optional<std::string> name;  // UTF-8, written as Latin-1
    std::uint32_t first_word = 0;
    std::uint32_t frame_count = 0;
    float rate = 30.0f;
    std::vector<FasGroupPlan> groups;  // padded with absent groups to five or six
    std::uint32_t event_count = 0;
    bool streamed = false;  // version 12 on
    FasTablePlan scalar_table;
    std::optional<std::uint32_t> flag_word;
    std::array<FasChannelPlan, 3> channels{};                 // version 1 on
    std::array<std::uint32_t, 3> scale_words{};               // version 2 on
    std::array<float, 3> scales{1.0f, 1.0f, 1.0f};            // version 2 on
    FasTablePlan key_lists;                                   // version 4 on
    std::array<float, 6> extent{};                            // version 7 on
    std::uint32_t extra = 0;                                  // version 11 on
    std::uint32_t extra_second = 0;                           // written when extra is non-zero
};

struct FasPlan {
    std::uint32_t magic = 0xD9CE785Fu;
    std::uint32_t word_a = 0;
    std::uint32_t word_b = 0;
    std::uint32_t version = 12;
    std::uint32_t word_c = 0;
    std::optional<std::string> name;
    std::uint8_t name_table = 0;  // version 3 on: the byte after the set name
    std::vector<FasClipPlan> clips;
    std::array<std::uint32_t, 3> trailer{};  // version 8 on
    std::vector<std::uint8_t> key_data;
    std::vector<std::uint8_t> stream_tail;  // bytes appended to the record stream
};

// The record stream alone, as the header's SA counts it.
std::vector<std::uint8_t> write_fas_stream(const FasPlan& plan);
std::vector<std::uint8_t> write_fas(const FasPlan& plan);

// The container: seven header words (sizes filled in), key data, record stream.
std::vector<std::uint8_t> write_fas_container(std::uint32_t magic, std::uint32_t word_a, std::uint32_t word_b,
                                              std::uint32_t version, std::uint32_t word_c,
                                              std::span<const std::uint8_t> key_data,
                                              std::span<const std::uint8_t> stream);

// ---- Key data ----

struct PackedKey {
    std::array<std::int16_t, 3> value{};
    std::uint16_t time = 0;
};

struct PackedTrackPlan {
    std::uint8_t bone = 0;
    bool wide_times = false;  // u16 times, else single bytes
    std::vector<PackedKey> keys;
};

// channel 0: the constant; otherwise an SFA channel number.
struct StreamTrackPlan {
    std::uint8_t bone = 0;
    std::uint16_t channel = 0;
    std::array<float, 3> constant{};
};

// A scalar sub-entry: keyed bytes and times, or (streamed clips) a channel.
struct ScalarSubPlan {
    std::uint16_t slot = 0;
    std::vector<std::uint8_t> values;
    std::vector<std::uint16_t> times;  // same length as values
    std::uint16_t channel = 0;
};

struct ScalarEntryPlan {
    std::uint16_t bone = 0;
    std::vector<ScalarSubPlan> subs;
};

struct KeyListPlan {
    std::uint16_t key = 0;
    std::vector<std::uint16_t> values;
};

// Appends tables to a block of key data and gives their offsets.
class FasKeyData {
public:
    ByteWriter w;

    // The bone table, the 8-byte descriptors and each track's keys and times.
    FasChannelPlan packed_channel(const std::vector<PackedTrackPlan>& tracks);
    // The bone table and the 20-byte descriptors.
    FasChannelPlan streamed_channel(const std::vector<StreamTrackPlan>& tracks);
    // The table of a clip with `frame_count` frames; `streamed` writes channel sub-entries.
    FasTablePlan scalar_table(const std::vector<ScalarEntryPlan>& entries, std::uint32_t frame_count,
                              bool streamed);
    FasTablePlan key_lists(const std::vector<KeyListPlan>& lists);
};

// ---- SFA0 streams ----

struct SfaPlan {
    std::vector<std::uint16_t> channel_offsets;
    std::uint16_t frame_size = 0;
    std::vector<std::vector<float>> frames;  // floats from each frame's start, zero-padded to frame_size
    std::optional<std::uint16_t> data_offset;  // default: right after the channel table
    std::optional<std::uint16_t> frame_count;  // default: frames.size()
    std::uint32_t word4 = 0;
};

std::vector<std::uint8_t> write_sfa(const SfaPlan& plan);
// A stream of channels side by side, 12 bytes each: channels[j][k] is channel j + 1 in frame k.
std::vector<std::uint8_t> write_sfa_channels(const std::vector<std::vector<std::array<float, 3>>>& channels);

// ---- BTF files ----

struct BtfEntryPlan {
    std::uint32_t first_word = 0;  // non-zero: first_name is written
    std::string first_name;
    std::optional<std::string> second_name;
    std::vector<float> values{0.0f};  // at least one
};

struct BtfGroupPlan {
    std::optional<std::string> name;
    std::vector<BtfEntryPlan> entries;
};

struct BtfPlan {
    std::uint32_t magic = 0xD9CE785Fu;
    std::uint32_t word_a = 0x400;
    std::vector<BtfGroupPlan> groups;
    std::vector<std::uint8_t> key_data;
};

std::vector<std::uint8_t> write_btf_stream(const BtfPlan& plan);
std::vector<std::uint8_t> write_btf(const BtfPlan& plan);

}  // namespace kro_testkit
