#pragma once
// FAS animation sets: a container header, a record stream of clips and a
// block of packed key data; the key tracks decoded from it and their sampling.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kro_formats/sfa.hpp"
#include "kro_formats/util.hpp"

namespace kro_formats {

namespace fas {
// The container magic, the bytes 5F 78 CE D9 read little-endian.
inline constexpr std::uint32_t MAGIC = 0xD9CE785Fu;
// Keys packed as three i16 with a per-slot scale.
inline constexpr std::uint32_t CODEC_PACKED = 0x86990700u;
// A constant, or a channel of the clip's SFA0 stream.
inline constexpr std::uint32_t CODEC_STREAMED = 0x37F03F00u;
// Channel slots of a clip.
inline constexpr unsigned SLOT_ROTATION = 0, SLOT_TRANSLATION = 1, SLOT_SCALE = 2;
// Indices of the header words.
inline constexpr std::size_t HEADER_MAGIC = 0, HEADER_A = 1, HEADER_B = 2, HEADER_VERSION = 3,
                             HEADER_C = 4, HEADER_STREAM_SIZE = 5, HEADER_KEY_DATA_SIZE = 6;
}  // namespace fas

struct FasGroup {
    std::uint32_t bone_count = 0;
    std::vector<std::uint32_t> values;
    std::uint32_t group_word = 0;
};

struct FasChannel {
    std::uint32_t codec = 0;
    std::uint16_t stride = 0;
    std::uint32_t track_count = 0;
    // Offsets in the key data; present exactly when track_count is non-zero.
    std::optional<std::uint32_t> bone_table;
    std::optional<std::uint32_t> first_track;
};

// A table in the key data: its entry count and, when non-zero, its offset.
struct FasTable {
    std::uint32_t count = 0;
    std::optional<std::uint32_t> offset;
};

struct FasScale {
    std::uint32_t word = 0;
    float scale = 0.0f;
};

// The clip's `extra` words: the second is present when the first is non-zero.
struct FasExtra {
    std::uint32_t first = 0;
    std::optional<std::uint32_t> second;
};

struct FasClip {
    std::optional<std::string> name;
    std::uint32_t first_word = 0;
    std::uint32_t frame_count = 0;
    float rate = 0.0f;
    std::vector<std::optional<FasGroup>> groups;  // five, or six from version 9
    std::uint32_t event_count = 0;
    bool streamed = false;
    FasTable scalar_table;
    std::optional<std::uint32_t> flag_word;
    std::vector<FasChannel> channels;  // rotation, translation, scale; none in version 0
    std::vector<FasScale> scales;      // one per slot from version 2
    std::optional<FasTable> key_lists;  // absent below version 4
    std::optional<std::array<float, 6>> extent;  // present from version 7
    std::optional<FasExtra> extra;               // present from version 11
};

struct AnimSet {
    std::array<std::uint32_t, 7> header{};
    std::optional<std::string> name;
    std::vector<FasClip> clips;
    std::optional<std::array<std::uint32_t, 3>> trailer;
    // A view of the input bytes, which must outlive the set.
    Bytes key_data;

    std::uint32_t version() const { return header[fas::HEADER_VERSION]; }
    // Whether some clip has streamed-codec tracks (which may need an SFA0 stream).
    bool needs_sfa() const;
};

struct KeyTrack {
    std::vector<std::array<double, 3>> values;
    std::vector<std::uint32_t> times;  // frame numbers, one per value
    std::uint8_t bone = 0;
};

struct ScalarTrack {
    std::vector<std::uint8_t> values;
    std::vector<std::uint16_t> times;
    // One value per frame; when present the two lists above are empty.
    std::optional<std::vector<float>> streamed_values;
    std::uint16_t bone = 0;
    std::uint16_t slot = 0;
    bool wide = false;  // the clip has 256 frames or more
};

struct KeyList {
    std::uint16_t key = 0;
    std::vector<std::uint16_t> values;
};

// What decoding the tracks of one set may produce: a fixed multiple of its
// key data and stream. Tracks, sub-entries and lists may point at the same
// bytes again, and clips at the same tables; counting every decoded track
// against one budget keeps memory and time in proportion to the input. One
// budget may span the decoding of every clip of the set.
class FasBudget {
public:
    static constexpr std::uint64_t MULTIPLE = 64;
    static constexpr std::uint64_t SLACK = std::uint64_t{1} << 20;

    // max_bytes: a caller's own bound, when it is below the input's.
    FasBudget(const AnimSet& set, const Sfa* stream, std::uint64_t max_bytes = UINT64_MAX);
    // Counts `bytes` of decoded tracks; an error once the total passes the
    // limit, and from then on.
    Result<void> take(std::uint64_t bytes);
    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }

private:
    std::uint64_t input_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t used_ = 0;
};

struct Fas {
    // A set of more clips than max_clips fails with "more than {} clips"
    // before they are read.
    static Result<AnimSet> parse(Bytes bytes, std::uint64_t max_clips = UINT32_MAX);

    // The tracks of one channel slot of a clip, one per animated bone, in file
    // order. `stream` is the clip's SFA0 stream, or null without one. Without
    // a budget, each call counts against its own.
    static Result<std::vector<KeyTrack>> decode_channels(const AnimSet& set, const FasClip& clip,
                                                         unsigned slot, const Sfa* stream,
                                                         FasBudget* budget = nullptr);
    static Result<std::vector<ScalarTrack>> decode_scalar_tracks(const AnimSet& set, const FasClip& clip,
                                                                 const Sfa* stream, FasBudget* budget = nullptr);
    static Result<std::vector<KeyList>> read_key_lists(const AnimSet& set, const FasClip& clip,
                                                       FasBudget* budget = nullptr);
};

struct FasTrack {
    // The track at t frames; `end` is the clip's loop end. None for a track
    // without keys.
    static std::optional<std::array<double, 3>> sample(const KeyTrack& track, double t, std::uint32_t end);
    // The weight of a scalar track at t frames; none for an empty track.
    static std::optional<float> scalar_at(const ScalarTrack& track, float t);
};

}  // namespace kro_formats
