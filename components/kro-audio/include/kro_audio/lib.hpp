#pragma once
// The sound engine's shared types: decoded sounds, voice settings, the error
// of the whole sound component, and Audio, the handle of one output stream
// and its shared mixer.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_formats/sound.hpp"
#include "kro_formats/util.hpp"

namespace kro_audio {

// Interleaved 16-bit samples, shared; the last holder (possibly the output
// callback) frees them.
using DecodedSound = std::shared_ptr<const kro_formats::Pcm>;

DecodedSound make_sound(kro_formats::Pcm pcm);

// Indexes the mixer's group gains.
enum class SoundGroup : std::uint8_t { Effects = 0, Speech = 1, Music = 2 };

struct VoiceParams {
    float volume = 1.0f;  // linear, not clamped
    float pan = 0.0f;     // -1 left .. 1 right, clamped when mixing
    float speed = 1.0f;   // below 0 counts as 0
    SoundGroup group = SoundGroup::Effects;
    bool looping = false;

    friend bool operator==(const VoiceParams&, const VoiceParams&) = default;
};

using VoiceId = std::uint64_t;

struct SoundError {
    struct GameData {
        kro_assets::GameDataError error;
    };
    struct Format {
        std::string context;
        kro_formats::FormatError error;
    };
    struct NotFound {
        std::string name;
    };
    struct Output {
        std::string text;
    };
    std::variant<GameData, Format, NotFound, Output> value;

    static SoundError game_data(kro_assets::GameDataError e) { return {GameData{std::move(e)}}; }
    static SoundError format(std::string context, kro_formats::FormatError e) {
        return {Format{std::move(context), std::move(e)}};
    }
    static SoundError not_found(std::string name) { return {NotFound{std::move(name)}}; }
    static SoundError output(std::string text) { return {Output{std::move(text)}}; }

    std::string to_string() const;
    // to_string() without `shown` where the error is about that file alone.
    std::string after(std::string_view shown) const;
};

template <class T>
using SoundResult = std::expected<T, SoundError>;

class Mixer;
struct SharedMixerState;
// The one mixer of an Audio behind its one lock; every holder keeps a count.
using SharedMixer = std::shared_ptr<SharedMixerState>;

struct OutputStream;  // the running device stream (output.cpp)

// One per window or tool command that plays sound. Game thread only.
class Audio {
public:
    // Opens the default output device and starts its stream.
    static SoundResult<Audio> create();
    // No device: for file rendering.
    static Audio offline(std::uint32_t rate);

    Audio(Audio&&) noexcept;
    Audio& operator=(Audio&&) noexcept;
    ~Audio();  // stops and closes the stream; the mixer lives on in other holders

    const std::string& device_id() const { return device_id_; }
    const SharedMixer& mixer() const { return mixer_; }
    std::uint16_t channels() const { return channels_; }
    bool has_stream() const { return stream_ != nullptr; }

private:
    Audio() = default;

    std::unique_ptr<OutputStream> stream_;
    std::string device_id_;
    SharedMixer mixer_;
    std::uint16_t channels_ = 2;
};

}  // namespace kro_audio

template <>
struct fmt::formatter<kro_audio::SoundError> : fmt::formatter<std::string> {
    auto format(const kro_audio::SoundError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
