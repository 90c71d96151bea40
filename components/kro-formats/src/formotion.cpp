/*
 * Reads a UTF-8 text of formotion blocks and transfer lists into a FormotionDb and answers lookups
 * in it. The text is first cut into tokens; parse and the block readers then share one cursor,
 * Tokens::at, so each reader starts where the last one stopped and consumes its own closing brace.
 * The first error ends the parse, and no partial database is returned. Duplicate names, waypoint
 * times and transfer list entries are checked only after the last token, so a transfer list may
 * stand before the formotions it names.
 */
#include "kro_formats/formotion.hpp"

#include <unordered_set>
#include <variant>

#include "kro_formats/text_helpers.hpp"
#include "reader_support.hpp"

namespace kro_formats {

namespace {

using text::ascii_iequals;
using text::record_number;

// The white space of this format: nothing but these four.
constexpr std::string_view SPACE_TAB_LF_CR = " \t\n\r";
// Characters that are tokens of their own.
constexpr std::string_view DELIMITERS = "=};{>";
// Floats in the usual decimal notation, the words inf and nan accepted.
constexpr text::NumberGrammar FLOAT_GRAMMAR{};

std::string vec3(const std::array<float, 3>& v) {
    return fmt::format("[{}, {}, {}]", record_number(v[0]), record_number(v[1]), record_number(v[2]));
}

// Cuts at white space first, then around the delimiters inside each part. The character < is not a
// delimiter and stays with its word, so "<Version=3>" becomes "<Version", "=", "3", ">". The
// tokens are views into text, which must outlive them.
std::vector<std::string_view> tokenize(std::string_view text) {
    std::vector<std::string_view> tokens;
    for (std::string_view part : text::split_at_any_of(text, SPACE_TAB_LF_CR)) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (DELIMITERS.find(part[i]) == std::string_view::npos) continue;
            // Adjacent delimiters leave nothing between them, and this test keeps empty tokens out
            // of the list.
            if (i > start) tokens.push_back(part.substr(start, i - start));
            tokens.push_back(part.substr(i, 1));
            start = i + 1;
        }
        if (start < part.size()) tokens.push_back(part.substr(start));
    }
    return tokens;
}

template <class T>
using Read = std::expected<T, std::string>;

// What read_key found: the end of a block, a block word left unread
// (upper case), or a key (lower case) with its equals sign read.
struct BlockEnd {};
struct BlockWord {
    std::string word;
};
struct Key {
    std::string key;
};
using KeyRead = std::variant<BlockEnd, BlockWord, Key>;

struct Tokens {
    std::vector<std::string_view> items;
    std::size_t at = 0;

    bool done() const { return at >= items.size(); }

    // The end of the input is an error here, so only a caller that may stop between blocks asks
    // done() first.
    Read<std::string_view> next() {
        if (done()) return std::unexpected(std::string("unexpected end of file"));
        return items[at++];
    }
    // The token is consumed even when it does not match; that does no harm, as callers give up on
    // the error.
    Read<std::monostate> expect(char c) {
        KRO_READ_TRY(t, next());
        if (t.size() != 1 || t[0] != c) return std::unexpected(fmt::format("expected {}, found {}", c, t));
        return std::monostate{};
    }
    Read<std::int32_t> read_int() {
        KRO_READ_TRY(t, next());
        const auto v = text::parse_i32_word(t, true);
        if (!v) return std::unexpected(fmt::format("not an integer: {}", t));
        return *v;
    }
    Read<float> read_float() {
        KRO_READ_TRY(t, next());
        const auto v = text::parse_f32_word(t, FLOAT_GRAMMAR);
        if (!v) return std::unexpected(fmt::format("not a number: {}", t));
        return *v;
    }
    Read<std::array<float, 3>> read_float3() {
        std::array<float, 3> v{};
        for (float& x : v) {
            KRO_READ_TRY(f, read_float());
            x = f;
        }
        return v;
    }
    // Sorts the next token into the three cases of KeyRead. "Pos =" gives Key "pos" with the
    // cursor on the first value, while "<WayPoint" gives BlockWord "<WAYPOINT" with the cursor
    // still on that word.
    Read<KeyRead> read_key() {
        KRO_READ_TRY(t, next());
        if (t == "}") return KeyRead{BlockEnd{}};
        if (t.starts_with('<')) {
            // Stepping back leaves the word for the block's own reader, which begins by skipping
            // it.
            --at;
            return KeyRead{BlockWord{text::ascii_upper(t)}};
        }
        KRO_READ_CHECK(expect('='));
        return KeyRead{Key{text::ascii_lower(t)}};
    }
};

// The key as read_key returned it, for messages.
std::string key_text(const KeyRead& k) {
    // Must not be called for a BlockEnd, for which std::get would throw; both callers return on
    // BlockEnd before they build a message.
    if (const auto* w = std::get_if<BlockWord>(&k)) return w->word;
    return std::get<Key>(k).key;
}

// Expects the cursor on the block word itself, as read_key leaves it. Keys may come in any order,
// a repeated key overwrites the earlier value, and an absent one keeps the default of Waypoint.
Read<Waypoint> read_waypoint(Tokens& t) {
    KRO_READ_CHECK(t.next());  // the block word
    KRO_READ_CHECK(t.expect('>'));
    KRO_READ_CHECK(t.expect('{'));
    Waypoint w;
    for (;;) {
        KRO_READ_TRY(k, t.read_key());
        if (std::holds_alternative<BlockEnd>(k)) return w;
        const auto* key = std::get_if<Key>(&k);
        // A nested block word gives an empty name, which matches no key and so ends in the error
        // branch below.
        const std::string name = key ? key->key : std::string();
        if (name == "time") {
            KRO_READ_TRY(v, t.read_float());
            w.time = v;
        } else if (name == "pos" || name == "vel" || name == "heading") {
            KRO_READ_TRY(v, t.read_float3());
            (name == "pos" ? w.pos : name == "vel" ? w.vel : w.heading) = v;
        } else if (name == "flags") {
            KRO_READ_TRY(v, t.read_int());
            w.flags = v;
        } else {
            return std::unexpected(fmt::format("unknown waypoint key {}", key_text(k)));
        }
        // Every waypoint value needs its semicolon, the last one too. Fields of the enclosing
        // formotion have none.
        KRO_READ_CHECK(t.expect(';'));
    }
}

// Unlike read_waypoint, this starts after the block word, which parse has already consumed.
Read<Formotion> read_formotion(Tokens& t) {
    KRO_READ_CHECK(t.expect('>'));
    KRO_READ_CHECK(t.expect('{'));
    Formotion f;
    for (;;) {
        KRO_READ_TRY(k, t.read_key());
        if (std::holds_alternative<BlockEnd>(k)) return f;
        // Any other block word falls through with an empty name and is reported as an unknown key.
        if (const auto* w = std::get_if<BlockWord>(&k); w && w->word == "<WAYPOINT") {
            KRO_READ_TRY(wp, read_waypoint(t));
            f.waypoints.push_back(wp);
            continue;
        }
        const auto* key = std::get_if<Key>(&k);
        const std::string name = key ? key->key : std::string();
        // The integer fields differ only in where the value goes, so the name selects a target in
        // f, and null means it is not one of them.
        std::int32_t* int_field = name == "flags"       ? &f.flags
                                  : name == "timesteps" ? &f.timesteps
                                  : name == "defend"    ? &f.defend
                                  : name == "lpair"     ? &f.lpair
                                                        : nullptr;
        if (name == "name") {
            // A name is a single token, so it cannot contain white space or a delimiter.
            KRO_READ_TRY(v, t.next());
            f.name = std::string(v);
        } else if (int_field) {
            KRO_READ_TRY(v, t.read_int());
            *int_field = v;
        } else if (name == "ppartner") {
            KRO_READ_TRY(v, t.next());
            // NULL counts only in upper case here, and it also clears a partner set by an earlier
            // ppartner key.
            if (v == "NULL") f.ppartner.reset();
            else f.ppartner = std::string(v);
        } else {
            return std::unexpected(fmt::format("unknown formotion key {}", key_text(k)));
        }
    }
}

// Accepts the form "= eFT_state > { formotions = a b NULL }", with the cursor just past the block
// word.
Read<TransferList> read_transfer_list(Tokens& t) {
    KRO_READ_CHECK(t.expect('='));
    KRO_READ_TRY(state, t.next());
    // The prefix must match in case, but the state behind it is compared without case and stored
    // as the file spells it.
    if (!state.starts_with("eFT_")) return std::unexpected(fmt::format("bad state {}", state));
    state.remove_prefix(4);
    bool known = false;
    for (std::string_view s : FORMOTION_STATES) known = known || ascii_iequals(s, state);
    if (!known) return std::unexpected(fmt::format("unknown state {}", state));
    KRO_READ_CHECK(t.expect('>'));
    KRO_READ_CHECK(t.expect('{'));
    KRO_READ_TRY(k, t.read_key());
    const auto* key = std::get_if<Key>(&k);
    if (!key || key->key != "formotions") return std::unexpected(std::string("transfer list without formotions"));
    TransferList list{std::string(state), {}};
    for (;;) {
        KRO_READ_TRY(name, t.next());
        // Only this word ends the names; a list without entries is just NULL.
        if (name == "NULL") break;
        list.formotions.emplace_back(name);
    }
    KRO_READ_CHECK(t.expect('}'));
    return list;
}

std::string times_text(const Formotion& f) {
    std::string out = "[";
    for (std::size_t i = 0; i < f.waypoints.size(); ++i) {
        if (i) out += ", ";
        out += record_number(f.waypoints[i].time);
    }
    return out + "]";
}

// Requires at least one waypoint and strictly rising times above 0 and up to 1: 0.25, 0.5, 1
// passes, while 0, 1 and 0.5, 0.5 fail. The negated comparisons also reject NaN, for which every
// comparison is false.
bool times_valid(const Formotion& f) {
    if (f.waypoints.empty() || !(f.waypoints.front().time > 0) || f.waypoints.back().time > 1) return false;
    for (std::size_t i = 1; i < f.waypoints.size(); ++i)
        if (!(f.waypoints[i].time > f.waypoints[i - 1].time)) return false;
    return true;
}

}  // namespace

std::string Waypoint::to_string() const {
    return fmt::format("Waypoint {{ time: {}, pos: {}, vel: {}, heading: {}, flags: {} }}", record_number(time),
                       vec3(pos), vec3(vel), vec3(heading), flags);
}

std::string Formotion::to_string() const {
    std::string wps = "[";
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        if (i) wps += ", ";
        wps += waypoints[i].to_string();
    }
    wps += "]";
    return fmt::format(
        "Formotion {{ name: {}, flags: {}, timesteps: {}, ppartner: {}, defend: {}, lpair: {}, waypoints: {} }}",
        text::record_text(name), flags, timesteps,
        ppartner ? "Some(" + text::record_text(*ppartner) + ")" : std::string("None"), defend, lpair, wps);
}

// The pointer leads into formotions and is good only until that vector changes. In a parsed
// database at most one name can match.
const Formotion* FormotionDb::formotion(std::string_view name) const {
    for (const auto& f : formotions)
        if (ascii_iequals(f.name, name)) return &f;
    return nullptr;
}

// The index counts in the order of FORMOTION_STATES. Null means either an index past its end or a
// state without a list; of two lists for one state, the first is returned.
const TransferList* FormotionDb::transfer_list(std::size_t index) const {
    if (index >= FORMOTION_STATES.size()) return nullptr;
    for (const auto& l : transfer_lists)
        if (ascii_iequals(l.state, FORMOTION_STATES[index])) return &l;
    return nullptr;
}

namespace formotion {

std::expected<FormotionDb, std::string> parse(Bytes bytes) {
    KRO_READ_TRY(text, text::utf8_text(bytes));
    Tokens t{tokenize(text)};
    FormotionDb db;
    while (!t.done()) {
        KRO_READ_TRY(word, t.next());
        const std::string upper = text::ascii_upper(word);
        // Block words are compared in upper case, so the file may use any. A second version block
        // replaces the first.
        if (upper == "<VERSION") {
            KRO_READ_CHECK(t.expect('='));
            KRO_READ_TRY(v, t.read_int());
            KRO_READ_CHECK(t.expect('>'));
            db.version = v;
        } else if (upper == "<FORMOTION") {
            KRO_READ_TRY(f, read_formotion(t));
            db.formotions.push_back(std::move(f));
        } else if (upper == "<TRANSFERLIST") {
            KRO_READ_TRY(l, read_transfer_list(t));
            db.transfer_lists.push_back(std::move(l));
        } else {
            return std::unexpected(fmt::format("unexpected {}", upper));
        }
    }

    // Names compared without ASCII case, through their lower-cased form.
    std::unordered_set<std::string> names;
    for (const Formotion& f : db.formotions) {
        // The insertion fails if the lowered name is already there, so "Alpha" and "ALPHA" count
        // as the same formotion.
        if (!names.insert(text::ascii_lower(f.name)).second)
            return std::unexpected(fmt::format("formotion {} twice", f.name));
        if (!times_valid(f)) return std::unexpected(fmt::format("formotion {}: waypoint times {}", f.name, times_text(f)));
    }
    // This needs the full set of names, hence a loop of its own after the one that fills it.
    for (const auto& list : db.transfer_lists)
        for (const auto& name : list.formotions)
            if (!names.contains(text::ascii_lower(name)))
                return std::unexpected(fmt::format("transfer list {} names unknown formotion {}", list.state, name));
    return db;
}

}  // namespace formotion

}  // namespace kro_formats
