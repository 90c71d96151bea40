/*
 * Checks the live front end from its small rules up to the command itself. The rule tests feed
 * tables of cases to free functions. The application tests run a LiveApp on a synthetic disc, with
 * a clock moved by hand and a FakeView that records what it is told, so they need no window. They
 * queue host commands or keys, then call redraw(), which turns the time passed into ticks and
 * draws, or tick(), which runs a single step, and read the results from the app and the view. The
 * last tests start the game as a program and judge its messages and saved pictures.
 */
#include "kro_game/frontend/live.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "fe_fixture.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/png.hpp"
#include "kro_game/commands/challenge.hpp"
#include "kro_game/frontend/live_requests.hpp"
#include "kro_settings/file.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/tgq_writer.hpp"
#include "program.hpp"
#include "kro_testkit/device_guard.hpp"

namespace {

using namespace kro_game;
using namespace kro_game::live;
using kro_game_test::ScopedEnv;
using kro_game_test::TempDir;
using kro_plix::HostCommand;
using Kind = kro_plix::HostCommand::Kind;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
namespace fs = std::filesystem;

// ---- --keys

TEST(LiveKeys, ParsesSortsAndRefuses) {
    // Sorting goes by time only and keeps the written order of equal times, so Enter stays before
    // ArrowDown at 1.0. Spaces around an entry are dropped, and short names become key code names.
    const auto keys = parse_keys("1:enter, 1:down,0.5:up");
    ASSERT_TRUE(keys);
    const std::vector<TimedKey> want{{0.5, "ArrowUp"}, {1.0, "Enter"}, {1.0, "ArrowDown"}};
    EXPECT_EQ(*keys, want);

    const auto f12 = parse_keys("2:F12");
    ASSERT_TRUE(f12);
    EXPECT_EQ(*f12, (std::vector<TimedKey>{{2.0, "F12"}}));
    // Empty entries are skipped, so this is an empty list and no error. The fallback holds a key
    // so that a refusal could not pass for that empty list.
    EXPECT_EQ(parse_keys(",,").value_or(std::vector<TimedKey>{{9, "x"}}), std::vector<TimedKey>{});
    EXPECT_EQ(parse_keys(" 3 : Esc ").value_or(std::vector<TimedKey>{}), (std::vector<TimedKey>{{3.0, "Escape"}}));

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"enter", "--keys: enter is not SECS:KEY"},
        {"1:enter,soon:up", "--keys: bad time soon"},
        {"1:p", "--keys: unknown key p"},
        {"1:", "--keys: unknown key "},
        // Not finite: such a key would never come due, or always be due.
        {"inf:enter", "--keys: bad time inf"},
        {"nan:enter", "--keys: bad time nan"},
        {"1e999:enter", "--keys: bad time 1e999"},
    };
    // One bad entry refuses the whole list, as the second case shows with a good entry before the
    // bad one. The message quotes only the part that was wrong.
    for (const Case& c : cases) {
        const auto parsed = parse_keys(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().to_string(), c.error) << c.text;
        EXPECT_EQ(fmt::format("{}", parsed.error()), c.error);
    }
}

// ---- the tick loop

TEST(LiveTickLoop, RunsAtMostThreeTicksAndDropsTheRest) {
    TickLoop loop;
    const TimePoint t0{};
    loop.restart(t0);
    int ticks = 0;
    // A period is about 41.67 ms, so one second holds 24 ticks. Three run and the remaining time
    // is dropped; without the cap a stall would be followed by a burst of ticks.
    EXPECT_EQ(loop.advance(t0 + std::chrono::seconds(1), [&] { return ++ticks, true; }), 3);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(loop.owed, nanoseconds{0});

    // 50 ms: one tick, the rest owed for the next redraw.
    const TimePoint t1 = t0 + std::chrono::seconds(1) + milliseconds(50);
    EXPECT_EQ(loop.advance(t1, [&] { return ++ticks, true; }), 1);
    // 50 ms less one period leaves about 8.33 ms, which counts towards the next tick.
    EXPECT_EQ(loop.owed, milliseconds(50) - TICK_PERIOD);

    // A tick that starts a movie ends the run; a whole period left over is
    // dropped, less is kept.
    loop.restart(t1);
    // Returning false stops the run after this tick. Of 100 ms some 58.3 are left, more than a
    // period, so they are dropped; of the 60 ms below some 18.3 are left and kept.
    EXPECT_EQ(loop.advance(t1 + milliseconds(100), [&] { return false; }), 1);
    EXPECT_EQ(loop.owed, nanoseconds{0});
    loop.restart(t1);
    EXPECT_EQ(loop.advance(t1 + milliseconds(60), [&] { return false; }), 1);
    EXPECT_EQ(loop.owed, milliseconds(60) - TICK_PERIOD);
}

// ---- small rules

TEST(LiveRules, ShotPaths) {
    // Without a given path every picture is numbered from 0. With one, the first picture takes the
    // path as it stands and the later ones get their number before the extension, in the same
    // folder.
    EXPECT_EQ(shot_path(std::nullopt, 0), fs::path("frontend-0.png"));
    EXPECT_EQ(shot_path(std::nullopt, 2), fs::path("frontend-2.png"));
    EXPECT_EQ(shot_path(fs::path("shot.png"), 0), fs::path("shot.png"));
    EXPECT_EQ(shot_path(fs::path("shot.png"), 1), fs::path("shot-1.png"));
    EXPECT_EQ(shot_path(fs::path("out/shot.png"), 2), fs::path("out/shot-2.png"));
    // A path without an extension gets .png along with the number.
    EXPECT_EQ(shot_path(fs::path("shot"), 1), fs::path("shot-1.png"));
}

TEST(LiveRules, CutsceneEndStretchesBySegments) {
    // Start, end and speed: the 2 seconds from 2 to 4 take 4 at half speed, which adds 2 and moves
    // the end from 10 to 12.
    const cutscene::SlowMotion half{2.0, 4.0, 0.5};
    EXPECT_DOUBLE_EQ(cutscene_end(10.0, std::span(&half, 1)), 12.0);
    EXPECT_DOUBLE_EQ(cutscene_end(10.0, {}), 10.0);
    // A segment past the end counts only up to the length; one without an
    // end runs to the length.
    const cutscene::SlowMotion late{8.0, 20.0, 0.5};
    // Only 8 to 10 lies inside the length, so 2 seconds are added rather than 12.
    EXPECT_DOUBLE_EQ(cutscene_end(10.0, std::span(&late, 1)), 12.0);
    const cutscene::SlowMotion open{6.0, std::nan(""), 0.5};
    // NaN as the end means open: 6 to 10 is 4 seconds at half speed, which gives 14.
    EXPECT_DOUBLE_EQ(cutscene_end(10.0, std::span(&open, 1)), 14.0);
}

TEST(LiveRules, SubtitleTriggers) {
    using kro_formats::name_hash;
    // What follows CS_SUBT_ is put after ENG_CS_ and hashed; the flag is true to show the line and
    // false to take it away.
    EXPECT_EQ(subtitle_of("CS_SUBT_"), (Subtitle{name_hash("ENG_CS_"), true}));
    EXPECT_EQ(subtitle_of("CS_SUBT_12"), (Subtitle{name_hash("ENG_CS_12"), true}));
    EXPECT_EQ(subtitle_of("CS_SUBT_12_END"), (Subtitle{name_hash("ENG_CS_12"), false}));
    EXPECT_EQ(subtitle_of("CS_SUBT__END"), (Subtitle{name_hash("ENG_CS_"), false}));
    // The underscore before END belongs to the prefix here, so no _END suffix is left and this
    // shows a line called END. One underscore more, as in the case above, makes it a hide.
    EXPECT_EQ(subtitle_of("CS_SUBT_END"), (Subtitle{name_hash("ENG_CS_END"), true}));
    EXPECT_FALSE(subtitle_of("ON_AUDIO_WHOOSH"));
    // The prefix is matched with its case.
    EXPECT_FALSE(subtitle_of("cs_subt_12"));
}

TEST(LiveRules, StretchOnlyForExactlyOne) {
    EXPECT_TRUE(stretch_screen("1"));
    EXPECT_FALSE(stretch_screen("1 "));
    EXPECT_FALSE(stretch_screen("true"));
    EXPECT_FALSE(stretch_screen(nullptr));
}

TEST(LiveRules, PadButtonsBecomeTheRawRecord) {
    // The flat flags are split over three arrays: 9 lands in c[1], so c begins at 8, and 13 lands
    // in m[3], so m begins at 10. The flag at 15 has no place and must be dropped without writing
    // past the record.
    std::array<bool, 16> b{};
    b[4] = true;   // select
    b[9] = true;   // c1
    b[13] = true;  // m3
    b[15] = true;  // beyond the record
    const kro_plix::RawInput r = raw_input(b);
    EXPECT_EQ(r.a[4], 1);
    EXPECT_EQ(r.a[0], 0);
    EXPECT_EQ(r.c[1], 1);
    EXPECT_EQ(r.m[3], 1);
}

// ---- sound level requests

TEST(SoundRequests, LevelsAndReadBack) {
    struct Case {
        const char* what;
        std::vector<LevelRequest> requests;
        kro_settings::Sound before;
        bool changed;
        float speech, effects, music;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The order is master, music, effects, speech, while the request kinds are 1 for speech, 2 for
    // effects and 3 for music. The values differ so that a mix-up between them would show.
    const kro_settings::Sound mid{1.0f, 0.4f, 0.3f, 0.7f};
    const Case cases[] = {
        {"two speech requests", {{1, 0.5f}, {1, 0.7f}}, mid, true, 0.7f, 0.3f, 0.4f},
        {"above one", {{2, 1.5f}}, mid, true, 0.7f, 1.0f, 0.4f},
        {"below zero", {{3, -0.2f}}, mid, true, 0.7f, 0.3f, 0.0f},
        {"not a number", {{1, nan}}, mid, true, 1.0f, 0.3f, 0.4f},
        {"infinity", {{2, -inf}}, mid, true, 0.7f, 1.0f, 0.4f},
        {"same value", {{1, 0.7f}}, mid, false, 0.7f, 0.3f, 0.4f},
        {"speech and music", {{1, 0.1f}, {3, 0.2f}}, mid, true, 0.1f, 0.3f, 0.2f},
        {"other kinds", {{0, 0.1f}, {4, 0.2f}}, mid, false, 0.7f, 0.3f, 0.4f},
    };
    for (const Case& c : cases) {
        kro_settings::Sound levels = c.before;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> globals;
        // The first case ends at the 0.7 it began with and still counts as changed, because the
        // step to 0.5 on the way was a change. Finite values are clamped to 0 to 1, while NaN and
        // both infinities are meant to end as 1; kinds 0 and 4 touch nothing.
        const bool changed = apply_sound_requests(c.requests, levels, [&](std::uint32_t h, std::uint32_t v) {
            globals.emplace_back(h, v);
        });
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_EQ(levels.speech, c.speech) << c.what;
        EXPECT_EQ(levels.effects, c.effects) << c.what;
        EXPECT_EQ(levels.music, c.music) << c.what;
        EXPECT_EQ(levels.master, 1.0f) << c.what;
        // Requests for one or two of the three kinds are settings, so nothing is written back to
        // the globals.
        EXPECT_TRUE(globals.empty()) << c.what;
    }

    // One request of each kind reads the levels back into the globals.
    kro_settings::Sound levels{1.0f, 0.25f, 1.5f, 0.75f};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> globals;
    const std::vector<LevelRequest> all{{3, 0.0f}, {1, 0.0f}, {2, 0.0f}};
    // With all three kinds present the requested values are ignored, nothing counts as changed,
    // and the globals are written as speech, effects, music whatever the order of the requests.
    // Levels travel as the bit patterns of their floats, and 1.5 is clamped to 1.0 on the way out.
    EXPECT_FALSE(apply_sound_requests(all, levels, [&](std::uint32_t h, std::uint32_t v) { globals.emplace_back(h, v); }));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want{
        {SPEECH_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(0.75f)},
        {EFFECTS_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(1.0f)},
        {MUSIC_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(0.25f)}};
    EXPECT_EQ(globals, want);
    EXPECT_EQ(levels.effects, 1.5f);  // the stored level is left as it is
}

// ---- speech requests and a tick's summary

TEST(SpeechRequests, KeepsTheThreeKindsInOrder) {
    const std::vector<HostCommand> run{
        {Kind::ResultsSpeech, {1, 2, 3}, {}}, {Kind::CutSceneSpeech, {4, 5, 0}, {}},
        {Kind::Pause, {1, 0, 0}, {}},         {Kind::ChallengeSpeech, {6, 0, 0}, {}},
        {Kind::ResultsSpeech, {1, 2, 3}, {}}, {Kind::FrontendSpeech, {7, 8, 9}, {}}};
    SpeechRequests it(run);
    std::vector<HostCommand> got;
    while (auto c = it.next()) got.push_back(*c);
    // The cutscene speech and the pause are passed over. run[4] equals run[0] and is still kept,
    // since a repeated request is a request of its own.
    const std::vector<HostCommand> want{run[0], run[3], run[4], run[5]};
    EXPECT_EQ(got, want);
    EXPECT_FALSE(it.next());  // stays at the end
    EXPECT_TRUE(speech_requests({}).empty());
    // These two are the cutscene speech and the pause, so nothing remains.
    EXPECT_TRUE(speech_requests(std::span(run).subspan(1, 2)).empty());
}

TEST(TickRequests, LastMovieAndLastValidDisplay) {
    const std::vector<HostCommand> run{
        {Kind::PlayMovie, {1, 0, 0}, "movies/a.tgq"}, {Kind::ChangeDisplay, {1, 0, 0}, {}},
        {Kind::PlayMovie, {0, 0, 0}, "movies/b.tgq"}, {Kind::ChangeDisplay, {7, 0, 0}, {}},
        {Kind::AudioVolume, {2, std::bit_cast<std::uint32_t>(0.5f), 0}, {}},
        {Kind::DeInitMatch, {}, {}},                  {Kind::InitMatch, {}, {}},
        {Kind::CutSceneSpeech, {1, 2, 0}, {}}};
    // The 4 is the length of the display list. Index 7 is ignored instead of replacing the valid 1
    // before it, while for movies the last one wins together with its own skip flag, here 0.
    const TickRequests t = tick_requests(run, 4);
    ASSERT_TRUE(t.movie);
    EXPECT_EQ(t.movie->first, "movies/b.tgq");
    EXPECT_FALSE(t.movie->second);
    EXPECT_EQ(t.display, 1u);  // index 7 lies beyond the list
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.levels[0].kind, 2);
    EXPECT_EQ(t.levels[0].value, 0.5f);
    // Both are plain flags, so their order within the tick is not kept.
    EXPECT_TRUE(t.init_match && t.deinit_match);
    // Speech for a cutscene neither starts one nor counts among the speech requests.
    EXPECT_FALSE(t.cutscene);
    EXPECT_TRUE(t.speech.empty());
}

// ---- settings saves

TEST(SettingsSaver, ASliderSavesAFewTimesASecondAndTheLastValueLands) {
    std::vector<SettingsSaver::Change> saved;
    SettingsSaver saver([&](const SettingsSaver::Change& c) -> std::expected<void, std::string> {
        saved.push_back(c);
        return {};
    });
    const TimePoint t0{};
    // One request every tick for two seconds.
    for (int i = 0; i < 48; ++i) {
        kro_settings::Sound s;
        s.music = static_cast<float>(i) / 48.0f;
        // The 48 requests are one period apart and so span just under two seconds. Between 2 and 9
        // saves means that changes are gathered, yet do not wait for the flush.
        saver.levels(s, t0 + TICK_PERIOD * i);
    }
    EXPECT_GE(saved.size(), 2u);
    EXPECT_LE(saved.size(), 9u);
    // Writes what is still waiting; without it the slider's last value, 47/48, could be lost at
    // the end of a run.
    saver.flush();
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(saved.back().levels);
    EXPECT_EQ(saved.back().levels->music, 47.0f / 48.0f);
    const std::size_t n = saved.size();
    saver.flush();
    EXPECT_EQ(saved.size(), n);  // nothing left to save
}

// ---- the application against a fake window side

struct FakeView final : LiveView {
    std::array<std::uint32_t, 2> surface{640, 480};
    int draws = 0, movie_draws = 0, presents = 0;
    // Set to false to play a surface that has no frame to give.
    bool give_texture = true;
    // Filled by play_cutscene() and emptied by drop_cutscene(); tests move its elapsed time by
    // hand.
    std::optional<CutsceneClock> clock;
    std::vector<std::string> triggers;
    std::vector<std::string> cutscenes;
    std::vector<std::array<std::uint32_t, 2>> display_sizes;
    std::optional<FeMatchView> match;  // the last draw's
    std::vector<double> match_ticks;
    int match_drops = 0;

    std::array<std::uint32_t, 2> size() const override { return surface; }
    void resize(std::uint32_t w, std::uint32_t h) override { surface = {w, h}; }
    std::vector<DisplayMode> display_modes(kro_settings::WindowMode) const override {
        return standard_display_modes(surface[0], surface[1]);
    }
    void apply_display_size(std::uint32_t w, std::uint32_t h, kro_settings::WindowMode) override {
        // Only noted: the surface keeps its size until resize() is called.
        display_sizes.push_back({w, h});
    }
    void set_title(const std::string&) override {}
    bool acquire() override { return give_texture; }
    void draw_front_end(const kro_plix::ScreenFrame&, const kro_plix::FrontEnd&, kro_frontend::Disc&,
                        const FeFrameInputs& inputs) override {
        ++draws;
        // Copied, so that a test can look at it after the draw, and emptied by a draw without a
        // match. The pointers inside still lead to the app's own match.
        match = inputs.match ? std::optional(*inputs.match) : std::nullopt;
    }
    void tick_match(const kro_sim::World&, double t) override { match_ticks.push_back(t); }
    void drop_match() override { ++match_drops; }
    std::array<double, 2> camera_dir() const override { return {0.0, 1.0}; }
    void draw_movie(std::optional<std::array<std::uint32_t, 2>>, const std::optional<FeHost::MoviePicture>&) override {
        ++movie_draws;
    }
    std::expected<std::vector<std::uint8_t>, std::string> read_back() override {
        // Every byte is 7, the alpha too, so an opaque saved picture proves that the app sets the
        // alpha itself.
        return std::vector<std::uint8_t>(std::size_t{surface[0]} * surface[1] * 4, 7);
    }
    void present() override { ++presents; }
    bool play_cutscene(std::string_view name, const cutscene::TeamPair&, const cutscene::CutsceneCast&) override {
        cutscenes.emplace_back(name);
        // Starts at 0 and ends at 12 seconds, the end that the cutscene tests approach from below.
        clock = CutsceneClock{0.0, 12.0};
        return true;
    }
    std::optional<CutsceneClock> cutscene() override { return clock; }
    // Hands the names over and leaves the list empty, so that a trigger is seen by one tick only.
    std::vector<std::string> cutscene_triggers() override { return std::exchange(triggers, {}); }
    void drop_cutscene() override { clock.reset(); }
};

// 50 pictures: two seconds of the disc's movie.
std::vector<std::uint8_t> long_movie() {
    std::vector<std::uint8_t> out;
    // A chunk is a four-letter tag, a little-endian size that counts the 8 header bytes, and the
    // payload. The opening chunk with 4 bytes has the size 12, stored as 0C 00 00 00; the empty
    // closing one has 8.
    auto chunk = [&](const char* tag, const std::vector<std::uint8_t>& payload) {
        out.insert(out.end(), tag, tag + 4);
        const auto size = static_cast<std::uint32_t>(payload.size() + 8);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    chunk("SCHl", {0, 0, 0, 0});
    for (int p = 0; p < 50; ++p) {
        kro_testkit::TgqWriter w;
        // Six blocks fill one 16 by 16 picture, which keeps the file small while the movie still
        // has its full length.
        for (int b = 0; b < 4; ++b) w.dc_block(false, b == 0 ? 20 : 0);
        w.dc_block(true, 0).dc_block(true, 0);
        chunk("pIQT", w.picture(16, 16, 16));
    }
    chunk("SCEl", {});
    return out;
}

// Sets up a disc on file, a clock and a list of saved changes for a LiveApp. A test holds the app
// itself, and the clock and the saver inside it point back to the fixture, so the app has to be
// gone before the fixture is.
class Live : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [path, bytes] : kro_testkit::synthetic_front_end())
            kro_game_test::write_bytes(tmp_.path / "data" / path, bytes);
        kro_game_test::write_bytes(tmp_.path / "data/root/movies/intro.tgq", long_movie());
        auto data = kro_assets::GameData::open(tmp_.path / "data");
        ASSERT_TRUE(data);
        data_.emplace(std::move(*data));
    }

    // Builds the app the way the tests need it. Without attach it has no view yet, for the run
    // that hands one over itself.
    std::unique_ptr<LiveApp> make(LiveOptions options = {}, std::optional<kro_frontend::Layouts> layouts = {},
                                  bool attach = true) {
        auto session = kro_frontend::open_session(*data_, {}, std::nullopt, std::nullopt);
        EXPECT_TRUE(session) << session.error();
        auto disc = std::make_shared<kro_frontend::Disc>(*data_, kro_frontend::Catalogue{}, std::nullopt);
        // The session and the app have to share one disc, or pictures loaded or dropped through
        // one would not be seen through the other.
        session->front_end.disc = disc;
        auto app = std::make_unique<LiveApp>(*data_, std::move(*session), disc, std::move(layouts), std::move(options),
                                             [this] { return now_; });
        // Replaces the saver, so that changes are collected here and no settings file is written.
        app->settings = SettingsSaver([this](const SettingsSaver::Change& c) -> std::expected<void, std::string> {
            changes_.push_back(c);
            return {};
        });
        if (attach) app->attach(view());
        return app;
    }

    std::unique_ptr<FakeView> view() {
        auto v = std::make_unique<FakeView>();
        // The app takes the view over, so this pointer is good only while that app lives. A second
        // call points it at the newer view.
        view_ = v.get();
        return v;
    }

    TempDir tmp_;
    std::optional<kro_assets::GameData> data_;
    // Starts away from zero, so that code which took the clock's own zero for the start of the run
    // would fail.
    TimePoint now_{std::chrono::seconds(100)};
    FakeView* view_ = nullptr;
    std::vector<SettingsSaver::Change> changes_;
};

TEST_F(Live, AStallRunsThreeTicksAndOwesNothing) {
    auto app = make();
    // Time counts from the attach, which make() did at 100 seconds, so the first redraw sees one
    // second: 24 ticks' worth, of which three run.
    now_ += std::chrono::seconds(1);
    EXPECT_FALSE(app->redraw());
    EXPECT_EQ(app->tick_count, 3u);
    EXPECT_EQ(app->loop.owed, nanoseconds{0});
    EXPECT_EQ(view_->draws, 1);
    EXPECT_EQ(view_->presents, 1);
    now_ += milliseconds(50);
    app->redraw();
    EXPECT_EQ(app->tick_count, 4u);
    EXPECT_EQ(app->loop.owed, milliseconds(50) - TICK_PERIOD);
}

TEST_F(Live, TimedKeysAndQuitWithTheLastFrameSaved) {
    LiveOptions o;
    o.keys = *parse_keys("1:enter,2:F12");
    o.quit_at = 3.0;
    o.out = tmp_.path / "shot.png";
    auto app = make(o);
    std::vector<fs::path> written;
    // Takes the place of the file writer: it decodes the picture on the spot and notes only the
    // path.
    app->write_png = [&](const fs::path& p, std::span<const std::uint8_t> png) -> std::expected<void, std::string> {
        const auto picture = kro_formats::png::decode_rgba(png, {.max_pixels = 1u << 24});
        EXPECT_TRUE(picture.has_value());
        if (picture) {
            const auto [w, h] = view_->size();
            EXPECT_EQ(picture->width, w);
            EXPECT_EQ(picture->height, h);
            // The view gave 7 for every alpha byte, so a single one left unforced is counted here.
            std::size_t see_through = 0;  // alpha is forced to 255
            for (std::size_t i = 3; i < picture->rgba.size(); i += 4) see_through += picture->rgba[i] != 255;
            EXPECT_EQ(see_through, 0u);
        }
        written.push_back(p);
        return {};
    };
    now_ += milliseconds(1000);
    EXPECT_FALSE(app->redraw());
    // Enter fell due at exactly 1.0 and is used up; F12 at 2.0 still waits.
    EXPECT_TRUE(app->timed_keys.size() == 1);
    now_ += milliseconds(1000);
    EXPECT_FALSE(app->redraw());
    // One millisecond before the end the run must go on; the next step reaches 3.0 exactly and
    // stops it.
    now_ += milliseconds(999);
    EXPECT_FALSE(app->redraw());
    now_ += milliseconds(1);
    EXPECT_TRUE(app->redraw());
    // F12 took the plain name, so the frame saved on quitting is the second one and gets the
    // number 1.
    const std::vector<fs::path> want{tmp_.path / "shot.png", tmp_.path / "shot-1.png"};
    EXPECT_EQ(written, want);
}

TEST_F(Live, AFrameThatCannotBeSavedIsToldAndPlayGoesOn) {
    LiveOptions o;
    o.keys = *parse_keys("1:F12");
    o.out = tmp_.path / "shot.png";
    // A pipe without a reader blocks whoever opens it for writing. The app has to notice that the
    // path is no regular file, or the run would hang here.
    ASSERT_EQ(mkfifo(o.out->c_str(), 0600), 0);
    auto app = make(o);
    ::testing::internal::CaptureStderr();
    now_ += milliseconds(1000);
    EXPECT_FALSE(app->redraw());
    const std::uint64_t ticks = app->tick_count;
    now_ += milliseconds(500);
    EXPECT_FALSE(app->redraw());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find(fmt::format("screenshot: {}: not a regular file", o.out->string())), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("saved"), std::string::npos) << printed;
    // The failed save must not stop the loop: ticks go on in the next redraw.
    EXPECT_GT(app->tick_count, ticks);
}

// The fixture's clock stands still (a real-time loop would never end): a
// headless run keeps to its own clock, one tick a frame, so the keys, the
// captures and the end fall on the ticks of their times.
TEST_F(Live, AHeadlessRunKeepsToTicksWhateverTheMachinesPace) {
    const TimePoint start{std::chrono::seconds(5)};
    // Frame n stands at n/24 of a second, rounded up to a whole nanosecond: 1/24 is 41,666,666.67
    // ns and becomes 41,666,667. Rounding up keeps a frame from landing just before its tick or
    // the time of a key.
    for (const auto& [frame, ns] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
             {0, 0}, {1, 41'666'667}, {2, 83'333'334}, {3, 125'000'000}, {24, 1'000'000'000}, {73, 3'041'666'667}})
        EXPECT_EQ(fixed_clock_time(start, frame) - start, nanoseconds(ns)) << frame;

    LiveOptions o;
    o.keys = *parse_keys("0.5:F12,1:enter,2:F12");
    o.quit_at = 3.0;
    o.out = tmp_.path / "shot.png";
    auto app = make(o, {}, false);
    std::vector<std::uint64_t> shot_ticks;
    app->write_png = [&](const fs::path&, std::span<const std::uint8_t>) -> std::expected<void, std::string> {
        shot_ticks.push_back(app->tick_count);
        return {};
    };
    // The run attaches the view and keeps its own time, so now_ is never moved here.
    run_on_fixed_clock(*app, view());
    EXPECT_EQ(app->tick_count, 72u);
    // 24 ticks a second put the two F12 keys at 12 and 48, and the frame saved at the end at 72.
    EXPECT_EQ(shot_ticks, (std::vector<std::uint64_t>{12, 48, 72}));
    EXPECT_TRUE(app->timed_keys.empty());
    // Frame 0 is drawn before any tick has run, which makes one draw more than there are ticks.
    EXPECT_EQ(view_->draws, 73);  // frames 0 to 72
}

TEST_F(Live, TheSurfaceGivingNoFrameIsNotDrawnAndTheTicksStillRun) {
    auto app = make();
    view_->give_texture = false;
    now_ += milliseconds(100);
    app->redraw();
    EXPECT_EQ(view_->draws, 0);
    // 100 ms hold two periods and leave about 16.7 ms, whether or not there was a frame to draw
    // on.
    EXPECT_EQ(app->tick_count, 2u);
    EXPECT_EQ(app->surface_failures, 1u);
    view_->give_texture = true;
    app->redraw();
    // One good frame sets the count back, so it measures failures in a row.
    EXPECT_EQ(app->surface_failures, 0u);
}

TEST_F(Live, ADisplayChangeResizesAndSavesTheSettings) {
    auto app = make();
    // The list of display modes has to be there before an index can be asked for, so one tick runs
    // first.
    app->tick();
    kro_plix::FrontEnd& fe = app->session.front_end;
    ASSERT_FALSE(fe.display_modes.empty());
    const kro_plix::DisplayMode first = fe.display_modes[0];
    fe.host_commands.push_back({Kind::ChangeDisplay, {0, 0, 0}, {}});
    // An index past the list is ignored and does not cancel the valid request before it.
    fe.host_commands.push_back({Kind::ChangeDisplay, {999, 0, 0}, {}});
    app->tick();
    ASSERT_EQ(view_->display_sizes.size(), 1u);
    EXPECT_EQ(view_->display_sizes[0], (std::array<std::uint32_t, 2>{first.width, first.height}));
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0].display, (std::array<std::uint32_t, 2>{first.width, first.height}));
    // A change carries only what was altered, so saving a display size leaves the stored levels
    // alone.
    EXPECT_FALSE(changes_[0].levels);
    // Requests are handled once.
    app->tick();
    EXPECT_EQ(view_->display_sizes.size(), 1u);
}

TEST_F(Live, ADisplayChangeRewritesTheSettingsFile) {
    const fs::path file = tmp_.path / "settings.ron";
    // Sends the saver's own writer to the temporary folder; this test uses that writer instead of
    // the fixture's list.
    ScopedEnv env("KRO_SETTINGS", file.string().c_str());
    SettingsSaver saver;
    // The first change is written at once, as the file is read back without a flush.
    saver.display(800, 600, TimePoint{});
    const auto read = kro_settings::read_settings(file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->display.width, 800u);
    EXPECT_EQ(read->display.height, 600u);
}

TEST_F(Live, VolumeRequestsChangeTheLevels) {
    LiveOptions o;
    // Kind 3 in the request below is music. Its step from 0.5 to 0.25 has to reach both the
    // running levels and the saver.
    o.levels = {1.0f, 0.5f, 0.5f, 0.5f};
    auto app = make(o);
    kro_plix::FrontEnd& fe = app->session.front_end;
    fe.host_commands.push_back({Kind::AudioVolume, {3, std::bit_cast<std::uint32_t>(0.25f), 0}, {}});
    app->tick();
    EXPECT_EQ(app->options.levels.music, 0.25f);
    ASSERT_EQ(changes_.size(), 1u);
    ASSERT_TRUE(changes_[0].levels);
    EXPECT_EQ(changes_[0].levels->music, 0.25f);
}

TEST_F(Live, ADiscMoviePlaysInPlaceAndEnds) {
    auto app = make();
    ::testing::internal::CaptureStderr();
    app->session.front_end.host_commands.push_back({Kind::PlayMovie, {1, 0, 0}, "root\\movies\\intro.tgq"});
    // One period lets a single tick run, which takes the request and starts the movie. Its
    // backslashes are turned into the disc's own path, as the printed line shows.
    now_ += TICK_PERIOD;
    app->redraw();
    ASSERT_TRUE(app->movie);
    const std::uint64_t ticks = app->tick_count;
    now_ += milliseconds(1000);
    app->redraw();
    EXPECT_EQ(app->tick_count, ticks);  // no ticks while a movie plays
    EXPECT_EQ(view_->movie_draws, 1);
    // Two seconds after the start the 50 pictures are over, so this redraw ends the movie. The
    // time spent in it must not turn into ticks.
    now_ += milliseconds(1000);
    app->redraw();
    EXPECT_FALSE(app->movie);
    // No burst of catch-up ticks after the movie.
    EXPECT_EQ(app->tick_count, ticks);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("playing root\\movies\\intro.tgq: root/movies/intro.tgq (2.0 s, any key skips)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("root\\movies\\intro.tgq ended\n"), std::string::npos) << err;
}

TEST_F(Live, AMovieThatMayNotBeSkippedRunsToItsEnd) {
    auto app = make();
    ::testing::internal::CaptureStderr();
    // False means that it may not be skipped, and the printed line then leaves out the hint about
    // keys.
    app->start_movie("root/movies/intro.tgq", false);
    KeyInput k{std::string("Escape"), true, false};
    app->key(k);
    now_ += milliseconds(500);
    app->redraw();
    EXPECT_TRUE(app->movie);
    // The key press is noted all the same; it is the redraw that does not act on it.
    EXPECT_TRUE(app->skip_movie);
    // A movie that is not on the disc is reported and the run goes on.
    app->start_movie("root/movies/none.tgq", true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(2.0 s)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("movie root/movies/none.tgq: "), std::string::npos) << err;
}

TEST_F(Live, SubtitleTriggersReachEveryLayerOfTheScreen) {
    auto app = make();
    // The screen has to be up before its layers can be compared; current is dereferenced further
    // down.
    app->tick();
    app->tick();
    std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>> sent;
    // Stands in for sending to the script machine, so that the events can be compared word by
    // word.
    app->send_layer = [&](std::size_t layer, std::span<const std::uint32_t> v) -> kro_plix::VmResult<std::uint32_t> {
        sent.emplace_back(layer, std::vector<std::uint32_t>(v.begin(), v.end()));
        return 0;
    };
    // Cutscene number 3 is feintro. Starting it sends the screen nothing.
    app->session.front_end.host_commands.push_back({Kind::PlayCutScene, {3, 0, 0}, {}});
    app->tick();
    EXPECT_EQ(view_->cutscenes, std::vector<std::string>{"feintro"});
    EXPECT_TRUE(app->cutscene_playing);
    EXPECT_TRUE(sent.empty());

    // Only the second name is a subtitle trigger. With one event for each layer, the count below
    // also proves that the first sent nothing.
    view_->triggers = {"ON_AUDIO_X", "CS_SUBT_12"};
    app->tick();
    const auto& screen = app->session.screens.instances[*app->session.screens.current];
    ASSERT_TRUE(screen);
    ASSERT_EQ(sent.size(), screen->layers.size());
    // The event, the hash of the line's name, and 1 to show it.
    const std::vector<std::uint32_t> show{SUBTITLE_EVENT, kro_formats::name_hash("ENG_CS_12"), 1};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, screen->layers[i]);
        EXPECT_EQ(sent[i].second, show);
    }

    // The cutscene ends at its stretched end; the screen is told.
    sent.clear();
    view_->clock->elapsed = 11.9;
    app->tick();
    EXPECT_TRUE(app->cutscene_playing);
    // Reaching the end exactly is enough: 11.9 of 12 still plays, 12.0 is over.
    view_->clock->elapsed = 12.0;
    app->tick();
    EXPECT_FALSE(app->cutscene_playing);
    EXPECT_FALSE(view_->clock);
    ASSERT_EQ(sent.size(), screen->layers.size());
    EXPECT_EQ(sent[0].second, std::vector<std::uint32_t>{CUTSCENE_ENDED_EVENT});
}

TEST_F(Live, KeysDuringACutsceneSkipIt) {
    auto app = make();
    app->session.front_end.host_commands.push_back({Kind::PlayCutScene, {0, 0, 0}, {}});
    app->tick();
    ASSERT_TRUE(app->cutscene_playing);
    app->key(KeyInput{std::string("Enter"), true, true});  // a repeat does nothing
    EXPECT_FALSE(app->skip_cutscene);
    app->key(KeyInput{std::string("Enter"), true, false});
    EXPECT_TRUE(app->skip_cutscene);
    // The key that skips is used up by the cutscene and must not also press the menu's select
    // button.
    EXPECT_FALSE(app->keys_held[4]);
    // The key only sets the flag; the cutscene is taken down by the next tick.
    app->tick();
    EXPECT_FALSE(app->cutscene_playing);
}

TEST_F(Live, HeldKeysAndTimedButtonsReachThePad) {
    auto app = make();
    app->key(KeyInput{std::string("ArrowDown"), true, false});
    EXPECT_TRUE(app->keys_held[1]);
    // A timed button is down for one tick and is then cleared, while the held arrow stays down
    // beside it.
    app->pending_button = 4;
    app->tick();
    EXPECT_FALSE(app->pending_button);
    EXPECT_EQ(app->session.front_end.key_state.raw[0].a[1], 1);
    EXPECT_EQ(app->session.front_end.key_state.raw[0].a[4], 1);
    app->key(KeyInput{std::string("ArrowDown"), false, false});
    app->tick();
    EXPECT_EQ(app->session.front_end.key_state.raw[0].a[1], 0);
    EXPECT_EQ(app->session.front_end.key_state.raw[0].a[4], 0);

    // A key pressed and let go between two ticks is pressed for the next
    // tick only; a repeat alone presses nothing.
    app->key(KeyInput{std::string("Escape"), true, false});
    app->key(KeyInput{std::string("Escape"), false, false});
    // The key is no longer held, so it is a separate note of the press that carries it into the
    // next tick.
    EXPECT_FALSE(app->keys_held[7]);
    app->tick();
    EXPECT_EQ(app->session.front_end.key_state.raw[0].a[7], 1);
    app->tick();
    EXPECT_EQ(app->session.front_end.key_state.raw[0].a[7], 0);
    // A repeat belongs to a press that was already counted, so it leaves no such note, even when
    // the release follows at once.
    app->key(KeyInput{std::string("Escape"), true, true});
    app->key(KeyInput{std::string("Escape"), false, false});
    app->tick();
    EXPECT_EQ(app->session.front_end.key_state.raw[0].a[7], 0);
}

TEST_F(Live, ARunningMatchReachesTheHostsMatchViewAndIsDroppedWithTheMatch) {
    auto app = make();
    now_ += milliseconds(10);
    app->redraw();
    EXPECT_FALSE(view_->match) << "no match, no match view";

    app->fe_match.emplace();
    app->fe_match->match_time = 10.0;
    app->fe_match->pass_outcomes = {3, 1};
    // With the 10 ms from before, 30 ms are owed, less than a period of about 41.67 ms. The draw
    // factor is that share, about 0.72, and the match time grows by 0.72 / 24 to about 10.03.
    now_ += milliseconds(20);  // still less than a tick owed: nothing runs
    app->redraw();
    ASSERT_TRUE(view_->match);
    const FeMatchView& m = *view_->match;
    ASSERT_EQ(app->loop.owed, milliseconds(30));
    const double owed = 30e6 / 41'666'666.0;
    // The view gets the app's own world and request, not copies, so it may look at them only while
    // the match lives.
    EXPECT_EQ(m.world, &app->fe_match->world);
    EXPECT_EQ(m.request, &app->fe_match->request);
    EXPECT_NEAR(m.factor, owed, 1e-6);
    EXPECT_NEAR(m.time, 10.0 + owed / 24.0, 1e-9);
    EXPECT_FLOAT_EQ(m.fade, 0.0f);
    EXPECT_FLOAT_EQ(m.hud_opacity, 1.0f);
    EXPECT_EQ(std::vector<std::uint32_t>(m.pass_outcomes.begin(), m.pass_outcomes.end()),
              (std::vector<std::uint32_t>{3, 1}));

    // In the goal break's hold the picture is faded out and the HUD covered.
    app->fe_match->goal_break.state = 2;
    // State 2 with the kick-off seen is the hold. The factor is then 1 although a part of a tick
    // is owed, so the picture stands still behind the fade.
    app->fe_match->goal_break.kick_off_seen = true;
    now_ += milliseconds(10);
    app->redraw();
    ASSERT_TRUE(view_->match);
    EXPECT_EQ(view_->match->factor, 1.0);
    EXPECT_FLOAT_EQ(view_->match->fade, 1.0f);
    EXPECT_FLOAT_EQ(view_->match->hud_opacity, 0.0f);

    // Ending the match has to tell the view as well, since the view was given pointers into it.
    app->session.front_end.host_commands.push_back({Kind::DeInitMatch, {}, {}});
    app->tick();
    EXPECT_FALSE(app->fe_match);
    EXPECT_EQ(view_->match_drops, 1);
}

TEST_F(Live, AMatchsTeamChosenReportSpeaksTheFirstTeamsLineOnce) {
    auto app = make();
    app->tick();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spoken;
    // Notes the request and the team's index instead of speaking.
    app->speak_team = [&](std::uint32_t request, std::uint32_t team) { spoken.emplace_back(request, team); };
    app->fe_match.emplace();
    app->fe_match->start_screen = 999'999;  // never shown: the world is not stepped
    app->fe_match->request.teams = {"Oyne", "Quell"};
    app->tick();
    EXPECT_TRUE(spoken.empty()) << "no report, no speech";

    app->fe_match->team_chosen = 2;
    app->tick();
    // The report's number and the index of the first team, Oyne; Quell, the second, plays no part.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want{{2, 2}};
    EXPECT_EQ(spoken, want);
    // Cleared when it is taken, which is why the tick after it speaks nothing more.
    EXPECT_FALSE(app->fe_match->team_chosen);
    app->tick();
    EXPECT_EQ(spoken, want) << "the report is taken once";

    // A team outside the table goes as index 0; without sound output the
    // routing itself does nothing.
    app->fe_match->request.teams = {"Atlantis", "Oyne"};
    app->fe_match->team_chosen = 5;
    app->tick();
    EXPECT_EQ(spoken.back(), (std::pair<std::uint32_t, std::uint32_t>{5, 0}));
    auto silent = make();
    ASSERT_TRUE(silent->speak_team);
    // The default routing is there even when no sound was opened, and calling it then has no
    // effect.
    silent->speak_team(2, 3);
    EXPECT_FALSE(silent->sound);
}

// Mended: a challenge started the match's score and commentary, since the
// match takes its challenge number only later.
TEST_F(Live, AChallengeStartsTheChallengesSoundWithTheScriptsNumber) {
    ::testing::internal::CaptureStderr();
    // Offline audio needs no sound device.
    GameSound challenge(*data_, kro_audio::Audio::offline(44100));
    fematch::FeMatch m;
    m.request.music = "Intl";
    m.challenge = kro_sim::Challenge::create(1);
    // The 7 passed here becomes the challenge number, not the 1 the challenge was created with.
    // The score is chal although the request names Intl, and there is no commentary.
    start_fe_match_sound(challenge, *data_, m, 7);
    EXPECT_EQ(challenge.challenge_number, 7u);
    EXPECT_EQ(challenge.match_score_name, "chal");
    EXPECT_FALSE(challenge.commentary);

    GameSound match(*data_, kro_audio::Audio::offline(44100));
    // The same match without its challenge: the 7 is ignored, and the score and the sound folder
    // come from the request.
    m.challenge.reset();
    m.request.sounds = "Audio/Stadium/Own";
    start_fe_match_sound(match, *data_, m, 7);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(match.challenge_number, 0u);
    EXPECT_EQ(match.match_score_name, "Intl");
    ASSERT_TRUE(match.match_sound);
    EXPECT_EQ(match.match_sound->folder, "Audio/Stadium/Own");
}

TEST_F(Live, ALayoutChangeDropsItsPicturesSoChangedFilesAreReadAgain) {
    const fs::path screens = tmp_.path / "screens";
    const fs::path layout = screens / "menu.ron";
    // A failed ASSERT inside a lambda leaves only the lambda, so the test would run on and fail at
    // the first look at the picture.
    const auto picture = [&](const char* name, std::uint32_t side, std::array<std::uint8_t, 4> colour) {
        std::vector<std::uint8_t> pixels;
        for (std::uint32_t i = 0; i < side * side; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
        fs::create_directories(screens / "images");
        ASSERT_TRUE(kro_assets::remaster::write_png(screens / "images" / name, side, side, pixels));
    };
    // One picture replaces that of object 4, one is added, and one added entry has no image, which
    // must not upset the loading or the dropping.
    kro_game_test::write_text(layout, R"((layer: "menu", objects: [(id: 4, image: Some("back.png"))],
        adds: [(name: "logo", image: "logo.png", pos: (10, 20), size: (32, 16)), (name: "none", image: "")]))");
    picture("logo.png", 2, {255, 0, 0, 255});
    picture("back.png", 1, {0, 0, 255, 255});
    // Installed at the start, as the command does.
    auto app = make({}, kro_frontend::Layouts::load(screens, {}, [this] { return now_; }));
    app->layouts->apply(app->session.front_end, *app->disc);
    app->tick();
    kro_frontend::Disc& disc = *app->disc;
    const std::string logo = (screens / "images" / "logo.png").string();
    const std::string back = (screens / "images" / "back.png").string();
    // A layout picture is asked for by the hash of its full path, under a tag of its own.
    const kro_plix::TextureRef ref{kro_formats::name_hash(logo), kro_frontend::TAG_RTMR, 0};
    // Layout pictures are decoded on the workers: the first ask may find nothing.
    const auto size = [&] {
        (void)disc.texture_size(ref);
        // Lets the workers' results come in, so that the second ask has a settled answer.
        disc.finish_cuts();
        return disc.texture_size(ref);
    };
    ASSERT_TRUE(size());
    ASSERT_TRUE(disc.image(logo));
    EXPECT_EQ(disc.image(logo)->texture.width, 2u);
    // A mark in the list of changes; later calls ask only for what came after it.
    const std::size_t seen = disc.changed_images_since(0).second;

    // The picture is changed, then its layout saved again.
    picture("logo.png", 4, {0, 255, 0, 255});
    const auto stamp = fs::last_write_time(layout);
    kro_game_test::write_text(layout, R"((layer: "menu", objects: [(id: 4, image: Some("back.png"))],
        adds: [(name: "logo", image: "logo.png", pos: (12, 20), size: (32, 16)), (name: "none", image: "")]))");
    // Moved on by two seconds, because two writes this close together could carry the same time on
    // a coarse file system and the change would go unseen.
    fs::last_write_time(layout, stamp + std::chrono::seconds(2));
    now_ += milliseconds(100);
    app->tick();
    EXPECT_TRUE(disc.changed_images_since(seen).first.empty()) << "looked at no more than twice a second";
    EXPECT_EQ(disc.image(logo)->texture.width, 2u);

    // 600 ms have passed since the last look, more than the half second between looks.
    now_ += milliseconds(500);
    ::testing::internal::CaptureStderr();
    app->tick();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(size());
    // Both are dropped first; those asked for again follow once decoded.
    const std::vector<std::string> changed = disc.changed_images_since(seen).first;
    ASSERT_GE(changed.size(), 2u);
    // Only the logo's file was changed, yet both are dropped: saving a layout drops the pictures
    // it names, whether or not they differ.
    EXPECT_EQ(std::vector<std::string>(changed.begin(), changed.begin() + 2), (std::vector<std::string>{back, logo}));
    const kro_frontend::DiscImage* read = disc.image(logo);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->texture.width, 4u);
    ASSERT_FALSE(read->texture.levels.empty());
    // The new picture is pure green, so the first pixel has red 0 and green 255.
    EXPECT_EQ(read->texture.levels[0][0], 0);
    EXPECT_EQ(read->texture.levels[0][1], 255);
}

TEST(LiveMatchDraw, ValuesFollowTheGoalBreakPauseCutscenesAndTheEnd) {
    struct Case {
        const char* what;
        std::function<void(fematch::FeMatch&, bool&)> set;
        // True when the draw factor is passed through; otherwise the picture stands still at
        // factor 1.
        bool moves;
        // How much of the HUD's cover shows. In state 1 it falls as 1 - n/18: 9 gives 0.5, 6 gives
        // 2/3, and 30 stops at 0. In state 3 it may pass 1, as 18 gives 1.5.
        float cover;
    };
    const std::vector<Case> cases = {
        {"in play", [](fematch::FeMatch&, bool&) {}, true, 1.0f},
        {"break runs on", [](fematch::FeMatch& m, bool&) { m.goal_break = {1, 9}; }, true, 0.5f},
        {"break ran out", [](fematch::FeMatch& m, bool&) { m.goal_break = {1, 30}; }, true, 0.0f},
        {"break before the kick-off", [](fematch::FeMatch& m, bool&) { m.goal_break = {2, 0}; }, true, 0.0f},
        {"break held", [](fematch::FeMatch& m, bool&) { m.goal_break = {2, 0, 0, true}; }, false, 0.0f},
        {"fading back, unclamped",
         [](fematch::FeMatch& m, bool&) { m.goal_break = {3, 18}; }, false, 1.5f},
        {"cutscene queued in play",
         [](fematch::FeMatch& m, bool&) { m.cutscenes.push_back({}); }, false, 1.0f},
        {"cutscene queued in the break's run",
         [](fematch::FeMatch& m, bool&) {
             m.cutscenes.push_back({});
             // The same queue that stops a match in play does not stop it here: while the break
             // runs on, the picture keeps moving.
             m.goal_break = {1, 6};
         },
         true, 2.0f / 3.0f},
        {"cutscene showing", [](fematch::FeMatch& m, bool&) { m.cutscene_playing = true; }, false, 1.0f},
        {"over", [](fematch::FeMatch& m, bool&) { m.world.over = true; }, false, 1.0f},
        {"paused", [](fematch::FeMatch&, bool& paused) { paused = true; }, false, 1.0f},
        {"challenge ready",
         [](fematch::FeMatch& m, bool&) { m.challenge.emplace(); }, false, 1.0f},
    };
    for (const Case& c : cases) {
        fematch::FeMatch m;
        m.match_time = 2.0;
        bool paused = false;
        c.set(m, paused);
        const MatchDrawValues v = match_draw_values(m, 0.25, paused);
        EXPECT_EQ(v.factor, c.moves ? 0.25 : 1.0) << c.what;
        // The time takes the 0.25 even where the factor is held at 1, so time and factor have to
        // be read apart.
        EXPECT_NEAR(v.time, 2.0 + 0.25 / 24.0, 1e-12) << c.what;
        EXPECT_NEAR(v.cover, c.cover, 1e-6) << c.what;
        EXPECT_GE(v.fade, 0.0f) << c.what;
        // The fade stays within 0 to 1 even in the case whose cover is 1.5.
        EXPECT_LE(v.fade, 1.0f) << c.what;
    }
}

// ---- challenge events

TEST(ChallengeEvents, TextAndComparison) {
    using E = kro_sim::ChallengeEvent;
    // The fields are kind, value, count and outcome. A pass prints the last two, a warning its
    // value, and a kind without data its name alone.
    EXPECT_EQ(event_text({E::Kind::Pass, 0, 2, 1}), "Pass { count: 2, outcome: 1 }");
    EXPECT_EQ(event_text({E::Kind::CountdownWarning, 20}), "CountdownWarning(20)");
    EXPECT_EQ(event_text({E::Kind::RingsBorn}), "RingsBorn");
    // Only the fields that a kind uses are compared: the 9 means nothing to a pass, nor the 4 to a
    // Done below, while for a target hit the value decides.
    EXPECT_TRUE(same_event({E::Kind::Pass, 0, 2, 1}, {E::Kind::Pass, 9, 2, 1}));
    EXPECT_FALSE(same_event({E::Kind::Pass, 0, 2, 1}, {E::Kind::Pass, 0, 2, 3}));
    EXPECT_TRUE(same_event({E::Kind::Done, 4}, {E::Kind::Done, 0}));
    EXPECT_FALSE(same_event({E::Kind::TargetHit, 3}, {E::Kind::TargetHit, 4}));
    const std::vector<E> events{{E::Kind::RingGreen, 1}, {E::Kind::Pass, 0, 2, 1}};
    EXPECT_TRUE(contains_event(events, {E::Kind::Pass, 0, 2, 1}));
    EXPECT_FALSE(contains_event(events, {E::Kind::RingGreen, 2}));
    EXPECT_FALSE(contains_event({}, {E::Kind::Done}));
}

// ---- the save folder as the script machine's device

TEST(FileSaveAdapter, ReadsWritesAndTellsMissingFromUnreadable) {
    TempDir tmp;
    fe_saves::FileSaveDevice d;
    // A folder, not yet made, and the save file in it.
    d.files = {tmp.path / "saves", tmp.path / "saves/game"};
    d.warn = [](std::string_view) {};
    FileSaveAdapter a(d);
    ASSERT_TRUE(a.check());
    EXPECT_FALSE(a.exists());
    const auto missing = a.read(100);
    ASSERT_FALSE(missing);
    // present is what tells a save that is not there from one that cannot be read, so the caller
    // can treat a first run differently.
    EXPECT_FALSE(missing.error().present);
    const std::vector<std::uint8_t> image{1, 2, 3};
    EXPECT_EQ(a.write(image), kro_plix::WRITE_DONE);
    EXPECT_EQ(a.read(100).value_or(std::vector<std::uint8_t>{}), image);
    EXPECT_TRUE(a.remove());
    EXPECT_FALSE(a.exists());
}

}  // namespace

namespace {

// ---- the command

TEST(FrontendCommand, BadTimedKeysStopBeforeAnythingOpens) {
    TempDir tmp;
    // The data is complete, so the failure can come only from the keys.
    for (const auto& [path, bytes] : kro_testkit::synthetic_front_end()) kro_game_test::write_bytes(tmp.path / "data" / path, bytes);
    const std::map<std::string, std::string> env{{"KRO_LIBRARY", (tmp.path / "lib").string()},
                                                 {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    const auto run = kro_game_test::run_game({"--data", (tmp.path / "data").string(), "frontend", "--keys", "enter"}, env,
                                             tmp.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kro-game: --keys: enter is not SECS:KEY\n"), std::string::npos) << run.err;
}

std::array<std::uint8_t, 4> pixel(const kro_assets::TextureImage& image, std::uint32_t x, std::uint32_t y) {
    // Four bytes a pixel, row by row, in the largest level: with a width of 1280, the point (640,
    // 309) starts at (309 * 1280 + 640) * 4 = 1584640. The point must lie inside the picture, as
    // nothing checks it.
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.levels[0][at], image.levels[0][at + 1], image.levels[0][at + 2], image.levels[0][at + 3]};
}

// The demo front end on the virtual surface: the title's menu, then after
// enter the options screen's panel, each saved and read back.
TEST(FrontendCommand, TimedCaptureOnTheVirtualSurface) {
    TempDir tmp;
    // Quoted for the shell, as the paths may hold spaces.
    const std::string demo = fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, (tmp.path / "data").string());
    ASSERT_EQ(std::system(demo.c_str()), 0);
    std::map<std::string, std::string> env{{"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()},
                                           {"KRO_NO_SAVE", ""}};
    // Mesa's CPU device keeps allocations until it is unloaded at exit,
    // which the leak checker of a sanitized build would count.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    // Handed on when set, so that the game finds the same Vulkan driver and libraries as this
    // process.
    for (const char* name : {"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "LD_LIBRARY_PATH"})
        if (const char* v = std::getenv(name)) env[name] = v;
    // F12 at 0.5 takes the title, enter at 1 moves on, and the end at 2 saves the options screen
    // as the second picture. The relative name lands in the working folder, which is the last
    // argument.
    const auto run = kro_game_test::run_game({"--data", (tmp.path / "data").string(), "frontend", "boot", "--keys",
                                              "0.5:F12,1:enter", "--time", "2", "--out", "shot.png"},
                                             env, tmp.path);
    // A run that failed because there is no graphics adapter is handled apart from the other
    // failures, which the next line reports with their messages.
    KRO_REQUIRE_DEVICE(run.status == 0 || !kro_testkit::says_no_adapter(run.err), run.err);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("entered Title\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("entered Options\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("saved shot.png\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("saved shot-1.png\n"), std::string::npos) << run.err;

    const auto title = kro_assets::remaster::read_png(tmp.path / "shot.png");
    const auto options = kro_assets::remaster::read_png(tmp.path / "shot-1.png");
    ASSERT_TRUE(title) << title.error();
    ASSERT_TRUE(options) << options.error();
    ASSERT_EQ(title->width, 1280u);
    ASSERT_EQ(title->height, 720u);
    // The title's first item (gold) above the centre; on the options screen
    // its own blue panel shows there. On both the backdrop's banner lies
    // along the top, clear of them.
    const auto item = pixel(*title, 640, 309);
    EXPECT_GT(item[0], 150);
    EXPECT_LT(item[2], 100);
    const auto panel = pixel(*options, 640, 309);
    EXPECT_GT(panel[2], 100);
    EXPECT_LT(panel[0], 100);
    EXPECT_EQ(panel[3], 255);
    for (const auto* shot : {&*title, &*options}) {
        const auto banner = pixel(*shot, 420, 70);
        EXPECT_GT(banner[2], 100);
        EXPECT_LT(banner[0], 60);
    }
    // Between them nothing is drawn: the options screen is black there; the
    // title's puppet (right of its items) has a 3D view, whose clear colour
    // shows there as in the picture's corner.
    EXPECT_EQ(pixel(*options, 640, 190), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // Compared with a corner of the same picture rather than with a fixed colour, so the test does
    // not depend on what the clear colour is.
    EXPECT_EQ(pixel(*title, 640, 190), pixel(*title, 40, 680));
}

}  // namespace
