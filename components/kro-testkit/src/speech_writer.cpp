/*
 * Writes speech banks and speech event files. In an event file the offsets are counted in 4-byte
 * units from the enclosing structure: events from the file start, choices from their event, lines
 * from their choice. Each structure therefore has to start on a multiple of 4, and its offset slot
 * is reserved first and patched when its position is known. Values that cannot be stored in a
 * weight code or an offset throw std::invalid_argument.
 */
#include "kro_testkit/speech_writer.hpp"

#include <stdexcept>

#include "kro_testkit/byte_writer.hpp"
#include "latin1_bytes.hpp"

namespace kro_testkit {

// Bit v of mask k is set when some clip has value v for key k: values 3 and 5 give 0x28. Values of
// 32 and above, among them the 0xFF used as filler, set no bit.
std::vector<std::uint32_t> speech_key_masks(std::span<const kro_formats::SpeechClip> clips, std::size_t keys) {
    std::vector<std::uint32_t> masks(keys, 0);
    for (const auto& c : clips)
        for (std::size_t k = 0; k < keys && k < c.values.size(); ++k)
            if (c.values[k] < 32) masks[k] |= std::uint32_t{1} << c.values[k];
    return masks;
}

std::vector<std::uint8_t> write_speech_bank(const kro_formats::SpeechBank& bank) {
    ByteWriter w;
    const std::size_t n = bank.clips.size();
    w.u16(bank.word0).u16(bank.word2.value_or(0xFFFF));
    // The low seven bits hold the key count and the top bit says that the partition part below is
    // present.
    w.u8(static_cast<std::uint8_t>((bank.key_count & 0x7F) | (bank.partition ? 0x80 : 0)));
    w.u8(static_cast<std::uint8_t>(n)).u8(bank.history_len).u8(0);
    w.u16(bank.end_block).u16(0);
    for (const auto& c : bank.clips) {
        // The start block is stored high byte first, unlike the other 16-bit fields of the bank.
        w.u16_be(c.start_block);
        // A clip with fewer values than keys is filled up with 0xFF, so all clip records have the
        // same length.
        for (std::size_t k = 0; k < bank.key_count; ++k) w.u8(k < c.values.size() ? c.values[k] : 0xFF);
    }
    w.align(4, 'p');
    for (std::size_t k = 0; k < bank.key_count; ++k) w.u32(k < bank.key_masks.size() ? bank.key_masks[k] : 0);
    // The partition byte is followed by one zero bit per clip, rounded up to bytes: 9 clips take
    // 2.
    if (bank.partition) w.u8(*bank.partition).zeros((n + 7) / 8);
    if (bank.history_len > 0) {
        w.u8(0);
        for (std::size_t i = 0; i < bank.history_len; ++i) w.u8(0xFF);
    }
    w.align(4, 'p');
    return w.bytes;
}

// The low five bits of a code are a factor and the top three a shift in steps of two bits. Weight
// 40 is 10 << 2, code 42. The search returns the lowest fitting code; a weight such as 33, odd and
// above 31, has none and throws.
std::uint8_t speech_weight_code(std::uint32_t weight) {
    for (unsigned code = 0; code < 256; ++code)
        if ((std::uint32_t{code & 31u} << (2 * (code >> 5))) == weight) return static_cast<std::uint8_t>(code);
    throw std::invalid_argument("weight has no code");
}

namespace {

// Gives the distance in 4-byte units and throws when it is negative, not a multiple of 4 or above
// 65535 units, rather than storing a shortened offset.
std::uint16_t units(std::size_t from, std::size_t to) {
    if (to < from || (to - from) % 4 != 0 || (to - from) / 4 > 0xFFFF)
        throw std::invalid_argument("structure out of reach of its offset");
    return static_cast<std::uint16_t>((to - from) / 4);
}

// Pads the part begun at `part_start` to a multiple of 4 bytes.
void pad_part(ByteWriter& w, std::size_t part_start) {
    const std::size_t len = w.size() - part_start;
    w.zeros((len + 3) / 4 * 4 - len);
}

}  // namespace

EventsFile write_events(const kro_formats::SpeechEvents& ev, std::span<const std::uint8_t> header_tail) {
    EventsFile out;
    ByteWriter w;
    const std::size_t count = ev.events.size();
    w.u32(0x073C0F03).u32(0).u8(ev.byte8).u8(ev.byte9).u16(0).u32(ev.word12);
    w.u16(static_cast<std::uint16_t>(count)).u8(static_cast<std::uint8_t>(header_tail.size())).u8(0);
    w.u16(ev.word20).u16(ev.word22);
    // The fixed header is 24 bytes long, and the event offsets start right behind it, which is why
    // they are patched at 24 + 2 * i.
    w.zeros(2 * count).align(4).raw(header_tail).align(4);

    for (std::size_t i = 0; i < count; ++i) {
        const auto& e = ev.events[i];
        const std::size_t eo = w.size();
        out.events.push_back(eo);
        w.patch_u16(24 + 2 * i, units(0, eo));
        const std::size_t a = e.choices.size();
        // Bits 0x08 and 0x10 are taken from the presence of the two optional parts, not from the
        // given flags, so the flags cannot contradict what is written.
        const std::uint8_t flags = static_cast<std::uint8_t>((e.flags & ~0x18) | (e.choice_filters ? 0x08 : 0) |
                                                             (e.extra_list ? 0x10 : 0));
        w.u16(e.id).u16(e.word2).u16(e.word4).u8(static_cast<std::uint8_t>(a));
        // Two counts share a byte, state terms in the low half: 2 state terms and 3 parameter
        // terms give 0x32. Each count must stay below 16.
        w.u8(static_cast<std::uint8_t>((e.state_terms.size() & 0x0F) | (e.param_terms.size() & 0x0F) << 4));
        w.u8(e.repeat_limit).u8(e.chance).u8(flags).u8(e.param_count);
        // The choice offsets are unknown until the optional parts are written, so their slots are
        // kept as zeros here.
        const std::size_t offsets_at = w.size();
        w.zeros(2 * a).align(4);
        std::size_t part = w.size();
        for (const auto& t : e.state_terms) w.u8(t.b0).u8(t.b1).u8(t.b2);
        pad_part(w, part);
        part = w.size();
        const std::size_t param_len = (3 * e.param_terms.size() + 3) / 4 * 4;
        w.u8(0);
        for (const auto& t : e.param_terms) w.u8(t.b0).u8(t.b1).u8(t.b2);
        w.bytes.resize(part + param_len);
        if (e.choice_filters) {
            part = w.size();
            w.u32(e.filter_word.value_or(0));
            for (std::uint16_t f : *e.choice_filters) w.u16(f);
            pad_part(w, part);
        }
        if (e.extra_list) {
            part = w.size();
            w.u8(static_cast<std::uint8_t>(e.extra_list->size())).u8(0);
            for (std::uint16_t x : *e.extra_list) w.u16(x);
            pad_part(w, part);
        }

        // Each event adds one list, even without choices, so choices[i][j] and lines[i][j][k]
        // match the indexes of the input.
        auto& choice_at = out.choices.emplace_back();
        auto& line_at = out.lines.emplace_back();
        for (std::size_t j = 0; j < a; ++j) {
            const auto& c = e.choices[j];
            const std::size_t co = w.size();
            choice_at.push_back(co);
            w.patch_u16(offsets_at + 2 * j, units(eo, co));
            const std::size_t lines = c.lines.size();
            w.u8(speech_weight_code(c.weight)).u8(c.chance).u8(c.state_mask).u8(c.state_bits);
            // The mode takes the low two bits and the line count the upper six: mode 1 with 5
            // lines gives 0x15. At most 63 lines fit.
            w.u8(static_cast<std::uint8_t>((c.mode & 3) | (lines & 0x3F) << 2)).u8(c.spare_count);
            w.u8(static_cast<std::uint8_t>(c.param_masks.size())).u8(0);
            const std::size_t line_bytes = w.size();
            w.zeros(lines).align(4);
            for (std::uint32_t m : c.param_masks) w.u32(m);
            w.zeros(4 * std::size_t{c.spare_count});
            auto& at = line_at.emplace_back();
            for (std::size_t k = 0; k < lines; ++k) {
                const auto& l = c.lines[k];
                const std::size_t lo = w.size();
                at.push_back(lo);
                const std::uint16_t u = units(co, lo);
                // A line offset has a single byte, so a line may start at most 255 * 4 = 1020
                // bytes after its choice.
                if (u > 0xFF) throw std::invalid_argument("line out of reach of its choice");
                w.bytes[line_bytes + k] = static_cast<std::uint8_t>(u);
                w.u16(l.word0).u8(l.byte2).u8(l.byte3).u8(static_cast<std::uint8_t>(l.entries.size())).zeros(3);
                for (const auto& x : l.entries) w.u32(x.value).u8(x.b4).u8(x.b5).u8(x.b6).u8(x.b7);
            }
        }
    }
    // The size is taken before the name records are added, so it covers the event structures alone
    // and also marks where the names part begins.
    out.size = static_cast<std::uint32_t>(w.size());
    w.patch_u32(4, out.size);

    std::vector<std::string> names;
    std::uint32_t name_at = 0;
    for (const auto& e : ev.events) {
        names.push_back(latin1_bytes(e.name));
        w.u32(name_at).zeros(28);
        // Offsets count from the first name and include each terminator: "ab" and "c" get 0 and 3.
        name_at += static_cast<std::uint32_t>(names.back().size() + 1);
    }
    for (const auto& n : names) w.cstr(n);
    out.bytes = std::move(w.bytes);
    return out;
}

}  // namespace kro_testkit
