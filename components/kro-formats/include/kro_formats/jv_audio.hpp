#pragma once
// Block-structured audio streams ("SCHl" ... "SCEl") and the tagged PT
// header that streams and banks share.

#include <cstdint>
#include <map>
#include <optional>

#include "kro_formats/sound.hpp"
#include "kro_formats/util.hpp"

namespace kro_formats {

// PT header tags: tag byte -> big-endian value.
using PtTags = std::map<std::uint8_t, std::uint64_t>;

// Reads the tag records of the PT header at `offset` up to its end tag.
Result<PtTags> pt_tags(Bytes bytes, std::uint64_t offset);

enum class StreamCodec {
    Murmex,         // speech codec, one continuous bit stream per block and channel
    MurmexPatched,  // speech codec with a marker byte per frame and PCM patches
    XaV1,           // rounding JV-XA
    XaV2,           // JV-XA with uncompressed frames
    XaStereo,       // interleaved stereo JV-XA
};

struct StreamHeader {
    std::optional<std::uint64_t> sample_count;  // frames per channel
    std::uint64_t channels = 1;
    std::uint64_t version = 0;
    std::uint32_t sample_rate = 22050;
    StreamCodec codec = StreamCodec::XaV1;
    PtTags tags;

    // Reads the PT header at `offset` and chooses the codec.
    static Result<StreamHeader> parse(Bytes bytes, std::uint64_t offset);
};

namespace jv_audio {

// Decodes a whole stream, starting with its "SCHl" block, into a Pcm; one
// that decodes more than max_samples fails with "the stream holds more than
// {} samples".
Result<Pcm> decode_stream(Bytes bytes, std::uint64_t max_samples = UINT64_MAX);

}  // namespace jv_audio

}  // namespace kro_formats
