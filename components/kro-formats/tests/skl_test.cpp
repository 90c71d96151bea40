/*
 * Checks how skeleton files are read, and the matrix and offset helpers that go with them. Most
 * tests describe bones in a SklPlan, let build_skl turn it into bytes and compare what Skl::parse
 * returns, either bone fields and rest matrices or the exact error text. The raw fields of a plan
 * put chosen offsets into the file to reach the failure paths. The last two tests call
 * bone_offsets and mat4_mul directly, without a file.
 */
#include "kro_formats/skl.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/prefixes.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace {

using namespace kro_formats;
using namespace kro_testkit;

// Success becomes the text "ok", so a file that parses when it should fail shows up as an ordinary
// string mismatch.
std::string error_of(const Result<Skl>& r) { return r ? std::string("ok") : r.error().to_string(); }

// A plain literal passed here ends at its first NUL. Input with zero bytes needs a string_view
// with an explicit length, as in the eight-byte header case below.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// With the defaults this is a root bone that sits at the origin; parent is an index into the
// plan's bones, not a file offset.
SklBonePlan bone(std::string name, std::optional<std::uint32_t> parent = {}, Matrix4f local = identity4()) {
    SklBonePlan b;
    b.name = std::move(name);
    b.parent = parent;
    b.local = local;
    return b;
}

TEST(Skl, ParsesBonesWithChildBeforeParent) {
    SklPlan plan;
    // The header takes 12 bytes, so a table at 20 leaves a gap that the parser must skip by
    // following the stored offset.
    plan.table_offset = 20;
    // The hand names bone 1 as its parent, a record that comes after it. The single byte E9 in its
    // name must come out as U+00E9.
    plan.bones = {bone("hand\xE9", 1, translation4(1, 2, 3)), bone("arm", {}, translation4(10, 0, 0))};
    plan.bones[0].morph_count = 4;
    plan.bones[0].first_word = 7;
    plan.bones[0].link2 = 1;
    plan.bones[1].link3 = 0;
    auto skl = Skl::parse(build_skl(plan));
    ASSERT_TRUE(skl) << error_of(skl);
    ASSERT_EQ(skl->bones.size(), 2u);
    const SklBone& hand = skl->bones[0];
    EXPECT_EQ(hand.name, "hand\u00e9");
    EXPECT_EQ(hand.parent, 1u);
    EXPECT_EQ(hand.link2, 1u);
    EXPECT_EQ(hand.link3, std::nullopt);
    EXPECT_EQ(hand.first_word, 7u);
    EXPECT_EQ(hand.morph_count, 4u);
    EXPECT_EQ(hand.local, translation4(1, 2, 3));
    EXPECT_EQ(skl->bones[1].parent, std::nullopt);
    EXPECT_EQ(skl->bones[1].link3, 0u);

    ASSERT_EQ(skl->rest_world.size(), 2u);
    // Elements 12 to 14 hold the translation: the hand's (1, 2, 3) plus the arm's (10, 0, 0) gives
    // (11, 2, 3).
    const Mat4& w = skl->rest_world[0];
    EXPECT_EQ(w[12], 11.0);
    EXPECT_EQ(w[13], 2.0);
    EXPECT_EQ(w[14], 3.0);
    EXPECT_EQ(skl->rest_world[1][12], 10.0);
}

TEST(Skl, ModelSpaceIsLocalTimesParent) {
    // A child offset along x under a parent turned 90 degrees about y ends up on -z.
    SklPlan plan;
    plan.bones = {bone("root", {}, rotation_y4(90, 0, 5, 0)), bone("tip", 0, translation4(2, 0, 0))};
    auto skl = Skl::parse(build_skl(plan));
    ASSERT_TRUE(skl) << error_of(skl);
    // The tip's (2, 0, 0) turns into (0, 0, -2) and the parent's (0, 5, 0) is added. Multiplying
    // in the other order would give (2, 5, 0).
    const Mat4& tip = skl->rest_world[1];
    EXPECT_NEAR(tip[12], 0.0, 1e-6);
    EXPECT_NEAR(tip[13], 5.0, 1e-6);
    EXPECT_NEAR(tip[14], -2.0, 1e-6);
}

TEST(Skl, HeaderFailures) {
    struct Case {
        std::vector<std::uint8_t> file;
        std::string error;
    };
    // The rows follow the order of the checks: the magic is compared before the count is read, so
    // the four bytes "skl2" fail on the magic and "skl1" alone on the read at 4.
    const Case cases[] = {
        {bytes("skl"), "read of 4 bytes at 0x0"},
        {bytes("skl1"), "read of 4 bytes at 0x4"},
        {bytes("skl2"), "not skl1"},
        {bytes("SKL1\x01\0\0\0\x0c\0\0\0"), "not skl1"},
        {bytes(std::string_view("skl1\0\0\0\0", 8)), "read of 4 bytes at 0x8"},
        // A count with nothing behind it fails on the first bone, without reserving for it.
        {ByteWriter().raw("skl1").u32(0xFFFFFFFF).u32(12).bytes, "read of 4 bytes at 0xc"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(Skl::parse(c.file)), c.error) << c.error;

    // With no bones the table offset is never followed, so even one far outside the file is
    // accepted.
    auto empty = Skl::parse(ByteWriter().raw("skl1").u32(0).u32(0xDEADBEEF).bytes);
    ASSERT_TRUE(empty) << error_of(empty);
    EXPECT_TRUE(empty->bones.empty());
    EXPECT_TRUE(empty->rest_world.empty());
}

TEST(Skl, InvalidLinksAreRejected) {
    struct Case {
        int field;  // 0 parent, 1 second, 2 third link
        // Links are stored as file offsets. With two 88-byte records from 100 on, only 100 and 188
        // are valid.
        std::uint32_t link;
    };
    // The table starts more than one record into the file, so that 100 - 88 = 12 is a real offset
    // that is a whole record away from the table yet outside it.
    constexpr std::uint32_t T = 100;
    const Case cases[] = {
        {0, T + 44},      // inside a record
        {0, 12},          // below the table, where a record-sized gap lies
        {1, T + 88 * 2},  // one past the last record
        {2, T - 88},
        {0, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SklPlan plan;
        plan.table_offset = T;
        plan.bones = {bone("a"), bone("b")};
        if (c.field == 0) plan.bones[1].raw_parent = c.link;
        if (c.field == 1) plan.bones[1].raw_link2 = c.link;
        if (c.field == 2) plan.bones[1].raw_link3 = c.link;
        EXPECT_EQ(error_of(Skl::parse(build_skl(plan))), fmt::format("bad bone link {:#x}", c.link));
    }
}

TEST(Skl, CyclesAreRejected) {
    SklPlan self;
    // Bone 1 is its own parent, next to a sound root, so finding a root somewhere is not enough to
    // accept the file.
    self.bones = {bone("root"), bone("loop", 1)};
    EXPECT_EQ(error_of(Skl::parse(build_skl(self))), "cycle in bone hierarchy");

    SklPlan pair;
    pair.bones = {bone("a", 1), bone("b", 0)};
    EXPECT_EQ(error_of(Skl::parse(build_skl(pair))), "cycle in bone hierarchy");

    // A long chain, deepest bone first, is not a cycle.
    SklPlan chain;
    // Bone i hangs from bone i + 1 and bone 499 is the root, so the first bone needs all the
    // others resolved. Its x is 500 steps of 1.
    for (std::uint32_t i = 0; i < 500; ++i)
        chain.bones.push_back(bone("b", i + 1 < 500 ? std::optional(i + 1) : std::nullopt, translation4(1, 0, 0)));
    auto skl = Skl::parse(build_skl(chain));
    ASSERT_TRUE(skl) << error_of(skl);
    EXPECT_EQ(skl->rest_world[0][12], 500.0);
}

TEST(Skl, NameOffsets) {
    SklPlan plan;
    plan.bones = {bone("a")};
    plan.bones[0].raw_name_offset = 0;  // no name is written then
    // The length is taken after the raw offset is set; a written name would make the file longer
    // and the offsets below would land inside it.
    const auto len = static_cast<std::uint32_t>(build_skl(plan).size());
    plan.bones[0].raw_name_offset = len;
    EXPECT_EQ(error_of(Skl::parse(build_skl(plan))), fmt::format("unterminated string at {:#x}", len));
    // An offset equal to the length is a string with no bytes left, while one more is already a
    // read outside the file, hence the two messages.
    plan.bones[0].raw_name_offset = len + 1;
    EXPECT_EQ(error_of(Skl::parse(build_skl(plan))), fmt::format("read of 1 bytes at {:#x}", len + 1));
}

TEST(Skl, EveryPrefixFails) {
    SklPlan plan;
    plan.bones = {bone("root", {}, translation4(0, 1, 0)), bone("spine", 0)};
    plan.bones[1].morph_count = 2;
    expect_prefixes_fail(build_skl(plan), [](Bytes b) { return Skl::parse(b); });
}

TEST(Skl, BoneOffsetsSaturate) {
    std::vector<SklBone> bones(4);
    const std::uint32_t counts[] = {0, 3, 300, 2};
    for (std::size_t i = 0; i < 4; ++i) bones[i].morph_count = counts[i];
    // Each offset is the sum of the counts before it, with a single count capped at 255: 0, 0, 3,
    // then 3 + 255 = 258.
    EXPECT_EQ(skl::bone_offsets(bones), (std::vector<std::uint16_t>{0, 0, 3, 258}));

    std::vector<SklBone> many(300);
    for (auto& b : many) b.morph_count = 255;
    const auto offsets = skl::bone_offsets(many);
    EXPECT_EQ(offsets[1], 255);
    // 257 * 255 is exactly 65535, the largest 16-bit value; later offsets stay there instead of
    // wrapping.
    EXPECT_EQ(offsets[257], 65535);
    EXPECT_EQ(offsets[299], 65535);
    EXPECT_TRUE(skl::bone_offsets({}).empty());
}

TEST(Mat4, ProductOrderAndSummationOrder) {
    const Mat4 t{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    Mat4 s{};
    s[0] = 2, s[5] = 2, s[10] = 2, s[15] = 1;
    // Row-vector convention: t then s scales the translation, s then t does not.
    EXPECT_EQ(mat4_mul(t, s)[12], 10.0);
    // In the first product the translation 5 is doubled by the scale; here it is multiplied by
    // s[15], which is 1.
    EXPECT_EQ(mat4_mul(s, t)[12], 5.0);

    // ((1e16 * 1 + 1 * 1) + -1e16 * 1) + 0 is 0 in doubles; any other order gives 1 or 2.
    Mat4 a{};
    // Doubles of this size lie 2 apart, so 1e16 + 1 rounds back to 1e16 and the 1 is lost before
    // -1e16 cancels the rest.
    a[0] = 1e16, a[1] = 1, a[2] = -1e16;
    Mat4 b{};
    b[0] = 1, b[4] = 1, b[8] = 1;
    EXPECT_EQ(mat4_mul(a, b)[0], 0.0);
}

}  // namespace
