/*
 * Turns what the game reports (interface event codes, cutscene trigger words, simulation state)
 * into voices on one shared mixer. The free functions translate words and numbers into map files,
 * ids, bit masks and music cues; the class holds the state that decides whether a sound may start
 * and which voice it takes. The owner calls tick for the interface and front-end music, match_tick
 * during play and start_cutscene before a cutscene's trigger words arrive. A match is bracketed by
 * start_match or start_challenge and end_match. Direct mixer calls are made under its lock, and a
 * sound library that failed to open turns most requests into no-ops.
 */
#include "kro_game/sound/game_sound.hpp"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_formats/audio.hpp"
#include "kro_game/sound/fe_mixer.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using kro_formats::text::ascii_iequals;
using kro_formats::text::ascii_lower;
using kro_formats::text::ascii_upper;

// The variable's presence alone switches the extra logging on, even with an empty value. It is
// looked up again on each call.
bool audio_log() { return std::getenv("KRO_AUDIO_LOG") != nullptr; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A level word: the float grammar without a leading "+".
std::optional<float> parse_level(std::string_view word) {
    return kro_formats::text::parse_f32_word(word, {.allow_plus = false});
}

// Event words and the ids used to look up a sound in a trigger map. Ids have gaps and need not be
// unique: FOURTH and FORTH both give 88. Matching is by exact case, so "goal" finds nothing.
constexpr std::pair<std::string_view, std::uint32_t> EVENT_WORDS[] = {
    {"TEMP", 1},       {"AMBIENCE", 2},  {"BOOST", 5},     {"THROW", 6},     {"CATCH", 7},      {"IMPACT", 8},
    {"HIT", 9},        {"DEFEND", 10},   {"DAMAGE", 11},   {"TURN", 12},     {"ATTACK", 13},    {"FLYING", 14},
    {"CHEER", 15},     {"CHANT", 16},    {"SWISH", 17},    {"LOW", 18},      {"MED", 19},       {"HIGH", 20},
    {"RISE", 21},      {"DIVE", 22},     {"TACKLE", 24},   {"INTERCEPT", 25}, {"FLYBY", 26},    {"SCORE", 27},
    {"START", 28},     {"AIRHORNS", 29}, {"ZONE", 30},     {"SAVE", 31},     {"CATCH1", 32},    {"CATCH2", 33},
    {"CATCH3", 34},    {"REBOOST", 35},  {"DRUMS", 45},    {"QEL", 47},      {"VNR", 48},       {"NEUTRAL", 49},
    {"JUMP", 53},      {"LAND", 54},     {"CLOAK", 58},    {"EMOTE", 59},    {"DODGE", 60},     {"UP", 61},
    {"DOWN", 62},      {"BACK", 63},     {"SELECT", 64},   {"GOAL", 65},     {"WHOOSH", 66},    {"HANDS", 67},
    {"FEET", 68},      {"CLOTH", 69},    {"KISSES", 70},   {"TIME", 71},     {"SUCK", 72},      {"WIND", 73},
    {"BANG", 74},      {"MISSILE", 75},  {"REVERSE", 76},  {"FAIL", 77},     {"LOCKON", 78},    {"MOVE", 79},
    {"END", 80},       {"BANK", 81},     {"TEXT", 82},     {"CLAP", 83},     {"SEEKNORM", 84},  {"FIRST", 85},
    {"SECOND", 86},    {"THIRD", 87},    {"FOURTH", 88},   {"FORTH", 88},    {"INTRO", 89},     {"EZR1", 90},
    {"EZR2", 91},      {"EZR3", 92},     {"BRAM1", 93},    {"BRAM2", 94},    {"BRAM3", 95},     {"BRAM4", 96},
    {"BRAM5", 97},     {"BRAM6", 98},    {"BRAM7", 99},    {"PASS", 100},    {"BEATER", 101},   {"SEEKER", 102},
    {"COMBOS", 103},   {"SPMOVE", 104},  {"QEL01", 105},   {"QEL02", 106},   {"VORNE03", 107},  {"VORNE04", 108},
    {"BASK03", 109},   {"BASK04", 110},  {"OYN03", 111},   {"OYN04", 112},   {"QEL06", 113},    {"QEL05", 114},
    {"VORNE05", 115},  {"VRONE06", 116}, {"BASK05", 117},  {"BASK06", 118},  {"OYN05", 119},    {"OYN06", 120},
    {"TKQCOM", 121},   {"INTCOM7", 122}, {"INTCOM9", 123}, {"COJMK", 124},   {"COGUD", 125},    {"COVOG", 126},
    {"TKQCOM04", 127},
};
// Fails the build when a row is added or lost without this count being changed with it.
static_assert(std::size(EVENT_WORDS) == 109);

using F = TriggerMap::Folder;
// Each category gives the map file, the kind of folder it lives in and the fader that scales its
// volume. The folder kind is turned into a real path only in on_audio_trigger, because stadium and
// team folders depend on the current match and cutscene.
constexpr std::pair<std::string_view, TriggerMap> CATEGORIES[] = {
    {"TEAM", {"team.map", F::Team, "animSound"}},           {"UENG", {"UEng.map", F::Cats, "animStreamed"}},
    {"UUSA", {"UUSA.map", F::Cats, "animStreamed"}},        {"FOLEY", {"foley.map", F::Cats, "animSound"}},
    {"UBASK", {"UBask.map", F::Cats, "animStreamed"}},      {"UAUST", {"UAust.map", F::Cats, "animStreamed"}},
    {"UBULG", {"UBulg.map", F::Cats, "animStreamed"}},      {"INTRO", {"intro.map", F::Stadium, "animStreamed"}},
    {"CROWD", {"crowd.map", F::Stadium, "animSound"}},      {"EMOTE", {"eteamm.map", F::Team, "animSound"}},
    {"UTEAM", {"uteam.map", F::Team, "animSound"}},         {"CHASER", {"chaser.map", F::Cats, "animSound"}},
    {"GLIMLET", {"glimlet.map", F::Cats, "animSound"}},     {"SEEKER", {"seeker.map", F::Cats, "animSound"}},
    {"UVORNE", {"UVorne.map", F::Cats, "animStreamed"}},    {"UOYNE", {"UOyne.map", F::Cats, "animStreamed"}},
    {"UQUELL", {"UQuell.map", F::Cats, "animStreamed"}},    {"UJAPAN", {"UJapan.map", F::Cats, "animStreamed"}},
    {"USPAIN", {"USpain.map", F::Cats, "animStreamed"}},    {"OUTROS", {"outro.map", F::Stadium, "animStreamed"}},
    {"IMPACT", {"iteam.map", F::Team, "animSound"}},        {"PELLOCK", {"pellock.map", F::Cats, "animSound"}},
    {"RAMMET", {"rammet.map", F::Cats, "animSound"}},       {"CHLANGE", {"chlange.map", F::Cats, "animStreamed"}},
    {"UGERMAN", {"UGerman.map", F::Cats, "animStreamed"}},  {"UFRANCE", {"UFrance.map", F::Cats, "animStreamed"}},
    {"UNORDIC", {"UNordic.map", F::Cats, "animStreamed"}},  {"STADIUM", {"stadium.map", F::Stadium, "animSound"}},
    {"CATCHGQM", {"catchgqm.map", F::Cats, "animStreamed"}}, {"INTROMOV", {"intromov.map", F::Cats, "animStreamed"}},
};

// Returns a bit position, not a mask; speech_trigger_keys shifts 1 by it, so "ezr" ends up as 4
// and "alv" as 32. Only the first three characters count, in either case.
std::optional<std::uint32_t> speaker_bit(std::string_view rest) {
    if (rest.size() < 3) return std::nullopt;
    const std::string code = ascii_lower(rest.substr(0, 3));
    if (code == "ezr") return 2;
    if (code == "brm") return 3;
    if (code == "tov") return 4;
    if (code == "alv") return 5;
    return std::nullopt;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// One interface sound: where to find it, its volume fader and how its voice is shared. Slot 0
// sounds share a small pool of voices and are limited to one per tick; a nonzero slot owns one
// voice, which a repeat cuts off and restarts.
struct GuiSound {
    std::string_view map;
    std::uint32_t id;
    std::string_view fader;
    std::uint8_t slot;  // 0: generic
};

// Codes without a sound return nothing, which is normal: 12 or 24, for example, only steer the
// front-end music in tick.
std::optional<GuiSound> gui_sound(std::uint32_t e) {
    switch (e) {
        case 1: case 2: case 3: case 4: return GuiSound{"Audio/cats/gui.map", 61, "GenGUI", 0};
        case 5: return GuiSound{"Audio/cats/gui.map", 64, "GenGUI", 0};
        case 6: return GuiSound{"Audio/cats/gui.map", 77, "GenGUI", 0};
        case 7: return GuiSound{"Audio/cats/gui.map", 63, "GenGUI", 0};
        case 8: return GuiSound{"Audio/cats/gui.map", 82, "TxtSparkleGUI", 3};
        case 9: return GuiSound{"Audio/cats/gui.map", 26, "GlimletGUI", 1};
        case 10: case 11: return GuiSound{"Audio/cats/gui.map", 14, "PlayerGUI", 2};
        case 13: return GuiSound{"Audio/cats/gui.map", 80, "GenGUI", 0};
        case 25: return GuiSound{"Audio/cats/gui.map", 79, "GenGUI", 0};
        case 26: case 27: return GuiSound{"Audio/cats/osd.map", 71, "SCard", 4};
        default: return std::nullopt;
    }
}

// Picks the mix fader for a score by name, ignoring case. Everything unrecognised, "chal"
// included, falls to "CH".
std::string_view music_level_key(std::string_view name) {
    const std::string l = ascii_lower(name);
    if (l == "fe") return "FE";
    if (l == "zn") return "ZN";
    if (l == "xv") return "XV";
    if (l == "intl") return "INT";
    return "CH";
}

}  // namespace

// Collects fader levels from the text of a mix file. A line counts only if its first word is the
// fader command and two more words follow; words after the third are ignored. A later line for the
// same fader replaces the earlier value, while a level that does not parse or is not accepted
// leaves it as it was.
MixLevels parse_mix_levels(std::span<const std::uint8_t> bytes, std::vector<std::string>* refused) {
    MixLevels levels;
    const std::string text =
        kro_formats::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::size_t start = 0;
    // The test is <= so that empty text still makes one pass; the break at the end of the text
    // stops the loop, including when the last line has no newline.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string_view> tokens;
        std::size_t i = 0;
        while (i < line.size() && tokens.size() < 3) {
            while (i < line.size() && is_space(line[i])) ++i;
            const std::size_t from = i;
            while (i < line.size() && !is_space(line[i])) ++i;
            if (i > from) tokens.push_back(line.substr(from, i - from));
        }
        if (tokens.size() == 3 && tokens[0] == "Audio.Mixingdesk.FaderSetValue") {
            if (const auto v = parse_level(tokens[2]))
                if (const auto taken = fe_mixer::fader_level(MIX_LEVELS_KEY, tokens[1], tokens[2], *v, refused))
                    levels[std::string(tokens[1])] = *taken;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return levels;
}

// A missing file gives an empty table and no entry in refused, so a caller that wants to report it
// must check for itself, as the constructor does. A file that exists but cannot be read does add
// an entry.
MixLevels read_mix_levels(const kro_assets::GameData& data, std::vector<std::string>& refused) {
    if (!data.contains(MIX_LEVELS_KEY)) return {};
    auto bytes = data.read(MIX_LEVELS_KEY, MAX_MIX_FILE_BYTES);
    if (!bytes) {
        refused.push_back(fmt::format("{}: {}", MIX_LEVELS_KEY, bytes.error().after(MIX_LEVELS_KEY)));
        return {};
    }
    return parse_mix_levels(bytes->bytes(), &refused);
}

// Converts a length in seconds to frames, limited to cap, with a message in cut when it was
// shortened. For example, 2.5 s at a rate of 44100 with a cap of 10 gives 110250 frames and no
// message.
SoundLength capped_sound_length(std::string_view path, double seconds, std::uint32_t rate, double cap) {
    SoundLength out;
    double held = seconds;
    // Written as a negated <= so that NaN, which fails every comparison, is also replaced by the
    // cap and never reaches llround.
    if (!(seconds <= cap)) {
        held = cap;
        out.cut = fmt::format("{}: more than {} s of sound: cut to {} s", path, cap, cap);
    }
    // Zero and negative lengths become 0 frames, since a negative value must not be converted to
    // the unsigned count.
    out.frames = held > 0.0 ? static_cast<std::uint64_t>(std::llround(held * rate)) : 0;
    return out;
}

// Maps a mode word to a speech folder, ignoring case. Two-letter words must match "xv" exactly,
// while longer ones are judged by prefix, so "tkq" and "tkqfinal" both give "ZN". Anything
// unrecognised gives "Intl".
std::string_view speech_folder(std::string_view mode) {
    const std::string l = ascii_lower(mode);
    if (l.size() <= 1) return "Intl";
    if (l.size() == 2) return l == "xv" ? "XV" : "Intl";
    if (l.starts_with("tkq")) return "ZN";
    if (l.starts_with("xv")) return "XV";
    if (l.size() == 3) return "Intl";
    if (l.starts_with("chal")) return "chal";
    return "Intl";
}

std::optional<TriggerMap> trigger_category_map(std::string_view category) {
    for (const auto& [word, map] : CATEGORIES) {
        if (word == category) return map;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> trigger_event_id(std::string_view word) {
    for (const auto& [w, id] : EVENT_WORDS) {
        if (w == word) return id;
    }
    return std::nullopt;
}

// Decodes a speech word into pairs of speaker mask and line mask, one pair per clip to be spoken
// in order. After the prefix come three letters for the speaker, two characters, then the kind of
// line. An empty result means the word is not speech of a known form, and on_audio_trigger goes on
// to its other rules.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> speech_trigger_keys(std::string_view word,
                                                                                        std::uint32_t team_index) {
    constexpr std::string_view PREFIX = "ON_AUDIO_SPEECH_";
    if (word.size() < 16 || !word.starts_with(PREFIX)) return std::nullopt;
    const std::string_view rest = word.substr(PREFIX.size());
    const auto bit = speaker_bit(rest);
    if (!bit) return std::nullopt;
    const std::uint32_t speaker = 1u << *bit;
    if (word.size() == 28) {
        std::optional<std::uint32_t> n;
        if (rest[3] == '+' && digit(rest[4])) n = static_cast<std::uint32_t>(rest[4] - '0');
        else if (digit(rest[3]) && digit(rest[4])) n = static_cast<std::uint32_t>((rest[3] - '0') * 10 + (rest[4] - '0'));
        // Numbers run from 1 to 24 and use bits 0 to 23. Zero must be refused here, because n - 1
        // would wrap and make the shift invalid.
        if (n && *n >= 1 && *n <= 24 && ascii_iequals(rest.substr(5, 7), "feintro")) {
            return std::vector<std::pair<std::uint32_t, std::uint32_t>>{{speaker, 1u << (*n - 1)}};
        }
    }
    if (rest.size() > 5) {
        const std::string tail = ascii_upper(rest.substr(5));
        if (tail == "WINWORLD") {
            // Indexed by team_index - 5: team 5 uses bit 22 and team 13 uses bit 16. Other teams
            // get a line mask of 0, but the word still counts as speech.
            static constexpr std::uint32_t BITS[] = {22, 17, 19, 18, 23, 20, 21, 15, 16};  // teams 5..13
            const std::uint32_t line = team_index >= 5 && team_index <= 13 ? 1u << BITS[team_index - 5] : 0u;
            return std::vector<std::pair<std::uint32_t, std::uint32_t>>{{speaker, line}};
        }
        if (tail == "WINTKQ") {
            static constexpr std::uint32_t HOUSES[4][2] = {{7, 8}, {11, 12}, {9, 10}, {13, 14}};
            if (team_index >= 1 && team_index <= 4) {
                const auto& h = HOUSES[team_index - 1];
                return std::vector<std::pair<std::uint32_t, std::uint32_t>>{{speaker, 1u << h[0]},
                                                                             {speaker, 1u << h[1]}};
            }
            return std::vector<std::pair<std::uint32_t, std::uint32_t>>{{speaker, 0}};
        }
    }
    return std::nullopt;
}

// Finds the sound id for a crowd word, with 0 meaning that nothing plays. Some words depend on the
// cutscene team, others on the commentator set. Without a set, TKQCOM01 gives 121 and COCOM02
// gives 0.
std::uint32_t crowd_cut_event(std::string_view word, std::uint32_t team, std::optional<std::uint32_t> set) {
    static constexpr std::pair<std::string_view, std::array<std::uint32_t, 5>> TABLE[] = {
        {"TICKET01", {115, 119, 117, 114, 0}}, {"TICKET02", {116, 120, 118, 113, 0}},
        {"CROWD01", {0, 0, 0, 105, 0}},        {"CROWD02", {0, 0, 0, 106, 0}},
        {"CROWD03", {107, 111, 109, 0, 0}},    {"CROWD04", {108, 112, 110, 0, 127}},
    };
    for (const auto& [w, ids] : TABLE) {
        // Teams 1 to 4 take the first four columns and every other team the fifth, where only
        // CROWD04 has an id. TICKET01 with team 3 gives 117; CROWD04 with team 9 gives 127.
        if (w == word) return ids[team >= 1 && team <= 4 ? team - 1 : 4];
    }
    const bool special = set && *set >= 3 && *set <= 5;
    if (word == "TKQCOM01") return special ? 0u : 121u;
    if (word == "COCOM01") return 122;
    if (word == "COCOM03") return 123;
    if (word == "COCOM02") {
        if (set == 3u) return 124;
        if (set == 4u) return 126;
        if (set == 5u) return 125;
    }
    return 0;
}

// Builds the three masks that challenge_speech passes to the speech event. A number outside the
// known ranges gives a mask with all bits set. For c = 35 and s = 3 the result is {4, 4, 32}: bit
// 2 from 35 - 33, bit 2 from 3 - 1, and the special third mask for s = 3.
std::array<std::uint32_t, 3> challenge_speech_keys(std::uint32_t c, std::uint32_t s) {
    std::uint32_t first = 0xFFFFFFFFu;
    // Numbers from 33 start again at bit 0, so 33 gives the same mask as 1. 42 continues that run,
    // since 512 is bit 9.
    if (c == 0) first = 0;
    else if (c == 42) first = 512;
    else if (c >= 1 && c <= 30) first = 1u << (c - 1);
    else if (c >= 33 && c <= 41) first = 1u << (c - 33);
    if (s == 0) return {first, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const std::uint32_t second = s < 12 ? 1u << (s - 1) : 0xFFFFFFFFu;
    const std::uint32_t third = (s == 2 || s == 3 || s == 11) ? 32u : s < 12 ? 1u : 0xFFFFFFFFu;
    return {first, second, third};
}

// The second bank of the pair decides the set. Sets 3 to 5 are the ones crowd_cut_event treats
// specially; every other bank counts as 2.
std::uint32_t commentator_set(const Commentary& commentary) {
    const auto pair = bank_pair(commentary.match);
    if (pair[1] == "QY") return 3;
    if (pair[1] == "ZT") return 4;
    if (pair[1] == "DN") return 5;
    return 2;
}

// Derives music cue numbers from what changed in the world since the last call, seen from team 0's
// side; a level score counts in its favour. The state carries the event position, the last zone
// and the end flag between calls, so one state must follow one match.
std::vector<std::uint64_t> match_music_cues(MusicCueState& state, const kro_sim::World& world) {
    std::vector<std::uint64_t> out;
    const std::int32_t s0 = world.teams[0].score;
    const std::int32_t s1 = world.teams[1].score;
    const std::uint64_t count = world.events.size();
    // If the event list has become shorter than the remembered position, nothing is replayed; the
    // position drops to the new length and reading resumes with later events.
    const std::uint64_t start = std::min(state.events_seen, count);
    state.events_seen = count;
    for (std::uint64_t i = start; i < count; ++i) {
        const auto f = kro_sim::event_fields(world.events[static_cast<std::size_t>(i)]);
        if (!f) continue;
        switch (f->kind) {
            // The scores are the world's current ones, not those at the moment of the goal, so
            // several goals in one batch are judged by the same final score. When team 0 is
            // behind, its own goal gives 5 and any other goal gives 1.
            case kro_sim::EventKind::Goal:
                if (s0 >= s1) out.push_back(6);
                else out.push_back(f->team && *f->team == 0 ? 5 : 1);
                break;
            case kro_sim::EventKind::TeamMove: out.push_back(10); break;
            case kro_sim::EventKind::SeekerGameStart: out.push_back(7); break;
            case kro_sim::EventKind::SeekerEvent:
                if (f->code == 2) out.push_back(13);
                break;
            default: break;
        }
    }
    // Zone 4 means nobody holds the ball. Otherwise zones 0 and 1 are circles around the two goal
    // points, and 2 and 3 are the rest of each half, mirrored by p so that both teams use the same
    // numbering.
    std::uint8_t zone = 4;
    if (world.possession && *world.possession <= 1) {
        const double p = *world.possession == 0 ? 1.0 : -1.0;
        const double s = world.goal_scale;
        const double x = world.ball_pos.x;
        const double z = world.ball_pos.z;
        const double r2 = (84.0 * s) * (84.0 * s);
        // The circles lie at x = 150 and -150 times the scale, with radius 84 times the scale, so
        // they cannot overlap. With scale 1, team 0 in possession and the ball at x = -100, z = 0,
        // a is -250 and b is 50; 2500 is below 7056, so the zone is 1.
        const double a = x - 150.0 * s * p;
        const double b = x + 150.0 * s * p;
        zone = a * a + z * z < r2 ? 0 : b * b + z * z < r2 ? 1 : x * p < 0.0 ? 3 : 2;
    }
    // Only a change of zone can raise a cue. The new zone is recorded whichever team holds the
    // ball, but cues are raised and previous_zone moves only while team 0 has possession.
    if (!state.zone_known || zone != state.zone) {
        state.zone_known = true;
        state.zone = zone;
        if (world.possession == 0u) {
            if (zone == 1) {
                // Ticks become milliseconds at 24 per second, widened to 64 bits before the
                // multiplication so it cannot overflow early.
                const std::uint64_t now = std::uint64_t{world.tick} * 1000 / 24;
                const std::uint64_t elapsed = now > state.last_zone_cue_ms ? now - state.last_zone_cue_ms : 0;
                // Re-entry within 8 seconds stays quiet, under 20 seconds gives 4 and a longer gap
                // gives 3. The time is stored even when no cue is sent, so quick returns keep
                // pushing the next cue back. From a stored time of 0, tick 240 is 10000 ms and
                // gives 4.
                if (elapsed > 8000) out.push_back(elapsed < 20000 ? 4 : 3);
                state.last_zone_cue_ms = now;
                state.previous_zone = 1;
            } else {
                // Leaving zone 1 is noticed even if possession was lost in between, because
                // previous_zone keeps its 1 until team 0 holds the ball in a newly entered other
                // zone.
                if (state.previous_zone == 1) out.push_back(s0 >= s1 ? 6 : 5);
                state.previous_zone = zone;
            }
        }
    }
    // The result cue goes out once per state, however often the finished world is passed in.
    if (world.over && !state.end_sent) {
        state.end_sent = true;
        out.push_back(s0 >= s1 ? 12 : 11);
    }
    return out;
}

// Neither a missing library nor a missing mix file is fatal: both are logged, the library pointer
// or optional stays empty and is tested before use, and faders fall back to full level.
GameSound::GameSound(const kro_assets::GameData& d, kro_audio::Audio a) : audio(std::move(a)), data(d) {
    if (auto lib = kro_audio::SoundLibrary::open(data)) library = std::move(*lib);
    else kro_os::print::err("no sound effects: {}", lib.error());
    std::vector<std::string> refused;
    if (!data.contains(MIX_LEVELS_KEY)) kro_os::print::err("{}: not found in the game data", MIX_LEVELS_KEY);
    mix = read_mix_levels(data, refused);
    for (const std::string& line : refused) kro_os::print::err("{}", line);
}

// These group gains apply on top of each voice's own volume, so the mix file's levels and the
// user's settings stay separate.
void GameSound::apply_volumes(const kro_settings::Sound& sound) {
    const auto levels = sound.levels();
    std::lock_guard lock(mixer()->lock);
    auto& gains = mixer()->mixer.group_gains;
    gains[static_cast<std::size_t>(kro_audio::SoundGroup::Effects)] = levels.effects;
    gains[static_cast<std::size_t>(kro_audio::SoundGroup::Speech)] = levels.speech;
    gains[static_cast<std::size_t>(kro_audio::SoundGroup::Music)] = levels.music;
}

// A fader with no entry counts as 1.0, so an empty mix table leaves volumes unscaled.
float GameSound::mix_level(std::string_view name) const {
    const auto it = mix.find(name);
    return it == mix.end() ? 1.0f : it->second;
}

// The namespace must be spelled out, because inside the class this method hides the free function
// of the same name.
float GameSound::variant_value(std::uint32_t id) const { return kro_game::variant_value(tick_count, id); }

// Takes the mixer lock itself, so it must not be called with that lock held.
void GameSound::play_once(const kro_audio::DecodedSound& sound, float volume, kro_audio::SoundGroup group) {
    kro_audio::VoiceParams params;
    params.volume = volume;
    params.group = group;
    std::lock_guard lock(mixer()->lock);
    mixer()->mixer.play(sound, params);
}

// Dereferences library unchecked; callers must have tested it. An error and an empty result both
// end in silence, and the error is printed only when audio logging is on.
void GameSound::play_trigger_sound(std::string_view word, const std::string& map, std::uint32_t id,
                                   std::string_view fader) {
    auto sound = library->event_sound(data, map, id, variant_value(id));
    if (!sound) {
        if (audio_log()) kro_os::print::err("cutscene sound {}: {}", word, sound.error());
        return;
    }
    if (!*sound) return;
    if (audio_log()) kro_os::print::err("cutscene sound {}: {} {}", word, map, id);
    play_once(**sound, mix_level(fader), kro_audio::SoundGroup::Effects);
}

void GameSound::load_cutscene_speech() {
    if (cutscene_speech_tried) return;
    // Set before any work is done, so a failed load is not repeated, with its file reads and
    // messages, at every speech trigger.
    cutscene_speech_tried = true;
    if (!library) return;
    const std::string key = fmt::format("Audio/{}/hdr/Chal/CS.hdr", "English");
    auto bytes = data.read(key);
    if (!bytes) {
        kro_os::print::err("{}: {}", key, bytes.error().after(key));
        return;
    }
    auto hdr = kro_formats::Hdr::parse(bytes->bytes());
    if (!hdr) {
        kro_os::print::err("{}: {}", key, hdr.error().to_string());
        return;
    }
    auto bank = kro_formats::SpeechBank::parse(hdr->data);
    if (!bank) {
        kro_os::print::err("{}: {}", key, bank.error().to_string());
        return;
    }
    auto clips = library->scan_category(data, "English", "Chal\\CS.dat");
    if (!clips) {
        kro_os::print::err("CS speech: {}", clips.error());
        return;
    }
    // Stored only when both halves loaded, because find_clip on the bank yields an index into the
    // clips.
    cutscene_speech = CutsceneSpeech{std::move(*bank), std::move(*clips)};
}

// Handles one cutscene trigger word, trying speech first, then crowd words, then the general form
// ON_AUDIO_category_event. ON_AUDIO_FOLEY_JUMP, for instance, splits into FOLEY and JUMP and
// becomes id 53 in Audio/cats/foley.map at the animSound level. Unknown words are dropped
// silently.
void GameSound::on_audio_trigger(std::string_view word) {
    if (auto keys = speech_trigger_keys(word, team_index)) {
        load_cutscene_speech();
        if (!cutscene_speech) return;
        std::vector<kro_audio::DecodedSound> sounds;
        for (const auto& [speaker, line] : *keys) {
            const std::uint32_t masks[] = {speaker, line};
            const auto clip = cutscene_speech->bank.find_clip(masks);
            // The index is checked against the clips because the bank and the clips come from two
            // different files. A missing clip is skipped and the remaining ones still play.
            if (!clip || *clip >= cutscene_speech->clips.size()) {
                kro_os::print::err("cutscene speech {}: no clip for keys [{}, {}]", word, speaker, line);
                continue;
            }
            sounds.push_back(cutscene_speech->clips[*clip]);
        }
        if (sounds.empty()) return;
        if (audio_log()) kro_os::print::err("speech {}", word);
        kro_audio::VoiceParams params;
        params.volume = mix_level("Speech");
        params.group = kro_audio::SoundGroup::Speech;
        // One lock covers the first clip and all those queued behind it, so nobody else holding
        // this lock can see the chain half built.
        std::lock_guard lock(mixer()->lock);
        const auto voice = mixer()->mixer.play(sounds.front(), params);
        for (std::size_t i = 1; i < sounds.size(); ++i) mixer()->mixer.queue(voice, sounds[i]);
        return;
    }
    constexpr std::string_view PREFIX = "ON_AUDIO_";
    if (word.size() < 9 || !word.starts_with(PREFIX)) return;
    const std::string_view rest = word.substr(PREFIX.size());
    const std::size_t cut = rest.find('_');
    if (cut == std::string_view::npos) return;
    const std::string_view category = rest.substr(0, cut);
    const std::string_view event = rest.substr(cut + 1);
    if (category == "CROWDCUT") {
        // Only the first crowd word after start_cutscene can sound. It uses up the permission even
        // if it turns out to have no id.
        const bool armed = crowd_cut_armed;
        crowd_cut_armed = false;
        std::optional<std::uint32_t> set;
        if (commentary) set = commentator_set(*commentary);
        const std::uint32_t id = crowd_cut_event(event, team_index, set);
        if (armed && id != 0 && library) play_trigger_sound(word, "Audio/cats/cutcrowd.map", id, "animStreamed");
        return;
    }
    // These two events stay silent in challenges 2 and 5; the same words play in other challenges.
    if (category == "CHLANGE" &&
        ((challenge_number == 2 && event == "SPMOVE") || (challenge_number == 5 && event == "TACKLE")))
        return;
    const auto map = trigger_category_map(category);
    if (!map) return;
    const auto id = trigger_event_id(event);
    if (!id || !library) return;
    std::string path;
    switch (map->folder) {
        case TriggerMap::Folder::Cats: path = fmt::format("Audio/cats/{}", map->file); break;
        case TriggerMap::Folder::Stadium:
            // Outside a match there is no stadium folder to use, so a fixed one stands in.
            path = fmt::format("{}/{}", match_sound ? match_sound->folder : std::string("Audio/Stadium/Tkq_Sum"),
                               map->file);
            break;
        case TriggerMap::Folder::Team: path = fmt::format("Audio/Teams/{}/{}", team_word, map->file); break;
    }
    play_trigger_sound(word, path, *id, map->fader);
}

// Plays the sound for an interface code at the product of its own fader and the "GUI" fader, using
// the voice rule that its slot calls for.
void GameSound::interface_sound(std::uint32_t e) {
    const auto gui = gui_sound(e);
    if (!gui || !library) return;
    if (gui->slot == 0) {
        // Only the first generic sound of a tick is heard: codes 1 and 5 in the same tick play
        // just the first. The tick is marked before loading, so a sound that fails to load uses it
        // up too.
        if (generic_gui_tick == tick_count) return;
        generic_gui_tick = tick_count;
    }
    auto sound = library->event_sound(data, gui->map, gui->id, variant_value(e));
    if (!sound) {
        kro_os::print::err("{}: {}", gui->map, sound.error());
        return;
    }
    if (!*sound) return;
    kro_audio::VoiceParams params;
    params.volume = mix_level(gui->fader) * mix_level("GUI");
    params.group = kro_audio::SoundGroup::Effects;
    std::lock_guard lock(mixer()->lock);
    auto& m = mixer()->mixer;
    if (gui->slot == 0) {
        // Equal to the pool size, this means no free place. Otherwise the first place that is
        // empty or whose voice has finished is taken.
        std::size_t place = generic_gui_voices.size();
        for (std::size_t i = 0; i < generic_gui_voices.size(); ++i) {
            if (!generic_gui_voices[i] || !m.is_playing(*generic_gui_voices[i])) {
                place = i;
                break;
            }
        }
        // Reaching this means every place holds a playing voice, so dereferencing is valid. The
        // voice in place 0 is stopped, the others move down and the new one goes last, which makes
        // a run of overflowing sounds rotate through the pool.
        if (place == generic_gui_voices.size()) {
            m.stop(*generic_gui_voices[0]);
            generic_gui_voices[0] = generic_gui_voices[1];
            generic_gui_voices[1] = generic_gui_voices[2];
            place = 2;
        }
        generic_gui_voices[place] = m.play(**sound, params);
    } else {
        if (const auto it = named_gui_voices.find(gui->slot); it != named_gui_voices.end()) {
            m.stop(it->second);
            named_gui_voices.erase(it);
        }
        named_gui_voices[gui->slot] = m.play(**sound, params);
    }
}

// Advances one interface step. The counter moves first because the once-per-tick rule and the
// variant choice depend on it. Front-end music is activated before the events and shut down after
// them, so a code arriving in the tick when the music becomes loaded can already start it.
void GameSound::tick(const std::vector<std::uint32_t>& events, bool fe_music_loaded) {
    tick_count += 1;
    update_fe_speech();
    if (fe_music_loaded && !fe_music_active) {
        fe_music_active = true;
        fe_score_start_pending = true;
        fe_music_state = 1;
        last_fe_music_event.reset();
    }
    for (const std::uint32_t e : events) {
        if (audio_log()) kro_os::print::err("audio event {}", e);
        interface_sound(e);
        if (!fe_music_active) continue;
        switch (e) {
            case 12:
                // Code 12 starts the score only once per activation, while 24 may start it at any
                // time; set_music ignores the request if it is already current.
                if (fe_score_start_pending) {
                    fe_score_start_pending = false;
                    set_music("FE");
                }
                break;
            case 24: set_music("FE"); break;
            case 15:
                if (fe_music_state != 3) fe_music_state = 1;
                break;
            case 16: case 20: fe_music_state = 2; break;
            case 19: fe_music_state = 4; break;
            case 21:
                // The guard keeps a repeated 21 from saving state 3 over the real one, which 22
                // would then fail to restore.
                if (fe_music_state != 3) {
                    saved_fe_music_state = fe_music_state;
                    fe_music_state = 3;
                }
                break;
            case 22: fe_music_state = saved_fe_music_state; break;
            case 23:
                last_fe_music_event.reset();
                stop_music_named("fe");
                break;
            default: break;
        }
    }
    if (!fe_music_loaded && fe_music_active) {
        fe_music_active = false;
        stop_music_named("fe");
    }
    if (music) {
        if (music->score().name == "FE") {
            // State 1 is sent as event 0; the others are sent under their own number. The event
            // goes out only when it differs from the last, and an emptied last_fe_music_event
            // differs from every value, so a restarted score is told its state again.
            const std::uint64_t event = fe_music_state == 1 ? 0 : fe_music_state;
            if (last_fe_music_event != event) {
                last_fe_music_event = event;
                if (music->playing()) {
                    if (auto r = music->play_event(*mixer(), static_cast<std::size_t>(event)); !r)
                        kro_os::print::err("music {}: event {}: {}", music->score().name, event, r.error());
                } else {
                    pending_music_event = event;
                }
            }
        }
        if (music) {
            if (auto r = music->update(*mixer()); !r) kro_os::print::err("music: {}", r.error());
        }
    }
    // The empty list adds no new lines; those come from match_tick and start_cutscene.
    if (commentary && library) commentary->speak({}, *library, data, mixer());
}

// Asking for the score already loaded, in any letter case, leaves it running without a restart.
// Otherwise the old score is stopped before the new one loads, so a failed load ends in silence.
void GameSound::set_music(std::string_view name) {
    if (music && ascii_iequals(music->score().name, name)) return;
    if (music) {
        music->stop(*mixer());
        music.reset();
    }
    auto score = kro_audio::Music::load(data, name);
    if (!score) {
        kro_os::print::err("music {}: {}", name, score.error());
        return;
    }
    music_level = mix_level(music_level_key(name)) * mix_level("Music");
    music.emplace(std::move(*score));
    // The volume is zero while muted, but music_level keeps the real level for set_music_muted to
    // restore.
    music->params = {music_muted ? 0.0f : music_level, 0.0f, 1.0f, kro_audio::SoundGroup::Music, false};
    auto started = music->play_node(*mixer(), 0);
    // An event that arrived while nothing was playing is applied after the opening node has
    // started. It is cleared first, so it is used at most once even if starting fails.
    const auto pending = pending_music_event;
    pending_music_event.reset();
    if (started && pending) started = music->play_event(*mixer(), static_cast<std::size_t>(*pending));
    if (!started) kro_os::print::err("music {}: {}", name, started.error());
    else kro_os::print::err("music: {}", music->score().name);
}

// Does nothing when another score has taken over, so ending a match cannot cut off music that
// replaced the match score.
void GameSound::stop_music_named(std::string_view name) {
    if (!music || !ascii_iequals(music->score().name, name)) return;
    music->stop(*mixer());
    music.reset();
}

// Without a playing score the event is kept for the next set_music. Only the latest is held; a
// second one overwrites the first.
void GameSound::send_music_event(std::uint64_t e) {
    if (music && music->playing()) {
        if (auto r = music->play_event(*mixer(), static_cast<std::size_t>(e)); !r)
            kro_os::print::err("music {}: event {}: {}", music->score().name, e, r.error());
    } else {
        pending_music_event = e;
    }
}

// Filters match cues so that the score is not disturbed by repeats or weaker changes. It ignores
// everything outside a match, and after event 7 lets only 13 through.
void GameSound::music_event(std::uint64_t e) {
    if (!match_score_name) return;
    if (music_finale && e != 13) return;
    if (last_music_event) {
        const std::uint64_t l = *last_music_event;
        // Besides repeats, 2 is dropped after 6 and 1 after 5. After 10 only 11 and 12 pass, and
        // once an event has been sent those two pass only after 10: the order 6, 12 drops the 12,
        // while 6, 10, 12 sends all three. A dropped event does not become the last one.
        if (e == l || (l == 6 && e == 2) || (l == 5 && e == 1) || (l == 10 && e != 11 && e != 12) ||
            (l != 10 && (e == 11 || e == 12)))
            return;
    }
    last_music_event = e;
    if (e == 7) music_finale = true;
    send_music_event(e);
}

// Goes straight to the score, bypassing the filter in music_event and leaving its memory
// untouched, so it can repeat.
void GameSound::challenge_music_cue() {
    if (music && music->score().name == "chal") send_music_event(1);
}

// Shared start of matches and challenges. The last event and the finale flag are cleared so that
// nothing from an earlier match blocks the first cue of this one.
void GameSound::begin_match_audio(std::string folder, std::string_view score) {
    // A match still running is ended first: none of its voices outlive it.
    if (match_sound) stop_match_sounds(*match_sound, mixer());
    if (commentary) {
        commentary->stop(mixer());
        commentary.reset();
    }
    match_sound = MatchAudio{};
    match_sound->folder = std::move(folder);
    match_score_name = std::string(score);
    last_music_event.reset();
    music_finale = false;
    set_music(score);
}

void GameSound::start_match(std::string_view score, std::string folder) {
    begin_match_audio(std::move(folder), score);
    // Must follow begin_match_audio, which sets the score name that music_event requires. If the
    // score is not playing, the event waits as pending.
    music_event(0);
}

void GameSound::start_challenge(std::string folder, std::uint32_t number) {
    challenge_number = number;
    begin_match_audio(std::move(folder), "chal");
}

void GameSound::end_match() {
    challenge_number = 0;
    if (match_sound) {
        stop_match_sounds(*match_sound, mixer());
        match_sound.reset();
    }
    if (commentary) {
        commentary->stop(mixer());
        commentary.reset();
    }
    if (match_score_name) {
        // The name is moved out and cleared first, so music_event is already closed when the score
        // stops.
        const std::string name = std::move(*match_score_name);
        match_score_name.reset();
        stop_music_named(name);
    }
}

// The flag is kept even with no music loaded, and set_music applies it to the next score. With a
// score present, both its stored parameters and the sounding voice are changed.
void GameSound::set_music_muted(bool muted) {
    music_muted = muted;
    if (!music) return;
    music->params.volume = muted ? 0.0f : music_level;
    if (const auto voice = music->voice()) {
        std::lock_guard lock(mixer()->lock);
        mixer()->mixer.set_params(*voice, music->params);
    }
}

// Replaces any running commentary. The match is taken by value so it can be stamped with a running
// number, which advances even if creation then fails and leaves the match without commentary.
void GameSound::start_commentary(CommentaryMatch match) {
    if (commentary) {
        commentary->stop(mixer());
        commentary.reset();
    }
    if (!library) return;
    match.match_number = ++commentaries_built;
    if (auto c = Commentary::create(data, *library, match)) commentary.emplace(std::move(*c));
}

void GameSound::match_tick(const kro_sim::World& world, const kro_sim::Input* input) {
    if (!library) return;
    if (match_sound) match_sounds(*match_sound, MatchSoundContext{*library, data, mixer(), mix}, world, input);
    if (commentary) commentary->speak(choose_line(*commentary, world), *library, data, mixer());
}

// Must run before the cutscene's trigger words: it sets the team index and folder word they use
// and allows one crowd sound. If no world is given, the commentary lines are chosen from a default
// one.
void GameSound::start_cutscene(std::string_view name, std::string_view word, const kro_sim::World* world) {
    team_index = team_from_word(word);
    team_word = std::string(word);
    crowd_cut_armed = true;
    if (commentary && library) {
        const kro_sim::World none{};
        const auto lines = cutscene_lines(*commentary, name, world ? *world : none);
        commentary->speak(lines, *library, data, mixer());
    }
}

// Created on first request and attempted only once; after a failure, or without a library, it
// keeps returning null.
FeSpeech* GameSound::fe_speech() {
    if (!fe_speech_tried) {
        fe_speech_tried = true;
        if (library) {
            if (auto s = FeSpeech::create(data, *library, 0)) fe.emplace(std::move(*s));
        }
    }
    return fe ? &*fe : nullptr;
}

void GameSound::challenge_speech(std::uint32_t c, std::uint32_t s) {
    FeSpeech* speech = fe_speech();
    if (!speech) return;
    const auto keys = challenge_speech_keys(c, s);
    speech->play_event(11, {keys[0], keys[1], keys[2]});
}

// Tests fe directly and does not call fe_speech, so the tick never triggers loading before speech
// has been asked for.
void GameSound::update_fe_speech() {
    if (library && fe) fe->update(*library, data, mixer(), mix_level("Speech"));
}

}  // namespace kro_game
