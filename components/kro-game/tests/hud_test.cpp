// The match HUD: the params it sets each frame, the scene slots that follow
// their override files, and the quads it hands to the overlay.
#include <sys/resource.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kro_game/match/hud.hpp"
#include "kro_render/overlay.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/limited_child.hpp"
#include "kro_hud/draw.hpp"
#include "kro_render/overlay_keys.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "program.hpp"

namespace kro_game {
namespace {

using kro_game_test::TempDir;
using kro_game_test::write_bytes;
using kro_game_test::write_text;
using kro_hud::Value;
using Clock = std::chrono::steady_clock;

// A missing parameter reads as a fixed word, so it cannot be confused with one that is set to an
// empty text.
std::string text_of(const kro_hud::ParamValues& p, std::string_view name) {
    const Value* v = p.find(name);
    return v ? v->to_text() : std::string("(absent)");
}

// Appear rises from 0 at tick 24 to 1 at tick 48, so 36 gives (36 - 24) / 24 = 0.5. Glow stays at
// 1 until tick 48 and falls to 0 at tick 60, so 54 gives (60 - 54) / 12 = 0.5. No race at all, or
// a tick long before the start, gives the same pair as tick 24.
TEST(MatchHudParams, SeekerAppearAndGlowByRaceTicks) {
    struct Case {
        std::optional<std::int32_t> ticks;
        float appear, glow;
    };
    const Case cases[] = {{std::nullopt, 0, 1}, {24, 0, 1}, {36, 0.5f, 1}, {48, 1, 1}, {54, 1, 0.5f}, {60, 1, 0}, {-100, 0, 1}};
    for (const Case& c : cases) {
        const auto [appear, glow] = seeker_appear_glow(c.ticks);
        EXPECT_FLOAT_EQ(appear, c.appear) << c.ticks.value_or(-1);
        EXPECT_FLOAT_EQ(glow, c.glow) << c.ticks.value_or(-1);
    }
}

// The number of buttons follows the challenge's passes: 12 for challenge 7 and 10 for challenge 1.
// Buttons without a result yet are set to empty, and past the last pass no parameter is set at
// all.
TEST(MatchHudParams, ChallengeButtonsClockAndCountdown) {
    kro_sim::Challenge c = kro_sim::Challenge::create(7);
    // One result for each pass made so far: 3 is green, 2 is yellow, and both 1 and 0 are red.
    const std::uint32_t results[] = {3, 2, 1, 0};
    kro_hud::ParamValues p;
    fill_challenge_params(p, c, results);
    EXPECT_EQ(p.number("passes"), 12.0f);
    EXPECT_EQ(text_of(p, "button.0"), "Challenge_button_green");
    EXPECT_EQ(text_of(p, "button.1"), "Challenge_button_yellow");
    EXPECT_EQ(text_of(p, "button.2"), "Challenge_button_red");
    EXPECT_EQ(text_of(p, "button.3"), "Challenge_button_red");
    for (int i = 4; i < 12; ++i) EXPECT_EQ(text_of(p, fmt::format("button.{}", i)), "Challenge_button_empty");
    EXPECT_EQ(text_of(p, "button.12"), "(absent)");

    kro_sim::Challenge one = kro_sim::Challenge::create(1);
    // A new set of values is needed here: button.10 was filled in p by the longer challenge, so
    // its absence could not be checked there.
    kro_hud::ParamValues q;
    fill_challenge_params(q, one, {});
    EXPECT_EQ(q.number("passes"), 10.0f);
    EXPECT_EQ(text_of(q, "button.10"), "(absent)");

    struct Case {
        std::int32_t tick;
        float clock, countdown;
    };
    // The clock counts whole seconds of 24 ticks and does not go below 0, so 500 gives 20. The
    // countdown changes one tick later than the clock: 24 still shows 3 and 25 shows 2, 48 still
    // shows 2 and 49 shows 1. After that it stays at 1.
    for (const Case& t : {Case{-5, 0, 3}, Case{24, 1, 3}, Case{25, 1, 2}, Case{48, 2, 2}, Case{49, 2, 1}, Case{500, 20, 1}}) {
        c.tick = t.tick;
        fill_challenge_params(p, c, {});
        EXPECT_EQ(p.number("clock"), t.clock) << t.tick;
        EXPECT_EQ(p.number("countdown"), t.countdown) << t.tick;
    }
    // The countdown number is filled in for every state, so the scene needs this separate flag to
    // know that the challenge is counting.
    c.state = kro_sim::ChallengeState::Countdown;
    fill_challenge_params(p, c, {});
    EXPECT_EQ(text_of(p, "counting"), "1");
}

// Left is team 0 and right is team 1. The cards are shown for the side with a human player, and a
// side whose colour is not known gets middle grey with full alpha.
TEST(MatchHudParams, MatchSidesCardsAndColours) {
    kro_sim::World w;
    w.teams[0].score = 40;
    w.teams[0].human = true;
    w.power_bar.main = {0.5, 0.25};
    // A card lights when it is unlocked and its filled part reaches the size of its pot. Pot 0 has
    // 1 of 1 and lights, pot 1 has size 0 and stays dark even with 5 in it, and pot 2 has 1 of 2.
    w.power_bar.unlocked = {true, true, true, false};
    w.power_bar.pots[0] = {1.0, 0.0, 2.0, 0.0};
    w.power_bar.sub[0] = {1.0, 5.0, 1.0, 0.0};
    HudInputs in;
    in.teams = {"Vorne", "Quell"};
    kro_hud::ParamValues p;
    fill_match_params(p, w, in, {std::array<float, 3>{1.0f, 0.0f, 0.0f}, std::nullopt});
    EXPECT_EQ(p.number("power.left"), 0.5f);
    EXPECT_EQ(p.number("score.left"), 40.0f);
    EXPECT_EQ(text_of(p, "team.right"), "Quell");
    EXPECT_EQ(p.colour("colour.left"), (kro_hud::Colour{1, 0, 0, 1}));
    EXPECT_EQ(p.colour("colour.right"), (kro_hud::Colour{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(text_of(p, "cards.left"), "1");
    EXPECT_EQ(text_of(p, "cards.right"), "0");
    EXPECT_EQ(text_of(p, "card.left.0"), "dodge_button_active");
    EXPECT_EQ(text_of(p, "card.left.1"), "STO_buttons_empty") << "a pot of size 0 never lights";
    EXPECT_EQ(text_of(p, "card.left.2"), "STO_buttons_empty");
    EXPECT_EQ(text_of(p, "race"), "0");
    // Without a seeker in the inputs its parameters are left unset, not set to 0.
    EXPECT_EQ(text_of(p, "seeker.left.bar"), "(absent)");
}

// Gives the slot its time, its file path and its log, so a test can move the clock by hand instead
// of sleeping and can count the messages.
struct SlotFixture {
    TempDir dir;
    fs::path file = dir.path / "match.ron";
    std::vector<std::string> lines;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    HudSceneSlot slot;
    SlotFixture() {
        slot.name = "match.ron";
        slot.builtin = *kro_hud::scene_text("match");
    }
    void refresh() {
        // The path is handed over whether or not the file exists, so it is the slot that has to
        // deal with a missing file.
        slot.refresh(now, [&](std::string_view name) { return std::optional(dir.path / name); },
                     [&](std::string_view line) { lines.emplace_back(line); });
    }
    // The write time is set by hand, with a different offset for each change. Two writes in quick
    // succession could otherwise carry the same time and look like no change.
    void touch(std::string_view text, int seconds) {
        write_text(file, text);
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
    }
};

// Takes one slot through no file, a good file, a broken one, the same broken one again and a
// removed one. The parameter count tells which scene is in use: 24 for the built-in scene and 1
// for the file.
TEST(HudSceneSlot, FollowsTheOverrideFileAndFallsBackToTheBuiltInScene) {
    SlotFixture f;
    f.refresh();
    EXPECT_EQ(f.slot.source, SceneSource::BuiltIn);
    EXPECT_EQ(f.slot.scene.params.size(), 24u);
    EXPECT_TRUE(f.lines.empty());

    f.touch("(params: [(name: \"score.left\")])", 1);
    // The file is looked at again once half a second has passed: 400 ms is too soon, and the 100
    // ms added below make exactly 500, which is enough.
    f.now += std::chrono::milliseconds(400);
    f.refresh();
    EXPECT_EQ(f.slot.scene.params.size(), 24u) << "looked again within half a second";
    f.now += std::chrono::milliseconds(100);
    f.refresh();
    EXPECT_EQ(f.slot.source, SceneSource::File);
    EXPECT_EQ(f.slot.scene.params.size(), 1u);
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines[0], fmt::format("HUD: read {} again", f.file.string()));

    // The text breaks off after 10 characters, so the error is placed at column 11. The slot stays
    // on the last scene that parsed and does not go back to the built-in one.
    f.touch("(params: [", 2);
    f.now += std::chrono::seconds(1);
    f.refresh();
    EXPECT_EQ(f.slot.scene.params.size(), 1u) << "a broken file keeps the scene in use";
    ASSERT_EQ(f.lines.size(), 2u);
    EXPECT_EQ(f.lines[1], fmt::format("{}: 1:11: Expected opening `(` for struct `Param`", f.file.string()));
    // The file has not changed since the failure, so it is not reported again, although the half
    // second has passed.
    f.now += std::chrono::seconds(1);
    f.refresh();
    EXPECT_EQ(f.lines.size(), 2u) << "reported once per change";

    // Removing the file counts as a change: the built-in scene returns, with the same message as
    // for a new read.
    fs::remove(f.file);
    f.now += std::chrono::seconds(1);
    f.refresh();
    EXPECT_EQ(f.slot.source, SceneSource::BuiltIn);
    EXPECT_EQ(f.slot.scene.params.size(), 24u);
    ASSERT_EQ(f.lines.size(), 3u);
    EXPECT_EQ(f.lines[2], fmt::format("HUD: read {} again", f.file.string()));
}

// There is no earlier scene to keep at the start, so the built-in one is used. The source is still
// File, as it tells where the slot looked and not which text is shown. The 5 stands at column 10,
// where the error points.
TEST(HudSceneSlot, BrokenFileAtTheStartUsesTheBuiltInScene) {
    SlotFixture f;
    f.touch("(design: 5)", 0);
    f.refresh();
    EXPECT_EQ(f.slot.source, SceneSource::File);
    EXPECT_EQ(f.slot.scene.params.size(), 24u);
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines[0], fmt::format("{}: 1:10: Expected opening `(`", f.file.string()));
}

// A scene file that cannot be read is named once in its line.
TEST(HudSceneSlot, UnreadableFileIsNamedOnce) {
    SlotFixture f;
    // A directory with the file's name exists but cannot be read as a file. That holds for any
    // user, while removed read rights would not stop root.
    fs::create_directories(f.file);
    f.refresh();
    EXPECT_EQ(f.slot.scene.params.size(), 24u);
    ASSERT_EQ(f.lines.size(), 1u);
    // The path has to open the message, and the search from position 1 shows that it does not come
    // a second time.
    EXPECT_EQ(f.lines[0].find(f.file.string()), 0u) << f.lines[0];
    EXPECT_EQ(f.lines[0].find(f.file.string(), 1), std::string::npos) << f.lines[0];
}

// Builds an archive with one image whose texels all have the given colour, in the order red,
// green, blue, alpha. The size is 4 x 4 unless a test needs another one.
std::vector<std::uint8_t> picture(std::array<std::uint8_t, 4> colour, std::uint16_t w = 4, std::uint16_t h = 4) {
    using namespace kro_testkit;
    std::vector<std::array<std::uint8_t, 4>> px(std::size_t{w} * h, colour);
    return write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, w, h, {fsh_pixels_32bit(px)})}}}});
}

// Draws three frames with the same MatchHud, so that textures, scene and messages carry over. What
// is uploaded or told in the first frame must not come again in the next two.
TEST(MatchHud, QuadsFromTheChallengeSceneWithMissingTexturesReportedOnce) {
    TempDir dir;
    const fs::path root = dir.path / "data";
    write_bytes(root / "root/HUD/Challenge_button_empty.fsh", picture({9, 9, 9, 255}));
    write_bytes(root / "stadium/chal_01/fx/pass_ring.fsh", picture({255, 255, 255, 255}));
    write_text(dir.path / "scenes/challenge.ron",
               "(elements: [(kind: Image(Image(texture: \"{button.0}\")), position: (0, 240), size: (320, 240), "
               "hidden: true)])");
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data) << data.error().to_string();

    MatchHud hud;
    std::vector<std::string> lines;
    hud.log = [&](std::string_view line) { lines.emplace_back(line); };
    hud.locate = [&](std::string_view name) { return std::optional(dir.path / "scenes" / name); };
    std::vector<std::uint64_t> uploads;
    // Stands in for the GPU: it notes the key and reports success, so the test can count the
    // uploads without a device.
    const HudUpload upload = [&](std::uint64_t key, const kro_assets::TextureImage&) -> std::expected<void, std::string> {
        uploads.push_back(key);
        return {};
    };
    kro_sim::Challenge c = kro_sim::Challenge::create(1);
    HudInputs in;
    in.challenge = &c;
    in.rings = {HudRing{{320, 240}, 10, {1.0f, 4.0f, 0.5f, 1.0f}}};
    const kro_sim::World w;
    // The overlay area is 512 x 512 while the view is 640 x 480, so x is scaled by 512 / 640 and y
    // by 512 / 480.
    const std::array<float, 4> span{0, 0, 512, 512};
    for (int frame = 0; frame < 3; ++frame) {
        const auto quads = hud.quads(upload, *data, w, in, 640, 480, span);
        ASSERT_EQ(quads.size(), 2u) << "the ring, then the hidden image drawn all the same";
        // Corner 0 is the bottom left one, with y running down: the centre 320, 240 and the radius
        // 10 give 310 and 250 before scaling. Colours are halved and then held at 1, so green 4
        // becomes 2 and then 1, while blue 0.5 becomes 0.25.
        const auto& ring = quads[0];
        EXPECT_EQ(ring.layer, 50u);
        EXPECT_FLOAT_EQ(ring.corners[0].x, 310.0f * 512 / 640);
        EXPECT_FLOAT_EQ(ring.corners[0].y, 250.0f * 512 / 480);
        EXPECT_FLOAT_EQ(ring.corners[0].v, 1.0f);
        EXPECT_FLOAT_EQ(ring.corners[0].g, 1.0f);
        EXPECT_FLOAT_EQ(ring.corners[0].b, 0.25f);
        // The image covers 0 to 320 across and 240 to 480 down. Scaled, corner 0 lies at 0, 512
        // and corner 3, the top right one, at 256, 256. Its red is 0.5 because the default colour
        // is halved as well.
        const auto& img = quads[1];
        EXPECT_FLOAT_EQ(img.corners[0].x, 0.0f);
        EXPECT_FLOAT_EQ(img.corners[0].y, 512.0f);
        EXPECT_FLOAT_EQ(img.corners[3].x, 256.0f);
        EXPECT_FLOAT_EQ(img.corners[3].y, 256.0f);
        EXPECT_FLOAT_EQ(img.corners[0].r, 0.5f);
        EXPECT_EQ(img.blend, 2);
    }
    // Two textures, two uploads, with keys counted up from the start of the HUD's range; the
    // second and third frames use them again.
    EXPECT_EQ(uploads, (std::vector<std::uint64_t>{kro_render::OVERLAY_KEYS_HUD, kro_render::OVERLAY_KEYS_HUD + 1}));
    // The front of the list is read just when the check fails, and then the list is not empty.
    EXPECT_TRUE(lines.empty()) << lines.front();

    // The match scene's textures are absent: each is reported once.
    HudInputs match;
    match.teams = {"Vorne", "Quell"};
    // The same MatchHud now goes over to the match scene. Its pictures are not in the data, so no
    // quad can be made, and the view size of 0 x 0 must not cause trouble either.
    for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(hud.quads(upload, *data, w, match, 0, 0, span).empty());
    const std::size_t reported = lines.size();
    EXPECT_EQ(reported, 5u) << "the box, the frame, both Glimlet halves and the digit 0";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "root/HUD/topbar.fsh: not found in the game data"), lines.end());
    // Sorting brings equal messages next to each other, so unique finds a repeat wherever it was
    // told.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end());
    // A team without a colour is stored too, as an empty entry, so its archive is not looked for
    // again in each frame.
    EXPECT_EQ(hud.team_colours.size(), 2u);
    EXPECT_FALSE(hud.team_colours.at("Vorne"));
}

// The scene asks for 1000000000 copies and allows itself 4294967295, but the HUD's own limit holds
// over both. The message gives the number asked for and the number drawn, once for the three
// frames.
TEST(MatchHud, ACutSceneIsToldOnce) {
    TempDir dir;
    const fs::path root = dir.path / "data";
    write_bytes(root / "root/HUD/Challenge_button_empty.fsh", picture({9, 9, 9, 255}));
    const fs::path scene = dir.path / "scenes/challenge.ron";
    write_text(scene,
               "(params: [(name: \"n\", value: Scalar(1000000000.0))], elements: [(kind: Image(Image(texture: "
               "\"{button.0}\")), size: (1, 1), repeat: (count: \"n\", max: 4294967295, step: (1, 0)))])");
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data) << data.error().to_string();
    MatchHud hud;
    std::vector<std::string> lines;
    hud.log = [&](std::string_view line) { lines.emplace_back(line); };
    hud.locate = [&](std::string_view name) { return std::optional(dir.path / "scenes" / name); };
    const HudUpload upload = [](std::uint64_t, const kro_assets::TextureImage&) -> std::expected<void, std::string> {
        return {};
    };
    kro_sim::Challenge c = kro_sim::Challenge::create(1);
    HudInputs in;
    in.challenge = &c;
    const kro_sim::World w;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(hud.quads(upload, *data, w, in, 640, 480, {0, 0, 512, 512}).size(), kro_hud::MAX_REPEAT);
    EXPECT_EQ(lines, std::vector<std::string>{fmt::format("{}: repeat of 1000000000 instances cut to {}",
                                                          scene.string(), kro_hud::MAX_REPEAT)});
}

// The peak of this process's resident memory, in bytes.
std::uint64_t peak_resident() {
    // Linux gives this figure in KiB, hence the factor 1024. It is a high-water mark that does not
    // fall when memory is freed, so the growth has to be taken as a difference of two readings.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

TEST(MatchHud, SpellingsOfOnePictureAreReadOnceWithinAMeasuredPeak) {
    // 512 case spellings of one 1024 x 1024 picture (4 MiB of texels) and 64
    // hard links to it: one read, one upload, one texture, in a child whose
    // peak is measured (the software GPU does not survive an address-space
    // limit).
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    {
        // Checks for a device before any work is done. The probe lives in its own block, so it is
        // gone before the child process opens a device for itself.
        auto probe = kro_render::Gpu::headless();
        KRO_REQUIRE_DEVICE(probe.has_value(), probe.error().to_string());
    }
    TempDir dir;
    const fs::path root = dir.path / "data";
    write_bytes(root / "root/HUD/widepicture.fsh", picture({200, 30, 90, 255}, 1024, 1024));
    std::string elements;
    const std::string name = "widepicture";
    // Each of the 9 low bits turns one of the first nine letters into a capital, which gives 2^9 =
    // 512 different names. Number 5 has bits 0 and 2 set and gives WiDepicture.
    for (unsigned spelling = 0; spelling < 512; ++spelling) {
        std::string spelled = name;
        for (std::size_t i = 0; i < 9; ++i)
            if (spelling >> i & 1) spelled[i] = static_cast<char>(spelled[i] - 'a' + 'A');
        elements += fmt::format("(kind: Image(Image(texture: \"{}\")), position: ({}, 0), size: (1, 1)),", spelled,
                                spelling);
    }
    constexpr std::size_t LINKS = 64, NAMES = 512 + LINKS;
    for (std::size_t k = 0; k < LINKS; ++k) {
        // A link has a different name but the same file behind it, so comparing names without case
        // would not be enough to find these.
        fs::create_hard_link(root / "root/HUD/widepicture.fsh", root / fmt::format("root/HUD/alias{}.fsh", k));
        elements += fmt::format("(kind: Image(Image(texture: \"alias{}\")), position: ({}, 1), size: (1, 1)),", k, k);
    }
    write_text(dir.path / "scenes/challenge.ron", "(elements: [" + elements + "])");
    // Runs in the child process, where a failed check would not reach the parent's test. It
    // therefore counts its failures and returns the count as the exit code; 2 is also returned
    // when the device or the data cannot be opened.
    const auto run = [&] {
        auto gpu = kro_render::Gpu::headless();
        if (!gpu) return 2;
        auto data = kro_assets::GameData::open(root);
        if (!data) return 2;
        kro_render::Overlay overlay = kro_render::Overlay::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm);
        MatchHud hud;
        std::vector<std::string> lines;
        hud.log = [&](std::string_view line) { lines.emplace_back(line); };
        hud.locate = [&](std::string_view file) { return std::optional(dir.path / "scenes" / file); };
        kro_sim::Challenge c = kro_sim::Challenge::create(1);
        HudInputs in;
        in.challenge = &c;
        const kro_sim::World w;
        // Read after the device, the data and the overlay are made, so that the growth measured is
        // that of the HUD's drawing.
        const std::uint64_t before = peak_resident();
        std::size_t quads = 0;
        // The second frame has to find every name already resolved; the quad count kept is that of
        // this last frame.
        for (int frame = 0; frame < 2; ++frame) quads = hud.draw(overlay, *gpu, *data, w, in, 640, 480, {0, 0, 512, 512}).size();
        // The device may still be working on the uploads when draw returns, so the peak is read
        // after it has finished.
        gpu->wait_idle();
        const std::uint64_t grown = peak_resident() - before;
        int failures = 0;
        if (quads != NAMES) std::fprintf(stderr, "%zu quads\n", quads), ++failures;
        // Two tables are compared: texture_files holds one entry for the one file behind all the
        // names, and textures holds one for each of the 576 names.
        if (hud.texture_files.size() != 1 || hud.textures.size() != NAMES)
            std::fprintf(stderr, "%zu files, %zu names\n", hud.texture_files.size(), hud.textures.size()), ++failures;
        // Every name has to have a texture, and they all share the first key of the HUD's range.
        for (const auto& [spelled, entry] : hud.textures)
            if (!entry.first || entry.second != kro_render::OVERLAY_KEYS_HUD) ++failures;
        if (!lines.empty()) std::fprintf(stderr, "said %s\n", lines.front().c_str()), ++failures;
        // One picture is 4 MiB decoded and 4 MiB on the GPU; 576 of them 4.5 GiB.
        if (grown > (std::uint64_t{96} << 20)) std::fprintf(stderr, "the peak grew by %llu bytes\n",
                                                            static_cast<unsigned long long>(grown)), ++failures;
        return failures;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 120}, run), ::testing::ExitedWithCode(0), "");
}

// A picture whose header claims side x side texels, cut short inside its
// first texels: its header reads, its texels do not decode.
std::vector<std::uint8_t> cut_picture(std::uint16_t side) {
    std::vector<std::uint8_t> bytes = picture({1, 2, 3, 255});
    // Bytes 20 to 23 hold the offset of the image block, lowest byte first. The top byte is
    // widened before its shift, as a shift by 24 in a plain int could overflow.
    const std::size_t block = bytes[20] | bytes[21] << 8 | bytes[22] << 16 | std::size_t{bytes[23]} << 24;
    // Width and height lie 4 and 6 bytes into the block, two bytes each with the low one first: 64
    // is written as 64, 0. The texels behind them remain those of the 4 x 4 picture.
    for (std::size_t i : {block + 4, block + 6}) {
        bytes[i] = static_cast<std::uint8_t>(side & 0xFF);
        bytes[i + 1] = static_cast<std::uint8_t>(side >> 8);
    }
    return bytes;
}

TEST(MatchHud, PicturesWhoseHeadersPassTheBudgetAreNotDecoded) {
    // With the load's budget, and the HUD's own without one: a picture whose
    // header passes what is left is left out before a texel is decoded, with
    // one line for them all.
    struct Case {
        const char* what;
        bool load;
        std::uint16_t side;
        std::string line;  // the first line said
    };
    const Case cases[] = {
        {"within the load's budget", true, 64, "root/HUD/big0.fsh: left out: the match holds more than 1024 texels of pictures"},
        {"within the HUD's own budget", false, 65535,
         fmt::format("root/HUD/big0.fsh: the HUD's pictures would pass {} texels: not drawn", MatchHud::MAX_HUD_TEXELS)},
    };
    // The limit of 1024 texels counts when the load is attached: small takes 16, and 64 x 64 =
    // 4096 does not fit into the rest. Without it the HUD's own limit applies, and 65535 x 65535
    // is more than four thousand million texels.
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path root = dir.path / "data";
        write_bytes(root / "root/HUD/small.fsh", picture({9, 9, 9, 255}));
        for (int i = 0; i < 20; ++i) write_bytes(root / fmt::format("root/HUD/big{}.fsh", i), cut_picture(c.side));
        auto data = kro_assets::GameData::open(root);
        ASSERT_TRUE(data);
        kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
        limits[kro_formats::LoadCost::CpuTexels] = 1024;
        // The load and the HUD write to the same list, so the count below also shows that they do
        // not both tell of the same picture.
        std::vector<std::string> said;
        kro_formats::LoadBudget load("the match", limits, [&](std::string_view line) { said.emplace_back(line); });
        MatchHud hud;
        hud.log = [&](std::string_view line) { said.emplace_back(line); };
        if (c.load) hud.budget = &load;
        std::size_t uploads = 0;
        const HudUpload upload = [&](std::uint64_t, const kro_assets::TextureImage&) -> std::expected<void, std::string> {
            ++uploads;
            return {};
        };
        EXPECT_TRUE(hud.texture(upload, *data, "small").first) << c.what;
        // The second round asks for the same names again. It adds no message and no upload, so a
        // refused picture is remembered by its name.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 20; ++i) EXPECT_FALSE(hud.texture(upload, *data, fmt::format("big{}", i)).first) << c.what;
        EXPECT_EQ(uploads, 1u) << c.what;
        // These pictures cannot be decoded, so with the load attached a try at one would count as
        // a failed picture; 0 shows that the header alone decided.
        EXPECT_EQ(load.used(kro_formats::LoadCost::FailedPictures), 0u) << c.what;
        ASSERT_FALSE(said.empty()) << c.what;
        EXPECT_EQ(said[0], c.line) << c.what;
        // With the load one line in all; the HUD's own budget tells each picture it leaves out.
        EXPECT_EQ(said.size(), c.load ? 1u : 20u) << c.what << "\n" << said.back();
    }
}

// The colour is taken from one texel of the bar picture and scaled from 0..255 to 0..1. A team
// without the archive gives no colour and no failure.
TEST(MatchHud, TeamColourFromTheBarArchive) {
    TempDir dir;
    const fs::path root = dir.path / "data";
    // A 128-wide picture: the colour at column 95 of row 8 sits at byte 380 + 32 x 128.
    write_bytes(root / "teams/Vorne/KRO_GUI_GlimletBar.fsh", picture({200, 40, 0, 255}, 128, 16));
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data) << data.error().to_string();
    MatchHud hud;
    const auto c = hud.team_colour(*data, "Vorne");
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ((*c)[0], 200.0f / 255.0f);
    EXPECT_FLOAT_EQ((*c)[1], 40.0f / 255.0f);
    EXPECT_FALSE(hud.team_colour(*data, "Quell"));

    // The bar is decoded within the load's texels, as the HUD's pictures are.
    kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
    // The bar has 128 x 16 = 2048 texels and the limit is 2047, so it is refused for a single
    // texel.
    limits[kro_formats::LoadCost::CpuTexels] = 128 * 16 - 1;
    std::vector<std::string> said;
    kro_formats::LoadBudget load("the match", limits, [&](std::string_view line) { said.emplace_back(line); });
    MatchHud held;
    held.budget = &load;
    EXPECT_FALSE(held.team_colour(*data, "Vorne"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("teams/Vorne/KRO_GUI_GlimletBar.fsh: left out: the match holds more than")) << said[0];

    // A bar that does not read is told once, by the colour or the picture read first.
    write_bytes(root / "teams/Quell/KRO_GUI_GlimletBar.fsh", std::vector<std::uint8_t>{'S', 'H', 'P', 'I', 1, 2});
    // Opened anew after the broken file is written, so that this data includes it.
    auto broken = kro_assets::GameData::open(root);
    ASSERT_TRUE(broken) << broken.error().to_string();
    // The rule of one message has to hold both with a load budget attached and without one, so
    // both ways are run with a new MatchHud.
    for (const bool with_load : {false, true}) {
        kro_formats::LoadBudget other("the match");
        MatchHud told;
        if (with_load) told.budget = &other;
        std::vector<std::string> lines;
        told.log = [&](std::string_view line) { lines.emplace_back(line); };
        const HudUpload upload = [](std::uint64_t, const kro_assets::TextureImage&) -> std::expected<void, std::string> {
            return {};
        };
        // The colour and the picture come from the same archive. The first call reads it and tells
        // the failure, and the second fails without a message of its own.
        EXPECT_FALSE(told.team_colour(*broken, "Quell"));
        EXPECT_FALSE(told.texture(upload, *broken, "teams/Quell/KRO_GUI_GlimletBar").first);
        ASSERT_EQ(lines.size(), 1u) << with_load;
        EXPECT_TRUE(lines[0].starts_with("teams/Quell/KRO_GUI_GlimletBar.fsh: ")) << lines[0];
    }
}

}  // namespace
}  // namespace kro_game
