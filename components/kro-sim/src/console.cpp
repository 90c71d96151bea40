/*
 * Keeps a table of named settings, fills it with defaults and changes it from console lines.
 * Console::create makes one entry per ENTRY_DEFS row at the same position, so entries, index,
 * patterns and records all refer to a setting by that row number. A script passes through
 * run_script to set, which finds the row, splits the value into words, parses each word by its
 * kind and then stores the result in one or both of the entry's two lists. A call to set that
 * fails returns a ConsoleError and leaves the stored values as they were.
 */
#include "kro_sim/console.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "kro_formats/cli.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"

namespace kro_sim {
namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty name gives one empty segment.
// Console::create and Console::find both split with it, so a name and a pattern can be compared
// segment by segment.
std::vector<std::string> split_at_dots(const std::string& name) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        if (dot == std::string::npos) {
            out.push_back(name.substr(start));
            return out;
        }
        out.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
}

// Scripts are read as Latin-1, so a UTF-8 word of a pack's script (a
// full-width digit) arrives as one character per byte. When those bytes are
// UTF-8 with a character past ASCII, they are the word as its author wrote it.
std::optional<std::string> utf8_read_as_latin1(std::string_view word) {
    std::string bytes;
    bool wide = false;
    for (std::size_t i = 0; i < word.size();) {
        const auto [c, len] = kro_formats::decode_utf8(word, i);
        // A character above 0xFF cannot stand for one Latin-1 byte, so the word is left as it is.
        // Otherwise each character turns back into its byte: U+00EF, U+00BC, U+0091 become EF BC
        // 91, which is UTF-8 for a full-width 1.
        if (c > 0xFF) return std::nullopt;
        wide = wide || c > 0x7F;
        bytes.push_back(static_cast<char>(c));
        i += len;
    }
    // Plain ASCII is the same in both readings, so there is nothing to recode.
    if (!wide) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!kro_formats::text::check_utf8(std::span(data, bytes.size()))) return std::nullopt;
    return bytes;
}

// The word in quotes, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view shown) {
    // recoded owns the bytes that word may point into, so it must live as long as word is used.
    const std::optional<std::string> recoded = utf8_read_as_latin1(shown);
    const std::string_view word = recoded ? std::string_view(*recoded) : shown;
    std::string out = "\"";
    std::size_t i = 0;
    while (i < word.size()) {
        const auto [c, len] = kro_formats::decode_utf8(word, i);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                else
                    out.append(word.substr(i, len));
        }
        i += len;
    }
    out += '"';
    return out;
}

bool is_digit_of(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    if (base != 16) return false;
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An optional sign and at least one digit of the base, within i64.
std::optional<std::int64_t> parse_i64(std::string_view s, int base) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "+" or "-" fails just like an empty word.
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit_of(c, base)) return std::nullopt;
    // Read as unsigned because the magnitude of the lowest i64, 2^63, is one more than the highest
    // i64. A magnitude past 64 bits makes from_chars report an error, which rejects the word.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr std::uint64_t max_pos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > max_pos + 1) return std::nullopt;
        // The lowest value is returned directly, because 2^63 cannot be held as a positive i64 and
        // then negated.
        return magnitude == max_pos + 1 ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max_pos) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Decimal floating point: sign, digits with an optional point (a digit on at
// least one side), optional exponent; or inf, infinity, nan in any case.
std::optional<double> parse_f64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        // std::from_chars accepts no leading plus, so either sign is removed here and a minus is
        // applied again to the result.
        s.remove_prefix(1);
    }
    if (equals_ascii_nocase(s, "inf") || equals_ascii_nocase(s, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ascii_nocase(s, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    // Decimal position of the first non-zero digit, relative to the point.
    std::int64_t lead = 0;
    bool nonzero = false;
    // After both digit loops, lead is the power of ten that fits the form 0.ddd x 10^lead: "123"
    // gives 3, "0.5" gives 0 and "0.00123" gives -2.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (!nonzero && s[i] != '0') {
            nonzero = true;
            lead = 0;
        }
        if (nonzero) ++lead;
        ++i;
        ++int_digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::int64_t pos = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            --pos;
            if (!nonzero && s[i] != '0') {
                nonzero = true;
                lead = pos + 1;
            }
            ++i;
            ++frac_digits;
        }
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            exp_negative = s[i] == '-';
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Past this cap further digits are consumed but not added, so the exponent stays below
            // 10^10 and cannot overflow however long it is written.
            if (exponent < 1000000000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // An out-of-range result leaves v unchanged and does not tell which end was passed, so the
    // sign of lead + exponent decides. For 1e400 that is 1 + 400, giving infinity; for 1e-400 it
    // is 1 - 400, giving zero.
    if (ec == std::errc::result_out_of_range) {
        // Beyond the finite range, or below the smallest subnormal.
        v = nonzero && lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

}  // namespace

std::string_view to_string(ValueKind kind) {
    switch (kind) {
        case ValueKind::Int: return "Int";
        case ValueKind::Float: return "Float";
        case ValueKind::Bool: return "Bool";
        case ValueKind::Word: return "Word";
        case ValueKind::Str: return "Str";
        case ValueKind::Enum: return "Enum";
    }
    return "Word";
}

std::string_view to_string(EntryScope scope) {
    switch (scope) {
        case EntryScope::Global: return "Global";
        case EntryScope::PerTeam: return "PerTeam";
        case EntryScope::Ignored: return "Ignored";
    }
    return "Global";
}

std::string ConsoleError::to_string() const {
    if (const auto* e = std::get_if<NoSuchEntry>(&value)) return "unknown console entry " + e->name;
    // std::get throws if value holds some other alternative, so a new kind of error needs its own
    // branch before this line.
    const auto& e = std::get<WrongKind>(value);
    return fmt::format("{}: {} is not a {}", e.entry, debug_quoted(e.word), kro_sim::to_string(e.kind));
}

bool operator==(const ConsoleError& a, const ConsoleError& b) {
    // Once the indexes agree, b holds the same alternative as a, which the std::get calls below
    // depend on.
    if (a.value.index() != b.value.index()) return false;
    if (const auto* x = std::get_if<ConsoleError::NoSuchEntry>(&a.value))
        return x->name == std::get<ConsoleError::NoSuchEntry>(b.value).name;
    const auto& x = std::get<ConsoleError::WrongKind>(a.value);
    const auto& y = std::get<ConsoleError::WrongKind>(b.value);
    return x.entry == y.entry && x.word == y.word && x.kind == y.kind;
}

// Quotes group characters and are dropped themselves, even in mid-word: a"b c"d is the single word
// ab cd. An unclosed quote runs to the end of the text, and blank text gives no words.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    bool started = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto [c, len] = kro_formats::decode_utf8(text, i);
        if (c == '"') {
            quoted = !quoted;
            // Marks a word as begun even if nothing follows, so "" yields an empty word instead of
            // vanishing.
            started = true;
        } else if (!quoted && is_white_space(c)) {
            if (started) {
                words.push_back(std::move(current));
                // A moved-from string has an unspecified content, so it is cleared before the next
                // word is collected.
                current.clear();
                started = false;
            }
        } else {
            current.append(text.substr(i, len));
            started = true;
        }
        i += len;
    }
    if (started) words.push_back(std::move(current));
    return words;
}

std::optional<ConsoleValue> parse_value(std::string_view word, ValueKind kind) {
    switch (kind) {
        case ValueKind::Int: {
            // The prefix is cut off before parsing: "0x1F" is read as 1F in base 16 and gives 31,
            // while "0x" alone fails for want of a digit.
            const bool hex = word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
            const auto v = hex ? parse_i64(word.substr(2), 16) : parse_i64(word, 10);
            if (!v) return std::nullopt;
            return ConsoleValue::number(static_cast<double>(*v));
        }
        case ValueKind::Float: {
            const auto v = parse_f64(word);
            if (!v) return std::nullopt;
            return ConsoleValue::number(*v);
        }
        case ValueKind::Bool: {
            const std::string w = ascii_lower(word);
            if (w == "1" || w == "true") return ConsoleValue::number(1.0);
            if (w == "0" || w == "false") return ConsoleValue::number(0.0);
            return std::nullopt;
        }
        case ValueKind::Word:
        case ValueKind::Str:
        // Text kinds accept every word and keep its case; an Enum word is not checked against a
        // list of names here.
        case ValueKind::Enum: return ConsoleValue::text(std::string(word));
    }
    return std::nullopt;
}

Console Console::create() {
    Console c;
    c.entries.reserve(ENTRY_DEFS.size());
    for (std::size_t i = 0; i < ENTRY_DEFS.size(); ++i) {
        const EntryDef& def = ENTRY_DEFS[i];
        ConsoleEntry entry;
        // Recorded entries start with empty lists, so until a successful set with words, get
        // returns nothing for them.
        if (!def.recorded) {
            entry.lists[0].push_back(ConsoleValue::number(def.default_first));
            entry.lists[1].push_back(ConsoleValue::number(def.default_second));
        }
        c.entries.push_back(std::move(entry));
        std::string lower = ascii_lower(def.name);
        std::vector<std::string> segments = split_at_dots(lower);
        bool wildcard = false;
        // Only a segment that is exactly "?" is a wildcard. Such names go to patterns, which find
        // scans in order; the others go to index for direct lookup.
        for (const std::string& s : segments) wildcard = wildcard || s == "?";
        if (wildcard)
            c.patterns.push_back({std::move(segments), i});
        else
            c.index.emplace(std::move(lower), i);
    }
    return c;
}

std::optional<std::size_t> Console::find(std::string_view name) const {
    const std::string lower = ascii_lower(name);
    // An exact name wins over a pattern. Among patterns the first match in ENTRY_DEFS order is
    // taken, so "a.?.c" matches "A.b.c" but not "a.c", whose segment count differs.
    if (const auto it = index.find(lower); it != index.end()) return it->second;
    const std::vector<std::string> segments = split_at_dots(lower);
    for (const ConsolePattern& p : patterns) {
        if (p.segments.size() != segments.size()) continue;
        bool match = true;
        for (std::size_t k = 0; k < segments.size() && match; ++k)
            match = p.segments[k] == "?" || p.segments[k] == segments[k];
        if (match) return p.entry;
    }
    return std::nullopt;
}

const std::vector<ConsoleValue>& Console::get(std::string_view name, bool second) const {
    // Static, so that the reference returned for an unknown name stays valid after the call.
    static const std::vector<ConsoleValue> empty;
    const auto i = find(name);
    if (!i) return empty;
    return entries[*i].lists[second ? 1 : 0];
}

std::expected<void, ConsoleError> Console::set(std::string_view name, std::string_view value) {
    const auto found = find(name);
    if (!found) return std::unexpected(ConsoleError{ConsoleError::NoSuchEntry{std::string(name)}});
    const std::size_t i = *found;
    const EntryDef& def = ENTRY_DEFS[i];
    std::vector<std::string> words = split_words(value);
    // An ignored entry accepts any value without parsing it, but its name must still be known.
    if (def.scope == EntryScope::Ignored) return {};
    const std::size_t team_flag = team != 0 ? 1 : 0;
    if (words.empty()) {
        // A value without words changes no list. It leaves a record only for a recorded entry that
        // declares no kinds, where the bare name is itself meaningful input to keep.
        if (def.recorded && def.kinds.empty()) records.push_back({i, team_flag, {}});
        return {};
    }
    std::vector<ConsoleValue> values;
    values.reserve(words.size());
    for (std::size_t j = 0; j < words.size(); ++j) {
        // Words beyond the declared kinds reuse the last one: with kinds Word and Float, a third
        // word is also a Float. With no kinds declared, each word is a Word.
        const ValueKind kind = j < def.kinds.size() ? def.kinds[j]
                               : def.kinds.empty()  ? ValueKind::Word
                                                    : def.kinds.back();
        auto v = parse_value(words[j], kind);
        // Nothing has been stored yet at this point, so one bad word rejects the whole line and no
        // part of it takes effect.
        if (!v)
            return std::unexpected(
                ConsoleError{ConsoleError::WrongKind{std::string(def.name), std::move(words[j]), kind}});
        values.push_back(std::move(*v));
    }
    // Records keep one item per accepted line in call order, and take a copy because values is
    // moved into the lists below.
    if (def.recorded) records.push_back({i, team_flag, values});
    ConsoleEntry& entry = entries[i];
    // A global entry writes both lists, so get gives the same answer for either side; otherwise
    // only the list of the current team changes.
    if (def.scope == EntryScope::Global) {
        entry.lists[0] = values;
        entry.lists[1] = std::move(values);
    } else {
        entry.lists[team != 0 ? 1 : 0] = std::move(values);
    }
    return {};
}

std::vector<ConsoleError> Console::run_script(std::span<const std::uint8_t> bytes) {
    std::vector<ConsoleError> errors;
    for (const auto& line : kro_formats::text_defs::parse_cli_bytes(bytes)) {
        // A line without a value is passed as an empty one and takes the no-words path in set.
        // Errors are collected and the remaining lines still run.
        auto r = set(line.name, line.value ? std::string_view(*line.value) : std::string_view());
        if (!r) errors.push_back(std::move(r.error()));
    }
    return errors;
}

std::vector<ConsoleError> Console::run_script(std::string_view text) {
    return run_script(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace kro_sim
