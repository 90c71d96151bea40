#include <string>

#include "kro_sim/world.hpp"
#include "state_text.hpp"

namespace kro_sim {

// Field walks of the records declared without a field list.
static std::string_view type_name(const Rand&) { return "Rand"; }
template <class V>
static void describe(const Rand& r, V&& visit) {
    visit("state", r.state);
}

static std::string_view type_name(const Waypoint&) { return "Waypoint"; }
template <class V>
static void describe(const Waypoint& w, V&& visit) {
    visit("time", w.time);
    visit("pos", w.pos);
    visit("vel", w.vel);
    visit("heading", w.heading);
    visit("flags", w.flags);
}

static std::string_view type_name(const Formotion&) { return "Formotion"; }
template <class V>
static void describe(const Formotion& f, V&& visit) {
    visit("name", f.name);
    visit("flags", f.flags);
    visit("timesteps", f.timesteps);
    visit("ppartner", f.ppartner);
    visit("defend", f.defend);
    visit("lpair", f.lpair);
    visit("waypoints", f.waypoints);
}

static std::string_view type_name(const Frame&) { return "Frame"; }
template <class V>
static void describe(const Frame& f, V&& visit) {
    visit("cap", f.cap);
    visit("pos", f.pos);
    visit("vel", f.vel);
}

static std::string_view type_name(const Slot&) { return "Slot"; }
template <class V>
static void describe(const Slot& s, V&& visit) {
    visit("active", s.active);
    visit("side", s.side);
    visit("player", s.player);
    visit("reference", s.reference);
    visit("done", s.done);
    visit("formotion", s.formotion);
    visit("waypoint", s.waypoint);
    visit("tick", s.tick);
    visit("seg_start", s.seg_start);
    visit("seg_end", s.seg_end);
    visit("n", s.n);
    visit("a", s.a);
    visit("b", s.b);
    visit("start", s.start);
    visit("end", s.end);
    visit("frame", s.frame);
    visit("trail", s.trail);
}

static std::string_view type_name(const Runner&) { return "Runner"; }
template <class V>
static void describe(const Runner& r, V&& visit) {
    visit("slot", r.slot);
    visit("cap", r.cap);
    visit("turn", r.turn);
}

namespace {

struct HashSink {
    std::uint64_t state = 0xcbf29ce484222325ull;
    void write(std::string_view s) {
        for (const char c : s) {
            state ^= static_cast<unsigned char>(c);
            state *= 0x100000001b3ull;
        }
    }
};

struct StringSink {
    std::string text;
    void write(std::string_view s) { text.append(s); }
};

template <class Sink>
void write_formation(Sink& out, const FormationSide& side) {
    text::write_tuple(out, side.state, side.next, side.holder, side.slots);
}

template <class Sink>
void write_race(Sink& out, const Race& race) {
    text::write_tuple(out, race.glimlet, race.seekers, race.glimlet_ticks, race.clock, race.brains, race.winner);
}

template <class Sink>
void write_state(Sink& out, const World& w) {
    using text::write;
    using text::write_tuple;
    write(out, w.tick);
    out.write(" ");
    write(out, w.rand);
    out.write(" ");
    write(out, w.players);
    out.write(" ");
    write(out, w.teams);
    out.write(" ");
    write_tuple(out, w.holder, w.possession, w.ball_pos, w.ball_vel, w.flight, w.over);
    out.write(" ");
    write_tuple(out, w.pickup_armed, w.keeper_drift, w.weave_angle, w.block_side, w.seeker_params);
    out.write(" ");
    write(out, w.rammets);
    out.write(" ");
    write(out, w.power_bar);
    out.write(" ");
    write(out, w.kick_off);
    out.write(" ");
    write_tuple(out, w.challenge_dir, w.defence_count, w.challenge_point);
    out.write(" ");
    write_tuple(out, w.height_graph.phase, w.height_graph.phase_vel);
    out.write(" ");
    if (!w.formotions) {
        out.write("None");
    } else {
        out.write("Some([");
        write_formation(out, (*w.formotions)[0]);
        out.write(", ");
        write_formation(out, (*w.formotions)[1]);
        out.write("])");
    }
    out.write(" ");
    if (!w.race) {
        out.write("None");
    } else {
        out.write("Some(");
        write_race(out, *w.race);
        out.write(")");
    }
}

}  // namespace

std::uint64_t World::state_hash() const {
    HashSink sink;
    write_state(sink, *this);
    return sink.state;
}

std::string World::state_text() const {
    StringSink sink;
    write_state(sink, *this);
    return std::move(sink.text);
}

std::uint64_t fnv1a64(std::string_view text) {
    HashSink sink;
    sink.write(text);
    return sink.state;
}

std::string number_text(double v) {
    StringSink sink;
    text::write_number(sink, v);
    return std::move(sink.text);
}

std::string number_text(float v) {
    StringSink sink;
    text::write_number(sink, v);
    return std::move(sink.text);
}

}  // namespace kro_sim
