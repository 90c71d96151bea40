/*
 * Chooses the animation clips that players show for one simulation event. event_clips reads the
 * event's fields, checks the players they name and collects requests in a Clips helper, which
 * picks left, right or sector variants from the bearing to the ball, a rammet or another player.
 * Catches measure from the snapshot taken with TickSnapshot::take before the tick, and the rest
 * from the world after it. Events without a matching clip give an empty list.
 */
#include "kro_game/match/flyer_clips.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "kro_sim/event_fields.hpp"

namespace kro_game {

namespace {

using kro_sim::EventKind;
using kro_sim::Role;

ClipStep step(std::string name) {
    // The prefix covers the two wind-up clips as well as the throws, so both steps of a wind-up
    // get these values.
    if (name.starts_with("med_na_kpch_throw_")) return {std::move(name), 1.3f, 5.0f};
    return {std::move(name), 1.0f, 0.0f};
}

ClipRequest single(std::size_t player, std::string name) { return {player, {step(std::move(name))}}; }

struct Clips {
    const kro_sim::World& world;
    const TickSnapshot& previous;
    std::vector<ClipRequest> out;

    bool valid(std::size_t p) const { return p < world.players.size(); }
    bool seeker(std::size_t p) const { return world.players[p].role == Role::Seeker; }
    double bearing_to(std::size_t p, const Vec3d& q) const {
        return bearing(vec3d(world.players[p].pos), vec3d(world.players[p].fwd), q);
    }
    std::string sector(std::size_t p, const Vec3d& q) const { return std::string(1, bearing_sector(bearing_to(p, q))); }
    void add(std::size_t p, std::string name) { out.push_back(single(p, std::move(name))); }
    void two_way(std::size_t p, const Vec3d& q, std::string right, std::string left) {
        add(p, right_hand(bearing_to(p, q)) ? std::move(right) : std::move(left));
    }
    void wind_up(std::size_t p) {
        if (!valid(p) || seeker(p)) return;
        // One request with two steps for the same player, unlike the single-step requests made by
        // add.
        out.push_back({p, {step("med_na_kpch_throw_ph_qf"), step("med_na_kpch_throw_ch_qf")}});
    }
    void catch_clip(std::size_t p, std::uint32_t tick) {
        if (!valid(p) || seeker(p)) return;
        // By the time the event is handled the ball has moved, so the side comes from where it was
        // before the tick. Odd ticks take the h clip and even ones the s clip, which varies them
        // without a random number.
        const char side = right_hand(bearing_to(p, previous.pellock_pos)) ? 'r' : 'l';
        add(p, fmt::format("med_na_kpch_catch_{}{}_qf", side, tick % 2 == 1 ? 'h' : 's'));
    }
    // The side of a team's Seeker in the race: its offset above the other's.
    bool ahead(std::size_t team) const {
        // Needs a running race and a team of 0 or 1. Equal offsets count as not ahead for either
        // team.
        return world.race->seekers[team].offset > world.race->seekers[1 - team].offset;
    }
};

}  // namespace

double bearing(const Vec3d& p, const Vec3d& f, const Vec3d& q) {
    const double dx = q[0] - p[0];
    const double dz = q[2] - p[2];
    // The cross and dot products in the ground plane, so height plays no part. Facing +z with q
    // towards +x gives a quarter turn, which is positive and lies to the right.
    return std::atan2(dx * f[2] - dz * f[0], dx * f[0] + dz * f[2]);
}

char bearing_sector(double b) {
    constexpr double PI = std::numbers::pi;
    double a = std::fmod(b, 2.0 * PI);
    // fmod keeps the sign, so a bearing to the left is moved up by a full turn: minus a quarter
    // turn becomes three quarters and falls in 'l'.
    if (a < 0.0) a += 2.0 * PI;
    // Each sector is a quarter turn wide and centred on its direction. A bearing of exactly an
    // eighth of a turn counts as 'r'.
    if (a < PI / 4.0 || a >= 7.0 * PI / 4.0) return 'f';
    if (a < 3.0 * PI / 4.0) return 'r';
    if (a < 5.0 * PI / 4.0) return 'b';
    return 'l';
}

TickSnapshot TickSnapshot::take(const kro_sim::World& world) {
    TickSnapshot s;
    if (world.race) {
        s.glimlet_shown = true;
        s.glimlet_pos = world.race->glimlet.pos;
    }
    // Positions and facings keep the order of world.players, so a player's index is valid in the
    // snapshot too.
    s.player_pos.reserve(world.players.size());
    s.player_facing.reserve(world.players.size());
    for (const kro_sim::Player& p : world.players) {
        s.player_pos.push_back(vec3d(p.pos));
        s.player_facing.push_back(vec3d(p.fwd));
    }
    s.pellock_pos = vec3d(world.ball_pos);
    s.rammet_pos = {vec3d(world.rammets[0].pos), vec3d(world.rammets[1].pos)};
    return s;
}

std::vector<ClipRequest> event_clips(const kro_sim::Event& event, const kro_sim::World& world,
                                     const TickSnapshot& previous) {
    Clips c{world, previous, {}};
    const auto fields = kro_sim::event_fields(event);
    if (!fields) return {};
    // An absent player becomes an index past the end, which valid refuses, and an absent team
    // becomes 2, which the team > 1 tests refuse. The cases below need no separate test for
    // missing fields.
    const std::size_t player = fields->player.value_or(world.players.size());
    const std::size_t team = fields->team.value_or(2);
    switch (fields->kind) {
        case EventKind::WindUp:
        case EventKind::ShotWindUp:
            c.wind_up(player);
            break;
        case EventKind::Pass: {
            if (!c.valid(player) || c.seeker(player)) break;
            // A volley needs no receiver; an ordinary pass without a valid one shows nothing.
            if (fields->volley) {
                c.add(player, "med_na_ch_volley_hit7fr");
            } else if (fields->other && c.valid(*fields->other)) {
                const Vec3d to = vec3d(world.players[*fields->other].pos);
                c.add(player, fmt::format("med_na_kpch_throw_{}s_qf", c.sector(player, to)));
            }
            break;
        }
        case EventKind::Catch:
            c.catch_clip(player, event.tick);
            break;
        case EventKind::Shot:
            if (c.valid(player) && !c.seeker(player) && fields->hoop && *fields->hoop < world.hoops.size()) {
                const kro_sim::Hoop& h = world.hoops[*fields->hoop];
                c.add(player, fmt::format("med_na_kpch_throw_{}h_qf", c.sector(player, {h.x, h.y, h.z})));
            }
            break;
        case EventKind::BallWon:
            if (!c.valid(player)) break;
            // A save is a catch with the side taken from the ball, but with a fixed s clip instead
            // of the choice by tick.
            if (fields->code == kro_sim::WON_BY_SAVE)
                c.two_way(player, previous.pellock_pos, "med_na_kpch_catch_rs_qf", "med_na_kpch_catch_ls_qf");
            else
                c.catch_clip(player, event.tick);
            break;
        case EventKind::Lunge:
            if (c.valid(player)) c.add(player, "med_na_ch_bsttackle");
            break;
        case EventKind::LungeMiss:
            if (c.valid(player)) c.add(player, "med_na_ch_bsttackle_miss");
            break;
        case EventKind::Tackle: {
            // Both players are checked first, so that a tackle never shows on one side alone.
            if (!c.valid(player) || !fields->other || !c.valid(*fields->other)) break;
            const std::size_t victim = *fields->other;
            if (fields->flag)
                c.add(player, "med_na_ch_bsttackle_end");
            else
                c.two_way(player, vec3d(world.players[victim].pos), "med_na_ch_tackle_r_qf", "med_na_ch_tackle_l_qf");
            // The victim's sector is measured from the victim towards the tackler, so a hit from
            // behind gives the b clip.
            c.add(victim, "med_na_kpch_gethit_" + c.sector(victim, vec3d(world.players[player].pos)));
            break;
        }
        case EventKind::Whiff:
            // The miss is aimed at whoever holds the ball; with no holder there is no side to
            // choose and no clip.
            if (c.valid(player) && world.holder && c.valid(*world.holder))
                c.two_way(player, vec3d(world.players[*world.holder].pos), "med_na_ch_pushmiss_r_qf",
                          "med_na_ch_pushmiss_l_qf");
            break;
        case EventKind::Dodge:
            if (c.valid(player)) c.add(player, "med_na_na_flyroll_c");
            break;
        case EventKind::SeekerEvent: {
            if (!world.race || team > 1) break;
            const std::size_t s = world.teams[team].seeker;
            using K = kro_sim::SeekerEventKind;
            switch (static_cast<K>(fields->code)) {
                case K::Reach:
                    c.add(s, world.teams[team].human ? "sml_na_sk_catchglimlet_na" : "sml_na_sk_flycatch");
                    break;
                case K::Catch:
                    c.add(s, "sml_na_sk_catchglimlet_na");
                    break;
                case K::Attack:
                    // The Seeker with the larger offset barges to the left and the other to the
                    // right. KnockedBack follows the same rule for the side of the hit.
                    c.add(s, c.ahead(team) ? "sml_na_sk_bargeLeft_c" : "sml_na_sk_bargeright_c");
                    break;
                case K::KnockedBack:
                    c.add(s, c.ahead(team) ? "sml_na_sk_gethit_l" : "sml_na_sk_gethit_r");
                    break;
                case K::Stance:
                    if (fields->flag) c.add(s, "sml_na_sk_flycatch");
                    break;
                default:
                    break;
            }
            break;
        }
        case EventKind::Swing:
            // A swing looks at the rammet of the player's own team index and a block at the other
            // one; the mask keeps the index to 0 or 1.
            if (c.valid(player))
                c.two_way(player, vec3d(world.rammets[world.players[player].team & 1].pos), "med_na_bt_hitbg_r1", "med_na_bt_hitbg_l1");
            break;
        case EventKind::RammetHit: {
            if (!c.valid(player) || team > 1) break;
            const std::string s = c.sector(player, vec3d(world.rammets[team].pos));
            switch (world.players[player].role) {
                case Role::Beater:
                    c.add(player, "med_na_bt_gethit_" + s);
                    break;
                case Role::Seeker:
                    // Seekers have two hit clips, so the front, back and right sectors share the
                    // right one.
                    c.add(player, s == "l" ? "sml_na_sk_gethit_l" : "sml_na_sk_gethit_r");
                    break;
                default:
                    c.add(player, "med_na_kpch_gethit_" + s);
                    break;
            }
            break;
        }
        case EventKind::Block:
            if (c.valid(player))
                c.two_way(player, vec3d(world.rammets[1 - (world.players[player].team & 1)].pos), "med_na_bt_hitbg_r2",
                          "med_na_bt_hitbg_l2");
            break;
        default:
            break;
    }
    // A member of a local object is not moved on return by itself; without the move the list would
    // be copied.
    return std::move(c.out);
}

std::string clip_list_text(const std::vector<ClipStep>& steps) {
    std::string out = "[";
    // Two steps read as ["a", "b"] and an empty list as []. Names are not escaped.
    for (std::size_t i = 0; i < steps.size(); ++i) out += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", steps[i].name);
    return out + "]";
}

}  // namespace kro_game
