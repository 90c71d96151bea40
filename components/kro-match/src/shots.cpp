/*
 * Decides when a fixed shot replaces the following camera and when the reaction to a goal may
 * start. Shot and GoalReaction are separate state machines that read new world events through
 * their own seen index, so each must be updated every tick. Shot::update settles the kind, and
 * Shot::view then builds the picture from it, blending with the follow view that the caller passes
 * in.
 */
#include "kro_match/shots.hpp"

#include <algorithm>

#include "kro_sim/world.hpp"

namespace kro_match {

namespace {

constexpr std::uint8_t GOAL = 6, SPECIAL_MOVE = 8, UBER_MOVE = 9, KICK_OFF = 11;
constexpr Vec3f UP{0.0f, 1.0f, 0.0f};

// Whether a special or uber move shares the tick among events [from, to).
bool move_at(const kro_sim::World& w, std::size_t from, std::size_t to, std::uint32_t tick) {
    for (std::size_t i = from; i < to; ++i) {
        const auto& e = w.events[i];
        if ((e.kind == SPECIAL_MOVE || e.kind == UBER_MOVE) && e.tick == tick) return true;
    }
    return false;
}

// The height that the pitch adds to every scaled map value.
double base_height(const kro_sim::Pitch& p) { return p.goal_height - p.height_map_height; }

}  // namespace

// Events are handled first and the state step second, so a kick-off event that sets Follow can
// turn into KickOff within the same call. The result is true on a kick-off event and when the
// kick-off shot ends.
bool Shot::update(const kro_sim::World& w) {
    bool result = false;
    const std::size_t n = w.events.size();
    if (n > seen) {
        for (std::size_t i = seen; i < n; ++i) {
            const auto& e = w.events[i];
            if (e.kind == GOAL) {
                // Searches the whole new batch, so a move listed after its goal still counts. seen
                // must therefore not advance until the loop is done.
                if (!move_at(w, seen, n, e.tick)) {
                    kind = ShotKind::GoalView;
                    point = {static_cast<float>(w.ball_pos.x), static_cast<float>(w.ball_pos.y),
                             static_cast<float>(w.ball_pos.z)};
                }
            } else if (e.kind == KICK_OFF) {
                kind = ShotKind::Follow;
                result = true;
            }
        }
        seen = n;
    }
    switch (kind) {
        case ShotKind::Follow:
            if (w.kick_off && !w.possession) kind = ShotKind::KickOff;
            break;
        case ShotKind::KickOff:
            if (!w.kick_off) {
                kind = ShotKind::Return;
                // view runs with count 0 first, so the return begins exactly at the kick-off
                // picture.
                count = 0;
                result = true;
            }
            break;
        case ShotKind::Return:
            count += 1;
            if (count >= RETURN_TICKS) kind = ShotKind::Follow;
            break;
        case ShotKind::GoalView:
            break;
    }
    return result;
}

ShotView kick_off_view(const kro_sim::World& w, std::size_t side) {
    const kro_sim::Team& team = w.teams.at(side);
    const float h = static_cast<float>(w.pitch.height_at(kro_sim::Vec3{0.0, 0.0, 0.0}));
    // A negative override or, without one, team index 0 puts the eye at z = 20, otherwise at -20.
    // From 3 units above the ground it looks across the centre and slightly down.
    const bool plus = team.dir_override ? *team.dir_override < 0.0 : team.index == 0;
    const float m = plus ? 20.0f : -20.0f;
    ShotView v;
    v.eye = {0.0f, h + 3.0f, m};
    v.forward = normalise_or({0.0f, -1.0f, -m}, {0.0f, 0.0f, 1.0f});
    v.up = UP;
    v.fov = 55.0f;
    return v;
}

float return_blend(std::uint32_t count) {
    // Eases in and out: a quarter of the way gives about 0.16, half gives 0.5. The cap holds the
    // result at 1 for larger counts.
    const float r = std::min(static_cast<float>(count) / static_cast<float>(RETURN_TICKS), 1.0f);
    return r * r * (3.0f - 2.0f * r);
}

ShotView Shot::view(const kro_sim::World& w, std::size_t side, const ShotView& follow) const {
    switch (kind) {
        case ShotKind::Follow:
            return follow;
        case ShotKind::KickOff:
            return kick_off_view(w, side);
        case ShotKind::Return: {
            const ShotView k = kick_off_view(w, side);
            const float s = return_blend(count);
            ShotView v;
            v.eye = add(mul(k.eye, 1.0f - s), mul(follow.eye, s));
            v.up = add(mul(UP, 1.0f - s), mul(follow.up, s));
            v.fov = 55.0f + s * (follow.fov - 55.0f);
            const Vec3f to = normalise_or(follow.forward, k.forward);
            v.forward = turn_by_arc(k.forward, to, s, 0.99999988f);
            // Falls back to the follow direction when the turned vector has no usable length.
            if (!try_normalise(v.forward)) v.forward = follow.forward;
            return v;
        }
        case ShotKind::GoalView: {
            ShotView v;
            // The eye stands on the same side as the goal point in both x and z. A point at
            // exactly z = 0 takes its side from x, so the choice is still fixed.
            const float x = point[0] > 0.0f ? 86.0f : -86.0f;
            float z;
            if (point[2] > 0.0f) z = 13.2f;
            else if (point[2] < 0.0f) z = -13.2f;
            else z = x < 0.0f ? 13.2f : -13.2f;
            const float y = static_cast<float>(base_height(w.pitch) - 20.0) + 15.3f;
            v.eye = {x, y, z};
            v.forward = normalise_or(sub(point, v.eye), {1.0f, 0.0f, 0.0f});
            v.up = UP;
            v.fov = 55.0f;
            return v;
        }
    }
    return follow;
}

// Returns true on the tick when the reaction begins. A plain goal first waits 18 updates, counting
// the one that sees it, while a goal with a special or uber move goes straight to Waiting. Both
// then need a kick-off event and hold to be false.
bool GoalReaction::update(const kro_sim::World& w, bool hold) {
    const std::size_t n = w.events.size();
    if (n > seen) {
        for (std::size_t i = seen; i < n; ++i) {
            const auto& e = w.events[i];
            if (e.kind == GOAL) {
                phase = move_at(w, seen, n, e.tick) ? GoalPhase::Waiting : GoalPhase::PlainGoal;
                count = 0;
                kickoff_pending = false;
            } else if (e.kind == KICK_OFF) {
                // Remembered until it can be used, so a kick-off that arrives during the wait or
                // under hold is not lost. A new goal clears it.
                if (phase != GoalPhase::Idle) kickoff_pending = true;
            }
        }
        seen = n;
    }
    switch (phase) {
        case GoalPhase::Idle:
            return false;
        case GoalPhase::PlainGoal:
            count += 1;
            if (count >= 18) phase = GoalPhase::Waiting;
            return false;
        case GoalPhase::Waiting:
            if (!hold && kickoff_pending) {
                phase = GoalPhase::Reacting;
                count = 0;
                return true;
            }
            return false;
        case GoalPhase::Reacting:
            count += 1;
            // Reacting lasts 12 updates after the one that returned true.
            if (count >= 12) phase = GoalPhase::Idle;
            return false;
    }
    return false;
}

}  // namespace kro_match
