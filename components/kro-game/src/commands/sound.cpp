/*
 * Plays sounds and music from the game data, on an audio device or into a WAV file. Both commands
 * resolve their words first, then open a SoundOut, start the sound on its mixer, call step() until
 * playback ends or a limit is reached, and close with finish(). SoundOut hides which output is in
 * use: a set audio_ means the device, an empty one means that step() renders and collects the
 * samples itself. The mixer is shared, so direct calls on it are made under its lock, which is
 * released before step().
 */
#include "kro_game/commands/sound.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/std.h>

#include "kro_audio/library.hpp"
#include "kro_audio/music.hpp"
#include "kro_formats/sound.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

using kro_audio::DecodedSound;
using kro_audio::SoundGroup;
using kro_audio::VoiceParams;

std::int16_t wav_sample(float x) {
    const double v = std::round(static_cast<double>(x) * 32767.0);
    if (std::isnan(v)) return 0;
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// With a path, only a mixer at SOUND_OUT_RATE is made and audio_ stays empty, which is what step()
// and finish() later test. Without one, the mixer belongs to the opened device and runs at
// whatever rate that reports.
kro_audio::SoundResult<SoundOut> SoundOut::open(const std::optional<std::filesystem::path>& out) {
    SoundOut target;
    if (out) {
        target.mixer_ = kro_audio::make_shared_mixer(SOUND_OUT_RATE);
        return target;
    }
    auto audio = kro_audio::Audio::create();
    if (!audio) return std::unexpected(std::move(audio.error()));
    target.mixer_ = audio->mixer();
    {
        std::lock_guard lock(target.mixer_->lock);
        kro_os::print::err("playing on {} ({} Hz, {} channels)", audio->device_id(), target.mixer_->mixer.rate(),
                   audio->channels());
    }
    target.audio_ = std::move(*audio);
    return target;
}

void SoundOut::step() {
    if (audio_) {
        // The device needs no rendering from here, so a step only paces the caller's polling loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    // Two floats per frame, matching the two channels that finish() declares. Refilling with zeros
    // keeps the last step's samples out of this one.
    block_.assign(2 * SOUND_OUT_STEP_FRAMES, 0.0f);
    {
        std::lock_guard lock(mixer_->lock);
        mixer_->mixer.render(block_);
    }
    // Grows geometrically: an exact reserve per step would copy the whole
    // list every step.
    for (float x : block_) samples_.push_back(wav_sample(x));
}

// Callable only on an rvalue, because the collected samples are moved out and the object is spent
// afterwards. Device playback has nothing to save and succeeds at once.
std::expected<void, std::string> SoundOut::finish(const std::optional<std::filesystem::path>& out) && {
    if (audio_ || !out) return {};
    kro_formats::Pcm pcm;
    pcm.samples = std::move(samples_);
    pcm.channels = 2;
    pcm.sample_rate = SOUND_OUT_RATE;
    const auto bytes = pcm.to_wav();
    if (!bytes) return std::unexpected(fmt::format("{}: {}", out->string(), bytes.error().to_string()));
    if (auto saved = kro_os::save(*out, std::span<const std::uint8_t>(*bytes)); !saved)
        return std::unexpected(saved.error());
    kro_os::print::err("wrote {} ({:.1f} s)", out->string(),
               static_cast<double>(pcm.frames().first) / SOUND_OUT_RATE);
    return {};
}

namespace {

// The parser is given the 32-bit maximum as its limit, so that the narrowing below loses nothing.
std::uint32_t number_word(std::string_view word) {
    const auto n = parse_unsigned(word, std::numeric_limits<std::uint32_t>::max());
    if (!n) usage_exit(fmt::format("{}: wants a whole number", word));
    return static_cast<std::uint32_t>(*n);
}

// A variant value in [0, 1) from the low 16 bits of the wall clock's
// nanoseconds within the second.
float clock_value() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 would give a negative remainder, so it yields 0 instead.
    if (since.count() < 0) return 0.0f;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
    // The largest masked value gives 65535/65536, so the result stays below 1 even as a float;
    // 32768 gives 0.5.
    return static_cast<float>(static_cast<double>(ns & 0xFFFF) / 65536.0);
}

// Unwraps a result or ends the command; reading the value afterwards relies on fail() not
// returning.
template <class T>
T or_fail(kro_audio::SoundResult<T> r) {
    if (!r) fail(r.error());
    return std::move(*r);
}

}  // namespace

void sound_command(const Args& args, const kro_assets::GameData& data) {
    const auto library = or_fail(kro_audio::SoundLibrary::open(data));
    const auto& w = args.words;
    if (w.size() != 3 || (w[0] != "event" && w[0] != "bank" && w[0] != "speech"))
        usage_exit("sound: wants event CATEGORY.map ID, bank BANK INDEX or speech LANGUAGE NAME");

    std::vector<DecodedSound> sounds;
    SoundGroup group = SoundGroup::Effects;
    if (w[0] == "event") {
        const std::uint32_t id = number_word(w[2]);
        // An event may resolve to no sound without being an error; the list then stays empty and
        // is reported below.
        if (auto s = or_fail(library.event_sound(data, w[1], id, clock_value()))) sounds.push_back(std::move(*s));
    } else if (w[0] == "bank") {
        const std::uint32_t slot = number_word(w[2]);
        if (auto s = or_fail(library.bank_sound(data, w[1], slot))) sounds.push_back(std::move(*s));
    } else {
        group = SoundGroup::Speech;
        sounds = or_fail(library.scan_category(data, w[1], w[2]));
    }
    if (sounds.empty()) fail_with_text("that event plays no sound");

    for (const auto& s : sounds) {
        // A rate of zero is shown as 0 seconds instead of dividing by it.
        const double seconds =
            s->sample_rate == 0 ? 0.0 : static_cast<double>(s->frames().first) / static_cast<double>(s->sample_rate);
        kro_os::print::err("{} Hz, {} channels, {:.2f} s", s->sample_rate, s->channels, seconds);
    }

    auto target = or_fail(SoundOut::open(args.out));
    const VoiceParams params{1.0f, 0.0f, 1.0f, group, false};
    {
        // One lock covers play and every queue call, so no rendering under this lock can run the
        // first sound out before the others are lined up behind it.
        std::lock_guard lock(target.mixer()->lock);
        auto& mixer = target.mixer()->mixer;
        const auto voice = mixer.play(sounds.front(), params);
        for (std::size_t i = 1; i < sounds.size(); ++i) mixer.queue(voice, sounds[i]);
    }
    for (;;) {
        {
            // The lock lives only for this check, since step() takes it again when rendering to a
            // file.
            std::lock_guard lock(target.mixer()->lock);
            if (target.mixer()->mixer.voice_count() == 0) break;
        }
        // Tested before each step, so a file can run past the limit by less than one step.
        if (target.is_file() && target.rendered_seconds() >= SOUND_FILE_MAX_SECONDS) {
            kro_os::print::err("the sound plays past {} s: that much is written", SOUND_FILE_MAX_SECONDS);
            break;
        }
        target.step();
    }
    if (auto done = std::move(target).finish(args.out); !done) fail_with_text(done.error());
}

// Returns the length to render and a message, empty when there is nothing to report. The negated
// test sends NaN to the 60 s default along with zero and negative times; a time above the maximum,
// infinity included, is cut to it with a message.
std::pair<double, std::string> music_file_seconds(double time) {
    if (!(time > 0.0)) return {60.0, ""};
    if (time <= SOUND_FILE_MAX_SECONDS) return {time, ""};
    return {SOUND_FILE_MAX_SECONDS,
            fmt::format("--time {}: a file holds at most {} s; that much is written", time, SOUND_FILE_MAX_SECONDS)};
}

void music_command(const Args& args, const kro_assets::GameData& data) {
    const auto& w = args.words;
    if (w.empty() || w.size() > 2) usage_exit("music: wants a score and at most one event");
    const std::uint32_t event = w.size() == 2 ? number_word(w[1]) : 0;

    kro_audio::Music music(or_fail(kro_audio::Music::load(data, w[0])));
    kro_os::print::err("{}: {} nodes, {} events", music.score().name, music.score().graph.nodes.size(),
               music.score().graph.events.size());
    music.params = VoiceParams{1.0f, 0.0f, 1.0f, SoundGroup::Music, false};

    auto target = or_fail(SoundOut::open(args.out));
    if (auto started = music.start_event(*target.mixer(), event); !started) fail(started.error());
    // An event whose node leads to no segment starts nothing.
    if (!music.playing())
        fail(kro_audio::SoundError::not_found(fmt::format("event {} of {}", event, music.score().name)));
    const auto start = std::chrono::steady_clock::now();

    // On a device, a missing or non-positive time means playing until the score ends by itself.
    double limit = args.time > 0.0 ? args.time : std::numeric_limits<double>::infinity();
    if (target.is_file()) {
        const auto [seconds, line] = music_file_seconds(args.time);
        if (!line.empty()) kro_os::print::err("{}", line);
        limit = seconds;
    }
    // A file is measured by the audio rendered, as rendering is not tied to real time; a device is
    // measured by the steady clock.
    const auto played = [&] {
        if (target.is_file()) return target.rendered_seconds();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (music.playing() && limit > played()) {
        target.step();
        // The score is updated after every step, so that it can follow what the mixer has just
        // consumed.
        if (auto fed = music.update(*target.mixer()); !fed) fail(fed.error());
    }
    if (auto done = std::move(target).finish(args.out); !done) fail_with_text(done.error());
}

}  // namespace kro_game
