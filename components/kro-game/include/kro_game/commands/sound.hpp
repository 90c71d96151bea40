#pragma once
// The sound and music tool commands and the target they share: the speakers
// in real time, or a 44100 Hz stereo 16-bit WAV file rendered as fast as
// possible.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_audio/lib.hpp"
#include "kro_audio/mixer.hpp"
#include "kro_game/base/args.hpp"

namespace kro_game {

constexpr std::uint32_t SOUND_OUT_RATE = 44100;
constexpr std::size_t SOUND_OUT_STEP_FRAMES = 882;  // 20 ms
// Seconds a file-mode `sound` or `music` renders at most (about 53 MB of samples).
constexpr double SOUND_FILE_MAX_SECONDS = 300.0;
// The seconds file-mode `music` renders for a --time value (60 without one),
// and the line telling of a cut, if any.
std::pair<double, std::string> music_file_seconds(double time);

// One thread (the command's). In speaker mode the device's callback thread
// shares the mixer under its lock.
class SoundOut {
public:
    // A file target when a path is given, else the speakers (printing
    // "playing on ..." on standard error).
    static kro_audio::SoundResult<SoundOut> open(const std::optional<std::filesystem::path>& out);

    const kro_audio::SharedMixer& mixer() const { return mixer_; }
    bool is_file() const { return !audio_.has_value(); }
    // 20 ms: waited on the speakers, rendered into the samples of a file.
    void step();
    // Seconds rendered into a file target.
    double rendered_seconds() const { return static_cast<double>(samples_.size()) * 0.5 / SOUND_OUT_RATE; }
    const std::vector<std::int16_t>& samples() const { return samples_; }

    // Writes the WAV file of a file target given a path and prints
    // "wrote PATH (N.N s)"; the error is "{path}: {system error}".
    std::expected<void, std::string> finish(const std::optional<std::filesystem::path>& out) &&;

private:
    SoundOut() = default;

    std::optional<kro_audio::Audio> audio_;
    kro_audio::SharedMixer mixer_;
    std::vector<std::int16_t> samples_;
    std::vector<float> block_;
};

// A mixed value as a 16-bit sample: x x 32767, rounded half away from zero,
// clamped to [-32768, 32767].
std::int16_t wav_sample(float x);

void sound_command(const Args& args, const kro_assets::GameData& data);
void music_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game
