/*
 * Pins down how an animation set finds its skeleton and how the text file of a set's folder leads
 * to a streaming file. The fixture tests write generated skeletons or short texts into a temporary
 * folder, open that folder as game data, and compare the outcome with an expected path and bone
 * count or error text. The skeleton tests that watch limits put a load budget in scope before
 * calling, then read the refusals and counts back from it. Files must be written before the folder
 * is opened, and the budget must be in scope before the search runs.
 */
#include "kro_assets/anim.hpp"
#include "kro_assets/model.hpp"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

using namespace kro_assets;
using kro_formats::AnimSet;

namespace {

// A set whose one clip has a group of `bones` bones (none for 0).
AnimSet set_needing(std::uint32_t bones) {
    // Group 3 gets half the bones of group 1, so taking the last group, or the smallest, would
    // show. For 30 the groups hold 30 and 15 and the need is 30. For 0 group 1 stays as resize
    // left it and group 3 holds 0 bones.
    AnimSet set;
    kro_formats::FasClip clip;
    clip.groups.resize(5);
    if (bones != 0) clip.groups[1] = kro_formats::FasGroup{bones, {}, 0};
    clip.groups[3] = kro_formats::FasGroup{bones / 2, {}, 0};
    set.clips.push_back(clip);
    return set;
}

// Builds a single chain of bones: bone 0 gets no parent and every later bone names the one before
// it. For 3 bones the parents are none, 0 and 1.
std::vector<std::uint8_t> skeleton(std::size_t bones) {
    kro_testkit::SklPlan plan;
    for (std::size_t i = 0; i < bones; ++i) {
        kro_testkit::SklBonePlan b;
        b.name = fmt::format("bone{}", i);
        if (i != 0) b.parent = static_cast<std::uint32_t>(i - 1);
        plan.bones.push_back(b);
    }
    return kro_testkit::build_skl(plan);
}

std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

// Game data over a fresh temporary folder.
class AnimData : public ::testing::Test {
protected:
    // Two draws of the random device form one 64-bit name, so test runs at the same time do not
    // share a folder.
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / fmt::format("kro-anim-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The stream is a temporary, so it is closed at the end of its statement and the bytes are on
    // disk before a later open. Binary mode stops newline translation from changing them.
    void put(std::string_view name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = root_ / fs::path(name);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Adds to whatever the folder already holds, so a test can call put first. The error text is
    // built on failure only, because gtest evaluates the streamed operands just then.
    GameData with(std::initializer_list<std::pair<std::string_view, std::vector<std::uint8_t>>> files) {
        for (const auto& [name, bytes] : files) put(name, bytes);
        auto data = GameData::open(root_);
        EXPECT_TRUE(data.has_value()) << data.error().to_string();
        return std::move(*data);
    }
    // Removes the files of the previous case, which the search could otherwise find, and recreates
    // the root so that it can be opened even when nothing is put in it.
    void clear() {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }

    fs::path root_;
};

// Folds path and bone count, or the error, into one string, so that one comparison covers success
// and failure and a mismatch prints both.
std::string chosen(const DataResult<anim::SetSkeleton>& r) {
    if (!r) return "error: " + r.error().to_string();
    return fmt::format("{} ({} bones)", r->path, r->skl.bones.size());
}

}  // namespace

// The table is keyed by lower-case short names: "SMA" finds nothing, so a caller has to lower-case
// the name first. "gqm" gives no answer here because its skeleton depends on the bone count, which
// this lookup does not receive.
TEST(AnimSetLoading, BonesNeededAndTable) {
    EXPECT_EQ(anim::bones_needed(set_needing(30)), 30u);
    EXPECT_EQ(anim::bones_needed(set_needing(0)), 0u);
    EXPECT_EQ(anim::bones_needed(AnimSet{}), 0u);
    EXPECT_EQ(anim::table_skeleton("rq1"), "root/Anims/rqm_cutscenes.skl");
    EXPECT_EQ(anim::table_skeleton("vallomir"), anim::table_skeleton("prp"));
    EXPECT_EQ(anim::table_skeleton("SMA"), std::nullopt);
    EXPECT_EQ(anim::table_skeleton("gqm"), std::nullopt);
}

TEST_F(AnimData, SkeletonBesideTheSetOrFromTheTable) {
    struct Case {
        const char* what;
        std::size_t beside_bones;  // 0: no file beside the set
        std::size_t table_bones;
        const char* result;
        // Being last with default values, this field and the next can be left out of the cases
        // that do not need them.
        std::size_t beside_padding = 0;  // zero bytes after the skeleton beside the set
        std::vector<std::string> told = {};
    };
    // The set needs 30 bones throughout. A file beside the set with 40 is taken although it has
    // more than needed, one with 20 is passed over for the table's file, and a table file with 29
    // fails too. The final error then names the set and the count, not a skeleton that was tried.
    const Case cases[] = {
        {"table only", 0, 30, "root/Anims/sma_common.skl (30 bones)"},
        {"beside the set fits", 40, 30, "root/Anims/fly_sma.skl (40 bones)"},
        {"beside the set too small", 20, 30, "root/Anims/sma_common.skl (30 bones)"},
        {"none fits", 20, 29, "error: root/Anims/fly_sma.fas: skeleton with 30 bones: not found in the game data"},
        // Past what a track addresses, or longer than such a file: passed over unread, told.
        {"beside the set past the bones tracks address", kro_assets::MAX_SKELETON_BONES + 1, 30,
         "root/Anims/sma_common.skl (30 bones)", 0,
         {fmt::format("root/Anims/fly_sma.skl: more than {} bones: not tried as a skeleton", kro_assets::MAX_SKELETON_BONES)}},
        {"beside the set past the bytes", 40, 30, "root/Anims/sma_common.skl (30 bones)", kro_assets::MAX_SKELETON_BYTES,
         {fmt::format("root/Anims/fly_sma.skl: more than {} bytes: not tried as a skeleton", kro_assets::MAX_SKELETON_BYTES)}},
    };
    for (const auto& c : cases) {
        clear();
        if (c.beside_bones) {
            auto bytes = skeleton(c.beside_bones);
            // The padding alone equals the byte limit, so with the skeleton in front of it the
            // file is longer than the limit, while its 40 bones would have fitted.
            bytes.resize(bytes.size() + c.beside_padding, 0);
            put("root/Anims/fly_sma.skl", bytes);
        }
        // The table's path is tried through its key.
        const GameData data = with({{"ROOT/anims/SMA_Common.skl", skeleton(c.table_bones)}});
        // Declared before the budget because the budget's callback holds a reference to it.
        std::vector<std::string> told;
        kro_formats::LoadBudget load("the cutscene", kro_formats::LoadLimits::game(),
                                     [&](std::string_view line) { told.emplace_back(line); });
        // The search takes no budget argument. It draws on the one in scope, so this has to stand
        // before the call.
        const kro_formats::LoadBudget::Scope in_load(load);
        EXPECT_EQ(chosen(anim::load_set_skeleton(data, "root/Anims/fly_sma.fas", set_needing(30))), c.result)
            << c.what;
        EXPECT_EQ(told, c.told) << c.what;
    }
}

// The sets of one load read each skeleton file once, drawn from the load's
// skeleton bytes: past them the set finds none, with the budget's line.
TEST_F(AnimData, SetSkeletonsAreReadOncePerLoadWithinItsSkeletonBytes) {
    // Both files hold these same bytes. A limit one byte above their size lets the first be read
    // and leaves one byte, too little for the second.
    const auto bytes = skeleton(30);
    const GameData data = with({{"root/Anims/sma_common.skl", bytes}, {"root/Anims/run_sma.skl", bytes}});
    kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
    limits[kro_formats::LoadCost::SkeletonBytes] = bytes.size() + 1;
    std::vector<std::string> told;
    kro_formats::LoadBudget load("the cutscene", limits, [&](std::string_view line) { told.emplace_back(line); });
    const kro_formats::LoadBudget::Scope in_load(load);
    // Three searches of the same set still count as one file and one skeleton's bytes, which the
    // two checks after the loop confirm.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chosen(anim::load_set_skeleton(data, "root/Anims/fly_sma.fas", set_needing(30))),
                  "root/Anims/sma_common.skl (30 bones)");
    EXPECT_EQ(load.used(kro_formats::LoadCost::Files), 1u);
    EXPECT_EQ(load.used(kro_formats::LoadCost::SkeletonBytes), bytes.size());
    // The short name here is also "sma", whose table file was read above and has enough bones. The
    // result is an error all the same: a file refused by the budget ends the search instead of
    // passing it on to the table.
    const auto past = anim::load_set_skeleton(data, "root/Anims/run_sma.fas", set_needing(30));
    // Has to be an ASSERT, since the next statement reads the error.
    ASSERT_FALSE(past);
    EXPECT_TRUE(GameData::past_the_load(past.error())) << past.error().to_string();
    EXPECT_EQ(told, std::vector<std::string>{fmt::format(
                        "root/Anims/run_sma.skl: left out: the cutscene reads more than {} bytes of skeleton files",
                        bytes.size() + 1)});
}

// Two skeletons share the short name "gqm", and the count the set needs decides between them.
TEST_F(AnimData, GqmSetsPickTheirTableEntryByBoneCount) {
    const GameData data = with({{"root/Anims/gqm_cutscenes.skl", skeleton(12)},
                                {"root/csmodels/glimlet/gqm_cutscenes.skl", skeleton(11)}});
    EXPECT_EQ(chosen(anim::load_set_skeleton(data, "root/Anims/GQM.fas", set_needing(12))),
              "root/Anims/gqm_cutscenes.skl (12 bones)");
    EXPECT_EQ(chosen(anim::load_set_skeleton(data, "root/Anims/GQM.fas", set_needing(11))),
              "root/csmodels/glimlet/gqm_cutscenes.skl (11 bones)");
    // Both files have more than 9 bones, yet neither is taken: for these entries the count has to
    // be equal, not merely large enough.
    EXPECT_EQ(chosen(anim::load_set_skeleton(data, "root/Anims/GQM.fas", set_needing(9))),
              "error: root/Anims/GQM.fas: skeleton with 9 bones: not found in the game data");
}

TEST_F(AnimData, StemAndShortName) {
    const GameData data = with({{"x.y/anim.skl", skeleton(2)}, {"root/Anims/cam_cutscenes.skl", skeleton(1)}});
    // The dot in the folder name is the point: cutting at the last dot of the whole path would
    // leave "x" instead of "x.y/anim". A set path without an extension works as well.
    EXPECT_EQ(chosen(anim::load_set_skeleton(data, "x.y/anim", set_needing(2))), "x.y/anim.skl (2 bones)");
    // The short name is the lower-cased last "_" part of the file name.
    EXPECT_EQ(chosen(anim::load_set_skeleton(data, "root/cs/cs01/CS01_Cam.fas", set_needing(1))),
              "root/Anims/cam_cutscenes.skl (1 bones)");
    // Without value groups any skeleton fits: the first that exists is taken.
    EXPECT_EQ(chosen(anim::load_set_skeleton(data, "x.y/anim.fas", set_needing(0))), "x.y/anim.skl (2 bones)");
}

// An unreadable file beside the set is an error, unlike one with too few bones: the search stops
// there although the table's skeleton would fit.
TEST_F(AnimData, BrokenSkeletonEndsTheSearch) {
    const GameData data = with({{"root/Anims/fly_sma.skl", text("junk")}, {"root/Anims/sma_common.skl", skeleton(30)}});
    const auto r = anim::load_set_skeleton(data, "root/Anims/fly_sma.fas", set_needing(30));
    ASSERT_FALSE(r.has_value());
    // The error has to carry the path of the broken skeleton, not that of the set.
    const auto* archive = std::get_if<GameDataError::Archive>(&r.error().value);
    ASSERT_NE(archive, nullptr) << r.error().to_string();
    EXPECT_EQ(archive->path, fs::path("root/Anims/fly_sma.skl"));
}

// The text file takes its name from the set's folder: a set in root/cs/cs05 is looked up in
// root/cs/cs05/cs05.txt. Backslashes in the set's path are accepted.
TEST_F(AnimData, StreamingAnimsFile) {
    struct Case {
        const char* what;
        const char* txt;
        std::optional<std::string> stream;
    };
    // A malformed entry, such as one with empty quotes, is skipped and the scan goes on. The first
    // well-formed entry is final, even if the file it names does not exist. The \xA0 is a single
    // byte and counts as blank space before the quote.
    const Case cases[] = {
        {"plain", "STREAMING_ANIMS_FILE = \"root/cs/cs05/cs05.sfa\"\r\n", "sfa bytes"},
        {"no spaces, mid-line", "x STREAMING_ANIMS_FILE=\"ROOT\\cs\\CS05\\cs05.SFA\"", "sfa bytes"},
        {"tabs and NBSP", "STREAMING_ANIMS_FILE\t=\xA0\"root/cs/cs05/cs05.sfa\"", "sfa bytes"},
        {"no quotes", "STREAMING_ANIMS_FILE = root/cs/cs05/cs05.sfa\r\n", std::nullopt},
        {"unclosed quote", "STREAMING_ANIMS_FILE = \"root/cs/cs05/cs05.sfa", std::nullopt},
        {"first malformed, second used", "STREAMING_ANIMS_FILE = \"\"\nSTREAMING_ANIMS_FILE = \"root/cs/cs05/cs05.sfa\"",
         "sfa bytes"},
        {"first well-formed names no file", "STREAMING_ANIMS_FILE = \"none.sfa\"\nSTREAMING_ANIMS_FILE = \"root/cs/cs05/cs05.sfa\"",
         std::nullopt},
        {"key is case-sensitive", "streaming_anims_file = \"root/cs/cs05/cs05.sfa\"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The files have the same names in every case, and opening them for writing truncates
        // them, so no clearing is needed between cases.
        const GameData data = with({{"root/cs/cs05/cs05.txt", text(c.txt)}, {"root/cs/cs05/cs05.sfa", text("sfa bytes")}});
        auto r = anim::streaming_anims_file(data, "root\\cs\\cs05\\anim.fas");
        // A text without a usable entry is a success holding no file, not an error, so the result
        // and the optional inside it are checked separately.
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().to_string();
        ASSERT_EQ(r->has_value(), c.stream.has_value()) << c.what;
        if (c.stream) {
            const auto b = (*r)->bytes();
            EXPECT_EQ(std::string(b.begin(), b.end()), *c.stream) << c.what;
        }
    }
    const GameData data = with({});
    EXPECT_FALSE(anim::streaming_anims_file(data, "anim.fas")->has_value());       // no folder
    EXPECT_FALSE(anim::streaming_anims_file(data, "root/x/anim.fas")->has_value());  // no text file
}
