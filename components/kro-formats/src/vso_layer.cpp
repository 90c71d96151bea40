// Layer records ("_LayerData") and the resource list ("_ResourceData") of a
// parsed script object.

#include <algorithm>
#include <unordered_map>

#include "kro_formats/vso.hpp"
#include "reader_support.hpp"

namespace kro_formats {

namespace {

// Packs four characters with the first in the top byte: "NULL" becomes 0x4E554C4C. The array size
// of 5 includes the terminator, so literals of any other length do not compile and shorter tags
// are padded with a blank, as in "POS ".
constexpr std::uint32_t tag(const char (&s)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(s[3])};
}

// fields counts the words between the tag and the two tail words that close the fixed part of an
// object.
struct ObjectKind {
    std::uint32_t tag;
    const char* name;
    std::uint32_t fields;
};

constexpr ObjectKind OBJECT_KINDS[] = {
    {tag("NULL"), "NULL", 0}, {tag("BMNU"), "BMNU", 1},  {tag("SPRT"), "SPRT", 10},
    {tag("TEXT"), "TEXT", 4}, {tag("CMRA"), "CMRA", 14}, {tag("MODL"), "MODL", 2},
    {tag("PUPT"), "PUPT", 5}, {tag("ASPT"), "ASPT", 11}, {tag("PTCL"), "PTCL", 0},
    {tag("QDHC"), "QDHC", 3}, {tag("SLDR"), "SLDR", 4},  {tag("PMNU"), "PMNU", 4},
};

// Says how the number of words after a property's tag is found: Fixed takes it from the table, the
// others work it out from the data in read_object.
enum class Count { Fixed, Col, Udta, Bmnp, Aspd };

struct PropertyKind {
    std::uint32_t tag;
    const char* name;  // without trailing blanks
    Count rule;
    std::uint32_t fixed;
};

// Differs from the ASPD tag only in the case of its last letter.
constexpr std::uint32_t ASPD_END = tag("ASPd");

// Case matters here: TEXt is a property while TEXT is an object, so tags must be compared exactly.
constexpr PropertyKind PROPERTY_KINDS[] = {
    {tag("POS "), "POS", Count::Fixed, 3}, {tag("POSX"), "POSX", Count::Fixed, 1},
    {tag("POSY"), "POSY", Count::Fixed, 1}, {tag("POSZ"), "POSZ", Count::Fixed, 1},
    {tag("HEAD"), "HEAD", Count::Fixed, 1}, {tag("TEXt"), "TEXt", Count::Fixed, 1},
    {tag("OVNT"), "OVNT", Count::Fixed, 2}, {tag("SIZE"), "SIZE", Count::Fixed, 2},
    {tag("BMNE"), "BMNE", Count::Fixed, 2}, {tag("SLDE"), "SLDE", Count::Fixed, 2},
    {tag("COL "), "COL", Count::Col, 0},    {tag("UDTA"), "UDTA", Count::Udta, 0},
    {tag("BMNP"), "BMNP", Count::Bmnp, 0},  {tag("ASPD"), "ASPD", Count::Aspd, 0},
};

// Returns null for an unknown tag. No tag is 0, so a word missing at the end of the data, which
// word_or_zero turns into 0, is unknown as well.
const ObjectKind* object_kind(std::uint32_t t) {
    for (const ObjectKind& k : OBJECT_KINDS)
        if (k.tag == t) return &k;
    return nullptr;
}

const PropertyKind* property_kind(std::uint32_t t) {
    for (const PropertyKind& k : PROPERTY_KINDS)
        if (k.tag == t) return &k;
    return nullptr;
}

// The word at o, or 0 when it does not fit.
std::uint32_t word_or_zero(Bytes data, std::uint64_t o) {
    // Hides the difference between a missing word and a stored 0, so it suits places where a later
    // check fails on both or reads the word again.
    auto w = read_u32(data, o);
    return w ? *w : 0;
}

// n words from o; the first that does not fit is reported, before any
// memory is reserved.
Result<std::vector<std::uint32_t>> read_words(Bytes data, std::uint64_t o, std::uint64_t n) {
    if (!fits(data.size(), o, 4 * n)) {
        // Finds the first word that is not whole: for 4 words from offset 0 in 10 bytes, 2 fit, so
        // the error names 4 bytes at 8. If o is already past the data, the error names o.
        const std::uint64_t whole = o <= data.size() ? (data.size() - o) / 4 : 0;
        return out_of_data(o + 4 * whole, 4);
    }
    std::vector<std::uint32_t> out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(*read_u32(data, o + 4 * i));
    return out;
}

// Reads one object: its tag, fixed fields, two tail words, then a list of items that are
// properties or nested objects. A nested object is read by recursion, and the returned end tells
// the parent where to go on. The depth limit keeps crafted or damaged data from exhausting the
// stack.
Result<LayerObjectRead> read_object(Bytes data, std::uint64_t o, std::size_t depth) {
    const std::uint32_t t = word_or_zero(data, o);
    const ObjectKind* kind = object_kind(t);
    if (!kind) return fail(fmt::format("layer record {:#010x} at data+{:#x} is not an object", t, o));
    if (depth >= LAYER_NESTING_LIMIT)
        return fail(fmt::format("layer objects nested deeper than {} at data+{:#x}", LAYER_NESTING_LIMIT, o));

    LayerObjectRead out;
    out.record.kind = kind->name;
    // The tail words are read together with the fields and then split off, so a single bounds
    // check covers both.
    auto words = read_words(data, o + 4, kind->fields + 2);
    if (!words) return std::unexpected(words.error());
    out.record.tail = {(*words)[kind->fields], (*words)[kind->fields + 1]};
    words->resize(kind->fields);
    out.record.fields = std::move(*words);

    // 12 is the tag plus the two tail words. An SPRT with 10 fields has its items at o + 52.
    std::uint64_t p = o + 12 + 4 * std::uint64_t{kind->fields};
    // A 1 directly after the fixed part means no items, and it is consumed. Without it at least
    // one item must follow: a 0 here, or the end of the data, fails below as an unknown tag.
    if (fits(data.size(), p, 4) && *read_u32(data, p) == 1) {
        out.end = p + 4;
        return out;
    }
    for (;;) {
        const std::uint32_t item = word_or_zero(data, p);
        if (object_kind(item)) {
            auto child = read_object(data, p, depth + 1);
            if (!child) return std::unexpected(child.error());
            p = child->end;
            out.record.items.push_back({std::move(child->record)});
        } else if (const PropertyKind* prop = property_kind(item)) {
            // The first value word decides the count for COL, UDTA and BMNP. If it is missing it
            // reads as 0, and read_words then reports the error. It is held in 64 bits so that v +
            // 2 cannot wrap.
            const std::uint64_t v = word_or_zero(data, p + 4);
            std::uint64_t count = prop->fixed;
            switch (prop->rule) {
                case Count::Fixed: break;
                // The counts include the deciding word itself: COL with 4 has five words,
                // otherwise two. UDTA with 3 has five as well, 3 + 2.
                case Count::Col: count = v == 4 ? 5 : 2; break;
                case Count::Udta: count = v + 2; break;
                case Count::Bmnp: count = v < 2 ? 2 : 1; break;
                case Count::Aspd: {
                    std::uint64_t n = 0;
                    for (;; ++n) {
                        auto w = read_u32(data, p + 4 + 4 * n);
                        if (!w) return fail("ASPD without its end tag");
                        if (*w == ASPD_END) break;
                    }
                    // The end tag is counted, so it becomes the last of the stored values: two
                    // words and the tag give 3.
                    count = n + 1;
                    break;
                }
            }
            auto values = read_words(data, p + 4, count);
            if (!values) return std::unexpected(values.error());
            out.record.items.push_back({LayerProperty{prop->name, std::move(*values)}});
            p += 4 + 4 * count;
        } else {
            return fail(fmt::format("unknown layer tag {:#010x} at data+{:#x}", item, p));
        }
        // Once an item is read, a 0 or 1 closes the list and is consumed, while anything larger is
        // taken as the next tag. The end of the data closes it too; end then lies beyond the data,
        // which layer_records has to test for.
        if (!fits(data.size(), p, 4) || *read_u32(data, p) < 2) {
            out.end = p + 4;
            return out;
        }
    }
}

// The first symbol with the name wins, unlike in Vso::functions, where the last one does.
const VsoSymbol* find_symbol(const Vso& vso, std::string_view name) {
    for (const VsoSymbol& s : vso.symbols)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace

Result<LayerObjectRead> read_layer_object(const Vso& vso, std::uint64_t offset) {
    return read_object(vso.data, offset, 0);
}

// Reads objects one after another from the symbol's value until a 0 or the end of the data.
// Without the symbol the result is empty, not an error. The note is set when the list ends in one
// of the two unusual ways below.
Result<LayerRecords> Vso::layer_records() const {
    LayerRecords out;
    const VsoSymbol* symbol = find_symbol(*this, "_LayerData");
    if (!symbol) return out;
    std::uint64_t q = symbol->value;
    for (;;) {
        if (!fits(data.size(), q, 4) || *read_u32(data, q) == 0) return out;
        auto object = read_layer_object(*this, q);
        if (!object) return std::unexpected(object.error());
        out.records.push_back(std::move(object->record));
        q = object->end;
        // q - 4 is the word that closed the object. If it was 0, or the data ended before it, the
        // list stops here. The size test comes first so that the read at q - 4 stays inside the
        // data.
        if (q > data.size() || *read_u32(data, q - 4) == 0) {
            out.note = "last object closed by the final 0; the loader reads on past it";
            return out;
        }
        if (fits(data.size(), q, 4) && *read_u32(data, q) == 1) {
            out.note = "stray 1 after the last object; the loader stops with an error here";
            return out;
        }
    }
}

// Walks 28-byte records: id at 0, package text at 4, stem at 8, kind at 12 and an optional choice
// list at 24. Texts and lists are found through relocations on those words, so a word without one
// counts as absent.
Result<std::vector<VsoResource>> Vso::resource_names() const {
    std::vector<VsoResource> out;
    const VsoSymbol* symbol = find_symbol(*this, "_ResourceData");
    if (!symbol) return out;

    // Both maps go from the offset of the patched word in the data to its addend. A later
    // relocation at the same offset replaces an earlier one.
    std::unordered_map<std::uint64_t, std::int32_t> to_lit, to_data;
    for (const VsoRelocation& r : relocations) {
        if (r.section != VsoSection::Data) continue;
        if (r.target_section == VsoSection::Lit) to_lit[r.offset] = r.addend;
        if (r.target_section == VsoSection::Data) to_data[r.offset] = r.addend;
    }
    auto lit_text = [this](std::int32_t addend) -> Result<std::string> {
        std::int64_t index = addend;
        // A negative addend counts back from the end of lit and is clamped at 0: with 100 bytes,
        // -4 gives 96 and -200 gives 0.
        if (index < 0) index = std::max<std::int64_t>(0, static_cast<std::int64_t>(lit.size()) + index);
        return read_cstr(lit, static_cast<std::uint64_t>(index));
    };
    // The lit text named by the word at a data offset; empty without a relocation.
    auto text_at = [&](std::uint64_t offset) -> Result<std::string> {
        const auto it = to_lit.find(offset);
        if (it == to_lit.end()) return std::string();
        return lit_text(it->second);
    };

    // Records may share one choice list and all texts one lit string; what
    // they decode to is bounded by the bytes they are read from.
    OutputBudget budget("resources", data.size() + lit.size(), file_size);
    for (std::uint64_t m = symbol->value;; m += 28) {
        if (m >= data.size()) return out;
        // The last record may be cut short by the end of the data. If its remaining bytes are all
        // zero it ends the list; if not, reading on fails when the id or kind is incomplete.
        const Bytes record = data.subspan(m, std::min<std::uint64_t>(28, data.size() - m));
        if (std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) return out;

        VsoResource res;
        auto id = read_u32(data, m);
        if (!id) return std::unexpected(id.error());
        auto kind = read_u32(data, m + 12);
        if (!kind) return std::unexpected(kind.error());
        res.id = *id;
        res.kind = *kind;

        // A record has choices only if the word at 24 is relocated into the data with an addend
        // that is not negative.
        const auto list = to_data.find(m + 24);
        if (list != to_data.end() && list->second >= 0) {
            const std::uint64_t c = static_cast<std::uint64_t>(list->second);
            auto head = read_u32(data, c);
            if (!head) return std::unexpected(head.error());
            ResourceChoices choices{*head, {}};
            // No entry count is used: after the head word, 16-byte entries continue as long as the
            // first word of the next one is relocated into lit. That test also makes the at()
            // below valid, and fits() covers the read of kind at w + 8.
            for (std::uint64_t w = c + 4; fits(data.size(), w, 16) && to_lit.contains(w); w += 16) {
                ResourceChoice choice;
                auto package = lit_text(to_lit.at(w));
                if (!package) return std::unexpected(package.error());
                auto stem = text_at(w + 4);
                if (!stem) return std::unexpected(stem.error());
                choice.package = std::move(*package);
                choice.stem = std::move(*stem);
                choice.kind = *read_u32(data, w + 8);
                // The struct size is charged along with the texts, so entries with empty texts
                // still use up the budget.
                KRO_READ_CHECK(budget.take(sizeof(ResourceChoice) + choice.package.size() + choice.stem.size()));
                choices.entries.push_back(std::move(choice));
            }
            res.choices = std::move(choices);
        }

        auto package = text_at(m + 4);
        if (!package) return std::unexpected(package.error());
        auto stem = text_at(m + 8);
        if (!stem) return std::unexpected(stem.error());
        res.package = std::move(*package);
        res.stem = std::move(*stem);
        KRO_READ_CHECK(budget.take(sizeof(VsoResource) + res.package.size() + res.stem.size()));
        out.push_back(std::move(res));
    }
}

}  // namespace kro_formats
