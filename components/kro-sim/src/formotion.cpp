#include "kro_sim/formotion.hpp"

#include <cmath>
#include <limits>

#include "kro_formats/text_helpers.hpp"
#include "kro_sim/fmath.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using v3::V3;

const std::array<std::string_view, FORMOTION_STATE_COUNT> FORMOTION_STATE_NAMES = {
    "Free",           "FreeToDefend", "FreeToAttack", "AttackToAttack", "AttackToDefend", "DefendToDefend",
    "DefendToAttack", "AttackPass",   "DefendPass",   "AIDefend",       "KeeperAttack",   "KeeperDefend",
    "BeaterIdle",     "BeaterAttack", "BeaterDefend", "RammetIdle",     "RammetDefend",
};

namespace {

using kro_formats::text::ascii_iequals;

// R(c, s): local axes to world axes.
V3 rotate(double c, double s, const V3& v) { return {c * v[0] - s * v[2], v[1], s * v[0] + c * v[2]}; }

// World axes to local axes: the inverse rotation R(c, -s). With s = 0 the
// rotation is applied with s itself, which is the same turn and keeps the
// signs of zero results that R(c, s) gives.
V3 to_local(double c, double s, const V3& v) { return rotate(c, s == 0.0 ? s : -s, v); }

// i32 arithmetic that wraps as two's complement instead of overflowing.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

V3 widen(const std::array<float, 3>& f) {
    return {static_cast<double>(f[0]), static_cast<double>(f[1]), static_cast<double>(f[2])};
}

}  // namespace

std::span<const FormotionRef> FormotionTable::list(std::size_t state) const {
    if (state >= lists.size()) return {};
    return lists[state];
}

FormotionTable FormotionTable::build(std::span<const Formotion> formotions,
                                     std::span<const FormotionStateList> states) {
    FormotionTable table;
    table.lists.resize(FORMOTION_STATE_COUNT);
    // One shared copy per database formotion, made when a list first names it.
    std::vector<FormotionRef> copies(formotions.size());
    for (std::size_t i = 0; i < FORMOTION_STATE_COUNT; ++i) {
        const FormotionStateList* state = nullptr;
        for (const auto& s : states)
            if (ascii_iequals(s.name, FORMOTION_STATE_NAMES[i])) {
                state = &s;
                break;
            }
        if (!state) continue;
        for (const auto& name : state->formotions) {
            for (std::size_t k = 0; k < formotions.size(); ++k) {
                if (!ascii_iequals(formotions[k].name, name)) continue;
                if (!copies[k]) copies[k] = std::make_shared<const Formotion>(formotions[k]);
                table.lists[i].push_back(copies[k]);
                break;
            }
        }
    }
    return table;
}

FormotionTable FormotionTable::build(const kro_formats::FormotionDb& db) {
    std::vector<Formotion> formotions;
    formotions.reserve(db.formotions.size());
    for (const auto& f : db.formotions) {
        Formotion c;
        c.name = f.name;
        c.flags = static_cast<std::uint32_t>(f.flags);
        c.timesteps = f.timesteps;
        c.ppartner = f.ppartner;
        c.defend = f.defend;
        c.lpair = f.lpair;
        c.waypoints.reserve(f.waypoints.size());
        for (const auto& w : f.waypoints)
            c.waypoints.push_back({w.time, w.pos, w.vel, w.heading, static_cast<std::uint32_t>(w.flags)});
        formotions.push_back(std::move(c));
    }
    std::vector<FormotionStateList> states;
    states.reserve(db.transfer_lists.size());
    for (const auto& t : db.transfer_lists) states.push_back({t.state, t.formotions});
    return build(formotions, states);
}

Frame Frame::create(const Vec3d& pos, const Vec3d& vel, double cap) {
    Frame f;
    f.cap = cap;
    for (std::size_t k = 0; k < 20; ++k) {
        f.pos[k] = pos;
        f.vel[k] = vel;
    }
    f.pos[20] = {0.0, 0.0, 0.0};
    f.vel[20] = {0.0, 0.0, 0.0};
    return f;
}

void Frame::push(const Vec3d& p, const Vec3d& v) {
    constexpr double keep = 0.09999999999999998;  // 1 - 0.9 in f64
    for (std::size_t k = 20; k >= 1; --k) {
        for (std::size_t j = 0; j < 3; ++j) {
            pos[k][j] = pos[k][j] * keep + pos[k - 1][j] * 0.9;
            vel[k][j] = vel[k][j] * keep + vel[k - 1][j] * 0.9;
        }
    }
    const V3 d = v3::sub(p, pos[1]);
    const double limit = cap / 24.0;
    const double dl = v3::len(d);
    if (dl > limit)
        pos[0] = v3::add(pos[1], v3::mul(d, limit / dl));
    else
        pos[0] = v3::add(pos[1], d);
    vel[0] = {v[0], 0.0, v[2]};
}

std::pair<Vec3d, Vec3d> Slot::map_waypoint(const Waypoint& w) const {
    const double wx = w.pos[0], wy = w.pos[1], wz = w.pos[2];
    V3 p = {a[0] * (-wz), a[1] * wy, a[2] * wx};
    if (w.pos[2] > 0.0f) {
        p[0] = p[0] + (b[0] * (-wz)) * wz;
        p[1] = p[1] + (b[1] * wy) * wz;
        p[2] = p[2] + (wx * b[2]) * wz;
    }
    const V3 vel = {static_cast<double>(w.vel[2]) * (-a[0]), static_cast<double>(w.vel[1]) * a[1],
                    a[2] * static_cast<double>(w.vel[0])};
    return {p, vel};
}

void Slot::start_formotion(double c, double s, FormotionRef f, const Kinematics& me, double time_scale) {
    if (!frame || !f) return;
    const V3 anchor = frame->pos[0];
    const V3 anchor_vel = frame->vel[0];
    n = wrapping_add(tick_conversion(static_cast<double>(f->timesteps) * time_scale), 1);
    tick = 1;
    seg_start = 0;
    waypoint = 0;
    done = false;
    start = {to_local(c, s, v3::sub(me.pos, anchor)), to_local(c, s, v3::sub(me.vel, anchor_vel))};
    if (f->waypoints.empty()) return;
    seg_end = tick_conversion(static_cast<double>(n) * static_cast<double>(f->waypoints[0].time));
    end = map_waypoint(f->waypoints[0]);
    formotion = std::move(f);
}

std::optional<SlotMove> Slot::step(double c, double s, const std::optional<Lead>& lead, const Kinematics& me,
                                   double speed) {
    std::optional<Vec3d> heading;
    if (formotion && waypoint < formotion->waypoints.size()) {
        const Waypoint& w = formotion->waypoints[waypoint];
        if (w.flags & WAYPOINT_HEADING) {
            const V3 h = widen(w.heading);
            heading = v3::normalised({-c * h[2] - s * h[0], h[1], c * h[0] - s * h[2]});
        }
    }
    if (!frame) return std::nullopt;
    if (lead) frame->push(lead->first, lead->second);
    const V3 anchor = frame->pos[0];
    const V3 anchor_vel = frame->vel[0];

    const std::int32_t span = wrapping_sub(seg_end, seg_start);
    const std::int32_t len = span >= 2 ? span : 1;
    const std::int32_t elapsed = wrapping_sub(tick, seg_start);
    const V3 p0 = v3::add(rotate(c, s, start.first), anchor);
    const V3 v0 = rotate(c, s, start.second);
    const V3 p3 = v3::add(rotate(c, s, end.first), anchor);
    const V3 v3_ = rotate(c, s, end.second);
    const auto [q, qv] = bezier_segment(p0, v0, p3, v3_, static_cast<double>(len) / 24.0,
                                        static_cast<double>(elapsed) / static_cast<double>(len));

    const double limit = speed / 24.0;
    std::optional<SlotMove> move;
    if (me.free) {
        const V3 d = v3::sub(q, me.pos);
        const double dl = v3::len(d);
        const V3 st = dl > limit ? v3::mul(d, limit / dl) : d;
        move = SlotMove{heading, v3::add(me.pos, st), v3::mul(st, 24.0), q, v3::add(qv, anchor_vel)};
    }

    const std::int32_t before = tick;
    tick = wrapping_add(tick, 1);
    if (tick <= seg_end) return move;
    if (!formotion) return std::nullopt;
    waypoint += 1;
    if (waypoint >= formotion->waypoints.size()) {
        done = true;
        return move;
    }
    const Waypoint& w = formotion->waypoints[waypoint];
    seg_start = before;
    seg_end = tick_conversion(static_cast<double>(n) * static_cast<double>(w.time));
    const V3 l = to_local(c, s, v3::sub(me.pos, anchor));
    if (v3::len_sq(v3::sub(l, end.first)) > limit * limit)
        start = {l, to_local(c, s, v3::sub(me.vel, anchor_vel))};
    else
        start = end;
    end = map_waypoint(w);
    return move;
}

std::size_t uniform_index(Rand& rand, std::size_t n) {
    const double r = static_cast<double>(rand.next());
    const double i = std::trunc(r * static_cast<double>(n) / 32767.0);
    if (i < 0.0) return 0;
    if (n == 0) return 0;
    if (i > static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(i);
}

std::int32_t tick_conversion(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

namespace {

// The draws below pick among the formotions of a list that match, in list
// order, counting them first so that no candidate list is built.
template <typename Pred>
std::size_t count_matching(std::span<const FormotionRef> list, Pred pred) {
    std::size_t n = 0;
    for (const auto& f : list) n += pred(f) ? 1 : 0;
    return n;
}

// One of the n (> 0) matching formotions, drawn uniformly.
template <typename Pred>
FormotionRef draw_matching(Rand& rand, std::span<const FormotionRef> list, Pred pred, std::size_t n) {
    std::size_t k = uniform_index(rand, n);
    for (const auto& f : list)
        if (pred(f) && k-- == 0) return f;
    return nullptr;
}

}  // namespace

FormotionRef pick_rammet_formotion(Rand& rand, const FormotionTable& table, std::size_t state, std::uint32_t mask) {
    const auto list = table.list(state);
    const auto masked = [&](const FormotionRef& f) { return (f->flags & mask) != 0; };
    if (const std::size_t n = count_matching(list, masked)) return draw_matching(rand, list, masked, n);
    if (!list.empty()) return list[uniform_index(rand, list.size())];
    return nullptr;
}

FormotionRef pick_beater_formotion(Rand& rand, const FormotionTable& table, std::size_t state, std::uint32_t mask,
                                   std::int32_t defend) {
    const auto list = table.list(state);
    const auto fits = [&](const FormotionRef& f) { return f->defend == defend && (f->flags & mask); };
    if (const std::size_t n = count_matching(list, fits)) return draw_matching(rand, list, fits, n);
    rand.next();  // drawn and discarded
    return list.empty() ? nullptr : list.front();
}

FormotionRef pick_defence_formotion(Rand& rand, const FormotionTable* team_table, const FormotionTable& match_table,
                                    std::int32_t defend, bool variant) {
    const auto matching = [&](const FormotionRef& f) {
        return f->defend == defend && ((f->flags & FORMOTION_DEFENCE_VARIANT) != 0) == variant;
    };
    const auto defending = [&](const FormotionRef& f) { return f->defend == defend; };
    const auto match_list = match_table.list(STATE_AI_DEFEND);
    if (team_table) {
        const auto team_list = team_table->list(STATE_AI_DEFEND);
        if (const std::size_t n = count_matching(team_list, matching)) return draw_matching(rand, team_list, matching, n);
    }
    if (const std::size_t n = count_matching(match_list, matching)) return draw_matching(rand, match_list, matching, n);
    if (const std::size_t n = count_matching(match_list, defending)) return draw_matching(rand, match_list, defending, n);
    return nullptr;
}

std::pair<Vec3d, Vec3d> bezier_segment(const Vec3d& p0, const Vec3d& v0, const Vec3d& p3, const Vec3d& v3_,
                                       double duration, double t) {
    const double k = duration / 3.0;
    const V3 p1 = v3::add(v3::mul(v0, k), p0);
    const V3 p2 = v3::sub(p3, v3::mul(v3_, k));
    const double r = 1.0 - t;
    const double r3 = (r * r) * r;
    const double r2x3 = r * (r * 3.0);
    const double r2tx3 = t * r2x3;
    const double rt2x3 = ((r * 3.0) * t) * t;
    const double t3 = (t * t) * t;
    const double rtx6 = (r * 6.0) * t;
    const double t2x3 = (3.0 * t) * t;
    const double inv = 1.0 / duration;
    V3 pos{}, vel{};
    for (std::size_t j = 0; j < 3; ++j) {
        pos[j] = (t3 * p3[j] + rt2x3 * p2[j]) + (r2tx3 * p1[j] + r3 * p0[j]);
        vel[j] = (r2x3 * (p1[j] - p0[j]) + rtx6 * (p2[j] - p1[j]) + t2x3 * (p3[j] - p2[j])) * inv;
    }
    return {pos, vel};
}

Vec3d slerp_dir(const Vec3d& a, const Vec3d& b, double t) {
    double d = v3::dot(a, b);
    d = d < -1.0 ? -1.0 : (d > 1.0 ? 1.0 : d);
    const double theta = fmath::acos(d);
    if (theta < 1e-6) return b;
    const double st = fmath::sin(theta);
    V3 r;
    if (st < 1e-6) {
        V3 p = {-a[2], 0.0, a[0]};
        const double sq = a[0] * a[0] + a[2] * a[2];
        if (sq > 0.0) {
            const double l = std::sqrt(sq);
            p = {p[0] / l, p[1] / l, p[2] / l};
        }
        const double phi = t * theta;
        r = v3::add(v3::mul(a, fmath::cos(phi)), v3::mul(p, fmath::sin(phi)));
    } else {
        r = v3::add(v3::mul(a, fmath::sin((1.0 - t) * theta) / st), v3::mul(b, fmath::sin(t * theta) / st));
    }
    return v3::normalised(r);
}

std::pair<Vec3d, Vec3d> steer_toward(const Vec3d& mp, const Vec3d& mv, const Vec3d& tp, const Vec3d& tv,
                                     double speed_limit, double acc_limit) {
    V3 d = v3::add(v3::sub(tp, mp), tv);
    const double dl = v3::len(d);
    if (dl > speed_limit) d = v3::mul(d, speed_limit / dl);
    const V3 delta = v3::sub(d, mv);
    const double limit = acc_limit / 24.0;
    const double dd = v3::len(delta);
    const V3 v = dd > limit ? v3::add(mv, v3::mul(delta, limit / dd)) : d;
    return {v3::add(mp, v3::mul(v, 0.041666666666666664)), v};
}

}  // namespace kro_sim
