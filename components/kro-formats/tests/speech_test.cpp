/*
 * Checks two speech formats: the bank, which lists clips with their key values, and the events
 * file, which nests events, choices and lines behind offsets. Both follow one pattern: a filled
 * structure goes through a kro_testkit writer and must come back equal, then single bytes are
 * changed or cut off and the exact error is compared. For events the writer also returns where
 * each event, choice and line landed, and the patches are aimed with those positions. Names follow
 * the event area in records of their own.
 */
#include "kro_formats/speech.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/prefixes.hpp"
#include "kro_testkit/speech_writer.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;

namespace {

// Works for banks and events alike. "(parsed)" also serves as the expected text in table rows
// where an odd but valid file must be accepted.
template <class T>
std::string error_of(const Result<T>& r) {
    return r ? "(parsed)" : r.error().to_string();
}

// Derives the masks and the end block from the clips, so a test that wants a contradiction
// overwrites one field afterwards. The end block is one past the last start, or 0 without clips.
SpeechBank bank_of(std::uint8_t keys, std::vector<SpeechClip> clips) {
    SpeechBank b;
    b.key_count = keys;
    b.clips = std::move(clips);
    // Reads b.clips, as the parameter has already been moved from.
    b.key_masks = kro_testkit::speech_key_masks(b.clips, keys);
    b.end_block = static_cast<std::uint16_t>(b.clips.empty() ? 0 : b.clips.back().start_block + 1);
    return b;
}

// Nine clips over two keys, a partition and a history of three.
SpeechBank rich_bank() {
    std::vector<SpeechClip> clips;
    for (std::uint16_t i = 0; i < 9; ++i)
        clips.push_back({{static_cast<std::uint8_t>(i % 4), static_cast<std::uint8_t>(i == 4 ? 200 : 31 - i)},
                         static_cast<std::uint16_t>(i * 300)});
    // Nine clips need a second byte in the partition's bitset, and the value 200 in clip 4 is too
    // large for a 32-bit mask. Starts rise by 300, so both of their bytes matter.
    SpeechBank b = bank_of(2, clips);
    b.word0 = 0x1234;
    b.word2 = 7;
    b.partition = 3;
    b.history_len = 3;
    return b;
}

}  // namespace

TEST(SpeechBank, ReadsClipsMasksAndSizes) {
    // An empty bank is just the 12-byte header, all zero but for FFFF at bytes 2 and 3, and equals
    // a default SpeechBank.
    const auto empty = SpeechBank::parse(ByteWriter().u16(0).u16(0xFFFF).zeros(8).bytes);
    ASSERT_TRUE(empty.has_value()) << empty.error().to_string();
    EXPECT_EQ(*empty, SpeechBank{});

    const SpeechBank rich = rich_bank();
    const auto bytes = kro_testkit::write_speech_bank(rich);
    const auto parsed = SpeechBank::parse(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    EXPECT_EQ(*parsed, rich);
    EXPECT_EQ(parsed->clips[1].start_block, 300u);  // big-endian on file
    // A clip is a two-byte start followed by one byte per key. With two keys that makes 4 bytes,
    // so clip 1 begins at 12 + 4, and 300 is 01 2C with the high byte first.
    EXPECT_EQ(bytes[12 + 4], 0x01);
    EXPECT_EQ(bytes[12 + 5], 0x2C);

    // One key, one clip: start 12-13, value 14, one "p", the mask at 16.
    for (const auto& [value, mask] : {std::pair{40, 0u}, std::pair{3, 8u}}) {
        // Value 3 sets bit 3, giving 8, while 40 lies beyond the 32 bits and sets nothing. The
        // file is 12 + 3 bytes, one pad byte and a 4-byte mask, 20 in all.
        const SpeechBank one = bank_of(1, {{{static_cast<std::uint8_t>(value)}, 0}});
        const auto file = kro_testkit::write_speech_bank(one);
        ASSERT_EQ(file.size(), 20u);
        EXPECT_EQ(file[15], 'p');
        EXPECT_EQ(file[16], mask);
        EXPECT_EQ(SpeechBank::parse(file).value(), one);
    }
}

TEST(SpeechBank, HeaderChecksInOrder) {
    const auto one = kro_testkit::write_speech_bank(bank_of(1, {{{3}, 0}}));
    // Takes the bytes by value, so the original stays usable for the next row; at() throws if the
    // position is outside the file.
    auto edit = [&](std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
        b.at(at) = v;
        return b;
    };
    auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
        b.resize(n);
        return b;
    };
    auto bank_bytes = [](SpeechBank b) { return kro_testkit::write_speech_bank(b); };
    SpeechBank wrong_mask = bank_of(1, {{{3}, 0}});
    // Clip value 3 gives mask 8, so the stored 9 has one bit too many.
    wrong_mask.key_masks = {9};
    SpeechBank twice = bank_of(1, {{{3}, 0}, {{4}, 0}});
    SpeechBank late = bank_of(1, {{{3}, 5}});
    // The first two starts are valid, so only a comparison of neighbours finds the fall from 4 to
    // 3.
    SpeechBank falling = bank_of(0, {{{}, 0}, {{}, 4}, {{}, 3}});
    // Without keys a clip is only its two-byte start, and no masks follow the padding.
    SpeechBank nine = bank_of(0, std::vector<SpeechClip>(9));
    for (std::uint16_t i = 0; i < 9; ++i) nine.clips[i].start_block = i;
    nine.partition = 0;
    const auto nine_bytes = bank_bytes(nine);  // 12 + 18, 2 "p", then 1 + 2 bitset bytes, 1 "p"
    SpeechBank history = bank_of(0, {});
    history.history_len = 2;
    const auto history_bytes = bank_bytes(history);  // 12, then 0, FF, FF, one "p"

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Rows with two faults show which check comes first: byte 7 is reported although a clip is cut
    // as well. Not all short files read "truncated": once the partition byte or the history lead
    // is there, missing bitset or slot bytes count as not clear. In the file of nine clips the
    // partition is at 32 and the bitset at 33 and 34; the history lead is at 12 with its slots at
    // 13 and 14.
    const Case cases[] = {
        {"7 bytes", cut(one, 7), "truncated"},
        {"no end block", cut(one, 9), "truncated"},
        {"no reserved word", cut(one, 11), "truncated"},
        {"byte 7", edit(one, 7, 1), "unexpected header bytes"},
        {"byte 11", edit(one, 11, 1), "unexpected header bytes"},
        {"byte 7 before a cut clip", cut(edit(one, 7, 1), 13), "unexpected header bytes"},
        {"clip cut", cut(one, 14), "truncated"},
        {"pad byte 0x00", edit(one, 15, 0), "pad byte 0x00 at +15"},
        {"pad byte cut", cut(one, 15), "truncated"},
        {"mask cut", cut(one, 19), "truncated"},
        {"mask differs", bank_bytes(wrong_mask), "key 0 mask 0x9, clips give 0x8"},
        {"equal starts", bank_bytes(twice), "clip offsets do not start at 0 and rise"},
        {"first start 5", bank_bytes(late), "clip offsets do not start at 0 and rise"},
        {"falling starts", bank_bytes(falling), "clip offsets do not start at 0 and rise"},
        {"no partition byte", cut(nine_bytes, 32), "truncated"},
        {"bitset cut after 1 byte", cut(nine_bytes, 34), "partition bitset is not clear"},
        {"bitset not clear", edit(nine_bytes, 34, 0x80), "partition bitset is not clear"},
        {"no history lead", cut(history_bytes, 12), "truncated"},
        {"history lead set", edit(history_bytes, 12, 1), "history is not clear"},
        {"history slot 0xFE", edit(history_bytes, 14, 0xFE), "history is not clear"},
        {"history slot cut", cut(history_bytes, 14), "history is not clear"},
        {"final pad byte", edit(history_bytes, 15, 'q'), "pad byte 0x71 at +15"},
        {"4 bytes left over", [&] { auto b = one; b.insert(b.end(), 4, 'p'); return b; }(), "4 bytes left over"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(SpeechBank::parse(c.bytes)), c.error) << c.name;
    // Partition 0 must stay distinct from having no partition, and the unedited files must parse
    // for the rows above to mean anything.
    EXPECT_EQ(SpeechBank::parse(nine_bytes).value().partition, 0u);
    EXPECT_EQ(SpeechBank::parse(history_bytes).value().history_len, 2u);
}

TEST(SpeechBank, FindClipByKeyMasks) {
    // Clip 1 and clip 2 share their first value, so the second key decides between them.
    const SpeechBank b = bank_of(2, {{{1, 0}, 0}, {{2, 40}, 1}, {{2, 5}, 2}, {{32, 5}, 3}});
    struct Case {
        const char* name;
        std::vector<std::uint32_t> masks;
        std::optional<std::size_t> clip;
    };
    // A clip matches when, for each mask given, the bit numbered by its key value is set, and the
    // first match wins. With {4, 1 << 5} clip 0 fails on the first key, clip 1 has 40 and fails on
    // the second, and clip 2 matches. Keys without a mask accept any value; values of 32 and up
    // fail any mask given.
    const Case cases[] = {
        {"bit 2 only", {4}, 1},
        {"no key asked", {}, 0},
        {"second key too", {4, 1u << 5}, 2},
        {"value 40 never matches", {4, 0xFFFFFFFF}, 2},
        {"value 32 never matches", {0xFFFFFFF8}, std::nullopt},
        {"extra masks are ignored", {2, 1, 0, 0}, 0},
        {"nothing set", {0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(b.find_clip(c.masks), c.clip) << c.name;
    const std::uint32_t any[] = {0};
    // The bank has no keys, so the zero mask is surplus and is ignored rather than refusing every
    // clip.
    EXPECT_EQ(bank_of(0, {{{}, 0}, {{}, 1}}).find_clip(any), 0u);  // no keys: the first clip
    EXPECT_EQ(SpeechBank{}.find_clip(any), std::nullopt);
}

// This holds only while the file's last byte is one that the parser needs.
TEST(SpeechBank, EveryPrefixFails) {
    kro_testkit::expect_prefixes_fail(kro_testkit::write_speech_bank(rich_bank()), SpeechBank::parse);
}

namespace {

// Event 101 fills the optional lists and event 7 leaves them at their defaults, so the round trip
// covers blocks with and without each part.
SpeechEvents rich_events() {
    SpeechEvents ev;
    ev.word12 = 0xCAFEF00D;
    ev.word20 = 0x2020;
    ev.word22 = 0x2222;
    ev.byte8 = 8;
    ev.byte9 = 9;

    SpeechEvent a;
    a.id = 101;
    a.word2 = 2;
    a.word4 = 4;
    a.repeat_limit = 3;
    a.chance = 75;
    a.flags = 0x20 | 0x08 | 0x10 | 0x01;
    a.param_count = 2;
    a.state_terms = {{1, 0, 9}, {2, 1, 8}};
    a.param_terms = {{0, 5, 6}};
    a.choice_filters = std::vector<std::uint16_t>{0x11, 0x22};
    a.filter_word = 0xF0F0F0F0;
    a.extra_list = std::vector<std::uint16_t>{7, 8, 9};
    a.name = "Goal \xc3\xa9quipe";
    // The first value of an entry, 0x10001, does not fit 16 bits, so a reader that took only two
    // bytes would be caught.
    SpeechLine l1{{{0x10001, 1, 2, 3, 4}, {5, 0, 0, 0, 0xFF}}, 0x0A0B, 1, 2};
    // This line goes into both choices by value. The parser refuses shared bytes, so the writer
    // has to store it twice.
    SpeechLine l2{{}, 3, 0, 0};
    // Weights are stored as a one-byte code, so only values such as 20 = 5 * 4 and 507904 = 31 *
    // 4^7 survive the round trip.
    a.choices = {
        {{0x1, 0x80000000}, {l1, l2}, 20, 50, 0x0F, 0x05, 2, 1},
        {{}, {l2}, 507904, 100, 0, 0, 0, 0},
    };

    SpeechEvent b;
    b.id = 7;
    b.name = "";
    SpeechEvents out = ev;
    out.events = {a, b};
    return out;
}

std::vector<std::uint8_t> bytes_with(std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
    b.at(at) = v;
    return b;
}

}  // namespace

TEST(SpeechEvents, ReadsEventsChoicesAndLines) {
    const SpeechEvents ev = rich_events();
    // The three additional bytes handed to the writer must leave no trace in the parsed events.
    const auto file = kro_testkit::write_events(ev, std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC});
    const auto parsed = SpeechEvents::parse(file.bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    EXPECT_EQ(*parsed, ev);
    // A 5-bit mantissa times a power of 4.
    for (const auto& [code, weight] : {std::pair{0x25, 20u}, std::pair{0xFF, 507904u}, std::pair{0x00, 0u}}) {
        // The weight code is the first byte of a choice: the low five bits are the mantissa, the
        // top three the power. 0x25 is 5 times 4^1, or 20. The code is changed in choice 1 of
        // event 0.
        const auto coded = bytes_with(file.bytes, file.choices[0][1], static_cast<std::uint8_t>(code));
        EXPECT_EQ(SpeechEvents::parse(coded).value().events[0].choices[1].weight, weight) << code;
    }
}

TEST(SpeechEvents, SmallFilesAndHeaderChecks) {
    // Makes 24 header bytes plus the given number of zeros; the size field is set separately so
    // that it can disagree with the real length.
    auto header = [](std::uint32_t magic, std::uint32_t size, std::size_t extra) {
        ByteWriter w;
        w.u32(magic).u32(size).zeros(16 + extra);
        return w.bytes;
    };
    auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
        b.resize(n);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The size field marks the end of the checked area: byte 25 is refused when the area is 28
    // bytes long and ignored when it is 24. The cut files state a size of 8, so the size check
    // passes and the later reads are what fail. Eight bytes are enough to refuse a wrong magic.
    const Case cases[] = {
        {"no events", header(0x073C0F03, 24, 0), "(parsed)"},
        {"four zero bytes more", header(0x073C0F03, 28, 4), "(parsed)"},
        {"a set byte after the header", bytes_with(header(0x073C0F03, 28, 4), 25, 1),
         "unclaimed non-zero bytes at 0x19"},
        {"set bytes past the area", bytes_with(header(0x073C0F03, 24, 4), 25, 1), "(parsed)"},
        {"7 bytes", cut(header(0x073C0F03, 24, 0), 7), "truncated"},
        {"wrong magic", header(0x073C0F04, 24, 0), "not an Events.evt file"},
        {"size past the file", header(0x073C0F03, 25, 0), "not an Events.evt file"},
        {"wrong magic, 8 bytes", cut(header(0x073C0F04, 0, 0), 8), "not an Events.evt file"},
        {"15 bytes", cut(header(0x073C0F03, 8, 0), 15), "truncated"},
        {"no event count", cut(header(0x073C0F03, 8, 0), 17), "truncated"},
        {"no word 22", cut(header(0x073C0F03, 8, 0), 23), "truncated"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(SpeechEvents::parse(c.bytes)), c.error) << c.name;
    // The header tail is claimed with the header and may hold anything.
    auto tail = header(0x073C0F03, 28, 4);
    // Byte 18 gives the length of the tail: 24 + 3 claims everything up to byte 26, so byte 27 is
    // the first that must be zero.
    tail[18] = 3;
    tail[26] = 0xEE;
    EXPECT_EQ(error_of(SpeechEvents::parse(tail)), "(parsed)");
    tail[27] = 0xEE;
    EXPECT_EQ(error_of(SpeechEvents::parse(tail)), "unclaimed non-zero bytes at 0x1b");
}

TEST(SpeechEvents, EveryByteIsClaimedOnce) {
    SpeechEvents two;
    SpeechEvent e;
    // Only the first choice's line has an entry. Its leading 1 matters: left unclaimed, an entry
    // of zeros would go unnoticed.
    e.choices = {{{}, {SpeechLine{{{1, 0, 0, 0, 0}}, 0, 0, 0}}, 1, 0, 0, 0, 0, 0}, {{}, {SpeechLine{}}, 1, 0, 0, 0, 0, 0}};
    // The same event twice gives two blocks with the same layout, so offsets can be pointed from
    // one into the other.
    two.events = {e, e};
    const auto file = kro_testkit::write_events(two);
    ASSERT_TRUE(SpeechEvents::parse(file.bytes).has_value());
    auto patch16 = [&](std::size_t at, std::uint16_t v) {
        ByteWriter w;
        w.bytes = file.bytes;
        w.patch_u16(at, v);
        return w.bytes;
    };
    const std::size_t e0 = file.events[0];
    const std::size_t c00 = file.choices[0][0];
    const std::size_t c01 = file.choices[0][1];
    const std::size_t l00 = file.lines[0][0][0];
    const std::size_t l01 = file.lines[0][1][0];
    const std::size_t l10 = file.lines[1][0][0];
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Offsets count in units of 4 bytes but from different bases. The event table at 24 holds
    // 16-bit offsets from the start of the file, so 26 is event 1. An event's choice offsets are
    // 16-bit and count from the event, and a choice's line offsets are single bytes from the
    // choice. The last row sets a line's entry count to 0, which leaves its entry at 8 bytes into
    // the line without an owner.
    const Case cases[] = {
        {"one event twice", patch16(26, static_cast<std::uint16_t>(e0 / 4)),
         fmt::format("bytes at {:#x} are claimed twice", e0)},
        {"one choice twice", patch16(e0 + 14, static_cast<std::uint16_t>((c00 - e0) / 4)),
         fmt::format("bytes at {:#x} are claimed twice", c00)},
        {"a line shared by two choices", bytes_with(file.bytes, c00 + 8, static_cast<std::uint8_t>((l01 - c00) / 4)),
         fmt::format("bytes at {:#x} are claimed twice", l01)},
        {"a line shared by two events", bytes_with(file.bytes, c01 + 8, static_cast<std::uint8_t>((l10 - c01) / 4)),
         fmt::format("bytes at {:#x} are claimed twice", l10)},
        {"an event inside the header", patch16(26, 4), "bytes at 0x10 are claimed twice"},
        {"an event over another's line", patch16(26, static_cast<std::uint16_t>(l00 / 4)),
         fmt::format("bytes at {:#x} are claimed twice", l00)},
        {"a line entry left over", bytes_with(file.bytes, l10 + 4, 0),
         fmt::format("unclaimed non-zero bytes at {:#x}", l10 + 8)},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(SpeechEvents::parse(c.bytes)), c.error) << c.name;
}

TEST(SpeechEvents, BlockSizesAndUnreadBytes) {
    SpeechEvents ev;
    SpeechEvent bare;
    ev.events = {bare};
    auto file = kro_testkit::write_events(ev);
    // The table needs 2 bytes for its one offset and is padded to 4.
    EXPECT_EQ(file.size, 24u + 4 + 12);  // header, table, a 12-byte event
    // Unread header bytes 10, 11 and 19 may hold anything.
    for (std::size_t at : {10u, 11u, 19u}) file.bytes[at] = 0xEE;
    ASSERT_TRUE(SpeechEvents::parse(file.bytes).has_value());

    SpeechEvent one;
    // The last two numbers of the choice are its mode and its count of spare words, both checked
    // after parsing.
    one.choices = {{{}, {SpeechLine{{{1, 2, 3, 4, 5}}, 6, 7, 8}}, 1, 0, 0, 0, 3, 2}};
    ev.events = {one};
    file = kro_testkit::write_events(ev);
    const std::size_t eo = file.events[0];
    const std::size_t co = file.choices[0][0];
    const std::size_t lo = file.lines[0][0][0];
    EXPECT_EQ(co, eo + 16);      // the single choice offset takes 4 bytes
    EXPECT_EQ(lo, co + 12 + 8);  // head, 1 line byte padded to 4, two spare words
    // A line is 8 bytes of head plus 8 for each entry.
    EXPECT_EQ(file.size, lo + 16);
    // Padding inside blocks and not-read fields: any value.
    for (std::size_t at : {eo + 14, eo + 15, co + 7, co + 9, co + 12, co + 19, lo + 5, lo + 7}) file.bytes[at] = 0xEE;
    // Blocks are claimed whole, padding and spare words included, so the set bytes count neither
    // as unclaimed nor as an error.
    const auto parsed = SpeechEvents::parse(file.bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    EXPECT_EQ(parsed->events[0].choices[0].spare_count, 2u);
    EXPECT_EQ(parsed->events[0].choices[0].mode, 3u);
    EXPECT_EQ(parsed->events[0].choices[0].lines[0], (SpeechLine{{{1, 2, 3, 4, 5}}, 6, 7, 8}));

    // Four parameter terms: the last one's third byte is the next part's first.
    SpeechEvent terms;
    terms.param_terms = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // An empty list that is present is not the same as no list. It writes a count byte of 0, which
    // the last term then reads as its third byte.
    terms.extra_list = std::vector<std::uint16_t>{};
    ev.events = {terms};
    file = kro_testkit::write_events(ev);
    const auto t = SpeechEvents::parse(file.bytes);
    ASSERT_TRUE(t.has_value()) << t.error().to_string();
    // Terms are compared one by one because the fourth does not survive the trip: 12 is written
    // and 0 is read.
    EXPECT_EQ(t->events[0].param_terms[2], (SpeechTerm{7, 8, 9}));
    EXPECT_EQ(t->events[0].param_terms[3].b2, 0u);  // the extra list's count byte
    EXPECT_EQ(t->events[0].extra_list, std::vector<std::uint16_t>{});
}

TEST(SpeechEvents, NameRecords) {
    SpeechEvents ev;
    SpeechEvent e;
    e.name = "kick";
    ev.events = {e};
    const auto file = kro_testkit::write_events(ev);
    // The size covers only the event area, so the first name record starts right behind it.
    const std::size_t rec = file.size;
    // Changes one byte in a copy of the file; positions count from the start of the file.
    auto set = [&](std::size_t at, std::uint8_t v) { return bytes_with(file.bytes, at, v); };
    auto cut = [&](std::size_t n) {
        auto b = file.bytes;
        b.resize(n);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // A record is 32 bytes: the name offset, four bytes that may hold anything, then zeros from
    // byte 8 to 31. The name text follows, and offsets count from its start: "kick" has its NUL at
    // 4, so 4 is an empty name and 5 is past the end. A record cut at 20 bytes is reported as bad
    // padding, not as truncated.
    const Case cases[] = {
        {"bytes 4 to 7 set", set(rec + 5, 1), "(parsed)"},
        {"byte 8 set", set(rec + 8, 1), "name record 0 has non-zero padding"},
        {"byte 31 set", set(rec + 31, 1), "name record 0 has non-zero padding"},
        {"record cut", cut(rec + 20), "name record 0 has non-zero padding"},
        {"no name offset", cut(rec + 2), "truncated"},
        {"no NUL", cut(rec + 32 + 4), "unterminated name"},
        {"offset at the last byte", set(rec, 4), "(parsed)"},
        {"offset past the end", set(rec, 5), "unterminated name"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(SpeechEvents::parse(c.bytes)), c.error) << c.name;
    // The name at the last byte, which is the NUL: an empty name.
    EXPECT_EQ(SpeechEvents::parse(set(rec, 4)).value().events[0].name, "");
    // The event area runs to the end of the file: the name record is missing.
    auto no_names = cut(rec);
    // Even an event with an empty name needs a record, so a file that stops after the event area
    // is refused.
    EXPECT_EQ(error_of(SpeechEvents::parse(no_names)), "truncated");
    auto last = set(rec, 4);
    // The offset is still inside the file, but its only byte is no longer a NUL.
    last.back() = 'x';
    EXPECT_EQ(error_of(SpeechEvents::parse(last)), "unterminated name");
}

// The names come last in the file, so the shortest cut removes the final name's NUL.
TEST(SpeechEvents, EveryPrefixFails) {
    kro_testkit::expect_prefixes_fail(kro_testkit::write_events(rich_events()).bytes, SpeechEvents::parse);
}
