#pragma once
// The live front end: the original front end run in fixed ticks of 1/24 s,
// with what its scripts ask for carried out (movies in place, cutscenes with
// subtitles, display and sound level changes, speech, the front-end match),
// drawn once per redraw through a window side (LiveView) that the SDL window
// or the offscreen virtual surface provides. LiveApp holds the logic and no
// window code, so it runs against a fake view and an injected clock.
// Main thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_frontend/session.hpp"
#include "kro_game/match/cutscene.hpp"
#include "kro_game/window/display.hpp"
#include "kro_game/frontend/fe_host.hpp"
#include "kro_game/frontend/fe_match.hpp"
#include "kro_game/frontend/fe_png.hpp"
#include "kro_game/frontend/fe_saves.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/window/input.hpp"
#include "kro_game/frontend/live_requests.hpp"
#include "kro_game/window/match_window.hpp"
#include "kro_game/frontend/tgq.hpp"
#include "kro_settings/settings.hpp"

namespace kro_video {
class Movie;
}

namespace kro_game::live {

using TimePoint = std::chrono::steady_clock::time_point;
using Clock = std::function<TimePoint()>;

inline constexpr std::chrono::nanoseconds TICK_PERIOD{41'666'666};
inline constexpr int MOST_TICKS_PER_REDRAW = 3;
inline constexpr std::uint32_t SCRIPTED_KEY_HOLD = 8;
// Surface textures refused in a row before the front end gives up.
inline constexpr std::uint32_t SURFACE_FAILURE_LIMIT = 120;
// Settings saves of level and display changes are at least this far apart.
inline constexpr std::chrono::milliseconds SETTINGS_SAVE_GAP{250};
inline constexpr double TGQ_PICTURE_RATE = 25.0;

inline constexpr std::string_view WINDOW_TITLE = "Skyvault Dazar Aro: front end";
inline constexpr std::string_view INTRO_CUTSCENE = "feintro";
inline constexpr std::uint32_t SUBTITLE_EVENT = 5;
inline constexpr std::uint32_t CUTSCENE_ENDED_EVENT = 2;
// The script globals handed to the stadium's wavy flags.
inline constexpr std::uint32_t MATCH_TYPE_GLOBAL = 0x0131'D63E;
inline constexpr std::uint32_t FLAG_SWITCH_GLOBAL = 0x8817'337D;

// ---- --keys

struct TimedKey {
    double secs = 0.0;
    std::string code;  // the physical key's W3C code name
    friend bool operator==(const TimedKey&, const TimedKey&) = default;
};

struct KeysError {
    enum class Kind : std::uint8_t { NotSecsKey, BadTime, UnknownKey };
    Kind kind = Kind::NotSecsKey;
    std::string text;  // the item, the time or the key word
    std::string to_string() const;
};

// "SECS:KEY,..." as timed key events sorted by time (stably); empty items
// are skipped. A time must be a finite decimal number.
std::expected<std::vector<TimedKey>, KeysError> parse_keys(std::string_view text);

// ---- the fixed-tick loop

struct TickLoop {
    TimePoint last{};
    std::chrono::nanoseconds owed{0};

    // Adds the time since the last call and runs ticks while a period is
    // owed, at most MOST_TICKS_PER_REDRAW and while `tick` says go on; time
    // owed beyond that is dropped. The ticks run.
    int advance(TimePoint now, const std::function<bool()>& tick);
    // Forgets what was owed: the clock starts afresh at `now`.
    void restart(TimePoint now);
};

// The time of frame `frame` on a fixed clock started at `start`: one tick
// (exactly 1/24 s, rounded up to the nanosecond) a frame.
TimePoint fixed_clock_time(TimePoint start, std::uint64_t frame);

// ---- small rules

// n = 0 is the --out path itself, later saves "{stem}-{n}.png" beside it;
// without --out "frontend-{n}.png".
std::filesystem::path shot_path(const std::optional<std::filesystem::path>& out, std::uint32_t n);

// The played length of a cutscene with its time-stretch segments.
double cutscene_end(double length, std::span<const cutscene::SlowMotion> segments);

// A subtitle trigger ("CS_SUBT_{id}", "_END" hides): the hash of
// "ENG_CS_{id}" and whether it is shown.
struct Subtitle {
    std::uint32_t key = 0;
    bool show = true;
    friend bool operator==(const Subtitle&, const Subtitle&) = default;
};
std::optional<Subtitle> subtitle_of(std::string_view trigger);

// KRO_STRETCH_SCREEN: exactly "1" stretches the screen over the window.
bool stretch_screen(const char* value);

// The front-end pad of 16 buttons as the front end's raw input record.
kro_plix::RawInput raw_input(const std::array<bool, 16>& buttons);
// A gamepad's menu buttons as front-end buttons.
std::array<bool, 16> pad_buttons(const MenuPad& pad);

// The sound of a front-end match just started: a challenge's sound with its
// number, else the match's score and a new commentary; the stadium's sound
// folder is the match's own when it names one.
void start_fe_match_sound(GameSound& sound, const kro_assets::GameData& data, const fematch::FeMatch& match,
                          std::uint32_t challenge_number);

// The pictures that the layouts' objects and added objects name, dropped
// from the disc's cache (as keys in the layouts' images folder) so that
// changed files are read again.
void drop_layout_images(const kro_frontend::Layouts& layouts, kro_frontend::Disc& disc);

// The four values a front-end match is drawn with at a redraw, `owed` of a
// tick (0..1) still owed: the match time (the match clock plus owed / 24 s),
// the world's blend between its last two ticks (owed while the world moves
// between ticks, else 1), the match's fade and the HUD's cover (1 in play,
// running down over the goal break's first 18 ticks, 0 while it holds, back
// up over its last 12).
struct MatchDrawValues {
    double time = 0.0;
    double factor = 1.0;
    float fade = 0.0f;
    float cover = 1.0f;
    friend bool operator==(const MatchDrawValues&, const MatchDrawValues&) = default;
};
MatchDrawValues match_draw_values(const fematch::FeMatch& match, double owed, bool paused);
// The host's view of a running match for one redraw, with those values.
FeMatchView match_view(const fematch::FeMatch& match, const MatchDrawValues& values);

// ---- settings saves

// The display size and sound levels that the front end changes, saved at
// most once per SETTINGS_SAVE_GAP (a slider sends a request every tick); a
// change inside the gap is saved once the gap has passed, or at flush.
class SettingsSaver {
public:
    struct Change {
        std::optional<std::array<std::uint32_t, 2>> display;
        std::optional<kro_settings::Sound> levels;
    };
    // Reads the settings, applies the change and writes them back; the error text.
    using Save = std::function<std::expected<void, std::string>(const Change&)>;

    explicit SettingsSaver(Save save = {});
    void display(std::uint32_t width, std::uint32_t height, TimePoint now);
    void levels(const kro_settings::Sound& levels, TimePoint now);
    // Saves a waiting change when its gap has passed.
    void poll(TimePoint now);
    void flush();
    std::uint32_t saves() const { return saves_; }

private:
    void write();
    Save save_;
    Change pending_;
    std::optional<TimePoint> last_;
    std::uint32_t saves_ = 0;
};
// The saver's default step: the player's settings file through kro-settings.
std::expected<void, std::string> save_settings_change(const SettingsSaver::Change& change);

// ---- saves

// The save folder's file device as the script machine's save device.
class FileSaveAdapter final : public kro_plix::SaveDevice {
public:
    explicit FileSaveAdapter(fe_saves::FileSaveDevice device) : device_(std::move(device)) {}
    std::optional<std::uint64_t> check() override;
    bool exists() override { return device_.exists(); }
    std::expected<std::vector<std::uint8_t>, kro_plix::ReadFailure> read(std::uint64_t limit) override;
    std::uint32_t write(std::span<const std::uint8_t> bytes) override { return device_.write(bytes); }
    bool remove() override { return device_.remove(); }
    const fe_saves::FileSaveDevice& device() const { return device_; }

private:
    fe_saves::FileSaveDevice device_;
};

// ---- the window side

struct CutsceneClock {
    double elapsed = 0.0;
    double end = 0.0;
};

class LiveView {
public:
    virtual ~LiveView() = default;
    // The drawing surface's size, each side at least 1.
    virtual std::array<std::uint32_t, 2> size() const = 0;
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual std::vector<DisplayMode> display_modes(kro_settings::WindowMode mode) const = 0;
    virtual void apply_display_size(std::uint32_t width, std::uint32_t height, kro_settings::WindowMode mode) = 0;
    virtual void set_title(const std::string& title) = 0;

    // The next surface texture; false when there is none (the view has
    // reconfigured its surface).
    virtual bool acquire() = 0;
    virtual void draw_front_end(const kro_plix::ScreenFrame& frame, const kro_plix::FrontEnd& fe,
                                kro_frontend::Disc& disc, const FeFrameInputs& inputs) = 0;
    virtual void draw_movie(std::optional<std::array<std::uint32_t, 2>> fit,
                            const std::optional<FeHost::MoviePicture>& picture) = 0;
    // The acquired texture's pixels as RGBA.
    virtual std::expected<std::vector<std::uint8_t>, std::string> read_back() = 0;
    virtual void present() = 0;

    virtual bool play_cutscene(std::string_view name, const cutscene::TeamPair& teams,
                               const cutscene::CutsceneCast& cast) = 0;
    virtual std::optional<CutsceneClock> cutscene() = 0;
    // The cutscene's trigger names since the last call, in order.
    virtual std::vector<std::string> cutscene_triggers() = 0;
    virtual void drop_cutscene() = 0;

    // The front-end match's arena follows the world after each of its steps
    // (t: the match time of that tick) and is dropped with the match.
    virtual void tick_match(const kro_sim::World& world, double t) {
        (void)world;
        (void)t;
    }
    virtual void drop_match() {}
    // The match camera's horizontal heading after the last draw; (-1, 0)
    // without one.
    virtual std::array<double, 2> camera_dir() const { return {-1.0, 0.0}; }
};

// ---- the application

struct LiveOptions {
    std::array<std::uint32_t, 2> size{1280, 720};
    kro_settings::WindowMode window_mode = kro_settings::WindowMode::Windowed;
    bool vsync = true;
    kro_settings::Sound levels;
    std::vector<TimedKey> keys;
    std::optional<double> quit_at;
    std::optional<std::filesystem::path> out;
    std::vector<std::filesystem::path> movie_dirs;
    bool openh264 = false;
    bool stretch = false;
    bool remastered = true;
};

// The movie playing in place of the front end.
struct MovieInPlace {
    std::string name;
    bool skippable = false;
    TimePoint started{};
    std::optional<Tgq> tgq;
    std::optional<std::size_t> shown;  // TGQ: the last picture index shown
    std::vector<std::uint8_t> picture;
    std::array<std::uint32_t, 2> picture_size{};
    std::shared_ptr<kro_video::Movie> remastered;
    double last_time = 0.0;  // remastered: the time of the last picture shown
    std::optional<std::uint64_t> voice;
};

class LiveApp {
public:
    LiveApp(const kro_assets::GameData& data, kro_frontend::FrontEndSession session,
            std::shared_ptr<kro_frontend::Disc> disc, std::optional<kro_frontend::Layouts> layouts,
            LiveOptions options, Clock clock = std::chrono::steady_clock::now);
    ~LiveApp();
    LiveApp(const LiveApp&) = delete;
    LiveApp& operator=(const LiveApp&) = delete;

    // The window side arrives: display modes to the scripts, clocks from now.
    // A second view is ignored.
    void attach(std::unique_ptr<LiveView> view);
    // One redraw; true when the front end quits.
    bool redraw();
    void key(const KeyInput& key);
    void mouse(std::uint32_t code, bool pressed);
    void resized(std::uint32_t width, std::uint32_t height);
    // One 1/24 s step.
    void tick();
    // The movie's start as a tick's request asks for it.
    void start_movie(const std::string& name, bool skippable);

    const kro_assets::GameData& data;
    kro_frontend::FrontEndSession session;
    std::shared_ptr<kro_frontend::Disc> disc;
    std::optional<kro_frontend::Layouts> layouts;
    LiveOptions options;
    Clock clock;

    kro_plix::ScreenFrame frame_now, frame_before;
    std::size_t flow_log_seen = 0, fe_log_seen = 0, requests_seen = 0;
    std::uint64_t tick_count = 0;

    std::array<bool, 16> keys_held{};
    // Buttons pressed since the last tick: a key let go again before the
    // tick (a quick tap, a slow frame) is still pressed for that tick.
    std::array<bool, 16> keys_tapped{};
    std::optional<std::uint32_t> pending_button;
    std::vector<TimedKey> timed_keys;
    std::unique_ptr<Gamepads> gamepads;
    // Match keys pressed by timed keys, each with the ticks it stays held.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> scripted_keys;

    std::unique_ptr<GameSound> sound;
    std::optional<MovieInPlace> movie;
    bool skip_movie = false;
    bool cutscene_playing = false, cutscene_of_match = false, skip_cutscene = false;
    std::optional<fematch::FeMatch> fe_match;
    MusicCueState music_cues;

    std::unique_ptr<LiveView> view;
    bool save_frame = false;
    std::uint32_t shot_count = 0;
    TimePoint started{};
    TickLoop loop;
    std::uint32_t surface_failures = 0;
    SettingsSaver settings;
    // A layer message (event number, then its arguments) to a layer of the
    // front end (replaceable for tests).
    std::function<kro_plix::VmResult<std::uint32_t>(std::size_t, std::span<const std::uint32_t>)> send_layer;
    // The team line of a match's team-chosen report: the request number and
    // the first team's index, to the front-end speech (replaceable for tests).
    std::function<void(std::uint32_t, std::uint32_t)> speak_team;
    // Where frames' PNG files are written (replaceable for tests); empty,
    // through kro-os.
    PngSaver write_png;

private:
    double seconds_since(TimePoint at) const;
    void apply_key(const std::string& code);
    bool movie_redraw(bool quitting);
    void draw(bool quitting);
    // A frame that cannot be saved is told ("screenshot: ...") and play goes
    // on; only the last frame of a timed run with --out is fatal.
    void screenshot(bool quitting);
    void cutscene_steps(bool cutscene_request, bool deinit);
    void end_cutscene();
    void send_to_screen(std::uint32_t event, std::span<const std::uint32_t> args, std::string_view what);
    void match_steps(const TickRequests& requests);
    void stop_movie(bool skipped);
};

// A headless run: the view attached, then redraws until the app quits, each
// on a fixed clock one tick after the last, however long it took. Keys,
// captures and the end happen on the same tick on any machine.
void run_on_fixed_clock(LiveApp& app, std::unique_ptr<LiveView> view);

}  // namespace kro_game::live

template <>
struct fmt::formatter<kro_game::live::KeysError> : fmt::formatter<std::string> {
    auto format(const kro_game::live::KeysError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
