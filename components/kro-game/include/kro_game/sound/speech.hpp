#pragma once
// The speech engine shared by the match commentary and the front-end speech:
// speech events and banks, 16 pending-line slots, line building with its
// weighted variant order, clip choice with pick memory and bank histories,
// and the playing of a built line as one Speech voice.
//
// Field readings of the parsed speech records: an event's `id` is its
// number, `word2` its priority, `word4` its variant-code enable word,
// `filter_word` its variant-code modes, `repeat_limit` its repeat limit,
// `state_terms` its descriptors (kind b0, parameter b1), `param_terms` the
// parameter indexes of its variant masks (b0), `choice_filters` its variant
// codes and `extra_list` its follow-up events. A choice is a variant
// (`state_mask`/`state_bits` the flag test, `mode` the phase), a choice's
// line is a segment (`word0` the bank id, `byte2` the parameter, `byte3` the
// mode, entries (`value` the mask, `b4` the parameter) its conditions). A
// bank's `word0` is its id; a bank with `word2` is keyed by that value.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_audio/library.hpp"
#include "kro_audio/mixer.hpp"
#include "kro_formats/speech.hpp"

namespace kro_game {

// The speech engine's own generator: six words with a 160-bit carry chain.
struct SpeechRandom {
    std::array<std::uint32_t, 6> w{};

    static SpeechRandom seeded(std::uint32_t seed);
    std::uint32_t next();
    // 0..99.
    std::uint32_t percent() { return ((next() >> 16) * 100u) >> 16; }
    // 0..n-1 (0 for n = 0).
    std::uint64_t below(std::uint64_t n) { return ((std::uint64_t{next()} >> 16) * n) >> 16; }
};

// One speech bank as the engine holds it.
struct LoadedBank {
    std::vector<kro_formats::SpeechClip> clips;
    bool keyed = false;
    std::uint16_t key = 0;
    std::uint16_t id = 0;
    std::uint16_t end = 0;
    std::string data_name;  // the stream node in the "English" category
    std::string name;       // the .hdr file's name
    std::vector<std::uint8_t> history;  // clip numbers as bytes, 255 empty
    std::size_t history_pos = 0;
    std::optional<std::vector<std::uint8_t>> enabled;  // a partitioned bank's clips of this match

    // Blocks [first, end) of clip i.
    std::pair<std::uint16_t, std::uint16_t> blocks(std::size_t clip) const;
};

struct PendingLine {
    std::vector<std::uint32_t> params;  // the event number, then param_count values
    std::size_t event = 0;
    std::uint16_t sequence = 0;
};

struct SpeechLine {
    std::vector<std::pair<std::size_t, std::size_t>> clips;  // (bank, clip)
    std::uint16_t number = 0;

    friend bool operator==(const SpeechLine&, const SpeechLine&) = default;
};

using NamePair = std::pair<std::uint32_t, std::uint32_t>;

// The two names last said, and which of them was written last.
struct RecentNames {
    std::array<NamePair, 2> names{};
    std::uint8_t toggle = 0;

    // True (and remembered over the older one) when the name is new.
    bool note(const NamePair& name);
};

// The people last named: (team index, who); a new entry goes one place back.
struct MentionRing {
    std::array<NamePair, 5> entries{};
    std::size_t pos = 0;

    void mention(std::uint32_t team, std::uint32_t who);
    // The team of the newest entry naming `who`, 0 when none does.
    std::uint32_t team_of(std::uint32_t who) const;
};

// The name bookkeeping of a line build. Without `mentioned` the front-end
// form is used: a name is (1, value), and descriptors other than names do
// not take part in the variants' flag test.
struct SpeechNames {
    const MentionRing* mentioned = nullptr;
    RecentNames* recent = nullptr;
};

// The gate's answer for an event number: none refuses, else the phase.
using SpeechGate = std::function<std::optional<std::uint8_t>(std::uint16_t)>;

// Game thread only.
struct SpeechEngine {
    static constexpr std::size_t SLOTS = 16;
    static constexpr std::size_t PICKS = 32;

    std::vector<kro_formats::SpeechEvent> events;
    std::vector<LoadedBank> banks;
    std::array<std::optional<PendingLine>, SLOTS> slots{};
    std::array<std::pair<std::uint16_t, std::uint16_t>, PICKS> picks{};  // (value, key)
    std::size_t pick_pos = 0;
    SpeechRandom random;
    bool line_played = false;
    std::uint16_t last_event = 0;
    std::uint32_t repeats = 0;
    std::uint16_t sequence = 0;
    std::uint8_t gate_phase = 0;

    SpeechEngine(std::vector<kro_formats::SpeechEvent> events, std::vector<LoadedBank> banks, std::uint32_t seed);

    const kro_formats::SpeechEvent* find_event(std::uint16_t number) const;
    std::string_view event_name(std::uint16_t number) const;

    // The slot a new line of that priority may take, none when refused.
    std::optional<std::size_t> find_slot(std::uint16_t priority) const;
    // The chance roll, the slot, and for an immediate event its line built
    // at once (tried twice).
    std::optional<SpeechLine> trigger(const SpeechNames& names, std::uint16_t number,
                                      const std::vector<std::uint32_t>& values);
    // The next pending line that may be spoken, built. Without a gate the
    // front-end form: phase 0, the first chosen line.
    std::optional<SpeechLine> take_line(const SpeechNames& names, const SpeechGate& gate);
    std::optional<SpeechLine> build_line(const SpeechNames& names, const PendingLine& pending);

    // Reads the clips and plays them one after another on one Speech voice;
    // with a log prefix the line is written to standard error first.
    std::optional<kro_audio::VoiceId> play_line(const SpeechLine& line, const kro_audio::SoundLibrary& library,
                                                const kro_assets::GameData& data, const kro_audio::SharedMixer& mixer,
                                                float volume, std::optional<std::string_view> log_prefix) const;
    // "event name: bank clip, bank clip".
    std::string line_text(const SpeechLine& line) const;
    // The clips' sounds; the failures are written as "speech: {error}".
    std::vector<kro_audio::DecodedSound> read_clips(const SpeechLine& line, const kro_audio::SoundLibrary& library,
                                                    const kro_assets::GameData& data, bool report) const;

    // A position below n, kept from recent repeats of the same key.
    std::size_t pick(std::size_t n, std::uint16_t key);

private:
    std::optional<std::size_t> next_slot() const;
};

// The events of an Events.evt file; read and parse errors are told to say
// (standard error when none) as "{path}: {error}", an absent file yields
// nothing silently.
std::optional<std::vector<kro_formats::SpeechEvent>> read_speech_events(
    const kro_assets::GameData& data, std::string_view path,
    const std::function<void(const std::string&)>& say = {});
// Speech bank files one load tries, in all (those that are not banks too):
// past them the rest are left out, told.
inline constexpr std::size_t MAX_SPEECH_BANKS = 4096;
// The longest speech bank file read: a bank's header (255 clips of 127 keys
// with their masks) and its data node's path take far less.
inline constexpr std::uint64_t MAX_SPEECH_HEADER_BYTES = std::uint64_t{64} << 10;

// The .hdr banks of "Audio/English/hdr/{prefix}" for each prefix, partitioned
// by the seed, duplicates of one data node checked against its trailer. The
// files are drawn from the load in scope and every line is told to it (to
// standard error without one).
std::vector<LoadedBank> load_speech_banks(const kro_assets::GameData& data, const kro_audio::SoundLibrary& library,
                                          const std::vector<std::string>& prefixes, std::uint32_t seed);

// True when KRO_AUDIO_LOG is present, whatever its value.
bool audio_log_enabled();

}  // namespace kro_game
