/*
 * Runs the single-player challenges as a state machine: ready, countdown, running, then complete
 * or failed. Each step advances the clock, applies the per-tick rules for rings (kind 1) or
 * targets (kind 4), and reads the world events added since the last step to judge the other kinds.
 * Penalties are paid in clock ticks, so a mistake brings the time limit closer. Results are
 * returned as a list of challenge events, while the rules also write to the world, including its
 * power bar, beater modes and formation facing.
 */
#include "kro_sim/challenge.hpp"

#include <algorithm>
#include <cmath>

#include "kro_sim/fmath.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/saturate.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

namespace {

using Kind = ChallengeEvent::Kind;

ChallengeEvent ev(Kind k, std::int64_t value = 0) { return {k, value, 0, 0}; }
ChallengeEvent pass(std::uint32_t count, std::uint32_t outcome) { return {Kind::Pass, 0, count, outcome}; }


// With never_end the count stands still, so new results neither complete the challenge nor move on
// anything that depends on the count.
void count_up(Challenge& c) {
    if (!c.never_end) c.count += 1;
}

}  // namespace

// Leaves the direction alone inside an ellipse reaching 20 in x and 10 in z. Outside it the turn
// rate changes by 0.02 a call up to 0.1 either way, so five calls from rest reach the full rate.
// It fades by a tenth a call when the heading is close to straight away from the centre.
void Wander::steer(const Vec3& p) {
    const double ex = p.x / 20.0;
    const double ez = p.z / 10.0;
    if (ex * ex + ez * ez <= 1.0) return;
    Vec3 c{-p.x, -p.y, -p.z};
    const double l = len(c);
    if (l > 0.0) c = {c.x * (1.0 / l), c.y * (1.0 / l), c.z * (1.0 / l)};
    const double a = -dot(dir, c);
    if (a >= 0.8) rate *= 0.9;
    else if (p.x * dir.z - p.z * dir.x <= 0.0) rate = std::min(rate + 0.02, 0.1);
    else rate = std::max(rate - 0.02, -0.1);
    const double s = fmath::sin(-rate);
    const double co = fmath::cos(-rate);
    // The old x and z are saved because both new components need them; using the changed x for z
    // would distort the rotation.
    const double x = dir.x, z = dir.z;
    dir.x = z * s + x * co;
    dir.z = z * co - x * s;
}

// Limits are in ticks of 1/24 second: 2880 is two minutes and 3600 two and a half. A kind without
// a limit never times out.
std::optional<std::int32_t> Challenge::limit(std::uint32_t kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3: return 2880;
        case 4:
        case 5:
        case 6: return 3600;
        default: return std::nullopt;
    }
}

// A kind without a number here is never completed by its count.
std::optional<std::uint32_t> Challenge::needed(std::uint32_t kind) {
    switch (kind) {
        case 1: return 10u;
        case 2:
        case 5:
        case 6: return 3u;
        case 3: return 1u;
        case 4: return 5u;
        default: return std::nullopt;
    }
}

Challenge Challenge::create(std::uint32_t kind) {
    Challenge c;
    c.kind = kind;
    c.ring_colour = {RING_GREEN, RING_YELLOW};
    // Equal to the starting colours, so nothing fades until a rule sets another target.
    c.ring_colour_target = c.ring_colour;
    return c;
}

void Challenge::start(World& w) {
    if (state != ChallengeState::Ready) return;
    state = ChallengeState::Countdown;
    tick = 0;
    // Skips events from before the start. It is set before the seeker game begins, so events from
    // that game are still read.
    seen = w.events.size();
    if (kind == 3) start_seeker_game(w);
}

// 48 ticks give 2 seconds; a negative tick counts as zero.
float Challenge::elapsed_secs() const {
    const float t = static_cast<float>(std::max(tick, 0));
    const float a = t * 41.666668f;
    return a * 0.001f;
}

namespace {

// The ring flags have two meanings. While the ball is held they are a small counter that brings
// the rings out; in flight they are bits for what the ball did at each ring. Both changes of
// possession set them to zero, and a catch reads the bits before doing so.
void ring_rules(Challenge& c, World& w, std::vector<ChallengeEvent>& out) {
    c.pulse = 1.0;
    const std::int64_t n = sat_i64(c.beat);
    const Team& team = w.teams[0];
    const bool holds = team.active && w.holder == team.active;
    // The rings pulse during the last 23 of every 96 held beats, with a factor from 1 up to about
    // 1.46.
    if (holds && n % 96 >= 73) c.pulse = 1.0 + static_cast<double>(n % 12) / 24.0;
    for (std::size_t r = 0; r < 2; ++r) {
        Rgba& col = c.ring_colour[r];
        for (std::size_t k = 0; k < 3; ++k) col[k] = col[k] * c.pulse;
        // Fades 30 percent of the way to the target each tick. The fourth component fades too but
        // takes no part in the pulse above.
        for (std::size_t k = 0; k < 4; ++k) col[k] = col[k] + (c.ring_colour_target[r][k] - col[k]) * 0.3;
        double& size = c.ring_size[r];
        const double target = c.ring_size_target[r];
        const double step = c.ring_size_step[r];
        // Snaps to the target when a full step would pass it, which stops the size from swinging
        // around it.
        if (std::fabs(target - size) <= step) size = target;
        else if (size < target) size = size + step;
        else size = size - step;
    }
    if (holds) {
        if (!c.held) {
            std::uint32_t outcome = 1;
            std::int32_t penalty = 240;
            // The first held tick after a flight settles the throw. Green wins over yellow when
            // both bits are set; yellow costs 120 ticks and a miss 240.
            if (c.ring_flags & 4u) {
                c.greens += 1;
                add_power(w, 0, 0.1);
                outcome = 3;
                penalty = 0;
            } else if (c.ring_flags & 2u) {
                c.yellows += 1;
                add_power(w, 0, 0.05);
                outcome = 2;
                penalty = 120;
            } else {
                c.misses += 1;
            }
            c.tick += penalty;
            out.push_back(pass(c.count, outcome));
            count_up(c);
            c.ring_flags = 0;
        } else {
            // The catch resets the counter to 0, the next four held ticks raise it to 4, and the
            // sixth lets the rings grow. It then rests at 5, so they are born once per possession.
            if (c.ring_flags == 4) {
                out.push_back(ev(Kind::RingsBorn));
                c.ring_size = {0.0, 0.0};
                c.ring_size_target = {1.0, 1.0};
                c.ring_size_step[c.active_ring] = c.step_green_up;
                c.ring_size_step[1 - c.active_ring] = c.step_yellow_up;
            }
            c.ring_flags = std::min(c.ring_flags, 4u) + 1;
        }
        c.held = true;
        c.beat += 1.0;
        // The green ring changes place after every 96 held beats, which is 4 seconds.
        c.active_ring = static_cast<std::size_t>((sat_i64(c.beat) / 96) % 2);
        const std::size_t holder = *w.holder;
        const Vec3 p = w.players.at(holder).pos;
        std::size_t ring = 0;
        for (const std::size_t ch : team.chasers) {
            if (ring == 2) break;
            if (ch == holder || !w.players.at(ch).present) continue;
            const Vec3 q = w.players[ch].pos;
            // Sits 60 percent of the way from the holder to a team-mate, then 1.5 higher.
            // Positions are set only while the ball is held, so the rings stand still during a
            // throw.
            Vec3 at{p.x + 0.6 * (q.x - p.x), p.y + 0.6 * (q.y - p.y), p.z + 0.6 * (q.z - p.z)};
            at.y = at.y + 1.5;
            c.ring_pos[ring] = at;
            // True for the ring whose index is the active one.
            const bool green = (ring == 0) == (c.active_ring == 0);
            c.ring_colour_target[ring] = green ? RING_GREEN : RING_YELLOW;
            ++ring;
        }
        c.fail_bits = 0;
    } else {
        if (c.held) c.ring_flags = 0;
        c.held = false;
        const Vec3 b = w.ball_pos;
        const Vec3 v = w.ball_vel;
        const std::size_t i = c.active_ring;
        const std::size_t j = 1 - i;
        const double speed = len(v);
        // The bit test makes each hit count once and also keeps the addition below from carrying
        // into another flag.
        if (len(sub(b, c.ring_pos[i])) < 1.7 && !(c.ring_flags & 4u)) {
            out.push_back(ev(Kind::RingGreen, static_cast<std::int64_t>(i)));
            c.ring_flags += 4;
            c.ring_size_step[i] = c.step_green_down;
            c.ring_size_target[i] = 0.0;
        }
        // The ball has passed the ring when its velocity points away from the centre. Balls at
        // speed 10 or less are not judged yet.
        if (dot(sub(b, c.ring_pos[i]), v) > 0.0 && speed > 10.0 && !(c.ring_flags & 4u) && !(c.ring_flags & 16u)) {
            out.push_back(ev(Kind::RingFail, static_cast<std::int64_t>(i)));
            c.fail_bits |= 1u;
            c.ring_size_step[i] = c.step_red_down;
            c.ring_colour_target[i] = RING_RED;
            c.ring_flags += 16;
            c.ring_size_target[i] = 0.0;
        }
        if (len(sub(b, c.ring_pos[j])) < 1.7 && !(c.ring_flags & 2u)) {
            out.push_back(ev(Kind::RingFail, static_cast<std::int64_t>(j)));
            c.ring_colour_target[j] = RING_RED;
            c.ring_size_target[j] = 0.0;
            c.ring_size_step[j] = c.step_yellow_down;
            c.ring_flags += 2;
        }
        if (dot(sub(b, c.ring_pos[j]), v) > 0.0 && speed > 10.0 && !(c.ring_flags & 2u) && !(c.ring_flags & 32u)) {
            out.push_back(ev(Kind::RingFail, static_cast<std::int64_t>(j)));
            c.ring_colour_target[j] = RING_RED;
            c.ring_size_step[j] = c.step_red_down;
            c.ring_flags += 32;
            c.fail_bits |= 2u;
            c.ring_size_target[j] = 0.0;
        }
        if (c.fail_bits == 3) c.fail_bits = 0;
    }
    if (team.active) c.wander.steer(w.players.at(*team.active).pos);
    const Vec3& d = c.wander.dir;
    const double wl = d.z * d.z + d.x * d.x;
    // A heading without a horizontal part would mean dividing by zero, so the formation keeps its
    // old facing.
    if (w.formotions && wl > 0.0) {
        const double l = std::sqrt(wl);
        (*w.formotions)[0].facing = {d.x / l, d.z / l};
    }
}

void target_rules(Challenge& c, World& w, std::vector<ChallengeEvent>& out) {
    const double t = static_cast<double>(c.tick);
    const double p = static_cast<double>(c.count);
    // The targets' centre circles at a radius of twice the count, so it stands still at 0 and runs
    // at radius 6 after three throws. A full turn takes about 75 ticks.
    const Vec3 goal{2.0 * p * fmath::cos(t / 12.0), 0.0, 2.0 * p * fmath::sin(t / 12.0)};
    c.centre = {c.centre.x + (goal.x - c.centre.x) * 0.1, c.centre.y + (goal.y - c.centre.y) * 0.1,
                c.centre.z + (goal.z - c.centre.z) * 0.1};
    const Vec3 r = w.rammets[0].pos;
    Team& team = w.teams[0];
    // The last chaser is the fallback even when absent; his presence is checked afterwards, and an
    // absent chooser gets no aim.
    std::size_t chooser = team.chasers[2];
    if (team.active) chooser = *team.active;
    else if (w.players.at(team.chasers[0]).present) chooser = team.chasers[0];
    else if (w.players.at(team.chasers[1]).present) chooser = team.chasers[1];
    const bool chooser_counts = w.players.at(chooser).present;
    auto target_at = [&](std::size_t k) { return add(c.centre, TARGET_OFFSETS[k]); };
    std::array<bool, 5> candidate{};
    for (std::size_t k = 0; k < 5; ++k) candidate[k] = !c.hit[k];
    if (team.rammet && team.rammet->flying) {
        bool reset = false;
        for (std::size_t k = 0; k < 5; ++k) {
            if (c.hit[k]) continue;
            // The loop goes on after a hit, so one throw can hit several targets close together,
            // while the shared clean-up runs only for the first.
            if (len(sub(r, target_at(k))) < 3.0) {
                c.hit[k] = true;
                candidate[k] = false;
                c.hit_this_throw = true;
                out.push_back(ev(Kind::TargetHit, static_cast<std::int64_t>(k)));
                team.rammet.reset();
                if (!reset) {
                    reset = true;
                    w.rammets[0].state = RammetState::Idle;
                    w.power_bar.sub[0][POT_RAMMET] = 0.0;
                    for (std::uint8_t& m : team.beater_modes)
                        if (m == 2) m = 0;
                }
            }
        }
    }
    c.nearest.reset();
    c.aim.reset();
    double best_near = 0.0;
    double best_aim = 0.0;
    const Player& ch = w.players.at(chooser);
    for (std::size_t k = 0; k < 5; ++k) {
        if (!candidate[k]) continue;
        const Vec3 tp = target_at(k);
        const double dn = len(sub(r, tp));
        if (!c.nearest || dn < best_near) {
            c.nearest = k;
            best_near = dn;
        }
        if (!chooser_counts) continue;
        const double hx = ch.pos.x - tp.x;
        const double hz = ch.pos.z - tp.z;
        const double h = std::sqrt(hx * hx + hz * hz);
        double ux = hx, uz = hz;
        if (h > 0.0) ux = hx / h, uz = hz / h;
        // Distance weighted by facing: times 1 when looking straight at the target, times 3 when
        // looking away. A target 30 away scores 30 or 90, and only the first stays under the limit
        // of 40.
        const double score = h * (2.0 + (ux * ch.fwd.x + uz * ch.fwd.z));
        if (!c.aim || score < best_aim) {
            c.aim = k;
            best_aim = score;
        }
    }
    // Written as a negated test so that a not-a-number score also loses the aim.
    if (c.aim && !(best_aim < 40.0)) c.aim.reset();
    if (c.nearest) w.challenge_point = target_at(*c.nearest);
    else w.challenge_point.reset();
    // A throw is over when a rammet that flew on the last step is gone or no longer flies. A hit
    // above has already removed it, so hits are settled in the same step.
    const bool ends = team.rammet ? (!team.rammet->flying && c.was_flying) : c.was_flying;
    if (ends) {
        std::uint32_t outcome = 3;
        if (!c.hit_this_throw) {
            outcome = 1;
            // A miss costs 15 seconds.
            c.tick += 360;
            c.target_misses += 1;
        }
        out.push_back(pass(c.count, outcome));
        count_up(c);
        c.hit_this_throw = false;
        c.was_flying = false;
    }
    // Updated last, because the end of a throw is found by comparing with the previous step.
    if (team.rammet) c.was_flying = team.rammet->flying;
    const bool all_hit = std::all_of(c.hit.begin(), c.hit.end(), [](bool b) { return b; });
    w.rammet_start_state = (!team.rammet && c.aim && !all_hit) ? 1 : 0;
}

void kind_rules(Challenge& c, World& w, std::vector<ChallengeEvent>& out) {
    if (c.kind == 1) ring_rules(c, w, out);
    else if (c.kind == 4) target_rules(c, w, out);
}

// Sets the opposing defence according to the count after a goal. The keeper speed changes in any
// case, the selection and accuracy only when challenge_two is set.
void keeper_steps(World& w, std::uint32_t c) {
    const bool two = w.challenge_two;
    auto set = [&](double s0, double s1, double a) {
        if (!two) return;
        w.defence_select[0] = s0;
        w.defence_select[1] = s1;
        w.defence_accuracy[0] = a;
        w.defence_accuracy[1] = a;
    };
    if (c == 1) {
        w.teams[1].keeper_speed = 7.5;
        set(0.8, 0.2, 0.6);
    } else if (c == 2) {
        w.teams[1].keeper_speed = 10.0;
        set(0.65, 0.35, 0.8);
    } else if (c == 0) {
        set(1.0, 0.0, 0.5);
    } else {
        set(0.65, 0.35, 0.8);
    }
}

}  // namespace

std::vector<ChallengeEvent> Challenge::step(World& w) {
    std::vector<ChallengeEvent> out;
    if (state == ChallengeState::Countdown) {
        const std::int32_t d = tick;
        tick = d + 1;
        // From tick 0 the 72 steps report 3, 2 and 1 for 24 steps each, and the last one adds a 0.
        out.push_back(ev(Kind::CountdownWarning, (71 - d) / 24 + 1));
        kind_rules(*this, w, out);
        if (71 - d <= 0) {
            state = ChallengeState::Running;
            // The running clock starts from zero, separate from the countdown.
            tick = 0;
            out.push_back(ev(Kind::CountdownWarning, 0));
        }
        return out;
    }
    if (state != ChallengeState::Running) return out;
    const std::int32_t t = tick + 1;
    tick = t;
    const std::optional<std::int32_t> lim = limit(kind);
    const std::int32_t u = std::max(t, 0);
    // Repeats once a second through the last 20 seconds; with a limit of 2880 it begins at 2400.
    if (u % 24 == 0 && lim && static_cast<std::int64_t>(u) + 480 >= *lim) out.push_back(ev(Kind::Warning));
    // Penalties can carry the clock past the limit in one jump, so this cannot be a test for
    // equality.
    if (lim && t >= *lim && !never_end) {
        state = ChallengeState::Failed;
        tick += 1;
        out.push_back(ev(Kind::TimedOut));
        return out;
    }
    kind_rules(*this, w, out);
    if (u % 24 == 0) {
        // The result is not used, but the call advances the generator whose state bit is read a
        // few lines below.
        w.rand.next();
        const double bx = w.ball_pos.x;
        const bool far = std::fabs(bx) > w.goal_scale * 97.5 * 0.5;
        double v = far ? 1.0 : -1.0;
        // With the ball at negative x, a random bit can turn the direction to 1 even when the ball
        // is near the middle.
        if (!(bx >= 0.0) && ((w.rand.state >> 18) & 1u)) v = 1.0;
        w.challenge_dir = v;
        if (w.challenge_two && w.possession == 1u) w.teams[1].dir_override = v;
        else w.teams[1].dir_override.reset();
    }
    bool scored = false;
    for (std::size_t e = seen; e < w.events.size() && state == ChallengeState::Running; ++e) {
        const Event& event = w.events[e];
        if ((kind == 2 || kind == 5 || kind == 6) && event.kind == 6 && event.count >= 1 && event.values[0] == 0) {
            // Such a goal still counts, but it costs 10 seconds and leaves the defence as it was.
            if (kind == 6 && event.sub == 0) {
                tick += 240;
                slow_goals += 1;
                out.push_back(pass(count, 2));
            } else {
                out.push_back(pass(count, 3));
                scored = true;
            }
            count_up(*this);
        } else if (kind == 3 && event.kind == 20 && event.count >= 2 &&
                   event.values[0] == static_cast<std::uint64_t>(RaceEvent::Kind::Caught)) {
            // The value 1 ends the challenge at once; any other catch counts as a success.
            if (event.values[1] == 1) {
                state = ChallengeState::Failed;
                out.push_back(ev(Kind::TimedOut));
                break;
            }
            out.push_back(pass(count, 3));
            count_up(*this);
        }
    }
    // Set to the end of the list even if the loop stopped early, so no event is judged twice.
    seen = w.events.size();
    // Done after the loop, so several goals in one step apply only the final count.
    if (scored) keeper_steps(w, count);
    const std::optional<std::uint32_t> need = needed(kind);
    // The state is tested again because a catch in the loop may have failed the challenge, which
    // must not then turn into a success.
    if (state == ChallengeState::Running && need && count >= *need) {
        state = ChallengeState::Complete;
        out.push_back(ev(Kind::Done));
    }
    return out;
}

}  // namespace kro_sim
