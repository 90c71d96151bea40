#pragma once
// The device side of the output stream: the sample formats it can feed and
// the conversion of one mixed buffer into a device buffer. Audio::create
// (lib.hpp) opens the stream.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kro_audio/mixer.hpp"

namespace kro_audio {

enum class SampleFormat { I16, U16, I32, F32, F64 };

// "i16", "u16", "i32", "f32", "f64".
std::string_view sample_format_name(SampleFormat format);

// One mixed value x, already in [-1, 1], as a device sample.
std::int16_t to_i16(float x);
std::uint16_t to_u16(float x);
std::int32_t to_i32(float x);

// Writes the stereo frames of `mixed` (L, R, ...) into the device buffer of
// `channels` channels (0 counts as 1): a mono device gets (L + R) x 0.5,
// channels past the second the format's silence. Frames beyond
// min(mixed frames, device frames) and a trailing partial frame are left.
void write_device_frames(std::span<const float> mixed, std::span<std::int16_t> device, std::size_t channels);
void write_device_frames(std::span<const float> mixed, std::span<std::uint16_t> device, std::size_t channels);
void write_device_frames(std::span<const float> mixed, std::span<std::int32_t> device, std::size_t channels);
void write_device_frames(std::span<const float> mixed, std::span<float> device, std::size_t channels);
void write_device_frames(std::span<const float> mixed, std::span<double> device, std::size_t channels);

// The state of one stream's data callback: its scratch buffer, kept between
// calls, a mixer handle and the device's channel count. Belongs to the
// callback thread alone.
struct DeviceFeed {
    SharedMixer mixer;
    std::vector<float> scratch;
    std::size_t channels = 2;
    SampleFormat format = SampleFormat::F32;

    // One device period: mixes under the lock (zero, mix, clamp), then
    // converts outside it. Allocates only when the buffer is larger than any
    // before.
    void fill(void* device, std::size_t bytes);
    template <class T>
    void fill_as(std::span<T> device);
};

}  // namespace kro_audio
