/*
 * Builds the match world from a console and a seed, loads maps, race path, formations and match
 * description into it, and moves the ball between players. Incoming data first goes through a
 * guard whose result is reported, and the world is then filled from the guarded copy. Possession
 * passes through give_ball, which keeps holder, possession, ball motion and the teams' timers in
 * step; only the starting state sets these fields directly.
 */
#include "kro_sim/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "kro_formats/formotion.hpp"
#include "kro_formats/heightmap.hpp"
#include "kro_formats/matchdesc.hpp"
#include "kro_sim/defence.hpp"
#include "kro_sim/guard.hpp"
#include "kro_sim/tuning.hpp"
#include "kro_os/print.hpp"

namespace kro_sim {
namespace {

double first_value(const Console& c, std::string_view name) { return first_number(c, name).value_or(0.0); }

}  // namespace

// The steps depend on each other: the pitch and height graph must exist before the teams, whose
// players stand on them, and the per-player lists are sized once both teams are in. Side 0 is
// created first, so it has players 0 to 6 and side 1 has 7 to 13.
World World::create(const Console& given, std::uint32_t seed) {
    Console console = given;
    report(guard_console(console));
    World w;
    w.pitch = Pitch::create(console, {});
    w.height_graph = HeightGraph::create(console);
    w.players.reserve(PLAYER_COUNT);
    w.teams[0] = Team::create(w.pitch, w.height_graph, w.players, console, 0);
    w.teams[1] = Team::create(w.pitch, w.height_graph, w.players, console, 1);
    // The middle chaser of side 0 starts with the ball, which is why possession is set to 0 below.
    const std::size_t holder = w.teams[0].chasers[1];
    if (holder >= w.players.size()) {
        kro_os::print::err("kro_sim: starting holder outside the player list");
        std::abort();
    }
    w.ball_pos = w.players[holder].pos;
    w.pickup_armed.assign(w.players.size(), true);
    w.moves.assign(w.players.size(), std::nullopt);
    w.overrides.assign(w.players.size(), std::nullopt);
    const DefenceTuning defence = read_defence_tuning(console);
    w.defence_select = defence.select;
    w.defence_accuracy = defence.accuracy;
    w.power_bar.pots = read_pot_caps(console);
    w.goal_cs_celeb = first_value(console, "CSMgr.GoalCSProbabilityCeleb");
    w.goal_cs_crowd = first_value(console, "CSMgr.GoalCSProbabilityCrowd");
    w.pass_help_max_distance = first_value(console, "Passing.PassHelp.MaxDistance");
    w.pass_help_lead = first_value(console, "Passing.PassHelp.Lead");
    w.max_speed = first_value(console, "Handling.MaxSpeed");
    w.handling.acceleration = first_value(console, "Handling.Acceleration");
    w.handling.max_speed = first_value(console, "Handling.MaxSpeed");
    w.handling.blend_heading_joy = first_value(console, "Handling.BlendHeadingJoy");
    w.handling.blend_heading_vel = first_value(console, "Handling.BlendHeadingVel");
    w.bounds = PitchBound::list_from_console(console, 225.0, 85.0);
    w.seeker_tuning = SeekerTuning::read(console);
    w.scale_joy_kick = first_value(console, "HeightGraph.ScaleJoyKick");
    w.scale_ai_kick = first_value(console, "HeightGraph.ScaleAIKick");
    w.rammets = {Rammet::create(-1.0), Rammet::create(1.0)};
    w.rammet_tuning = RammetTuning::create(console);
    w.tick = 0;
    w.rand.state = seed;
    w.holder = holder;
    w.possession = 0;
    w.hoops = goal_hoops(w.pitch.scale_goals, w.pitch.goal_height);
    w.goal_scale = w.pitch.scale_goals;
    return w;
}

// The order of NAMES is the pot index, so it must agree with the POT_ constants used on the power
// bar. The last number in a side's list wins.
Pots World::read_pot_caps(const Console& console) {
    static constexpr std::string_view NAMES[] = {"SeekerPowerBar.DodgePot", "SeekerPowerBar.RammetPot",
                                                 "SeekerPowerBar.SpecialMovePot", "SeekerPowerBar.UberMovePot"};
    Pots pots{};
    for (std::size_t side = 0; side < 2; ++side)
        for (std::size_t i = 0; i < 4; ++i) {
            // A pot's cap is 0 or more; a negative or not-a-number size reads as 0.
            const double cap = last_number(console, NAMES[i], side).value_or(0.0);
            pots[side][i] = cap > 0.0 ? cap : 0.0;
        }
    return pots;
}

// Indexed by the side whose rammet hits, not by the side that pays; update_team looks it up with
// the other side's index.
std::array<double, 2> World::read_rammet_penalty(const Console& console) {
    return {first_number(console, "SeekerPowerBar.RammetPenalty", 0).value_or(0.0),
            first_number(console, "SeekerPowerBar.RammetPenalty", 1).value_or(0.0)};
}

void World::set_height_maps(std::vector<HeightMap> maps) {
    report(guard_height_maps(maps));
    // Players stand at heights taken from the old maps, so both sides are placed anew, which also
    // stops them. If the pitch refuses the maps, nobody moves.
    if (!pitch.replace_maps(std::move(maps))) return;
    reposition_team(0, 0);
    reposition_team(1, 0);
}

std::vector<HeightMap> height_maps_from(const kro_formats::HeightMap& file) {
    std::vector<HeightMap> maps(file.rows.size());
    // std::copy does not check the target's length, so a file row must not be longer than a
    // HeightMap.
    for (std::size_t k = 0; k < file.rows.size(); ++k) std::copy(file.rows[k].begin(), file.rows[k].end(), maps[k].begin());
    return maps;
}

void World::set_race_path(RacePath path) {
    // An empty path would leave nothing to race along: it is ignored, as the
    // path file reader refuses an empty track.
    report(guard_race_path(path));
    if (path.points.empty()) return;
    // Uses whole division, so 9 points give 4, and must come before the move, which leaves path
    // without its points.
    seeker_params = {static_cast<double>(path.points.size() / 2), 0.0};
    race_path = std::move(path);
}

// Both sides share the main table; a null team database leaves that side without a table of its
// own. The new pair replaces the old one only after both sides are built.
void World::set_formotions(const kro_formats::FormotionDb& db,
                           const std::array<const kro_formats::FormotionDb*, 2>& team_dbs) {
    // Waypoints are checked on copies; the databases themselves are shared.
    const auto checked = [](const kro_formats::FormotionDb& d) {
        kro_formats::FormotionDb c = d;
        report(guard_formotions(c));
        return std::make_shared<const FormotionTable>(FormotionTable::build(c));
    };
    const auto table = checked(db);
    std::array<FormationSide, 2> sides;
    for (std::size_t s = 0; s < 2; ++s) {
        std::optional<std::shared_ptr<const FormotionTable>> team_table;
        if (team_dbs[s]) team_table = checked(*team_dbs[s]);
        sides[s] = FormationSide::create(table, std::move(team_table), s);
    }
    formotions = std::move(sides);
}

// Sets up a challenge; other match types leave the world untouched. challenge_kind must be stored
// before restart_challenge runs, because reposition_team picks its spots by it.
void World::set_match_description(const kro_formats::MatchDescription& desc) {
    if (!kro_formats::matchdesc::is_challenge(desc.match_type)) return;
    const std::optional<std::uint32_t> number = desc.match_subtype;
    challenge_kind = number;
    for (Player& p : players) p.present = false;
    for (std::size_t side = 0; side < 2; ++side) {
        const Team& t = teams[side];
        // Pools by role, taken from the front.
        std::array<std::vector<std::size_t>, 4> pools = {{
            {t.keeper},
            {t.chasers.begin(), t.chasers.end()},
            {t.beaters.begin(), t.beaters.end()},
            {t.seeker},
        }};
        std::array<std::size_t, 4> taken{};
        for (const auto& flyer : desc.players) {
            if (flyer.team != side) continue;
            Role role = Role::Chaser;
            if (flyer.kind == "eKeeper") role = Role::Keeper;
            else if (flyer.kind == "eBeater") role = Role::Beater;
            else if (flyer.kind == "eSeeker") role = Role::Seeker;
            // The role's value indexes the pools, so their order must match the Role enumeration.
            // A kind that is not recognised counts as a chaser, and flyers beyond a pool's size
            // are ignored: a second keeper adds nobody.
            const auto r = static_cast<std::size_t>(role);
            if (taken[r] < pools[r].size()) players.at(pools[r][taken[r]++]).present = true;
        }
    }
    for (Player& p : players) {
        if (p.present) continue;
        // Absent players are parked far below the pitch with no command left to bring them back.
        p.pos = {0.0, -1000.0, 0.0};
        p.vel = {};
        p.cmd.reset();
    }
    holder.reset();
    possession.reset();
    flight.reset();
    const auto rammet_balls = std::count(desc.balls.begin(), desc.balls.end(), "eRammet");
    const bool pellock = std::find(desc.balls.begin(), desc.balls.end(), "ePellock") != desc.balls.end();
    ball_in_play = pellock;
    // An empty number compares unequal to any value, so a challenge without a subtype passes these
    // tests by.
    pitch.wide = number == 4u;
    rammets[0].present = rammet_balls >= 1;
    rammets[1].present = rammet_balls >= 2;
    if (number == 1u) {
        for (Hoop& h : hoops) h.x = 0.0, h.y = -50.0, h.z = 0.0;
        hoop_flag = false;
    }
    challenge_dir = 1.0;
    defence_count = 0;
    if (!number) {
        challenge_two = false;
        return;
    }
    const std::uint32_t n = *number;
    // For these kinds side 0's hoops go 50 times as far out along x: 90 becomes 4500.
    if (n == 2 || n == 5 || n == 6)
        for (Hoop& h : hoops)
            if (h.team == 0) h.x *= 50.0;
    // Set before the restart, since give_ball reads it to decide whether side 1 gets challenge_dir
    // as its direction.
    challenge_two = n == 2;
    if (n == 2) {
        defence_select[0] = 1.0;
        defence_select[1] = 0.0;
        defence_accuracy[0] = 0.5;
        defence_accuracy[1] = 0.5;
        restart_challenge(2, 0);
    } else if (n == 5) {
        restart_challenge(5, 0);
    } else if ((n == 1 || n == 6) && pellock) {
        give_ball(teams[0].chasers[0]);
    }
}

// Does nothing in a challenge or without a ball in play. Clearing possession and setting kick_off
// is what sends update_team into kick_off_step.
void World::reset_for_kickoff() {
    if (challenge_kind || !ball_in_play) return;
    holder.reset();
    possession.reset();
    const double g = pitch.height_at({0.0, 0.0, 0.0});
    const Vec3 up{0.0, g + 1.5, 0.0};
    ball_pos = up;
    ball_vel = {};
    // The toss names no player and has no real end yet; kick_off_step fills in both once a side
    // has won the kick.
    flight = Flight{false, flight::Toss{}, tick, std::numeric_limits<std::uint32_t>::max(), up, up};
    KickOff k;
    k.start = tick;
    k.toss = tick + 70;
    kick_off = k;
    for (Team& t : teams) {
        // A side whose middle chaser is already active keeps its press and lunge values.
        if (t.active == t.chasers[1]) continue;
        t.active = t.chasers[1];
        t.press = 0;
        t.tackle.lunge = 0.0;
        t.tackle.acc = {};
    }
}

void World::give_ball(std::size_t player) {
    const std::size_t a = players.at(player).team;
    teams[0].pass_target.reset();
    teams[1].pass_target.reset();
    // Must be worked out before possession is overwritten below. A pass within the side keeps the
    // tackle timers; a change of side sets both to 12.
    const bool kept = possession == a;
    if (!kept) {
        teams[0].tackle.recharge = 12;
        teams[1].tackle.recharge = 12;
    }
    if (formotions) FormationSide::on_possession(*formotions, a, players[player].role == Role::Keeper, kept);
    holder = player;
    possession = a;
    ball_pos = players[player].pos;
    ball_vel = players[player].vel;
    if (a == 1 && challenge_two) teams[1].dir_override = challenge_dir;
    else teams[1].dir_override.reset();
}

// Gives the chaser's index and the squared distance: an offset of (3, 0, 4) returns 25. Knocked
// and absent chasers are left out, and the result is empty if none remains. On a tie the earlier
// chaser stays.
std::optional<std::pair<std::size_t, double>> World::nearest_chaser(std::size_t side, const Vec3& point,
                                                                   std::optional<std::size_t> exclude) const {
    std::optional<std::pair<std::size_t, double>> best;
    for (const std::size_t c : teams[side].chasers) {
        const Player& p = players.at(c);
        if (c == exclude || p.knocked > tick || !p.present) continue;
        const double dx = point.x - p.pos.x;
        const double dy = point.y - p.pos.y;
        const double dz = point.z - p.pos.z;
        const double d = std::sqrt((dx * dx + dy * dy) + dz * dz);
        const double sq = d * d;
        if (!best || best->second > sq) best = std::pair{c, sq};
    }
    return best;
}

// Replaces the current command with one that starts at the player's present position and velocity;
// the queue is left alone. Callers in the kick-off keep ticks at 1 or more, so that the span is
// not empty.
void World::command(std::size_t player, const Vec3& to, const Vec3& to_vel, std::uint32_t ticks) {
    Player& p = players.at(player);
    p.cmd = Command{tick, tick + ticks, p.pos, p.vel, to, to_vel};
}

}  // namespace kro_sim
