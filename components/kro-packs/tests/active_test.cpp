/*
 * Tests how a profile and a packs folder become the set of active packs: the scan for installed
 * packs, the choice and order of the active ones, the warnings, and the choice of the profile
 * file. The tests write small pack folders into a TempDir and hand over an Environment built in
 * code, so the variables of the real process don't matter to them. The last test is different: it
 * works on the one set that the whole process shares.
 */
#include "kro_packs/active.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::TempDir;
using ::testing::ElementsAre;

// The text in extra goes in just before the closing parenthesis, so it must begin with a comma.
std::string manifest(std::string_view id, std::string_view extra = "") {
    return fmt::format(R"((id: "{}", name: "N", version: "1.0.0"{}))", id, extra);
}

// The ids in the order of the set, so that a test checks order and content at once.
std::vector<std::string> ids(const ActivePacks& set) {
    std::vector<std::string> out;
    for (const InstalledPack& p : set.packs) out.push_back(p.pack.id);
    return out;
}

Profile listing(std::initializer_list<std::pair<const char*, bool>> list, const fs::path& dir) {
    Profile p;
    p.packs_dir = dir;
    for (auto [id, on] : list) p.packs.push_back(Entry{id, on});
    return p;
}

TEST(ActivePacks, OnlyEnabledInstalledPacksInProfileOrder) {
    TempDir dir;
    dir.write("a/pack.ron", manifest("x.a"));
    dir.write("b/pack.ron", manifest("x.b"));
    dir.write("d/pack.ron", manifest("x.d"));
    // The profile lists x.d before x.a, against the order of their folders, so the result shows
    // whose order counts. x.b is installed but off and gives no warning; x.c is on but has no
    // folder and gives one.
    const Profile p = listing({{"x.d", true}, {"x.b", false}, {"x.c", true}, {"x.a", true}}, dir.root());
    const ActivePacks set = resolve_profile(p, dir / "profile.ron", Environment{});
    EXPECT_THAT(ids(set), ElementsAre("x.d", "x.a"));
    EXPECT_THAT(set.warnings, ElementsAre("x.c: listed in the profile but not installed"));
    EXPECT_EQ(set.packs[0].folder, dir / "d");
    EXPECT_EQ(set.profile, p);
    EXPECT_EQ(set.profile_file, dir / "profile.ron");

    // Three packs are installed, but an empty list turns none of them on and is nothing to warn
    // of.
    const ActivePacks none = resolve_profile(listing({}, dir.root()), "p.ron", Environment{});
    EXPECT_TRUE(none.packs.empty());
    EXPECT_TRUE(none.warnings.empty());
}

TEST(ActivePacks, ScanKeepsFoldersWithAPackFile) {
    TempDir dir;
    // Two folders claim the id x.same. Sharp must keep it, and extra gets the warning.
    dir.write("Sharp/pack.ron", manifest("x.same"));
    dir.write("extra/pack.ron", manifest("x.same"));
    // Named like the work folder of an install. Its id is also that of the folder other, so taking
    // it would show below as the wrong folder or as one more warning.
    dir.write(".x.other.installing/pack.ron", manifest("x.other"));
    dir.write(".hidden/pack.ron", manifest("x.hidden"));
    dir.write("other/pack.ron", manifest("x.other"));
    // Here pack.ron is itself a folder, so folder-file doesn't count as a pack.
    dir.mkdir("folder-file/pack.ron");
    dir.mkdir("empty");
    dir.write("loose.kropack", "PK");
    // The profile lists nothing: the scan finds what is installed, whatever is turned on.
    const InstalledPacks installed = installed_packs(listing({}, dir.root()), Environment{});
    ASSERT_EQ(installed.packs.size(), 3u);
    EXPECT_EQ(installed.packs.at("x.same").folder, dir / "Sharp");
    // A leftover install folder never shadows the pack it was meant to replace.
    EXPECT_EQ(installed.packs.at("x.other").folder, dir / "other");
    // A leading dot alone doesn't hide a pack from the scan.
    EXPECT_EQ(installed.packs.at("x.hidden").folder, dir / ".hidden");
    // The one warning there is: the leftover, the folders without a pack file and the loose
    // archive are passed over in silence.
    EXPECT_THAT(installed.warnings,
                ElementsAre((dir / "extra").string() + ": id x.same is " + (dir / "Sharp").string() +
                            "'s already"));

    // A packs folder that doesn't exist, and no packs folder at all, both give an empty result.
    EXPECT_TRUE(installed_packs(listing({}, dir / "missing"), Environment{}).packs.empty());
    EXPECT_TRUE(installed_packs(Profile{}, Environment{}).packs.empty());
    // Without its own packs folder the profile uses the library's.
    TempDir lib;
    lib.write("packs/p/pack.ron", manifest("x.lib"));
    EXPECT_EQ(installed_packs(Profile{}, Environment{.kro_library = lib.root().string()}).packs.count("x.lib"),
              1u);
}

// Warnings come in three groups: first those of the scan, then those of the profile's list, then
// those of each active pack in turn, with requirements before conflicts and the engine last.
TEST(ActivePacks, WarningsComeInTheirOrder) {
    TempDir dir;
    // The first manifest lacks its version; the second has an id with a capital letter and no dot.
    dir.write("0bad/pack.ron", "(id: \"x.bad\", name: \"N\")");
    dir.write("1bad/pack.ron", "(id: \"Bad\", name: \"N\", version: \"1.0.0\")");
    // x.a names itself twice. As a requirement that is met and gives no warning, but as a conflict
    // it is reported. The engine "^0.2" takes 0.2.x and so not 0.1.4.
    dir.write("a/pack.ron", manifest("x.a", R"(, requires: ["x.a", "x.b", "x.gone"], conflicts: ["x.c", "x.a"], engine: "^0.2")"));
    dir.write("b/pack.ron", manifest("x.b"));
    dir.write("c/pack.ron", manifest("x.c", R"(, requires: ["x.b"], engine: ">=0.1.0")"));
    // x.b is installed but off, so packs that need it are warned about. x.a is listed twice: it
    // keeps its first place and is active once.
    const Profile p = listing({{"x.a", true}, {"x.missing", true}, {"x.b", false}, {"x.c", true}, {"x.a", true}},
                              dir.root());
    const ActivePacks set = resolve_profile(p, "profile.ron", Environment{});
    EXPECT_THAT(ids(set), ElementsAre("x.a", "x.c"));
    const std::string bad0 = (dir / "0bad/pack.ron").string();
    const std::string bad1 = (dir / "1bad/pack.ron").string();
    // Two from the scan and eight from the profile; an assertion, because the lines below index
    // into the list.
    ASSERT_EQ(set.warnings.size(), 10u);
    // Just the line number is fixed here, not the column that follows it.
    EXPECT_THAT(set.warnings[0], ::testing::StartsWith(bad0 + ": 1:"));
    EXPECT_THAT(set.warnings[0], ::testing::EndsWith("Unexpected missing field named `version` in `Pack`"));
    EXPECT_EQ(set.warnings[1],
              bad1 + ": id Bad is not author.name (a-z, 0-9, - and _, parts joined by dots)");
    EXPECT_THAT(std::vector(set.warnings.begin() + 2, set.warnings.end()),
                ElementsAre("x.missing: listed in the profile but not installed",
                            "x.a: listed in the profile more than once",
                            "x.a needs x.b, which is not on",
                            "x.a needs x.gone, which is not on",
                            "x.a conflicts with x.c, which is on",
                            "x.a conflicts with x.a, which is on",
                            "x.a is made for remaster ^0.2, this is 0.1.4",
                            "x.c needs x.b, which is not on"));
}

TEST(ActivePacks, BuildingTheSetChoosesTheProfileFile) {
    TempDir lib;
    // "<0.1" doesn't take 0.1.4, since a missing patch stands for the whole of 0.1. The pack gets
    // a warning but stays active.
    lib.write("packs/a/pack.ron", manifest("x.a", R"(, engine: "<0.1")"));
    const std::string text = R"((packs: [(id: "x.a"), (id: "x.none")]))";
    const fs::path def = lib.write("profile.ron", text);
    const fs::path other = lib.write("other/profile.ron", "(packs_dir: Some(\"../packs\"))");
    const Environment env{.kro_library = lib.root().string()};

    // With true as the second argument no packs are used, even though a profile file is given, and
    // nothing is reported.
    BuiltActivePacks b = build_active_packs(def, true, env);
    EXPECT_TRUE(b.set.packs.empty());
    EXPECT_FALSE(b.set.profile_file);
    EXPECT_TRUE(b.messages.empty());

    // With no file given and no variable set, the profile.ron in the library is used.
    b = build_active_packs(std::nullopt, false, env);
    EXPECT_THAT(ids(b.set), ElementsAre("x.a"));
    EXPECT_EQ(b.set.profile_file, def);
    EXPECT_THAT(b.messages, ElementsAre("packs: x.none: listed in the profile but not installed",
                                        "packs: x.a is made for remaster <0.1, this is 0.1.4"));

    // The given file, then KRO_PROFILE, then the library's profile.
    Environment with_env = env;
    with_env.kro_profile = other.string();
    b = build_active_packs(std::nullopt, false, with_env);
    EXPECT_EQ(b.set.profile_file, other);
    // The relative packs_dir is taken from the folder of the profile, not from the working folder,
    // and the ".." stays in the path.
    EXPECT_EQ(b.set.profile.packs_dir, lib / "other/../packs");
    EXPECT_TRUE(b.set.packs.empty() && b.messages.empty());
    // A file that is passed in wins over the one in the environment.
    b = build_active_packs(def, false, with_env);
    EXPECT_EQ(b.set.profile_file, def);

    // A missing default profile is silent; a named one is reported.
    const Environment empty_lib{.kro_library = (lib / "nowhere").string()};
    b = build_active_packs(std::nullopt, false, empty_lib);
    EXPECT_TRUE(b.messages.empty());
    EXPECT_FALSE(b.set.profile_file);
    EXPECT_TRUE(build_active_packs(std::nullopt, false, Environment{}).messages.empty());
    Environment missing = empty_lib;
    missing.kro_profile = (lib / "gone.ron").string();
    b = build_active_packs(std::nullopt, false, missing);
    EXPECT_THAT(b.messages, ElementsAre((lib / "gone.ron").string() +
                                        ": No such file or directory; no packs"));
    // A profile that couldn't be read leaves no file name and a default profile, not a partly
    // filled one.
    EXPECT_FALSE(b.set.profile_file);
    EXPECT_EQ(b.set.profile, Profile{});
}

TEST(ActivePacks, ProcessWideSetIsBuiltOnce) {
    // This must be the first call in the process: a set built earlier from a profile would stay,
    // and the checks on the empty profile below would fail.
    const ActivePacks& first = init_active_packs(std::nullopt, true);
    TempDir dir;
    const fs::path file = dir.write("profile.ron", "(packs: [(id: \"x.a\")])");
    // These arguments would give a profile with a pack in it; they have no effect, as the set
    // exists already.
    const ActivePacks& second = init_active_packs(file, false);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&active_packs(), &first);
    EXPECT_FALSE(second.profile_file);
    EXPECT_TRUE(second.profile.packs.empty());
}

}  // namespace
