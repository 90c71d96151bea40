/*
 * Keeps the current value of each parameter by name and answers what the drawing code asks: a
 * number, a truth, a text, a colour, or a text with its braces filled in. It starts from the
 * scene's own values, which set() then overrides. Lookups of unknown names give a neutral result
 * instead of failing. The second half samples a driver's curve, with a short path for keys in
 * order and a slower one that gives sorted results without changing the keys.
 */
#include "kro_hud/params.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/util.hpp"
#include "kro_ron/text.hpp"

namespace kro_hud {

namespace {

// The total order of f32 as a signed key.
std::int32_t total_key(float f) {
    // Negative floats grow in bits as they fall in value, so their lower 31 bits are flipped. -0.0
    // becomes -1, just below the 0 of +0.0, and NaNs land at the two ends.
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7fffffff) : bits;
}

}  // namespace

float Value::number() const {
    // The cases follow the order of the variant's alternatives, and must change with it. A colour
    // counts by its alpha, and a text by whether it is empty: "0" gives 1.
    switch (v.index()) {
    case 0: return std::get<Scalar>(v).value;
    case 1: return std::get<Flag>(v).value ? 1.0f : 0.0f;
    case 2: return std::get<Colour>(v).value[3];
    default: return std::get<Text>(v).value.empty() ? 0.0f : 1.0f;
    }
}

bool Value::truth() const {
    switch (v.index()) {
    case 0: return std::get<Scalar>(v).value != 0.0f;  // a NaN counts as true
    case 1: return std::get<Flag>(v).value;
    case 2: return std::get<Colour>(v).value[3] != 0.0f;
    default: return !std::get<Text>(v).value.empty();
    }
}

std::string Value::to_text() const {
    switch (v.index()) {
    case 0: {
        const float x = std::get<Scalar>(v).value;
        if (std::isnan(x)) return "NaN";
        // Whole numbers are written without a decimal part, so 3.0 gives "3" and fits into a
        // texture name. Going through an integer also turns -0.0 into "0".
        if (std::fabs(x) < 1e9f && std::trunc(x) == x) {
            const auto i = static_cast<std::int64_t>(x);
            return fmt::format("{}", i);
        }
        std::string s = kro_ron::format_f32(x);
        if (s.ends_with(".0")) s.resize(s.size() - 2);
        return s;
    }
    case 1: return std::get<Flag>(v).value ? "1" : "0";
    case 2: return {};
    default: return std::get<Text>(v).value;
    }
}

ParamValues::ParamValues(const Scene& scene) {
    values_.reserve(scene.params.size());
    // A later parameter with the same name replaces the earlier one.
    for (const Param& p : scene.params) values_.insert_or_assign(p.name, p.value);
}

// Adds the name when the scene doesn't declare it.
void ParamValues::set(std::string_view name, Value value) {
    if (auto it = values_.find(name); it != values_.end()) {
        it->second = std::move(value);
    } else {
        values_.emplace(std::string(name), std::move(value));
    }
}

const Value* ParamValues::find(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
}

std::string ParamValues::text(std::string_view name) const {
    const Value* v = find(name);
    return v ? v->to_text() : std::string();
}

float ParamValues::number(std::string_view name) const {
    const Value* v = find(name);
    return v ? v->number() : 0.0f;
}

std::optional<Colour> ParamValues::colour(std::string_view name) const {
    const Value* v = find(name);
    // Only a real colour counts; other kinds are not converted.
    if (!v || v->v.index() != 2) return std::nullopt;
    return std::get<Value::Colour>(v->v).value;
}

// Accepts a name, or "!" and a name, with spaces around either. An unknown name counts as false,
// so "a" hides and "!a" shows. Only one "!" is taken off; a second would be part of the name.
bool ParamValues::shows(std::string_view expression) const {
    std::string_view e = kro_formats::trim_unicode_space(expression);
    if (e.empty()) return true;
    if (e.front() == '!') {
        const Value* v = find(kro_formats::trim_unicode_space(e.substr(1)));
        return !v || !v->truth();
    }
    const Value* v = find(e);
    return v && v->truth();
}

// Replaces each "{name}" by its value, so "bar_{n}" with n at 3 gives "bar_3". An unknown name
// leaves nothing behind, and inserted values are not expanded again. When the cap is reached the
// text is cut there and *cut is set.
std::string ParamValues::expand(std::string_view text, bool* cut) const {
    std::string out;
    bool over = false;
    // Appends up to the cap; one value used many times grows no further.
    const auto append = [&](std::string_view part) {
        // Can't wrap below zero, since each append stops at the room left.
        const std::size_t room = MAX_EXPANDED_TEXT - out.size();
        if (part.size() > room) over = true;
        out.append(part.substr(0, room));
    };
    std::size_t pos = 0;
    while (pos < text.size() && !over) {
        const std::size_t open = text.find('{', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        // An unclosed brace ends the loop with pos still before it, so the tail is copied as
        // written.
        if (close == std::string_view::npos) break;
        append(text.substr(pos, open - pos));
        if (const Value* v = find(text.substr(open + 1, close - open - 1))) {
            // Appends the stored text directly. A long value is never copied whole before it is
            // cut.
            if (const auto* t = std::get_if<Value::Text>(&v->v)) append(t->value);
            else append(v->to_text());
        }
        pos = close + 1;
    }
    if (!over) append(text.substr(std::min(pos, text.size())));
    if (cut != nullptr) *cut = over;
    return out;
}

namespace {

// Equal inputs count as ordered. A NaN among two or more keys doesn't, which sends the curve to
// the slow path in sample even after sorting.
bool keys_ordered(std::span<const Pair> keys) {
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (std::isnan(keys[i][0]) || std::isnan(keys[i - 1][0]) || keys[i][0] < keys[i - 1][0]) return false;
    return true;
}

// A plain < on floats is no valid order once a NaN is present, and the sort depends on one.
void sort_by_input(std::vector<Pair>& keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Pair& a, const Pair& b) { return total_key(a[0]) < total_key(b[0]); });
}

}  // namespace

void Driver::sort_keys() {
    if (!keys_ordered(keys)) sort_by_input(keys);
}

// Interpolates linearly between the neighbouring keys and holds the end values outside them. Keys
// (0, 0) and (10, 5) give 2 at x = 4. No keys give 0.
float Driver::sample(float x) const {
    const std::span<const Pair> k = keys;
    if (k.empty()) return 0.0f;
    if (keys_ordered(k)) {
        if (x <= k.front()[0]) return k.front()[1];
        if (x >= k.back()[0]) return k.back()[1];
        // The first key from the second on whose input is >= x (none for NaN).
        const auto at = std::partition_point(k.begin() + 1, k.end(), [&](const Pair& p) { return !(p[0] >= x); });
        if (at == k.end()) return k.back()[1];
        // Two keys with one input make a step: with (0, 0), (5, 1), (5, 3), (10, 4), x = 5 gives
        // 1, and just above it the curve starts from 3.
        const Pair& j = *(at - 1);
        const Pair& n = *at;
        const float t = n[0] > j[0] ? (x - j[0]) / (n[0] - j[0]) : 1.0f;
        return j[1] + (n[1] - j[1]) * t;
    }
    // Keys out of order (an edited driver): read in the order a stable sort
    // by the total order of inputs gives, without making that copy.
    const auto before = [&](std::size_t a, std::size_t b) {
        const std::int32_t ka = total_key(k[a][0]), kb = total_key(k[b][0]);
        return ka < kb || (ka == kb && a < b);
    };
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < k.size(); ++i) {
        if (before(i, first)) first = i;
        if (before(last, i)) last = i;
    }
    if (x <= k[first][0]) return k[first][1];
    if (x >= k[last][0]) return k[last][1];
    // The first key in sorted order, apart from the very first, whose input reaches x. A NaN x
    // finds none and gets the last output, as in the ordered path.
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < k.size(); ++i)
        if (i != first && k[i][0] >= x && (!next || before(i, *next))) next = i;
    if (!next) return k[last][1];
    // The greatest key before next. For keys stored as (10, 5), (0, 0) and x = 4, next is index 0
    // and prev index 1, giving 2 as the sorted curve does.
    std::size_t prev = first;
    for (std::size_t i = 0; i < k.size(); ++i)
        if (before(i, *next) && before(prev, i)) prev = i;
    const Pair& j = k[prev];
    const Pair& n = k[*next];
    const float t = n[0] > j[0] ? (x - j[0]) / (n[0] - j[0]) : 1.0f;
    return j[1] + (n[1] - j[1]) * t;
}

}  // namespace kro_hud
