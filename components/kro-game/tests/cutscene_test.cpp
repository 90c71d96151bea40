/*
 * Checks how a cutscene is timed, placed, cast, loaded and drawn, from small pure calculations up
 * to whole runs of the game program. The first tests feed tables of inputs and expected results to
 * the clock, shot, event track, placement, casting and number parsing functions, with scenes built
 * in memory. The tests that need game data have a separate program write a demo data folder, alter
 * that folder and then either read the scene directly or play it in a child process limited in CPU
 * time. Those data tests are compiled only when KRO_DEMODATA_PATH is defined. The last tests cover
 * the blending of face morphs on a model made by hand.
 */
#include "kro_game/match/cutscene.hpp"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <tuple>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kro_game/commands/challenge.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/limited_child.hpp"
#include "program.hpp"

namespace {

namespace fs = std::filesystem;

using namespace kro_game::cutscene;
using kro_game_test::TempDir;
using kro_game_test::write_bytes;

// Both arguments are taken by value and moved into the block, so the brace lists in the test
// tables can be passed straight in. The default kind suits scene blocks; the casting tests pass
// "CHARACTER" instead.
kro_formats::CsBlock block_of(std::vector<std::pair<std::string, std::string>> entries, std::string kind = "CUTSCENE") {
    kro_formats::CsBlock b;
    b.kind = std::move(kind);
    b.entries = std::move(entries);
    return b;
}

// Fills only the script block. Length, shots, events and slow motion keep their defaults, so a
// test that depends on the clock has to set them itself afterwards.
Cutscene scene_with(std::vector<std::pair<std::string, std::string>> entries) {
    Cutscene s;
    s.block = block_of(std::move(entries));
    return s;
}

TEST(CutsceneClock, ClipTimeAndPlayLength) {
    struct Case {
        double length;
        std::vector<SlowMotion> segments;
        double t;
        double clip;
    };
    const std::vector<SlowMotion> half{{1.0, 3.0, 0.5}};
    const Case cases[] = {
        {4.0, {}, 1.5, 1.5},
        {4.0, {}, 10.0, 4.0},  // held on the last frame
        {5.0, half, 2.0, 1.5},
        {5.0, half, 7.0, 5.0},
        {5.0, half, 0.5, 0.5},
        {5.0, half, 5.0, 3.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(clip_time_of(c.t, c.length, c.segments), c.clip, 1e-9) << c.t;
    EXPECT_DOUBLE_EQ(play_length_of(5.0, half), 7.0);
    // A segment that ends before it starts stretches nothing.
    EXPECT_DOUBLE_EQ(play_length_of(5.0, std::vector<SlowMotion>{{3.0, 2.0, 0.5}}), 5.0);
    // Without the limit, a time past the end maps past the length.
    EXPECT_NEAR(clip_time_of(10.0, 4.0, {}, false), 10.0, 1e-9);
}

TEST(CutsceneClock, FadeCover) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> keys;
        double t;
        double cover;
    };
    const Case cases[] = {
        {{}, 0.0, 1.0},
        {{}, 0.125, 0.5},
        {{}, 0.25, 0.0},
        {{}, 3.0, 0.0},
        {{{"FADE_IN_INITIAL_SECS", "0"}}, 0.0, 0.0},
        {{{"FADE_IN_INITIAL_SECS", "soon"}}, 0.125, 0.5},  // not a number: the default
        {{{"FADE_IN_INITIAL_SECS", " 1 "}}, 0.5, 0.5},
        {{{"FADE_OUT_SECS", "1"}}, 6.0, 0.0},
        {{{"FADE_OUT_SECS", "1"}}, 6.5, 0.5},
        {{{"FADE_OUT_SECS", "1"}}, 7.0, 1.0},
        {{{"FADE_OUT_SECS", "1"}}, 9.0, 1.0},
    };
    for (const Case& c : cases) {
        Cutscene s = scene_with(c.keys);
        s.length = 5.0;
        // The fade out is measured back from the play length, not the clip length. With 7 s of
        // play and FADE_OUT_SECS 1 it runs from 6 to 7, so 6.5 gives 0.5, and the cover stays at 1
        // after the end. Measured from the 5 s clip, the case at 6.0 would already be covered.
        s.slow_motion = {{1.0, 3.0, 0.5}};  // plays 7 s
        EXPECT_NEAR(s.fade_at(c.t), c.cover, 1e-12) << c.t << (c.keys.empty() ? "" : " " + c.keys[0].first);
    }
}

// The choice of shot allows a tiny tolerance before a start, so that rounding in the clock does
// not show the old shot for one more frame. A time 5e-10 short of 2.0 already counts as the second
// shot, while one 2e-8 short does not.
TEST(CutsceneShots, ActiveShotLensAndCameraRows) {
    std::vector<CameraShot> shots(2);
    shots[1].start = 2.0;
    EXPECT_EQ(active_shot(shots, 1.99999998), 0u);
    EXPECT_EQ(active_shot(shots, 1.9999999995), 1u);
    shots[0].start = 1.0;  // none started yet: the first
    EXPECT_EQ(active_shot(shots, 0.5), 0u);

    // The matrix is stored row by row: elements 4 to 6 are up, 8 to 10 forward and 12 to 14 the
    // position. The target is the eye plus the forward row made unit, hence (1, 2, 4) for an
    // identity turn at (1, 2, 3).
    Mat4d m = kro_anim::identity4();
    m[12] = 1, m[13] = 2, m[14] = 3;
    kro_render::Camera cam = camera_from_matrix(m, 17.0);
    // The angle is vertical and in radians. It matches 2 * atan(12 / 17), so a longer lens gives a
    // narrower view.
    EXPECT_NEAR(cam.fovy, 1.2293, 1e-4);
    EXPECT_EQ(cam.eye, (kro_render::Vec3{1, 2, 3}));
    EXPECT_EQ(cam.target, (kro_render::Vec3{1, 2, 4}));
    EXPECT_EQ(cam.near, 0.3f);
    EXPECT_EQ(cam.far, 4000.0f);
    // Rows of zero length fall back to straight ahead and up.
    m[8] = m[10] = 0, m[5] = 0, m[9] = 0;
    m[4] = 0, m[6] = 0;
    // Without the fallback, making a zero row unit would divide by zero and put NaN into the view.
    // The position survives, so the target is still one unit ahead of the eye.
    cam = camera_from_matrix(m, 35.0);
    EXPECT_EQ(cam.target, (kro_render::Vec3{1, 2, 4}));
    EXPECT_EQ(cam.up, (kro_render::Vec3{0, 1, 0}));
    // Scaled rows are made unit.
    m = kro_anim::identity4();
    m[8] = 0, m[9] = 0, m[10] = -4;
    m[5] = 2;
    cam = camera_from_matrix(m, 35.0);
    EXPECT_EQ(cam.target, (kro_render::Vec3{0, 0, -1}));
    EXPECT_EQ(cam.up, (kro_render::Vec3{0, 1, 0}));
}

// An ON track whose suffix is a number becomes slow-motion segments, one for each of its times,
// and its OFF partner supplies the ends. Camera tracks and OFF tracks give no events; what remains
// is listed under the role's name.
TEST(CutsceneTracks, SlowMotionEventsAndCameraTracks) {
    const std::vector<EventTrack> tracks = {
        {"ON_CS_SLOWMO_0.5", {1.0f, 3.0f}},
        {"OFF_CS_SLOWMO_0.5", {2.0f}},
        {"ON_CS_SLOWMO_fast", {0.5f}},  // no number: an ordinary event
        {"ON_CS_SLOWMO_ 0.25", {4.0f}},  // partner looked up untrimmed: none
        {"OFF_CS_SLOWMO_0.25", {5.0f}},
        {"CS_CAM_CUT", {1.0f}},
        {"ON_AUDIO_FOLEY_WHOOSH", {0.0f, 1.5f}},
    };
    std::vector<SlowMotion> slow;
    std::vector<CutsceneEvent> events;
    // The second start, at 3.0, has no later OFF time and takes the end 2.0. Such a backward
    // segment is kept here but stretches nothing in play_length_of. The rate " 0.25" does parse,
    // yet its partner name would need the same space, so that segment ends where it starts.
    scan_event_tracks("Scorer", tracks, slow, events);
    ASSERT_EQ(slow.size(), 3u);
    EXPECT_EQ(slow[0].start, 1.0);
    EXPECT_EQ(slow[0].end, 2.0);
    EXPECT_EQ(slow[1].start, 3.0);
    EXPECT_EQ(slow[1].end, 2.0);
    EXPECT_EQ(slow[1].rate, 0.5);
    EXPECT_EQ(slow[2].start, 4.0);
    EXPECT_EQ(slow[2].end, 4.0);
    EXPECT_EQ(slow[2].rate, 0.25);
    // Events come out in track order, then in the order of times within a track, not sorted by
    // time: the one at 0.5 s precedes the one at 0.0 s. Code that reads the list must not assume
    // rising times.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "ON_CS_SLOWMO_fast");
    EXPECT_EQ(events[1].actor, "Scorer");
    EXPECT_EQ(events[1].name, "ON_AUDIO_FOLEY_WHOOSH");
    EXPECT_EQ(events[2].time, 1.5);

    struct Case {
        std::vector<EventTrack> tracks;
        double cut, lens;
    };
    // A cut of -1 means there is none, and the lens is 17 unless a track names another. The first
    // CS_CAM_CUT track decides alone, even when it is empty, and its first time is used. Lens
    // names with no number after the prefix are passed over, but a lens track needs no times: "
    // 50" sets 50 with an empty list.
    const Case cases[] = {
        {{}, -1.0, 17.0},
        {{{"CS_CAM_LENS_35", {0.0f}}}, -1.0, 35.0},
        {{{"CS_CAM_CUT", {}}, {"CS_CAM_CUT", {2.0f}}}, -1.0, 17.0},  // the first cut track has no times
        {{{"CS_CAM_CUT", {5.0f, 6.0f}}, {"CS_CAM_LENS_", {0.0f}}, {"CS_CAM_LENS_wide", {0.0f}}, {"CS_CAM_LENS_ 50", {}}},
         5.0, 50.0},
    };
    for (const Case& c : cases) {
        const auto [cut, lens] = camera_cut_and_lens(c.tracks);
        EXPECT_EQ(cut, c.cut);
        EXPECT_EQ(lens, c.lens);
    }
}

TEST(CutsceneTracks, HostileRatesAndCastsAreRefusedOrCut) {
    // Slow-motion rates from the event tracks: refused unless finite and above 0.
    struct RateCase {
        const char* track;
        std::string note;  // empty: the segment is kept
    };
    // These suffixes do parse as numbers, which sets them apart from "fast" in the test above: a
    // bad rate is told in a note and gives neither a segment nor an event. 1e999 overflows to
    // infinity. 1e-30 is above zero and therefore kept, which leaves it to the play length cap to
    // bound it.
    const RateCase rates[] = {
        {"ON_CS_SLOWMO_0.0", "Scorer: ON_CS_SLOWMO_0.0: a slow-motion rate of 0 is refused"},
        {"ON_CS_SLOWMO_-2", "Scorer: ON_CS_SLOWMO_-2: a slow-motion rate of -2 is refused"},
        {"ON_CS_SLOWMO_1e999", "Scorer: ON_CS_SLOWMO_1e999: a slow-motion rate of inf is refused"},
        {"ON_CS_SLOWMO_1e-30", ""},
    };
    for (const RateCase& c : rates) {
        std::vector<SlowMotion> slow;
        std::vector<CutsceneEvent> events;
        std::vector<std::string> notes;
        // The prefix "ON_CS_SLOWMO_" is 13 characters long, so substr(13) leaves the rate's text
        // and the OFF partner gets exactly the same spelling. A differently written rate would not
        // be paired.
        const std::vector<EventTrack> tracks = {{c.track, {1.0f}}, {"OFF_CS_SLOWMO_" + std::string(c.track).substr(13), {2.0f}}};
        scan_event_tracks("Scorer", tracks, slow, events, &notes);
        EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note}) << c.track;
        EXPECT_EQ(slow.size(), c.note.empty() ? 1u : 0u) << c.track;
        EXPECT_TRUE(events.empty()) << c.track;
        // Whatever is kept plays for a bounded time, and maps back to finite clip times.
        const double played = play_length_of(5.0, slow);
        // Played at the rate 1e-30, one second of clip would last 1e30 s. The cap bounds that, and
        // the clip time for the capped value has to stay finite because later steps sample the
        // animation with it.
        EXPECT_LE(played, CUTSCENE_MAX_PLAY_SECONDS) << c.track;
        EXPECT_TRUE(std::isfinite(clip_time_of(played, 5.0, slow))) << c.track;
    }
    EXPECT_EQ(play_length_of(5.0, std::vector<SlowMotion>{{1.0, 2.0, 1e-30}}), CUTSCENE_MAX_PLAY_SECONDS);

    // Slow-motion times that are not finite: the segment is refused with a note, not played to the cap.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Either end of the segment can be the bad one, and the note names the ON track in each case.
    // Because the segment is dropped whole, a 2 s clip still plays for exactly 2 s.
    for (const auto& [on, off, note] :
         {std::tuple{nan, 2.0f, "Scorer: ON_CS_SLOWMO_0.5: a slow-motion time of nan is refused"},
          std::tuple{1.0f, nan, "Scorer: ON_CS_SLOWMO_0.5: a slow-motion time of nan is refused"},
          std::tuple{1.0f, std::numeric_limits<float>::infinity(),
                     "Scorer: ON_CS_SLOWMO_0.5: a slow-motion time of inf is refused"}}) {
        std::vector<SlowMotion> slow;
        std::vector<CutsceneEvent> events;
        std::vector<std::string> notes;
        scan_event_tracks("Scorer", std::vector<EventTrack>{{"ON_CS_SLOWMO_0.5", {on}}, {"OFF_CS_SLOWMO_0.5", {off}}},
                          slow, events, &notes);
        EXPECT_TRUE(slow.empty()) << note;
        EXPECT_EQ(notes, std::vector<std::string>{note});
        EXPECT_EQ(play_length_of(2.0, slow), 2.0) << note;
    }

    // Segments and events past the scene's caps, over two roles: skipped, told once each.
    {
        const std::vector<float> times(3000, 1.0f);
        const std::vector<EventTrack> tracks = {{"ON_CS_SLOWMO_0.5", times}, {"ON_AUDIO_X", times}};
        std::vector<SlowMotion> slow;
        std::vector<CutsceneEvent> events;
        std::vector<std::string> notes;
        // Both calls add to the same three vectors. The caps therefore hold for the scene and not
        // for each role, and the second role, which finds both lists full, must not repeat the
        // notes already given.
        scan_event_tracks("A", tracks, slow, events, &notes);
        scan_event_tracks("B", tracks, slow, events, &notes);
        EXPECT_EQ(slow.size(), CUTSCENE_MAX_SLOW_MOTION);
        EXPECT_EQ(events.size(), CUTSCENE_MAX_EVENTS);
        EXPECT_EQ(notes, (std::vector<std::string>{
                             fmt::format("more than {} slow-motion segments: the rest are skipped", CUTSCENE_MAX_SLOW_MOTION),
                             fmt::format("more than {} events: the rest are skipped", CUTSCENE_MAX_EVENTS)}));
    }

    // Clip rates from the animation sets.
    struct ClipCase {
        float rate;
        std::uint32_t end;
        std::optional<double> seconds;
        std::string note;
    };
    // A clip's seconds are its end frame divided by its rate: 60 / 30 = 2. A refused rate returns
    // no value, so the caller can tell it from a short clip. A tiny positive rate is not refused
    // but cut to the longest play time, with a note saying so.
    const ClipCase clips[] = {
        {30.0f, 60, 2.0, ""},
        {0.0f, 60, std::nullopt, "clip a: a rate of 0 fps is refused"},
        {-30.0f, 60, std::nullopt, "clip a: a rate of -30 fps is refused"},
        {std::numeric_limits<float>::quiet_NaN(), 60, std::nullopt, "clip a: a rate of nan fps is refused"},
        {std::numeric_limits<float>::infinity(), 60, std::nullopt, "clip a: a rate of inf fps is refused"},
        {1e-30f, 60, CUTSCENE_MAX_PLAY_SECONDS, "clip a lasts more than 300 s: cut to 300 s"},
    };
    for (const ClipCase& c : clips) {
        kro_anim::Clip clip;
        clip.rate = c.rate;
        clip.end = c.end;
        std::vector<std::string> notes;
        EXPECT_EQ(clip_seconds(clip, "a", notes), c.seconds) << c.rate;
        EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note}) << c.rate;
    }

    // Roles of the script: the first CUTSCENE_MAX_ROLES are cast.
    std::string text;
    // Each pass writes one ROLE block in the script's own syntax; the doubled braces are fmt's
    // escape for a single one. The names carry their index, so the last role kept shows that the
    // cap takes them from the front in script order.
    for (std::size_t i = 0; i < 20003; ++i) text += fmt::format("<ROLE NAME = \"r{}\">\n{{\n  CHARACTER = c{}\n}}\n", i, i);
    const auto script = kro_formats::CsScript::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // Parsing keeps every block. The cap is applied only when script_roles picks the roles, so
    // this count must be the full one for the next checks to mean anything.
    ASSERT_EQ(script.blocks.size(), 20003u);
    std::vector<std::string> notes;
    const auto roles = script_roles(script, "root/cs/big/big.txt", notes);
    ASSERT_EQ(roles.size(), CUTSCENE_MAX_ROLES);
    EXPECT_EQ(roles.back()->name, fmt::format("r{}", CUTSCENE_MAX_ROLES - 1));
    EXPECT_EQ(notes, std::vector<std::string>{fmt::format("root/cs/big/big.txt: more than {} roles: the rest are skipped",
                                                          CUTSCENE_MAX_ROLES)});
}

// Pieces are split at commas and at white space, including tabs and the no-break space, and pieces
// that are no number are skipped. Missing components are 0 and a fourth number is ignored. A
// missing key reads as zero too, so a caller cannot tell it from a written zero.
TEST(CutscenePlacement, VectorKeys) {
    struct Case {
        std::string text;
        Vec3d v;
    };
    // The literal with the no-break space is split in two because a hex escape takes as many hex
    // digits as follow: written in one piece, the 4 would become part of the escape.
    const Case cases[] = {
        {"1.5,0,2", {1.5, 0, 2}},
        {"1.5 0 2", {1.5, 0, 2}},
        {"1.5,,0, x 2", {1.5, 0, 2}},
        {"\xC2\xA0" "4\t5", {4, 5, 0}},  // a no-break space
        {"1 2 3 4", {1, 2, 3}},
        {"", {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_vec3(c.text), c.v) << c.text;
    EXPECT_EQ(scene_with({}).read_vec3("REPOSITION_OFFSET"), (Vec3d{0, 0, 0}));
}

// Compares within a tolerance because sines and cosines of right angles are not exact: cos(90
// degrees) comes out near 6e-17, not 0. The element number in the message tells a wrong turn (0 to
// 10) from a wrong position (12 to 14).
void expect_matrix(const Mat4d& got, const Mat4d& want, const char* what) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << what << " element " << k;
}

TEST(CutscenePlacement, TurnsAndLifts) {
    const std::array<double, 6> heights{1, 2, 4.5, 8, 16, 32};
    // The Origin placement ignores the scene's offset: the key is set here, and the result is
    // still the identity.
    expect_matrix(scene_with({{"REPOSITION_OFFSET", "1 2 3"}}).base_matrix(Origin{}), kro_anim::identity4(), "origin");

    // A turn of 90 degrees about y puts -1 in element 2. Flip 1 adds another 180 degrees, which
    // turns the signs round, while flip 2 leaves the scene's own angle as it is.
    Cutscene turned = scene_with({{"REORIENT_ANGLES", "0, 90, 0"}});
    expect_matrix(turned.base_matrix(Reoriented{1, heights}), {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1},
                  "reoriented, flipped");
    expect_matrix(turned.base_matrix(Reoriented{2, heights}), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
                  "reoriented, flip 2 adds nothing");

    struct Case {
        std::string height;
        double y;
    };
    // The index picks a height that is added to the offset's y of 2: index 2 gives 4.5 + 2 = 6.5,
    // and " +5 " gives 32 + 2 = 34 after trimming. An index outside 0 to 5, or text that is no
    // number, adds nothing and leaves 2.
    const Case cases[] = {{"2", 6.5}, {" +5 ", 34.0}, {"6", 2.0}, {"-1", 2.0}, {"+", 2.0}, {"two", 2.0}, {"", 2.0}};
    for (const Case& c : cases) {
        Cutscene s = scene_with({{"REPOSITION_OFFSET", "1, 2, 3"}, {"HEIGHT_RELATIVE_TO_GOAL_IDX", c.height}});
        const Mat4d m = s.base_matrix(Sideways{0, heights});
        EXPECT_NEAR(m[12], 1.0, 1e-12);
        EXPECT_NEAR(m[13], c.y, 1e-12) << c.height;
        EXPECT_NEAR(m[14], 3.0, 1e-12);
        EXPECT_NEAR(m[0], 0.0, 1e-12);  // 270 degrees
        EXPECT_NEAR(m[2], 1.0, 1e-12);
    }
    EXPECT_NEAR(scene_with({}).base_matrix(Sideways{1, heights})[2], -1.0, 1e-12);  // 90 degrees
}

TEST(CutscenePlacement, AimedPlacements) {
    // The event's first point is where the scene stands and the second is what it faces. Facing
    // along +z is the unturned pose, so only the offset shows up in the last row.
    Cutscene plain = scene_with({{"REPOSITION_OFFSET", "1 2 3"}});
    expect_matrix(plain.base_matrix(AtEvent{{0, 0, 0}, {0, 0, 10}}), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
                  "straight ahead");

    // The point on the toward point: the floor keeps everything finite.
    Cutscene offset = scene_with({{"EVENT_FRAME_OFFSET", "0 0 5"}});
    // With both points equal there is no direction to normalize, and a plain division by the
    // distance would fill the matrix with NaN. The position must also stay at the point, although
    // the key asks for 5 units along the line.
    const Mat4d same = offset.base_matrix(AtEvent{{4, 0, 4}, {4, 0, 4}});
    for (double x : same) EXPECT_TRUE(std::isfinite(x));
    EXPECT_NEAR(same[12], 4.0, 1e-9);
    EXPECT_NEAR(same[14], 4.0, 1e-9);

    // The point moved to e.z from the toward point along the line.
    const Mat4d moved = offset.base_matrix(AtEvent{{0, 0, 20}, {0, 0, 0}});
    EXPECT_NEAR(moved[14], 5.0, 1e-9);

    // Aimed at the far goal: forward points down -x.
    const Mat4d far = plain.base_matrix(AtGoal{{10, 5, 0}, 1});
    EXPECT_NEAR(far[8], -1.0, 1e-9);
    EXPECT_NEAR(far[10], 0.0, 1e-9);
    // The same point with the other goal index faces the opposite way, +x.
    const Mat4d near = plain.base_matrix(AtGoal{{10, 5, 0}, 0});
    EXPECT_NEAR(near[8], 1.0, 1e-9);
}

// A data folder holding just enough files for the casting rules to find. Each file is a single
// byte, since the tests compare the chosen paths and load no model. tmp is declared before data so
// that, members being destroyed in reverse order, the opened data goes before the folder it was
// opened from.
struct CastWorld {
    TempDir tmp;
    std::optional<kro_assets::GameData> data;
    CastWorld() {
        for (const char* key : {"teams/own/seeker.fpm", "teams/own/keeper.fpm", "teams/own/beater1.fpm",
                                "teams/own/beater2.fpm", "teams/own/chaser1.fpm", "teams/own/chaser2.fpm",
                                "teams/own/chaser3.fpm", "teams/away/chaser1.fpm", "teams/away/chaser2.fpm",
                                "teams/away/chaser3.fpm", "teams/away/keeper.fpm", "teams/away/star.fpm",
                                "root/csmodels/referee/referee.fpm", "root/csmodels/zor_com/zor_com.fpm",
                                "root/csmodels/pellock/pellock.fpm", "root/csmodels/fan/fan.fpm"})
            write_bytes(tmp.path / key, {0});
        auto opened = kro_assets::GameData::open(tmp.path);
        EXPECT_TRUE(opened.has_value());
        data.emplace(std::move(*opened));
    }
};

// Shows which rule wins when several could apply. A MODEL_NAME decides first, even when its file
// is missing; then come the block's character type and team names inside the character's own name.
// The last resort is a seeker for the kind "sml" and a chaser for others. No value means the role
// has no model.
TEST(CutsceneCast, ModelRules) {
    CastWorld w;
    const TeamPair teams{"own", "away"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> block;  // none when empty and no_block
        bool no_block;
        std::string character;
        CutsceneCast cast;
        std::string kind;
        std::optional<std::string> model;
    };
    // Slot 5 holds the scorer of the own team, slot 6 that of the other team and slot 3 the
    // supporter. The own scorer is also taken out of the own team's chasers, so that one player
    // does not appear twice.
    CutsceneCast scorer{};
    scorer[5] = "chaser2";
    CutsceneCast away_scorer{};
    away_scorer[6] = "star";
    CutsceneCast fans{};
    fans[3] = "fan";
    // With chaser2 as scorer, the own chasers left are 1 and 3, so TEAM1_CHASER2 means the second
    // of those, chaser3. A number that cannot be read, as in CHASER_3 or one too large, falls back
    // to the first player. eFAN falls through to a chaser even though a fan model exists, while
    // eRAMMET counts as a named type and gives nothing when its file is missing.
    const Case cases[] = {
        {"beater", {{"CHARACTER_TYPE", "eBEATER"}}, false, "b", {}, "x", "teams/own/beater1.fpm"},
        {"keeper of the other team", {{"CHARACTER_TYPE", "eKEEPER"}, {"TEAMCODE_TYPE", "eOTHER_TEAM"}}, false, "k", {},
         "x", "teams/away/keeper.fpm"},
        {"team name", {}, true, "TEAM2_CHASER3", {}, "x", "teams/away/chaser3.fpm"},
        {"team name, own keeper", {}, true, "team1_keeper", {}, "x", "teams/own/keeper.fpm"},
        {"team name, no role", {}, true, "TEAM1_MASCOT", {}, "x", std::nullopt},
        {"team name, underscore in the number", {}, true, "TEAM1_CHASER_3", {}, "x", "teams/own/chaser1.fpm"},
        {"team name, sign", {}, true, "TEAM1CHASER+2", {}, "x", "teams/own/chaser2.fpm"},
        {"team name, overflow", {}, true, "TEAM1_CHASER99999999999", {}, "x", "teams/own/chaser1.fpm"},
        {"slot 5 left out of the own team", {}, true, "TEAM1_CHASER2", scorer, "x", "teams/own/chaser3.fpm"},
        {"slot 5 kept for the other team", {}, true, "TEAM2_CHASER2", scorer, "x", "teams/away/chaser2.fpm"},
        {"missing MODEL_NAME", {{"MODEL_NAME", "Ghost"}, {"CHARACTER_TYPE", "eREFEREE"}}, false, "r", {}, "x",
         std::nullopt},
        {"MODEL_NAME", {{"GENERAL_PROP_MODEL_NAME", ""}, {"MODEL_NAME", "Pellock"}}, false, "p", {}, "x",
         "root/csmodels/pellock/pellock.fpm"},
        {"referee", {{"CHARACTER_TYPE", "eREFEREE"}}, false, "r", {}, "x", "root/csmodels/referee/referee.fpm"},
        {"own scorer", {{"CHARACTER_TYPE", "eGOAL_SCORER"}}, false, "s", scorer, "x", "teams/own/chaser2.fpm"},
        {"other scorer", {{"CHARACTER_TYPE", "eGOAL_SCORER"}, {"TEAMCODE_TYPE", "eOTHER_TEAM"}}, false, "s",
         away_scorer, "x", "teams/away/star.fpm"},
        {"scorer without its slot", {{"CHARACTER_TYPE", "eGOAL_SCORER"}}, false, "TEAM2_KEEPER", away_scorer, "x",
         "teams/away/keeper.fpm"},
        {"supporter", {{"CHARACTER_TYPE", "eCROWD_SUPPORTER"}}, false, "f", fans, "x", "root/csmodels/fan/fan.fpm"},
        {"supporter without a cast", {{"CHARACTER_TYPE", "eCROWD_SUPPORTER"}}, false, "f", {}, "x", std::nullopt},
        {"named type", {{"CHARACTER_TYPE", "ePELLOCK"}}, false, "p", {}, "x", "root/csmodels/pellock/pellock.fpm"},
        {"named type, file missing", {{"CHARACTER_TYPE", "eRAMMET"}}, false, "p", {}, "x", std::nullopt},
        {"anyone of a seeker set", {}, true, "someone", {}, "sml", "teams/own/seeker.fpm"},
        {"anyone else", {{"CHARACTER_TYPE", "eFAN"}}, false, "someone", {}, "mid", "teams/own/chaser1.fpm"},
    };
    for (const Case& c : cases) {
        // A new counter for each case makes it start from the first player; a shared one would let
        // earlier rows change the result of later ones.
        RoleCounter counter;
        const kro_formats::CsBlock block = block_of(c.block, "CHARACTER");
        const auto got = resolve_role_model(*w.data, teams, c.cast, c.no_block ? nullptr : &block, c.character,
                                            c.kind, counter);
        EXPECT_EQ(got, c.model) << c.what;
    }
}

// Roles of the same type within a scene have to get different players as far as the team has them,
// and start again from the first when it runs out. The counter holds that state, so one object
// must serve the whole scene.
TEST(CutsceneCast, CountersCycleThroughTheRoles) {
    CastWorld w;
    const TeamPair teams{"own", "away"};
    RoleCounter counter;
    const kro_formats::CsBlock beater = block_of({{"CHARACTER_TYPE", "eBEATER"}}, "CHARACTER");
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i)
        got.push_back(resolve_role_model(*w.data, teams, {}, &beater, "b", "", counter).value_or("-"));
    EXPECT_EQ(got, (std::vector<std::string>{"teams/own/beater1.fpm", "teams/own/beater2.fpm", "teams/own/beater1.fpm"}));

    CutsceneCast scorer{};
    scorer[5] = "chaser2";
    const kro_formats::CsBlock chaser = block_of({{"CHARACTER_TYPE", "eCHASER"}}, "CHARACTER");
    got.clear();
    // The chasers begin at the first one although the same counter has just handed out three
    // beaters: each type counts on its own. With chaser2 taken as scorer the cycle has two
    // members, 1 and 3, before it wraps.
    for (int i = 0; i < 3; ++i)
        got.push_back(resolve_role_model(*w.data, teams, scorer, &chaser, "c", "", counter).value_or("-"));
    EXPECT_EQ(got, (std::vector<std::string>{"teams/own/chaser1.fpm", "teams/own/chaser3.fpm", "teams/own/chaser1.fpm"}));

    const kro_formats::CsBlock commentator = block_of({{"CHARACTER_TYPE", "eCROWD_COMMENTATOR"}}, "CHARACTER");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(resolve_role_model(*w.data, teams, {}, &commentator, "c", "", counter),
                  "root/csmodels/zor_com/zor_com.fpm");

    // The count is returned before it is raised, so it can serve directly as an index. The key is
    // the ordered pair: swapping the two names starts another count.
    EXPECT_EQ(counter.next("a", "b"), 0u);
    EXPECT_EQ(counter.next("a", "b"), 1u);
    EXPECT_EQ(counter.next("b", "a"), 0u);
}

kro_formats::SklBone bone(const char* name) {
    kro_formats::SklBone b;
    b.name = name;
    return b;
}

// Tracks are moved between skeletons by bone name, matched with exact case, and the tracks that
// remain keep their order. Here root goes from 0 to 1 and head from 3 to 0. Arm and tail find no
// partner, and bone 9 lies outside the source skeleton, so their tracks are dropped.
TEST(CutsceneCast, RetargetDropsBonesWithoutAMatch) {
    const std::vector<kro_formats::SklBone> from = {bone("root"), bone("arm"), bone("tail"), bone("head")};
    std::vector<kro_formats::SklBone> to = {bone("head"), bone("root"), bone("Arm")};
    kro_anim::Clip clip;
    for (std::uint8_t b : {0, 1, 2, 3, 9}) {
        // The old bone number is stored as the value too, so after the move each track still shows
        // where it came from.
        clip.rotations.push_back({{{static_cast<double>(b), 0, 0}}, {0}, b});
        clip.translations.push_back({{{static_cast<double>(b), 0, 0}}, {0}, b});
    }
    clip.scales.push_back({{{1, 1, 1}}, {0}, 3});
    const kro_anim::Clip out = retarget_clip(clip, from, to);
    ASSERT_EQ(out.rotations.size(), 2u);  // root and head; "Arm" is another name
    EXPECT_EQ(out.rotations[0].bone, 1);
    EXPECT_EQ(out.rotations[0].values[0][0], 0.0);
    EXPECT_EQ(out.rotations[1].bone, 0);
    EXPECT_EQ(out.rotations[1].values[0][0], 3.0);
    EXPECT_EQ(out.translations.size(), 2u);
    ASSERT_EQ(out.scales.size(), 1u);
    EXPECT_EQ(out.scales[0].bone, 0);

    // A matching bone past index 255 cannot be named.
    std::vector<kro_formats::SklBone> big(256, bone("x"));
    big.push_back(bone("root"));
    EXPECT_TRUE(retarget_clip(clip, from, big).rotations.empty());
}

// A missing, unreadable or too large index means the last bone: 11 of 12. With no bones the answer
// is 0, since subtracting 1 from an unsigned count of 0 would wrap to a huge index. A null block
// is treated like one without the key.
TEST(CutsceneCast, StaticNodeIsCappedAtTheLastBone) {
    struct Case {
        std::optional<std::string> value;
        std::size_t bones;
        unsigned node;
    };
    const Case cases[] = {{"99", 12, 11}, {"x", 12, 11}, {std::nullopt, 12, 11}, {"", 12, 11},
                          {"+3", 12, 3},  {"0", 12, 0},  {"5", 0, 0}};
    for (const Case& c : cases) {
        const kro_formats::CsBlock b =
            block_of(c.value ? std::vector<std::pair<std::string, std::string>>{{"SKELETON_NODE_INDEX", *c.value}}
                             : std::vector<std::pair<std::string, std::string>>{},
                     "CHARACTER");
        EXPECT_EQ(static_node(&b, c.bones), c.node) << c.value.value_or("(none)");
    }
    EXPECT_EQ(static_node(nullptr, 4), 3u);
}

// One bad component refuses the whole value, so a half-read point is never used. Finiteness is
// judged before range: 1e999 overflows a double and is reported as not finite, while 1e39 is a
// fine double that does not fit a 32-bit float, whose limit is about 3.4e38.
TEST(EnvironmentNumbers, NonFiniteValuesAreRefusedInOneLine) {
    // Each reader of a KRO_* number: what it makes of the text, and the line it writes.
    struct Case {
        const char* name;
        const char* text;
        std::string read;  // the reader's result as text
        std::string line;
    };
    auto point_text = [](const std::optional<Vec3d>& p) {
        return p ? fmt::format("{} {} {}", (*p)[0], (*p)[1], (*p)[2]) : std::string("none");
    };
    // KRO_CHAL_PASS values come back multiplied by 24, so "1,2" reads as 24 and 48. A refused list
    // there is empty text, while the point and stick readers give no value at all, shown as
    // "none".
    const Case cases[] = {
        {"KRO_CS_AT", "1,2,3", "1 2 3", ""},
        {"KRO_CS_AT", "nan,nan,nan", "none", "KRO_CS_AT=nan,nan,nan: not a finite number; ignored\n"},
        {"KRO_CS_GOAL", "1,inf,3", "none", "KRO_CS_GOAL=1,inf,3: not a finite number; ignored\n"},
        {"KRO_CS_GOAL", "1,2,1e999", "none", "KRO_CS_GOAL=1,2,1e999: not a finite number; ignored\n"},
        {"KRO_CS_AT", "1e39,0,0", "none", "KRO_CS_AT=1e39,0,0: beyond the 32-bit float range; ignored\n"},
        {"KRO_CS_GOAL", "0,-3.5e38,0", "none", "KRO_CS_GOAL=0,-3.5e38,0: beyond the 32-bit float range; ignored\n"},
        {"KRO_CS_AT", "3e38,0,0", "3e+38 0 0", ""},
        {"KRO_CHAL_PASS", "1,2", "24 48", ""},
        {"KRO_CHAL_PASS", "1,inf", "", "KRO_CHAL_PASS=1,inf: not a finite number; ignored\n"},
        {"KRO_CHAL_STICK", "0,1,0.5,1", "0 1 0.5 1", ""},
        {"KRO_CHAL_STICK", "0,nan,0.5,1", "none", "KRO_CHAL_STICK=0,nan,0.5,1: not a finite number; ignored\n"},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        std::string read;
        // The capture starts before the reader runs and is taken back in the same pass, so the
        // comparison covers everything the reader wrote: a good value must stay silent and a bad
        // one write exactly one line.
        testing::internal::CaptureStderr();
        if (name.starts_with("KRO_CS_")) {
            // env_point takes a variable's name, so the text has to go through the process
            // environment; the other two readers are given the text directly. The variable is
            // removed right away so that no later case or test sees it.
            setenv(c.name, c.text, 1);
            read = point_text(env_point(c.name));
            unsetenv(c.name);
        } else if (name == "KRO_CHAL_PASS") {
            read = fmt::format("{}", fmt::join(kro_game::pass_starts(c.text), " "));
        } else {
            const auto stick = kro_game::stick_script(c.text);
            read = stick ? fmt::format("{}", fmt::join(*stick, " ")) : "none";
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name << "=" << c.text;
        EXPECT_EQ(read, c.read) << c.name << "=" << c.text;
    }
}

// A window leaves out its start and includes its end, so windows laid end to end report each event
// once. An event at time 0 therefore needs a first window that starts before 0, such as -1 to 0.
TEST(CutsceneCommand, EventWindowsPointsAndTexts) {
    Cutscene s;
    s.length = 4.0;
    s.events = {{"a", "AT_ZERO", 0.0}, {"a", "AT_ONE", 1.0}, {"a", "LATE", 3.5}};
    EXPECT_EQ(events_between(s, -1.0, 0.0), (std::vector<std::string>{"AT_ZERO"}));
    EXPECT_TRUE(events_between(s, 0.0, 0.5).empty());
    EXPECT_EQ(events_between(s, 0.5, 1.1), (std::vector<std::string>{"AT_ONE"}));
    // Window bounds are play times while events are kept in clip time. At half speed the event at
    // clip time 1 falls at play time 2, inside 1.9 to 2.1, and the one at 3.5 falls at 7.
    s.slow_motion = {{0.0, 4.0, 0.5}};  // everything at half speed
    EXPECT_TRUE(events_between(s, 1.0, 1.9).empty());
    EXPECT_EQ(events_between(s, 1.9, 2.1), (std::vector<std::string>{"AT_ONE"}));
    EXPECT_EQ(events_between(s, 6.0, 8.0), (std::vector<std::string>{"LATE"}));

    // Stricter than parse_vec3: only commas separate, and exactly three numbers must remain after
    // unreadable pieces are dropped. "1 2 3" is a single unreadable piece and gives nothing
    // instead of being padded with zeros.
    EXPECT_EQ(parse_point("1, 2, x, 3"), (Vec3d{1, 2, 3}));
    EXPECT_EQ(parse_point(" 1 ,2,3"), (Vec3d{1, 2, 3}));
    EXPECT_EQ(parse_point("1,2"), std::nullopt);
    EXPECT_EQ(parse_point("1 2 3"), std::nullopt);
    EXPECT_EQ(parse_point("1,2,3,4"), std::nullopt);

    // Components print in the shortest form that reads back as the same float, so 0.1f stays 0.1
    // without the extra digits of a double. Whole numbers keep their ".0".
    EXPECT_EQ(vec3_text({0.0f, 20.0f, -60.0f}), "Vec3(0.0, 20.0, -60.0)");
    EXPECT_EQ(vec3_text({1.5f, 0.1f, 1e20f}), "Vec3(1.5, 0.1, 1e+20)");

    // The input is limited to -1 to 1, scaled by 32767 and cut toward zero. 0.99999 gives 32766.67
    // and so 32766; -0.5 gives -16383.5 and so -16383. Without the limit, -2 would overflow 16
    // bits.
    EXPECT_EQ(cutscene_sample(1.0f), 32767);
    EXPECT_EQ(cutscene_sample(-2.0f), -32767);
    EXPECT_EQ(cutscene_sample(0.99999f), 32766);
    EXPECT_EQ(cutscene_sample(-0.5f), -16383);
}

#ifdef KRO_DEMODATA_PATH
// `cutscene DemoGoal vorne quell --stadium arena` over the data, in a child
// limited in CPU time: right when judged so (with no device, right unless
// under CI).
void expect_arena_cutscene(const TempDir& tmp, const fs::path& data,
                           const std::function<bool(const kro_game_test::Outcome&)>& right) {
    // Home, library and settings point into the temporary folder, so a run neither reads nor
    // changes those of the user who runs the tests. Leak detection is turned off for builds with
    // the address sanitizer.
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()},
                                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    // Runs inside the child process of EXPECT_EXIT, where a failed expectation would not reach the
    // parent test. The verdict is therefore the returned number, which becomes the exit status,
    // and the game's own output is printed to explain a failure.
    const auto run = [&] {
        const kro_game_test::Outcome r = kro_game_test::run_game(
            {"--data", data.string(), "--no-packs", "cutscene", "DemoGoal", "vorne", "quell", "--stadium", "arena",
             "--time", "1", "--size", "32x32", "--out", (tmp.path / "cs.png").string()},
            env, tmp.path);
        // This check has to come before the judging: with no graphics adapter nothing is drawn,
        // and right() would fail for a reason unrelated to the test. Under CI the missing device
        // is itself a failure, so the test cannot go unrun there unnoticed.
        if (kro_testkit::says_no_adapter(r.err)) {
            if (!kro_testkit::under_ci()) return 0;
            std::fprintf(stderr, "CI is set and the device is missing: %s", r.err.c_str());
            return 1;
        }
        if (right(r)) return 0;
        std::fprintf(stderr, "status %d\n%s", r.status, r.err.c_str());
        return 1;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 120}, run), ::testing::ExitedWithCode(0), "");
}

// The strips give 3 * 65,533 = 196,599 triangles a ball. Ten balls make 1,965,990, which leaves
// 131,162 below the cap of 2,097,152 for the players and the stadium; an eleventh ball would bring
// it to 2,162,589.
TEST(CutsceneCommand, ActorsAndTheStadiumShareTheScenesDrawWork) {
    // Ten more roles of the ball, whose model is made heavy (three strips of
    // 65,535 indices: 196,599 triangles, under one model's cap): the copy
    // that would pass the scene's cap is left out with one note, the rest
    // are drawn. Run in a child limited in CPU time.
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    write_bytes(data / "root/csmodels/pellock/pellock.fpm", kro_game_test::strips_fpm(3, "pellock"));
    const fs::path script = data / "root/cs/demogoal/demogoal.txt";
    std::string text = kro_game_test::read_text(script);
    ASSERT_NE(text.find("CHARACTER = ball"), std::string::npos);
    // The demo script already casts one ball, so ten more make eleven. Each added role needs its
    // own name but shares the character and the animation.
    for (int i = 0; i < 10; ++i)
        text += fmt::format("<ROLE NAME=\"ball{}\">\n{{\n    CHARACTER = ball\n    ANIM_NAME = demogoal_ball\n}}\n", i);
    kro_game_test::write_text(script, text);
    expect_arena_cutscene(tmp, data, [](const kro_game_test::Outcome& r) {
        const std::string note =
            "  note: root/csmodels/pellock/pellock.fpm: the scene's models hold more than 2097152 triangles: not drawn\n";
        std::size_t notes = 0;
        // Counts the general wording first, so a note about a different model would also raise the
        // count. Only then is the full line looked up, which together proves that a single note
        // was written and that it names the ball.
        for (std::size_t at = r.err.find("the scene's models hold"); at != std::string::npos;
             at = r.err.find("the scene's models hold", at + 1))
            ++notes;
        // The two players and ten of the eleven balls.
        return r.status == 0 && notes == 1 && r.err.find(note) != std::string::npos &&
               r.err.find("DemoGoal: 12 characters") != std::string::npos;
    });
}

// The stadium a scene is played in is a load of its own: of a stadium's
// five big pictures, the fourth passes a load's texels beside the sky's and
// is left out with its line, and the scene plays.
TEST(CutsceneCommand, TheStadiumIsALoadOfItsOwn) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    const fs::path gfx = data / "stadium/arena/gfx";
    write_bytes(gfx / "stadium.fpm", kro_testkit::fpm_quads({"w0", "w1", "w2", "w3", "w4"}));
    // Five pictures of 4096 by 4096 are 16,777,216 texels each. They are written as sparse files,
    // so the test asks for a large load without filling the disk.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(kro_testkit::write_sparse_fsh(gfx / fmt::format("w{}.fsh", i), 4096, 4096));
    expect_arena_cutscene(tmp, data, [](const kro_game_test::Outcome& r) {
        const std::string line = fmt::format(
            "stadium/arena/gfx/w3.fsh: left out: the cutscene's stadium holds more than {} texels of pictures",
            kro_formats::MAX_LOAD_TEXELS);
        return r.status == 0 && r.err.find(line) != std::string::npos && r.err.find("DemoGoal: ") != std::string::npos;
    });
}

// The scene's folder holding many names of its own files and many sets of
// its own: each file is read once however many names lead to it, and past
// the sets a scene reads the rest are left out with one line, the scene's
// own clips still cast.
TEST(CutsceneLoad, ManyNamesAndSetsOfTheFolderAreReadWithinItsBound) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    const fs::path folder = data / "root/cs/demogoal";
    // Opens the folder anew on each call, because the files added between the calls have to be in
    // the index, and starts with a fresh DrawWork so that one read does not count against the
    // next. The lambda returns a value, which rules out ASSERT_TRUE here.
    const auto read_scene = [&] {
        auto index = kro_assets::GameData::open(data);
        EXPECT_TRUE(index.has_value());
        kro_assets::DrawWork work;
        return Cutscene::read(*index, "DemoGoal", {"Vorne", "Quell"}, {}, work);
    };
    const auto plain = read_scene();
    ASSERT_TRUE(plain.has_value()) << plain.error().to_string();
    ASSERT_FALSE(plain->shots.empty());
    // The untouched scene must load with nothing refused. The later reads are compared with it, so
    // a refusal already present here would make their results meaningless.
    EXPECT_TRUE(plain->refused.empty()) << fmt::format("{}", fmt::join(plain->refused, "; "));

    // 3000 more names of the set, its skeleton and its tracks.
    for (int i = 0; i < 3000; ++i) {
        // Hard links are further names for the same file on disk, so these names add no new
        // content. The counts of shots and events must not grow either, which would happen if a
        // track file were read again under each name.
        fs::create_hard_link(folder / "demogoal_sml.fas", folder / fmt::format("x{}_sml.fas", i));
        fs::create_hard_link(folder / "demogoal_sml.skl", folder / fmt::format("x{}_sml.skl", i));
        fs::create_hard_link(folder / "demogoal.btf", folder / fmt::format("x{}.btf", i));
    }
    const auto named = read_scene();
    ASSERT_TRUE(named.has_value()) << named.error().to_string();
    EXPECT_TRUE(named->refused.empty()) << fmt::format("{}", fmt::join(named->refused, "; "));
    EXPECT_EQ(named->shots.size(), plain->shots.size());
    EXPECT_EQ(named->events.size(), plain->events.size());

    // Sets and track files of their own, past the bound.
    for (std::size_t i = 0; i < CUTSCENE_MAX_FILES + 10; ++i) {
        // The sets and track files are copied and so are separate files, each counting toward the
        // bound. The skeletons are linked again, since only the other two kinds are limited. Ten
        // past the bound is enough to give one line for each kind.
        fs::copy_file(folder / "demogoal_sml.fas", folder / fmt::format("y{}_sml.fas", i));
        fs::create_hard_link(folder / "demogoal_sml.skl", folder / fmt::format("y{}_sml.skl", i));
        fs::copy_file(folder / "demogoal.btf", folder / fmt::format("y{}.btf", i));
    }
    const auto many = read_scene();
    ASSERT_TRUE(many.has_value()) << many.error().to_string();
    EXPECT_EQ(many->refused,
              (std::vector<std::string>{
                  fmt::format("root/cs/demogoal: more than {} animation sets: the rest are left out", CUTSCENE_MAX_FILES),
                  fmt::format("root/cs/demogoal: more than {} event track files: the rest are left out",
                              CUTSCENE_MAX_FILES)}));
    EXPECT_EQ(many->shots.size(), plain->shots.size());
    EXPECT_EQ(many->events.size(), plain->events.size());
}
#endif

// Each mesh stands for one case: a far level with morphs, a near one without, and a near one with
// morphs. Jaw asks for 300 morphs, more than a group may hold, which shifts the indices of the
// brow that follows it.
kro_assets::Model face_model() {
    kro_assets::Model m;
    m.skin = kro_assets::ModelSkin{};
    kro_formats::SklBone jaw = bone("Jaw");
    jaw.morph_count = 300;
    kro_formats::SklBone brow = bone("brow");
    brow.morph_count = 3;
    m.skin->skeleton.bones = {bone("root"), jaw, brow};
    kro_assets::Mesh far;
    far.level = 1;
    far.morphs[0] = {{0, {1, 1, 1}}};
    kro_assets::Mesh plain;
    plain.positions = {{0, 0, 0}};
    kro_assets::Mesh face;
    face.positions = {{0, 0, 0}, {1, 0, 0}};
    face.morphs[1] = {{0, {0, 2, 0}}, {7, {9, 9, 9}}};  // the second offset names no vertex
    face.morphs[256] = {{1, {0, 0, 4}}};
    m.meshes = {far, plain, face};
    return m;
}

// Morphs are numbered through the groups in bone order. Jaw is cut from 300 to 255 and takes 0 to
// 254, so brow starts at 255 and its morph 2 is 257. Group names are matched without regard to
// case, and a morph past the group's count gives no index.
TEST(Face, GroupsMeshesAndBlending) {
    const auto face = kro_game::Face::create(face_model());
    ASSERT_TRUE(face.has_value());
    ASSERT_EQ(face->meshes().size(), 1u);
    // The index counts only the meshes of the near level: the far one is skipped, plain is 0 and
    // the face is 1. Counting the far mesh would give 2 and pair the face with the wrong drawn
    // mesh.
    EXPECT_EQ(face->meshes()[0].index, 1u);  // the far level is not drawn
    ASSERT_EQ(face->groups().size(), 2u);
    EXPECT_EQ(face->groups()[0].count, 255);
    EXPECT_EQ(face->groups()[1].first, 255);
    EXPECT_EQ(face->morph_index("JAW", 2), 2);
    EXPECT_EQ(face->morph_index("BROW", 2), 257);
    EXPECT_EQ(face->morph_index("brow", 3), std::nullopt);
    EXPECT_EQ(face->morph_index("nose", 0), std::nullopt);

    const kro_assets::Mesh& mesh = face->meshes()[0].mesh;
    // There is one weight for each morph index up to 256. Morph 1 at 0.5 moves vertex 0 by half of
    // (0, 2, 0), and its offset for vertex 7 is skipped because the mesh has two vertices. The
    // negative weight is treated as zero, so vertex 1 stays in place.
    std::vector<float> weights(257, 0.0f);
    weights[1] = 0.5f;
    weights[256] = -1.0f;  // no weight
    auto p = kro_game::Face::blend(mesh, weights);
    EXPECT_EQ(p[0], (kro_render::Vec3{0, 1, 0}));
    EXPECT_EQ(p[1], (kro_render::Vec3{1, 0, 0}));

    // Without a skin there are no bones to form groups, and without morphs there is nothing to
    // blend. In both cases no Face is made, and the caller has to draw the model as it is.
    kro_assets::Model statue = face_model();
    statue.skin.reset();
    EXPECT_FALSE(kro_game::Face::create(statue).has_value());
    kro_assets::Model smooth = face_model();
    for (auto& m : smooth.meshes) m.morphs.clear();
    EXPECT_FALSE(kro_game::Face::create(smooth).has_value());

    // At rest until a counting weight; back at rest once.
    kro_game::Face f = *face;
    const kro_render::GpuModel nothing;
    f.apply(nullptr, nothing, std::vector<float>{0.0f});
    EXPECT_TRUE(f.at_rest());
    f.apply(nullptr, nothing, std::vector<float>{0.0f, 0.25f});
    EXPECT_FALSE(f.at_rest());
    f.apply(nullptr, nothing, {});
    EXPECT_TRUE(f.at_rest());
}

}  // namespace
