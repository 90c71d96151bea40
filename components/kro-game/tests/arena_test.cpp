/*
 * Checks how a match's arena picks animation clips from simulation events, keeps its models and
 * pictures within a scene's limits, and draws itself. The clip tests use a fourteen-player world
 * built in memory and compare clip names as text. The limit tests feed models of known size to a
 * shared count and follow it to the exact unit. The drawing tests, built when KRO_DEMODATA_PATH is
 * defined, write game files to a temporary folder, load them through the arena's own loaders and
 * judge the pixels read back together with the text captured from stderr.
 */
#include "kro_game/match/arena.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <set>
#include <string>

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kro_assets/gltf_out.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_game/frontend/fe_draw.hpp"
#include "kro_game/frontend/fe_host.hpp"
#include "kro_game/match/hud.hpp"
#include "kro_game/match/scenery.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_render/overlay.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/fx_writer.hpp"
#include "kro_testkit/glb_writer.hpp"
#include "kro_testkit/png_writer.hpp"
#include "kro_testkit/limited_child.hpp"
#include "kro_sim/event_fields.hpp"
#include "program.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/picture_check.hpp"

namespace {

using namespace kro_game;
using kro_sim::Event;
using kro_sim::EventKind;
using kro_sim::Role;
using kro_sim::World;

constexpr double PI = std::numbers::pi;
namespace fs = std::filesystem;

// The edges of the sectors are the point here: a quarter turn belongs to the sector it opens, so
// PI / 4 is right while -PI / 4 is still front, and 3 PI / 4 is back while -3 PI / 4 is left. The
// hand depends on the sign alone: 0 counts as left, and 1e-9 already as right.
TEST(ArenaClips, BearingSectorsAndSides) {
    struct Case {
        double bearing;
        char sector;
        bool right;
    };
    const Case cases[] = {
        {0.0, 'f', false},       {PI / 4.0, 'r', true},      {-PI / 4.0, 'f', false}, {PI / 2.0, 'r', true},
        {3.0 * PI / 4.0, 'b', true}, {PI, 'b', true},        {-PI / 2.0, 'l', false}, {-3.0 * PI / 4.0, 'l', false},
        {1e-9, 'f', true},       {-1e-9, 'f', false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bearing_sector(c.bearing), c.sector) << c.bearing;
        EXPECT_EQ(right_hand(c.bearing), c.right) << c.bearing;
    }
    // Facing +z, +x lies to the right; straight ahead is 0.
    EXPECT_NEAR(bearing({0, 0, 0}, {0, 0, 1}, {1, 0, 1}), PI / 4.0, 1e-12);
    EXPECT_NEAR(bearing({0, 0, 0}, {0, 0, 1}, {-1, 0, 1}), -PI / 4.0, 1e-12);
    // The target is 4 along the facing and 3 up. Height plays no part in a bearing, so the answer
    // is exactly 0.
    EXPECT_EQ(bearing({5, 0, 5}, {1, 0, 0}, {9, 3, 5}), 0.0);
}

// Two teams of seven facing +z at the origin's row; the Pellock in front.
World small_world() {
    // Player n stands at x = 10n. Within a team, offset 0 is the keeper, 1 to 3 the chasers, 4 and
    // 5 the beaters and 6 the seeker; the second team adds 7. Player 8 is thus the second team's
    // first chaser, at x 80. The tests below rely on these places.
    World w;
    for (std::size_t team = 0; team < 2; ++team) {
        const std::size_t base = team * 7;
        w.teams[team].keeper = base;
        w.teams[team].chasers = {base + 1, base + 2, base + 3};
        w.teams[team].beaters = {base + 4, base + 5};
        w.teams[team].seeker = base + 6;
        const Role roles[] = {Role::Keeper, Role::Chaser, Role::Chaser, Role::Chaser,
                              Role::Beater, Role::Beater, Role::Seeker};
        for (std::size_t k = 0; k < 7; ++k) {
            kro_sim::Player p;
            p.team = team;
            p.role = roles[k];
            p.pos = {static_cast<double>(base + k) * 10.0, 0.0, 0.0};
            p.fwd = {0.0, 0.0, 1.0};
            w.players.push_back(p);
        }
    }
    return w;
}

// Builds an event with its values in order and count set to their number. The caller must not pass
// more values than Event::values holds, as the copy does not check.
Event event(EventKind kind, std::uint32_t tick, std::vector<std::uint64_t> values, std::uint8_t sub = 0,
            std::uint8_t flag = 0) {
    Event e;
    e.kind = static_cast<std::uint8_t>(kind);
    e.sub = sub;
    e.flag = flag;
    e.tick = tick;
    for (std::size_t i = 0; i < values.size(); ++i) e.values[i] = values[i];
    e.count = static_cast<std::uint8_t>(values.size());
    return e;
}

// Flattens the requests to "player:clip" texts in the order they were given. Rates and start
// frames are lost here, so the tests check them separately.
std::vector<std::string> names(const std::vector<ClipRequest>& requests) {
    std::vector<std::string> out;
    for (const ClipRequest& r : requests)
        for (const ClipStep& s : r.steps) out.push_back(fmt::format("{}:{}", r.player, s.name));
    return out;
}

TEST(ArenaClips, EventTable) {
    World w = small_world();
    TickSnapshot before = TickSnapshot::take(w);
    // Player 1 is at x 10, z 0, so this point is 1 to the side and 5 ahead: a bearing of about
    // 0.2, which is the front sector but the right hand. The catch rows show the hand being used,
    // as their clips are right ones. The snapshot was taken before the players are moved below, so
    // it keeps their old places.
    before.pellock_pos = {11.0, 0.0, 5.0};  // to the right of player 1
    // Player 3 straight ahead of player 1; the Pellock point straight ahead of player 2.
    w.players[3].pos = {10.0, 0.0, 20.0};
    // Player 3, now 20 ahead of player 1, makes the pass a front one. Player 2 has the snapshot's
    // point directly ahead, and a bearing of 0 counts as left, hence the left clip in the "catch
    // ahead" row.
    w.players[2].pos = {11.0, 0.0, -5.0};
    struct Case {
        const char* what;
        Event e;
        std::vector<std::string> want;
    };
    // The expectations pin several choices. An odd tick gives a catch "rh" and an even one "rs",
    // but a save gives "rs" even on tick 5. The flag of 1 turns a pass into a volley. A tackle
    // gives two requests, one for the tackler and one for the player hit: player 8 is to the right
    // of player 1, so the tackle is "r" and the hit comes from "l". The seeker's wind-up and
    // catch, and the goal, ask for no clip.
    const Case cases[] = {
        {"wind-up", event(EventKind::WindUp, 3, {1}), {"1:med_na_kpch_throw_ph_qf", "1:med_na_kpch_throw_ch_qf"}},
        {"seeker wind-up", event(EventKind::WindUp, 3, {6}), {}},
        {"volley", event(EventKind::Pass, 3, {9, 1, 3}, 0, 1), {"1:med_na_ch_volley_hit7fr"}},
        {"pass ahead", event(EventKind::Pass, 3, {9, 1, 3}), {"1:med_na_kpch_throw_fs_qf"}},
        {"catch odd", event(EventKind::Catch, 5, {1}), {"1:med_na_kpch_catch_rh_qf"}},
        {"catch even", event(EventKind::Catch, 6, {1}), {"1:med_na_kpch_catch_rs_qf"}},
        {"catch ahead", event(EventKind::Catch, 6, {2}), {"2:med_na_kpch_catch_ls_qf"}},
        {"seeker catch", event(EventKind::Catch, 6, {6}), {}},
        {"save", event(EventKind::BallWon, 5, {1}, kro_sim::WON_BY_SAVE), {"1:med_na_kpch_catch_rs_qf"}},
        {"interception", event(EventKind::BallWon, 5, {1}, kro_sim::WON_BY_INTERCEPTION),
         {"1:med_na_kpch_catch_rh_qf"}},
        {"lunge", event(EventKind::Lunge, 1, {6}), {"6:med_na_ch_bsttackle"}},
        {"tackle at lunge end", event(EventKind::Tackle, 1, {0, 1, 8}, 1),
         {"1:med_na_ch_bsttackle_end", "8:med_na_kpch_gethit_l"}},
        {"tackle", event(EventKind::Tackle, 1, {0, 1, 8}), {"1:med_na_ch_tackle_r_qf", "8:med_na_kpch_gethit_l"}},
        {"dodge", event(EventKind::Dodge, 1, {3}), {"3:med_na_na_flyroll_c"}},
        {"seeker event without the race", event(EventKind::SeekerEvent, 1, {2, 0, 0}), {}},
        {"goal", event(EventKind::Goal, 1, {0, 3}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(event_clips(c.e, w, before)), c.want) << c.what;

    // The table compares names alone, so the rate and start frame are checked here: a pass begins
    // at frame 5 and runs at 1.3 times the speed, while a lunge starts at 0 at plain speed. The
    // size is asserted first because the next checks index the first request.
    const auto pass = event_clips(event(EventKind::Pass, 3, {9, 1, 3}), w, before);
    ASSERT_EQ(pass.size(), 1u);
    EXPECT_EQ(pass[0].steps[0].rate, 1.3f);
    EXPECT_EQ(pass[0].steps[0].start, 5.0f);
    const auto lunge = event_clips(event(EventKind::Lunge, 1, {6}), w, before);
    EXPECT_EQ(lunge[0].steps[0].rate, 1.0f);
    EXPECT_EQ(lunge[0].steps[0].start, 0.0f);
    EXPECT_EQ(clip_list_text(pass[0].steps), "[\"med_na_kpch_throw_fs_qf\"]");
}

// The event's values are the Rammet and the player hit. Player 4 stands at x 40, so Rammet 1 at z
// 10 is straight ahead and Rammet 0 at x 30 is on the left, which gives a beater a front and a
// left clip.
TEST(ArenaClips, RammetHitsByRole) {
    World w = small_world();
    w.rammets[1].pos = {40.0, 0.0, 10.0};  // ahead of player 4 (a Beater at x 40)
    w.rammets[0].pos = {30.0, 0.0, 0.0};   // to player 4's left
    const TickSnapshot s = TickSnapshot::take(w);
    EXPECT_EQ(names(event_clips(event(EventKind::RammetHit, 1, {1, 4}), w, s)), (std::vector<std::string>{"4:med_na_bt_gethit_f"}));
    EXPECT_EQ(names(event_clips(event(EventKind::RammetHit, 1, {0, 4}), w, s)), (std::vector<std::string>{"4:med_na_bt_gethit_l"}));
    w.players[6].pos = {40.0, 0.0, 0.0};  // where player 4 is
    // The snapshot still has player 6 at x 60, from where both Rammets would lie to the left. The
    // "r" for Rammet 1 therefore shows that the player's present place is used, and that a seeker
    // hit from straight ahead takes the right clip where a beater has a front one.
    EXPECT_EQ(names(event_clips(event(EventKind::RammetHit, 1, {1, 6}), w, s)), (std::vector<std::string>{"6:sml_na_sk_gethit_r"}));
    EXPECT_EQ(names(event_clips(event(EventKind::RammetHit, 1, {0, 6}), w, s)), (std::vector<std::string>{"6:sml_na_sk_gethit_l"}));
    // Swings aim at the own team's Rammet, bats at the other's.
    EXPECT_EQ(names(event_clips(event(EventKind::Swing, 1, {4}), w, s)), (std::vector<std::string>{"4:med_na_bt_hitbg_l1"}));
    EXPECT_EQ(names(event_clips(event(EventKind::Block, 1, {4}), w, s)), (std::vector<std::string>{"4:med_na_bt_hitbg_l2"}));
}

TEST(ArenaHelpers, RosterClipSetsBandsAndBlend) {
    // Places are counted within the team: player 10 is offset 3, the third chaser, and player 12
    // is offset 5, the second beater. For clip sets, the name is found whatever its folder and
    // case, while an unrelated skeleton or an empty path falls back to med_common.
    const World w = small_world();
    EXPECT_EQ(role_model_name(roster_place(w, 0)), "keeper");
    EXPECT_EQ(role_model_name(roster_place(w, 10)), "chaser3");
    EXPECT_EQ(role_model_name(roster_place(w, 12)), "beater2");
    EXPECT_EQ(role_model_name(roster_place(w, 13)), "seeker");
    EXPECT_EQ(clip_set_of("frontend/Common/Misc/SMA_COMMON.skl"), "sma_common");
    EXPECT_EQ(clip_set_of("teams/vorne/player.skl"), "med_common");
    EXPECT_EQ(clip_set_of(""), "med_common");

    // The pairs read as start and length: 7 splits into 3 from 0 and 4 from 3, so an odd one goes
    // to the second band. With 1, the first band is empty, which its user must allow for.
    const auto bands = split_bands(7);
    EXPECT_EQ(bands[0], (std::array<std::uint32_t, 2>{0, 3}));
    EXPECT_EQ(bands[1], (std::array<std::uint32_t, 2>{3, 4}));
    EXPECT_EQ(split_bands(1)[0][1], 0u);

    kro_match::CameraPose a, b;
    a.eye = {0, 0, 0};
    b.eye = {2, 4, 6};
    a.fov = 60.0f;
    b.fov = 80.0f;
    a.look = {1, 0, 0};
    b.look = {0, 0, 1};
    // The later pose is the first argument: a weight of 0 gives the second argument's pose and 1
    // the first's. Halfway between fields of view 60 and 80 is 70.
    EXPECT_EQ(blend_poses(b, a, 0.0f).eye, a.eye);
    EXPECT_EQ(blend_poses(b, a, 1.0f).eye, b.eye);
    EXPECT_EQ(blend_poses(b, a, 0.5f).fov, 70.0f);
    // Opposite looks cancel at the halfway point, leaving a vector with no direction to normalise.
    a.look = {0, 0, -1};
    EXPECT_EQ(blend_poses(b, a, 0.5f).look, b.look);  // no length: the later look
}

TEST(ArenaHelpers, ModelsPastTheScenesDrawWorkAreLeftOutWithOneLineEach) {
    // Each model (each copy of a placed one) counts against the scene's meshes and triangles.
    kro_assets::Model model;
    model.meshes.resize(2);
    for (auto& m : model.meshes) m.indices.assign(30, 0);  // ten triangles each
    // Room for 10 meshes and 50 triangles. Each model brings 2 meshes and 20 triangles, so a and b
    // reach 40 and c would reach 60. Meshes stay well below 10, which leaves the triangles as the
    // one limit at work.
    kro_assets::DrawWork scene{10, 50};
    testing::internal::CaptureStderr();
    // A braced list is evaluated from left to right, so the three models are counted in the order
    // written.
    const std::vector<bool> fits = {kro_game::fits_scene(&scene, "a.fpm", model), kro_game::fits_scene(&scene, "b.fpm", model),
                                    kro_game::fits_scene(&scene, "c.fpm", model)};
    model.meshes.resize(1);
    // Ten triangles bring 40 to exactly 50: a full scene is allowed, and the refused c left
    // nothing in the count. Had it been counted, d would be refused too.
    const bool smaller = kro_game::fits_scene(&scene, "d.fpm", model);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "c.fpm: the scene's models hold more than 50 triangles: not drawn\n");
    EXPECT_EQ(fits, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(smaller);
    EXPECT_EQ(scene.triangles, 50u);
    // Without a scene there is nothing to count against, and the model is accepted.
    EXPECT_TRUE(kro_game::fits_scene(nullptr, "e.fpm", model));
}

TEST(ArenaHelpers, ThePicturesAModelCarriesCountOnceEachAgainstTheScenesTexels) {
    // Two materials share a 4 x 4 picture, a third has 2 x 2: 20 texels a
    // model, however many copies of it the scene holds.
    const auto picture = [](std::uint32_t side) {
        auto p = std::make_shared<kro_assets::TextureImage>();
        p->width = p->height = side;
        return p;
    };
    // Every call makes new picture objects, so two models from it share nothing although their
    // pictures have equal sizes. Within one model the first two materials hold the same pointer,
    // which is how a 4 x 4 picture used twice comes to 16 texels and not 32.
    const auto pictured = [&] {
        kro_assets::Model model;
        model.materials.resize(3);
        model.materials[0].picture = model.materials[1].picture = picture(4);
        model.materials[2].picture = picture(2);
        return model;
    };
    const kro_assets::Model model = pictured(), other = pictured(), third = pictured();
    // The last number is the room for texels, 45. The two copies of model cost 20 together and
    // other brings the count to 40, so third would need 60. None of these models has meshes, so
    // the mesh and triangle limits stay out of it.
    kro_assets::DrawWork scene{10, 50, 0, 0, 45};
    testing::internal::CaptureStderr();
    std::vector<bool> fits;
    for (const auto& [key, m] : {std::pair{"a.glb", &model}, {"b.glb", &model}, {"c.glb", &other}, {"d.glb", &third}})
        fits.push_back(kro_game::fits_scene(&scene, key, *m));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "d.glb: the scene's models hold more than 45 texels of pictures: not drawn\n");
    EXPECT_EQ(fits, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(scene.texels, 40u);
    // The pictures come back with the last copy.
    scene.give_back(model);
    EXPECT_EQ(scene.texels, 40u);
    scene.give_back(model);
    EXPECT_EQ(scene.texels, 20u);
    // Ties the arena's default limit to the renderer's own cap, so that one cannot be changed
    // without the other.
    EXPECT_EQ(kro_game::scene_draw_work().max_texels, kro_render::MAX_REPLACEMENT_TEXELS);
}

TEST(ArenaHelpers, AScenesPicturesShareTheLoadsTexelsAndGiveThemBack) {
    // 20 texels a copy; the load holds 45, 5 of them drawn by another reader.
    const auto picture = [](std::uint32_t side) {
        auto p = std::make_shared<kro_assets::TextureImage>();
        p->width = p->height = side;
        return p;
    };
    const auto pictured = [&] {
        kro_assets::Model model;
        model.materials.resize(2);
        model.materials[0].picture = picture(4);
        model.materials[1].picture = picture(2);
        return model;
    };
    const kro_assets::Model model = pictured(), other = pictured(), third = pictured(), fourth = pictured();
    kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
    // The load has room for 45 texels and the scene below for 1000, so the load's limit is the one
    // reached.
    limits[kro_formats::LoadCost::CpuTexels] = 45;
    kro_formats::LoadBudget load("the match", limits, [](std::string_view) {});
    // The scope makes this load the current one. The calls below are not handed it, and still draw
    // on it and report to it while the scope lives.
    const kro_formats::LoadBudget::Scope in_load(load);
    ASSERT_TRUE(load.take(kro_formats::LoadCost::CpuTexels, 5, "hud.fsh"));
    kro_assets::DrawWork scene{10, 50, 0, 0, 1000};
    EXPECT_EQ(kro_game::scene_refusal(&scene, "a.glb", model), std::nullopt);
    // A second copy of the model draws no texels more.
    EXPECT_EQ(kro_game::scene_refusal(&scene, "a.glb", model), std::nullopt);
    // 5 for the HUD and 20 for the model; its second copy added nothing. The next model brings
    // this to 45, so a third, at 65, is refused, and the message gives the load's 45 and not the
    // scene's 1000.
    EXPECT_EQ(load.used(kro_formats::LoadCost::CpuTexels), 25u);
    EXPECT_EQ(kro_game::scene_refusal(&scene, "b.glb", other), std::nullopt);
    EXPECT_EQ(kro_game::scene_refusal(&scene, "c.glb", third),
              "c.glb: the scene's models hold more than 45 texels of pictures: not drawn");
    // The refused model is not counted by either.
    EXPECT_EQ(scene.texels, 40u);
    // These models consist of materials alone.
    EXPECT_EQ(scene.meshes, 0u);
    EXPECT_EQ(load.used(kro_formats::LoadCost::CpuTexels), 45u);
    // Lowers both counts: the scene from 40 to 20 and the load from 45 to 25. The 20 texels this
    // frees are just what third needs, so the model refused before is now accepted.
    kro_game::scene_give_back(scene, other);
    EXPECT_EQ(scene.texels, 20u);
    EXPECT_EQ(load.used(kro_formats::LoadCost::CpuTexels), 25u);
    EXPECT_EQ(kro_game::scene_refusal(&scene, "c.glb", third), std::nullopt);
    // A model left out within a load is told through the load's budget.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kro_game::fits_scene(&scene, "d.glb", fourth));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // With a load in scope the line is kept in the load's budget and stderr stays empty; the tests
    // without one find the same kind of line on stderr.
    EXPECT_EQ(load.lines(),
              (std::vector<std::string>{"d.glb: the scene's models hold more than 45 texels of pictures: not drawn"}));
}

TEST(Scenery, FilesPicturesShareTheScenesTexels) {
    // Each file's pictures are under the file's cap; the one whose pictures
    // would take the scene past its texels is left out with one line, the
    // smaller one after it still loads. In a child limited in address space
    // and CPU time.
    kro_game_test::TempDir tmp;
    const fs::path pk = tmp.path / "pk";
    // Four files with a picture of 1024 x 1024, which is 2^20 texels, and a colour that differs
    // from file to file. The fifth file is written without a picture size.
    for (std::uint32_t i = 0; i < 4; ++i)
        kro_game_test::write_bytes(pk / fmt::format("p{:02}.glb", i), kro_testkit::glb_of_triangles(1, 1, 0xff00ff00u + i, 1024));
    kro_game_test::write_bytes(pk / "p04.glb", kro_testkit::glb_of_triangles(1, 1));
    const auto run = [&] {
        kro_assets::DrawWork scene = scene_draw_work();
        // Leaves room for three of the large pictures and one texel more. Files p00 to p02 take
        // the three, p03 does not fit, and p04 takes the last texel, which is why the count must
        // end exactly at the maximum.
        scene.texels = scene.max_texels - 3 * (std::uint64_t{1} << 20) - 1;  // what the scene took before
        std::vector<std::string> kept, told;
        for (const fs::path& file : scenery_files(pk)) {
            auto imported = import_scenery(file, scene);
            if (imported) kept.push_back(file.filename().string());
            else told.push_back(fmt::format("{} {}", imported.error().past_budget, imported.error().line));
        }
        // This code runs in a child process, where a failed expectation would not reach the
        // parent's report. Problems are counted and printed instead, and the count is returned;
        // the parent expects an exit code of 0.
        int failures = 0;
        if (kept != std::vector<std::string>{"p00.glb", "p01.glb", "p02.glb", "p04.glb"}) {
            std::fprintf(stderr, "kept %s\n", fmt::format("{}", fmt::join(kept, " ")).c_str());
            ++failures;
        }
        // The leading "true" is past_budget: the file was left out for the scene's limit and not
        // because it could not be read.
        const std::string line = "true " + (pk / "p03.glb").string() +
                                 fmt::format(": the scene's models hold more than {} texels of pictures: not drawn",
                                             kro_render::MAX_REPLACEMENT_TEXELS);
        if (told != std::vector<std::string>{line}) {
            std::fprintf(stderr, "told %s\n", fmt::format("{}", fmt::join(told, " | ")).c_str());
            ++failures;
        }
        if (scene.texels != scene.max_texels) ++failures;
        return failures;
    };
    // Limits the child to 1 GiB of address space and 60 seconds of CPU time, so an importer that
    // holds on to refused pictures or runs away fails this test without harming the others.
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 1024u << 20, .cpu_seconds = 60}, run),
                ::testing::ExitedWithCode(0), "");
}

TEST(Scenery, FilesEachUnderTheModelCapShareTheScenesDrawWork) {
    // Each file counts against the scene: the one that would pass its cap is
    // left out with one line naming it, the rest still count and load.
    // Imported in a child limited in address space and CPU time.
    kro_game_test::TempDir tmp;
    kro_game_test::write_heavy_scenery(tmp.path / "pk");
    // A file that starts like a glb and is not one. It sorts between s05 and s06, so the files
    // after it show that an unreadable file does not stop the import.
    kro_game_test::write_text(tmp.path / "pk" / "s05x.glb", "glTF but not really");
    const auto run = [&] {
        kro_assets::DrawWork scene = scene_draw_work();
        // A count that does not start at zero: the imports have to add to what is there, and the
        // 100 turns up again in the total checked below.
        scene.triangles = 100;  // what the scene took before its scenery
        std::vector<std::string> kept, told;
        for (const fs::path& file : scenery_files(tmp.path / "pk")) {
            auto imported = import_scenery(file, scene);
            if (imported) kept.push_back(file.filename().string());
            else told.push_back(fmt::format("{} {}", imported.error().past_budget, imported.error().line));
        }
        const std::string past = (tmp.path / "pk" / "s08.glb").string();
        const std::vector<std::string> want_kept = {"s00.glb", "s01.glb", "s02.glb", "s03.glb", "s04.glb",
                                                    "s05.glb", "s06.glb", "s07.glb", "s09.glb"};
        int failures = 0;
        if (kept != want_kept) {
            std::fprintf(stderr, "kept %s\n", fmt::format("{}", fmt::join(kept, " ")).c_str());
            ++failures;
        }
        // The size is tested first, so the two elements are not touched unless both exist. The
        // broken file reports "false", as no budget was passed, and its wording is left open after
        // the path; the file past the cap reports "true" and the exact line.
        if (told.size() != 2 || !told[0].starts_with("false " + (tmp.path / "pk" / "s05x.glb").string() + ": ") ||
            told[1] != "true " + past + ": the scene's models hold more than 2097152 triangles: not drawn") {
            std::fprintf(stderr, "told %s\n", fmt::format("{}", fmt::join(told, " | ")).c_str());
            ++failures;
        }
        // The nine kept files come to eight heavy ones and a single triangle, with one mesh each.
        // The refused and the broken file must have added nothing.
        if (scene.triangles != 100 + 8 * std::uint64_t{kro_game_test::HEAVY_TRIANGLES} + 1 || scene.meshes != 9) {
            std::fprintf(stderr, "counted %llu triangles, %zu meshes\n",
                         static_cast<unsigned long long>(scene.triangles), scene.meshes);
            ++failures;
        }
        return failures;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 1024u << 20, .cpu_seconds = 60}, run),
                ::testing::ExitedWithCode(0), "");
}

// Small numeric helpers of the scenery code, each tested at its edges: when a scale is worth
// applying, how a number is read from the front of a word, and which normal a triangle's corner
// gets.
TEST(Scenery, ScaleFactorsNumbersAndNormals) {
    const kro_render::Mat4 base = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    // These two factors and the one below are neighbouring floats around 1. The one just under 1
    // and 1 itself give no matrix, while the one just over 1 already does.
    EXPECT_FALSE(scaled_matrix(base, 0.99999994f));
    EXPECT_FALSE(scaled_matrix(base, 1.0f));
    ASSERT_TRUE(scaled_matrix(base, 1.0000001f));
    const auto twice = scaled_matrix(base, 2.0f);
    ASSERT_TRUE(twice);
    // The translation sits in elements 12 to 14 and is scaled with the axes, from 10 to 20, so the
    // scaling is about the origin and not the model's own place. Element 15 has to stay 1.
    EXPECT_EQ((*twice)[12], 20.0f);
    EXPECT_EQ((*twice)[0], 2.0f);
    EXPECT_EQ((*twice)[15], 1.0f);

    const std::vector<std::string_view> words = {"\"12.5abc\"", "7"};
    // The two numbers are the places of the words to read. A leading quote is passed over and
    // reading stops at the first character that cannot continue the number; a place past the end,
    // 5 here, gives 0.
    EXPECT_EQ(leading_float_pair(words, 0, 5), (std::array<float, 2>{12.5f, 0.0f}));
    EXPECT_EQ(leading_float_pair(words, 1, 0), (std::array<float, 2>{7.0f, 12.5f}));
    const std::vector<std::string_view> odd = {"-2e3x", "abc", "+.5", "INF", "1e"};
    // A word with no number at its front gives 0. In the next check "1e" reads as 1, since an
    // exponent without digits is not part of the number.
    EXPECT_EQ(leading_float_pair(odd, 0, 1), (std::array<float, 2>{-2000.0f, 0.0f}));
    EXPECT_EQ(leading_float_pair(odd, 2, 4), (std::array<float, 2>{0.5f, 1.0f}));
    EXPECT_TRUE(std::isinf(leading_float_pair(odd, 3, 3)[0]));
    // The longest leading part the shared float grammar reads, whatever follows it.
    const std::string long_number = std::string(30, '1') + "." + std::string(100000, '0') + "e-e";
    struct Case {
        std::string_view word;
        float want;
    };
    // The cases go by what a float can hold: 1e39 is past its largest value and becomes infinite,
    // 1e-50 vanishes to 0, and 1e-40 survives as a denormal. Two signs in a row, half of "inf" and
    // a lone sign and point give 0, and "0x10" stops after its first 0. The long word has 100000
    // zeros after its point and must still be read to its end.
    const Case cases[] = {{"1e39x", INFINITY}, {"-1e39", -INFINITY}, {"1e400", INFINITY}, {"1e-50", 0.0f}, {"1e-40", 1e-40f},
                          {"1e-", 1.0f},       {"2.e+x", 2.0f},       {"-.e", 0.0f},  {"+-1", 0.0f},
                          {"-infinityx", -INFINITY}, {"Infx", INFINITY}, {"in", 0.0f}, {"0x10", 0.0f},
                          {long_number, 111111111111111111111111111111.0f}};
    for (const Case& c : cases) {
        const std::array<std::string_view, 1> one = {c.word};
        // The message shows at most 40 characters, so a failure on the long word does not print
        // all of it.
        EXPECT_EQ(leading_float_pair(one, 0, 0)[0], c.want) << c.word.substr(0, 40);
    }
    const std::array<std::string_view, 1> nan_word = {"nan(7)"};
    // NaN compares unequal even to itself, so it cannot stand in the table.
    EXPECT_TRUE(std::isnan(leading_float_pair(nan_word, 0, 0)[0]));

    kro_assets::Mesh mesh;
    mesh.normals = std::vector<kro_assets::Vec3>{{0, 0, 0}, {0, 2, 0}, {1, 0, 0}};
    const std::array<kro_assets::Vec3, 3> turn = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};  // x to y, y to -x
    // The second normal turns from (0, 2, 0) to (-2, 0, 0) and comes back at unit length. The
    // first has no length and cannot be normalised, so the given fallback is returned untouched,
    // as the unnormalised nines show.
    const auto n = transformed_triangle_normals(turn, mesh, {0, 1, 2}, {9, 9, 9});
    EXPECT_EQ(n[0], (kro_assets::Vec3{9, 9, 9}));
    EXPECT_EQ(n[1], (kro_assets::Vec3{-1, 0, 0}));
    EXPECT_EQ(n[2], (kro_assets::Vec3{0, 1, 0}));
    kro_assets::Mesh bare;
    // A mesh without normals uses the fallback for its corners as well, and the turn is not
    // applied to it.
    EXPECT_EQ(transformed_triangle_normals(turn, bare, {0, 0, 0}, {0, 1, 0})[1], (kro_assets::Vec3{0, 1, 0}));
}

#ifdef KRO_DEMODATA_PATH
// The demo match drawn headless from the match camera after ten seconds of play.
// ---- Pictures past the device, on every route the match scene loads one ----

// Channels of 0 and 255 read the same through sRGB and plain targets.
constexpr std::array<std::uint8_t, 3> PICTURE = {255, 0, 255};

std::vector<std::uint8_t> picture_texels(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) out[i] = PICTURE[0], out[i + 1] = PICTURE[1], out[i + 2] = PICTURE[2], out[i + 3] = 255;
    return out;
}

std::vector<std::uint8_t> picture_fsh(std::uint32_t w, std::uint32_t h) {
    std::vector<std::array<std::uint8_t, 4>> texels(std::size_t{w} * h, {PICTURE[0], PICTURE[1], PICTURE[2], 255});
    return kro_testkit::write_fsh(
        {"SHPI", "G264", {{"pict", {kro_testkit::fsh_image_block(0x7D, w, h, {kro_testkit::fsh_pixels_32bit(texels)})}}}});
}

std::array<std::uint8_t, 3> centre_of(const std::vector<std::uint8_t>& pixels, std::uint32_t size) {
    // For a size of 16 this is pixel (8, 8), at byte (8 * 16 + 8) * 4 = 544. A failed read arrives
    // here as an empty vector and gives zeros, which differ from the test picture's 255, 0, 255,
    // so the failure shows up as a wrong colour.
    const std::size_t at = (std::size_t{size / 2} * size + size / 2) * 4;
    if (pixels.size() < at + 3) return {};
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

kro_render::Camera looking_ahead() {
    kro_render::Camera cam;
    // With a field of view of 1 radian, half the view's height at distance 5 is 5 * tan(0.5),
    // about 2.7. The test quads reach 3 from the middle at that distance, so they fill the square
    // frame and its centre is sure to show the picture.
    cam.fovy = 1.0f;
    cam.near = 0.5f;
    cam.far = 50.0f;
    return cam;
}

// The centre of a frame of the models, and what was said while they loaded and drew.
std::array<std::uint8_t, 3> models_frame(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                         std::span<const kro_render::GpuModel> models) {
    // The list points into the caller's models, which must outlive the frame. A read that fails
    // becomes an empty vector and so a black centre.
    std::vector<const kro_render::GpuModel*> list;
    for (const auto& m : models) list.push_back(&m);
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu.device(), 16, 16);
    target.render(renderer, gpu, list, looking_ahead());
    return centre_of(target.read(gpu).value_or(std::vector<std::uint8_t>{}), 16);
}

// One of the routes the table below runs through: each writes a picture of the given size where a
// loader will look, loads and draws it, and returns the centre colour. In named it leaves the name
// by which the messages should call the picture. An early return of zeros means the loading
// failed.
std::array<std::uint8_t, 3> glb_scenery_route(const kro_render::Gpu& gpu, const fs::path& tmp, std::uint32_t w,
                                              std::uint32_t h, std::string& named) {
    const fs::path folder = tmp / "scenery";
    kro_game_test::write_bytes(folder / "stadium.glb",
                               kro_testkit::glb_of_quad(kro_testkit::write_png_rgba(w, h, picture_texels(w, h))));
    // A glb's picture has no file of its own, so it is known by the glb's path with "#m0" after
    // it.
    named = (folder / "stadium.glb").string() + "#m0";
    auto data = kro_assets::GameData::open(tmp / "data");
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    kro_assets::DrawWork scene = scene_draw_work();
    auto scenery = load_remastered_scenery(gpu, renderer, *data, folder, scene);
    if (!scenery) return {};
    return models_frame(gpu, renderer, scenery->stadium_models);
}

// Draws the stadium's own model with a disc texture. The model's material names "arenapitch"
// without a folder, and the texture library finds the file by that name, so both files have to be
// written before the library is loaded.
std::array<std::uint8_t, 3> pitch_route(const kro_render::Gpu& gpu, const fs::path& tmp, std::uint32_t w,
                                        std::uint32_t h, std::string& named) {
    const fs::path gfx = tmp / "data/stadium/arena/gfx";
    kro_testkit::FpmMeshPlan quad;
    for (const auto& [x, y, u, v] : std::array<std::array<float, 4>, 4>{{{-3, -3, 0, 1}, {-3, 3, 0, 0}, {3, -3, 1, 1}, {3, 3, 1, 0}}}) {
        kro_testkit::FpmVertex vertex;
        vertex.position = {x, y, 5};
        vertex.uv = {u, v};
        quad.vertices.push_back(vertex);
    }
    // One strip makes the quad's two triangles, which is why the vertices go up the left side and
    // then up the right side instead of round the edge.
    quad.strip = {0, 1, 2, 3};
    quad.mesh_flag = true;
    kro_game_test::write_bytes(gfx / "stadium.fpm",
                               kro_testkit::build_fpm(kro_testkit::fpm_of_meshes({quad}, {{"arenapitch"}})));
    kro_game_test::write_bytes(gfx / "arenapitch.fsh", picture_fsh(w, h));
    named = "stadium/arena/gfx/arenapitch.fsh";
    auto data = kro_assets::GameData::open(tmp / "data");
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(*data);
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    const std::string paths[] = {"stadium/arena/gfx/stadium.fpm"};
    const auto models = load_stadium_models(gpu, renderer, *data, library, paths);
    return models_frame(gpu, renderer, models);
}

std::array<std::uint8_t, 3> effect_route(const kro_render::Gpu& gpu, const fs::path& tmp, std::uint32_t w,
                                         std::uint32_t h, std::string& named) {
    // The texture is reached in two steps: the GEOM block names the material and the material
    // names the texture. An effect file with the material alone would not show whether the link is
    // followed.
    kro_game_test::write_text(tmp / "data/stadium/Common/fx/a.got",
                              kro_testkit::fx_blocks({{"MATERIAL", "m1", {{"texture", "fx_spark"}}},
                                                      {"GEOM", "g1", {{"material", "m1"}}}}));
    kro_game_test::write_bytes(tmp / "data/stadium/Common/fx/fx_spark.fsh", picture_fsh(w, h));
    named = "stadium/Common/fx/fx_spark.fsh";
    auto data = kro_assets::GameData::open(tmp / "data");
    MatchFx fx = MatchFx::load(*data, "arena", "hoopnorm");
    kro_render::Effects effects = kro_render::Effects::create(gpu, WGPUTextureFormat_RGBA8UnormSrgb);
    fx.load_textures(gpu, effects, *data);
    const auto texture = fx.textures.find("fx_spark");
    // Both ways of failing end here: a texture the effect never asked for, and one that was asked
    // for but did not load.
    if (texture == fx.textures.end() || !texture->second.loaded) return {};
    kro_render::EffectQuad q;
    q.key = texture->second.key;
    q.blend = 1;  // copy
    const std::array<std::array<float, 3>, 4> corners = {{{-3, 3, 5}, {3, 3, 5}, {-3, -3, 5}, {3, -3, 5}}};
    const std::array<std::array<float, 2>, 4> uvs = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    for (int i = 0; i < 4; ++i) q.corners[i] = {corners[i], uvs[i], {1, 1, 1, 1}};
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    // The frame is first cleared to opaque black by rendering no models; the effect quad is then
    // drawn over it. A quad that did not draw leaves the centre black.
    renderer.clear_colour = {0, 0, 0, 1};
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu.device(), 16, 16);
    target.render(renderer, gpu, {}, looking_ahead());
    effects.draw(gpu, target.view.get(), target.depth.get(), 16, 16, looking_ahead(), {&q, 1});
    return centre_of(target.read(gpu).value_or(std::vector<std::uint8_t>{}), 16);
}

std::array<std::uint8_t, 3> hud_route(const kro_render::Gpu& gpu, const fs::path& tmp, std::uint32_t w,
                                      std::uint32_t h, std::string& named) {
    // The scene file puts one image over the full 640 x 480 screen. The HUD looks for its scene
    // through hud.locate, which is pointed at the temporary folder, and setting a challenge in its
    // inputs makes it want challenge.ron.
    kro_game_test::write_bytes(tmp / "data/root/HUD/wide.fsh", picture_fsh(w, h));
    kro_game_test::write_text(tmp / "scenes/challenge.ron",
                              "(elements: [(kind: Image(Image(texture: \"wide\")), position: (0, 0), size: (640, 480))])");
    named = "root/HUD/wide.fsh";
    auto data = kro_assets::GameData::open(tmp / "data");
    MatchHud hud;
    // The HUD reports through this function, so it has to write to stderr for the test to capture
    // its lines with the others.
    hud.log = [](std::string_view line) { fmt::print(stderr, "{}\n", line); };
    hud.locate = [&](std::string_view name) { return std::optional(tmp / "scenes" / name); };
    kro_sim::Challenge c = kro_sim::Challenge::create(1);
    HudInputs in;
    in.challenge = &c;
    const World world;
    kro_render::Overlay overlay = kro_render::Overlay::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8Unorm);
    const auto quads = hud.draw(overlay, gpu, *data, world, in, 640, 480, {0, 0, 512, 512});
    const kro_render::OverlayTarget target = kro_render::OverlayTarget::create(gpu.device(), 16, 16);
    overlay.draw(gpu, target.view.get(), std::array<double, 4>{0, 0, 0, 1}, quads);
    return centre_of(target.read(gpu).value_or(std::vector<std::uint8_t>{}), 16);
}

// The same picture as 4-bit texels: a 20000 x 4 one is a 40 KB file.
std::vector<std::uint8_t> picture_fsh4(std::uint32_t w, std::uint32_t h) {
    // The sixteen palette entries have one colour, so the index the pixels use does not matter.
    // The sides are cast to 16 bits below, so neither may be over 65535.
    const std::vector<std::array<std::uint8_t, 4>> palette(16, {PICTURE[0], PICTURE[1], PICTURE[2], 255});
    return kro_testkit::write_fsh(
        {"SHPI", "G264",
         {{"pict", {kro_testkit::fsh_image_block(0x79, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                                                 {kro_testkit::fsh_pixels_4bit(std::vector<std::uint8_t>(std::size_t{w} * h, 3))}),
                    kro_testkit::fsh_palette32(palette)}}}});
}

// A quad model whose one material shows the texture name, facing the camera.
std::vector<std::uint8_t> quad_fpm(const std::string& texture) {
    kro_testkit::FpmMeshPlan quad;
    for (const auto& [x, y, u, v] : std::array<std::array<float, 4>, 4>{{{-3, -3, 0, 1}, {-3, 3, 0, 0}, {3, -3, 1, 1}, {3, 3, 1, 0}}}) {
        kro_testkit::FpmVertex vertex;
        vertex.position = {x, y, 5};
        vertex.uv = {u, v};
        quad.vertices.push_back(vertex);
    }
    quad.strip = {0, 1, 2, 3};
    quad.mesh_flag = true;
    return kro_testkit::build_fpm(kro_testkit::fpm_of_meshes({quad}, {{texture}}));
}

// Team models over kit texture names, loaded and drawn as the arena loads
// a team's players.
std::array<std::uint8_t, 3> kit_models_frame(const kro_render::Gpu& gpu, const fs::path& tmp,
                                             std::span<const std::string> textures) {
    // Writes one model for each texture name and draws them in the same place. The names are meant
    // to reach the same picture, so whichever model ends up in front, the centre has its colour. A
    // model that fails to load or upload ends the run with zeros.
    for (std::size_t i = 0; i < textures.size(); ++i)
        kro_game_test::write_bytes(tmp / fmt::format("data/teams/vorne/player{}.fpm", i), quad_fpm(textures[i]));
    auto data = kro_assets::GameData::open(tmp / "data");
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(*data);
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    std::vector<kro_render::GpuModel> models;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const std::string path = fmt::format("teams/vorne/player{}.fpm", i);
        auto model = load_model_with_packs(*data, library, path);
        if (!model) return {};
        // The models go through one renderer, so it can recognise a picture it has already
        // uploaded for an earlier model; a renderer for each would hide repeated uploads.
        auto uploaded = renderer.upload_model(gpu, *data, *model);
        if (!uploaded) return {};
        models.push_back(std::move(*uploaded));
    }
    return models_frame(gpu, renderer, models);
}

std::array<std::uint8_t, 3> kit_route(const kro_render::Gpu& gpu, const fs::path& tmp, std::uint32_t w,
                                      std::uint32_t h, std::string& named) {
    kro_game_test::write_bytes(tmp / "data/teams/vorne/vorne_kit.fsh", picture_fsh4(w, h));
    named = "teams/vorne/vorne_kit.fsh";
    const std::string textures[] = {"vorne_kit"};
    return kit_models_frame(gpu, tmp, textures);
}

// The front end's sources over a disc alone.
class DiscOnly final : public fe::FrameSources {
public:
    // Keeps a reference, so the disc must outlive this object. Pictures are resolved at once by
    // disc_load_now, which lets a test use the result straight away; texts and fonts are absent,
    // as the pictures do not need them.
    explicit DiscOnly(kro_frontend::Disc& disc) : disc_(disc) {}
    std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> resolve(
        const kro_plix::TextureRef& ref) override {
        return kro_frontend::disc_load_now(disc_, ref);
    }
    const kro_frontend::DiscImage* image(std::string_view name) override { return disc_.image(name); }
    std::pair<std::vector<std::string>, std::size_t> changed_images_since(std::size_t count) override {
        return disc_.changed_images_since(count);
    }
    std::optional<std::vector<std::uint16_t>> object_text(std::uint64_t) override { return std::nullopt; }
    kro_text::VectorFont* vector_font(std::uint32_t) override { return nullptr; }
    const kro_formats::FfnFont* disc_font(std::uint32_t) override { return nullptr; }

private:
    kro_frontend::Disc& disc_;
};

// Front-end pictures by these names, resolved and uploaded as the front
// end's host uploads a frame's sprites, each drawn over its own strip of the
// screen; the centre of the first, and the keys the uploads went under.
std::array<std::uint8_t, 3> front_end_frame(const kro_render::Gpu& gpu, const fs::path& tmp,
                                            std::span<const std::string> names,
                                            const std::optional<kro_assets::TextureList>& list,
                                            std::set<std::uint64_t>* keys = nullptr) {
    // Resolves and uploads every name, but keeps a quad for the first alone, stretched over the
    // 512-unit screen, so the centre pixel is the first picture's. The other names matter for
    // their uploads and messages.
    auto data = kro_assets::GameData::open(tmp / "data");
    kro_frontend::Disc disc(*data, {}, list);
    DiscOnly sources(disc);
    kro_render::Overlay overlay = kro_render::Overlay::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8Unorm);
    OverlayAdapter sink(gpu, overlay);
    fe::ScreenState state;
    std::vector<kro_render::OverlayQuad> quads;
    for (const std::string& name : names) {
        // A name that does not resolve gives zeros, which the colour check then reports.
        const auto resolved = sources.resolve({disc.intern_image(name), kro_frontend::TAG_RTMR, 0});
        if (!resolved) return {};
        const std::uint64_t key = fe::image_key(resolved->first);
        (void)fe::upload_image(sources, sink, resolved->first, key, state);
        // The key comes from the resolved name and not the one asked for. Spellings that resolve
        // to one picture therefore leave one entry in the set, which is how the caller counts
        // distinct uploads.
        if (keys) keys->insert(key);
        kro_render::OverlayQuad q;
        const float xs[4] = {0, 512, 0, 512}, ys[4] = {512, 512, 0, 0}, us[4] = {0, 1, 0, 1}, vs[4] = {1, 1, 0, 0};
        // In the overlay's colours 0.5 is full intensity, so the picture is shown unchanged. The
        // corners run bottom left, bottom right, top left, top right, with v 1 at the bottom.
        for (int i = 0; i < 4; ++i) q.corners[i] = {xs[i], ys[i], us[i], vs[i], 0.5f, 0.5f, 0.5f, 1.0f};
        q.key = key;
        q.blend = 1;
        if (quads.empty()) quads.push_back(q);
    }
    const kro_render::OverlayTarget target = kro_render::OverlayTarget::create(gpu.device(), 16, 16);
    overlay.draw(gpu, target.view.get(), std::array<double, 4>{0, 0, 0, 1}, quads);
    return centre_of(target.read(gpu).value_or(std::vector<std::uint8_t>{}), 16);
}

std::array<std::uint8_t, 3> front_end_route(const kro_render::Gpu& gpu, const fs::path& tmp, std::uint32_t w,
                                            std::uint32_t h, std::string& named) {
    kro_game_test::write_bytes(tmp / "data/frontend/common/misc/banner.fsh", picture_fsh4(w, h));
    named = "frontend/common/misc/banner.fsh";
    const std::string names[] = {named};
    return front_end_frame(gpu, tmp, names, std::nullopt);
}

// A screens pack's picture: a PNG of its images folder.
std::array<std::uint8_t, 3> screens_picture_route(const kro_render::Gpu& gpu, const fs::path& tmp, std::uint32_t w,
                                                  std::uint32_t h, std::string& named) {
    const fs::path png = tmp / "screens/images/logo.png";
    kro_game_test::write_bytes(png, kro_testkit::write_png_rgba(w, h, picture_texels(w, h)));
    named = png.string();
    const std::string names[] = {named};
    return front_end_frame(gpu, tmp, names, std::nullopt);
}

// Runs each loading route with a picture longer than many devices take and checks three things:
// the centre still has the picture's colour, the scaling is told in one exact line, and the GPU
// raised no error. What counts as too long is read from the device.
TEST(ArenaPictures, PicturesPastTheDeviceAreToldOnceAndDrawnScaledDownOnEveryRoute) {
    // Loads the software Vulkan driver and keeps it mapped until the process ends, even if a later
    // close drops the last reference. The result is not looked at, so a machine without this
    // library goes on to whatever device it has.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
    const std::uint32_t side = kro_render::device_limits(gpu->device()).max_side;
    using Show = std::array<std::uint8_t, 3> (*)(const kro_render::Gpu&, const fs::path&, std::uint32_t,
                                                 std::uint32_t, std::string&);
    struct Case {
        const char* what;
        Show show;
        std::uint32_t w, h;
    };
    // Wide and tall pictures are separate rows, as each side is limited by itself. The picture
    // written as a PNG of 8192 x 4 may fit a device whose limit is 16384; that row then checks
    // just the colour and the absence of errors.
    const Case cases[] = {
        {"a stadium glb's wide picture", glb_scenery_route, 65536, 256},
        {"a stadium glb's tall picture", glb_scenery_route, 256, 65536},
        {"the pitch's disc texture", pitch_route, 20000, 4},
        {"an effect's texture", effect_route, 20000, 4},
        {"a HUD texture", hud_route, 20000, 4},
        {"a player's wide kit texture", kit_route, 20000, 4},
        {"a player's tall kit texture", kit_route, 4, 20000},
        {"a wide front-end picture", front_end_route, 20000, 4},
        {"a tall front-end picture", front_end_route, 4, 20000},
        {"a screens pack's picture", screens_picture_route, 8192, 4},
    };
    for (const Case& c : cases) {
        kro_game_test::TempDir tmp;
        fs::create_directories(tmp.path / "data");
        std::string named;
        // Stderr is captured around loading and drawing together, so a line repeated at draw time
        // would be found as well.
        testing::internal::CaptureStderr();
        const auto shown = c.show(*gpu, tmp.path, c.w, c.h, named);
        const std::string said = testing::internal::GetCapturedStderr();
        // A difference of 3 in 255 is allowed for filtering and conversion. The picture has one
        // colour, so scaling it down cannot change the centre by more than rounding.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(shown[k], PICTURE[k], 3) << c.what << " channel " << k << "\n" << said;
        // Asks the renderer's own fitting for the size to expect. The single level passed in is
        // empty, because only the resulting width and height are used.
        const kro_render::FittedPicture fitted = kro_render::fit_picture(
            kro_render::device_limits(gpu->device()), c.w, c.h, std::vector<std::vector<std::uint8_t>>(1));
        const std::string line = fmt::format("{}: {}x{} is scaled down to fit the device: drawn at {}x{}", named, c.w,
                                             c.h, fitted.width, fitted.height);
        if (c.w > side || c.h > side) {
            EXPECT_NE(said.find(line + "\n"), std::string::npos) << c.what << ":\n" << said;
            // The first and the last place of the line are the same just when it occurs once.
            EXPECT_EQ(said.find(line), said.rfind(line)) << c.what << ": told once\n" << said;
        }
        EXPECT_EQ(said.find("GPU error"), std::string::npos) << c.what << ":\n" << said;
    }
    EXPECT_EQ(gpu->fault(), std::nullopt);
}

// One picture past the device named in many ways (spellings of its name,
// a hard link, a link, a replacement's path spelt otherwise) on the kit and
// front-end routes: one upload, told in one line, drawn.
TEST(ArenaPictures, OnePicturePastTheDeviceInManyNamesIsUploadedAndToldOnce) {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
    // Twice the device's limit, so the picture is sure to be too wide, but no more than the 65535
    // that the disc format's 16-bit width can hold. A limit of 16384 gives 32768.
    const std::uint32_t w = std::min<std::uint32_t>(kro_render::device_limits(gpu->device()).max_side * 2, 65535), h = 4;
    struct Case {
        const char* what;
        std::string named;  // as the one line names it
        std::function<std::array<std::uint8_t, 3>(const fs::path&, std::set<std::uint64_t>&)> show;
        std::size_t keys;  // overlay keys the uploads went under (front end)
    };
    // Returns a function that owns its names and list, so they last until the case is run. The GPU
    // is held by reference and belongs to the test.
    const auto front_end = [&](std::vector<std::string> names, std::optional<kro_assets::TextureList> list = {}) {
        return [&gpu, names = std::move(names), list = std::move(list)](const fs::path& tmp, std::set<std::uint64_t>& keys) {
            return front_end_frame(*gpu, tmp, names, list, &keys);
        };
    };
    const auto disc_picture = [&](const fs::path& tmp, const std::string& name) {
        kro_game_test::write_bytes(tmp / "data" / name, picture_fsh4(w, h));
    };
    const Case cases[] = {
        {"a kit texture in spellings and a hard link", "teams/vorne/vorne_kit.fsh",
         [&](const fs::path& tmp, std::set<std::uint64_t>&) {
             disc_picture(tmp, "teams/vorne/vorne_kit.fsh");
             // A hard link is a second name for the same file, so no spelling rule can match the
             // two; they can be joined only by looking at the file itself. The five texture names
             // cover two files' names in several cases.
             fs::create_hard_link(tmp / "data/teams/vorne/vorne_kit.fsh", tmp / "data/teams/vorne/kit_copy.fsh");
             const std::string textures[] = {"vorne_kit", "VORNE_KIT", "Vorne_Kit", "kit_copy", "KIT_COPY"};
             return kit_models_frame(*gpu, tmp, textures);
         },
         0},
        {"a front-end picture in spellings and a hard link", "frontend/common/misc/banner.fsh",
         [&](const fs::path& tmp, std::set<std::uint64_t>& keys) {
             disc_picture(tmp, "frontend/common/misc/banner.fsh");
             fs::create_hard_link(tmp / "data/frontend/common/misc/banner.fsh", tmp / "data/frontend/common/misc/copy.fsh");
             // Upper case and backslashes are forms of the first name, and the last name is the
             // hard link. The expected single key shows that all four are resolved to one picture
             // before the upload.
             return front_end({"frontend/common/misc/banner.fsh", "FRONTEND/Common/Misc/Banner.fsh",
                               "frontend\\common\\misc\\banner.fsh", "frontend/common/misc/copy.fsh"})(tmp, keys);
         },
         1},
        {"a screens pack's picture in path spellings, a link and a hard link", "",
         [&](const fs::path& tmp, std::set<std::uint64_t>& keys) {
             // Here the names are real paths: a "./" step, a doubled slash, a symbolic link and a
             // hard link all lead to logo.png. At 8192 wide the picture fits some devices, so the
             // row names no line to expect and the check below allows none or one.
             const fs::path images = tmp / "screens/images";
             kro_game_test::write_bytes(images / "logo.png", kro_testkit::write_png_rgba(8192, 2, picture_texels(8192, 2)));
             fs::create_symlink("logo.png", images / "link.png");
             fs::create_hard_link(images / "logo.png", images / "hard.png");
             const std::string i = images.string();
             return front_end({i + "/logo.png", i + "/./logo.png", i + "//logo.png", i + "/link.png", i + "/hard.png"})(tmp,
                                                                                                                   keys);
         },
         1},
        {"a front-end picture's replacement named in two spellings for a hard link", "",
         [&](const fs::path& tmp, std::set<std::uint64_t>& keys) {
             disc_picture(tmp, "frontend/common/misc/banner.fsh");
             fs::create_hard_link(tmp / "data/frontend/common/misc/banner.fsh", tmp / "data/frontend/common/misc/copy.fsh");
             kro_game_test::write_bytes(tmp / "textures/wide.png", kro_testkit::write_png_rgba(8192, 2, picture_texels(8192, 2)));
             // Both disc names are replaced by one PNG, whose path is spelt differently in each
             // entry. The upload must be recognised by the replacement and not by the disc files
             // it stands in for.
             kro_assets::TextureList list;
             list.set("frontend/common/misc/banner.fsh", tmp / "textures/wide.png");
             list.set("frontend/common/misc/copy.fsh", tmp / "textures/./wide.png");
             return front_end({"frontend/common/misc/banner.fsh", "frontend/common/misc/copy.fsh"}, list)(tmp, keys);
         },
         1},
    };
    for (const Case& c : cases) {
        kro_game_test::TempDir tmp;
        fs::create_directories(tmp.path / "data");
        std::set<std::uint64_t> keys;
        testing::internal::CaptureStderr();
        const auto shown = c.show(tmp.path, keys);
        const std::string said = testing::internal::GetCapturedStderr();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(shown[k], PICTURE[k], 3) << c.what << " channel " << k << "\n" << said;
        // The kit row expects 0 keys because its models do not go through the overlay; it relies
        // on the count of lines alone.
        if (c.keys != 0) EXPECT_EQ(keys.size(), c.keys) << c.what;
        std::size_t scaled = 0;
        // Counts the scaling lines by their common words and not by the full text, so a second
        // line that used another of the picture's names is caught too.
        for (std::size_t at = said.find("is scaled down"); at != std::string::npos; at = said.find("is scaled down", at + 1))
            ++scaled;
        if (!c.named.empty()) {
            EXPECT_EQ(scaled, 1u) << c.what << ":\n" << said;
            EXPECT_NE(said.find(c.named + ": "), std::string::npos) << c.what << ":\n" << said;
        } else {
            EXPECT_LE(scaled, 1u) << c.what << ":\n" << said;
        }
        EXPECT_EQ(said.find("GPU error"), std::string::npos) << c.what << ":\n" << said;
    }
    EXPECT_EQ(gpu->fault(), std::nullopt);
}

// Follows a whole match scene from files to pixels: creates the demo data, builds world and arena,
// loads scenery from a pack, bakes lighting, plays ten seconds and draws. It then checks colours
// at known places and, last, a goal's effect by itself. The order matters, because later parts use
// the state the earlier ones leave.
TEST(ArenaPicture, DemoMatch) {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
    kro_game_test::TempDir tmp;
    // The data is made by running the demo program with the target folder as its argument. The
    // paths are quoted for the shell, and its output is thrown away; an exit code other than 0
    // ends the test here.
    const std::string command = fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, (tmp.path / "data").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto data = kro_assets::GameData::open(tmp.path / "data");
    ASSERT_TRUE(data);
    kro_game::sim::SetupSources sources;
    sources.warn = [](std::string_view) {};
    auto match = kro_game::sim::build_match_world_from(sources, *data, {"TEAM_A.cli", "TEAM_B.cli"}, "arena",
                                                       "morvd", 7);
    ASSERT_TRUE(match) << match.error().to_string();
    World& world = match->world;
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    Arena arena = Arena::build(*gpu, renderer, *data, {"arena", "arena", {"vorne", "quell"}}, world);
    ASSERT_EQ(arena.players.size(), world.players.size());
    EXPECT_FALSE(arena.flags.drawn.empty());
    EXPECT_EQ(arena.lights.present, 1u);
    // Players may be empty or have no flying animation, so it is enough that one has, which proves
    // that the demo's clips were found and bound.
    std::size_t animated = 0;
    for (const auto& p : arena.players)
        if (p && std::holds_alternative<kro_match::Flyer>(p->animation)) ++animated;
    EXPECT_GT(animated, 0u);

    // Pack scenery: the first .glb by file name (any case of the extension) is
    // the stadium, the others extra; other files are passed over.
    {
        const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(*data);
        auto pitch = kro_assets::load_model(*data, library, "stadium/arena/gfx/stadium.fpm");
        ASSERT_TRUE(pitch);
        // Exports the demo's own stadium model, which gives the scenery test a valid glb without a
        // file in the repository.
        const auto glb = kro_assets::gltf_out::export_glb(*data, *pitch);
        const fs::path scenery = tmp.path / "scenery";
        // Names are compared by byte, where "B" comes before "a". B.GLB is therefore the stadium
        // and a.glb the extra model, and the order of the two lines checked below confirms it. The
        // upper-case ending shows that the extension's case is ignored.
        kro_game_test::write_bytes(scenery / "B.GLB", glb.bytes);
        kro_game_test::write_bytes(scenery / "a.glb", glb.bytes);
        kro_game_test::write_text(scenery / "notes.txt", "not a model");
        kro_game_test::write_text(scenery / "stadium.ron", "(hoops: true, sky_scale: 2.0)");
        kro_assets::DrawWork scene = scene_draw_work();
        testing::internal::CaptureStderr();
        auto loaded = load_remastered_scenery(*gpu, renderer, *data, scenery, scene);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded) << said;
        EXPECT_EQ(loaded->stadium_models.size(), 1u);
        EXPECT_EQ(loaded->extra_models.size(), 1u);
        EXPECT_TRUE(loaded->settings.hoops);
        EXPECT_EQ(loaded->settings.sky_scale, 2.0f);
        EXPECT_LT(said.find("B.GLB: remastered scenery"), said.find("a.glb: remastered scenery")) << said;

        const fs::path broken = tmp.path / "broken";
        kro_game_test::write_text(broken / "only.glb", "glTF but not really");
        testing::internal::CaptureStderr();
        // A folder whose only glb cannot be read gives no scenery at all, and the line about it
        // names the file.
        EXPECT_FALSE(load_remastered_scenery(*gpu, renderer, *data, broken, scene));
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_NE(lines.find("only.glb: "), std::string::npos) << lines;
    }

    // The remastered look bakes its probes over the hoops' box and says so.
    renderer.look = kro_render::Look::Remastered;
    testing::internal::CaptureStderr();
    // The look was switched to the remastered one for this call, and is switched back after it so
    // that the frames below are drawn and judged in the other look.
    arena.bake_lighting(*gpu, renderer, world);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("light probes: 189 over [")) << said;
    renderer.look = kro_render::Look::Original;

    double t = 0.0;
    // 240 ticks at 24 a second are the ten seconds of play. The arena is ticked after each step
    // with the time the world has then reached, as the real loop does.
    for (int i = 0; i < 240; ++i) {
        world.step();
        t += 1.0 / 24.0;
        arena.tick(world, t);
    }
    // Draws halfway between the last two ticks: the blend of 0.5 goes with a time half a tick
    // before t. The two must be changed together, or the effects and the players would show
    // different moments.
    const FrameCamera cam = arena.prepare_frame(renderer, *gpu, world, 0.5, t - 0.5 / 24.0);
    // The demo's effects are loaded and give quads with loaded textures.
    EXPECT_FALSE(arena.fx.geometry.empty());
    EXPECT_FALSE(arena.fx.trails.empty());
    EXPECT_FALSE(arena.quads.empty());
    // A quad whose key has no texture would be drawn without its picture, so each key must be
    // known to the effects before drawing.
    for (const auto& q : arena.quads) EXPECT_TRUE(arena.effects->has_texture(q.key));

    // The front end's stadium: the scenery and the flags; the crowd view
    // without a crowd box falls back to it.
    const auto scenery = arena.advance_scenery(renderer, *gpu, t, false);
    // The list must be exactly the sum of the separate parts, so a model that is left out or
    // listed twice changes the count.
    EXPECT_EQ(scenery.size(), arena.sky.size() + arena.stadium.size() + arena.pack_scenery.size() +
                                  arena.hoops.size() + arena.flags.drawn.size());
    EXPECT_EQ(arena.advance_scenery(renderer, *gpu, t, true), scenery);
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu->device(), 320, 240);
    arena.draw(*gpu, renderer, target.view.get(), target.depth.get(), 320, 240, world, cam.camera(), 0.5);
    auto pixels = target.read(*gpu);
    ASSERT_TRUE(pixels) << pixels.error().to_string();
    EXPECT_FALSE(gpu->fault());
    if (const char* out = std::getenv("KRO_ARENA_PNG"))
        ASSERT_TRUE(kro_assets::remaster::write_png(out, 320, 240, *pixels));
    // Something other than the clear colour was drawn.
    std::size_t differing = 0;
    // Compares red and green with those of the first pixel. A frame that was merely cleared has no
    // differences; more than 100 of the 76800 pixels have to differ.
    for (std::size_t i = 0; i + 3 < pixels->size(); i += 4)
        if ((*pixels)[i] != (*pixels)[0] || (*pixels)[i + 1] != (*pixels)[1]) ++differing;
    EXPECT_GT(differing, 100u);
    // From the match camera: the sky's clear colour at the top, the stands'
    // grey-brown below it on the left, the green pitch across the bottom.
    using C = kro_testkit::ColourAt;
    // Each row gives a place and the lowest and highest colour allowed there. The ranges are wide
    // enough for differences between drivers and narrow enough to tell sky, stands and grass
    // apart.
    const C places[] = {
        {"the sky", 20, 10, {150, 175, 200}, {195, 215, 240}},
        {"the stands", 20, 80, {95, 75, 65}, {145, 125, 115}},
        {"the pitch (left)", 30, 180, {25, 120, 35}, {80, 180, 90}},
        {"the pitch (right)", 250, 130, {25, 120, 35}, {80, 180, 90}},
    };
    kro_testkit::expect_colours(*pixels, 320, 240, places);

    // The whole pitch from high above one end, for a look at the stadium, hoops and flags.
    if (const char* out = std::getenv("KRO_ARENA_PNG")) {
        const kro_render::Camera overview{{0.0f, 110.0f, -260.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.9f, 1.0f,
                                          2000.0f};
        arena.draw(*gpu, renderer, target.view.get(), target.depth.get(), 320, 240, world, overview, 0.5);
        auto wide = target.read(*gpu);
        ASSERT_TRUE(wide);
        const fs::path path(out);
        // Puts the second picture next to the first: "x/a.png" gives "x/a-overview.png". Pictures
        // are written only when the environment variable is set.
        ASSERT_TRUE(kro_assets::remaster::write_png(path.parent_path() / (path.stem().string() + "-overview.png"), 320,
                                                    240, *wide));
    }

    // A goal's ring, flare and plasma at the first hoop, 0.3 s in, seen along the goal axis.
    const kro_sim::Hoop& hoop = world.hoops[0];
    // Clears what ten seconds of play left behind, so that the number of quads checked below comes
    // from the goal alone.
    arena.fx.particles.clear();
    arena.fx.live_trails.clear();
    arena.fx.start_goal({hoop.x, hoop.y, hoop.z});
    arena.fx.update(0.3f, {});
    const kro_match::Vec3f at = {static_cast<float>(hoop.x), static_cast<float>(hoop.y), static_cast<float>(hoop.z)};
    // Places the eye 25 along x from the hoop and 3 above it, on the side towards x 0: a hoop at a
    // negative x is seen from its positive side, and the other way round.
    const kro_match::Vec3f eye = {at[0] + (at[0] < 0.0f ? 25.0f : -25.0f), at[1] + 3.0f, at[2]};
    const auto goal = arena.fx.build_quads({eye, at, {0.0f, 1.0f, 0.0f}}, {});
    EXPECT_EQ(goal.size(), 130u);
    const kro_render::Camera look{eye, at, {0.0f, 1.0f, 0.0f}, 0.9f, 0.25f, 2000.0f};
    std::vector<const kro_render::GpuModel*> none;
    // Renders no models, so this frame is the plain background. The effect is then drawn over the
    // same target, and what differs between the two reads is the effect's doing.
    renderer.render(*gpu, target.view.get(), target.depth.get(), 320, 240, none, look);
    auto before = target.read(*gpu);
    ASSERT_TRUE(before);
    arena.effects->draw(*gpu, target.view.get(), target.depth.get(), 320, 240, look, goal);
    auto burst = target.read(*gpu);
    ASSERT_TRUE(burst);
    std::size_t lit = 0;
    // Counts single bytes and not pixels, so one lit pixel can add up to four.
    for (std::size_t i = 0; i < burst->size(); ++i)
        if ((*burst)[i] != (*before)[i]) ++lit;
    EXPECT_GT(lit, 1000u);
    if (const char* out = std::getenv("KRO_ARENA_PNG")) {
        const fs::path path(out);
        ASSERT_TRUE(kro_assets::remaster::write_png(path.parent_path() / (path.stem().string() + "-goal.png"), 320,
                                                    240, *burst));
    }
}
#endif

}  // namespace
