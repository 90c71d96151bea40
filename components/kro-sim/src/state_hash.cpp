#include <bit>
#include <cmath>
#include <concepts>
#include <cstring>
#include <string>

#include "kro_sim/world.hpp"
#include "fnv.hpp"
#include "number_lanes.hpp"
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

// The texts of the numbers of the last hash taken on this thread, by their
// place in the text. A number's text is a function of its bits and width
// alone, so an entry whose key matches is always right; most numbers of a
// tick's text sit where they were the tick before, with the same value.
struct NumberMemo {
    struct alignas(64) Entry {
        std::uint64_t key = 0;
        std::uint8_t len = 0;  // 0: none remembered
        char text[55] = {};    // written anywhere in; copied whole: the first COPIED bytes
    };
    static constexpr std::size_t SIZE = 4096;
    static constexpr std::size_t COPIED = 32;
    Entry entries[SIZE];
    static_assert(sizeof Entry::text >= text::NUMBER_CHARS);
};
thread_local NumberMemo number_memo;

// The key of a finite number: an f64's bits, or an f32's bits inside a NaN
// pattern no finite f64 has.
inline std::uint64_t number_key(double v) { return std::bit_cast<std::uint64_t>(v); }
inline std::uint64_t number_key(float v) { return 0x7ff9000000000000ull | std::bit_cast<std::uint32_t>(v); }

// The first walk of the state: finds the numbers whose remembered text is
// not theirs and writes their texts into the memo, the plain-form doubles
// eight at a time.
class MemoRefresh {
public:
    static constexpr bool NUMBERS_ONLY = true;
    void write(std::string_view) {}

    template <std::floating_point F>
    void number(F v) {
        if (!std::isfinite(v) || numbers_ == NumberMemo::SIZE) [[unlikely]]
            return;  // written directly, as in the second walk
        NumberMemo::Entry& e = memo_[numbers_++];
        const std::uint64_t key = number_key(v);
        if (e.key == key && e.len != 0) return;
        e.key = key;
        if constexpr (std::is_same_v<F, double>) {
            const double a = std::fabs(v);
            if (a >= text::LANES_MIN && a < 1e16) {
                values_[pending_] = v;
                entries_[pending_] = &e;
                if (++pending_ == text::DIGIT_LANES) flush();
                return;
            }
        }
        remember(e, text::format_number_fast(e.text, v));
    }

    // Formats what is still pending.
    void finish() {
        for (std::size_t j = 0; j < pending_; ++j)
            remember(*entries_[j], text::format_number_fast(entries_[j]->text, values_[j]));
        pending_ = 0;
    }

private:
    static void remember(NumberMemo::Entry& e, std::size_t n) {
        e.len = n <= NumberMemo::COPIED ? static_cast<std::uint8_t>(n) : 0;
    }

    void flush() {
        char* out[text::DIGIT_LANES];
        for (int j = 0; j < text::DIGIT_LANES; ++j) out[j] = entries_[j]->text;
        std::size_t len[text::DIGIT_LANES];
        text::format_plain_lanes(values_, out, len);
        for (int j = 0; j < text::DIGIT_LANES; ++j) remember(*entries_[j], len[j]);
        pending_ = 0;
    }

    NumberMemo::Entry* memo_ = number_memo.entries;
    std::size_t numbers_ = 0;
    double values_[text::DIGIT_LANES] = {};
    NumberMemo::Entry* entries_[text::DIGIT_LANES] = {};
    std::size_t pending_ = 0;
};

// The second walk: the text hashed, each number's text copied whole from
// the memo the first walk brought up to date (a fixed-size copy, only its
// length counts).
struct HashSink : fnv::Sink {
    const NumberMemo::Entry* memo = number_memo.entries;
    std::size_t numbers = 0;

    template <std::floating_point F>
    void number(F v) {
        static_assert(text::NUMBER_CHARS <= ROOM && NumberMemo::COPIED <= ROOM);
        char* out = reinterpret_cast<char*>(room());
        if (!std::isfinite(v) || numbers == NumberMemo::SIZE) [[unlikely]]
            return commit(text::format_number(out, v));
        const NumberMemo::Entry& e = memo[numbers++];
        if (e.len == 0) [[unlikely]]
            return commit(text::format_number_fast(out, v));
        std::memcpy(out, e.text, NumberMemo::COPIED);
        commit(e.len);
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
    MemoRefresh refresh;
    write_state(refresh, *this);
    refresh.finish();
    HashSink sink;
    write_state(sink, *this);
    return sink.finish();
}

std::string World::state_text() const {
    StringSink sink;
    write_state(sink, *this);
    return std::move(sink.text);
}

std::uint64_t fnv1a64(std::string_view text) {
    return fnv::update_bytewise(fnv::OFFSET_BASIS, reinterpret_cast<const unsigned char*>(text.data()), text.size());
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
