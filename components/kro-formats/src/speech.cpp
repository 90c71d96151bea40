/*
 * Decodes two speech formats: a bank of clips with one value per key, and an events file of nested
 * events, choices and lines with names. SpeechBank::parse reads front to back, recomputes the
 * stored key masks from the clips and rejects leftover bytes; find_clip then selects a clip by
 * such masks. SpeechEvents::parse follows offsets instead, so EventsReader records in one
 * ByteClaims which bytes each structure takes. Overlaps fail at once, and a final pass rejects
 * non-zero bytes that no structure claimed.
 */
#include "kro_formats/speech.hpp"

#include <algorithm>

#include "reader_support.hpp"

namespace kro_formats {

namespace {

constexpr std::uint8_t PAD = 0x70;  // "p"
constexpr std::uint32_t EVENTS_MAGIC = 0x073C0F03;

std::unexpected<FormatError> truncated() { return fail("truncated"); }

// Rounds up and leaves multiples alone: 5 gives 8, 8 stays 8 and 0 stays 0, so an empty list takes
// no space.
constexpr std::uint64_t align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

// Reads that fail with "truncated" past the end of the bytes.
struct Reader {
    // Holds no position: callers pass absolute offsets and do their own stepping.
    Bytes bytes;

    Result<std::uint8_t> u8(std::uint64_t at) const {
        if (at >= bytes.size()) return truncated();
        return bytes[at];
    }
    Result<std::uint16_t> u16(std::uint64_t at) const {
        const auto v = read_u16(bytes, at);
        if (!v) return truncated();
        return *v;
    }
    Result<std::uint16_t> u16_be(std::uint64_t at) const {
        const auto v = read_u16_be(bytes, at);
        if (!v) return truncated();
        return *v;
    }
    Result<std::uint32_t> u32(std::uint64_t at) const {
        const auto v = read_u32(bytes, at);
        if (!v) return truncated();
        return *v;
    }
};

// "p" bytes from `pos` up to a multiple of 4; returns the position after them.
Result<std::uint64_t> bank_padding(const Reader& r, std::uint64_t pos) {
    // An aligned position reads nothing, so this succeeds even at the very end of the bytes. From
    // 14 it checks two bytes and returns 16.
    while (pos % 4 != 0) {
        KRO_READ_TRY(b, r.u8(pos));
        if (b != PAD) return fail(fmt::format("pad byte 0x{:02x} at +{}", b, pos));
        ++pos;
    }
    return pos;
}

}  // namespace

// The sections follow one another without offsets: a 12-byte header, the clips, padding, one mask
// per key, then the optional partition and history parts and the closing padding. A wrong step in
// one section shifts the ones after it.
Result<SpeechBank> SpeechBank::parse(Bytes bytes) {
    // Covers the unchecked reads of bytes 0 to 7 below; bytes 8 to 11 go through checked reads.
    if (bytes.size() < 8) return truncated();
    const Reader r{bytes};
    SpeechBank bank;
    bank.word0 = *r.u16(0);
    const std::uint16_t word2 = *r.u16(2);
    // 0xFFFF stands for no value and leaves the field as constructed.
    if (word2 != 0xFFFF) bank.word2 = word2;
    const std::uint8_t keys = bytes[4];
    // One byte carries two facts: 0x83 means three keys, with the partition section present.
    const std::uint64_t k = keys & 0x7F;
    const bool partitioned = (keys & 0x80) != 0;
    const std::uint64_t n = bytes[5];
    bank.key_count = static_cast<std::uint8_t>(k);
    bank.history_len = bytes[6];
    const std::uint8_t reserved7 = bytes[7];
    KRO_READ_TRY(end_block, r.u16(8));
    KRO_READ_TRY(reserved10, r.u16(10));
    bank.end_block = end_block;
    if (reserved7 != 0 || reserved10 != 0) return fail("unexpected header bytes");

    std::uint64_t pos = 12;
    bank.clips.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        SpeechClip clip;
        // Read as big-endian, unlike the header words that go through u16: bytes 01 02 give
        // 0x0102.
        KRO_READ_TRY(start, r.u16_be(pos));
        clip.start_block = start;
        // Must come before the iterators below are formed, since they would otherwise point past
        // the end of the bytes.
        if (!fits(bytes.size(), pos + 2, k)) return truncated();
        clip.values.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                           bytes.begin() + static_cast<std::ptrdiff_t>(pos + 2 + k));
        bank.clips.push_back(std::move(clip));
        pos += 2 + k;
    }
    KRO_READ_TRY(after_clips, bank_padding(r, pos));
    pos = after_clips;
    for (std::uint64_t i = 0; i < k; ++i) {
        KRO_READ_TRY(mask, r.u32(pos));
        bank.key_masks.push_back(mask);
        pos += 4;
    }

    // Each mask must have exactly the bits of the values that the clips use for that key: values
    // 0, 2 and 2 give 0x5. Values of 32 and up have no bit and are left out, which also keeps the
    // shift within the width of the type.
    for (std::uint64_t key = 0; key < k; ++key) {
        std::uint32_t mask = 0;
        for (const SpeechClip& c : bank.clips)
            if (c.values[key] < 32) mask |= std::uint32_t{1} << c.values[key];
        if (mask != bank.key_masks[key])
            return fail(fmt::format("key {} mask 0x{:x}, clips give 0x{:x}", key, bank.key_masks[key], mask));
    }
    // The rise is strict: starts of 0, 4, 9 pass, while 0, 4, 4 fail. The first clip has no
    // predecessor, so it is compared with 0 instead.
    for (std::size_t i = 0; i < bank.clips.size(); ++i) {
        const bool rises = i == 0 ? bank.clips[0].start_block == 0
                                  : bank.clips[i].start_block > bank.clips[i - 1].start_block;
        if (!rises) return fail("clip offsets do not start at 0 and rise");
    }

    if (partitioned) {
        KRO_READ_TRY(partition, r.u8(pos));
        bank.partition = partition;
        ++pos;
        // One bit per clip, rounded up to whole bytes: nine clips take two bytes.
        const std::uint64_t len = (n + 7) / 8;
        const auto bits = read_bytes(bytes, pos, len);
        if (!bits || std::any_of(bits->begin(), bits->end(), [](std::uint8_t b) { return b != 0; }))
            return fail("partition bitset is not clear");
        pos += len;
    }
    // A length of zero drops the whole section, its lead byte included. Otherwise a zero byte
    // comes first, then history_len bytes of 0xFF.
    if (bank.history_len > 0) {
        KRO_READ_TRY(lead, r.u8(pos));
        ++pos;
        const auto slots = read_bytes(bytes, pos, bank.history_len);
        if (lead != 0 || !slots || std::any_of(slots->begin(), slots->end(), [](std::uint8_t b) { return b != 0xFF; }))
            return fail("history is not clear");
        pos += bank.history_len;
    }
    // The sections before this were bounds-checked as they were read, so `end` can't lie past the
    // size and the subtraction can't wrap.
    KRO_READ_TRY(end, bank_padding(r, pos));
    if (end < bytes.size()) return fail(fmt::format("{} bytes left over", bytes.size() - end));
    return bank;
}

// Returns the first matching clip in file order. Bit v of masks[key] allows value v, so a mask of
// 0x5 accepts 0 and 2. Keys without a mask are not tested and surplus masks are ignored, so an
// empty span matches the first clip, if there is one.
std::optional<std::size_t> SpeechBank::find_clip(std::span<const std::uint32_t> masks) const {
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto& values = clips[i].values;
        const std::size_t keys = std::min(masks.size(), values.size());
        bool match = true;
        // The test against 31 comes before the shift, which would be undefined for larger values;
        // such values match no mask.
        for (std::size_t key = 0; key < keys && match; ++key)
            match = values[key] <= 31 && (masks[key] >> values[key] & 1) != 0;
        if (match) return i;
    }
    return std::nullopt;
}

namespace {

// Which bytes of the file belong to a structure already read.
class ByteClaims {
public:
    // One flag per byte of the file. A byte can be claimed only once, so the total work of
    // successful claims is bounded by the file size, whatever the offsets say.
    explicit ByteClaims(std::size_t size) : claimed_(size, 0) {}

    // Claims [from, to), cut at the end of the file.
    Result<void> claim(std::uint64_t from, std::uint64_t to) {
        // The cut means that a claim does not prove its range exists; the reads beside it have to
        // do that. A start past the end claims nothing.
        to = std::min<std::uint64_t>(to, claimed_.size());
        for (std::uint64_t i = from; i < to; ++i) {
            if (claimed_[i]) return fail(fmt::format("bytes at 0x{:x} are claimed twice", i));
            claimed_[i] = 1;
        }
        return {};
    }
    // Unchecked index: the caller must stay below the size given to the constructor.
    bool claimed(std::uint64_t i) const { return claimed_[i] != 0; }

private:
    std::vector<std::uint8_t> claimed_;
};

// One instance must serve the whole file, because the shared claims are what stops two events from
// using the same choice or line.
struct EventsReader {
    Reader r;
    ByteClaims claims;

    // Entries of 8 bytes start at lo + 8, after a header of which the first five bytes are read.
    // The claim covers the whole header, so two entries take 24 bytes.
    Result<SpeechLine> line(std::uint64_t lo) {
        SpeechLine line;
        KRO_READ_TRY(word0, r.u16(lo));
        KRO_READ_TRY(byte2, r.u8(lo + 2));
        KRO_READ_TRY(byte3, r.u8(lo + 3));
        KRO_READ_TRY(count, r.u8(lo + 4));
        line.word0 = word0;
        line.byte2 = byte2;
        line.byte3 = byte3;
        line.entries.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = lo + 8 + 8 * i;
            SpeechLineEntry e;
            KRO_READ_TRY(value, r.u32(at));
            KRO_READ_TRY(b4, r.u8(at + 4));
            KRO_READ_TRY(b5, r.u8(at + 5));
            KRO_READ_TRY(b6, r.u8(at + 6));
            KRO_READ_TRY(b7, r.u8(at + 7));
            e.value = value;
            e.b4 = b4;
            e.b5 = b5;
            e.b6 = b6;
            e.b7 = b7;
            line.entries.push_back(e);
        }
        if (auto c = claims.claim(lo, lo + 8 + 8 * std::uint64_t{count}); !c) return std::unexpected(c.error());
        return line;
    }

    // Layout from `co`: 8 header bytes, one offset byte per line padded to a multiple of 4, the
    // parameter masks, then the spare words.
    Result<SpeechChoice> choice(std::uint64_t co) {
        if (!fits(r.bytes.size(), co, 8)) return truncated();
        const auto head = r.bytes.subspan(co, 8);
        SpeechChoice c;
        const std::uint8_t code = head[0];
        // A small floating form: the low five bits are shifted left by twice the top three. 0x43
        // holds 3 and 2, giving 3 << 4 = 48; the largest result, 31 << 14, fits in 32 bits.
        c.weight = std::uint32_t{code & 31u} << (2 * (code >> 5));
        c.chance = head[1];
        c.state_mask = head[2];
        c.state_bits = head[3];
        c.mode = head[4] & 3;
        // Shares its byte with the mode: 0x0D gives mode 1 and three lines, which puts the masks
        // at co + 12.
        const std::uint64_t lines = head[4] >> 2;
        c.spare_count = head[5];
        const std::uint64_t masks = head[6];
        const std::uint64_t masks_at = co + 8 + align4(lines);
        c.param_masks.reserve(masks);
        for (std::uint64_t d = 0; d < masks; ++d) {
            KRO_READ_TRY(mask, r.u32(masks_at + 4 * d));
            c.param_masks.push_back(mask);
        }
        // Spare words are claimed but not read, so they may hold anything without failing the
        // final pass. Claiming before the lines are read makes a line offset that points back into
        // this choice fail.
        if (auto cl = claims.claim(co, masks_at + 4 * (masks + c.spare_count)); !cl)
            return std::unexpected(cl.error());
        c.lines.reserve(lines);
        for (std::uint64_t k = 0; k < lines; ++k) {
            KRO_READ_TRY(offset, r.u8(co + 8 + k));
            // Line offsets count 4-byte units from the start of the choice, not of the file.
            KRO_READ_TRY(line, line(co + 4 * std::uint64_t{offset}));
            c.lines.push_back(std::move(line));
        }
        return c;
    }

    // The counts passed in come from single bytes, so the reservation is at most 255 items.
    Result<std::vector<std::uint16_t>> u16_list(std::uint64_t at, std::uint64_t count) {
        std::vector<std::uint16_t> list;
        list.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            KRO_READ_TRY(v, r.u16(at + 2 * i));
            list.push_back(v);
        }
        return list;
    }

    Result<std::vector<SpeechTerm>> terms(std::uint64_t at, std::uint64_t count) {
        std::vector<SpeechTerm> list;
        list.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            KRO_READ_TRY(b0, r.u8(at + 3 * i));
            KRO_READ_TRY(b1, r.u8(at + 3 * i + 1));
            KRO_READ_TRY(b2, r.u8(at + 3 * i + 2));
            list.push_back({b0, b1, b2});
        }
        return list;
    }

    // Only the choices are reached by offset; the other lists follow the 12-byte header in a fixed
    // order, with `p` stepping over each. The optional lists must therefore be handled in this
    // order even when a caller needs just one of them.
    Result<SpeechEvent> event(std::uint64_t eo) {
        SpeechEvent ev;
        KRO_READ_TRY(id, r.u16(eo));
        KRO_READ_TRY(word2, r.u16(eo + 2));
        KRO_READ_TRY(word4, r.u16(eo + 4));
        KRO_READ_TRY(choice_count, r.u8(eo + 6));
        KRO_READ_TRY(term_counts, r.u8(eo + 7));
        KRO_READ_TRY(repeat_limit, r.u8(eo + 8));
        KRO_READ_TRY(chance, r.u8(eo + 9));
        KRO_READ_TRY(flags, r.u8(eo + 10));
        KRO_READ_TRY(param_count, r.u8(eo + 11));
        ev.id = id;
        ev.word2 = word2;
        ev.word4 = word4;
        ev.repeat_limit = repeat_limit;
        ev.chance = chance;
        ev.flags = flags;
        ev.param_count = param_count;
        const std::uint64_t a = choice_count;
        KRO_READ_TRY(choice_offsets, u16_list(eo + 12, a));
        std::uint64_t p = eo + 12 + align4(2 * a);

        // Two counts in one byte: 0x21 means one state term and two parameter terms.
        const std::uint64_t l = term_counts & 0x0F;
        const std::uint64_t np = term_counts >> 4;
        KRO_READ_TRY(state_terms, terms(p, l));
        ev.state_terms = std::move(state_terms);
        p += align4(3 * l);
        KRO_READ_TRY(param_terms, terms(p + 1, np));
        ev.param_terms = std::move(param_terms);
        p += align4(3 * np);
        // Adds a word and one 16-bit filter per choice. Three choices take 4 + 6 = 10 bytes,
        // padded to 12.
        if (flags & 0x08) {
            KRO_READ_TRY(filter_word, r.u32(p));
            KRO_READ_TRY(filters, u16_list(p + 4, a));
            ev.filter_word = filter_word;
            ev.choice_filters = std::move(filters);
            p += align4(4 + 2 * a);
        }
        // The count is one byte, the byte after it is skipped, and the list starts at p + 2. Three
        // items take 8 bytes.
        if (flags & 0x10) {
            KRO_READ_TRY(m, r.u8(p));
            KRO_READ_TRY(extra, u16_list(p + 2, m));
            ev.extra_list = std::move(extra);
            p += align4(2 + 2 * std::uint64_t{m});
        }
        // `p` has reached the end of the event's own lists. Claiming them before following the
        // offsets makes a choice that points back into them fail.
        if (auto c = claims.claim(eo, p); !c) return std::unexpected(c.error());

        ev.choices.reserve(a);
        for (const std::uint16_t offset : choice_offsets) {
            KRO_READ_TRY(choice, choice(eo + 4 * std::uint64_t{offset}));
            ev.choices.push_back(std::move(choice));
        }
        return ev;
    }
};

}  // namespace

Result<SpeechEvents> SpeechEvents::parse(Bytes bytes) {
    if (bytes.size() < 8) return truncated();
    const Reader r{bytes};
    const std::uint64_t size = *r.u32(4);
    // `size` is where the event data ends and the name records begin, so it may not exceed the
    // file.
    if (*r.u32(0) != EVENTS_MAGIC || size > bytes.size()) return fail("not an Events.evt file");
    if (bytes.size() < 16) return truncated();
    SpeechEvents out;
    out.byte8 = bytes[8];
    out.byte9 = bytes[9];
    out.word12 = *r.u32(12);
    KRO_READ_TRY(count, r.u16(16));
    KRO_READ_TRY(tail, r.u8(18));
    KRO_READ_TRY(word20, r.u16(20));
    KRO_READ_TRY(word22, r.u16(22));
    out.word20 = word20;
    out.word22 = word22;

    EventsReader er{r, ByteClaims(bytes.size())};
    // Claims the header, the padded offset table and `tail` further bytes: three events and a tail
    // of 4 give 24 + 8 + 4 = 36.
    if (auto c = er.claims.claim(0, 24 + align4(2 * std::uint64_t{count}) + tail); !c)
        return std::unexpected(c.error());

    // The texts follow the 32-byte name records, one per event, and name offsets count from here.
    const std::uint64_t names_at = size + 32 * std::uint64_t{count};
    out.events.reserve(count);
    // Events may share one name; what the names decode to is bounded.
    OutputBudget names_budget("event names", bytes.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        KRO_READ_TRY(entry, r.u16(24 + 2 * i));
        // Table entries count 4-byte units from the start of the file, so 0x10 leads to byte 64.
        KRO_READ_TRY(event, er.event(4 * std::uint64_t{entry}));

        const std::uint64_t rec = size + 32 * i;
        KRO_READ_TRY(name_offset, r.u32(rec));
        const auto pad = read_bytes(bytes, rec + 8, 24);
        if (!pad || std::any_of(pad->begin(), pad->end(), [](std::uint8_t b) { return b != 0; }))
            return fail(fmt::format("name record {} has non-zero padding", i));
        const std::uint64_t start = names_at + name_offset;
        // Has to precede subspan, which requires an offset inside the bytes.
        if (start >= bytes.size()) return fail("unterminated name");
        const auto text = bytes.subspan(start);
        const auto nul = std::find(text.begin(), text.end(), std::uint8_t{0});
        if (nul == text.end()) return fail("unterminated name");
        KRO_READ_CHECK(names_budget.take(static_cast<std::uint64_t>(nul - text.begin())));
        event.name = latin1_string(text.first(static_cast<std::size_t>(nul - text.begin())));
        out.events.push_back(std::move(event));
    }

    // Runs after the last event because claims are complete only then. It stops at `size`: the
    // name records and texts behind it are not claimed.
    for (std::uint64_t i = 0; i < size; ++i)
        if (!er.claims.claimed(i) && bytes[i] != 0) return fail(fmt::format("unclaimed non-zero bytes at 0x{:x}", i));
    return out;
}

}  // namespace kro_formats
