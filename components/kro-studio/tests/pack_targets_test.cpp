// Where a build or an install made from the open pack may write: never the
// pack, nothing inside it, nothing that holds it, however the path is spelt.
#include "kro_studio/pack_targets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "kro_os/file.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"
#include "kro_studio/pack_editor.hpp"

namespace kro_studio {
namespace {

struct PackTargets : ::testing::Test {
    fs::path root, packs, pack;
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-studio-targets-{}-{}", ::getpid(), rd());
        packs = root / "lib" / "packs";
        // The open pack lies in a folder of the library named by its own id.
        pack = packs / "rv.demo" / "src";
        ASSERT_TRUE(create_pack(pack, kro_packs::new_manifest("rv.demo", "Demo")));
        fs::create_directories(pack / "hud");
        kro_os::save(pack / "hud" / "match.ron", "(design: (640.0, 480.0))").value();
        fs::create_directories(root / "out");
        fs::create_directory_symlink(pack, root / "to-pack");
        fs::create_directory_symlink(root / "out", pack / "out-link");
        fs::create_directories(packs / "rv.demo" / "srcx");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

TEST_F(PackTargets, TargetsInsideAndAroundTheOpenPack) {
    struct Case {
        fs::path target;
        TargetPlace place;
    };
    const Case cases[] = {
        {pack, TargetPlace::IsThePack},
        {pack / "", TargetPlace::IsThePack},
        {pack / "hud" / ".." / ".", TargetPlace::IsThePack},
        {root / "to-pack", TargetPlace::IsThePack},
        {pack / "hud" / "match.ron", TargetPlace::InsideThePack},
        {pack / "new" / "deeper" / "x.kropack", TargetPlace::InsideThePack},
        {root / "out" / ".." / "to-pack" / "hud" / "x.kropack", TargetPlace::InsideThePack},
        {packs / "rv.demo" / "srcx" / ".." / "src" / "a.kropack", TargetPlace::InsideThePack},
        {packs / "rv.demo", TargetPlace::HoldsThePack},
        {packs, TargetPlace::HoldsThePack},
        {root, TargetPlace::HoldsThePack},
        {"/", TargetPlace::HoldsThePack},
        {packs / "rv.demo" / "srcx", TargetPlace::Apart},
        {packs / "rv.demo" / "srcx" / "a.kropack", TargetPlace::Apart},
        {root / "out" / "rv.demo-0.1.0.kropack", TargetPlace::Apart},
        {root / "nothing" / "here.kropack", TargetPlace::Apart},
        // A link inside the pack to a folder outside: writes land outside.
        {pack / "out-link" / "a.kropack", TargetPlace::Apart},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(target_place(pack, c.target), c.place) << c.target;
        EXPECT_EQ(target_refusal(pack, c.target).has_value(), c.place != TargetPlace::Apart) << c.target;
    }
    EXPECT_EQ(target_refusal(pack, pack / "hud" / "match.ron"),
              fmt::format("{} lies inside the open pack {}", (pack / "hud" / "match.ron").string(), pack.string()));
    EXPECT_EQ(target_refusal(pack, packs / "rv.demo"),
              fmt::format("{} holds the open pack {}", (packs / "rv.demo").string(), pack.string()));
    // The pack reached through a link is the same pack.
    EXPECT_EQ(target_place(root / "to-pack", pack / "hud"), TargetPlace::InsideThePack);
    EXPECT_EQ(target_place(root / "to-pack", packs), TargetPlace::HoldsThePack);
}

TEST_F(PackTargets, ABuildsArchiveIsRefusedInsideThePack) {
    struct Case {
        fs::path output;
        bool refused;
    };
    const Case cases[] = {
        {pack, true},                                // a folder: the archive lands in it
        {pack / "hud", true},
        {pack / "hud" / "match.ron", true},          // the scene itself
        {root / "to-pack", true},
        {root / "to-pack" / "built.kropack", true},
        {pack / "out-link", false},                   // lands in out/
        {root / "out", false},
        {packs / "rv.demo", false},                   // beside the pack, not in it
        {root / "out" / "named.kropack", false},
        {"", false},                                  // the build itself says no path
    };
    for (const Case& c : cases) EXPECT_EQ(build_refusal(pack, c.output).has_value(), c.refused) << c.output;
    EXPECT_EQ(build_target(pack, root / "out"), root / "out" / "rv.demo-0.1.0.kropack");
    EXPECT_EQ(build_target(pack, root / "out" / "x.kropack"), root / "out" / "x.kropack");
    EXPECT_EQ(build_refusal(pack, pack),
              fmt::format("{} lies inside the open pack {}", (pack / "rv.demo-0.1.0.kropack").string(),
                          pack.string()));
}

TEST_F(PackTargets, AnInstallIsRefusedWhereItWouldReplaceOrRemoveThePack) {
    struct Case {
        fs::path open;
        fs::path packs_folder;
        std::string id;
        bool refused;
    };
    const Case cases[] = {
        {pack, packs, "rv.demo", true},                       // lib/packs/rv.demo holds it
        {root / "to-pack", packs, "rv.demo", true},
        {packs / "rv.demo", packs, "rv.demo", false},         // the installed folder itself: only played
        {packs / "rv.demo", packs, "other.id", false},
        {pack, pack, "rv.demo", true},                        // the library inside the pack
        {pack, pack / "lib", "rv.demo", true},
        {pack, root / "out", "rv.demo", false},
        {pack, packs / "rv.demo" / "srcx", "rv.demo", false},
        {packs / ".rv.demo.old", packs, "rv.demo", true},     // an install's own folders
        {packs / ".rv.demo.installing", packs, "rv.demo", true},
        {packs / ".rv.demo.new", packs, "rv.demo", true},
    };
    for (const Case& c : cases) {
        fs::create_directories(c.open);
        EXPECT_EQ(install_refusal(c.open, c.packs_folder, c.id).has_value(), c.refused)
            << c.open << " into " << c.packs_folder << " as " << c.id;
    }
}

}  // namespace
}  // namespace kro_studio
