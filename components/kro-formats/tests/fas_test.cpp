/*
 * Checks the reading of .fas animation sets: a 28-byte header, the key data, then a record stream
 * whose layout depends on the version. Plans are turned into files by the test writer, and
 * hand-written streams are wrapped by container, so both sound and broken input reach Fas::parse.
 * The tests compare fields, sizes and exact error texts, and they cut files at each length to show
 * that nothing short is accepted. Key data is checked here only as a view into the file, not
 * decoded.
 */
#include "kro_formats/fas.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;
using kro_testkit::FasClipPlan;
using kro_testkit::FasPlan;

namespace {

// A fixed word stands for success, so a comparison with an error text fails readably when the
// input was accepted.
std::string error_of(const Result<AnimSet>& r) { return r.has_value() ? "(parsed)" : r.error().to_string(); }

// A container around a hand-written record stream.
std::vector<std::uint8_t> container(std::uint32_t version, std::span<const std::uint8_t> stream,
                                    std::uint32_t magic = fas::MAGIC) {
    // The version is the fourth argument, and the key data is left empty, so the record stream
    // follows the header directly.
    return kro_testkit::write_fas_container(magic, 0, 0, version, 0, {}, stream);
}

// A clip with every field set to a value of its own.
FasClipPlan full_clip() {
    FasClipPlan c;
    c.name = "run\xC3\xA9";  // "runé": Latin-1 in the file
    c.first_word = 0x11;
    c.frame_count = 40;
    c.rate = 25.0f;
    // The groups cover the forms a slot can take: with values, absent, written with a bone count
    // of 0, and with bones but no values. The sixth is there for versions from 9 on, which have
    // one slot more.
    c.groups = {{3, 0x77, {1, 2}}, {}, {0, 0, {}}, {}, {9, 0x55, {}}, {2, 0x66, {5}}};
    c.streamed = true;
    c.scalar_table = {2, 0x40};
    c.flag_word = 0xABCD;
    c.channels[0] = {fas::CODEC_PACKED, 8, 4, 0x10, 0x20};
    // A streamed channel with no tracks, so by itself it gives no need for an .sfa file.
    c.channels[1] = {fas::CODEC_STREAMED, 20, 0, 0, 0};
    c.channels[2] = {0x12345678, 6, 1, 0x30, 0x31};
    c.scale_words = {7, 8, 9};
    c.scales = {0.5f, 0.25f, 2.0f};
    c.key_lists = {3, 0x50};
    c.extent = {-1, -2, -3, 1, 2, 3};
    c.extra = 5;
    c.extra_second = 6;
    return c;
}

FasPlan full_set(std::uint32_t version) {
    FasPlan s;
    s.version = version;
    s.word_a = 0xA;
    s.word_b = 0xB;
    s.word_c = 0xC;
    s.name = "set";
    // The full clip comes first and a default one second, so a gate that takes the wrong number of
    // bytes for the first shifts the second.
    s.clips = {full_clip(), FasClipPlan{}};
    s.trailer = {1, 2, 3};
    s.key_data = {9, 8, 7};
    return s;
}

}  // namespace

TEST(Fas, HandWrittenStreamsFollowTheirVersion) {
    // Five zero bytes: no set name, no clips; from version 3 the zero byte comes first.
    const std::vector<std::uint8_t> five(5, 0);
    auto v0 = Fas::parse(container(0, five));
    ASSERT_TRUE(v0.has_value()) << error_of(v0);
    EXPECT_FALSE(v0->name.has_value());
    EXPECT_TRUE(v0->clips.empty());
    EXPECT_FALSE(v0->trailer.has_value());
    // Two flag bytes are read first, which leaves three bytes for the 4-byte clip count at 0x2.
    EXPECT_EQ(error_of(Fas::parse(container(3, five))), "read of 4 bytes at 0x2");
    // Offsets in record errors count from the start of the stream, not of the file.
    EXPECT_EQ(error_of(Fas::parse(container(0, {}))), "read of 1 bytes at 0x0");
}

TEST(Fas, HeaderFailuresComeInOrder) {
    const std::vector<std::uint8_t> five(5, 0);
    auto good = container(0, five);
    auto wrong_magic = container(0, five, 0x12345678);
    // Wrong in both magic and length, to show that the length is checked first.
    auto one_off = wrong_magic;
    one_off.push_back(0);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* error;
    };
    // The header is seven 4-byte words. Ten bytes hold two of them and part of the third, at 0x8;
    // 27 bytes lack the last byte of the seventh, at 0x18.
    const Case cases[] = {
        {"empty", {}, "read of 4 bytes at 0x0"},
        {"ten bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 10), "read of 4 bytes at 0x8"},
        {"27 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 27), "read of 4 bytes at 0x18"},
        {"length one off, wrong magic", one_off, "section sizes do not add up to file size"},
        {"wrong magic", wrong_magic, "not a .fas file"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(Fas::parse(c.file)), c.error) << c.what;
}

TEST(Fas, RecordStreamFailures) {
    auto stream = [](auto build) {
        ByteWriter w;
        build(w);
        return w.bytes;
    };
    struct Case {
        const char* what;
        std::uint32_t version;
        std::vector<std::uint8_t> stream;
        const char* error;
    };
    // The offsets follow from the fields before them. For the spare byte, two flags, a 4-byte
    // count and a 12-byte trailer make 18 = 0x12 bytes used out of 19. With the trailer cut, its
    // third word starts at 6 + 8 = 0xe. In the group case the set takes 5 bytes, the clip's start
    // 13, the group's three words 12 and its one value 4, so the missing value is at 34 = 0x22.
    const Case cases[] = {
        {"set name flag at the end", 0, stream([](ByteWriter& w) { w.u8(1); }), "unterminated string at 0x1"},
        {"set name without its zero", 0, stream([](ByteWriter& w) { w.u8(1).raw("abc"); }),
         "unterminated string at 0x1"},
        {"extra name table", 3, stream([](ByteWriter& w) { w.u8(0).u8(1).u32(0); }),
         "anim-set extra name table (FUN_0040a900) not supported"},
        {"spare byte after the trailer", 8, stream([](ByteWriter& w) { w.u8(0).u8(0).u32(0).zeros(12).u8(0); }),
         "stream not fully consumed: 0x12 of 0x13"},
        {"trailer cut short", 8, stream([](ByteWriter& w) { w.u8(0).u8(0).u32(0).zeros(11); }),
         "read of 4 bytes at 0xe"},
        {"clip count beyond the clips", 0, stream([](ByteWriter& w) { w.u8(0).u32(1000000); }),
         "read of 1 bytes at 0x5"},
        // A group with M = 1000 and one value: the second value is missing.
        {"group values cut short", 0,
         stream([](ByteWriter& w) { w.u8(0).u32(1).u8(0).u32(0).u32(0).f32(0).u32(3).u32(1000).u32(0).u32(1); }),
         "read of 4 bytes at 0x22"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(Fas::parse(container(c.version, c.stream))), c.error) << c.what;

    FasPlan events;
    events.version = 12;
    events.clips.resize(1);
    // One event is enough: a clip with events is refused outright, whatever its entries hold.
    events.clips[0].event_count = 1;
    EXPECT_EQ(error_of(Fas::parse(kro_testkit::write_fas(events))), "event entries (FUN_0040a1c0) not supported");
}

// The record stream of a set with one clip whose optional parts are all
// empty, per version: each gate adds its bytes.
TEST(Fas, VersionGatesSizeTheRecordStream) {
    struct Case {
        std::uint32_t version;
        std::size_t stream_size;
    };
    // The steps show what each gate adds. Version 1 brings three 12-byte channels, 2 three 8-byte
    // scale pairs, 3 the flag of the extra name table, 4 the key list count, 7 six floats of
    // extent, 8 the 12-byte trailer, 9 the sixth group, 11 one extra word and 12 the streamed
    // byte. Versions 5, 6 and 10 add nothing, and 40 reads like 12.
    const Case cases[] = {{0, 47},   {1, 83},   {2, 107},  {3, 108},  {4, 112},  {5, 112},  {6, 112},
                          {7, 136},  {8, 148},  {9, 152},  {10, 152}, {11, 156}, {12, 157}, {40, 157}};
    for (const auto& c : cases) {
        FasPlan s;
        s.version = c.version;
        s.clips.resize(1);
        const auto file = kro_testkit::write_fas(s);
        // 28 is the header; there is no key data.
        EXPECT_EQ(file.size(), 28 + c.stream_size) << "version " << c.version;
        auto set = Fas::parse(file);
        ASSERT_TRUE(set.has_value()) << "version " << c.version << ": " << error_of(set);
        EXPECT_EQ(set->clips.size(), 1u);
    }
}

TEST(Fas, GroupsAndChannelsTakeTheirBytes) {
    FasPlan s;
    s.version = 1;
    s.clips.resize(1);
    const auto base = kro_testkit::write_fas(s).size();
    // An absent group is a single zero word. A present one has three words and then its values: 12
    // + 2 * 4 = 20 bytes.
    s.clips[0].groups = {{3, 0, {1, 2}}};
    EXPECT_EQ(kro_testkit::write_fas(s).size(), base + 16);  // 20 bytes instead of 4
    // The two table offsets are in the file only when a channel has tracks.
    s.clips[0].channels[1].track_count = 2;
    EXPECT_EQ(kro_testkit::write_fas(s).size(), base + 16 + 8);  // 20 bytes instead of 12
    EXPECT_TRUE(Fas::parse(kro_testkit::write_fas(s)).has_value());
}

TEST(Fas, EveryVersionReadsItsGatedRecords) {
    // Goes one past 12, the last version that adds bytes, to show that a later one is read in the
    // same way.
    for (std::uint32_t v = 0; v <= 13; ++v) {
        SCOPED_TRACE(v);
        const auto file = kro_testkit::write_fas(full_set(v));
        auto set = Fas::parse(file);
        ASSERT_TRUE(set.has_value()) << error_of(set);
        EXPECT_EQ(set->header[fas::HEADER_A], 0xAu);
        EXPECT_EQ(set->header[fas::HEADER_B], 0xBu);
        EXPECT_EQ(set->version(), v);
        EXPECT_EQ(set->header[fas::HEADER_C], 0xCu);
        EXPECT_EQ(set->name, "set");
        ASSERT_EQ(set->key_data.size(), 3u);
        // The pointers are equal, so the key data is a view into the file's bytes and not a copy.
        // The file must outlive the set.
        EXPECT_EQ(set->key_data.data(), file.data() + 28);
        EXPECT_EQ(set->trailer.has_value(), v >= 8);
        if (v >= 8) {
            EXPECT_EQ(*set->trailer, (std::array<std::uint32_t, 3>{1, 2, 3}));
        }
        ASSERT_EQ(set->clips.size(), 2u);

        const FasClip& c = set->clips[0];
        EXPECT_EQ(c.name, "run\xC3\xA9");
        EXPECT_EQ(c.first_word, 0x11u);
        EXPECT_EQ(c.frame_count, 40u);
        EXPECT_EQ(c.rate, 25.0f);
        ASSERT_EQ(c.groups.size(), v >= 9 ? 6u : 5u);
        ASSERT_TRUE(c.groups[0].has_value());
        EXPECT_EQ(c.groups[0]->bone_count, 3u);
        EXPECT_EQ(c.groups[0]->group_word, 0x77u);
        EXPECT_EQ(c.groups[0]->values, (std::vector<std::uint32_t>{1, 2}));
        EXPECT_FALSE(c.groups[1].has_value());
        // It was written with a bone count of 0, and that is how an absent group looks.
        EXPECT_FALSE(c.groups[2].has_value());
        ASSERT_TRUE(c.groups[4].has_value());
        // A group with bones is present even when it has no values.
        EXPECT_TRUE(c.groups[4]->values.empty());
        if (v >= 9) {
            EXPECT_EQ(c.groups[5]->values, (std::vector<std::uint32_t>{5}));
        }
        EXPECT_EQ(c.event_count, 0u);
        // The plan sets the flag for each version, but below 12 it is not in the file and reads as
        // false.
        EXPECT_EQ(c.streamed, v >= 12);
        EXPECT_EQ(c.scalar_table.count, 2u);
        EXPECT_EQ(c.scalar_table.offset, 0x40u);
        EXPECT_EQ(c.flag_word, 0xABCDu);

        ASSERT_EQ(c.channels.size(), v >= 1 ? 3u : 0u);
        if (v >= 1) {
            EXPECT_EQ(c.channels[0].codec, fas::CODEC_PACKED);
            EXPECT_EQ(c.channels[0].stride, 8);
            EXPECT_EQ(c.channels[0].track_count, 4u);
            EXPECT_EQ(c.channels[0].bone_table, 0x10u);
            EXPECT_EQ(c.channels[0].first_track, 0x20u);
            EXPECT_EQ(c.channels[1].track_count, 0u);
            // Without tracks there are no offsets to read, so they stay unset instead of becoming
            // 0.
            EXPECT_FALSE(c.channels[1].bone_table.has_value());
            EXPECT_FALSE(c.channels[1].first_track.has_value());
            // An unknown codec passes here; it matters only when the channel is decoded.
            EXPECT_EQ(c.channels[2].codec, 0x12345678u);
        }
        ASSERT_EQ(c.scales.size(), v >= 2 ? 3u : 0u);
        if (v >= 2) {
            EXPECT_EQ(c.scales[1].word, 8u);
            EXPECT_EQ(c.scales[1].scale, 0.25f);
        }
        EXPECT_EQ(c.key_lists.has_value(), v >= 4);
        if (v >= 4) {
            EXPECT_EQ(c.key_lists->count, 3u);
            EXPECT_EQ(c.key_lists->offset, 0x50u);
        }
        EXPECT_EQ(c.extent.has_value(), v >= 7);
        if (v >= 7) {
            EXPECT_EQ((*c.extent)[5], 3.0f);
        }
        EXPECT_EQ(c.extra.has_value(), v >= 11);
        if (v >= 11) {
            EXPECT_EQ(c.extra->first, 5u);
            EXPECT_EQ(c.extra->second, 6u);
        }

        // The default clip shows the other side of each gate: the record is there, but a count of
        // zero means that no offset or second word follows.
        const FasClip& empty = set->clips[1];
        EXPECT_FALSE(empty.name.has_value());
        EXPECT_FALSE(empty.flag_word.has_value());
        EXPECT_EQ(empty.scalar_table.offset, std::nullopt);
        if (v >= 4) {
            EXPECT_EQ(empty.key_lists->offset, std::nullopt);
        }
        if (v >= 11) {
            EXPECT_EQ(empty.extra->second, std::nullopt);
        }
    }
}

TEST(Fas, EveryPrefixOfASetFails) {
    for (std::uint32_t v : {0u, 2u, 7u, 12u}) {
        SCOPED_TRACE(v);
        // The lambda is needed because Fas::parse takes a second argument, the clip bound, whose
        // default is lost when the function itself is passed on.
        kro_testkit::expect_prefixes_fail(kro_testkit::write_fas(full_set(v)),
                                          [](std::span<const std::uint8_t> b) { return Fas::parse(b); });
    }
}

// Cut inside the record stream, with the header sizes made to match.
TEST(Fas, EveryPrefixOfARecordStreamFails) {
    for (std::uint32_t v : {0u, 1u, 4u, 9u, 11u, 12u}) {
        SCOPED_TRACE(v);
        const FasPlan plan = full_set(v);
        kro_testkit::expect_prefixes_fail(kro_testkit::write_fas_stream(plan), [&](std::span<const std::uint8_t> b) {
            // A parsed set would point into the file built in this lambda, which is gone on
            // return, so just the outcome is handed back in the form the helper asks for.
            struct Parsed {
                bool ok;
                bool has_value() const { return ok; }
            };
            // A plain cut of the whole file would already fail on the section sizes. With the
            // header rebuilt around the cut stream, the record reader itself has to notice the
            // end.
            const auto file = kro_testkit::write_fas_container(fas::MAGIC, 0, 0, v, 0, plan.key_data, b);
            return Parsed{Fas::parse(file).has_value()};
        });
    }
}

TEST(Fas, NeedsSfaOnlyForStreamedTracks) {
    FasPlan s = full_set(12);
    auto set = Fas::parse(kro_testkit::write_fas(s));
    ASSERT_TRUE(set.has_value());
    EXPECT_FALSE(set->needs_sfa());  // the streamed descriptor has no tracks

    // A single streamed track in any clip is enough, here in the second one.
    s.clips[1].channels[2] = {fas::CODEC_STREAMED, 20, 1, 0, 0};
    const auto file = kro_testkit::write_fas(s);
    set = Fas::parse(file);
    ASSERT_TRUE(set.has_value());
    EXPECT_TRUE(set->needs_sfa());
}

// A set of more clips than the caller's bound fails before they are read.
TEST(Fas, ClipsPastTheCallersBoundFail) {
    const auto bytes = kro_testkit::write_fas(full_set(11));  // two clips
    // The bound is inclusive: two clips pass a bound of 2.
    EXPECT_EQ(error_of(Fas::parse(bytes, 2)), "(parsed)");
    EXPECT_EQ(error_of(Fas::parse(bytes, 1)), "more than 1 clips");
}
