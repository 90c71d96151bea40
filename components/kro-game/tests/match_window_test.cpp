/*
 * Tests what surrounds a match window: the display modes offered and chosen, how the window opens,
 * what keys do, how the goal fade is drawn, where key bindings and team folders come from, and how
 * SDL events and pads arrive. The display rules run against fakes that return fixed modes and
 * record requests, so they need no screen. The last test runs a real event loop, in which a small
 * script presses a virtual pad and goes on from one wake-up to the next.
 */
#include <gtest/gtest.h>

#include "kro_testkit/device_guard.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <unistd.h>

#include "kro_formats/name_hash.hpp"
#include "kro_game/window/display.hpp"
#include "kro_game/window/input.hpp"
#include "kro_game/match/match_setup_cli.hpp"
#include "kro_game/window/match_window.hpp"
#include "kro_os/file.hpp"
#include "kro_testkit/png_writer.hpp"

using namespace kro_game;
using kro_settings::WindowMode;

namespace {

// Stands in for the real monitors with lists the test fills in. primary_monitor is an index into
// monitors, and nullopt means that the system names no primary one.
struct FakeMonitors final : Monitors {
    std::optional<std::size_t> primary_monitor;
    std::vector<std::vector<VideoMode>> monitors;
    std::optional<std::size_t> primary() const override { return primary_monitor; }
    std::size_t count() const override { return monitors.size(); }
    std::vector<VideoMode> modes(std::size_t m) const override { return monitors.at(m); }
};

// Records what it is asked to do instead of doing it. The two request lists grow in call order, so
// an empty list proves that nothing was asked, and the default monitor 0 is the index that turns
// up in the recorded full-screen choices.
struct FakeWindow final : DisplayWindow {
    std::vector<VideoMode> modes;
    std::optional<std::size_t> monitor = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> size_requests;
    std::vector<FullScreen> full_screens;
    std::vector<VideoMode> monitor_modes() const override { return modes; }
    std::optional<std::size_t> current_monitor() const override { return monitor; }
    void request_inner_size(std::uint32_t w, std::uint32_t h) override { size_requests.emplace_back(w, h); }
    void set_full_screen(const FullScreen& f) override { full_screens.push_back(f); }
};

// The rate is given in hertz and stored in thousandths of one: 60 becomes 60000.
VideoMode mode(std::uint32_t w, std::uint32_t h, std::uint32_t hz = 60, std::uint32_t bits = 32) {
    return {w, h, hz * 1000, bits, 0};
}

// Builds the expected list: every size appears twice, at 32 bits and then at 16.
std::vector<DisplayMode> twice(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> sizes) {
    std::vector<DisplayMode> out;
    for (const auto& [w, h] : sizes) {
        out.push_back({w, h, 32});
        out.push_back({w, h, 16});
    }
    return out;
}

}  // namespace

TEST(BestVideoMode, HighestRefreshThenDeepestOfTheExactSize) {
    const std::vector<VideoMode> modes{mode(1920, 1080, 60), mode(1920, 1080, 144), mode(1920, 1200, 240),
                                       mode(1280, 720, 60, 16), mode(1280, 720, 60, 32), mode(1280, 720, 50, 32)};
    EXPECT_EQ(best_video_mode(modes, 1920, 1080), mode(1920, 1080, 144));
    // 50 Hz loses on refresh, then the tie at 60 Hz goes to 32 bits over 16.
    EXPECT_EQ(best_video_mode(modes, 1280, 720), mode(1280, 720, 60, 32));
    EXPECT_EQ(best_video_mode(modes, 1000, 700), std::nullopt);
    EXPECT_EQ(best_video_mode({}, 1920, 1080), std::nullopt);
}

TEST(DisplayModes, MonitorSizesStandardSizesThatFitAndTheCurrentSize) {
    FakeWindow window;
    // 1280 x 1024 comes at two rates but is expected once: refresh plays no part in the list.
    window.modes = {mode(1280, 1024, 60), mode(1280, 1024, 144), mode(1024, 768), mode(800, 600)};
    struct Case {
        WindowMode mode;
        std::uint32_t w, h;
        std::vector<DisplayMode> want;
    };
    const Case cases[] = {
        // Windowed: 1600 x 1200 does not fit inside 1280 x 1024.
        {WindowMode::Windowed, 1280, 720,
         twice({{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 720}, {1280, 1024}})},
        // Full screen: only what the monitor offers, and the current size.
        {WindowMode::Borderless, 1280, 720, twice({{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}})},
        {WindowMode::Fullscreen, 1024, 768, twice({{800, 600}, {1024, 768}, {1280, 1024}})},
    };
    for (const Case& c : cases) EXPECT_EQ(display_modes(window, c.mode, c.w, c.h), c.want) << int(c.mode);

    // Without monitor modes the current size is the largest.
    window.modes.clear();
    EXPECT_EQ(display_modes(window, WindowMode::Windowed, 800, 600), twice({{640, 480}, {800, 600}}));
    // Sorted by width, then height.
    window.modes = {mode(800, 600), mode(640, 480), mode(800, 480)};
    EXPECT_EQ(display_modes(window, WindowMode::Borderless, 640, 480), twice({{640, 480}, {800, 480}, {800, 600}}));
}

TEST(DisplayModes, StandardListWithoutAMonitor) {
    const auto modes = standard_display_modes(640, 480);
    // Five standard sizes at two depths make ten; the current 640 x 480 is one of them and adds
    // nothing.
    ASSERT_EQ(modes.size(), 10u);
    EXPECT_EQ(modes[0], (DisplayMode{640, 480, 32}));
    EXPECT_EQ(modes[1], (DisplayMode{640, 480, 16}));
    // 1280 x 720 is not standard, so it is sorted in as a sixth size. 1600 x 1200 stays, as there
    // is no monitor to limit it.
    EXPECT_EQ(standard_display_modes(1280, 720),
              twice({{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 720}, {1600, 1200}}));
}

TEST(WindowAttributes, FullScreenChoiceByModeAndMonitor) {
    FakeMonitors monitors;
    monitors.primary_monitor = 1;
    // Monitor 0 has 1000 x 700 and lacks 1920 x 1080, monitor 1 the reverse, so the index and mode
    // in the results tell which monitor was consulted.
    monitors.monitors = {{mode(1000, 700)}, {mode(1920, 1080, 60), mode(1920, 1080, 144)}};

    const WindowAttributes windowed = window_attributes(monitors, "t", 1280, 720, WindowMode::Windowed);
    EXPECT_EQ(windowed.title, "t");
    EXPECT_EQ(windowed.width, 1280u);
    EXPECT_EQ(windowed.height, 720u);
    EXPECT_TRUE(windowed.resizable && windowed.decorated && windowed.visible && !windowed.maximised);
    EXPECT_EQ(windowed.full_screen.kind, FullScreen::Kind::Off);
    ASSERT_TRUE(windowed.icon.has_value());
    EXPECT_EQ(windowed.icon->width, 512u);
    EXPECT_EQ(windowed.icon->rgba.size(), 512u * 512u * 4u);
    EXPECT_TRUE(windowed.taskbar_icon.has_value());

    // A window past the display is cut to it, with one line.
    testing::internal::CaptureStderr();
    // Width and height are limited apart from each other: 20000 drops to 1920, while 900 fits
    // within 1080 and stays.
    const WindowAttributes huge = window_attributes(monitors, "t", 20000, 900, WindowMode::Windowed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "a 20000x900 window is larger than the display (1920x1080): it opens at 1920x900\n");
    EXPECT_EQ(huge.width, 1920u);
    EXPECT_EQ(huge.height, 900u);

    const auto exclusive = window_attributes(monitors, "t", 1920, 1080, WindowMode::Fullscreen).full_screen;
    EXPECT_EQ(exclusive, (FullScreen{FullScreen::Kind::Exclusive, 1, mode(1920, 1080, 144)}));

    // The primary monitor lacks 1000 x 700 (the other one has it): borderless there.
    testing::internal::CaptureStderr();
    const auto fallback = window_attributes(monitors, "t", 1000, 700, WindowMode::Fullscreen).full_screen;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no 1000x700 mode on the monitor: borderless instead\n");
    EXPECT_EQ(fallback, (FullScreen{FullScreen::Kind::Borderless, 1, {}}));

    // Borderless covers the monitor, so a size of 1 x 1 needs no matching mode and the mode is
    // left at its default.
    EXPECT_EQ(window_attributes(monitors, "t", 1, 1, WindowMode::Borderless).full_screen,
              (FullScreen{FullScreen::Kind::Borderless, 1, {}}));
    // No primary monitor: the first one; no monitor at all: the shell's choice.
    monitors.primary_monitor.reset();
    EXPECT_EQ(window_attributes(monitors, "t", 1000, 700, WindowMode::Fullscreen).full_screen,
              (FullScreen{FullScreen::Kind::Exclusive, 0, mode(1000, 700)}));
    monitors.monitors.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(window_attributes(monitors, "t", 1000, 700, WindowMode::Fullscreen).full_screen,
              (FullScreen{FullScreen::Kind::Borderless, std::nullopt, {}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no 1000x700 mode on the monitor: borderless instead\n");
}

TEST(WindowIcon, OnlyEightBitRgbaPicturesMakeAnIcon) {
    const std::vector<std::uint8_t> rgba(2 * 2 * 4, 200);
    const auto icon = icon_from_png(kro_testkit::write_png_rgba(2, 2, rgba));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->rgba, rgba);

    // A valid PNG of the wrong kind: three 8-bit samples a pixel, 2 x 2 x 3 = 12. The next one has
    // the right four channels but 16 bits each, 2 x 2 x 4 = 16 samples. Neither is converted.
    kro_testkit::PngPlan rgb{2, 2, kro_testkit::PngColour::Rgb, 8, std::vector<std::uint16_t>(12, 9), {}, {}, false};
    EXPECT_FALSE(icon_from_png(kro_testkit::write_png(rgb)).has_value());
    kro_testkit::PngPlan deep{2, 2, kro_testkit::PngColour::Rgba, 16, std::vector<std::uint16_t>(16, 9), {}, {}, false};
    EXPECT_FALSE(icon_from_png(kro_testkit::write_png(deep)).has_value());
    auto cut = kro_testkit::write_png_rgba(2, 2, rgba);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(icon_from_png(cut).has_value());
    EXPECT_FALSE(icon_from_png({}).has_value());
}

TEST(ApplyDisplaySize, ByWindowMode) {
    FakeWindow window;
    window.modes = {mode(1024, 768, 60), mode(1024, 768, 75)};
    apply_display_size(window, 800, 600, WindowMode::Windowed);
    EXPECT_EQ(window.size_requests, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{800, 600}}));
    EXPECT_TRUE(window.full_screens.empty());

    // Borderless already fills the monitor, so a new size asks nothing of the window: the one
    // request counted is still the windowed one.
    apply_display_size(window, 800, 600, WindowMode::Borderless);
    EXPECT_EQ(window.size_requests.size(), 1u);
    EXPECT_TRUE(window.full_screens.empty());

    // 1024 x 768 is offered, at 75 Hz at best, and becomes exclusive. 800 x 600 is not offered and
    // gives borderless on the current monitor, index 0, rather than a failure.
    apply_display_size(window, 1024, 768, WindowMode::Fullscreen);
    apply_display_size(window, 800, 600, WindowMode::Fullscreen);
    EXPECT_EQ(window.full_screens, (std::vector<FullScreen>{{FullScreen::Kind::Exclusive, 0, mode(1024, 768, 75)},
                                                            {FullScreen::Kind::Borderless, 0, {}}}));
}

TEST(FrontEndKeys, KeyWordsAndButtons) {
    // Names are matched without regard to case but as a whole and with no trimming, so " up" and
    // "up2" fail. Of the single letters tried, a and W are known while p and b are not.
    const std::pair<const char*, std::optional<std::string_view>> words[] = {
        {"ESC", "Escape"}, {"Esc", "Escape"},     {"esc", "Escape"},   {"Escape", "Escape"}, {"F12", "F12"},
        {"a", "KeyA"},     {"W", "KeyW"},         {"Up", "ArrowUp"},   {"RIGHT", "ArrowRight"},
        {"enter", "Enter"}, {"space", "Space"},   {"tab", "Tab"},      {"backspace", "Backspace"},
        {"p", std::nullopt}, {"b", std::nullopt}, {"up2", std::nullopt}, {"", std::nullopt}, {" up", std::nullopt}};
    for (const auto& [word, want] : words) EXPECT_EQ(key_from_name(word), want) << word;

    // Several keys share a button: Enter and NumpadEnter give 4, Escape and Backspace give 7. The
    // codes are of the kind key_from_name returns, not the words it takes, and a key without a
    // button gives nullopt.
    const std::pair<const char*, std::optional<std::uint32_t>> buttons[] = {
        {"ArrowUp", 0},  {"ArrowDown", 1}, {"ArrowLeft", 2}, {"ArrowRight", 3},     {"Enter", 4},
        {"NumpadEnter", 4}, {"Tab", 5},    {"Space", 6},     {"Escape", 7},         {"Backspace", 7},
        {"KeyP", 8},     {"F12", std::nullopt}, {"KeyA", std::nullopt}, {"", std::nullopt}};
    for (const auto& [code, want] : buttons) EXPECT_EQ(front_end_button(code), want) << code;
}

TEST(MatchWindowKeys, RepeatsCountForEscapeAndF12NotForP) {
    struct Case {
        const char* code;
        bool pressed, repeat;
        KeyAction want;
    };
    // A held key sends repeats. Were they to count for P, pause would flip on and off while it is
    // down, so they go to the key map, as releases do.
    const Case cases[] = {
        {"KeyP", true, false, KeyAction::TogglePause}, {"KeyP", true, true, KeyAction::KeyMap},
        {"KeyP", false, false, KeyAction::KeyMap},     {"F12", true, false, KeyAction::SaveFrame},
        {"F12", true, true, KeyAction::SaveFrame},     {"F12", false, false, KeyAction::KeyMap},
        {"Escape", true, true, KeyAction::Leave},      {"Escape", false, false, KeyAction::KeyMap},
        {"KeyW", true, false, KeyAction::KeyMap},
    };
    for (const Case& c : cases) EXPECT_EQ(route_key(c.code, c.pressed, c.repeat), c.want) << c.code << c.repeat;
}

TEST(MatchWindowFade, BlackQuadFirstAndTheHudFadedByTheSameAmount) {
    GoalFade fade;
    EXPECT_TRUE(fade_quads(fade, {0, 0, 640, 480}).empty());
    kro_render::OverlayQuad hud;
    for (auto& c : hud.corners) c.a = 0.8f;
    std::vector<kro_render::OverlayQuad> quads{hud};
    fade_hud(quads, fade);
    EXPECT_FLOAT_EQ(quads[0].corners[3].a, 0.8f);

    fade.state = GoalFade::State::FadingIn;
    fade.count = 3;  // opacity 0.75
    const auto black = fade_quads(fade, {0, 0, 640, 480});
    ASSERT_EQ(black.size(), 1u);
    EXPECT_EQ(black[0].key, 0u);
    EXPECT_EQ(black[0].layer, 0u);
    EXPECT_EQ(black[0].blend, 2u);
    EXPECT_FLOAT_EQ(black[0].corners[0].a, 0.75f);
    EXPECT_FLOAT_EQ(black[0].corners[3].x, 640.0f);
    EXPECT_FLOAT_EQ(black[0].corners[3].y, 480.0f);
    EXPECT_FLOAT_EQ(black[0].corners[1].r, 0.0f);
    fade_hud(quads, fade);
    // The HUD keeps what the black leaves over: 1 - 0.75 = 0.25 of its alpha, so 0.8 becomes 0.2.
    // The alphas are changed in place.
    for (const auto& c : quads[0].corners) EXPECT_FLOAT_EQ(c.a, 0.8f * 0.25f);
}

TEST(MatchWindowKeys, BindingsFromTheKeyConfigFileOfTheSaveFolder) {
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("kro-keys-{}", ::getpid());
    std::filesystem::create_directories(dir);
    ::setenv("KRO_SAVE_DIR", dir.c_str(), 1);
    EXPECT_EQ(key_config_file(), dir / "KeyConfig data");
    EXPECT_EQ(key_config_bindings(), std::nullopt);  // no file: the defaults

    // The magic, then a first word that binds control 12 to key 70.
    const std::vector<std::uint8_t> file{0x01, 0x01, 0x44, 0x50, 12, 0, 70, 0};
    ASSERT_TRUE(kro_os::save(dir / "KeyConfig data", std::span<const std::uint8_t>(file)).has_value());
    const auto words = key_config_bindings();
    ASSERT_TRUE(words.has_value());
    // One word in the file still gives a full table of 71: word 1, past the end of the file, holds
    // the default binding.
    ASSERT_EQ(words->size(), 71u);
    EXPECT_EQ((*words)[0], (70u << 16) | 12u);
    EXPECT_EQ((*words)[1], default_bindings()[1]);
    ::unsetenv("KRO_SAVE_DIR");

    // Without KRO_SAVE_DIR the documents folder of XDG_DOCUMENTS_DIR places
    // it, as it places the launcher's and the front end's save.
    const char* home = std::getenv("HOME");
    // Copied at once, because the setenv of HOME below may invalidate the pointer. Afterwards home
    // is just compared with null, to tell an unset HOME from an empty one.
    const std::string old_home = home != nullptr ? home : "";
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
    const auto docs_folder = dir / "docs" / "RU Rezez Saves" / "Edric Fallow - Skyvault WC";
    EXPECT_EQ(key_config_file(), docs_folder / "KeyConfig data");
    std::filesystem::create_directories(docs_folder);
    ASSERT_TRUE(kro_os::save(docs_folder / "KeyConfig data", std::span<const std::uint8_t>(file)).has_value());
    const auto from_documents = key_config_bindings();
    ASSERT_TRUE(from_documents.has_value());
    EXPECT_EQ((*from_documents)[0], (70u << 16) | 12u);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    // With KRO_SAVE_DIR and XDG_DOCUMENTS_DIR both gone, Documents under HOME is used. HOME points
    // into the test folder by now, or the user's own save folder would be named here.
    EXPECT_EQ(key_config_file(), dir / "home" / "Documents" / "RU Rezez Saves" / "Edric Fallow - Skyvault WC" /
                                     "KeyConfig data");
    if (home != nullptr) ::setenv("HOME", old_home.c_str(), 1);
    else ::unsetenv("HOME");
    std::filesystem::remove_all(dir);
}

TEST(LoadSetTeamFolder, TheSecondPartOfTheFirstTeamsFolder) {
    struct {
        kro_formats::LoadSetTable load_sets;
        kro_plix::FrontEnd front_end;
        kro_plix::Vm vm;
    } s;
    // Lays out a global by hand: the store entry links the hashed name Team1LoadSet to a block of
    // VM memory, and the 7 written there is the slot of the load set to look up.
    const std::uint32_t block = s.vm.memory.alloc(16).value();
    s.front_end.store_entries = {{kro_formats::name_hash("Team1LoadSet"), 0, block, 1, 4}};
    ASSERT_TRUE(s.vm.memory.write_u32(block, 7).has_value());
    auto set = [](std::uint32_t slot, std::vector<std::string> paths) {
        kro_formats::LoadSet l;
        l.slot = slot;
        l.name = fmt::format("set{}", slot);
        for (auto& p : paths) l.entries.emplace_back("fpm", std::move(p));
        return l;
    };
    struct Case {
        std::vector<std::string> paths;
        std::string want;
    };
    const Case cases[] = {
        {{"Teams\\EngLand\\x.fpm"}, "england"},
        {{"stadium\\a", "teams\\Vorne\\more\\x"}, "vorne"},
        {{"teams\\"}, ""},
        {{"teamsx\\a", "stadium\\b"}, "england"},
    };
    for (const Case& c : cases) {
        s.load_sets.sets = {set(7, c.paths)};
        EXPECT_EQ(load_set_team_folder(s.load_sets, s.front_end, s.vm, "Team1LoadSet", "england"), c.want) << c.paths[0];
    }
    // A global the front end does not have reads as 0.
    s.load_sets.sets = {set(0, {"teams\\Quell\\a"}), set(7, {"teams\\Vorne\\a"})};
    EXPECT_EQ(load_set_team_folder(s.load_sets, s.front_end, s.vm, "Team2LoadSet", "france"), "quell");
    s.load_sets.sets = {set(7, {"teams\\Vorne\\a"})};
    EXPECT_EQ(load_set_team_folder(s.load_sets, s.front_end, s.vm, "Team2LoadSet", "france"), "france");
}

TEST(MatchWindowShell, SdlEventsAsTheShellReportsThem) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_F12;
    key.key.repeat = 1;
    auto ev = EventLoop::translate(&key);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, LoopEvent::Kind::Window);
    EXPECT_EQ(ev->window.kind, WindowEvent::Kind::KeyboardInput);
    EXPECT_EQ(ev->window.key.code, "F12");
    EXPECT_TRUE(ev->window.key.pressed && ev->window.key.repeat);
    key.type = SDL_KEYUP;
    key.key.repeat = 0;
    key.key.keysym.scancode = SDL_SCANCODE_UNKNOWN;
    ev = EventLoop::translate(&key);
    ASSERT_TRUE(ev);
    EXPECT_FALSE(ev->window.key.code.has_value());  // not identified: the window ignores it
    EXPECT_FALSE(ev->window.key.pressed);

    SDL_Event mouse{};
    mouse.type = SDL_MOUSEBUTTONDOWN;
    // X1 has no code, yet the event is still reported, with an empty button: translate leaves it
    // to the receiver to ignore it.
    const std::pair<std::uint8_t, std::optional<std::uint32_t>> buttons[] = {
        {SDL_BUTTON_LEFT, 11}, {SDL_BUTTON_RIGHT, 12}, {SDL_BUTTON_MIDDLE, 13}, {SDL_BUTTON_X1, std::nullopt}};
    for (const auto& [button, code] : buttons) {
        mouse.button.button = button;
        ev = EventLoop::translate(&mouse);
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->window.kind, WindowEvent::Kind::MouseInput);
        EXPECT_EQ(ev->window.button, code);
        EXPECT_TRUE(ev->window.pressed);
    }

    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    // SDL's sizes are signed and the event's are not: -5 converted directly would become
    // 4294967291, so it has to be raised to 0 first.
    resize.window.data1 = 0;
    resize.window.data2 = -5;
    ev = EventLoop::translate(&resize);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->window.kind, WindowEvent::Kind::Resized);
    EXPECT_EQ(ev->window.width, 0u);  // the surface takes at least 1
    EXPECT_EQ(ev->window.height, 0u);
    resize.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(EventLoop::translate(&resize)->window.kind, WindowEvent::Kind::CloseRequested);
    resize.window.event = SDL_WINDOWEVENT_MOVED;
    EXPECT_FALSE(EventLoop::translate(&resize).has_value());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EQ(EventLoop::translate(&quit)->window.kind, WindowEvent::Kind::CloseRequested);
}

namespace {

// A virtual pad played by the loop's own wake-ups: each step sets the pad
// and the next wake-up (after the loop has pumped and drained SDL's queue)
// checks what reached the pads.
struct PadScript {
    // Extra taps are made after the odd presses. With presses numbered 0 to 22 those are 1 to 21,
    // eleven in all, which is 23 / 2 rounded down. The last press is even, so no tap is pending
    // when the pad goes.
    static constexpr int PRESSES = 23;
    Gamepads& pads;
    int index = -1;
    SDL_Joystick* stick = nullptr;
    // Press number and phase in one: step / 3 is the press and step % 3 the phase. Step 7 is press
    // 2, phase 1, waiting for the tap to show up.
    int step = 0;
    int presses_seen = 0;
    int releases_seen = 0;
    int taps_seen = 0;
    bool joined = false;
    bool left = false;
    int wakes = 0;

    // Runs one phase and returns; it must not wait itself, as SDL's events are pumped between
    // wake-ups. A phase whose result has not come leaves step as it is and is tried again next
    // time.
    void wake(EventLoop& loop) {
        loop.wait_until(std::chrono::steady_clock::now());
        // Ends a script that got stuck instead of letting it run for ever. exit(0) ends the loop
        // with the same code as success, so the failure is added here.
        if (++wakes > 20000) {
            ADD_FAILURE() << "the script did not finish, at step " << step;
            loop.exit(0);
            return;
        }
        pads.poll();
        const int press = step / 3;
        switch (step % 3) {
            case 0:  // press the south button
                if (press == PRESSES) {
                    joined = pads.players.size() == 1;
                    SDL_JoystickClose(stick);
                    SDL_JoystickDetachVirtual(index);
                    // 3 x 23 + 100 = 169, past the 69 up to which the handler calls wake; from
                    // then on it watches for the pad to leave.
                    step = 3 * PRESSES + 100;
                    return;
                }
                SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
                ++step;
                return;
            case 1: {  // the press event is there: a tap of the pad's player
                if (!pads.any_button || pads.players.empty()) return;  // not pumped yet
                pads.any_button = false;
                // Two views must agree on the press: the tap recorded for the pad in player slot 0
                // and, below, the held state of that slot.
                const auto t = std::find_if(pads.taps.begin(), pads.taps.end(),
                                            [&](const auto& x) { return x.first == pads.players[0]; });
                if (t == pads.taps.end() || (t->second & pad_bits::SOUTH) == 0) return;
                const PadState s = pads.pad_state(0);
                if (s.present == 0 || (s.buttons & pad_bits::SOUTH) == 0) return;
                ++presses_seen;
                SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 0);
                ++step;
                return;
            }
            case 2: {  // released: the button reads up again, the tap was taken
                const PadState s = pads.pad_state(0);
                if (s.present == 0 || (s.buttons & pad_bits::SOUTH) != 0) return;
                ++releases_seen;
                // A tap between two reads: pressed and released before the
                // next read still counts once.
                if (press % 2 == 1) {
                    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 1);
                    // The pump between the two calls lets SDL see the button down. Without it the
                    // virtual pad would be up at both reads and no press would be reported.
                    SDL_PumpEvents();
                    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 0);
                    pending_tap = true;
                }
                ++step;
                return;
            }
        }
    }
    bool pending_tap = false;
};

}  // namespace

TEST(MatchWindowPads, EveryPressOfAVirtualPadReachesTheGamepadsThroughTheLoop) {
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    // Without a display this runs again in kro_game.window_tests_under_xvfb,
    // which gives it one (and fails under CI without Xvfb).
    if (!display && std::getenv("KRO_WINDOW_TESTS") == nullptr)
        GTEST_SKIP() << "runs on a virtual display in kro_game.window_tests_under_xvfb";
    KRO_REQUIRE_DEVICE(display, "no display");
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    Gamepads pads;
    ASSERT_TRUE(pads.has_input());
    PadScript script{pads};
    script.index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                             SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(script.index, 0) << SDL_GetError();
    script.stick = SDL_JoystickOpen(script.index);
    ASSERT_NE(script.stick, nullptr) << SDL_GetError();
    (*loop)->set_pads(&pads);
    bool connected_seen = false;
    (*loop)->install([&](const LoopEvent& event, EventLoop& l) {
        // Starts the chain: later wake-ups ask for the next one themselves.
        if (event.kind == LoopEvent::Kind::Resumed) l.wait_until(std::chrono::steady_clock::now());
        if (event.kind != LoopEvent::Kind::AboutToWait) return;
        if (script.step > 3 * PadScript::PRESSES) {
            // After the unplug: the pad leaves its player slot.
            pads.poll();
            script.left = pads.players.empty() && pads.connected.empty();
            // Gives up after 20000 wakes without adding a failure of its own; script.left is then
            // still false and the check after run reports it.
            if (script.left || ++script.wakes > 20000) l.exit(0);
            else l.wait_until(std::chrono::steady_clock::now());
            return;
        }
        // The pad is attached before the loop runs, but the script must not press anything until
        // Gamepads lists it as connected, so these wake-ups just poll.
        if (!connected_seen) {
            pads.poll();
            connected_seen = !pads.connected.empty();
            l.wait_until(std::chrono::steady_clock::now());
            if (!connected_seen && ++script.wakes > 20000) l.exit(0);
            return;
        }
        // Checks the tap left by an odd press before the next press begins. The button is up again
        // by now, so the held state would show nothing and taps has to prove it.
        if (script.pending_tap && script.step % 3 == 0) {
            pads.poll();
            pads.any_button = false;
            auto t = std::find_if(pads.taps.begin(), pads.taps.end(),
                                  [&](const auto& x) { return x.first == pads.players[0]; });
            if (t != pads.taps.end() && (t->second & pad_bits::EAST) == pad_bits::EAST) ++script.taps_seen;
            script.pending_tap = false;
        }
        script.wake(l);
    });
    ASSERT_EQ((*loop)->run(), 0);
    EXPECT_TRUE(connected_seen);
    EXPECT_EQ(script.presses_seen, PadScript::PRESSES);
    EXPECT_EQ(script.releases_seen, PadScript::PRESSES);
    EXPECT_EQ(script.taps_seen, PadScript::PRESSES / 2);
    EXPECT_TRUE(script.joined);
    EXPECT_TRUE(script.left);
}
