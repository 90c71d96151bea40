/*
 * Plays a score by walking its graph of nodes and keeping one mixer voice supplied with the
 * segment that follows. Music::load reads the graph and the segment bytes, play_node starts a
 * voice at a node, and update queues one more segment whenever the voice has none waiting. The
 * owner must call update often enough that this happens before the current segment ends, or the
 * voice runs out. cursor_ is the node to take next and voice_ the running voice, and events move
 * the cursor. The mixer's lock is taken around mixer calls but not while decoding.
 */
#include "kro_audio/music.hpp"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "kro_audio/library.hpp"
#include "kro_formats/text_helpers.hpp"

namespace kro_audio {

namespace {

// The path file lies in the score's folder and the segment file directly in the music folder: "fe"
// reads Audio/Music/FE/fe.mpf and Audio/Music/krofe.mus.
struct ScoreFiles {
    std::string_view name;
    std::string_view folder;
    std::string_view path_file;
    std::string_view segment_file;
};

constexpr std::array<ScoreFiles, 5> SCORES{{
    {"fe", "FE", "fe.mpf", "krofe.mus"},
    {"zn", "ZN", "KRO_ZN.mpf", "krozn.mus"},
    {"intl", "Intl", "KROINT.mpf", "KROINT.mus"},
    {"xv", "XV", "KRO_XV.mpf", "kroxv.mus"},
    {"chal", "chal", "CHAL.mpf", "chal.mus"},
}};

using kro_formats::text::ascii_iequals;

// Marks an absent value both as a branch target and as a node's sample.
constexpr std::uint16_t NONE = 0xFFFF;

// The default branch (control byte 0x7F), else the first; none when it
// leads nowhere.
std::optional<std::size_t> branch_target(const kro_formats::Mpf& graph, std::size_t node) {
    // Indexes without a check, so callers must pass a node inside the graph.
    const auto& branches = graph.nodes[node].branches;
    if (branches.empty()) return std::nullopt;
    const kro_formats::MpfBranch* pick = &branches.front();
    for (const auto& b : branches) {
        if ((b.tag >> 8) == 0x7F) {
            pick = &b;
            break;
        }
    }
    // A chosen branch that leads nowhere is not replaced by another one; the walk ends there.
    if (pick->target == NONE || pick->target >= graph.nodes.size()) return std::nullopt;
    return pick->target;
}

bool is_go_to(const std::array<std::uint8_t, 16>& a) { return a[14] == 0xFF; }
// Little-endian: bytes 12 and 13 holding 0x34 and 0x12 give node 0x1234.
std::uint16_t go_to_target(const std::array<std::uint8_t, 16>& a) {
    return static_cast<std::uint16_t>(a[12] | a[13] << 8);
}

}  // namespace

std::size_t MusicScore::segment_count() const {
    std::size_t n = 0;
    for (const auto& t : graph.tracks) n += t.size();
    return n;
}

// Segments are numbered from 1 straight through the tracks. With tracks of 3 and 4 segments,
// number 5 gives k = 4, then 4 - 3 = 1, the second segment of the second track. Decoded sounds are
// cached, so a repeated segment is decoded once; a failed one is not stored and is tried again.
SoundResult<DecodedSound> MusicScore::segment_sound(std::uint16_t segment) {
    if (const auto it = segment_cache.find(segment); it != segment_cache.end()) return it->second;
    if (segment == 0 || segment > segment_count())
        return std::unexpected(SoundError::not_found(fmt::format("segment {} of score {}", segment, name)));
    std::size_t k = segment - 1u;
    std::uint32_t offset = 0;
    for (const auto& t : graph.tracks) {
        if (k < t.size()) {
            offset = t[k].stream_offset;
            break;
        }
        k -= t.size();
    }
    const std::string context = fmt::format("{} at {:#x}", segment_file, offset);
    auto sound = decode_stream_at(segment_bytes.bytes(), offset, context);
    if (!sound) return std::unexpected(std::move(sound.error()));
    segment_cache.emplace(segment, *sound);
    return *sound;
}

SoundResult<MusicScore> Music::load(const kro_assets::GameData& data, std::string_view name) {
    const ScoreFiles* files = nullptr;
    for (const auto& s : SCORES)
        if (ascii_iequals(name, s.name)) files = &s;
    if (!files) return std::unexpected(SoundError::not_found(fmt::format("score {}", name)));

    const std::string path = fmt::format("Audio/Music/{}/{}", files->folder, files->path_file);
    auto path_bytes = data.read(path);
    if (!path_bytes) return std::unexpected(SoundError::game_data(std::move(path_bytes.error())));
    auto graph = kro_formats::Mpf::parse(path_bytes->bytes());
    if (!graph) return std::unexpected(SoundError::format(path, std::move(graph.error())));
    MusicScore score;
    // Takes the folder's spelling rather than the caller's, and later error messages show it.
    score.name = std::string(files->folder);
    score.graph = std::move(*graph);
    score.segment_file = fmt::format("Audio/Music/{}", files->segment_file);
    auto seg = data.read(score.segment_file);
    if (!seg) return std::unexpected(SoundError::game_data(std::move(seg.error())));
    score.segment_bytes = std::move(*seg);
    return score;
}

Music::Music(MusicScore score) : score_(std::move(score)) {}

// An error means a segment failed, an empty optional means the music is over, and otherwise the
// sound is the next to play.
SoundResult<std::optional<DecodedSound>> Music::next_segment() {
    if (!cursor_) return std::optional<DecodedSound>();
    std::size_t i = *cursor_;
    const auto& nodes = score_.graph.nodes;
    // Routing nodes only route on; more of them than the score has nodes is a
    // loop, and the music ends.
    for (std::size_t routed = 0; routed <= nodes.size(); ++routed) {
        // play_node sets the cursor unchecked, so a node outside the graph is caught here and ends
        // the music.
        if (i >= nodes.size()) break;
        const std::uint16_t segment = nodes[i].sample;
        if (segment != 0 && segment != NONE) {
            // The cursor moves on before decoding, so after a failed segment the next call goes on
            // with the following node instead of repeating the failure.
            cursor_ = branch_target(score_.graph, i);
            auto sound = score_.segment_sound(segment);
            if (!sound) return std::unexpected(std::move(sound.error()));
            return std::optional<DecodedSound>(std::move(*sound));
        }
        const auto next = branch_target(score_.graph, i);
        if (!next) break;
        i = *next;
    }
    cursor_.reset();
    return std::optional<DecodedSound>();
}

void Music::stop(SharedMixerState& mixer) {
    if (const auto v = std::exchange(voice_, std::nullopt)) {
        std::lock_guard lock(mixer.lock);
        mixer.mixer.stop(*v);
    }
    cursor_.reset();
}

SoundResult<void> Music::play_node(SharedMixerState& mixer, std::size_t node) {
    // Must precede setting the cursor, because stop clears it.
    stop(mixer);
    cursor_ = node;
    auto sound = next_segment();
    if (!sound) return std::unexpected(std::move(sound.error()));
    if (*sound) {
        std::lock_guard lock(mixer.lock);
        voice_ = mixer.mixer.play(std::move(**sound), params);
    }
    // Queues the second segment at once, so even a short first one has a successor. Without a
    // voice this does nothing.
    return update(mixer);
}

SoundResult<void> Music::update(SharedMixerState& mixer) {
    if (!voice_) return {};
    {
        std::lock_guard lock(mixer.lock);
        const auto queued = mixer.mixer.queued(*voice_);
        // The mixer has already dropped the voice, so its id is forgotten and later calls return
        // early.
        if (!queued) {
            voice_.reset();
            return {};
        }
        if (*queued > 0) return {};
    }
    // Decoding happens with the lock released.
    auto sound = next_segment();
    if (!sound) return std::unexpected(std::move(sound.error()));
    // At the end of the music nothing is queued; the voice plays out its current segment and a
    // later call finds it gone.
    if (*sound) {
        std::lock_guard lock(mixer.lock);
        mixer.mixer.queue(*voice_, std::move(**sound));
    }
    return {};
}

// An unknown or empty event changes nothing, whereas one with actions but no usable go-to stops
// the music.
SoundResult<void> Music::play_event(SharedMixerState& mixer, std::size_t event) {
    const auto& events = score_.graph.events;
    if (event >= events.size() || events[event].actions.empty()) return {};
    bool immediate = false;
    std::optional<std::uint16_t> target;
    for (const auto& a : events[event].actions) {
        // The last go-to wins. Byte 15 is looked at only in actions that are not a go-to.
        if (is_go_to(a)) target = go_to_target(a);
        else if (a[15] == 1) immediate = true;
    }
    if (!target || *target == NONE || *target >= score_.graph.nodes.size()) {
        stop(mixer);
        return {};
    }
    if (immediate || !voice_) return play_node(mixer, *target);
    // The current segment plays to its end and only what follows changes. The queue has to be
    // cleared before update, which would otherwise see a waiting sound and return without using
    // the new cursor.
    cursor_ = *target;
    {
        std::lock_guard lock(mixer.lock);
        mixer.mixer.clear_queue(*voice_);
    }
    return update(mixer);
}

// Starts over at the target even when music is running. Unlike play_event it reports an unknown
// event or unusable target as an error and leaves running music alone.
SoundResult<void> Music::start_event(SharedMixerState& mixer, std::size_t event) {
    const auto& events = score_.graph.events;
    if (event < events.size()) {
        const auto& actions = events[event].actions;
        for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
            if (!is_go_to(*it)) continue;
            const std::uint16_t target = go_to_target(*it);
            if (target != NONE && target < score_.graph.nodes.size()) return play_node(mixer, target);
            // Only the last go-to counts; an earlier one is not tried when its target is unusable.
            break;
        }
    }
    return std::unexpected(SoundError::not_found(fmt::format("event {} of {}", event, score_.name)));
}

}  // namespace kro_audio
