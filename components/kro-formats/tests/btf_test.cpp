/*
 * Checks that Btf::parse turns a container's record stream into groups of entries with optional
 * names and lists of floats, and that damaged input fails with an exact error. Inputs take two
 * routes: write_btf turns a whole plan into a file, while with_stream wraps hand-made stream bytes
 * in a container whose sizes add up, so that errors inside the records can be reached. The last
 * test covers the caller's limit on entries.
 */
#include "kro_formats/btf.hpp"

#include <gtest/gtest.h>

#include "kro_formats/fas.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::BtfEntryPlan;
using kro_testkit::BtfGroupPlan;
using kro_testkit::BtfPlan;
using kro_testkit::ByteWriter;

namespace {

std::string error_of(const Result<std::vector<BtfGroup>>& r) {
    return r.has_value() ? "(parsed)" : r.error().to_string();
}

// Uses the container format and magic of .fas files with the other sections empty. The default for
// word A is a value that Btf::parse accepts as marking a .btf file.
std::vector<std::uint8_t> with_stream(std::span<const std::uint8_t> stream, std::uint32_t word_a = 0x400) {
    return kro_testkit::write_fas_container(fas::MAGIC, word_a, 0, 0, 0, {}, stream);
}

// Covers each optional part both present and absent. A first word of 0 means that no first name
// follows, so the empty strings given with it are read back as no name at all.
BtfPlan sample() {
    BtfPlan s;
    s.key_data = {1, 2, 3, 4};
    BtfEntryPlan both{7, "arm\xC3\xA9", "prop", {1.0f, 2.0f, -3.5f}};
    BtfEntryPlan second_only{0, "", "hat", {4.0f}};
    BtfEntryPlan none{0, "", std::nullopt, {0.25f}};
    s.groups = {{"Scene1", {both, second_only}}, {std::nullopt, {none}}, {"empty", {}}};
    return s;
}

}  // namespace

TEST(Btf, GroupsAndEntriesInFileOrder) {
    auto groups = Btf::parse(kro_testkit::write_btf(sample()));
    ASSERT_TRUE(groups.has_value()) << error_of(groups);
    ASSERT_EQ(groups->size(), 3u);
    const auto& g = (*groups)[0];
    EXPECT_EQ(g.name, "Scene1");
    ASSERT_EQ(g.entries.size(), 2u);
    EXPECT_EQ(g.entries[0].first_word, 7u);
    EXPECT_EQ(g.entries[0].first_name, "arm\xC3\xA9");
    EXPECT_EQ(g.entries[0].second_name, "prop");
    EXPECT_EQ(g.entries[0].values, (std::vector<float>{1.0f, 2.0f, -3.5f}));
    EXPECT_FALSE(g.entries[1].first_name.has_value());
    EXPECT_EQ(g.entries[1].second_name, "hat");
    EXPECT_FALSE((*groups)[1].name.has_value());
    EXPECT_FALSE((*groups)[1].entries[0].second_name.has_value());
    EXPECT_TRUE((*groups)[2].entries.empty());
}

TEST(Btf, ValueListEndsAtTheFirstZeroByte) {
    ByteWriter w;
    // One unnamed group with one entry whose first word is 0, so no first name follows; the last
    // byte says there is no second name either.
    w.u32(1).u8(0).u32(1).u32(0).u8(0);
    // The list starts with a float, 1.0, with no byte ahead of it. The 1 after it announces
    // another, 2.0, and the 0 then ends the list. The zero bytes inside the floats must not be
    // taken for that end.
    w.raw(std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00});
    auto groups = Btf::parse(with_stream(w.bytes));
    ASSERT_TRUE(groups.has_value()) << error_of(groups);
    EXPECT_EQ((*groups)[0].entries[0].values, (std::vector<float>{1.0f, 2.0f}));
}

TEST(Btf, FlagsTestOnHeaderWordA) {
    const std::vector<std::uint8_t> empty(4, 0);
    // Bit 0x400 is set in all of these and the low seven bits are clear. Other high bits may be
    // set as well.
    for (std::uint32_t a : {0x400u, 0x7400u, 0xFFFFFF80u}) {
        auto groups = Btf::parse(with_stream(empty, a));
        ASSERT_TRUE(groups.has_value()) << std::hex << a;
        EXPECT_TRUE(groups->empty());
    }
    // 0x401 and 0x440 each add one low bit to an accepted value, while 0 and 0xFFFFFB80 lack bit
    // 0x400.
    for (std::uint32_t a : {0x401u, 0x440u, 0u, 0xFFFFFB80u})
        EXPECT_EQ(error_of(Btf::parse(with_stream(empty, a))), "not a .btf file") << std::hex << a;

    // An animation set with word A 0 is no BTF file.
    kro_testkit::FasPlan set;
    set.clips.resize(1);
    EXPECT_EQ(error_of(Btf::parse(kro_testkit::write_fas(set))), "not a .btf file");
}

TEST(Btf, Failures) {
    auto stream = [](auto build) {
        ByteWriter w;
        build(w);
        return w.bytes;
    };
    // The container itself is sound, with a stream that holds a group count of 0; one more byte at
    // the end breaks the sum of its sections.
    auto one_off = with_stream(std::vector<std::uint8_t>(4, 0));
    one_off.push_back(0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* error;
    };
    // Offsets in the record errors count from the start of the stream, not of the file, so an
    // empty stream fails at 0x0. In the cut value list the 1 at 0x12 promises a float at 0x13,
    // where only two bytes are left. A stream must also be used up: a group count of 0 takes 4
    // bytes, so a fifth is an error.
    const Case cases[] = {
        {"short header", {0x5F, 0x78, 0xCE, 0xD9, 0, 0}, "read of 4 bytes at 0x4"},
        {"sizes", one_off, "section sizes do not add up to file size"},
        {"empty stream", with_stream({}), "read of 4 bytes at 0x0"},
        {"group flag past the end", with_stream(stream([](ByteWriter& w) { w.u32(1); })), "read of 1 bytes at 0x4"},
        {"group name at the end", with_stream(stream([](ByteWriter& w) { w.u32(1).u8(1); })),
         "unterminated string at 0x5"},
        {"first name without its zero",
         with_stream(stream([](ByteWriter& w) { w.u32(1).u8(0).u32(1).u32(7).raw("ab"); })),
         "unterminated string at 0xd"},
        {"value list cut short",
         with_stream(stream([](ByteWriter& w) { w.u32(1).u8(0).u32(1).u32(0).u8(0).f32(1).u8(1).u16(0); })),
         "read of 4 bytes at 0x13"},
        {"spare byte", with_stream(stream([](ByteWriter& w) { w.u32(0).u8(0); })),
         "stream not fully consumed: 0x4 of 0x5"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(Btf::parse(c.file)), c.error) << c.what;
}

TEST(Btf, EveryPrefixOfARecordStreamFails) {
    const auto stream = kro_testkit::write_btf_stream(sample());
    // Each shortened stream gets a container with matching sizes, so the record reader itself has
    // to notice the cut. Shortening the whole file, as done next, leaves the container's sizes
    // wrong instead.
    kro_testkit::expect_prefixes_fail(stream, [](std::span<const std::uint8_t> b) { return Btf::parse(with_stream(b)); });
    kro_testkit::expect_prefixes_fail(kro_testkit::write_btf(sample()),
                                      [](std::span<const std::uint8_t> b) { return Btf::parse(b); });
}

// A bound on the entries in all: reached, it reads; passed, by one group or
// over several, it fails before the entry past it is read.
TEST(Btf, EntriesPastTheCallersBoundFail) {
    const auto bytes = kro_testkit::write_btf(sample());  // 2 + 1 + 0 entries
    // A limit of 1 is passed inside the first group, which has 2 entries. A limit of 2 is passed
    // only by the second group's entry, so the count must carry over from group to group.
    for (const auto& [max, result] : {std::pair<std::uint64_t, std::string>{3, "(parsed)"},
                                      {2, "more than 2 entries"}, {1, "more than 1 entries"}})
        EXPECT_EQ(error_of(Btf::parse(bytes, max)), result) << max;
}
