/*
 * Runs a match inside the front end, from the globals its screens have set to the result they read
 * back. start_fe_match gathers the request, the world and the process's settings, and
 * assemble_fe_match turns them into one FeMatch, which holds the state from then on. fematch_flow
 * is then called once a tick and takes either the challenge path or the match path. World events
 * become cutscene requests in a queue that is only filled here; while it holds entries the world
 * mostly stands still, so the caller has to empty it. Results are written once, and the screen is
 * woken after them.
 */
#include "kro_game/frontend/fe_match.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_game/match/challenge_phase.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_packs/active.hpp"
#include "kro_packs/profile.hpp"
#include "kro_records/match.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_sim/human_side.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_os/print.hpp"

namespace kro_game::fematch {

namespace {

using kro_formats::name_hash;
using kro_formats::text::ascii_iequals;
using kro_formats::text::ascii_lower;
using kro_sim::EventKind;

// The global that holds a challenge's start back, and the one that takes
// its points; both known by their hashes only.
constexpr std::uint32_t CHALLENGE_HOLD = 0x7DA5'B162;
constexpr std::uint32_t CHALLENGE_POINTS = 0x51E4'112A;
// Counted in ticks of fematch_flow from end_tick. fade() reaches full black at the same count for
// a challenge, so change the two together.
constexpr std::uint64_t RESULT_DELAY = 72;

// A variable that is set but empty counts as set.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

void say(const std::function<void(std::string_view)>& print, const std::string& line) {
    if (print) {
        print(line);
    } else {
        kro_os::print::err("{}", line);
    }
}

// The last backslash-separated part of a path.
std::string_view last_component(std::string_view path) {
    const std::size_t at = path.rfind('\\');
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

const kro_formats::LoadSet* load_set_of(const FrontEndPort& front, std::string_view global_name) {
    return front.load_set(global(front, global_name).value_or(0));
}

// The team folder of the load set a global names, or the fallback.
std::string team_load_set_folder(const FrontEndPort& front, std::string_view global_name, std::string_view fallback) {
    // The fallback serves both a missing load set and one that names no team folder.
    if (const kro_formats::LoadSet* set = load_set_of(front, global_name))
        if (auto folder = load_set_team(*set)) return *folder;
    return std::string(fallback);
}

std::string optional_debug(const std::optional<std::string>& v) {
    return v ? fmt::format("Some({})", kro_formats::text::record_text(*v)) : std::string("None");
}

Position position_of(const kro_sim::World& w, std::size_t player) {
    if (player >= w.players.size()) return {};
    const auto& p = w.players[player].pos;
    return {p.x, p.y, p.z};
}

std::array<double, 6> hoop_heights(const kro_sim::World& w) {
    std::array<double, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) out[i] = w.hoops[i].y;
    return out;
}

void make_human(kro_sim::World& w, std::size_t team) { w.teams[team].human = true; }

// A team's input of one local frame, with its boost counter; the Seeker's
// pad while the race exists.
void apply_input(kro_sim::World& w, std::size_t team, const kro_sim::Input& in, const PadFrame* frame) {
    kro_sim::set_side_input(w, team, in, next_boost_hold(w.teams[team].boost_hold, in.boost_held));
    // Without a frame the Seeker gets a neutral pad, so a blocked tick doesn't leave the last one
    // steering.
    if (w.race) kro_sim::set_seeker_pad(w, team, frame ? frame_seeker_pad(*frame) : kro_sim::SeekerPad{});
}

bool frame_busy(const PadFrame& f) {
    return std::any_of(f.held.begin(), f.held.end(), [](bool b) { return b; }) ||
           std::any_of(f.pressed.begin(), f.pressed.end(), [](bool b) { return b; });
}

bool challenge_over(const kro_sim::Challenge& c) {
    return c.state == kro_sim::ChallengeState::Complete || c.state == kro_sim::ChallengeState::Failed;
}

void step_world(FeMatch& m) {
    m.world.step();
    // The world counts 24 ticks to a second: tick 48 is 2.0.
    m.match_time = static_cast<double>(m.world.tick) / 24.0;
}

// The name of group 4 of a match item for a team code: its second slot for
// the teams that the crowd names by it when filled, else the first.
std::optional<std::string> crowd_team_name(const ccs::MatchItem& item, std::string_view code) {
    constexpr std::string_view SECOND[] = {"FRA", "ENG", "BSQ", "NDK", "OYN", "SPA"};
    const bool second = std::find(std::begin(SECOND), std::end(SECOND), code) != std::end(SECOND);
    if (second && !item[18].empty()) return item[18];
    // With no name at all the caller queues no cutscene for the team.
    if (item[17].empty()) return std::nullopt;
    return item[17];
}

// ---- events to cutscenes

void queue_events(FeMatch& m) {
    // Takes the events from events_seen on, so each is handled once. The scan runs even when its
    // requests will be dropped, because it also keeps last_shooter up to date.
    kro_sim::World& w = m.world;
    std::vector<CutsceneRequest> requests;
    // The tick of the latest special or team move in this batch. A GoalCutscene event of the same
    // tick is then passed over, since the move has already queued its own scene; this relies on
    // the move coming first in the event list.
    std::optional<std::uint32_t> special_moment;
    const auto slot_of = [&](std::optional<std::size_t> p) {
        return p ? player_slot(w, *p) : std::nullopt;
    };
    for (std::size_t i = m.events_seen; i < w.events.size(); ++i) {
        const kro_sim::Event& e = w.events[i];
        const auto f = kro_sim::event_fields(e);
        if (!f) continue;
        // A team index out of range is the world's fault; the event is passed over.
        if (f->team && *f->team >= 2) continue;
        switch (f->kind) {
            case EventKind::Shot:
                // Kept per team across calls, as the goal's cutscene may come in a later batch
                // than its shot.
                if (f->player && *f->player < w.players.size())
                    m.last_shooter[w.players[*f->player].team % 2] = *f->player;
                break;
            case EventKind::SpecialMove: {
                if (!f->team || !f->player) break;
                const Position shooter = position_of(w, *f->player);
                if (e.sub == 1 || e.sub == 2) {
                    requests.push_back({placement::HoopsShot{*f->team, hoop_heights(w)}, e.sub == 1 ? "shvol" : "shrol",
                                        slot_of(f->player), std::nullopt, *f->team});
                } else {
                    Position hoop;
                    // Without a valid hoop index the far end stays at the default position.
                    if (f->hoop && *f->hoop < 6) hoop = {w.hoops[*f->hoop].x, w.hoops[*f->hoop].y, w.hoops[*f->hoop].z};
                    requests.push_back({placement::Between{shooter, hoop}, "Shoot30", slot_of(f->player), std::nullopt,
                                        *f->team});
                }
                requests.push_back({placement::At{shooter, *f->team}, "Score2", slot_of(f->player), std::nullopt,
                                    *f->team});
                special_moment = e.tick;
                break;
            }
            case EventKind::TeamMove: {
                if (!f->team) break;
                const std::size_t team = *f->team;
                if (m.team_uber_cutscene[team])
                    requests.push_back({placement::Hoops{team, hoop_heights(w)}, *m.team_uber_cutscene[team],
                                        std::nullopt, std::nullopt, team});
                const std::optional<double> dir = w.teams[team].dir_override;
                // The offset is subtracted from the hoop's x. With no override and a hoop at x
                // 100, team 0 has an offset of -10 and is placed at 110, and team 1 has 10 and is
                // placed at 90; an override of 1 also gives 90.
                const double offset = dir ? 10.0 * *dir : (team == 0 ? -10.0 : 10.0);
                Position at;
                if (f->hoop && *f->hoop < 6) at = {w.hoops[*f->hoop].x - offset, w.hoops[*f->hoop].y, w.hoops[*f->hoop].z};
                requests.push_back({placement::At{at, team}, "Score2", std::nullopt, std::nullopt, team});
                special_moment = e.tick;
                break;
            }
            case EventKind::GoalCutscene: {
                if (!f->team || special_moment == e.tick) break;
                const std::size_t team = *f->team;
                // These goals show the shooter, or a fixed point when no shot by the team has been
                // seen. Other goals take a name from the crowd's match item.
                if (e.sub == 3 || (e.sub == 1 && (m.match_code == "P" || m.match_code == "Q"))) {
                    const std::optional<std::size_t> shooter = m.last_shooter[team];
                    const Position at = shooter ? position_of(w, *shooter) : Position{0.0, 25.0, 0.0};
                    requests.push_back({placement::At{at, team}, "Score2", slot_of(shooter), std::nullopt, team});
                } else if (m.crowd && m.crowd_item < m.crowd->match_items.size()) {
                    // Group 0 serves team 0 and group 1 team 1; the intro uses group 2 and the end
                    // of the match group 3.
                    const auto name = ccs::pick_match_item(m.crowd->match_items[m.crowd_item], team == 0 ? 0 : 1,
                                                           w.rand.state);
                    if (auto word = name ? m.crowd->resolve_character(*name) : std::nullopt)
                        requests.push_back({placement::Plain{}, *word, std::nullopt, std::nullopt, 0});
                }
                break;
            }
            case EventKind::SpecialTackle: {
                if (!f->team || !f->player || !f->other) break;
                const char* name = e.sub == 0 ? "tacar" : e.sub == 1 ? "takick" : "tasum";
                requests.push_back({placement::Between{position_of(w, *f->player), position_of(w, *f->other)}, name,
                                    slot_of(f->player), slot_of(f->other), *f->team});
                break;
            }
            case EventKind::RammetHit: {
                if (!f->flag || !f->player || *f->player >= w.players.size()) break;
                // The team is that of the player in the event, not the event's own team field.
                const std::size_t team = w.players[*f->player].team % 2;
                requests.push_back({placement::Hoops{team, hoop_heights(w)}, "HitRamm", std::nullopt, std::nullopt, team});
                break;
            }
            default: break;
        }
    }
    // Moved on even when the requests are dropped below, so old events can't turn into cutscenes
    // later.
    m.events_seen = w.events.size();
    // Without crowd data, or once the race exists, the requests are discarded.
    if (m.crowd && !w.race)
        for (auto& r : requests) m.cutscenes.push_back(std::move(r));
}

// ---- the end of a match

struct CupCheck {
    // False both for a match that decides no cup and for a final that was not won; only in the
    // first case is the cutscene's name empty too.
    bool won = false;
    std::string_view cutscene;
};

// Decides whether team 0 takes the cup: its stored points plus this match's score must be at least
// the opponent's sum and the others' points, so a tie wins. With 200 + 150 against 180 + 170 and
// 300 for the others, 350 is enough. Code W needs round 18 or later, code T a non-zero low byte in
// TCFinalMatch; other codes decide nothing.
CupCheck cup_check(FeMatch& m, const FrontEndPort& front) {
    std::string_view prefix, cutscene;
    if (m.match_code == "W") {
        const auto round = global(front, "WCRoundNumber");
        if (!round || *round < 18) return {};
        prefix = "WC", cutscene = "WinWorld";
    } else if (m.match_code == "T") {
        const auto final_match = global(front, "TCFinalMatch");
        if (!final_match || (*final_match & 0xFF) == 0) return {};
        prefix = "TC", cutscene = "WinTkq";
    } else {
        return {};
    }
    const auto points = [&](std::string_view what) {
        // A missing global counts as 0 points.
        return static_cast<std::int64_t>(global(front, fmt::format("{}FinalRound{}Points", prefix, what)).value_or(0));
    };
    const std::int64_t player = points("Player") + m.world.teams[0].score;
    const std::int64_t opponent = points("Opponent") + m.world.teams[1].score;
    const std::int64_t others = points("Other");
    say(m.print, fmt::format("WINCHECK: {}: player {}, opponent {}, others {}", cutscene, player, opponent, others));
    return {player >= others && player >= opponent, cutscene};
}

void evaluate_result(FeMatch& m, const FrontEndPort& front) {
    // Set before the early return below, so the evaluation runs once even when it queues nothing.
    m.result_evaluated = true;
    const CupCheck cup = cup_check(m, front);
    if (!m.crowd || m.crowd_item >= m.crowd->match_items.size() || !m.world.race || !m.world.race->winner) return;
    const ccs::MatchItem& item = m.crowd->match_items[m.crowd_item];
    const std::size_t race_winner = *m.world.race->winner % 2;
    const std::int32_t s0 = m.world.teams[0].score, s1 = m.world.teams[1].score;
    // The higher score wins; on equal scores the side that won the race does.
    const std::size_t winner = s0 > s1 ? 0 : s0 < s1 ? 1 : race_winner;
    if (auto name = ccs::pick_match_item(item, 3, m.world.rand.state))
        if (auto word = m.crowd->resolve_character(*name))
            m.cutscenes.push_back({placement::Plain{}, *word, std::nullopt, std::nullopt, 0});
    // The winning team's own scene is left out only when the cup is won and the match's winner is
    // not the race's winner.
    if (!(cup.won && winner != race_winner)) {
        const std::string code = ccs::team_code(m.request.teams[winner]).value_or("");
        if (auto name = crowd_team_name(item, code))
            if (auto word = m.crowd->resolve_character(*name))
                m.cutscenes.push_back({placement::Plain{}, *word, std::nullopt, std::nullopt, winner});
    }
    if (cup.won) m.cutscenes.push_back({placement::Plain{}, std::string(cup.cutscene), std::nullopt, std::nullopt, 0});
    // Tells match_path that cutscenes come between the end and the result, which then needs no
    // further delay.
    m.end_cutscenes_queued = !m.cutscenes.empty();
}

// A float as its debug form: the shortest digits, with ".0" when they are a
// whole number.
std::string float_debug(float v) {
    std::string out = fmt::format("{}", v);
    // 5 prints as "5" and becomes "5.0"; infinities and NaN have no digits to complete and stay as
    // they are.
    if (std::isfinite(v) && out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

void write_challenge_result(FeMatch& m, FrontEndPort& front) {
    const kro_sim::Challenge& c = *m.challenge;
    const float elapsed = c.state == kro_sim::ChallengeState::Ready ? 0.0f : c.elapsed_secs();
    say(m.print, fmt::format("{}: {} in {:.2f} s ({} passes)", m.request.desc, phase_name(c.state), elapsed, c.count));
    append_fe_match(m);
    // Misses add to the sum just as goals do: 3 greens, 2 yellows and 1 miss give 15 + 20 + 10 =
    // 45.
    const float points = 5.0f * static_cast<float>(c.greens) + 10.0f * static_cast<float>(c.yellows) +
                         10.0f * static_cast<float>(c.misses) + 30.0f * static_cast<float>(c.target_misses) +
                         15.0f * static_cast<float>(c.slow_goals);
    // The globals hold 32-bit words, so a float is stored by its bits: 1.0 goes in as 0x3F800000.
    // A reader has to cast the bits back, as the log below does.
    front.set_global(name_hash("Challenge_Time"), std::bit_cast<std::uint32_t>(elapsed));
    front.set_global(CHALLENGE_POINTS, std::bit_cast<std::uint32_t>(points));
    if (m.flow_log) {
        const auto as_float = [](std::optional<std::uint32_t> v) {
            return v ? fmt::format("Some({})", float_debug(std::bit_cast<float>(*v))) : std::string("None");
        };
        const auto number = global(front, "CurrentChallengeNum");
        say(m.print, fmt::format("challenge end: Challenge_Time {} CurrentChallengeNum {} PassTime {}",
                                 as_float(global(front, "Challenge_Time")),
                                 number ? fmt::format("Some({})", *number) : std::string("None"),
                                 as_float(front.global(CHALLENGE_POINTS))));
    }
    // Last, so that the woken screen finds the time and the points already in place.
    front.wake_screen();
}

// ---- the two paths of a tick

bool challenge_path(FeMatch& m, FrontEndPort& front, std::uint64_t tick, std::pair<double, double> heading) {
    // Returns true exactly when the world has stepped. The challenge waits in Ready for the hold
    // to clear and its intro to be gone, then runs on player one's input, and after its end counts
    // down to the result.
    kro_sim::Challenge& c = *m.challenge;
    const bool held = (front.global(CHALLENGE_HOLD).value_or(0) & 0xFF) != 0;
    if (c.state == kro_sim::ChallengeState::Ready) {
        if (held || !m.on_match_screen) return false;
        // Read once, on the first tick the hold is clear, so later changes of the global don't
        // reach this match.
        if (!m.challenge_number_taken) {
            m.challenge_number_taken = true;
            m.challenge_number = global(front, "CurrentChallengeNum").value_or(0);
            if (c.kind >= 1 && c.kind <= 6) m.team_chosen = c.kind - 1;
        }
        // assemble_fe_match sets this flag in advance when cutscenes are off, and then no intro is
        // queued. INTROS is indexed by kind - 1, so kinds 2 and 5 share "cholvane".
        if (!m.intro_queued) {
            m.intro_queued = true;
            static constexpr std::string_view INTROS[] = {"chpass", "cholvane", "chseek", "chbeat", "cholvane", "chcomb"};
            if (c.kind >= 1 && c.kind <= 6)
                m.cutscenes.push_back({placement::Plain{}, std::string(INTROS[c.kind - 1]), std::nullopt, std::nullopt, 0});
        }
        // The start waits until the queue is empty and nothing plays. There is no return after it,
        // so the same tick can go on into the branch below.
        if (m.cutscene_playing || !m.cutscenes.empty()) return false;
        c.start(m.world);
    }
    if (c.state == kro_sim::ChallengeState::Countdown || c.state == kro_sim::ChallengeState::Running) {
        if (front.paused()) return false;
        LocalInput& p1 = m.local_inputs[0];
        p1.update();
        // The countdown blocks input, and the block lifts only on a running tick with no button
        // held or pressed. A button held down through the countdown therefore does nothing until
        // it is let go.
        if (c.state == kro_sim::ChallengeState::Countdown) m.input_blocked = true;
        if (m.input_blocked && c.state == kro_sim::ChallengeState::Running && !frame_busy(p1.frame))
            m.input_blocked = false;
        kro_sim::Input in;
        if (!m.input_blocked) in = frame_input(p1.frame, heading.first, heading.second, m.world.special_moves_on);
        apply_input(m.world, 0, in, m.input_blocked ? nullptr : &p1.frame);
        m.input = in;
        m.world.step();
        // The challenge steps after the world, so it judges the state the world has just reached.
        m.challenge_events = c.step(m.world);
        // Outcomes pile up over the whole challenge for the HUD, while challenge_events holds this
        // tick's events alone.
        for (const auto& e : m.challenge_events)
            if (e.kind == kro_sim::ChallengeEvent::Kind::Pass) m.pass_outcomes.push_back(e.outcome);
        m.match_time = static_cast<double>(m.world.tick) / 24.0;
        return true;
    }
    // Done or timed out: the result after 72 ticks; the world runs on without input.
    if (!m.end_tick) m.end_tick = tick;
    // An end on tick 1000 writes the result on tick 1072. This comes before the pause check, so a
    // pause doesn't hold it back.
    if (tick >= *m.end_tick + RESULT_DELAY && !m.results_written) {
        m.results_written = true;
        write_challenge_result(m, front);
    }
    if (front.paused()) return false;
    m.input.reset();
    apply_input(m.world, 0, kro_sim::Input{}, nullptr);
    step_world(m);
    return true;
}

bool match_path(FeMatch& m, FrontEndPort& front, std::uint64_t tick, std::pair<double, double> heading) {
    // Returns true exactly when the world has stepped. The checks below are in order: the screen,
    // the cutscenes and the goal break, the end of the match, and last the pause.
    kro_sim::World& w = m.world;
    // Away from the match screen play stops, but a finished match goes on so that its result still
    // gets out.
    if (!m.on_match_screen && !w.over) return false;
    if (w.over && !m.result_evaluated) evaluate_result(m, front);
    // A queued cutscene holds the world, except in state 1 of the goal break with nothing playing,
    // when play runs on after the goal. With an empty queue, state 2 holds it only once the
    // kick-off is seen; stopping it sooner would keep the kick-off from ever happening.
    if (!m.cutscenes.empty()) {
        if (m.goal_break.state != 1 || m.cutscene_playing) return false;
    } else if (m.cutscene_playing || m.goal_break.state == 3 ||
               (m.goal_break.state == 2 && m.goal_break.kick_off_seen)) {
        return false;
    }
    if (w.over) {
        if (!m.end_tick) m.end_tick = tick;
        // With end cutscenes queued, this point is reached only after they have gone, so the
        // result is due at once; otherwise it waits the 72 ticks.
        const std::uint64_t due = m.end_cutscenes_queued ? *m.end_tick : *m.end_tick + RESULT_DELAY;
        if (tick >= due && !m.results_written) {
            m.results_written = true;
            append_fe_match(m);
            front.set_global(name_hash("Team1Score"), static_cast<std::uint32_t>(w.teams[0].score));
            front.set_global(name_hash("Team2Score"), static_cast<std::uint32_t>(w.teams[1].score));
            front.wake_screen();
        }
        return false;
    }
    if (front.paused()) return false;
    for (LocalInput& l : m.local_inputs) l.update();
    const bool combos = w.special_moves_on;
    const kro_sim::Input one = frame_input(m.local_inputs[0].frame, heading.first, heading.second, combos);
    const kro_sim::Input two = frame_input(m.local_inputs[1].frame, heading.first, heading.second, combos);
    if (w.teams[0].human) apply_input(w, 0, one, &m.local_inputs[0].frame);
    if (w.teams[1].human) {
        // Side 1 has its own pad only when both sides are human and a second pad is present. In
        // other cases player one's input drives it, which is how a single player plays the
        // reversed side.
        const bool second = w.teams[0].human && m.local_inputs[1].pad.present != 0;
        apply_input(w, 1, second ? two : one, second ? &m.local_inputs[1].frame : &m.local_inputs[0].frame);
    }
    if (w.teams[0].human || w.teams[1].human) {
        m.input = one;
    } else {
        m.input.reset();
    }
    // A match speed of 4 steps the world four times on the same input, stopping early if the match
    // ends. The events of all these steps are queued together afterwards.
    for (std::uint32_t i = 0; i < m.match_speed && !w.over; ++i) w.step();
    queue_events(m);
    m.match_time = static_cast<double>(w.tick) / 24.0;
    return true;
}

}  // namespace

std::optional<std::uint32_t> global(const FrontEndPort& front, std::string_view name) {
    return front.global(name_hash(name));
}

// "teams\England\gfx" gives "england". A path without a backslash has no second part and gives
// nothing.
std::optional<std::string> second_component(std::string_view path) {
    const std::size_t first = path.find('\\');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = path.substr(first + 1);
    return ascii_lower(rest.substr(0, rest.find('\\')));
}

std::optional<std::string> load_set_team(const kro_formats::LoadSet& set) {
    for (const auto& [key, value] : set.entries) {
        if (!ascii_lower(value).starts_with("teams\\")) continue;
        if (auto folder = second_component(value)) return folder;
    }
    return std::nullopt;
}

MatchSpec MatchSpec::from_store(const FrontEndPort& front) {
    MatchSpec request;
    const kro_formats::LoadSet* stadium_set = load_set_of(front, "StadiumLoadSet");
    std::optional<std::string> stadium, hoops;
    if (stadium_set) {
        for (const auto& [key, value] : stadium_set->entries) {
            // Only values ending in \gfx name folders here. The first folder that starts with
            // "hoop" is the hoops', and the first other one the stadium's; later ones are ignored.
            if (!ascii_lower(value).ends_with("\\gfx")) continue;
            auto folder = second_component(value);
            if (!folder) continue;
            if (folder->starts_with("hoop")) {
                if (!hoops) hoops = *folder;
            } else if (!stadium) {
                stadium = *folder;
            }
        }
    }
    request.stadium = stadium.value_or("england");
    request.hoops = hoops.value_or("hoopnorm");
    request.skill = global(front, "SkillLevel").value_or(0) & 0xFF;
    std::optional<std::string> music;
    if (stadium_set) {
        for (const auto& [key, value] : stadium_set->entries) {
            if (!music && ascii_iequals(key, "music")) music = std::string(last_component(value));
            // Leaving out the first letter lets both "Stadium" and "stadium" match. The first such
            // entry is the one kept.
            if (!request.sounds && ascii_iequals(key, "audio") && value.find("tadium") != std::string::npos)
                request.sounds = fmt::format("Audio/Stadium/{}", last_component(value));
        }
    }
    request.music = music ? *music : std::string(speech_folder(request.stadium));
    request.teams = {team_load_set_folder(front, "Team1LoadSet", "england"),
                  team_load_set_folder(front, "Team2LoadSet", "france")};
    if (const kro_formats::LoadSet* desc = load_set_of(front, "MatchDesc")) {
        for (const auto& [key, value] : desc->entries) {
            if (!ascii_iequals(key, "matchdesc")) continue;
            if (auto folder = second_component(value)) request.desc = *folder;
            // Only the first matchdesc entry is looked at, even if it has no folder.
            break;
        }
    }
    return request;
}

std::string debug_text(const MatchSpec& s) {
    using kro_formats::text::record_text;
    return fmt::format("MatchSpec {{ stadium: {}, hoops: {}, teams: [{}, {}], skill: {}, music: {}, sounds: {}, desc: {} }}",
                       record_text(s.stadium), record_text(s.hoops), record_text(s.teams[0]), record_text(s.teams[1]),
                       s.skill, record_text(s.music), optional_debug(s.sounds), record_text(s.desc));
}

FlowEnv FlowEnv::from_process() {
    FlowEnv env;
    if (const char* v = std::getenv("KRO_MATCH_SPEED")) env.match_speed = std::string(v);
    env.seeker_game = env_set("KRO_SEEKER_GAME");
    env.unlock_all = env_set("KRO_UNLOCK_ALL");
    env.no_cutscenes = env_set("KRO_NO_CUTSCENES");
    env.flow_log = env_set("KRO_FLOW_LOG");
    return env;
}

// 0 stands for no speed given, and assemble_fe_match then plays at normal speed with human sides.
// A leading plus is allowed, so "+12" reads as 12 before the cap; a minus, a space or any other
// character gives 0.
std::uint32_t parse_match_speed(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value stays far from overflow however long the
        // text is.
        if (value > UINT32_MAX) return 0;  // not an unsigned 32-bit number
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, MAX_MATCH_SPEED));
}

std::optional<std::string> uber_word_of(std::string_view description) {
    while (!description.empty()) {
        const std::size_t nl = description.find('\n');
        std::string_view line = description.substr(0, nl);
        description = nl == std::string_view::npos ? std::string_view{} : description.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The first line that starts with "uber", in any case, decides. If it has no equals sign
        // or no word after it, the result is nothing and later lines are not tried.
        if (!ascii_lower(line).starts_with("uber")) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        using kro_formats::text::ascii_trim;
        const std::string_view word =
            ascii_trim(kro_formats::text::strip_quotes(ascii_trim(line.substr(eq + 1))));
        if (word.empty()) return std::nullopt;
        return std::string(word);
    }
    return std::nullopt;
}

std::optional<std::string> team_uber_cutscene(const kro_assets::GameData& data, std::string_view folder) {
    auto bytes = data.read(fmt::format("teams/{}/teamdescription.txt", folder));
    // A team without this file has no such cutscene, and queue_events then queues only "Score2"
    // for its team moves.
    if (!bytes) return std::nullopt;
    const auto span = bytes->bytes();
    return uber_word_of(
        kro_formats::utf8_lossy(std::string_view(reinterpret_cast<const char*>(span.data()), span.size())));
}

std::optional<std::string> player_slot(const kro_sim::World& w, std::size_t player) {
    if (player >= w.players.size()) return std::nullopt;
    const kro_sim::Team& t = w.teams[w.players[player].team % 2];
    const std::pair<std::size_t, const char*> slots[] = {
        {t.keeper, "keeper"},       {t.chasers[0], "chaser1"}, {t.chasers[1], "chaser2"}, {t.chasers[2], "chaser3"},
        {t.beaters[0], "beater1"}, {t.beaters[1], "beater2"}, {t.seeker, "seeker"},
    };
    // Compares the player's index with the roles of his own team; an index that fills none of them
    // has no slot.
    for (const auto& [index, word] : slots)
        if (index == player) return std::string(word);
    return std::nullopt;
}

std::string_view stadium_code_of_load_set(std::optional<std::uint32_t> id) {
    // A missing load set counts as id 0, which falls to "XXX" like other unlisted ids.
    switch (id.value_or(0)) {
        case 2: case 5: case 9: return "TKS";
        case 3: case 7: return "TKW";
        case 11: return "ENG";
        case 13: return "USA";
        case 15: return "JPN";
        case 17: return "GER";
        case 19: return "FRA";
        case 21: return "AUS";
        case 23: return "NDK";
        case 25: return "SPA";
        case 27: return "BUL";
        default: return "XXX";
    }
}

// Steps the pause around a goal: state 1 counts 18 updates, 2 waits for the kick-off, 3 counts 12
// and returns to 0. The result is true only on the update that goes from 2 to 3. fematch_flow
// calls it before the world steps, so a goal is seen on the next unpaused tick.
bool GoalBreak::update(const kro_sim::World& world, bool busy) {
    bool goal = false, special = false;
    for (std::size_t i = cursor; i < world.events.size(); ++i) {
        const auto kind = static_cast<EventKind>(world.events[i].kind);
        if (kind == EventKind::Goal) goal = true;
        if (kind == EventKind::SpecialMove || kind == EventKind::TeamMove) special = true;
        if (kind == EventKind::KickOff && state != 0) kick_off_seen = true;
    }
    cursor = world.events.size();
    // A goal restarts the break from whatever state it was in. A special or team move in the same
    // batch skips state 1, so the screen goes black at once.
    if (goal) {
        state = special ? 2 : 1;
        count = 0;
        kick_off_seen = false;
        return false;
    }
    switch (state) {
        case 1:
            if (++count >= 18) state = 2, count = 0;
            return false;
        case 2:
            // Black lasts until the kick-off has come and no cutscene is queued or playing.
            if (kick_off_seen && !busy) {
                state = 3, count = 0;
                return true;
            }
            return false;
        case 3:
            if (++count >= 12) state = 0, count = 0, kick_off_seen = false;
            return false;
        default: return false;
    }
}

MatchHistory MatchHistory::from_process() {
    return {kro_packs::library_dir(), kro_records::gameplay_rules(kro_packs::active_packs().packs), {}};
}

float FeMatch::fade() const {
    // NaN marks that no end fade applies.
    float end_fade = std::nanf("");
    if (challenge && challenge_over(*challenge) && end_tick) {
        const double t = last_tick > *end_tick ? static_cast<double>(last_tick - *end_tick) : 0.0;
        // Ticks 48 to 72 after the end take it from 0 to 1, so tick 60 gives 0.5.
        end_fade = static_cast<float>(std::clamp((t - 48.0) / 24.0, 0.0, 1.0));
    }
    float goal_fade = 0.0f;
    switch (goal_break.state) {
        // The divisors are the lengths of the states in GoalBreak::update and must change with
        // them. A count of 9 in state 1 gives 0.5, and a count of 3 in state 3 gives 0.75.
        case 1: goal_fade = std::min(1.0f, static_cast<float>(goal_break.count) / 18.0f); break;
        case 2: goal_fade = 1.0f; break;
        case 3: goal_fade = 1.0f - static_cast<float>(goal_break.count) / 12.0f; break;
        default: break;
    }
    return std::isnan(end_fade) ? goal_fade : std::max(end_fade, goal_fade);
}

// Puts the match together from a finished world and the sources handed in. The order matters: the
// human sides are settled before the uber unlocks that depend on them, and world and request are
// moved into the match only after their last use here.
FeMatch assemble_fe_match(FrontEndPort& front, MatchSpec request, kro_sim::World world, StartSources sources) {
    const FlowEnv& env = sources.env;
    const bool reverse = (global(front, "ReverseTeams").value_or(0) & 0xFF) != 0;
    const std::uint32_t speed = parse_match_speed(env.match_speed);
    const std::optional<std::uint32_t> players = global(front, "NumberOfPlayers");
    // A given match speed takes both sides from human hands. Otherwise one player gets side 0, or
    // side 1 when reversed, and two get both; another number leaves the world's sides as they
    // came.
    if (speed == 0) {
        if (players == 1u) make_human(world, reverse ? 1 : 0);
        if (players == 2u) make_human(world, 0), make_human(world, 1);
    } else {
        world.teams[0].human = world.teams[1].human = false;
    }
    if (env.seeker_game) kro_sim::prime_power_bars(world);

    // Unlocks from the cards the player has collected.
    const std::uint32_t cards_hash = name_hash("SkyvaultCards");
    const auto card = [&](std::uint32_t n) { return front.global_at(cards_hash, n).value_or(0); };
    const bool all = env.unlock_all;
    const bool first = all || (card(0) & 8) != 0;
    world.special_moves_on = first;
    world.power_bar.unlocked[0] = first;
    world.power_bar.unlocked[2] = first;
    world.power_bar.unlocked[1] = all || (card(1) & 4) != 0;
    // Stays locked even with everything else unlocked.
    world.power_bar.unlocked[3] = false;
    static constexpr std::string_view CODES[] = {"AUS", "FRA", "ENG", "GER", "VNR", "BSQ", "JPN",
                                                 "NDK", "OYN", "QEL", "USA", "SPA", "BUL"};
    // Runs in step with CODES: GER is entry 3 and so looks at card 5. A new code needs an entry in
    // both.
    static constexpr std::uint32_t CARD_OF[] = {11, 6, 9, 5, 2, 0, 8, 12, 1, 3, 7, 10, 13};
    for (std::size_t t = 0; t < 2; ++t) {
        bool uber = all;
        if (!uber && world.teams[t].human) {
            const std::string code = ccs::team_code(request.teams[t]).value_or("");
            for (std::size_t i = 0; i < std::size(CODES); ++i) {
                if (!ascii_iequals(code, CODES[i])) continue;
                const bool house = i == 4 || i == 5 || i == 8 || i == 9;
                // The mask fills the bits that don't matter, so the test asks for bits 2 to 4 of
                // the card, or bits 6 to 8 for the four codes picked above. With the first mask,
                // 0x1C passes, while 0x18 lacks bit 2 and fails.
                const std::uint16_t mask = house ? 0xFE3F : 0xFFE3;
                uber = (card(CARD_OF[i]) | mask) == 0xFFFF;
            }
        } else if (!uber) {
            // A side that isn't human doesn't look at its own team's card but at bit 3 of card 3.
            uber = (card(3) & 8) != 0;
        }
        world.power_bar.uber[t] = uber;
    }

    FeMatch m;
    m.world = std::move(world);
    m.team_uber_cutscene = std::move(sources.uber_cutscenes);
    if (m.world.challenge_kind && *m.world.challenge_kind >= 1 && *m.world.challenge_kind <= 6) {
        const std::uint32_t kind = *m.world.challenge_kind;
        // Comes after the match speed has been applied, so a challenge keeps its human side 0 even
        // when a speed is given.
        make_human(m.world, 0);
        if (kind == 6) m.world.special_moves_on = true;
        m.challenge = kro_sim::Challenge::create(kind);
    }
    switch (global(front, "MatchType").value_or(0) & 0xFF) {
        case 2: m.match_code = "P"; break;
        case 3: m.match_code = "E"; break;
        case 4: m.match_code = "W"; break;
        case 5: m.match_code = "Q"; break;
        default: m.match_code = "T"; break;
    }
    m.print = std::move(sources.print);
    // The crowd data is fetched only for a match that can use it, so m.challenge has to be set
    // before this.
    if (!m.challenge && !env.no_cutscenes && sources.crowd) m.crowd = sources.crowd();
    if (m.crowd) {
        const std::string_view stadium_code = stadium_code_of_load_set(global(front, "StadiumLoadSet"));
        const std::string code0 = ccs::team_code(request.teams[0]).value_or("");
        const std::string code1 = ccs::team_code(request.teams[1]).value_or("");
        const auto item = m.crowd->matches(m.match_code, code0, code1, stadium_code);
        say(m.print, fmt::format("cutscenes: match {} {} {} at {}: record {}", m.match_code, code0, code1,
                                 stadium_code, item ? fmt::format("Some({})", *item) : std::string("None")));
        if (!item) {
            // Without crowd data queue_events and evaluate_result queue nothing, so the whole
            // match goes without these cutscenes.
            m.crowd.reset();
        } else {
            m.crowd_item = *item;
            const auto intro = ccs::pick_match_item(m.crowd->match_items[*item], 2, m.world.rand.state);
            if (auto word = intro ? m.crowd->resolve_character(*intro) : std::nullopt)
                m.cutscenes.push_back({placement::Plain{}, *word, std::nullopt, std::nullopt, 0});
        }
    }
    m.local_inputs = {LocalInput(front.key_bindings()), LocalInput(front.key_bindings())};
    m.request = std::move(request);
    // Speed 0 becomes one world step a tick.
    m.match_speed = std::max<std::uint32_t>(speed, 1);
    // Remembered as the match screen, which fematch_flow compares against on each tick, so the
    // match must be assembled while that screen is the current one.
    m.start_screen = front.current_screen();
    // Without cutscenes both count as done already, which skips the challenge's intro and the
    // evaluation at the end.
    m.intro_queued = m.result_evaluated = env.no_cutscenes;
    m.flow_log = env.flow_log;
    m.history = std::move(sources.history);
    return m;
}

FeMatch start_fe_match(FrontEndPort& front, const kro_assets::GameData& data, std::uint64_t tick) {
    MatchSpec request = MatchSpec::from_store(front);
    kro_os::print::err("match: {} against {} at {} (skill {}, {})", request.teams[0], request.teams[1], request.stadium,
                       request.skill, request.desc);
    // The seed is the low 32 bits of the tick, with 1 in place of 0, so it is never 0.
    const std::uint32_t seed = static_cast<std::uint32_t>(tick) == 0 ? 1 : static_cast<std::uint32_t>(tick);
    kro_sim::World world =
        sim::new_match_world({request.stadium, request.teams, request.skill, request.desc}, data, seed);
    StartSources sources;
    sources.env = FlowEnv::from_process();
    // Holds data by reference, which is enough because it is called and dropped before this
    // function returns.
    sources.crowd = [&data] { return ccs::crowd_setup(data); };
    sources.uber_cutscenes = {team_uber_cutscene(data, request.teams[0]), team_uber_cutscene(data, request.teams[1])};
    sources.history = MatchHistory::from_process();
    return assemble_fe_match(front, std::move(request), std::move(world), std::move(sources));
}

void append_fe_match(const FeMatch& m) {
    // A clock set in the history takes the place of the records' own.
    const auto now = m.history.clock ? m.history.clock() : kro_records::clock_now();
    if (auto line = kro_records::record_match_in(m.history.library, m.request.stadium, m.request.teams,
                                                 {m.world.teams[0].score, m.world.teams[1].score}, m.request.desc,
                                                 m.history.rules, now))
        say(m.print, *line);
}

// Needs one call per tick with a tick that doesn't go backwards, since the delays and the end fade
// are differences from end_tick. The result tells whether the world has moved.
bool fematch_flow(FeMatch& m, FrontEndPort& front, std::uint64_t tick, std::pair<double, double> heading) {
    // Cleared before either path can return early, so a tick that doesn't step leaves no old
    // events behind.
    m.challenge_events.clear();
    m.last_tick = tick;
    // A pause freezes the goal break, and the goal's fade with it.
    if (!front.paused()) m.resumed = m.goal_break.update(m.world, !m.cutscenes.empty() || m.cutscene_playing);
    m.on_match_screen = front.current_screen() == m.start_screen;
    if (m.challenge) return challenge_path(m, front, tick, heading);
    return match_path(m, front, tick, heading);
}

}  // namespace kro_game::fematch
