/*
 * Tests Fknl::parse and Fknl::read_data on archives made in memory. Well-formed files come from
 * build_fknl, whose options and member overrides also produce the damaged ones, while header()
 * writes bare headers by hand. Errors are mostly compared as complete messages, so a changed text
 * or offset fails a test. Parsing and unpacking are tested apart, because an archive can pass
 * parse and still have a block that read_data refuses.
 */
#include "kro_formats/archive.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fknl_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::build_fknl;
using kro_testkit::bytes_of;
using kro_testkit::ByteWriter;
using kro_testkit::FknlMemberPlan;
using kro_testkit::FknlOptions;

namespace {

using Buf = std::vector<std::uint8_t>;

// Returns "ok" on success, so accepted and refused files can share one table of expected texts.
std::string parse_error(const Buf& file) {
    auto r = Fknl::parse(file);
    return r ? "ok" : r.error().to_string();
}

// The 24 header bytes with the given words.
ByteWriter header(std::uint32_t data_offset, std::uint32_t unpacked, std::uint32_t packed, std::uint32_t count) {
    ByteWriter w;
    // The constant holds the letters with F in the lowest byte, which puts them in reading order
    // when written little-endian.
    w.u32(0x4C4E4B46).u32(0).u32(data_offset)  // "FKNL"
        .u32(unpacked).u32(packed).u32(count);
    return w;
}

FknlMemberPlan plan(std::string name, Buf bytes, std::uint32_t extra = 0) {
    FknlMemberPlan m;
    m.name = std::move(name);
    m.bytes = std::move(bytes);
    m.extra = extra;
    return m;
}

// Covers a path with a backslash, an empty member and a name with a byte outside ASCII. The sizes
// are 11, 0 and 3000, which gives the 3011 expected below.
std::vector<FknlMemberPlan> sample_members() {
    return {
        plan("Models\\Seeker.FPM", bytes_of("model bytes"), 7),
        plan("empty", {}),
        plan("caf\xE9.txt", Buf(3000, 'z'), 0xFFFFFFFF),
    };
}

// Drops the last n bytes; n must not exceed the size.
Buf cut(Buf b, std::size_t n) {
    b.erase(b.end() - static_cast<std::ptrdiff_t>(n), b.end());
    return b;
}

}  // namespace

TEST(Fknl, ParsesHeaderAndMembersAndUnpacksTheBlock) {
    const auto members = sample_members();
    FknlOptions options;
    options.header_word = 0x12345678;
    options.refpack.flags = 0x11;
    const auto file = build_fknl(members, options);
    auto fknl = Fknl::parse(file);
    ASSERT_TRUE(fknl.has_value()) << fknl.error().to_string();
    EXPECT_EQ(fknl->header_word, 0x12345678u);
    EXPECT_EQ(fknl->unpacked_size, 3011u);
    EXPECT_EQ(fknl->data_offset + fknl->packed_size, file.size());
    // Offsets run on in member order, so the empty member and the one after it both start at 11.
    // The name byte E9 is expected back as the UTF-8 pair C3 A9.
    const std::vector<FknlMember> expect = {
        {"Models\\Seeker.FPM", 0, 11, 7},
        {"empty", 11, 0, 0},
        {"caf\xC3\xA9.txt", 11, 3000, 0xFFFFFFFF},
    };
    EXPECT_EQ(fknl->members, expect);

    auto block = Fknl::read_data(*fknl, file);
    ASSERT_TRUE(block.has_value()) << block.error().to_string();
    ASSERT_EQ(block->size(), 3011u);
    // Slices the unpacked block by the parsed offsets and sizes, which ties the member table to
    // the real content.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& m = fknl->members[i];
        EXPECT_EQ(Buf(block->begin() + static_cast<std::ptrdiff_t>(m.offset),
                      block->begin() + static_cast<std::ptrdiff_t>(m.offset + m.size)),
                  members[i].bytes);
    }
}

TEST(Fknl, HeaderErrors) {
    struct Case {
        const char* what;
        Buf file;
        const char* message;
    };
    // The first five files end early or have the wrong magic, and the offsets in the messages
    // follow the order of the header fields. The others are whole 24-byte headers in which data
    // offset plus packed size is not the file size, such as 20 + 5.
    const Case cases[] = {
        {"3 bytes", bytes_of("FKN"), "read of 4 bytes at 0x0"},
        {"other magic", bytes_of("LNKF"), "not an FKNL archive"},
        {"magic only", bytes_of("FKNL"), "read of 4 bytes at 0x4"},
        {"no data offset", bytes_of("FKNL\1\2\3\4"), "read of 4 bytes at 0x8"},
        {"cut count", cut(header(24, 0, 0, 0).bytes, 1),
         "read of 4 bytes at 0x14"},
        {"size check", header(0, 0, 0, 0).bytes, "size check failed: 0+0 != 24"},
        {"size check 2", header(20, 0, 5, 0).bytes, "size check failed: 20+5 != 24"},
        {"size check wide", header(0xFFFFFFFF, 0, 0xFFFFFFFF, 0).bytes,
         "size check failed: 4294967295+4294967295 != 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.file), c.message) << c.what;
}

// With no members and no block, 24 + 0 matches the file size, so parse succeeds. The failure comes
// only when read_data looks for a RefPack header in zero bytes.
TEST(Fknl, EmptyArchiveParsesButItsBlockIsNotRefpack) {
    const Buf file = header(24, 0, 0, 0).bytes;
    auto fknl = Fknl::parse(file);
    ASSERT_TRUE(fknl.has_value()) << fknl.error().to_string();
    EXPECT_TRUE(fknl->members.empty());
    EXPECT_EQ(Fknl::read_data(*fknl, file).error().to_string(), "not RefPack (header [])");
}

TEST(Fknl, MemberErrors) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> name_offset, offset, size;
        std::string message;
    };
    // Three member bytes, packed without a stop command: the block's last
    // byte is a literal 'z', not 0.
    FknlOptions options;
    options.refpack.stop = false;
    const auto plain = build_fknl(std::vector{plan("m", bytes_of("xyz"))}, options);
    const auto last = static_cast<std::uint32_t>(plain.size() - 1);
    // Guards the setup: if the file ended in a 0 byte, a name at the last byte would be a valid
    // empty text and its case would test nothing.
    ASSERT_EQ(plain.back(), 'z');
    // The unpacked block has 3 bytes, so 1 + 2 and 3 + 0 fit while 1 + 3 and 4 + 0 do not. The far
    // offset would wrap in a 32-bit sum. A name at the file's size is an unterminated string,
    // while one further out is a failed read.
    const Case cases[] = {
        {"plain", {}, {}, {}, "ok"},
        {"fits exactly", {}, 1, 2, "ok"},
        {"empty at the end", {}, 3, 0, "ok"},
        {"one byte over", {}, 1, 3, "member m overruns blob"},
        {"past the end", {}, 4, 0, "member m overruns blob"},
        {"far offset", {}, 0xFFFFFFFF, 0xFFFFFFFF, "member m overruns blob"},
        {"name past the end", 4096, {}, {}, "read of 1 bytes at 0x1000"},
        {"name at the end", static_cast<std::uint32_t>(plain.size()), {}, {},
         fmt::format("unterminated string at {:#x}", plain.size())},
        {"name at the last byte", last, {}, {}, fmt::format("unterminated string at {:#x}", last)},
    };
    for (const auto& c : cases) {
        auto m = plan("m", bytes_of("xyz"));
        // An unset optional leaves the field as build_fknl works it out, so a case damages just
        // the fields it names.
        m.name_offset = c.name_offset;
        m.offset = c.offset;
        m.size = c.size;
        const auto file = build_fknl(std::span(&m, 1), options);
        EXPECT_EQ(parse_error(file), c.message) << c.what;
    }
}

TEST(Fknl, CountBeyondTheFileFailsAtTheFirstMissingRecord) {
    // One real record at 56 (name at 24: the empty text), then the file ends
    // at `len`; the data block is empty and starts there.
    struct Case {
        std::uint32_t len;
        std::uint64_t offset;
    };
    // Records take 16 bytes, so the second one starts at 72. With 74 bytes its first word is
    // incomplete and the error names 72; with 76 that word is whole and the error moves to 76.
    for (const Case c : {Case{72, 72}, Case{74, 72}, Case{76, 76}, Case{80, 80}, Case{84, 84}}) {
        // The data offset equals the file length and the packed size is 0, so the size check
        // passes and parsing gets as far as the records.
        ByteWriter w = header(c.len, 0, 0, 0xFFFFFFFF);
        w.zeros(32).u32(24).u32(0).u32(0).u32(0);
        // Record 1: name offset 24 again, then whatever fits.
        w.u32(24).u32(0).u32(0).u32(0);
        // 88 bytes have been written by now, so this cuts the second record at the wanted length.
        w.bytes.resize(c.len);
        EXPECT_EQ(Fknl::parse(w.bytes).error(), FormatError::out_of_data(c.offset, 4)) << c.len;
    }
}

TEST(Fknl, DuplicateNamesAreKept) {
    const std::vector<FknlMemberPlan> members = {plan("a", bytes_of("1")), plan("a", bytes_of("2"))};
    auto fknl = Fknl::parse(build_fknl(members));
    ASSERT_TRUE(fknl.has_value());
    ASSERT_EQ(fknl->members.size(), 2u);
    EXPECT_EQ(fknl->members[1].offset, 1u);
}

TEST(Fknl, ReadDataChecksTheBlock) {
    const auto members = sample_members();
    const auto file = build_fknl(members);
    const auto fknl = Fknl::parse(file).value();

    // A later read of the file that came back shorter.
    const Buf cut(file.begin(), file.end() - 1);
    EXPECT_EQ(Fknl::read_data(fknl, cut).error(), FormatError::out_of_data(fknl.data_offset, fknl.packed_size));
    Fknl wrapped = fknl;
    // Adding the packed size to this offset would wrap past 64 bits, so a plain sum could look as
    // if it fitted.
    wrapped.data_offset = ~0ull - 2;
    EXPECT_EQ(Fknl::read_data(wrapped, file).error(), FormatError::out_of_data(~0ull - 2, fknl.packed_size));

    // The block's own header agrees with its content, the archive's does not.
    FknlOptions bigger_size;
    // One more than the real 3011. parse accepts the archive, since the mismatch shows only after
    // unpacking.
    bigger_size.unpacked_size = 3012;
    const auto bigger = build_fknl(members, bigger_size);
    EXPECT_EQ(Fknl::read_data(Fknl::parse(bigger).value(), bigger).error().to_string(),
              "unpacked size 3011 != header 3012");

    // RefPack errors come through as they are.
    FknlOptions bad_block;
    // A RefPack header that promises 1 byte, followed by no commands, so unpacking yields 0.
    bad_block.block = Buf{0x10, 0xFB, 0, 0, 1};
    const auto bad = build_fknl(members, bad_block);
    EXPECT_EQ(Fknl::read_data(Fknl::parse(bad).value(), bad).error().to_string(),
              "RefPack size mismatch: got 0, header says 1");
}

// Any shortened file must be refused, if by nothing else then by the check of data offset plus
// packed size against the file size.
TEST(Fknl, EveryPrefixFails) {
    const auto file = build_fknl(sample_members());
    kro_testkit::expect_prefixes_fail(file, [](Bytes b) { return Fknl::parse(b); });
}
