/*
 * Opens the default SDL audio device and feeds it from a shared mixer, converting stereo floats to
 * the device's sample format. SDL calls data_callback, which goes through DeviceFeed::fill to the
 * fill_as for the format; that mixes under the mixer's lock and converts after releasing it.
 * Audio::create opens the device paused, completes the feed from what SDL granted, and only then
 * starts it. Audio::offline gives the same mixer without a device.
 */
#include "kro_audio/output.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace kro_audio {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return "i16";
        case SampleFormat::U16: return "u16";
        case SampleFormat::I32: return "i32";
        case SampleFormat::F32: return "f32";
        case SampleFormat::F64: return "f64";
    }
    // Reached only for a value outside the enumeration.
    return "f32";
}

// Scales by 32768 and truncates: 0.5 gives 16384, -1 gives -32768, and 1 would give 32768, so it
// is clamped to 32767. NaN is handled first because clamp lets it through and converting it to an
// integer is undefined.
std::int16_t to_i16(float x) {
    const float v = x * 32768.0f;
    if (std::isnan(v)) return 0;
    return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// Moves the signed range up by half: -1 gives 0, silence 32768 and full scale 65535.
std::uint16_t to_u16(float x) { return static_cast<std::uint16_t>(static_cast<std::int32_t>(to_i16(x)) + 32768); }

std::int32_t to_i32(float x) {
    const float v = x * 2147483648.0f;
    if (std::isnan(v)) return 0;
    // The largest int32 has no exact float, so clamping to it would round up to 2147483648 and
    // overflow the cast. Both ends are therefore returned directly.
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

namespace {

template <class T, class Convert>
void write_frames(std::span<const float> mixed, std::span<T> device, std::size_t channels, T silence,
                  Convert convert) {
    const std::size_t c = channels == 0 ? 1 : channels;
    // Only whole frames that both buffers can hold are written; any device samples beyond them
    // stay untouched.
    const std::size_t frames = std::min(mixed.size() / 2, device.size() / c);
    for (std::size_t f = 0; f < frames; ++f) {
        const float l = mixed[2 * f];
        const float r = mixed[2 * f + 1];
        T* out = device.data() + f * c;
        if (c == 1) {
            // Averaging keeps a mono device within range: left 1 and right 0 give 0.5, and two
            // full channels give 1.
            out[0] = convert((l + r) * 0.5f);
            continue;
        }
        out[0] = convert(l);
        out[1] = convert(r);
        // A six-channel device gets the mix in its first two channels and silence in the other
        // four.
        for (std::size_t k = 2; k < c; ++k) out[k] = silence;
    }
}

}  // namespace

void write_device_frames(std::span<const float> mixed, std::span<std::int16_t> device, std::size_t channels) {
    write_frames<std::int16_t>(mixed, device, channels, 0, to_i16);
}
void write_device_frames(std::span<const float> mixed, std::span<std::uint16_t> device, std::size_t channels) {
    // Unsigned silence is the midpoint 32768; 0 would be the most negative level.
    write_frames<std::uint16_t>(mixed, device, channels, 32768, to_u16);
}
void write_device_frames(std::span<const float> mixed, std::span<std::int32_t> device, std::size_t channels) {
    write_frames<std::int32_t>(mixed, device, channels, 0, to_i32);
}
void write_device_frames(std::span<const float> mixed, std::span<float> device, std::size_t channels) {
    write_frames<float>(mixed, device, channels, 0.0f, [](float x) { return x; });
}
void write_device_frames(std::span<const float> mixed, std::span<double> device, std::size_t channels) {
    write_frames<double>(mixed, device, channels, 0.0, [](float x) { return static_cast<double>(x); });
}

// Fills one device period. The conversion reads only scratch, which belongs to this feed, so the
// lock is already released by then.
template <class T>
void DeviceFeed::fill_as(std::span<T> device) {
    const std::size_t c = channels == 0 ? 1 : channels;
    const std::size_t frames = device.size() / c;
    scratch.resize(2 * frames);  // grows only past the largest period so far
    {
        std::lock_guard lock(mixer->lock);
        // mix_into adds to the buffer, which still holds the previous period.
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        mixer->mixer.mix_into(scratch, frames);
        // Summed voices can exceed full scale, and the float and double conversions do not clamp.
        for (float& x : scratch) x = std::clamp(x, -1.0f, 1.0f);
    }
    write_device_frames(scratch, device, c);
}

// The template's body is in this file, so each sample type is instantiated here for callers that
// see only its declaration.
template void DeviceFeed::fill_as<std::int16_t>(std::span<std::int16_t>);
template void DeviceFeed::fill_as<std::uint16_t>(std::span<std::uint16_t>);
template void DeviceFeed::fill_as<std::int32_t>(std::span<std::int32_t>);
template void DeviceFeed::fill_as<float>(std::span<float>);
template void DeviceFeed::fill_as<double>(std::span<double>);

// bytes is the buffer's size in bytes and is divided by the sample size of the current format,
// which must therefore match the opened device.
void DeviceFeed::fill(void* device, std::size_t bytes) {
    switch (format) {
        case SampleFormat::I16: fill_as(std::span(static_cast<std::int16_t*>(device), bytes / 2)); break;
        case SampleFormat::U16: fill_as(std::span(static_cast<std::uint16_t*>(device), bytes / 2)); break;
        case SampleFormat::I32: fill_as(std::span(static_cast<std::int32_t*>(device), bytes / 4)); break;
        case SampleFormat::F32: fill_as(std::span(static_cast<float*>(device), bytes / 4)); break;
        case SampleFormat::F64: fill_as(std::span(static_cast<double*>(device), bytes / 8)); break;
    }
}

// The device and the callback state; closing the device waits for a running
// callback, so the state outlives every call.
struct OutputStream {
    // 0 is not a valid SDL device id and stands for no open device.
    SDL_AudioDeviceID device = 0;
    // Set only after SDL_InitSubSystem succeeds, so the destructor's quit call is matched by an
    // init.
    bool subsystem = false;
    std::unique_ptr<DeviceFeed> feed;

    // The body runs before the members are destroyed, so the device is closed while the feed its
    // callback uses still exists.
    ~OutputStream() {
        if (device != 0) SDL_CloseAudioDevice(device);
        if (subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

namespace {

void SDLCALL data_callback(void* user, Uint8* stream, int len) {
    static_cast<DeviceFeed*>(user)->fill(stream, len > 0 ? static_cast<std::size_t>(len) : 0);
}

// Accepts native byte order only; 8-bit and byte-swapped formats give no value and make create
// fail.
std::optional<SampleFormat> supported(SDL_AudioFormat f) {
    switch (f) {
        case AUDIO_S16SYS: return SampleFormat::I16;
        case AUDIO_U16SYS: return SampleFormat::U16;
        case AUDIO_S32SYS: return SampleFormat::I32;
        case AUDIO_F32SYS: return SampleFormat::F32;
        default: return std::nullopt;
    }
}

std::string format_name(SDL_AudioFormat f) {
    const char* kind = SDL_AUDIO_ISFLOAT(f) ? "f" : SDL_AUDIO_ISSIGNED(f) ? "i" : "u";
    std::string name = fmt::format("{}{}", kind, SDL_AUDIO_BITSIZE(f));
    if (SDL_AUDIO_BITSIZE(f) > 8 && (SDL_AUDIO_ISBIGENDIAN(f) != 0) != (SDL_BYTEORDER == SDL_BIG_ENDIAN))
        name += " (byte-swapped)";
    return name;
}

}  // namespace

SoundResult<Audio> Audio::create() {
    auto stream = std::make_unique<OutputStream>();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(SoundError::output("no audio output device"));
    // From here on every early return releases what was acquired through the stream's destructor.
    stream->subsystem = true;
    // Hosts that list devices list none on a machine without one (hosts that
    // only offer a default device list that one).
    if (SDL_GetNumAudioDevices(0) == 0) return std::unexpected(SoundError::output("no audio output device"));

    // The default device's own configuration where the host tells it;
    // otherwise the device chooses, whatever is asked for.
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    std::string device_id = "default";
    char* name = nullptr;
    SDL_AudioSpec info{};
    if (SDL_GetDefaultAudioInfo(&name, &info, 0) == 0) {
        const char* driver = SDL_GetCurrentAudioDriver();
        if (name != nullptr) device_id = fmt::format("{}:{}", driver ? driver : "sdl", name);
        // SDL allocated the name, so it is freed here, after the text was copied into device_id.
        SDL_free(name);
        want.freq = info.freq;
        want.format = info.format;
        want.channels = info.channels;
    }
    want.samples = 0;  // the host's default period
    want.callback = data_callback;
    stream->feed = std::make_unique<DeviceFeed>();
    // The callback keeps this raw pointer. The feed has its own heap allocation, so moving the
    // stream into the Audio later does not change its address.
    want.userdata = stream->feed.get();

    SDL_AudioSpec have{};
    // SDL may change any requested value, so the code below relies on have and not on want.
    stream->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (stream->device == 0) {
        return std::unexpected(SoundError::output(SDL_GetError()));
    }
    const auto format = supported(have.format);
    if (!format) return std::unexpected(SoundError::output("unsupported sample format " + format_name(have.format)));

    const std::uint32_t rate = have.freq > 0 ? static_cast<std::uint32_t>(have.freq) : 1;
    const std::size_t channels = have.channels == 0 ? 1 : have.channels;
    auto mixer = make_shared_mixer(rate);
    stream->feed->mixer = mixer;
    stream->feed->channels = channels;
    stream->feed->format = *format;
    // Room for the device's period, so that the callback does not allocate.
    stream->feed->scratch.reserve(2 * std::size_t{have.samples > 0 ? have.samples : 4096u});
    // SDL opens devices paused. Starting before the feed has its mixer, channels and format would
    // let the callback run on an incomplete feed.
    SDL_PauseAudioDevice(stream->device, 0);

    Audio audio;
    audio.stream_ = std::move(stream);
    audio.device_id_ = std::move(device_id);
    audio.mixer_ = std::move(mixer);
    audio.channels_ = static_cast<std::uint16_t>(channels);
    return audio;
}

// No callback pulls from this mixer, so its voices advance only when the owner mixes or renders.
Audio Audio::offline(std::uint32_t rate) {
    Audio audio;
    audio.device_id_ = "offline";
    audio.mixer_ = make_shared_mixer(rate);
    audio.channels_ = 2;
    return audio;
}

// Defaulted here, where OutputStream is a complete type, because destroying the held stream needs
// its definition.
Audio::Audio(Audio&&) noexcept = default;
Audio& Audio::operator=(Audio&&) noexcept = default;
Audio::~Audio() = default;

}  // namespace kro_audio
