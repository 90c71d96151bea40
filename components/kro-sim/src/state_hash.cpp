#include <bit>
#include <cmath>
#include <concepts>
#include <cstring>
#include <algorithm>
#include <charconv>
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

// The last text hashed on this thread, kept to build the next one from:
// most values of a tick's text are those of the tick before, at the same
// place. The text is cut into items (the values, and the choices that
// shape the text) and the literal runs between them. An item's text is a
// function of its kind and key alone, so an item whose kind and key match
// keeps its text.
enum class Kind : std::uint8_t { F64, F32, Signed, Unsigned, Name, Quoted, Choice };

struct Item {
    std::uint64_t key;  // a number's bits, an integer, a name's address, a choice
    std::uint32_t gap;  // literal bytes between the item before and this one
    std::uint16_t len;  // the item's text; a choice's: the items that follow from it
    Kind kind;

    std::size_t text_len() const { return kind == Kind::Choice ? 0 : len; }
};

// A value to give a new text: its new key, and where its old text starts
// in the text it is spliced from.
struct Change {
    std::uint64_t key;
    std::uint32_t at;
    std::uint16_t item;
    std::uint16_t old_len;   // the old text's length
    std::uint16_t name_len;  // a name's length
    Kind kind;
};

struct TextMemo {
    static constexpr std::size_t ITEMS = 8192;
    static constexpr std::size_t TEXT = 128 * 1024;
    static constexpr std::size_t SLACK = 32;  // chunked copies run up to 31 bytes on
    static constexpr std::size_t CHANGES = 2048;
    Item items[2][ITEMS] = {};  // items[items_at] describe the last text
    Change changes[CHANGES] = {};
    std::size_t count = 0;   // the last text's items; 0: nothing to build on
    std::size_t length = 0;  // the last text's bytes
    bool whole = false;      // every item of the last text is in `items`
    int items_at = 0;
    int text_at = 0;         // text[text_at] holds the last text
    alignas(64) char text[2][TEXT + SLACK] = {};
};
// All zeros, so no code runs to set it up on a thread's first hash.
thread_local TextMemo text_memo;

// Copies n bytes in whole chunks: up to CHUNK - 1 bytes past the end are
// read and written too.
constexpr std::size_t CHUNK = 32;
[[gnu::always_inline]] inline void copy_chunks(char* to, const char* from, std::size_t n) {
    for (std::size_t i = 0; i < n; i += CHUNK) std::memcpy(to + i, from + i, CHUNK);
}

template <std::floating_point F>
constexpr Kind kind_of() {
    return std::is_same_v<F, double> ? Kind::F64 : Kind::F32;
}
template <std::floating_point F>
std::uint64_t key_of(F v) {
    if constexpr (std::is_same_v<F, double>) return std::bit_cast<std::uint64_t>(v);
    else return std::bit_cast<std::uint32_t>(v);
}
// A name's text is fixed at its address (enumerator names and truth
// values are literals).
std::uint64_t key_of(std::string_view name) { return reinterpret_cast<std::uintptr_t>(name.data()); }
const char* name_at(std::uint64_t key) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(key)); }

// The most bytes a number's or an integer's text takes, and a plain-form
// double's from the lanes.
constexpr std::size_t VALUE_CHARS = text::NUMBER_CHARS;
constexpr std::size_t LANE_CHARS = 32;

// The text of a number or an integer from its kind and key at o
// (VALUE_CHARS bytes of room, written anywhere).
std::size_t value_text(char* o, Kind kind, std::uint64_t key) {
    switch (kind) {
        case Kind::F64: return text::format_number_fast(o, std::bit_cast<double>(key));
        case Kind::F32: return text::format_number_fast(o, std::bit_cast<float>(static_cast<std::uint32_t>(key)));
        case Kind::Signed:
            return static_cast<std::size_t>(std::to_chars(o, o + 24, static_cast<std::int64_t>(key)).ptr - o);
        case Kind::Unsigned: return static_cast<std::size_t>(std::to_chars(o, o + 24, key).ptr - o);
        default: return 0;
    }
}

bool in_lanes(double v) {
    const double a = std::fabs(v);
    return a >= text::LANES_MIN && a < 1e16;
}

// A sink that compares what is written with a text, piece by piece.
struct Compare {
    const char* at;
    const char* end;
    bool same = true;
    void write(std::string_view piece) {
        if (same && static_cast<std::size_t>(end - at) >= piece.size() &&
            std::memcmp(at, piece.data(), piece.size()) == 0)
            at += piece.size();
        else
            same = false;
    }
};

// Eight changes at a time, their doubles formatted at once where the digit
// lanes run.
struct Window {
    alignas(64) char text[text::DIGIT_LANES][64];
    std::size_t len[text::DIGIT_LANES];
    unsigned lanes = 0;  // the changes formatted here
};

void format_window(Window& win, const Change* changes, std::size_t count) {
    constexpr auto LANES = static_cast<std::size_t>(text::DIGIT_LANES);
    double values[LANES];
    char* out[LANES];
    win.lanes = 0;
    if (!text::has_digit_lanes()) return;  // then written in place, one at a time
    for (std::size_t j = 0; j < LANES; ++j) {
        values[j] = 1.0;  // idle lanes
        out[j] = win.text[j];
        if (j >= count || changes[j].kind != Kind::F64) continue;
        const double v = std::bit_cast<double>(changes[j].key);
        if (in_lanes(v)) {
            values[j] = v;
            win.lanes |= 1u << j;
        }
    }
    if (win.lanes != 0) text::format_plain_lanes(values, out, win.len);
}

// Copies `from` into `to` with the changed items' texts put in place of
// their old ones; the items take their new keys and lengths. Each window
// of changes is formatted one window ahead of its copy, so its texts are
// settled in memory when they are read. Returns the length.
std::size_t splice(const char* from_text, std::size_t from_len, char* to, Item* items, const Change* changes,
                   std::size_t n) {
    constexpr auto LANES = static_cast<std::size_t>(text::DIGIT_LANES);
    std::size_t from = 0;  // copied up to here
    std::size_t at = 0;    // written up to here
    Window windows[2];
    if (n != 0) format_window(windows[0], changes, std::min(n, LANES));
    for (std::size_t w = 0, k = 0; w < n; w += LANES, k ^= 1) {
        if (w + LANES < n) format_window(windows[k ^ 1], changes + w + LANES, std::min(n - w - LANES, LANES));
        const Window& win = windows[k];
        const std::size_t count = std::min(n - w, LANES);
        for (std::size_t j = 0; j < count; ++j) {
            const Change& c = changes[w + j];
            copy_chunks(to + at, from_text + from, c.at - from);
            at += c.at - from;
            std::size_t len;
            if ((win.lanes >> j) & 1u) {
                len = win.len[j];
                copy_chunks(to + at, win.text[j], len);
            } else if (c.kind == Kind::Name) {
                len = c.name_len;
                std::memcpy(to + at, name_at(c.key), len);
            } else {
                len = value_text(to + at, c.kind, c.key);
            }
            from = c.at + c.old_len;
            at += len;
            Item& e = items[c.item];
            e.key = c.key;
            e.len = static_cast<std::uint16_t>(len);
        }
    }
    copy_chunks(to + at, from_text + from, from_len - from);
    return at + (from_len - from);
}

// The hooks of a sink that takes every number and integer as a kind and a
// key (`Derived::value`).
template <class Derived>
struct ValueHooks {
    static constexpr bool ITEMS = true;
    template <std::floating_point F>
    void number(F v) {
        static_cast<Derived&>(*this).value(kind_of<F>(), key_of(v), 0);
    }
    template <std::integral I>
    void integer(I v) {
        static_cast<Derived&>(*this).value(std::is_signed_v<I> ? Kind::Signed : Kind::Unsigned,
                                           static_cast<std::uint64_t>(v), 0);
    }
};

// The first walk: compares the state's items with the last text's and
// lists the values that changed. `same_shape()` is false when a choice,
// a quoted text or the number of items differs, or too much changed.
class Check : public ValueHooks<Check> {
public:
    explicit Check(TextMemo& m)
        : items_(m.items[m.items_at]), count_(m.count), old_(m.text[m.text_at]), changes_(m.changes) {}

    void write(std::string_view) {}
    void name(std::string_view s) { value(Kind::Name, key_of(s), s.size()); }
    void quoted(std::string_view s) {
        if (!next(Kind::Quoted)) return;
        const Item& e = items_[i_ - 1];
        Compare old{old_ + cursor_, old_ + cursor_ + e.len};
        text::write_quoted(old, s);
        if (!old.same || old.at != old.end) broken_ = true;
        cursor_ += e.len;
    }
    void choice(std::uint64_t c) {
        if (next(Kind::Choice) && items_[i_ - 1].key != c) broken_ = true;
    }
    void end_choice() {}

    bool same_shape() const { return !broken_ && i_ == count_; }
    std::size_t change_count() const { return changed_; }
    // How much longer the text can grow with the changes.
    std::size_t growth() const { return growth_; }

private:
    friend ValueHooks<Check>;
    // Moves to the next item, which must be of this kind.
    [[gnu::always_inline]] bool next(Kind k) {
        if (i_ == count_ || items_[i_].kind != k) [[unlikely]] {
            broken_ = true;
            return false;
        }
        cursor_ += items_[i_++].gap;
        return true;
    }
    [[gnu::always_inline]] void value(Kind k, std::uint64_t key, std::size_t name_len) {
        if (!next(k)) [[unlikely]]
            return;
        const Item& e = items_[i_ - 1];
        if (e.key != key || (k == Kind::Name && e.len != name_len)) [[unlikely]]
            note(e, key, name_len);
        cursor_ += e.len;
    }
    [[gnu::always_inline]] void note(const Item& e, std::uint64_t key, std::size_t name_len) {
        if (changed_ == TextMemo::CHANGES || name_len > 0xffff) {
            broken_ = true;
            return;
        }
        changes_[changed_++] = {key,    static_cast<std::uint32_t>(cursor_), static_cast<std::uint16_t>(i_ - 1),
                                e.len,  static_cast<std::uint16_t>(name_len),        e.kind};
        growth_ += (e.kind == Kind::Name ? name_len : VALUE_CHARS) - std::min<std::size_t>(e.len, VALUE_CHARS);
    }

    const Item* items_;
    std::size_t count_;
    const char* old_;
    Change* changes_;
    std::size_t i_ = 0;
    std::size_t cursor_ = 0;  // in the last text: the end of the item before
    bool broken_ = false;
    std::size_t changed_ = 0;
    std::size_t growth_ = 0;
};

// The text built afresh into the other text buffer, with new items. An
// item whose kind and key are those of the old item at its place keeps
// its text. Places follow the choices: a choice's items pair with the old
// choice's items, and the items after it with those after the old one,
// however many either had. Where the digit lanes run, the doubles that are
// not kept are left as holes, formatted eight at a time when the text is
// spliced into the first buffer (`finish`).
class Rebuild : public ValueHooks<Rebuild> {
public:
    explicit Rebuild(TextMemo& m)
        : memo_(m), old_(m.items[m.items_at]), new_(m.items[m.items_at ^ 1]), old_count_(m.count),
          old_text_(m.text[m.text_at]), out_(m.text[m.text_at ^ 1]), holes_(m.changes) {}

    void write(std::string_view s) {
        if (!room(s.size())) [[unlikely]]
            return;
        copy_any(out_ + at_, s.data(), s.size());
        at_ += s.size();
    }
    void name(std::string_view s) {
        if (s.size() > 0xffff) [[unlikely]] {
            limit_items();  // too long for an item: later places are unknown
            return write(s);
        }
        value(Kind::Name, key_of(s), s.size());
    }
    void quoted(std::string_view s) {
        const std::size_t i = n_;
        Item* e = take(Kind::Quoted, 0, 0, nullptr);
        const std::size_t start = at_, gap = at_ - end_;
        text::write_quoted(*this, s);
        if (e == nullptr) return;
        if (at_ - start > 0xffff) [[unlikely]] {
            kept_ = std::min(kept_, i);
            whole_ = false;
        }
        *e = {0, static_cast<std::uint32_t>(gap), static_cast<std::uint16_t>(at_ - start), Kind::Quoted};
        end_ = at_;
    }
    void choice(std::uint64_t c) {
        const std::size_t i = n_;
        Item* e = take(Kind::Choice, c, 0, nullptr);
        // The old choice's items, if there is one here.
        std::size_t inner = oi_;
        if (paired_choice_) inner = std::min(limit(), oi_ + paired_span_);
        if (depth_ < MAX_DEPTH) scopes_[depth_] = {i, inner};
        ++depth_;
        if (e != nullptr) *e = {c, static_cast<std::uint32_t>(at_ - end_), 0, Kind::Choice};
        end_ = at_;
    }
    void end_choice() {
        --depth_;
        if (depth_ >= MAX_DEPTH) return;
        const Scope s = scopes_[depth_];
        if (s.item < TextMemo::ITEMS) new_[s.item].len = static_cast<std::uint16_t>(std::min(n_ - s.item - 1, TextMemo::ITEMS));
        skip_old(s.old_end);
    }

    // Fills the holes and makes the new text and items the memo's; false
    // when the text does not fit.
    bool finish() {
        if (!fits_ || at_ + holes_count_ * LANE_CHARS + VALUE_CHARS > TextMemo::TEXT) return false;
        TextMemo& m = memo_;
        m.items_at ^= 1;
        m.count = std::min({n_, TextMemo::ITEMS, kept_});
        m.whole = whole_ && n_ <= TextMemo::ITEMS;
        if (holes_count_ == 0) {
            m.text_at ^= 1;
            m.length = at_;
        } else {
            m.length = splice(out_, at_, m.text[m.text_at], new_, holes_, holes_count_);
        }
        return true;
    }

private:
    friend ValueHooks<Rebuild>;
    static constexpr std::size_t MAX_DEPTH = 64;
    struct Scope {
        std::size_t item;     // the choice's item
        std::size_t old_end;  // the end of the old choice's items
    };

    static void copy_any(char* to, const char* from, std::size_t n) {
        if (n <= 32) fnv::copy_short(to, from, n);
        else std::memcpy(to, from, n);
    }
    bool room(std::size_t n) {
        if (at_ + n + VALUE_CHARS > TextMemo::TEXT) fits_ = false;
        return fits_;
    }
    void limit_items() {
        kept_ = std::min(kept_, n_);
        whole_ = false;
    }
    std::size_t limit() const {
        if (depth_ == 0) return old_count_;
        return scopes_[std::min(depth_, MAX_DEPTH) - 1].old_end;
    }
    // Passes over old items up to `to`, keeping track of where their texts lie.
    void skip_old(std::size_t to) {
        for (; oi_ < to; ++oi_) old_end_ += old_[oi_].gap + old_[oi_].text_len();
    }
    // The slot of the next new item (null past the items kept), paired with
    // the next old item within the current choice's: `*old_at` gets where
    // the old text lies when kind and key match.
    Item* take(Kind k, std::uint64_t key, std::size_t name_len, std::size_t* old_at) {
        const std::size_t i = n_++;
        paired_choice_ = false;
        if (oi_ < limit()) {
            const Item& o = old_[oi_++];
            const std::size_t start = old_end_ + o.gap;
            old_end_ = start + o.text_len();
            if (k == Kind::Choice && o.kind == Kind::Choice) {
                paired_choice_ = true;
                paired_span_ = o.len;
            } else if (old_at != nullptr && o.kind == k && o.key == key && (k != Kind::Name || o.len == name_len)) {
                *old_at = start;
                kept_len_ = o.len;
            }
        }
        return i < TextMemo::ITEMS ? &new_[i] : nullptr;
    }
    void value(Kind k, std::uint64_t key, std::size_t name_len) {
        std::size_t old_at = SIZE_MAX;
        Item* e = take(k, key, name_len, &old_at);
        if (!room(name_len)) return;
        std::size_t len;
        if (old_at != SIZE_MAX) {
            len = kept_len_;
            copy_any(out_ + at_, old_text_ + old_at, len);
        } else if (e != nullptr && k == Kind::F64 && holes_count_ < TextMemo::CHANGES && text::has_digit_lanes() &&
                   in_lanes(std::bit_cast<double>(key))) {
            holes_[holes_count_++] = {key, static_cast<std::uint32_t>(at_), static_cast<std::uint16_t>(n_ - 1), 0, 0, k};
            len = 0;
        } else if (k == Kind::Name) {
            std::memcpy(out_ + at_, name_at(key), name_len);
            len = name_len;
        } else {
            len = value_text(out_ + at_, k, key);
        }
        if (e != nullptr) *e = {key, static_cast<std::uint32_t>(at_ - end_), static_cast<std::uint16_t>(len), k};
        at_ += len;
        end_ = at_;
    }

    TextMemo& memo_;
    const Item* old_;
    Item* new_;
    std::size_t old_count_;
    const char* old_text_;
    char* out_;
    Change* holes_;
    std::size_t holes_count_ = 0;
    std::size_t n_ = 0;        // new items so far
    std::size_t oi_ = 0;       // old items passed
    std::size_t old_end_ = 0;  // the end of the last passed old item's text
    std::size_t at_ = 0;       // bytes written
    std::size_t end_ = 0;      // the end of the last new item's text
    std::size_t kept_len_ = 0;
    bool paired_choice_ = false;
    std::size_t paired_span_ = 0;
    Scope scopes_[MAX_DEPTH] = {};
    std::size_t depth_ = 0;
    std::size_t kept_ = TextMemo::ITEMS;  // items whose texts' places are known
    bool fits_ = true;
    bool whole_ = true;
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
    text::write_choice(out, w.formotions ? 1 : 0);
    if (!w.formotions) {
        out.write("None");
    } else {
        out.write("Some([");
        write_formation(out, (*w.formotions)[0]);
        out.write(", ");
        write_formation(out, (*w.formotions)[1]);
        out.write("])");
    }
    text::end_choice(out);
    out.write(" ");
    text::write_choice(out, w.race ? 1 : 0);
    if (!w.race) {
        out.write("None");
    } else {
        out.write("Some(");
        write_race(out, *w.race);
        out.write(")");
    }
    text::end_choice(out);
}

}  // namespace

std::uint64_t World::state_hash() const {
    TextMemo& m = text_memo;
    if (m.count != 0 && m.whole) {
        Check check(m);
        write_state(check, *this);
        if (check.same_shape() && m.length + check.growth() + VALUE_CHARS <= TextMemo::TEXT) {
            const int to = m.text_at ^ 1;
            m.length = splice(m.text[m.text_at], m.length, m.text[to], m.items[m.items_at], m.changes,
                              check.change_count());
            m.text_at = to;
            return fnv::update(fnv::OFFSET_BASIS, reinterpret_cast<const unsigned char*>(m.text[to]), m.length);
        }
    }
    Rebuild rebuild(m);
    write_state(rebuild, *this);
    if (!rebuild.finish()) {
        m.count = 0;
        // Too long to keep: hashed as it is written.
        fnv::Sink sink;
        write_state(sink, *this);
        return sink.finish();
    }
    return fnv::update(fnv::OFFSET_BASIS, reinterpret_cast<const unsigned char*>(m.text[m.text_at]), m.length);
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
