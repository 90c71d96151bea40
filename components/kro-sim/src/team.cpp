/*
 * Builds each side's seven players and its settings from the console, and puts the players back on
 * their spots for restarts. One table of spots serves both sides: creation walks it in order, and
 * repositioning reads the chasers' entries again. Heights come from the pitch at the moment of
 * placing, so a changed pitch needs a new placing. A challenge restart first places both sides and
 * then gives the ball away, because the ball takes its holder's position.
 */
#include "kro_sim/team.hpp"

#include <algorithm>
#include <array>

#include "kro_sim/console.hpp"
#include "kro_sim/pitch.hpp"
#include "kro_sim/saturate.hpp"
#include "kro_sim/tuning.hpp"
#include "kro_sim/world.hpp"

namespace kro_sim {
namespace {

// A place on side 0's half; y0 is added to the ground height found at x and z, so it is not a
// world height.
struct Spot {
    Role role;
    double x, z, y0;
};

// Side 0's start spots in creation order; side 1 mirrors x and z.
constexpr std::array<Spot, 7> START_SPOTS = {{
    {Role::Keeper, 91.5, 3.0, 0.0},
    {Role::Chaser, 5.0, -6.0, 0.0},
    {Role::Chaser, 4.0, 0.0, 0.0},
    {Role::Chaser, 5.0, 6.0, 0.0},
    {Role::Beater, 15.0, -5.0, 20.0},
    {Role::Beater, 15.0, 5.0, 20.0},
    {Role::Seeker, 60.0, 2.0, 0.0},
}};

// Whether a console text is "ai_def" ignoring ASCII case.
bool is_ai_def(const ConsoleValue& v) {
    const auto* text = std::get_if<std::string>(&v.value);
    return text && text->size() == 6 && ascii_lower(*text) == "ai_def";
}

// Walks the records rather than the merged value lists, because the text and the number must come
// from the same entry. The last matching record wins, and 1.0 stands when none matches.
double read_tweak_ai_def(const Console& console, std::size_t side) {
    double value = 1.0;
    for (const auto& rec : console.records) {
        if (rec.team != side || ENTRY_DEFS[rec.entry].name != "Formotions.TweakTime") continue;
        if (rec.values.size() < 2 || !rec.values[1].is_number() || !is_ai_def(rec.values[0])) continue;
        value = *rec.values[1].as_number();
    }
    return value;
}

double last_or(const Console& c, std::string_view name, std::size_t side, double constant) {
    return last_number(c, name, side).value_or(constant);
}

// Only the front value counts: if it is text, the constant is used even when a number follows.
// last_or would find that number.
double first_or(const Console& c, std::string_view name, std::size_t side, double constant) {
    return first_number(c, name, side).value_or(constant);
}

}  // namespace

// Appends seven players to the shared list and keeps their indices in the team, so the list must
// not be reordered afterwards. Side 1 negates x, z and facing: its keeper stands at x = -91.5, z =
// -3 and faces +x.
Team Team::create(const Pitch& pitch, const HeightGraph& graph, std::vector<Player>& players, const Console& console,
                  std::size_t side) {
    const double mirror = side == 0 ? 1.0 : -1.0;
    std::array<std::size_t, 7> index{};
    for (std::size_t k = 0; k < START_SPOTS.size(); ++k) {
        const Spot& s = START_SPOTS[k];
        const Vec3 p{s.x * mirror, s.y0, s.z * mirror};
        Player pl;
        pl.team = side;
        pl.role = s.role;
        pl.pos = {p.x, pitch.floor_at(p) + pitch.band_at(graph, p) + s.y0, p.z};
        pl.fwd = {-mirror, 0.0, 0.0};
        // Taken before the push, so it is the index the new player gets.
        index[k] = players.size();
        players.push_back(pl);
        // Room for the longest queue (a special move's three further legs),
        // so the tick never grows it.
        players.back().queue.reserve(3);
    }

    Team t;
    t.index = side;
    // These positions follow the order of START_SPOTS; moving a row there would give a player the
    // wrong job. chasers[1] is the middle one at z = 0, which World::create and reset_for_kickoff
    // rely on.
    t.keeper = index[0];
    t.chasers = {index[1], index[2], index[3]};
    t.beaters = {index[4], index[5]};
    t.seeker = index[6];
    t.ai = PassAi::read(console, side);
    t.pass_cone = last_or(console, "Passing.PassHelp.PassCone", side, 60.0);
    t.other_team_catch_mod = last_or(console, "Passing.PassHelp.OtherTeamCatchMod", side, 3.0);
    t.this_team_catch_mod = last_or(console, "Passing.PassHelp.ThisTeamCatchMod", side, 1.0);
    t.chaser_speed = last_or(console, "Chaser.Speed", side, 1.0);
    t.keeper_speed = last_or(console, "Keeper.Speed", side, 5.0);
    t.shooting_skill = static_cast<float>(last_or(console, "AI.ShootingSkill", side, 0.5));
    t.keeper_mode = sat_i32(last_or(console, "Keeper.Mode", side, 2.0));
    t.pass_increment = last_or(console, "SeekerPowerBar.PassIncrement", side, 0.012);
    t.combo_bar_multiplier = last_or(console, "SeekerPowerBar.ComboBarMultiplier", side, 1.0);
    t.lunge_cone = last_or(console, "Tackle.LungeConeAngle", side, 90.0);
    t.evade_probs.spin = first_or(console, "Evading.SpinProb", side, 0.0);
    t.evade_probs.weave = first_or(console, "Evading.WeaveProb", side, 0.0);
    t.evade_probs.dodge = first_or(console, "Evading.DodgeProb", side, 0.0);
    t.evade_probs.roll = first_or(console, "Evading.DodgeRollProb", side, 0.0);
    t.evade_probs.loop_ = first_or(console, "Evading.DodgeLoopProb", side, 0.0);
    t.uber_penalty = last_or(console, "SeekerPowerBar.UberPenalty", side, 0.0);
    t.special_shoot_weight = first_or(console, "TeamOPs.SpecialMoveShootWeight", side, 0.0);
    t.uber_weight = first_or(console, "TeamOPs.UberMoveWeight", side, 0.0);
    t.tweak_ai_def = read_tweak_ai_def(console, side);
    return t;
}

// Apart from the penalty, which is read for both sides, the values come from list 0 and serve both
// rammets.
RammetTuning RammetTuning::create(const Console& console) {
    RammetTuning t;
    t.penalty = World::read_rammet_penalty(console);
    const double a = first_or(console, "Rammet.acc_control", 0, 0.0);
    const double d = first_or(console, "Rammet.drag", 0, 0.0);
    const double x = first_or(console, "Rammet.max_dist", 0, 0.0);
    const double p = first_or(console, "Rammet.SummonPeriod", 0, 0.0);
    const double b = first_or(console, "Beater.block_dist", 0, 0.0);
    t.chase_weight = first_or(console, "TeamOPs.ChaseWeight", 0, 0.0);
    t.special_move_weight = first_or(console, "TeamOPs.SpecialMoveWeight", 0, 0.0);
    t.rammet_weight = first_or(console, "TeamOPs.RammetWeight", 0, 0.0);
    // A value of 0 reads the same as a missing one, so setting drag to 0 still gives 0.06. The
    // three weights above have no such fallback and stay 0.
    t.acc_control = a != 0.0 ? a : 2.5;
    t.drag = d != 0.0 ? d : 0.06;
    t.max_dist = x != 0.0 ? x : 10.0;
    t.block_dist = b != 0.0 ? b : 1.5;
    t.summon_period = p == 0.0 ? 24 : sat_i32(p);
    return t;
}

// Mode 0 uses the start spots; in normal play mode 1 moves side 0's chasers to x = 70 and beaters
// to 80, and other modes to -28 and -18. Keepers and seekers keep their spot in each mode. Absent
// players are skipped, so they stay where they were parked.
void World::reposition_team(std::size_t side, std::int32_t mode) {
    const Team& team = teams[side];
    struct Flyer {
        std::size_t player;
        Role role;
        std::size_t slot;
    };
    const std::array<Flyer, 7> flyers = {{
        {team.keeper, Role::Keeper, 0},
        {team.chasers[0], Role::Chaser, 0},
        {team.chasers[1], Role::Chaser, 1},
        {team.chasers[2], Role::Chaser, 2},
        {team.beaters[0], Role::Beater, 0},
        {team.beaters[1], Role::Beater, 1},
        {team.seeker, Role::Seeker, 0},
    }};
    const bool challenge = challenge_kind && (*challenge_kind == 2 || *challenge_kind == 5);
    const double g = side == 0 ? -1.0 : 1.0;
    for (const Flyer& f : flyers) {
        Player& pl = players.at(f.player);
        if (!pl.present) continue;
        const double s = static_cast<double>(std::min<std::size_t>(f.slot, 2));
        double x = 0.0, z = 0.0, y0 = 0.0;
        if (challenge) {
            // Here g already carries the side's sign, so this branch skips the mirroring below.
            // Side 0 in mode 1 has g = -1 and m = 2.5, which puts chaser slot 0 at x = -45, z =
            // -3.5.
            const double m = mode == 0 ? 0.0 : -2.5 * g;
            switch (f.role) {
                case Role::Keeper: x = -55.0 * g, z = 3.0; break;
                case Role::Chaser: x = -50.0 - 5.0 * g, z = (1.0 - s) * (6.0 * g) + m; break;
                case Role::Beater: x = -15.0 * g - 50.0, z = 5.0 * g - s * (10.0 * g) + m; break;
                case Role::Seeker: x = -60.0 * g, z = 2.0; break;
            }
        } else {
            switch (f.role) {
                case Role::Keeper: x = 91.5, z = 3.0; break;
                case Role::Seeker: x = 60.0, z = 2.0; break;
                case Role::Chaser: {
                    // The 1 steps over the keeper's row; s is at most 2, so the lookup stays
                    // within the three chaser rows.
                    const Spot& spot = START_SPOTS[1 + static_cast<std::size_t>(s)];
                    if (mode == 0) {
                        x = spot.x, z = spot.z;
                    } else {
                        x = mode == 1 ? 70.0 : -28.0;
                        z = spot.z + 2.5;
                    }
                    break;
                }
                case Role::Beater:
                    // Slot 0 gives z = -5 and slot 1 gives z = 5, as in the start table.
                    z = s * 10.0 - 5.0;
                    if (mode == 0) {
                        x = 15.0;
                    } else {
                        x = mode == 1 ? 80.0 : -18.0;
                        z = z + 2.5;
                    }
                    y0 = 20.0;
                    break;
            }
            if (side == 1) x = -x, z = -z;
        }
        const Vec3 p{x, y0, z};
        pl.pos = {x, y0 + (pitch.floor_at(p) + pitch.band_at(height_graph, p)), z};
        // Old motion is dropped with the old place; a command left standing would still hold the
        // path from there.
        pl.vel = {};
        pl.prev_vel = {};
        pl.cmd.reset();
        if (challenge) pl.fwd = {g, 0.0, 0.0};
    }
}

// Kinds 2 and 5 give the ball to side 1, others to side 0. The first present chaser takes it; with
// none present, nobody gets the ball and event 11 is not sent.
void World::restart_challenge(std::uint32_t kind, std::int32_t mode) {
    for (std::size_t side = 0; side < 2; ++side) {
        reposition_team(side, mode);
        Team& t = teams[side];
        t.state.reset();
        t.shot = ShotPlan{};
        t.lock = {0, std::nullopt};
        t.receiver.reset();
    }
    flight.reset();
    const std::size_t r = (kind == 2 || kind == 5) ? 1 : 0;
    for (const std::size_t c : teams[r].chasers) {
        if (!players.at(c).present) continue;
        give_ball(c);
        const std::uint64_t side = r;
        push_event(11, 0, 0, std::span(&side, 1));
        return;
    }
}

}  // namespace kro_sim
