#pragma once
// Interactive music: a score's node graph (".mpf") walked segment by segment
// from its ".mus" file, played on one voice of the shared mixer and kept one
// segment ahead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kro_assets/vfs.hpp"
#include "kro_audio/lib.hpp"
#include "kro_audio/mixer.hpp"
#include "kro_formats/mpf.hpp"

namespace kro_audio {

struct MusicScore {
    std::string name;  // the score's folder: "FE", "ZN", "Intl", "XV" or "chal"
    kro_formats::Mpf graph;
    std::string segment_file;
    kro_assets::FileBytes segment_bytes;
    std::unordered_map<std::uint16_t, DecodedSound> segment_cache;

    // Segment s (from 1, over all tracks in order), decoded once.
    SoundResult<DecodedSound> segment_sound(std::uint16_t segment);
    std::size_t segment_count() const;
};

// One owner on one thread. The operations that touch the mixer lock it
// themselves around each step; the caller must not hold the lock.
class Music {
public:
    // One of the five scores by name, ASCII case ignored.
    static SoundResult<MusicScore> load(const kro_assets::GameData& data, std::string_view name);

    explicit Music(MusicScore score);

    // What the game sends: switch at once or after the current segment, or stop.
    SoundResult<void> play_event(SharedMixerState& mixer, std::size_t event);
    // Starts the event's node at once; an event without a usable go-to action is an error.
    SoundResult<void> start_event(SharedMixerState& mixer, std::size_t event);
    SoundResult<void> play_node(SharedMixerState& mixer, std::size_t node);
    // Keeps the voice fed: queues the next segment when its queue is empty.
    SoundResult<void> update(SharedMixerState& mixer);
    void stop(SharedMixerState& mixer);
    // Walks from the cursor to the next segment and decodes it.
    SoundResult<std::optional<DecodedSound>> next_segment();

    bool playing() const { return voice_.has_value(); }
    std::optional<VoiceId> voice() const { return voice_; }
    std::optional<std::size_t> cursor() const { return cursor_; }
    const MusicScore& score() const { return score_; }

    VoiceParams params{1.0f, 0.0f, 1.0f, SoundGroup::Music, false};

private:
    std::optional<VoiceId> voice_;
    std::optional<std::size_t> cursor_;
    MusicScore score_;
};

}  // namespace kro_audio
