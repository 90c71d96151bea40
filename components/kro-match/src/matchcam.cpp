/*
 * Computes the camera pose for each tick of a match and keeps the last two poses of each view.
 * CameraRig::update_cameras decides which team a view belongs to, then team_camera picks the
 * source: MatchCamera in ordinary play, SeekerView once the world has a race. MatchCamera works on
 * a CameraInput, a float snapshot of the world seen from one side. Both cameras carry smoothed
 * state and counters from call to call, so they must be stepped once per tick and in order.
 */
#include "kro_match/matchcam.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "kro_sim/world.hpp"
#include "kro_os/print.hpp"

namespace kro_match {

namespace {

constexpr float PI = 3.14159265358979323846f;

Vec3f f32(const kro_sim::Vec3& v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// v turned about the unit axis k by angle a (right-handed).
Vec3f rotate_about(const Vec3f& v, const Vec3f& k, float a) {
    // Splits v into its part along k, which stays, and the rest, which turns. A quarter turn of +z
    // about +y gives +x.
    const float c = std::cos(a), s = std::sin(a);
    return add(add(mul(v, c), mul(cross(k, v), s)), mul(k, dot(k, v) * (1.0f - c)));
}

// Moves x toward b by step, stopping there.
float move_toward(float x, float b, float step) {
    if (std::fabs(b - x) <= step) return b;
    return x < b ? x + step : x - step;
}

// Picks the player that stands for a side: the ball holder if he is on that team, else the team's
// active player, else the nearest usable Beater. An empty result is possible, and
// CameraInput::build then uses the ball instead. Indices are checked against the player list
// before use.
std::optional<std::size_t> focus_player(const kro_sim::World& w, std::size_t team) {
    if (w.holder && *w.holder < w.players.size() && w.players[*w.holder].team == team) return w.holder;
    const auto& t = w.teams[team];
    if (t.active && *t.active < w.players.size()) return t.active;
    // The nearest of the side's present Beaters that are not knocked out.
    std::optional<std::size_t> best;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t b : t.beaters) {
        if (b >= w.players.size()) continue;
        const auto& p = w.players[b];
        if (!p.present || p.knocked != 0) continue;
        const double dx = p.pos.x - w.ball_pos.x, dy = p.pos.y - w.ball_pos.y, dz = p.pos.z - w.ball_pos.z;
        const double d = dx * dx + dy * dy + dz * dz;
        // The test on best lets the first candidate in whatever its distance is. On a tie the
        // earlier Beater stays.
        if (!best || d < best_d) best = b, best_d = d;
    }
    return best;
}

// The match type 1 (the passing challenge) frames team-mates and takes the
// hoops out of play.
bool match_type_one(const kro_sim::World& w) { return w.challenge_kind == 1u; }

// Shortest text that reads back to the same value. The non-plain form marks whole numbers, so 2
// becomes "2.0", and switches to an exponent below 1e-5 or from 1e16 up. The plain form does
// neither. The 64-byte buffer suffices because plain text is requested only for floats here; a
// large double written out in full would not fit.
template <typename F>
std::string number_text(F v, bool plain) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    const F mag = std::fabs(v);
    if (!plain && mag != F(0) && (mag < F(1e-5) || mag >= F(1e16))) {
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        // "1.5e-06" → "1.5e-6"
        const auto e = s.find('e');
        std::string mant = s.substr(0, e);
        std::string_view exp = std::string_view(s).substr(e + 1);
        const bool neg = !exp.empty() && exp.front() == '-';
        if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
        while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
        return mant + "e" + (neg ? "-" : "") + std::string(exp);
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (!plain && s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string vec3_text(const Vec3f& v) {
    return fmt::format("Vec3({}, {}, {})", number_text(v[0], false), number_text(v[1], false),
                       number_text(v[2], false));
}

std::string vec3_text(const std::array<double, 3>& v) {
    return fmt::format("[{}, {}, {}]", number_text(v[0], false), number_text(v[1], false), number_text(v[2], false));
}

std::string plain_f32_text(float v) { return number_text(v, true); }

Vec3f turn_toward(const Vec3f& from, const Vec3f& to, float t) { return turn_by_arc(from, to, t, 0.9999999f); }

// Reads a team index of 0 or 1 from the environment. Because from_chars does not accept a leading
// plus, one is removed first, so "+1" and "01" both give 1. Empty text, other characters, overflow
// and values from 2 up all count as no override, which keeps the result usable as an index into
// the two teams.
std::optional<std::uint64_t> cam_team_override() {
    const char* raw = std::getenv("KRO_CAM_TEAM");
    if (raw == nullptr) return std::nullopt;
    std::string_view s(raw);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v >= 2) return std::nullopt;
    return v;
}

// Gathers what MatchCamera::step needs, seen from one side. The team must be 0 or 1, since the
// other side is computed as 1 - team and would wrap for larger values.
CameraInput CameraInput::build(const kro_sim::World& w, std::size_t team) {
    CameraInput in;
    const std::size_t other = 1 - team;
    in.team = team;
    in.held = w.holder.has_value() && *w.holder < w.players.size();
    const kro_sim::Player* holder = in.held ? &w.players[*w.holder] : nullptr;
    if (holder) in.holder_team = holder->team;
    in.ball_pos = f32(w.ball_pos);
    in.ball_vel = f32(w.ball_vel);

    const auto focus = focus_player(w, team);
    in.focus_pos = focus ? f32(w.players[*focus].pos) : in.ball_pos;
    in.focus_vel = focus ? f32(w.players[*focus].vel) : in.ball_vel;
    const auto opp = focus_player(w, other);
    in.opposing_focus = opp ? f32(w.players[*opp].pos) : in.ball_pos;

    // Each goal is the mean position of a side's hoops at z = 0: the other team's hoops make
    // attack_goal, the team's own make own_goal. With no hoops counted, as in match type 1, fixed
    // points at x = 97.5 or -97.5 stand in. Team 1 then attacks toward plus and team 0 toward
    // minus.
    double ax = 0, ay = 0, ox = 0, oy = 0;
    std::size_t an = 0, on = 0;
    if (!match_type_one(w))
        for (const auto& h : w.hoops) {
            if (h.team != team) ax += h.x, ay += h.y, ++an;
            else ox += h.x, oy += h.y, ++on;
        }
    const Vec3f plus{97.5f, 15.0f, 0.0f}, minus{-97.5f, 15.0f, 0.0f};
    in.attack_goal = an > 0 ? Vec3f{static_cast<float>(ax / an), static_cast<float>(ay / an), 0.0f}
                            : (team == 1 ? plus : minus);
    in.own_goal = on > 0 ? Vec3f{static_cast<float>(ox / on), static_cast<float>(oy / on), 0.0f}
                         : (team == 0 ? plus : minus);

    // Set only while the opponents hold the ball and this team's special_tackle is on.
    // MatchCamera::step counts how long it stays set.
    if (holder && holder->team != team && w.teams[team].special_tackle) in.tackle_target = f32(holder->pos);

    if (const auto& r = w.teams[team].rammet) {
        // Only 0 or 1 is written here. A team without a rammet keeps the default state of
        // CameraInput, and step treats the value 2 as a case of its own.
        in.rammet_state = r->flying ? 1 : 0;
        in.rammet_pos = f32(w.rammets[team].pos);
        in.rammet_vel = f32(w.rammets[team].vel);
    }
    in.opposing_rammet = w.teams[other].rammet.has_value();

    if (match_type_one(w)) {
        std::vector<Vec3f> mates;
        for (std::size_t c : w.teams[team].chasers) {
            if (mates.size() == 2) break;
            // The focus player is left out because the shot already follows him; the two mates are
            // extra points to keep in the picture.
            if (c >= w.players.size() || !w.players[c].present || (focus && c == *focus)) continue;
            mates.push_back(f32(w.players[c].pos));
        }
        if (mates.size() > 0) in.mate1 = mates[0];
        if (mates.size() > 1) in.mate2 = mates[1];
    }
    in.ground = static_cast<float>(w.pitch.height_at(w.ball_pos));
    in.keeper_holds = holder && holder->role == kro_sim::Role::Keeper;
    in.boost_held = w.teams[team].boost_hold >= 1;
    return in;
}

// Advances the camera by one tick. It first updates the possession, tackle, rammet and cut
// counters, then chooses a shot (target, look point and aim values). The members ease toward those
// aims, a spring moves the followed point, and the look direction is turned, limited and framed
// before the eye is placed. Values saved near the end, such as last_look, last_base and last_up,
// are the starting point of the next tick, so this order matters.
CameraPose MatchCamera::step(const CameraInput& in) {
    // A loose ball changes nothing here, so possession stays with the last holder's team until the
    // other side takes the ball. The timer then runs from 25 to 0 and softens the change of view.
    if (in.held && in.holder_team != possession_team) {
        possession_team = in.holder_team;
        possession_timer = 25.0f;
    }
    // Counts ticks of the present hold, starting from 0 on its first tick. While the ball is loose
    // the count is frozen, and the next hold restarts it.
    if (in.held) held_ticks = last_held ? held_ticks + 1.0f : 0.0f;
    last_held = in.held;

    bool tackle_view = false;
    if (in.tackle_target) {
        tackle_ticks += 1.0f;
        saved_tackle_target = *in.tackle_target;
        // The view needs a fifth tick in a row with a target, so a brief one does not move the
        // camera.
        tackle_view = tackle_ticks > 4.0f;
    } else {
        tackle_ticks = 0.0f;
    }

    const std::uint8_t s_state = in.rammet_state, p_state = last_rammet_state;
    // Acts on changes of state only. Leaving 2 starts the follow shot, entering 2 ends it, and
    // going from 0 to 1 selects mode 2 with the timer stopped. A change from 2 to 1 takes the
    // middle branch, because that test comes first.
    if (s_state == 2 && p_state != 2) {
        rammet_follow = false;
    } else if (s_state != 2 && p_state == 2) {
        rammet_follow = true;
        rammet_mode = 0;
        rammet_timer = 1.0f;
    } else if ((s_state & 1) && !(p_state & 1)) {
        rammet_mode = 2;
        rammet_timer = 0.0f;
    }
    last_rammet_state = s_state;

    bool snap;
    // A request snaps for five ticks: this one, then those that find the countdown at 5, 4, 3 and
    // 2. The tick that finds 1 eases again.
    if (cut_request) {
        cut_request = false;
        cut_countdown = 5;
        snap = true;
    } else {
        const std::uint32_t before = cut_countdown;
        cut_countdown = before > 0 ? before - 1 : 0;
        snap = before > 1;
    }

    // True on the tick of a change of possession and for the six after it, which delays the switch
    // to the defending shot.
    bool recent;
    if (possession_team != seen_team) {
        seen_team = possession_team;
        ticks_since_change = 0;
        recent = true;
    } else {
        ticks_since_change += 1;
        recent = ticks_since_change < 7;
    }

    // The shot.
    const bool ours = possession_team == in.team;
    const Vec3f mid = div(add(in.own_goal, in.ball_pos), 2.0f);
    const float zoom_boost = in.boost_held ? 1.2f : 0.75f;
    // Despite its name, zoom does not touch the field of view: it scales the pull of the spring
    // below. A focus speed of 2 gives 0.5, and the range is 0.125 to 1.25.
    float zoom_speed = std::clamp(2.0f * length(in.focus_vel), 1.0f, 10.0f) * 0.125f;
    // Values above 1 are phased in over the first 30 ticks of a hold. With 1.25 the result is 0.75
    // at tick 0, 1.0 at tick 15 and the full 1.25 from tick 30.
    if (zoom_speed > 1.0f && held_ticks < 30.0f) zoom_speed += (0.75f - zoom_speed) * (30.0f - held_ticks) / 30.0f;

    Vec3f target{}, look{}, lead{};
    float dist_aim = 0, h_aim = 0, pitch_aim = 0, lag_aim = 0.05f, zoom = 1.0f;
    if (in.held && in.keeper_holds) {
        target = ours ? in.focus_pos : in.opposing_focus;
        look = ours ? in.attack_goal : in.own_goal;
        dist_aim = 9.0f, h_aim = 4.5f, pitch_aim = -0.4f, lag_aim = 0.05f, zoom = 1.5f;
    } else if (ours || recent) {
        // Also reached just after the other side has won the ball, while recent is true. That is
        // why the branch for a holder who is not ours exists here.
        if (in.held) {
            target = in.focus_pos;
            lead = in.focus_vel;
            zoom = zoom_speed;
            lag_aim = 0.05f;
            if (in.opposing_rammet) {
                look = in.attack_goal;
                dist_aim = 12.0f, h_aim = 10.0f, pitch_aim = -0.85f;
            } else if (!ours) {
                look = in.attack_goal;
                dist_aim = 12.0f, h_aim = 5.0f, pitch_aim = -0.4f;
            } else {
                const float g = length(sub(in.ball_pos, in.attack_goal));
                // k grows from 0 at 35 units from the goal to 1 at the goal, and draws the camera
                // back, up and further down in angle. At 17.5 units k is 0.5, so the aims are
                // distance 9.75, height 5.75 and pitch -0.3.
                const float k = g < 35.0f ? (35.0f - g) / 35.0f : 0.0f;
                look = add(in.attack_goal, Vec3f{0.05f * k, 0.0f, 0.0f});
                dist_aim = 6.0f + 7.5f * k, h_aim = 1.75f + 8.0f * k, pitch_aim = -0.25f - 0.1f * k;
            }
        } else {
            target = in.ball_pos;
            look = in.attack_goal;
            lead = in.ball_vel;
            dist_aim = 15.0f, h_aim = 1.75f, pitch_aim = -0.25f, lag_aim = 0.05f, zoom = zoom_boost;
        }
        if (tackle_view) target = saved_tackle_target;
    } else if (tackle_view) {
        target = saved_tackle_target;
        look = mid;
        lead = in.ball_vel;
        dist_aim = 9.0f, h_aim = 11.0f, pitch_aim = -0.9f, lag_aim = 0.05f, zoom = 1.0f;
    } else if (rammet_follow) {
        // The timer runs only on ticks that reach this branch, and 0 means stopped. Mode 1 runs
        // for 30 ticks and then stays with the timer at 0; mode 2 stands until the state changes.
        if (rammet_timer != 0.0f) {
            rammet_timer -= 1.0f;
            if (rammet_timer <= 0.0f) {
                if (rammet_mode == 1) {
                    rammet_timer = 0.0f;
                } else {
                    rammet_mode = 1;
                    rammet_timer = 30.0f;
                }
            }
        }
        look = mid;
        zoom = 1.0f;
        if (rammet_mode == 0) {
            target = last_target;
            dist_aim = 12.0f, h_aim = 5.0f, pitch_aim = -0.4f, lag_aim = 0.05f;
        } else if (rammet_mode == 1) {
            target = in.focus_pos;
            dist_aim = 11.0f, h_aim = 8.0f, pitch_aim = -0.55f, lag_aim = 0.1f;
        } else {
            // Aims at a point 40% of the way from the rammet to the ball, at most 10 units out,
            // and backs off as the gap grows. With a gap of 20 the target lies 8 units along, the
            // distance is 24 and the height about 17.5. The test on l avoids dividing by zero when
            // the two coincide.
            const Vec3f r = in.rammet_state != 2 ? in.rammet_pos : in.focus_pos;
            const Vec3f e = sub(in.ball_pos, r);
            const float l = length(e);
            target = l > 0.0f ? add(r, div(mul(e, std::min(0.4f * l, 10.0f)), l)) : r;
            lead = in.rammet_state != 2 ? mul(in.rammet_vel, 0.5f) : Vec3f{};
            dist_aim = std::max(11.0f, 1.2f * l);
            h_aim = 8.0f * std::max(1.0f, 1.2f * l / 11.0f);
            pitch_aim = -0.55f, lag_aim = 0.1f;
        }
    } else {
        // The defending shot widens with the gap d between the two focus players. At d = 14, t is
        // 0.5 and u is about 0.67; with the ball held and k at 0 this gives distance 18.2, height
        // about 9.6 and pitch -0.475. s stays 0 up to a ball speed of 10 and reaches 2 at 30,
        // which raises lag_aim from 0.05 to 1.
        const float d = length(sub(in.opposing_focus, in.focus_pos));
        const float t = std::clamp((d - 3.0f) / 22.0f, 0.0f, 1.0f);
        const float u = std::clamp((d - 2.0f) / 18.0f, 0.0f, 1.0f);
        const float s = std::clamp(0.1f * length(in.ball_vel) - 1.0f, 0.0f, 2.0f);
        const float g = length(sub(in.ball_pos, mid));
        const float k = g < 20.0f ? (20.0f - g) / 20.0f : 0.0f;
        target = in.held ? div(add(in.focus_pos, in.opposing_focus), 2.0f) : in.ball_pos;
        look = add(mid, Vec3f{0.05f * k, 0.0f, 0.0f});
        lead = in.ball_vel;
        dist_aim = (in.held ? 1.3f * (6.0f + 12.0f * u) : 15.0f) + 3.0f * k;
        h_aim = 1.3f * (1.75f + 11.25f * t) + 7.0f * k;
        pitch_aim = -0.25f - 0.45f * t - 0.2f * k;
        lag_aim = 0.05f + 0.475f * s;
        // Halves the spring's pull when possession has just changed and restores it as the timer
        // runs out.
        zoom = (in.held ? 1.0f : zoom_boost) * (1.0f - 0.5f * possession_timer / 25.0f);
    }
    last_target = target;

    if (!snap) {
        // Each tick closes a fixed share of the remaining gap. At 5%, about 36% of a change is
        // left after 20 ticks; dist, at 10%, has about 12% left.
        lag += (lag_aim - lag) * 0.05f;
        fov += (70.0f - fov) * 0.05f;
        dist += (dist_aim - dist) * 0.1f;
        h += (h_aim - h) * 0.05f;
        pitch += (pitch_aim - pitch) * 0.05f;
        roll += (roll_target - roll) * 0.05f;
        blend += (1.0f - blend) * 0.05f;
    } else {
        // A cut drops the history: the spring starts at rest on the target and the eased values
        // jump to their aims. Clearing lead as well keeps the spring from being pushed off the
        // target in the same tick. With blend at 0 the focus is the target itself, and it drifts
        // back to the spring point as blend rises.
        p = target;
        v = {};
        dist = dist_aim, h = h_aim, pitch = pitch_aim, lag = lag_aim;
        fov = 70.0f;
        roll = 0.0f;
        blend = 0.0f;
        lead = {};
    }

    // The spring.
    const Vec3f tgt = add(target, mul(lead, 0.12f));
    const Vec3f err = sub(p, tgt);
    const float el = length(err);
    Vec3f force{};
    // The pull grows with the error up to 15 units and is constant beyond that. The guard on el
    // avoids a division by zero when the point sits on its target.
    if (el > 0.0f) force = mul(div(err, el), -400.0f * std::min(el, 15.0f) * zoom);
    for (int i = 0; i < 3; ++i) {
        // Damping acts partly against lead and partly against zero, so a point that moves steadily
        // with its target trails tgt by lead / (8 * zoom). At speed 8 and zoom 1 that is 1 unit,
        // nearly cancelling the 0.96 gained by looking ahead. Velocity is updated before position,
        // and the position step uses the new velocity; swapping them would make the spring less
        // stable.
        const float a = (-100.0f * (v[i] - lead[i]) - 50.0f * v[i] + force[i]) / 25.0f;
        v[i] = v[i] + 0.04f * a;
        p[i] = p[i] + 0.04f * v[i];
    }
    const Vec3f focus = add(mul(p, blend), mul(tgt, 1.0f - blend));

    // The look direction.
    Vec3f d = normalise_or(sub(look, focus), last_look);
    if (!snap) {
        // dp is the direction from the last base to the new focus, which is how the camera would
        // look if it stayed put. The turn from there to the wanted direction is scaled by lag.
        // While framing turns the view turn_blend is 0, so this step does not work against it;
        // afterwards it takes 50 ticks to return to 1.
        const Vec3f dp = normalise_or(sub(focus, last_base), d);
        turn_blend = framing_turning ? 0.0f : std::min(turn_blend + 0.02f, 1.0f);
        d = turn_toward(dp, d, lag * turn_blend);
        if (possession_timer != 0.0f) d = turn_toward(last_look, d, 1.0f - possession_timer / 25.0f);
    }
    // Limits the slope of the look direction to about 45 degrees down and 20 degrees up. The
    // horizontal part is rescaled to keep unit length: y = 0.6 becomes 0.342 with a horizontal
    // length of about 0.94. A vertical direction has no heading to keep, so +x is used.
    const float y = std::clamp(d[1], -0.707f, 0.342f);
    if (std::fabs(y - d[1]) >= 0.000001f) {
        float hx = 1.0f, hz = 0.0f;
        const float hl = std::sqrt(d[0] * d[0] + d[2] * d[2]);
        const float r = 1.0f / hl;
        if (std::isfinite(r) && r > 0.0f) hx = d[0] / hl, hz = d[2] / hl;
        const float c = std::sqrt(1.0f - y * y);
        d = {hx * c, y, hz * c};
    }
    std::vector<Vec3f> points;
    if (in.mate1) points.push_back(*in.mate1);
    if (in.mate2) points.push_back(*in.mate2);
    if (points.empty()) {
        framing_turning = false;
        back = 0.0f;
        turn = 0.0f;
    } else if (cut_countdown == 0) {
        d = frame_points(points, focus, d, false);
    } else {
        // On a cut the framing must settle within one tick. Each pass uses the back value and
        // direction left by the one before; at up to 1.5 per pass, 60 passes are enough to reach
        // the limit of 40.
        for (int i = 0; i < 60; ++i) d = frame_points(points, focus, d, true);
    }
    last_look = d;

    // Placement and orientation.
    const Vec3f base = sub(focus, mul(d, dist + back));
    // Saved without the height offset, since the next tick compares it with the focus to get a
    // direction.
    last_base = base;
    const Vec3f side = normalise_or({d[2], 0.0f, -d[0]}, {1.0f, 0.0f, 0.0f});
    const Vec3f up = normalise_or(cross(d, side), {0.0f, 1.0f, 0.0f});
    // Measures how far up has twisted about the look axis since the last tick. It is computed
    // after roll was eased, so it takes effect on the next tick.
    roll_target = std::clamp(5.0f * dot(d, cross(up, last_up)), -1.5f, 1.5f);
    // Backing off for the mates also lifts the eye, by 0.35 for each unit.
    Vec3f eye = add(base, mul(up, h + 0.35f * back));
    if (!std::isnan(in.ground)) eye[1] = std::max(eye[1], in.ground + 1.0f);
    // A negative pitch looks down, so -0.4 tilts the view 0.4 radians below d. Roll comes after
    // pitch because it turns about the pitched look axis.
    Vec3f pose_look = rotate_about(d, side, -pitch);
    Vec3f pose_up = rotate_about(up, side, -pitch);
    const Vec3f axis = pose_look;
    pose_look = rotate_about(pose_look, axis, -roll);
    pose_up = rotate_about(pose_up, axis, -roll);
    last_up = pose_up;
    // Lowered only after use, so the tick that gains possession sees the full 25 and keeps the
    // last look direction.
    if (possession_timer > 0.0f) possession_timer = std::max(possession_timer - 1.0f, 0.0f);

    if (env_set("KRO_CAM_DEBUG"))
        kro_os::print::err("cam team {} possession {} held {} follow {} target {} point {} eye {} look {} dist {:.1f} "
                               "h {:.1f} pitch {:.2f} roll {:.3f} lag {:.2f} zoom {:.2f}",
                               in.team, possession_team, in.held, vec3_text(target), vec3_text(look),
                               vec3_text(focus), vec3_text(eye), vec3_text(pose_look), dist, h, pitch, roll, lag, zoom);
    return CameraPose{eye, pose_look, pose_up, fov};
}

// One framing pass: projects the points with the present camera, then adjusts turn and back and
// returns the turned direction. The new back is not part of this pass's projection; the next pass,
// or the placement in step, picks it up.
Vec3f MatchCamera::frame_points(const std::vector<Vec3f>& points, const Vec3f& focus, const Vec3f& d, bool iterating) {
    const Vec3f side = normalise_or({d[2], 0.0f, -d[0]}, {1.0f, 0.0f, 0.0f});
    const Vec3f up = normalise_or(cross(d, side), {0.0f, 1.0f, 0.0f});
    const Vec3f eye = add(sub(focus, mul(d, dist + back)), mul(up, h + 0.35f * back));
    const Vec3f f = rotate_about(d, side, -pitch);
    const Vec3f u2 = rotate_about(up, side, -pitch);
    const float rad = fov * (PI / 180.0f);
    // fov is used as the full horizontal angle, and the vertical one is three quarters of it.
    // After division by these tangents, 1 is the edge of the picture in both directions.
    const float tx = std::tan(0.5f * rad), ty = std::tan(0.375f * rad);

    float lo = 0.0f, hi = 0.0f, high = 0.0f;
    bool behind = false;
    for (const Vec3f& q : points) {
        const Vec3f vq = sub(q, eye);
        const float depth = dot(vq, f);
        if (depth < 1.0f) {
            // A point less than 1 unit ahead cannot be projected sensibly, so it counts as far
            // outside, at 2 or -2, on the side where it lies.
            behind = true;
            if (dot(vq, side) >= 0.0f) hi = std::max(hi, 2.0f);
            else lo = std::min(lo, -2.0f);
        } else {
            const float x = dot(vq, side) / (depth * tx);
            const float y = dot(vq, u2) / (depth * ty);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            high = std::max(high, std::fabs(y));
        }
    }
    // Turns toward the side where a point passes 0.6; equal excess on both sides cancels out. With
    // hi = 0.8, lo = 0 and a fov of 70 the yaw is about 0.04. Outside a cut, turn approaches it by
    // 15% per tick.
    const float yaw = std::clamp(0.3f * std::atan(tx * (std::max(hi - 0.6f, 0.0f) - std::max(-0.6f - lo, 0.0f))),
                                 -0.06f, 0.06f);
    turn = iterating ? yaw : turn + (yaw - turn) * 0.15f;
    framing_turning = yaw != 0.0f;
    const Vec3f turned = normalise_or(rotate_about(d, {0.0f, 1.0f, 0.0f}, turn), d);

    // Turning can cure an excess on one side, so the distance reacts to points beyond 0.6 on both
    // sides or in height, and at half weight to a side beyond the edge. With hi = 1.4 and the rest
    // 0, over is 0.2 and back grows by 0.55.
    const float over =
        std::max({std::min(hi - 0.6f, -0.6f - lo), high - 0.6f, (std::max(hi, -lo) - 1.0f) * 0.5f, 0.0f});
    if (over > 0.0f || behind) {
        back = std::min(back + std::min(2.0f * over + 0.15f, 1.5f), 40.0f);
    } else if (std::min(hi, -lo) < 0.5f && high < 0.5f && std::max(hi, -lo) < 1.0f) {
        // Closes in again only when the points are well inside. Between these limits and those
        // above back stays still, which prevents it from swinging to and fro.
        back = std::max(back - std::max(0.03f * back, 0.2f), 0.0f);
    }
    if (env_set("KRO_CAM_FRAME_LOG"))
        kro_os::print::err("    frame lo {:.2f} hi {:.2f} high {:.2f} behind {} turn {:.3f} back {:.1f}", lo, hi,
                               high, behind, turn, back);
    return turned;
}

// Advances the chase view of a seeker by one tick. Two running sums measure recent speed: slow,
// from 0 to 1, draws the view in and up, while m, from 1 to 2, moves the eye back for fast flight.
CameraPose SeekerView::step(const SeekerInput& in) {
    smoothed_vel = add(smoothed_vel, mul(sub(in.vel, smoothed_vel), 0.25f));
    // At a steady speed the sum settles at ten times the speed, with the speed capped at 8. slow
    // is thus 1 below speed 1, 0 from 7.8 up and 0.5 at 4.4.
    speed_sum = std::min(in.speed, 8.0f) + 0.9f * speed_sum;
    // Settles at four times the speed, so m below is 1 up to a steady speed of 20, 1.5 at 32.5 and
    // 2 above 45.
    vel_sum = (length(in.vel) + vel_sum) * 0.8f;
    float slow;
    if (speed_sum >= 78.0f) slow = 0.0f;
    else if (speed_sum < 10.0f) slow = 1.0f;
    else slow = 1.0f - (speed_sum - 10.0f) / 68.0f;

    const Vec3f hd = normalise_or(in.heading, {0.0f, 0.0f, 1.0f});
    const Vec3f side = normalise_or({hd[2], 0.0f, -hd[0]}, {1.0f, 0.0f, 0.0f});
    Vec3f up = cross(hd, side);

    if (in.tick > 48) {
        float f = 0.0f, weight = 0.0f, amp = 0.0f;
        bool shake = false;
        // A recent hit takes precedence over an attack. Both fade over 48 ticks, but the square
        // root keeps the attack's sway up for longer: halfway through, the weights are 0.5 and
        // about 0.71.
        if (in.hit.present && in.hit.ticks_since < 48) {
            f = 1.0f - static_cast<float>(in.hit.ticks_since) / 48.0f;
            weight = f, amp = 0.5f, shake = true;
        } else if (in.attack.present && in.attack.ticks_since < 48) {
            f = 1.0f - static_cast<float>(in.attack.ticks_since) / 48.0f;
            weight = std::sqrt(f), amp = 0.2f, shake = true;
        }
        if (shake) {
            // The sine starts at 0, so up does not jump when the shake begins.
            const float angle = std::sin((1.0f - f) * 15.0f) * weight * amp;
            up = add(mul(up, std::cos(angle)), mul(side, std::sin(angle)));
        }
    }

    float m;
    if (vel_sum <= 80.0f) m = 1.0f;
    else if (vel_sum > 180.0f) m = 2.0f;
    else m = 1.0f + 0.5f * (1.0f + std::sin(((vel_sum - 80.0f) / 100.0f) * (PI / 2.0f) - PI / 4.0f));

    if (in.human) {
        // b is the goal and a the other end. Nearer to a, the step is a third of the distance
        // already covered; nearer to b, a third of what is left. A boost from 100 thus starts with
        // steps of about 1.7, moves by 10 at 130 and slows after 225. The minimum of 5 is needed
        // to leave a at all.
        const float b = in.boosting ? 350.0f : 100.0f, a = in.boosting ? 100.0f : 350.0f;
        if (std::fabs(b - percent) < std::fabs(a - percent)) percent += (b - percent) / 3.0f;
        else percent = move_toward(percent, b, std::max(std::fabs(percent - a), 5.0f) / 3.0f);
    }
    if (in.team0_or_human) {
        const float b = in.boosting ? 105.0f : base_fov, a = in.boosting ? base_fov : 105.0f;
        if (std::fabs(b - fov) < std::fabs(a - fov)) fov += (b - fov) / 3.0f;
        else fov = move_toward(fov, b, std::max(std::fabs(fov - a), 0.02f * std::fabs(a - b)) / 3.0f);
    }
    float pose_fov = fov;
    // Slow flight narrows the view. With fov 70 and slow at 0.5 the aim is 47.5 and the result
    // 58.75; at slow 1 it is 25.
    if (slow > 0.0001f) pose_fov = fov - (fov - (70.0f - 45.0f * slow)) * slow;

    const Vec3f lk = normalise_or(add(mul(smoothed_vel, 5.0f), hd), hd);
    const Vec3f look = normalise_or(sub(lk, mul(up, 0.9f * slow)), lk);
    float r = percent / 100.0f;
    if (slow > 0.0001f && r > 1.0001f) r -= (r - 1.0f) * slow;
    // At percent 100, m = 1 and slow = 0 the eye sits 4.25 behind the seeker and 1.3 above. A full
    // boost of 350 brings it to 1.75 behind, and m = 2 without boost moves it to 6.875 behind.
    const Vec3f eye = add(add(in.pos, mul(lk, r - 5.25f * (1.0f + 0.5f * (m - 1.0f) + 0.125f * slow))),
                          mul(up, 2.0f - 0.7f * m + 4.0f * slow));
    return CameraPose{eye, look, up, pose_fov};
}

CameraPose team_camera(const kro_sim::World& w, std::uint64_t view_team, std::uint64_t seeker_team, CameraView& view,
                       const std::array<std::optional<std::uint32_t>, 2>& hit_ticks,
                       const std::array<std::optional<std::uint32_t>, 2>& attack_ticks) {
    // Dropping the seeker view here means that the next race starts with fresh smoothing.
    if (!w.race) {
        view.seeker.reset();
        return view.camera.step(CameraInput::build(w, static_cast<std::size_t>(view_team)));
    }
    const std::size_t st = static_cast<std::size_t>(seeker_team);
    const kro_sim::Seeker& seeker = w.race->seekers[st];
    // During the intro the last recorded pose is held. Without one the code goes on to the live
    // view.
    if (seeker.intro > 0 && view.record.has_pose) {
        view.seeker.reset();
        return view.record.current;
    }
    if (!view.seeker) view.seeker = SeekerView::create(view.record.has_pose ? view.record.current.fov : 70.0f);
    auto jolt = [&](const std::optional<std::uint32_t>& at) {
        Jolt j;
        if (at) {
            j.present = true;
            // The ticks are unsigned, so an event stamped later than the world's tick counts as 0
            // ticks ago and does not wrap to a huge number.
            j.ticks_since = w.tick > *at ? w.tick - *at : 0;
        }
        return j;
    };
    const bool human = w.teams[st].human;
    SeekerInput in;
    in.hit = jolt(hit_ticks[st]);
    in.attack = jolt(attack_ticks[st]);
    in.pos = {static_cast<float>(seeker.pos[0]), static_cast<float>(seeker.pos[1]), static_cast<float>(seeker.pos[2])};
    in.vel = {static_cast<float>(seeker.vel[0]), static_cast<float>(seeker.vel[1]), static_cast<float>(seeker.vel[2])};
    in.heading = {static_cast<float>(seeker.heading[0]), static_cast<float>(seeker.heading[1]),
                  static_cast<float>(seeker.heading[2])};
    in.speed = static_cast<float>(
        std::sqrt(seeker.vel[0] * seeker.vel[0] + seeker.vel[1] * seeker.vel[1] + seeker.vel[2] * seeker.vel[2]));
    in.tick = w.tick;
    in.boosting = seeker.boosting;
    in.human = human;
    in.team0_or_human = st == 0 || human;
    const CameraPose pose = view.seeker->step(in);
    if (env_set("KRO_CAM_DEBUG"))
        kro_os::print::err("seeker view {}: seeker {} vel {} heading {} glimlet {} eye {} dir {} up {} fov {}", st,
                               vec3_text(seeker.pos), vec3_text(seeker.vel), vec3_text(seeker.heading),
                               vec3_text(w.race->glimlet.pos), vec3_text(pose.eye), vec3_text(pose.look),
                               vec3_text(pose.up), plain_f32_text(pose.fov));
    return pose;
}

// Steps the views for this tick and files the results. Two views exist only when both teams are
// human and no team is fixed; otherwise a single view follows the fixed team, the human team or,
// with no human, the holder's team.
void CameraRig::update_cameras(const kro_sim::World& w) {
    const bool human0 = w.teams[0].human, human1 = w.teams[1].human;
    const auto shown = [&](std::uint64_t team, const CameraPose& pose) {
        return shot_pose ? shot_pose(w, team, pose) : pose;
    };
    const auto keep = [](CameraRecord& r, const CameraPose& pose) {
        // The first pose fills both slots, so previous is valid from the start.
        r.previous = r.has_pose ? r.current : pose;
        r.current = pose;
        r.has_pose = true;
    };
    const bool two_views = human0 && human1 && !fixed_team;
    std::uint64_t seeker_team = 0;
    if (two_views) {
        view_team = 0;
        seeker_team = 0;
    } else {
        if (human0 || human1 || fixed_team) {
            view_team = fixed_team ? *fixed_team : (human0 ? 0 : 1);
            seeker_team = view_team;
        } else {
            // With the ball loose, view_team keeps its last value and the view does not change
            // sides.
            if (w.holder && *w.holder < w.players.size()) view_team = w.players[*w.holder].team;
            seeker_team = 0;
        }
        // Replaces the viewed team only; seeker_team stays as chosen above.
        if (const auto forced = cam_team_override()) view_team = *forced;
    }
    CameraPose pose = team_camera(w, view_team, seeker_team, main, seeker_hit_tick, seeker_attack_tick);
    // Taken before shot_pose can replace the pose, so main_look is the direction of the underlying
    // camera.
    main_look = pose.look;
    keep(main.record, shown(view_team, pose));

    if (two_views) {
        if (!second) second = CameraView{};
        const CameraPose p2 = team_camera(w, 1, 1, *second, seeker_hit_tick, seeker_attack_tick);
        keep(second->record, shown(1, p2));
    } else {
        second.reset();
    }
}

}  // namespace kro_match
