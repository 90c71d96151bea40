#include "kro_sim/human_side.hpp"

#include <algorithm>
#include <cmath>

#include "kro_sim/world.hpp"

namespace kro_sim {
namespace {

double length(const Vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

Vec3 unit(const Vec3& v) {
    const double sq = (v.x * v.x + v.y * v.y) + v.z * v.z;
    if (!(sq > 0.0)) return v;
    const double k = 1.0 / std::sqrt(sq);
    return {v.x * k, v.y * k, v.z * k};
}

double bounded(double v, double limit) { return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0; }

Vec3 bounded(const Vec3& v) { return {bounded(v.x, STICK_LIMIT), bounded(v.y, STICK_LIMIT), bounded(v.z, STICK_LIMIT)}; }

}  // namespace

ThrowOrder human_throw(plan::Throw& t, const Input& in, const Vec3& facing, bool prefer_shot) {
    const bool aim_stick = length(in.stick2) >= 0.5;
    const Vec3 aim = aim_stick ? in.stick2 : unit(facing);
    if (!aim_stick && !in.action_held && !in.shoot_held) {
        if (t.count < 6) {
            t.count += 1;
            t.after += 1;
            return throw_order::Nothing{};
        }
        t.done = true;
        if (!t.started) return throw_order::Nothing{};
        if (t.shot) return throw_order::ReleaseShot{false};
        return throw_order::ReleasePass{false, static_cast<double>(t.after) / 6.0};
    }
    const std::int32_t c = t.count;
    t.count += 1;
    t.after = 0;
    t.dir = aim;
    if (c < 24) {
        t.started = true;
        const double p = (static_cast<double>(c) - 5.0) / 18.0;
        if ((in.shoot_held && t.shot) || (prefer_shot && !in.action_held)) {
            t.shot = true;
            return throw_order::AimShot{aim, p};
        }
        t.shot = false;
        return throw_order::AimPass{aim, p};
    }
    t.done = true;
    if (!t.started) return throw_order::Nothing{};
    if (t.shot) return throw_order::ReleaseShot{true};
    return throw_order::ReleasePass{t.in_cone, 0.0};
}

Input sanitised(const Input& in) {
    Input out = in;
    out.stick = bounded(in.stick);
    out.stick2 = bounded(in.stick2);
    out.raw = bounded(in.raw);
    return out;
}

SeekerPad sanitised(const SeekerPad& pad) {
    SeekerPad out = pad;
    out.stick = {bounded(pad.stick[0], 1.0), bounded(pad.stick[1], 1.0)};
    return out;
}

void set_side_input(World& w, std::size_t side, const Input& in, std::int32_t boost_hold) {
    Team& t = w.teams.at(side);
    t.input = sanitised(in);
    t.boost_hold = boost_hold;
}

void set_seeker_pad(World& w, std::size_t side, const SeekerPad& pad) {
    if (!w.race) return;
    w.race->seekers.at(side).pad = sanitised(pad);
}

}  // namespace kro_sim
