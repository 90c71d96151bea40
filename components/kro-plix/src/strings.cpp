// The current language's strings, their shared cache and the expansion of
// their inserts.

#include <algorithm>
#include <bit>
#include <cmath>

#include "kro_plix/memory.hpp"
#include "kro_plix/text.hpp"
#include "natives.hpp"

namespace kro_plix {

namespace {

constexpr std::uint32_t FORMAT_STRING = 0xA9CD9885;
constexpr std::uint32_t FORMAT_ROW = 0x8D6F92D2;
constexpr std::uint32_t FORMAT_RESULT_A = 0xE0B0BFC2;  // A, B, X, Y
constexpr std::uint32_t FORMAT_RESULT_B = 0x29691E0A;  // A, X, B, Y
// Unlike the FORMAT values, this is a string id, which render_insert looks up through
// append_string.
constexpr std::uint32_t RESULT_JOIN_STRING = 0x1E83FA9C;
constexpr std::uint32_t STYLE_COMMA = 0xE1F165CA;
constexpr std::uint32_t STYLE_QUOTES = 0x191B6ACB;

// Little-endian, with bytes past the end of the value read as zero: the two bytes 34 12 give
// 0x1234.
std::uint32_t word_at(const ScriptValue& v, std::size_t o) {
    std::uint32_t w = 0;
    for (std::size_t j = 0; j < 4; ++j)
        if (o + j < v.bytes.size()) w |= std::uint32_t{v.bytes[o + j]} << (8 * j);
    return w;
}

void append_ascii(std::vector<std::uint16_t>& out, std::string_view s) {
    // Going through an unsigned byte keeps a negative char from being sign-extended into a wrong
    // code unit.
    for (const char c : s) out.push_back(static_cast<std::uint8_t>(c));
}

// Writes the bytes as "(0a,ff)", with zeros where the value holds fewer bytes than it declares.
// Digits and commas are charged to the budget, three per byte except the last, so the 42nd byte
// exhausts it. A dump cut there has no closing parenthesis; 41 bytes still fit whole.
void hex_dump(std::vector<std::uint16_t>& out, const ScriptValue& v) {
    const std::uint32_t n = (std::uint32_t{v.count} * v.element_size) & 0xFFFF;
    append_ascii(out, "(");
    int budget = 124;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t b = i < v.bytes.size() ? v.bytes[i] : 0;
        append_ascii(out, fmt::format("{:02x}", b));
        budget -= 2;
        if (i + 1 != n) {
            append_ascii(out, ",");
            budget -= 1;
        }
        if (budget <= 0) return;
    }
    append_ascii(out, ")");
}

}  // namespace

std::string TextError::to_string() const {
    switch (kind) {
        case Kind::UnknownId: return fmt::format("no string with id {:#x}", id);
        case Kind::NoEntry: return fmt::format("no string at id {:#x} + {}", id, offset);
        // For this kind of error, id carries the value's kind number and not a string id.
        case Kind::UnknownKind: return fmt::format("unknown value kind {}", id);
        case Kind::NestedTooDeep: return "strings nested too deep";
    }
    return "text error";
}

// Keeps a pointer to front_end, which must therefore outlive this object.
StoreValues::StoreValues(const Memory& memory, const FrontEnd& front_end)
    : memory_(memory), entries_(front_end.store_entries), front_end_(&front_end) {}

// With a front end, the entry is looked up there first and only its own bytes are read; otherwise
// the entry list is searched. An absent id and a failed read both give nullopt, so callers cannot
// tell them apart.
std::optional<ScriptValue> StoreValues::value(std::uint32_t id) const {
    if (front_end_ != nullptr) {
        const DataStoreEntry* found = front_end_->find_store_entry(id);
        if (found == nullptr) return std::nullopt;
        auto e = entry_bytes(memory_, std::span(found, 1), id);
        if (!e) return std::nullopt;
        return ScriptValue{std::move(e->bytes), e->type, e->count, e->element_size};
    }
    auto e = entry_bytes(memory_, entries_, id);
    if (!e) return std::nullopt;
    return ScriptValue{std::move(e->bytes), e->type, e->count, e->element_size};
}

LanguageStrings::LanguageStrings(const kro_formats::SdxIndex& sdx, kro_formats::StsTable first)
    : table(std::move(first)) {
    // Only the entries of this table are kept. The comparison must use the member, because `first`
    // has already been moved from.
    for (const kro_formats::SdxEntry& e : sdx.entries)
        if (e.words[1] == table.table)
            index.push_back({e.words[0], static_cast<std::uint16_t>(e.words[2]), e.words[3]});
    for (std::size_t i = 0; i < index.size(); ++i) {
        // try_emplace keeps the earliest position, so with duplicate ids or entries the first in
        // index order wins.
        first_by_id_.try_emplace(index[i].id, i);
        first_by_entry_.try_emplace(index[i].entry, i);
    }
    cache.resize(table.strings.size());
}

const IndexEntry* LanguageStrings::by_id(std::uint32_t id) const {
    const auto it = first_by_id_.find(id);
    return it == first_by_id_.end() ? nullptr : &index[it->second];
}

const IndexEntry* LanguageStrings::by_entry(std::size_t entry) const {
    const auto it = first_by_entry_.find(entry);
    return it == first_by_entry_.end() ? nullptr : &index[it->second];
}

// Finds the id's entry, adds the offset and takes the flags from the index entry at that place: an
// id at entry 10 with offset 2 gives entry 12 and its flags. A returned slot counts as one use, to
// be given back through release. An empty optional means that a value needed by the string was not
// available.
TextResult<std::optional<std::size_t>> LanguageStrings::request(std::uint32_t id, std::uint32_t offset,
                                                                const ValueSource& source) {
    const IndexEntry* first = by_id(id);
    if (first == nullptr) return std::unexpected(TextError{TextError::Kind::UnknownId, id, 0});
    const std::size_t target = first->entry + offset;
    const IndexEntry* found = by_entry(target);
    if (found == nullptr || target >= table.strings.size() || target >= cache.size())
        return std::unexpected(TextError{TextError::Kind::NoEntry, id, offset});
    return format(target, found->flags, source, 0);
}

void LanguageStrings::release(std::size_t slot) {
    if (slot >= cache.size() || !cache[slot].text) return;
    CachedText& c = cache[slot];
    // The last use drops the text, so the next request has to build it again.
    if (c.uses <= 1) {
        c.text.reset();
        c.uses = 0;
    } else {
        --c.uses;
    }
}

// The pointer refers into the cache and must not be kept past a release, a new request or a table
// change that may drop or rebuild the slot.
const std::vector<std::uint16_t>* LanguageStrings::text(std::size_t slot) const {
    if (slot >= cache.size() || !cache[slot].text) return nullptr;
    return &*cache[slot].text;
}

// Rebuilds the texts in use under the same slot numbers, so slots already handed out stay
// meaningful. The index and the cache keep their size, and slots past the end of a shorter new
// table are not touched.
void LanguageStrings::set_table(kro_formats::StsTable next, const ValueSource& source) {
    table = std::move(next);
    std::vector<std::pair<std::size_t, std::uint16_t>> held;
    const std::size_t n = std::min(table.strings.size(), cache.size());
    for (std::size_t s = 0; s < n; ++s)
        if (cache[s].text) held.emplace_back(s, cache[s].uses);
    // All held slots are emptied before the first is rebuilt; otherwise a nested string could
    // still be served from the old table's text.
    for (const auto& [s, uses] : held) cache[s] = CachedText{};
    for (const auto& [s, uses] : held) {
        const IndexEntry* e = by_entry(s);
        if (!cache[s].text) (void)format(s, e != nullptr ? e->flags : 0, source, 0);
        // format counts one use for its own call, so the earlier count is put back. An error in
        // format is dropped, and that slot is then left without text.
        cache[s].uses = uses;
    }
}

// Returns the slot with one more use, whether its text was cached, copied or expanded. Nested
// strings come back here through render_insert and append_string with a greater depth.
TextResult<std::optional<std::size_t>> LanguageStrings::format(std::size_t entry, std::uint16_t flags,
                                                               const ValueSource& source, std::uint32_t depth) {
    if (cache[entry].text) {
        // A live string is rebuilt on each request, as its values may have changed; its use count
        // carries on. Others are reused as they are.
        if ((flags & STRING_LIVE) == 0) {
            ++cache[entry].uses;
            return entry;
        }
        cache[entry].text.reset();
    }
    const kro_formats::StsString& str = table.strings[entry];
    // Only a string with the formatted flag, without the literal flag and with at least one insert
    // is expanded. The rest are copied unit for unit, including any zero units.
    if ((flags & (STRING_FORMATTED | STRING_LITERAL)) != STRING_FORMATTED || str.inserts.empty()) {
        cache[entry].text = str.units;
        ++cache[entry].uses;
        return entry;
    }
    // The slot stays empty unless the expansion completes.
    auto empty = [&] { cache[entry].uses = 0; };
    // A string that contains itself finds its own slot still empty, so the cache does not end the
    // recursion; this limit does. The error passes up, and each enclosing string empties its slot
    // too.
    if (depth > MAX_TEXT_NESTING) {
        empty();
        return std::unexpected(TextError{TextError::Kind::NestedTooDeep, 0, 0});
    }
    // The expansion budget and the cut flag are shared by the whole tree of nested strings, so
    // only the outermost call resets them.
    if (depth == 0) {
        expansions_left_ = MAX_TEXT_EXPANSIONS;
        cut_ = false;
    }
    // Copies: nested strings may replace this table's texts' slots, never the table.
    const std::vector<std::uint16_t> units = str.units;
    const std::vector<kro_formats::StsInsert> inserts = str.inserts;
    std::vector<std::uint16_t> out;
    std::size_t pos = 0;
    const std::size_t len = units.size();
    for (const kro_formats::StsInsert& insert : inserts) {
        if (cut_) break;
        // The clamp keeps the copy moving forward and inside the text: in a text of 2 units,
        // position 5 is treated as 2, and a position before pos as pos.
        const std::size_t stop = std::clamp<std::size_t>(insert.position, pos, len);
        out.insert(out.end(), units.begin() + static_cast<std::ptrdiff_t>(pos),
                   units.begin() + static_cast<std::ptrdiff_t>(stop));
        pos = stop;
        const std::optional<ScriptValue> value = source.value(insert.value_id);
        // A missing value gives up the whole string but is not an error. When this happens in a
        // nested string, append_string reports false and the outer text goes on.
        if (!value) {
            empty();
            return std::optional<std::size_t>{};
        }
        auto rendered = render_insert(insert, *value, source, out, depth);
        if (!rendered) {
            empty();
            return std::unexpected(rendered.error());
        }
        if (out.size() >= MAX_TEXT_UNITS) cut_ = true;
    }
    if (!cut_)
        for (std::size_t i = pos; i < len && units[i] != 0; ++i) out.push_back(units[i]);
    // Numbers, dumps and literal text are appended without a check on room, so the limit is
    // enforced once more here.
    if (out.size() > MAX_TEXT_UNITS) {
        out.resize(MAX_TEXT_UNITS);
        cut_ = true;
    }
    // Only the outermost call adds the note, so a cut deep inside is reported once.
    if (depth == 0 && cut_)
        notes.push_back(fmt::format("string table {:#x}, entry {}: formatted text cut at {} code units", table.table,
                                    entry, out.size()));
    cache[entry].text = std::move(out);
    ++cache[entry].uses;
    return entry;
}

TextResult<bool> LanguageStrings::render_insert(const kro_formats::StsInsert& insert, const ScriptValue& v,
                                                const ValueSource& source, std::vector<std::uint16_t>& out,
                                                std::uint32_t depth) {
    const std::uint32_t w = word_at(v, 0);
    if ((insert.flags & 1) == 0) {
        // Equal bytes read differently by kind: ff ff prints 65535 for kind 1 and -1 for kind 5.
        switch (v.kind) {
            case 0: append_ascii(out, fmt::format("{}", v.bytes.empty() ? 0u : std::uint32_t{v.bytes[0]})); break;
            case 1: append_ascii(out, fmt::format("{}", w & 0xFFFF)); break;
            case 2:
            case 3: append_ascii(out, fmt::format("{}", w)); break;
            case 4:
                append_ascii(out, fmt::format("{}", v.bytes.empty() ? 0 : int{static_cast<std::int8_t>(v.bytes[0])}));
                break;
            case 5: append_ascii(out, fmt::format("{}", static_cast<std::int16_t>(w))); break;
            case 6:
            case 7: append_ascii(out, fmt::format("{}", static_cast<std::int32_t>(w))); break;
            case 8: append_ascii(out, format_time(std::bit_cast<float>(w), source)); break;
            case 9: hex_dump(out, v); break;
            default: return std::unexpected(TextError{TextError::Kind::UnknownKind, v.kind, 0});
        }
        return true;
    }
    auto string = [&](std::size_t o) { return append_string(word_at(v, o), source, out, depth); };
    auto tab = [&] { out.push_back(9); };
    auto number = [&](std::size_t o, bool may_skip) {
        const std::uint32_t n = word_at(v, o);
        // All ones means no number here. The tab before it has already been written, so the
        // columns stay in place.
        if (may_skip && n == 0xFFFF'FFFFu && o + 4 <= v.bytes.size()) return;
        append_ascii(out, fmt::format("{}", static_cast<std::int32_t>(n)));
    };
    switch (insert.format) {
        case FORMAT_STRING: {
            auto r = string(0);
            if (!r) return std::unexpected(r.error());
            break;
        }
        case FORMAT_ROW: {
            auto r = string(0);
            if (!r) return std::unexpected(r.error());
            // Without a name the row is left out entirely; otherwise five signed numbers follow,
            // from the words at offsets 4 to 20.
            if (!*r) break;
            for (std::size_t k = 0; k < 5; ++k) {
                tab();
                number(4 + 4 * k, false);
            }
            break;
        }
        case FORMAT_RESULT_A:
        case FORMAT_RESULT_B: {
            const bool a_layout = insert.format == FORMAT_RESULT_A;
            // The layouts differ only in where B and X are stored. Both print A, X, the joining
            // string, B and Y with tabs between them, and stop early if one of the strings yields
            // nothing.
            const std::size_t b_at = a_layout ? 4 : 8, x_at = a_layout ? 8 : 4;
            auto r = string(0);
            if (!r) return std::unexpected(r.error());
            if (!*r) break;
            tab();
            number(x_at, true);
            tab();
            r = append_string(RESULT_JOIN_STRING, source, out, depth);
            if (!r) return std::unexpected(r.error());
            if (!*r) break;
            tab();
            r = string(b_at);
            if (!r) return std::unexpected(r.error());
            if (!*r) break;
            tab();
            number(12, true);
            break;
        }
        // An unknown format adds nothing and still succeeds, whereas an unknown kind above is an
        // error.
        default: break;
    }
    return true;
}

// Returns false when there is nothing to add: an id of 0 or all ones, a missing value, or a cut
// text. An unknown id is an error and fails the enclosing string.
TextResult<bool> LanguageStrings::append_string(std::uint32_t id, const ValueSource& source,
                                                std::vector<std::uint16_t>& out, std::uint32_t depth) {
    if (id == 0 || id == 0xFFFF'FFFFu) return false;
    const IndexEntry* first = by_id(id);
    if (first == nullptr) return std::unexpected(TextError{TextError::Kind::UnknownId, id, 0});
    const IndexEntry* found = by_entry(first->entry);
    if (found == nullptr || found->entry >= table.strings.size() || found->entry >= cache.size())
        return std::unexpected(TextError{TextError::Kind::NoEntry, id, 0});
    const std::size_t entry = found->entry;
    if (cut_) return false;
    // Limiting depth alone would not bound the work, since each level can hold several strings
    // that hold several more. Each nested string costs one unit, even when it is cached or plain.
    if (expansions_left_ == 0) {
        cut_ = true;
        return false;
    }
    --expansions_left_;
    auto r = format(entry, found->flags, source, depth + 1);
    if (!r) return std::unexpected(r.error());
    if (!*r) return false;
    if (const std::vector<std::uint16_t>* t = text(**r)) {
        // `out` may already be over the limit, and the unsigned subtraction would then wrap to a
        // huge room.
        const std::size_t room = out.size() < MAX_TEXT_UNITS ? MAX_TEXT_UNITS - out.size() : 0;
        if (t->size() > room) cut_ = true;
        out.insert(out.end(), t->begin(), t->begin() + static_cast<std::ptrdiff_t>(std::min(room, t->size())));
        // Gives back the use that format counted. It must follow the copy, because it may free the
        // text that t points to.
        release(**r);
    }
    return true;
}

// Splits seconds into minutes, seconds and tenths, rounding down: 83.46 gives 1, 23 and 4, printed
// as 1:23.4, 1:23,4 or 1'23"4. The style is read from the source on each call, and a missing or
// unknown one falls back to the dot. Text already cached keeps its old style until it is rebuilt.
std::string format_time(float x, const ValueSource& source) {
    const float m = std::floor(x * 0.016666668f);
    const float r = x - 60.0f * m;
    const float s = std::floor(r);
    const float t = std::floor((r - s) * 10.0f);
    const std::int32_t mi = natives::truncate(m), si = natives::truncate(s), ti = natives::truncate(t);
    const std::optional<ScriptValue> style = source.value(0x01B2'3891);
    const std::uint32_t w = style ? word_at(*style, 0) : 0;
    if (style && w == STYLE_COMMA) return fmt::format("{}:{:02},{}", mi, si, ti);
    if (style && w == STYLE_QUOTES) return fmt::format("{}'{:02}\"{}", mi, si, ti);
    return fmt::format("{}:{:02}.{}", mi, si, ti);
}

}  // namespace kro_plix
