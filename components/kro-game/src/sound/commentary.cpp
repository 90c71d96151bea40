/*
 * Turns match events, cutscene names and scores into spoken commentary. A CommentaryMatch holds
 * the teams, stadium and crowd, which pick the two speech banks a Commentary is created with.
 * During play choose_line walks the world events not yet seen, Chooser triggers numbered speech
 * events with bit-mask values, and the lines the engine returns are collected. speak plays the
 * last line it is given or, when given none and the voice is idle, takes one through take_line;
 * narrate_line does the same as printed text. Possession, shooters, goal counts and race marks
 * stay in Commentary between calls, so results depend on the order of events.
 */
#include "kro_game/sound/commentary.hpp"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/sound/match_sound.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using kro_formats::text::ascii_lower;
using kro_formats::text::ascii_upper;

// Stadium numbers 1 and 11 form one group for the bank choice, for event admission and for several
// trigger values; sharing this test keeps those choices in step.
bool school_or_own(std::uint32_t stadium) { return stadium == 1 || stadium == 11; }

}  // namespace

// Matching ignores ASCII case, so "Spain" gives 2. Two words share number 1, and an unknown word
// gives 0, for which intro_lines sets no stadium bit and skips event 20.
std::uint32_t stadium_index(std::string_view word) {
    static constexpr std::pair<std::string_view, std::uint32_t> TABLE[] = {
        {"tkq_sum", 1}, {"tkq_win", 1}, {"spain", 2}, {"england", 3}, {"germany", 4}, {"france", 5},
        {"usa", 6},     {"japan", 7},   {"nordic", 8}, {"aus", 9},     {"bulgaria", 10}, {"svault", 11},
    };
    const std::string l = ascii_lower(word);
    for (const auto& [w, i] : TABLE) {
        if (l == w) return i;
    }
    return 0;
}

// Crowd may be null and rule may be empty; the match is still usable, only without crowd fields.
CommentaryMatch CommentaryMatch::create(const std::array<std::string, 2>& teams, std::string_view stadium,
                                        const ccs::Crowd* crowd, std::optional<std::size_t> rule,
                                        std::uint16_t human) {
    CommentaryMatch m;
    m.team_a = team_from_word(teams[0]);
    m.team_b = team_from_word(teams[1]);
    m.stadium = stadium_index(stadium);
    m.human = human;
    // The index is checked against match_items before use, so a rule from other crowd data that is
    // out of range is ignored instead of read past the end.
    if (crowd && rule && *rule < crowd->match_items.size()) {
        const auto& item = crowd->match_items[*rule];
        m.crowd_text = crowd->group_of(item)[2];
        // The rule is named by its first team pattern: the home crowd.
        if (const auto code = team_code_index(item[1])) m.crowd_code = static_cast<std::uint32_t>(*code);
    }
    return m;
}

CommentaryMatch crowd_commentary_match(const kro_assets::GameData& data, const std::array<std::string, 2>& teams,
                                       std::string_view stadium, std::uint16_t human) {
    const auto crowd = ccs::crowd_setup(data);
    std::optional<std::size_t> rule;
    if (crowd) {
        // A team word without a code is searched as an empty string, so an unknown team does not
        // stop the search for a rule.
        rule = crowd->matches("E", ccs::team_code(teams[0]).value_or(""), ccs::team_code(teams[1]).value_or(""),
                              ccs::stadium_code(stadium));
    }
    return CommentaryMatch::create(teams, stadium, crowd ? &*crowd : nullptr, crowd ? rule : std::nullopt, human);
}

namespace {

// The school's or own stadium's voices, then the others' by the crowd.
const std::array<std::array<std::string, 2>, 4> BANK_PAIRS = {{{"MK", "DN"}, {"RW", "QY"}, {"RW", "ZT"}, {"RW", "WV"}}};

}  // namespace

// The stadium is tested first, so the crowd has no say in stadiums 1 and 11. Elsewhere the crowd
// text is compared without regard to case, and a missing or different text falls through to the
// last pair.
std::array<std::string, 2> bank_pair(const CommentaryMatch& match) {
    if (school_or_own(match.stadium)) return BANK_PAIRS[0];
    const std::string crowd = ascii_lower(match.crowd_text.value_or(""));
    if (crowd == "jeune") return BANK_PAIRS[1];
    if (crowd == "vogleur") return BANK_PAIRS[2];
    return BANK_PAIRS[3];
}

std::vector<std::array<std::string, 2>> bank_pairs() { return {BANK_PAIRS.begin(), BANK_PAIRS.end()}; }

Commentary::Commentary(const CommentaryMatch& m, SpeechEngine e) : match(m), engine(std::move(e)) {
    log = audio_log_enabled();
}

// Unreadable speech events mean no commentary at all, while the number of banks loaded is only
// printed and does not stop creation.
std::optional<Commentary> Commentary::create(const kro_assets::GameData& data, const kro_audio::SoundLibrary& library,
                                             const CommentaryMatch& match) {
    auto events = read_speech_events(data, COMMENTARY_EVENTS);
    if (!events) return std::nullopt;
    const auto prefixes = bank_pair(match);
    auto banks = load_speech_banks(data, library, {prefixes[0], prefixes[1]}, match.match_number);
    kro_os::print::err("commentary: {} and {}, {} banks", prefixes[0], prefixes[1], banks.size());
    return Commentary(match, SpeechEngine(std::move(*events), std::move(banks), match.match_number));
}

// Decides whether a numbered event may be spoken now, judged by the last admitted event. Nothing
// returned means refused; 0 or 2 is the value handed to the engine. Only an admitted event is
// remembered, so a refused one does not affect later decisions.
std::optional<std::uint8_t> Commentary::admit_event(std::uint16_t n) {
    const auto last_is = [&](std::uint16_t v) { return last_event && *last_event == v; };
    // Event 31 is final: once it has been admitted, every later event is refused.
    if (last_is(31)) return std::nullopt;
    std::optional<std::uint8_t> value;
    const std::uint8_t by_stadium = school_or_own(match.stadium) ? 0 : 2;
    // After the seeker game has started only a short list passes, and 31 must directly follow 21.
    // Before that the default is to admit, with exceptions for the numbers listed.
    if (seeker_game_started) {
        switch (n) {
            case 9: case 10: case 11: case 12: case 13: case 21: case 22: case 23: case 24: value = 0; break;
            case 31: if (last_is(21)) value = 0; break;
            default: break;
        }
    } else {
        switch (n) {
            case 0: value = by_stadium; break;
            case 14:
            case 30:
                // Events 14 and 30 are refused straight after themselves and after 4 or 15, the
                // two that goal() triggers. With 4 as the last event, 14 is refused; with 3 as the
                // last, it passes.
                if (!last_event || (!last_is(n) && !last_is(4) && !last_is(15))) value = 0;
                break;
            // Events 0, 16 and 20 form a chain: 16 passes only right after 0, and 20 only right
            // after 16. This is the order in which intro_lines triggers them.
            case 16: if (last_is(0)) value = 0; break;
            case 20: if (last_is(16)) value = by_stadium; break;
            case 40: if (last_is(39)) value = 0; break;
            // Admitted only in matches with an odd number.
            case 43: if ((match.match_number & 1u) != 0) value = 0; break;
            default: value = 0; break;
        }
    }
    if (value) last_event = n;
    return value;
}

std::optional<SpeechLine> Commentary::trigger(std::uint16_t number, const std::vector<std::uint32_t>& values) {
    return engine.trigger(names(), number, values);
}

// Passes admit_event to the engine as a callback, so taking a line can change last_event.
std::optional<SpeechLine> Commentary::take_line() {
    return engine.take_line(names(), [this](std::uint16_t n) { return admit_event(n); });
}

// Call repeatedly during play. New lines interrupt the current voice; an empty list lets it finish
// first and then fills the silence from take_line.
void Commentary::speak(const std::vector<SpeechLine>& lines, const kro_audio::SoundLibrary& library,
                       const kro_assets::GameData& data, const kro_audio::SharedMixer& mixer) {
    const auto prefix = log ? std::optional<std::string_view>("commentary") : std::nullopt;
    if (!lines.empty()) {
        if (voice) {
            // The lock covers only the stop call and is released before play_line is given the
            // same mixer.
            std::lock_guard lock(mixer->lock);
            mixer->mixer.stop(*voice);
        }
        // Just the last line is played, so when several events fall in one call the latest wins
        // and the earlier ones are dropped.
        voice = engine.play_line(lines.back(), library, data, mixer, 1.0f, prefix);
        return;
    }
    if (voice) {
        std::lock_guard lock(mixer->lock);
        if (mixer->mixer.is_playing(*voice)) return;
    }
    voice.reset();
    if (auto line = take_line()) voice = engine.play_line(*line, library, data, mixer, 1.0f, prefix);
}

// Forgets the voice before stopping it, so a second call returns at once.
void Commentary::stop(const kro_audio::SharedMixer& mixer) {
    if (!voice) return;
    const auto id = *voice;
    voice.reset();
    std::lock_guard lock(mixer->lock);
    mixer->mixer.stop(id);
}

// Numbers 2 and 3 are swapped against the plain bit order: 2 gives 4 and 3 gives 2. From 4 on the
// bit is i - 1, so 4 gives 8 and 13 gives 4096; other numbers give 0.
std::uint32_t team_bits(std::uint32_t i) {
    switch (i) {
        case 1: return 1;
        case 2: return 4;
        case 3: return 2;
        default: return i >= 4 && i <= 13 ? 1u << (i - 1) : 0u;
    }
}

// Classes a pass by the sine of the angle between the pass (dx, dz) and the passer's velocity.
// With velocity (1, 0), a pass of (0, 5) has sine 1 and gives 8, while (0, -5) gives 4.
std::uint32_t pass_direction(double dx, double dz, double vx, double vz) {
    const double d2 = dx * dx + dz * dz;
    const double v2 = vx * vx + vz * vz;
    // A passer standing still or a pass of zero length has no angle; 0 avoids dividing by zero and
    // leaves the choice to the distance.
    const double s = d2 > 0.0 && v2 > 0.0 ? (dz * vx - dx * vz) / (std::sqrt(d2) * std::sqrt(v2)) : 0.0;
    // A sine near 0 covers passes straight ahead and straight back alike. They are split by
    // squared distance: 484 is 22 squared, so a length of 22 still gives 2.
    if (std::fabs(s) <= 0.7) return d2 <= 484.0 ? 2u : 1u;
    return s > 0.0 ? 8u : 4u;
}

// Compares the scores before the goal with a and b after it, from the scoring team's view. Going
// from 0:20 to 10:20 for team 0 leaves it 10 behind after 20 and gives 2; going from 30:0 to 40:0
// gives 16.
std::uint32_t goal_situation(std::size_t team, std::pair<std::int32_t, std::int32_t> before, std::int32_t a,
                             std::int32_t b) {
    const bool opening = before.first == 0 && before.second == 0;
    // Level scores and the opening goal are settled first, so the checks below deal only with a
    // match that has already had a score and now has a leader.
    if (a == b) return opening ? 1u : 4u;
    if (opening) return 1;
    // Widened to 64 bits before subtracting, so extreme scores cannot overflow.
    const std::int64_t now = std::llabs(std::int64_t{a} - b);
    const std::int64_t prev = std::llabs(std::int64_t{before.first} - before.second);
    const std::int32_t mine = team == 0 ? a : b;
    const std::int32_t theirs = team == 0 ? b : a;
    if (mine < theirs && now == 10 && prev > 10) return 2;
    if (mine > theirs && now == 40 && prev < 40) return 16;
    if (mine > theirs && now == 60 && prev < 60) return 8;
    return 0;
}

// One bit for each lead of 10 to 100 in steps of ten: 10 gives 1, 20 gives 2, 100 gives 512. A
// level score or any other lead gives 0.
std::uint32_t lead_bits(std::int32_t a, std::int32_t b) {
    const std::int64_t lead = std::llabs(std::int64_t{a} - b);
    if (a == b || lead % 10 != 0 || lead < 10 || lead > 100) return 0;
    return 1u << (lead / 10 - 1);
}

// One to five goals give 2 to 32; six or more share bit 0, which the shift leaves free because it
// starts at 1.
std::uint32_t goal_count_bits(std::uint32_t goals) {
    if (goals == 0) return 0;
    return goals >= 6 ? 1u : 1u << goals;
}

namespace {

// Lives for one choose_line call and holds only references, so what must last goes into c. The
// order of values in each trigger call is fixed by the speech event and must not be rearranged.
struct Chooser {
    Commentary& c;
    const kro_sim::World& w;
    std::vector<SpeechLine>& out;

    std::uint32_t side(std::size_t t) const { return t == 0 ? 2u : 1u; }
    std::uint32_t team(std::size_t t) const { return t == 0 ? c.match.team_a : c.match.team_b; }
    std::uint32_t style() const { return school_or_own(c.match.stadium) ? 4u : 2u; }
    bool valid(std::optional<std::size_t> p) const { return p && *p < w.players.size(); }
    // Each draw steps the commentary's own generator, so adding, removing or reordering a draw
    // changes the outcome of later ones.
    bool one_in_2() { return c.lcg_step() % 2 == 0; }
    bool one_in_3() { return c.lcg_step() % 3 == 0; }

    // Indexes players without a check, so callers run valid() first. Empty when the player is on
    // neither team or not in its chaser list.
    std::optional<std::size_t> chaser_slot(std::size_t p) const {
        const auto& pl = w.players[p];
        if (pl.team > 1) return std::nullopt;
        const auto& slots = w.teams[pl.team].chasers;
        for (std::size_t k = 0; k < slots.size(); ++k) {
            if (slots[k] == p) return k;
        }
        return std::nullopt;
    }
    // Packs a player's role and place into one mask: chasers from bit 0, beaters from bit 3, then
    // 0x20 for a seeker and 0x40 for a keeper. The second beater, k = 1, gives 16. A chaser or
    // beater missing from the team's list gives 0.
    std::uint32_t who(std::size_t p) const {
        const auto& pl = w.players[p];
        switch (pl.role) {
            case kro_sim::Role::Keeper: return 0x40;
            case kro_sim::Role::Seeker: return 0x20;
            case kro_sim::Role::Chaser: {
                const auto k = chaser_slot(p);
                return k ? 1u << *k : 0u;
            }
            case kro_sim::Role::Beater: {
                if (pl.team > 1) return 0;
                const auto& slots = w.teams[pl.team].beaters;
                for (std::size_t k = 0; k < slots.size(); ++k) {
                    if (slots[k] == p) return 8u << k;
                }
                return 0;
            }
        }
        return 0;
    }

    void trigger(std::uint16_t n, std::vector<std::uint32_t> values) {
        if (auto line = c.trigger(n, values)) out.push_back(std::move(*line));
    }

    // Speaks only for chasers of the two teams. At most one event is triggered: 8 for the first
    // possession, then 14 after a tackle, 30 after another change of team, or 44 when the team
    // keeps the ball.
    void possession_line(std::size_t p, bool changed, bool tackle) {
        if (!valid(p) || w.players[p].role != kro_sim::Role::Chaser) return;
        const auto slot = chaser_slot(p);
        const std::uint32_t cb = slot ? 1u << *slot : 0u;
        const std::size_t t = w.players[p].team;
        if (t > 1) return;
        // Marked as said before any draw, so event 8 is triggered for certain and just once per
        // Commentary.
        if (!c.kick_off_said) {
            c.kick_off_said = true;
            trigger(8, {});
            return;
        }
        if (changed) {
            // Half of the possessions pass in silence, which keeps the frequent events from
            // filling the commentary.
            if (!one_in_2()) return;
            if (tackle) {
                c.mentioned.mention(team(t), cb);
                trigger(14, {side(t), style(), 2, team(t), cb});
            } else {
                trigger(30, {side(t), style(), 0x20, 4});
            }
            return;
        }
        const std::uint32_t v = school_or_own(c.match.stadium) ? 4u : team(t) == 5 ? 2u : 8u;
        if (!one_in_2()) return;
        c.mentioned.mention(team(t), cb);
        trigger(44, {team(t), cb, v});
    }

    void take_possession(std::size_t p) {
        const std::size_t t = w.players[p].team;
        // With no possession recorded yet, the first one counts as a change. The comparison must
        // come before the new team is stored.
        const bool changed = !c.possession_team || *c.possession_team != t;
        c.possession_team = t;
        possession_line(p, changed, false);
    }

    void goal(std::size_t t, std::int32_t a, std::int32_t b) {
        if (t > 1) return;
        const std::size_t o = 1 - t;
        // The old scores are saved before being overwritten, because goal_situation needs both
        // sides of the change.
        const auto prev = c.last_scores;
        c.last_scores = {a, b};
        std::uint32_t scorer = 0;
        std::uint32_t count = 0;
        if (const auto s = c.last_shooter[t]) {
            const auto& slots = w.teams[t].chasers;
            for (std::size_t k = 0; k < slots.size(); ++k) {
                if (slots[k] == *s) {
                    // Counted up before use, so the number includes this goal. A shooter who is
                    // not in the team's chaser list leaves both scorer and count at 0.
                    count = ++c.goals[t][k];
                    scorer = 1u << k;
                    break;
                }
            }
        }
        const std::uint32_t situation = goal_situation(t, prev, a, b);
        c.mentioned.mention(team(t), scorer);
        trigger(4, {side(t), team(t), scorer, style()});
        if (!one_in_2()) return;
        const bool leads = t == 0 ? a > b : b > a;
        c.mentioned.mention(team(t), scorer);
        // A third goal that brings the lead to 20 passes 8 from goal_count_bits and 2 from
        // lead_bits. The lead is passed as 0 when the scoring team is not in front.
        trigger(15, {side(t), team(t), team(o), team_bits(team(o)), situation, goal_count_bits(count), style(),
                     leads ? lead_bits(a, b) : 0u, scorer});
    }

    void event(const kro_sim::Event& e, std::int32_t a, std::int32_t b) {
        const auto f = kro_sim::event_fields(e);
        if (!f) return;
        using K = kro_sim::EventKind;
        switch (f->kind) {
            case K::Pass: {
                if (!valid(f->player) || !valid(f->other)) return;
                const auto& passer = w.players[*f->player];
                if (passer.role != kro_sim::Role::Chaser || passer.team > 1) return;
                if (!one_in_3()) return;
                const auto& recv = w.players[*f->other];
                // Positions and velocity are read from the world as it stands when choose_line
                // runs, not from the event.
                const std::uint32_t dir = pass_direction(recv.pos.x - passer.pos.x, recv.pos.z - passer.pos.z,
                                                         passer.vel.x, passer.vel.z);
                const std::size_t t = passer.team;
                trigger(3, {side(t), team(t), style(), dir, 2, 0x2000});
                return;
            }
            case K::Shot: {
                if (!valid(f->player)) return;
                const std::size_t t = w.players[*f->player].team;
                if (t > 1) return;
                // Stored before the draw, so goal() can credit the scorer even if the shot itself
                // gets no line.
                c.last_shooter[t] = *f->player;
                if (!one_in_2()) return;
                const std::uint32_t wh = who(*f->player);
                c.mentioned.mention(team(t), wh);
                trigger(5, {0, side(t), team(t), wh, style()});
                return;
            }
            case K::BallWon:
            case K::Catch: {
                if (!valid(f->player)) return;
                const std::size_t p = *f->player;
                const std::size_t t = w.players[p].team;
                if (t > 1) return;
                // A keeper's save triggers 7 here. take_possession still records the team
                // afterwards, but adds no line, since possession_line ignores keepers.
                if (f->kind == K::BallWon && f->code == kro_sim::WON_BY_SAVE &&
                    w.players[p].role == kro_sim::Role::Keeper) {
                    c.mentioned.mention(team(t), 0x40);
                    const std::uint32_t v = one_in_3() ? 1u : 2u;
                    trigger(7, {v, side(t), team(t), 0x40, style(), 0});
                }
                take_possession(p);
                return;
            }
            case K::SpecialTackle:
            case K::Tackle: {
                if (!valid(f->player)) return;
                c.possession_team = w.players[*f->player].team;
                // Always passed as a change of possession, whichever team was recorded before.
                possession_line(*f->player, true, true);
                return;
            }
            case K::KickOff:
                // Records the team silently, so its first possession after the kick-off does not
                // count as a change.
                if (f->team && *f->team <= 1) c.possession_team = *f->team;
                return;
            case K::Goal:
                if (f->team) goal(*f->team, a, b);
                return;
            case K::SpecialMove:
            case K::TeamMove: {
                if (c.match.kind_flag == 0 || !f->team || *f->team > 1) return;
                const std::size_t t = *f->team;
                std::uint32_t wh = valid(f->player) ? who(*f->player) : 0u;
                // 0x80 stands in when there is no valid player or who() finds no place for him.
                if (wh == 0) wh = 0x80;
                std::uint32_t first = 0x80000000u;
                if (f->kind == K::TeamMove) {
                    static constexpr std::uint32_t SHIFTS[] = {30, 24, 18, 26, 6, 23, 14, 15, 19, 11, 3, 21, 27};
                    const std::uint32_t i = team(t);
                    // A team move picks a bit by team number: 5 reads SHIFTS[4], which is 6, and
                    // gives 64. Numbers outside 1 to 13 get bit 31, the same value a special move
                    // has.
                    first = 1u << (i >= 1 && i <= 13 ? SHIFTS[i - 1] : 31u);
                }
                c.mentioned.mention(team(t), wh);
                trigger(35, {first, team(t), wh, 4});
                return;
            }
            case K::SeekerGameStart:
                // From here on admit_event uses its short list for the seeker game.
                c.seeker_game_started = true;
                trigger(13, {});
                return;
            case K::SeekerEvent: {
                if (!f->team || *f->team > 1) return;
                const std::size_t t = *f->team;
                if (f->code == 1) {
                    c.mentioned.mention(team(t), 0x20);
                    trigger(23, {team(t), 0x20, 4, side(t)});
                } else if (f->code == 2) {
                    // No line yet: the team is kept until cutscene_speech_lines asks for the
                    // catch.
                    c.catch_team = t;
                } else if (f->code == 4) {
                    // Code 4 is spoken about the opposing team's seeker, not the one named in the
                    // event.
                    const std::size_t o = 1 - t;
                    c.mentioned.mention(team(o), 0x20);
                    trigger(9, {team(o), 0x20, 4, side(o)});
                }
                return;
            }
            default:
                return;
        }
    }

    // Triggers 22 when the lead changes hands and 24 when the leading seeker's stance begins. Does
    // nothing while the world has no race.
    void race() {
        if (!w.race) return;
        const auto& s = w.race->seekers;
        const double r = s[0].param - s[1].param;
        // A gap of 1.0 or less changes nothing, so two seekers close together do not swap the lead
        // back and forth. At 1.5 seeker 0 is marked ahead, 0.4 keeps that, and -1.2 marks seeker
        // 1, clears 0 and triggers 22.
        if (std::fabs(r) > 1.0) {
            const std::size_t leader = r >= 0.0 ? 0 : 1;
            const std::size_t other = 1 - leader;
            c.seeker_ahead[leader] = true;
            if (c.seeker_ahead[other]) {
                c.seeker_ahead[other] = false;
                c.seeker_leading = {r >= 0.0, r < 0.0};
                c.mentioned.mention(team(leader), 0x20);
                trigger(22, {team(leader), 0x20, 4, side(leader)});
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const bool f = s[i].stance;
            // Fires on the step from off to on only, since the stance is stored on every pass.
            // seeker_leading is written at a change of lead, so a first lead does not set it.
            if (f && !c.seeker_flag_seen[i] && c.seeker_leading[i]) {
                c.mentioned.mention(team(i), 0x20);
                trigger(24, {team(i), 0x20, 4, side(i)});
            }
            c.seeker_flag_seen[i] = f;
        }
    }
};

}  // namespace

std::vector<SpeechLine> choose_line(Commentary& c, const kro_sim::World& world) {
    std::vector<SpeechLine> out;
    const std::uint64_t count = world.events.size();
    // Events are handled once, from where the last call stopped. If the list has become shorter,
    // start equals count and nothing is replayed.
    const std::uint64_t start = std::min(c.events_seen, count);
    c.events_seen = count;
    const std::int32_t a = world.teams[0].score;
    const std::int32_t b = world.teams[1].score;
    Chooser ch{c, world, out};
    for (std::uint64_t i = start; i < count; ++i) ch.event(world.events[static_cast<std::size_t>(i)], a, b);
    // Runs after the events, so a race line comes last in the list and is the one speak would
    // play.
    ch.race();
    return out;
}

std::vector<SpeechLine> intro_lines(Commentary& c) {
    std::vector<SpeechLine> out;
    const auto& m = c.match;
    // Stadium 11 and an unknown stadium have no bit here, and event 20 is left out for them below.
    const std::uint32_t stadium_bits = m.stadium >= 1 && m.stadium <= 10 ? 1u << (m.stadium - 1) : 0u;
    const auto pair = bank_pair(m);
    // The voice bit follows the second bank of the pair, so a new pair in BANK_PAIRS needs its own
    // case here or it is taken as 4.
    const std::uint32_t voice = pair[1] == "DN" ? 8u : pair[1] == "QY" ? 1u : pair[1] == "ZT" ? 2u : 4u;
    std::uint32_t crowd = 0;
    if (!school_or_own(m.stadium) && m.crowd_code) {
        switch (*m.crowd_code) {
            case 1: crowd = 1; break;
            case 3: crowd = 2; break;
            case 7: crowd = 4; break;
            default: break;
        }
    }
    const auto add = [&](std::uint16_t n, std::vector<std::uint32_t> v) {
        if (auto line = c.trigger(n, v)) out.push_back(std::move(*line));
    };
    add(0, {stadium_bits, team_bits(m.team_a), team_bits(m.team_b), school_or_own(m.stadium) ? voice : 0u});
    add(16, {voice, stadium_bits});
    if (m.stadium >= 1 && m.stadium <= 10) add(20, {crowd});
    return out;
}

// Gives no line for a level score. If the winning side is played by a human the values describe
// the winner, otherwise the loser.
std::optional<SpeechLine> outro_line(Commentary& c, std::int32_t score0, std::int32_t score1, bool won) {
    if (score0 == score1) return std::nullopt;
    const std::size_t winner = score0 < score1 ? 1 : 0;
    const std::size_t loser = 1 - winner;
    const auto team = [&](std::size_t t) { return t == 0 ? c.match.team_a : c.match.team_b; };
    const std::uint32_t r = c.lcg_step() % 5 == 0 ? 1u : 2u;
    // One byte per team, the low one for team 0. With 0x0100 and team 1 winning, the shift by 8
    // leaves 1, so the winner counts as human.
    const bool human = ((c.match.human >> (8 * winner)) & 0xFF) != 0;
    std::vector<std::uint32_t> values;
    if (!human) {
        std::uint32_t first = 2;
        // The second draw is made only for a margin of 200 or more.
        if (std::llabs(std::int64_t{score0} - score1) >= 200) first = c.lcg_step() % 2 == 0 ? 4u : 8u;
        values = {first, 2, team(loser), 4, r, team_bits(team(loser))};
    } else {
        const std::uint32_t first = !won ? 1u : school_or_own(c.match.stadium) ? 0x80u : 0x100u;
        values = {first, 1, team(winner), 4, 0, team_bits(team(winner))};
    }
    return c.trigger(31, values);
}

std::vector<SpeechLine> cutscene_speech_lines(Commentary& c, std::string_view name, const kro_sim::World& world) {
    // The prefix has 16 characters and the next five are skipped unread, so the part compared
    // starts at 21. A name shorter than 22 has nothing left there. The prefix is case-sensitive,
    // the rest is not.
    constexpr std::string_view PREFIX = "ON_AUDIO_SPEECH_";
    if (!name.starts_with(PREFIX) || name.size() < 22) return {};
    const std::string rest = ascii_upper(name.substr(21));
    if (rest == "CATCHGQM") {
        if (!c.catch_team) return {};
        const std::size_t t = *c.catch_team;
        // The catch is announced only if the catching team is strictly ahead in the score.
        if (t > 1 || world.teams[t].score <= world.teams[1 - t].score) return {};
        const std::uint32_t team = t == 0 ? c.match.team_a : c.match.team_b;
        if (auto line = c.trigger(21, {t == 0 ? 2u : 1u, team, 0x20, 4})) return {std::move(*line)};
        return {};
    }
    if (rest == "INTROV3") return intro_lines(c);
    return {};
}

// Matches the whole cutscene name without regard to case. Outros pass won as false, the two win
// scenes as true, which changes the first value for a human winner.
std::vector<SpeechLine> cutscene_lines(Commentary& c, std::string_view name, const kro_sim::World& world) {
    const std::string n = ascii_upper(name);
    for (const std::string_view intro : {"INTINTV1", "INTINTV2", "INTINTV4", "SCHINTV1", "SCHINTV2"}) {
        if (n == intro) return intro_lines(c);
    }
    const std::int32_t a = world.teams[0].score;
    const std::int32_t b = world.teams[1].score;
    for (const std::string_view outro : {"OUTROSCH", "OUTROSC2", "OUTROSC3", "OUTROINT"}) {
        if (n == outro) {
            if (auto line = outro_line(c, a, b, false)) return {std::move(*line)};
            return {};
        }
    }
    if (n == "WINWORLD" || n == "WINTKQ") {
        if (auto line = outro_line(c, a, b, true)) return {std::move(*line)};
    }
    return {};
}

// Right-aligned to seven characters so the printed times line up: 12.5 becomes two spaces and
// 12.50.
std::string narration_time(double t) { return fmt::format("{:7.2f}", t); }

// Follows the same rule as speak, with busy_until in place of a playing voice: given lines cut in
// at once, while take_line waits until the last line would have ended.
void narrate_line(NarrationTimeline& timeline, Commentary& c, const std::vector<SpeechLine>& lines, double t) {
    std::optional<SpeechLine> line;
    if (!lines.empty()) {
        line = lines.back();
    } else {
        if (t < timeline.busy_until) return;
        line = c.take_line();
        if (!line) return;
    }
    double duration = 0.0;
    for (const auto& sound : c.engine.read_clips(*line, *timeline.library, *timeline.data, false)) {
        const auto frames = sound->frames().first;
        // A sample rate of 0 is replaced by 1 to avoid dividing by zero.
        const double rate = sound->sample_rate == 0 ? 1.0 : static_cast<double>(sound->sample_rate);
        duration += static_cast<double>(frames) / rate;
    }
    kro_os::print::out("{}  {} ({:.1f} s)", narration_time(t), c.engine.line_text(*line), duration);
    // Clips of 1.5 and 0.7 seconds started at 12.0 keep the timeline busy until 14.2.
    timeline.busy_until = t + duration;
}

}  // namespace kro_game
