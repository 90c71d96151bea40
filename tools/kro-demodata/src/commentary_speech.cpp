// The match commentary's speech: Audio/SpchCmn/Game/Events.evt and the
// banks of the "RW" and "WV" voices (an unkeyed bank with a history, two
// banks keyed by team, a partitioned bank, and two headers naming one data
// node of which only the one matching the node's trailer counts), plus the
// team folders the commentary command names.

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "demodata.hpp"
#include "sound_data.hpp"
#include "kro_formats/audio.hpp"
#include "kro_formats/speech.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fat_writer.hpp"
#include "kro_testkit/speech_writer.hpp"

namespace kro_demodata {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rounds up to whole 256-byte blocks: 0 bytes give 0, 256 give 1 and 257 give 2. The result is 16
// bits wide, so a clip must stay within 65535 blocks.
std::uint16_t blocks_of(std::size_t bytes) { return static_cast<std::uint16_t>((bytes + 255) / 256); }

// One row of the bank table in add_commentary_speech, which fills it by position, so the order of
// these fields matters.
struct DemoBank {
    std::string dir;   // "RW"
    std::string data;  // "lines.dat"
    std::string hdr;   // "lines.hdr"
    std::uint16_t id = 0;
    // Key 0 is a real key, used by names0, and differs from no key at all, so test for presence
    // and not for zero.
    std::optional<std::uint16_t> key;
    std::optional<std::uint8_t> partition;
    std::uint8_t history = 0;
    std::vector<double> seconds;  // one clip each
};

// Clips of a falling or rising pitch, so the lines can be told apart by ear.
std::vector<Bytes> clips_of(const DemoBank& b, double base) {
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < b.seconds.size(); ++i) {
        // The sample count is cut down to a multiple of 28, the division running on the whole
        // number after the cast. 0.6 s is 13230 samples, which becomes 472 * 28 = 13216.
        const auto n = static_cast<std::size_t>(b.seconds[i] * 22050.0) / 28 * 28;
        // The tone's second argument rises by 40 for each clip. With bases 90 apart, no two clips
        // in the table share a value: the first bank runs from 300 to 500, the second has 390 and
        // 430.
        out.push_back(xa_stream(tone(n, base + 40.0 * static_cast<double>(i), 22050.0, 9000.0)));
    }
    return out;
}

// Lays the clips end to end in blocks, so a clip's start is the sum of the block counts before it.
// Clips of 300 and 256 bytes start at blocks 0 and 2, and the bank ends at block 3. node_of stores
// the same clips with the same 256-byte unit, and the two must agree or the starts point into the
// wrong clip.
kro_formats::SpeechBank header_of(const DemoBank& b, const std::vector<Bytes>& clips) {
    kro_formats::SpeechBank h;
    h.word0 = b.id;
    h.word2 = b.key;
    h.partition = b.partition;
    h.history_len = b.history;
    std::uint16_t at = 0;
    for (const auto& c : clips) {
        h.clips.push_back({{}, at});
        at = static_cast<std::uint16_t>(at + blocks_of(c.size()));
    }
    // One past the last clip's blocks, which is also where node_of puts the trailer.
    h.end_block = at;
    return h;
}

Bytes node_of(const std::vector<Bytes>& clips, std::size_t end_block, const Bytes& trailer) {
    kro_testkit::ByteWriter w;
    w.raw(kro_testkit::stream_store(clips, 256));
    // Pads the last clip to its full block, so the trailer begins exactly at the end block. The
    // subtraction is unsigned: an end block lower than the stored clips need would wrap to a huge
    // count.
    w.zeros(end_block * 256 - w.size());
    // The length comes last, big-endian, and counts just the header bytes, without the two tags or
    // itself.
    w.tag("HrIn").raw(trailer).tag("HrSz").u32_be(static_cast<std::uint32_t>(trailer.size()));
    return w.bytes;
}

// The arguments are not in field order: mode goes to byte3 and param to byte2. Left at their
// defaults, they make a segment that names a bank and nothing more.
kro_formats::SpeechLine segment(std::uint16_t bank, std::uint8_t mode = 0, std::uint8_t param = 0) {
    kro_formats::SpeechLine s;
    s.word0 = bank;
    s.byte2 = param;
    s.byte3 = mode;
    return s;
}

// The chance is fixed at 100 here, so variants of one event differ by weight and phase alone; the
// phase is stored as the mode.
kro_formats::SpeechChoice variant(std::vector<kro_formats::SpeechLine> segments, std::uint8_t phase = 0,
                                  std::uint32_t weight = 1) {
    kro_formats::SpeechChoice c;
    c.lines = std::move(segments);
    c.weight = weight;
    c.chance = 100;
    c.mode = phase;
    return c;
}

// The priority is stored in word2. Events that give no chance or repeat limit get 100 and 0.
kro_formats::SpeechEvent event(std::uint16_t id, std::string name, std::uint16_t priority, std::uint8_t flags,
                               std::uint8_t params, std::vector<kro_formats::SpeechChoice> variants,
                               std::uint8_t chance = 100, std::uint8_t repeats = 0) {
    kro_formats::SpeechEvent e;
    e.id = id;
    e.name = std::move(name);
    e.word2 = priority;
    e.flags = flags;
    e.param_count = params;
    e.chance = chance;
    e.repeat_limit = repeats;
    e.choices = std::move(variants);
    return e;
}

// These ids tie the events to the banks: a segment carries one, and the bank's header carries the
// same one in word0. NAMES belongs to two banks, which only their keys tell apart.
constexpr std::uint16_t LINES = 1, NAMES = 2, REPORTS = 3, EXTRA = 4;
constexpr std::uint8_t IMMEDIATE = 0x20;

// Builds the event table that add_commentary_speech checks and writes. The rows are not sorted by
// id, so look an event up by its id and not by its position. The number given to name_at stays
// below the event's parameter count in each row, as in Tackle with 4 of 5; keep it so when
// changing a count.
kro_formats::SpeechEvents commentary_events() {
    // The team name segment: the bank keyed by T(t), the parameter that holds it.
    const auto name_at = [](std::uint8_t param) { return segment(NAMES, 1, param); };
    kro_formats::SpeechEvents evs;
    evs.events = {
        event(0, "Welcome", 30, 0, 4, {variant({segment(LINES)}, 1), variant({segment(EXTRA)}, 2)}),
        event(16, "Voices", 20, 0, 2, {variant({segment(LINES)})}),
        event(20, "Crowd", 10, 0, 1, {variant({segment(REPORTS)})}),
        event(8, "Kick-off", 25, IMMEDIATE, 0, {variant({segment(LINES)})}),
        event(3, "Pass", 5, 0, 6, {variant({name_at(2), segment(LINES)}), variant({segment(LINES)})}, 100, 2),
        event(5, "Shot", 10, 0, 5, {variant({name_at(3), segment(LINES)})}, 100, 2),
        event(4, "Goal", 40, IMMEDIATE, 4, {variant({name_at(2), segment(REPORTS)})}),
        event(15, "Goal report", 15, 0, 9, {variant({segment(REPORTS)})}),
        event(30, "Turnover", 8, 0, 4, {variant({segment(LINES)})}),
        event(14, "Tackle", 12, 0, 5, {variant({name_at(4), segment(LINES)})}),
        event(44, "On the ball", 3, 0, 3, {variant({name_at(1), segment(EXTRA)})}, 50),
        event(7, "Save", 20, 0, 6, {variant({segment(LINES)})}),
        event(13, "Seeker game", 35, 0, 0, {variant({segment(EXTRA)})}),
        event(22, "Seeker lead", 20, 0, 4, {variant({name_at(1), segment(LINES)})}),
        event(24, "Seeker reach", 18, 0, 4, {variant({segment(LINES)})}),
        event(23, "Seeker miss", 18, 0, 4, {variant({segment(LINES)})}),
        event(9, "Knocked back", 18, 0, 4, {variant({segment(LINES)})}),
        event(21, "Catch", 50, IMMEDIATE, 4, {variant({name_at(2), segment(REPORTS)})}),
        event(31, "Final whistle", 60, IMMEDIATE, 6, {variant({segment(EXTRA)})}),
    };
    return evs;
}

}  // namespace

// Writes the headers and events to disk but only adds the data nodes to dirs, so the caller still
// has to store those. A failed check throws part way through, leaving the files and nodes of
// earlier banks in place.
void add_commentary_speech(const fs::path& root, std::vector<kro_testkit::StoreDir>& dirs) {
    const std::vector<DemoBank> banks{
        {"RW", "lines.dat", "lines.hdr", LINES, std::nullopt, std::nullopt, 2, {0.6, 0.8, 0.5, 0.7, 0.9, 0.6}},
        {"RW", "names0.dat", "names0.hdr", NAMES, 0, std::nullopt, 0, {0.3, 0.4}},
        {"RW", "names6.dat", "names6.hdr", NAMES, 6, std::nullopt, 0, {0.4}},
        {"WV", "reports.dat", "reports.hdr", REPORTS, std::nullopt, 2, 0, {1.2, 1.0, 1.4, 1.1}},
        {"WV", "extra.dat", "extra.hdr", EXTRA, std::nullopt, std::nullopt, 1, {1.5, 2.1}},
    };
    double base = 300.0;
    for (const auto& b : banks) {
        const auto clips = clips_of(b, base);
        base += 90.0;
        // These bytes are used twice, in the .hdr file and as the node's trailer, so the two match
        // exactly.
        const auto header = kro_testkit::write_speech_bank(header_of(b, clips));
        // Reads the header back before anything of this bank is written, so a bank the parser
        // refuses stops the run here.
        if (auto r = kro_formats::SpeechBank::parse(header); !r)
            throw std::runtime_error("demo commentary bank: " + r.error().to_string());
        const std::string path = "audio\\english\\dat\\" + b.dir + "\\" + b.data;
        write_file(root, "Audio/English/hdr/" + b.dir + "/" + b.hdr, kro_testkit::write_hdr(path, header));
        // The three RW banks share one directory entry: the first finds or creates it and the next
        // two append to it. The comparison is case-sensitive.
        auto dir = std::find_if(dirs.begin(), dirs.end(), [&](const auto& d) { return d.dir == b.dir; });
        // Inserting can move the vector's elements and leave the old iterator dangling, so the
        // returned one replaces it.
        if (dir == dirs.end()) dir = dirs.insert(dirs.end(), kro_testkit::StoreDir{b.dir, {}});
        dir->files.push_back({b.data, node_of(clips, header_of(b, clips).end_block, header)});
    }
    // An older header of the same node, which the node's trailer disowns.
    kro_formats::SpeechBank old;
    // It has the id and path of the extra bank but a single clip ending at block 1, so its bytes
    // differ from the trailer. No node is added for it.
    old.word0 = EXTRA;
    old.clips = {{{}, 0}};
    old.end_block = 1;
    write_file(root, "Audio/English/hdr/WV/extra_old.hdr",
               kro_testkit::write_hdr("audio\\english\\dat\\WV\\extra.dat", kro_testkit::write_speech_bank(old)));

    const auto evt = kro_testkit::write_events(commentary_events());
    // The same read-back check as for the banks, made before the file is written.
    if (auto r = kro_formats::SpeechEvents::parse(evt.bytes); !r)
        throw std::runtime_error("demo commentary events: " + r.error().to_string());
    write_file(root, "Audio/SpchCmn/Game/Events.evt", evt.bytes);

    // The team folders the commentary command reads by team word.
    write_text(root, "teams/team_a/team_1.cli", "// Team A: sure shots\r\nAI.ShootingSkill 0.8\r\n");
    write_text(root, "teams/team_b/team_1.cli", "// Team B: hopeful shots\r\nAI.ShootingSkill 0.3\r\n");
}

}  // namespace kro_demodata
