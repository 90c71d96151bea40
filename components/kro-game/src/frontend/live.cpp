// The live front end's logic: --keys, the fixed-tick loop, the tick with
// its requests, movies in place, cutscenes with subtitles and frame saves.

#include "kro_game/frontend/live.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kro_audio/mixer.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_formats/jv_audio.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/sound/commentary.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/frontend/fe_match_session.hpp"
#include "kro_game/frontend/fe_png.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/window/input.hpp"
#include "kro_game/sound/match_sound.hpp"
#include "kro_game/sound/speech_frontend.hpp"
#include "kro_settings/file.hpp"
#include "kro_video/decoders.hpp"
#include "kro_os/print.hpp"

namespace kro_game::live {

namespace {

namespace tx = kro_formats::text;
using HostKind = kro_plix::HostCommand::Kind;

constexpr std::string_view SUBTITLE_PREFIX = "CS_SUBT_";
constexpr std::string_view SUBTITLE_END = "_END";
constexpr std::string_view SUBTITLE_KEY_PREFIX = "ENG_CS_";
// How long, in seconds, the last picture of a remastered movie stays up after its own time before
// movie_redraw ends it.
constexpr double REMASTERED_TAIL = 1.0 / 24.0;

// The number of the picture due at m seconds, rounded down.
std::uint64_t picture_index(double m) {
    const double p = m * TGQ_PICTURE_RATE;
    // Written as a negated test so that NaN lands here too, along with zero and negative times.
    if (!(p > 0.0)) return 0;
    // Converting a double of 2^64 or more to this type is undefined, so such values are capped
    // first.
    if (p >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(p);
}

void print_line(const std::string& line) { kro_os::print::err("{}", line); }

}  // namespace

// ---- --keys

std::string KeysError::to_string() const {
    switch (kind) {
        case Kind::NotSecsKey: return fmt::format("--keys: {} is not SECS:KEY", text);
        case Kind::BadTime: return fmt::format("--keys: bad time {}", text);
        case Kind::UnknownKey: return fmt::format("--keys: unknown key {}", text);
    }
    return "--keys";
}

// One bad item fails the whole text, while empty items are skipped: "2:F12, ,0.5:F12" gives two
// keys, the one at 0.5 first.
std::expected<std::vector<TimedKey>, KeysError> parse_keys(std::string_view text) {
    std::vector<TimedKey> out;
    for (std::string_view raw : tx::split_at_any_of(text, ",")) {
        const std::string_view item = tx::ascii_trim(raw);
        if (item.empty()) continue;
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) return std::unexpected(KeysError{KeysError::Kind::NotSecsKey, std::string(item)});
        const std::string_view left = tx::ascii_trim(item.substr(0, colon));
        const std::string_view right = tx::ascii_trim(item.substr(colon + 1));
        const std::optional<double> secs = parse_f64(left);
        // A time that is not a number or not finite would never come due or
        // always be due.
        if (!secs || !std::isfinite(*secs)) return std::unexpected(KeysError{KeysError::Kind::BadTime, std::string(left)});
        const auto code = key_from_name(right);
        if (!code) return std::unexpected(KeysError{KeysError::Kind::UnknownKey, std::string(right)});
        out.push_back({*secs, std::string(*code)});
    }
    // redraw looks only at the front of the list, so it has to be in order of time. The stable
    // sort keeps keys of equal time as they were written.
    std::stable_sort(out.begin(), out.end(), [](const TimedKey& a, const TimedKey& b) { return a.secs < b.secs; });
    return out;
}

// ---- the fixed-tick loop

int TickLoop::advance(TimePoint now, const std::function<bool()>& tick) {
    // A clock that steps back adds no time, but last still follows it, so counting goes on from
    // the new reading.
    if (now > last) owed += std::chrono::duration_cast<std::chrono::nanoseconds>(now - last);
    last = now;
    int ran = 0;
    while (owed >= TICK_PERIOD && ran < MOST_TICKS_PER_REDRAW) {
        const bool go_on = tick();
        // The tick that asks to stop is paid for like the others.
        owed -= TICK_PERIOD;
        ++ran;
        if (!go_on) break;
    }
    // If a whole tick or more is still owed, all of it is dropped, so a long stall is not made up
    // over the next redraws. A remainder below one tick stays, and draw uses it to place the
    // picture between two ticks.
    if (owed >= TICK_PERIOD) owed = std::chrono::nanoseconds{0};
    return ran;
}

// Forgets the time that has passed, for use after a stretch that must not turn into ticks, such as
// a movie.
void TickLoop::restart(TimePoint now) {
    last = now;
    owed = std::chrono::nanoseconds{0};
}

TimePoint fixed_clock_time(TimePoint start, std::uint64_t frame) {
    // 1/24 s is no whole number of nanoseconds: frame k is at k / 24 s
    // rounded up, so a key or the end at a whole tick's time is due on that
    // very frame and each frame runs one TICK_PERIOD.
    constexpr std::uint64_t SECOND = 1'000'000'000, PER_SECOND = 24;
    // Whole seconds are split off so that only the part within a second is rounded and no error
    // builds up. Frame 1 is at 41,666,667 ns, frame 24 at exactly 1 s and frame 25 at
    // 1,041,666,667 ns.
    const std::uint64_t whole = frame / PER_SECOND, part = frame % PER_SECOND;
    const auto ns = std::chrono::nanoseconds(static_cast<std::int64_t>(whole * SECOND + (part * SECOND + PER_SECOND - 1) / PER_SECOND));
    return start + ns;
}

// ---- small rules

std::filesystem::path shot_path(const std::optional<std::filesystem::path>& out, std::uint32_t n) {
    if (!out) return fmt::format("frontend-{}.png", n);
    // The first picture takes the given name as it is; later ones get their number and a .png
    // ending, so "a/b.png" is followed by "a/b-1.png".
    if (n == 0) return *out;
    std::string stem = out->stem().string();
    if (stem.empty()) stem = "frontend";
    return out->parent_path() / fmt::format("{}-{}.png", stem, n);
}

// Turns the length of a cutscene into the time it takes to play, adding what each slow segment
// costs. For a length of 10 with seconds 2 to 4 at rate 0.5, the segment adds 2 * (2 - 1) = 2,
// giving 12. Rates must be above zero.
double cutscene_end(double length, std::span<const cutscene::SlowMotion> segments) {
    double end = length;
    for (const cutscene::SlowMotion& s : segments) {
        // A NaN end means the segment runs to the end of the cutscene. A segment that starts
        // beyond the end adds nothing, thanks to the max below.
        const double e = std::isnan(s.end) ? length : std::min(length, s.end);
        end += std::max(0.0, e - s.start) * (1.0 / s.rate - 1.0);
    }
    return end;
}

// The trigger's name carries both the text and the switch: CS_SUBT_X shows the text with key
// ENG_CS_X, and CS_SUBT_X_END hides that same text. Other triggers give no value.
std::optional<Subtitle> subtitle_of(std::string_view trigger) {
    if (!trigger.starts_with(SUBTITLE_PREFIX)) return std::nullopt;
    std::string_view id = trigger.substr(SUBTITLE_PREFIX.size());
    bool show = true;
    if (id.size() >= SUBTITLE_END.size() && id.ends_with(SUBTITLE_END)) {
        id.remove_suffix(SUBTITLE_END.size());
        show = false;
    }
    const std::string key = fmt::format("{}{}", SUBTITLE_KEY_PREFIX, id);
    return Subtitle{kro_formats::name_hash(key), show};
}

bool stretch_screen(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

// Buttons 0 to 7 go to a, 8 and 9 to c, 10 to 13 to m; 14 and 15 are not passed on.
kro_plix::RawInput raw_input(const std::array<bool, 16>& b) {
    kro_plix::RawInput r;
    for (std::size_t i = 0; i < 8; ++i) r.a[i] = b[i] ? 1 : 0;
    for (std::size_t i = 0; i < 2; ++i) r.c[i] = b[8 + i] ? 1 : 0;
    for (std::size_t i = 0; i < 4; ++i) r.m[i] = b[10 + i] ? 1 : 0;
    return r;
}

// The positions must agree with how raw_input splits the array. Only 0 to 9 are set, so a pad
// leaves the m group clear.
std::array<bool, 16> pad_buttons(const MenuPad& p) {
    std::array<bool, 16> b{};
    b[0] = p.up;
    b[1] = p.down;
    b[2] = p.left;
    b[3] = p.right;
    b[4] = p.south;
    b[5] = p.west;
    b[6] = p.north;
    b[7] = p.east;
    b[8] = p.start;
    b[9] = p.select;
    return b;
}

// ---- settings saves

SettingsSaver::SettingsSaver(Save save) : save_(save ? std::move(save) : Save(save_settings_change)) {}

// Overwrites a size still waiting to be saved, so a run of quick changes ends in one save of the
// newest.
void SettingsSaver::display(std::uint32_t width, std::uint32_t height, TimePoint now) {
    pending_.display = std::array<std::uint32_t, 2>{width, height};
    poll(now);
}

void SettingsSaver::levels(const kro_settings::Sound& levels, TimePoint now) {
    pending_.levels = levels;
    poll(now);
}

// The first change is saved at once; a later one waits until SETTINGS_SAVE_GAP has passed since
// the last save through here. The tick calls this as well, so a waiting change goes out without a
// further change to push it.
void SettingsSaver::poll(TimePoint now) {
    if (!pending_.display && !pending_.levels) return;
    if (last_ && now - *last_ < SETTINGS_SAVE_GAP) return;
    last_ = now;
    write();
}

// Ignores the gap, for the moment when no later poll will come.
void SettingsSaver::flush() {
    if (pending_.display || pending_.levels) write();
}

void SettingsSaver::write() {
    // The change is taken out before the save runs. A save that fails is printed and counted, and
    // is not tried again.
    const Change change = std::exchange(pending_, Change{});
    ++saves_;
    if (auto saved = save_(change); !saved) print_line(fmt::format("settings: {}", saved.error()));
}

// Loads the stored settings first and replaces only the fields of the change, so the others are
// written back as they were.
std::expected<void, std::string> save_settings_change(const SettingsSaver::Change& change) {
    kro_settings::Settings s = kro_settings::load_settings();
    if (change.display) {
        s.display.width = (*change.display)[0];
        s.display.height = (*change.display)[1];
    }
    if (change.levels) {
        s.sound.music = change.levels->music;
        s.sound.effects = change.levels->effects;
        s.sound.speech = change.levels->speech;
    }
    return kro_settings::save_settings(s);
}

// ---- saves

std::optional<std::uint64_t> FileSaveAdapter::check() {
    const fe_saves::CheckResult r = device_.check();
    if (!r.usable) return std::nullopt;
    return r.free_space;
}

std::expected<std::vector<std::uint8_t>, kro_plix::ReadFailure> FileSaveAdapter::read(std::uint64_t limit) {
    auto bytes = device_.read(limit);
    // Turns the device's kind back into a flag: nonzero means the save is present but did not
    // read.
    if (!bytes) return std::unexpected(kro_plix::ReadFailure{bytes.error().kind != 0});
    return std::move(*bytes);
}

// ---- the application

LiveApp::LiveApp(const kro_assets::GameData& d, kro_frontend::FrontEndSession s,
                 std::shared_ptr<kro_frontend::Disc> dc, std::optional<kro_frontend::Layouts> l, LiveOptions o,
                 Clock c)
    : data(d), session(std::move(s)), disc(std::move(dc)), layouts(std::move(l)), options(std::move(o)),
      clock(std::move(c)) {
    // redraw uses up this copy, and the options keep the full list.
    timed_keys = options.keys;
    // Both functions capture this, so the object must stay at its address once built.
    send_layer = [this](std::size_t layer, std::span<const std::uint32_t> values) {
        return session.front_end.send_layer_message(session.vm, layer, values);
    };
    speak_team = [this](std::uint32_t request, std::uint32_t team) {
        // Looked up at each call, so the sound may be set after construction.
        if (!sound) return;
        if (FeSpeech* speech = sound->fe_speech()) speech->play_team_speech(request, team);
    };
    started = clock();
    loop.restart(started);
}

LiveApp::~LiveApp() {
    // A change still waiting for the save gap would be lost without this.
    settings.flush();
    if (sound) sound->end_match();
}

double LiveApp::seconds_since(TimePoint at) const { return std::chrono::duration<double>(clock() - at).count(); }

// Runs the app on a clock that moves only between redraws, so the result does not depend on the
// machine's speed. redraw returns true only through options.quit_at; without it the loop does not
// end.
void run_on_fixed_clock(LiveApp& app, std::unique_ptr<LiveView> view) {
    const TimePoint start = app.clock();
    // Shared with the clock function, which stays in the app after this call returns.
    auto frame = std::make_shared<std::uint64_t>(0);
    app.clock = [start, frame] { return fixed_clock_time(start, *frame); };
    // Comes after the clock is replaced, because attach takes its start time from it.
    app.attach(std::move(view));
    while (!app.redraw()) ++*frame;
}

// Takes a view once: a second one, or null, is ignored. The time base starts anew here, so timed
// keys count from the moment the view is there.
void LiveApp::attach(std::unique_ptr<LiveView> v) {
    if (view || !v) return;
    view = std::move(v);
    const auto [w, h] = view->size();
    kro_plix::FrontEnd& fe = session.front_end;
    fe.display_modes.clear();
    // This value stays when no mode matches the view's size at 32 bits. Of several matches the
    // first one counts.
    fe.display_mode = 0xFFFF'FFFFu;
    for (const DisplayMode& m : view->display_modes(options.window_mode)) {
        // The size of the list before the push is the index this mode is about to get.
        if (m.width == w && m.height == h && m.bits == 32 && fe.display_mode == 0xFFFF'FFFFu)
            fe.display_mode = static_cast<std::uint32_t>(fe.display_modes.size());
        fe.display_modes.push_back({m.width, m.height, m.bits});
    }
    fe.set_display_modes(session.vm);
    started = clock();
    loop.restart(started);
}

// Acts like a press in key, with the same order of claims: a frame save, then a movie, then a
// cutscene, then the screens. A button lasts one tick, while a match key is held for
// SCRIPTED_KEY_HOLD ticks and let go by tick.
void LiveApp::apply_key(const std::string& code) {
    if (code == "F12") {
        save_frame = true;
    } else if (movie) {
        skip_movie = true;
    } else if (cutscene_playing) {
        skip_cutscene = true;
    } else {
        pending_button = front_end_button(code);
        if (fe_match)
            if (const auto k = game_key_code(code)) {
                fe_match->local_inputs[0].key(*k, true);
                scripted_keys.emplace_back(*k, SCRIPTED_KEY_HOLD);
            }
    }
}

// One pass of the window: input that has come due, then either the movie or the ticks owed and the
// front end's picture. Returns true when the program is to end, which is decided before drawing so
// that the last frame can still be saved.
bool LiveApp::redraw() {
    if (gamepads) {
        gamepads->poll();
        // The flag is cleared even when nothing is playing, so an old press cannot skip a movie or
        // cutscene that starts later.
        if (std::exchange(gamepads->any_button, false)) {
            if (movie) skip_movie = true;
            else if (cutscene_playing) skip_cutscene = true;
        }
    }
    const double t = seconds_since(started);
    while (!timed_keys.empty() && timed_keys.front().secs <= t) {
        const std::string code = timed_keys.front().code;
        // Removed before it is applied, after its code was copied out, since the front element is
        // gone from here on.
        timed_keys.erase(timed_keys.begin());
        apply_key(code);
        // A capture shows the screen as it was at its time: the keys due
        // after it wait for the next frame (a slow frame can make several
        // due at once).
        if (code == "F12") break;
    }
    const bool quitting = options.quit_at && t >= *options.quit_at;
    if (quitting && options.out) save_frame = true;

    // While the movie goes on it has this redraw to itself and no ticks run. Once it is over the
    // front end continues in the same redraw.
    if (movie && !movie_redraw(quitting)) return quitting;

    // The last return stops the loop as soon as a tick has started a movie, so no further tick
    // runs behind it.
    loop.advance(clock(), [this] {
        if (movie) return false;
        tick();
        return !movie;
    });
    draw(quitting);
    return quitting;
}

void LiveApp::draw(bool quitting) {
    if (!view) return;
    // A surface may fail now and then, for example around a resize. Only SURFACE_FAILURE_LIMIT
    // failures in a row are fatal, and a single success starts the count again.
    if (!view->acquire()) {
        if (++surface_failures >= SURFACE_FAILURE_LIMIT)
            fail_with_text(fmt::format("the window's surface gave no frame {} times in a row", surface_failures));
        return;
    }
    surface_failures = 0;
    // The part of a tick already owed, as a share of 1/24 s: about 0.0208 s owed gives 0.5. The
    // loop leaves less than one tick, so the share stays below or about 1.
    const float t = static_cast<float>(std::chrono::duration<double>(loop.owed).count()) / 0.041666664f;
    const kro_plix::ScreenFrame frame = kro_plix::ScreenFrame::lerp(frame_now, frame_before, t);
    const kro_plix::FrontEnd& fe = session.front_end;
    // Only the low byte of the global counts: 0x0102 gives match type 2. The flag switch below is
    // cut the same way.
    const std::uint32_t match_type = fe.global(session.vm, MATCH_TYPE_GLOBAL).value_or(0) & 0xFF;
    const auto second = fe.global(session.vm, FLAG_SWITCH_GLOBAL);
    FeFrameInputs inputs;
    inputs.time = seconds_since(started);
    inputs.flag_context = FlagContext{match_type, second && (*second & 0xFF) != 0};
    inputs.scene.stadium = fe.stadium_render != 0;
    std::optional<FeMatchView> match;
    if (fe_match) {
        const double owed = std::chrono::duration<double>(loop.owed).count() /
                            std::chrono::duration<double>(TICK_PERIOD).count();
        // The view points into the match and into the local variable, so it serves this one draw
        // only.
        match = match_view(*fe_match, match_draw_values(*fe_match, owed, fe.paused != 0));
        inputs.match = &*match;
    }
    view->draw_front_end(frame, fe, *disc, inputs);
    // Must sit between drawing and presenting, while the finished picture can still be read back.
    screenshot(quitting);
    view->present();
}

void LiveApp::screenshot(bool quitting) {
    // The request is used up by this one try, even when the read or the save fails.
    if (!std::exchange(save_frame, false) || !view) return;
    auto pixels = view->read_back();
    if (!pixels) {
        print_line(fmt::format("screenshot: {}", pixels.error()));
        return;
    }
    const auto [w, h] = view->size();
    // A failed save does not use up its number: the next save tries the same name.
    const std::filesystem::path path = shot_path(options.out, shot_count);
    const auto saved = try_save_png(path, w, h, std::move(*pixels), write_png);
    if (!saved) {
        // When a picture was asked for at the end of the run there is no later chance, so a failed
        // save is fatal; otherwise it is just printed.
        if (quitting && options.out) fail_with_text(saved.error());
        print_line(fmt::format("screenshot: {}", saved.error()));
        return;
    }
    ++shot_count;
    print_line(fmt::format("saved {}", path.string()));
}

// Sends a window key to whatever is in charge: frame saves first, then a movie, then a cutscene,
// then the screens and the match together. During a movie or cutscene nothing further down sees
// the key.
void LiveApp::key(const KeyInput& k) {
    const bool f12 = k.code && *k.code == "F12";
    if (f12 && k.pressed) {
        save_frame = true;
        return;
    }
    // Repeats sent while a key is held do not count as new presses, so a key held from before
    // cannot skip a movie.
    const bool fresh_press = k.pressed && !k.repeat;
    if (movie) {
        if (fresh_press) {
            if (movie->skippable && !skip_movie) print_line(fmt::format("key Code({})", k.code.value_or("Unidentified")));
            // Set for movies that cannot be skipped too; movie_redraw checks skippable before it
            // uses the flag.
            skip_movie = true;
        }
        return;
    }
    if (cutscene_playing) {
        if (fresh_press) skip_cutscene = true;
        return;
    }
    if (!k.code) return;
    if (const auto b = front_end_button(*k.code)) {
        keys_held[*b] = k.pressed;
        // Remembers a press until the next tick, so a key pressed and let go between two ticks is
        // still seen.
        if (fresh_press) keys_tapped[*b] = true;
    }
    if (fe_match)
        if (const auto c = game_key_code(*k.code)) fe_match->local_inputs[0].key(*c, k.pressed);
}

void LiveApp::mouse(std::uint32_t code, bool pressed) {
    if (fe_match && (code == MOUSE_LEFT || code == MOUSE_RIGHT || code == MOUSE_MIDDLE))
        fe_match->local_inputs[0].key(code, pressed);
}

void LiveApp::resized(std::uint32_t width, std::uint32_t height) {
    // A minimised window can report a size of zero, so each side is kept at 1 or more.
    if (view) view->resize(std::max(width, 1u), std::max(height, 1u));
}

// ---- the tick

void LiveApp::tick() {
    // The order of the steps matters: the scripts see this tick's input, the frame is laid out
    // after they ran, and what they requested is carried out in the same tick. Movies come last
    // because starting one stops the tick loop.
    kro_plix::FrontEnd& fe = session.front_end;
    ++tick_count;

    // 1. Input.
    std::array<std::array<bool, 16>, 2> pads{};
    if (gamepads)
        for (std::size_t p = 0; p < 2; ++p) pads[p] = pad_buttons(gamepads->menu_pad(p));
    if (layouts && layouts->refresh()) {
        // The old pictures are dropped before the layouts are applied, so that changed files are
        // not hidden by pictures kept from before.
        drop_layout_images(*layouts, *disc);
        layouts->apply(fe, *disc);
    }
    std::array<bool, 16> first{};
    // The first player is the keyboard, the timed keys and the first pad combined, so any of them
    // can press a button. The second player has the second pad alone.
    for (std::uint32_t i = 0; i < 16; ++i)
        first[i] = keys_held[i] || keys_tapped[i] || pads[0][i] || (i < 10 && pending_button == i);
    pending_button.reset();
    // Taps last exactly one tick; held keys stay in keys_held until their release.
    keys_tapped = {};
    fe.key_state.raw[0] = raw_input(first);
    fe.key_state.raw[1] = raw_input(pads[1]);

    // 2. The screen flow and the scripts.
    session.screens.update(fe, session.vm);
    disc->apply_load_sets(session.screens.load_sets, session.load_sets);

    // 3. Lay out and take the frame.
    const std::array<std::uint32_t, 2> size = view ? view->size() : options.size;
    const std::array<float, 4> rect =
        options.stretch ? std::array<float, 4>{0, 0, 512, 512} : kro_plix::screen_view_rect(size[0], size[1]);
    const auto [pw, ph] = kro_plix::screen_pixel_size(rect, size[0], size[1]);
    // Has to come before the frame is taken, since that frame is laid out with the disc passed to
    // it below.
    disc->set_text_size(pw, ph);
    fe.widening = {-rect[0], -rect[1]};
    // The previous frame is kept because draw blends between the two.
    frame_before = std::move(frame_now);
    frame_now = session.frame(disc.get());
    session.print_flow_log(flow_log_seen);
    flow_log_seen = session.screens.log.size();
    session.print_fe_log(tick_count, fe_log_seen);

    // 4. The requests since the last tick.
    const std::size_t total = fe.host_commands.size();
    const std::span<const kro_plix::HostCommand> fresh = fe.host_commands.since(requests_seen);
    const TickRequests requests = tick_requests(fresh, fe.display_modes.size());
    // Uses the total taken before the requests are handled, so commands added by the steps below
    // are left for the next tick.
    requests_seen = total;
    if (requests.display) {
        const kro_plix::DisplayMode& m = fe.display_modes[*requests.display];
        if (view) view->apply_display_size(m.width, m.height, options.window_mode);
        // Kept up to date for the times when there is no view to ask.
        options.size = {m.width, m.height};
        settings.display(m.width, m.height, clock());
    }
    if (!requests.levels.empty()) {
        kro_settings::Sound& levels = options.levels;
        const bool changed = apply_sound_requests(requests.levels, levels, [&](std::uint32_t hash, std::uint32_t value) {
            fe.set_global(session.vm, hash, value);
        });
        // The settings and the mixer are touched only when a level really differs.
        if (changed) {
            settings.levels(levels, clock());
            if (sound) sound->apply_volumes(levels);
        }
    }
    // Gives a change held back by the save gap its chance on each tick.
    settings.poll(clock());

    // 5. Speech.
    std::vector<std::uint32_t> audio_events = std::exchange(fe.audio_events, {});
    if (sound)
        for (const kro_plix::HostCommand& c : requests.speech) {
            if (c.kind == HostKind::ChallengeSpeech) {
                sound->challenge_speech(c.values[0], c.values[1]);
            } else if (FeSpeech* speech = sound->fe_speech()) {
                if (c.kind == HostKind::FrontendSpeech) speech->play_frontend_speech(c.values[0], c.values[1], c.values[2]);
                else speech->play_results_speech(c.values[0], c.values[1], c.values[2]);
            }
        }

    // 6, 7. Cutscenes.
    cutscene_steps(requests.cutscene, requests.deinit_match);

    // 8-10. The front-end match, then the timed keys' holds run down.
    match_steps(requests);
    // Runs after the match has stepped, so with a hold of 2 the key is down for two ticks and
    // released after the second. The count goes down even when the match has ended meanwhile.
    for (auto& [code, left] : scripted_keys)
        if (--left == 0 && fe_match) fe_match->local_inputs[0].key(code, false);
    std::erase_if(scripted_keys, [](const auto& k) { return k.second == 0; });

    // 11. Sound.
    if (sound) sound->tick(audio_events, disc->is_loaded("audio/music/fe"));

    // 12. Movie.
    if (requests.movie) start_movie(requests.movie->first, requests.movie->second);
}

// Sends an event with its arguments to every layer of the current screen. Without a current
// screen, or with an empty slot for it, nothing is sent.
void LiveApp::send_to_screen(std::uint32_t event, std::span<const std::uint32_t> args, std::string_view what) {
    const kro_plix::Screens& screens = session.screens;
    if (!screens.current || *screens.current >= screens.instances.size()) return;
    const auto& instance = screens.instances[*screens.current];
    if (!instance) return;
    // Copied, because the scripts that receive the message may change the screen while the loop is
    // running.
    const std::vector<std::size_t> layers = instance->layers;
    std::vector<std::uint32_t> values{event};
    values.insert(values.end(), args.begin(), args.end());
    for (const std::size_t layer : layers) {
        auto sent = send_layer(layer, values);
        // One layer's failure is printed and the remaining layers still get the event.
        if (!sent) print_line(fmt::format("{}: {}", what, sent.error()));
    }
}

// Who is told depends on who asked: a match has its own flag cleared, while a screen gets the
// ended event.
void LiveApp::end_cutscene() {
    if (view) view->drop_cutscene();
    cutscene_playing = false;
    if (cutscene_of_match) {
        if (fe_match) fe_match->cutscene_playing = false;
    } else {
        send_to_screen(CUTSCENE_ENDED_EVENT, {}, "cutscene end");
    }
}

// Starts at most one waiting cutscene, passes on the triggers of the one playing, then checks
// whether it is over. A screen's request comes before the match's queue.
void LiveApp::cutscene_steps(bool cutscene_request, bool deinit) {
    if (cutscene_request) {
        skip_cutscene = false;
        cutscene_of_match = false;
        cutscene_playing = view && view->play_cutscene(INTRO_CUTSCENE, {"Vorne", "Quell"}, {});
        // The screen gets the ended event even when nothing could be played, so it does not wait
        // for a cutscene that never ran.
        if (!cutscene_playing) send_to_screen(CUTSCENE_ENDED_EVENT, {}, "cutscene end");
    }
    if (!cutscene_playing && fe_match && !fe_match->cutscene_playing && !fe_match->cutscenes.empty()) {
        const fematch::CutsceneRequest next = fe_match->cutscenes.front();
        // Taken off the queue whether or not it can be played, so one that fails does not block
        // those behind it.
        fe_match->cutscenes.pop_front();
        if (!next.name.empty() && view) {
            const auto& teams = fe_match->request.teams;
            // The team named by the request comes first in the pair: 0 gives teams 0 and 1, while
            // 1 or more gives teams 1 and 0.
            const std::size_t a = std::min<std::size_t>(next.team, 1);
            const cutscene::TeamPair pair{teams[a], teams[1 - a]};
            if (view->play_cutscene(next.name, pair, {})) {
                cutscene_playing = true;
                cutscene_of_match = true;
                skip_cutscene = false;
                fe_match->cutscene_playing = true;
                if (sound) sound->start_cutscene(next.name, teams[a], &fe_match->world);
            } else {
                fe_match->cutscene_playing = false;
            }
        }
    }
    if (!cutscene_playing) return;
    // Triggers are handled before the end is tested, so those of the last moment, such as a
    // subtitle's end, still go out.
    if (view)
        for (const std::string& name : view->cutscene_triggers()) {
            if (sound) sound->on_audio_trigger(name);
            if (const auto sub = subtitle_of(name)) {
                const std::uint32_t args[2] = {sub->key, sub->show ? 1u : 0u};
                send_to_screen(SUBTITLE_EVENT, args, "subtitle");
            }
        }
    const std::optional<CutsceneClock> at = view ? view->cutscene() : std::nullopt;
    // A view that no longer has a clock for the cutscene counts as ended, so the state cannot
    // hang.
    const bool ended = !at || at->elapsed >= at->end;
    // Leaving the match ends only a cutscene of the match; one that a screen asked for plays on.
    if (ended || std::exchange(skip_cutscene, false) || (cutscene_of_match && deinit)) end_cutscene();
}

void LiveApp::match_steps(const TickRequests& requests) {
    fematch::SessionPort port(session);
    port.paused_flag = session.front_end.paused != 0;
    // Leaving comes before starting, so a tick that asks for both replaces the old match with a
    // new one.
    if (requests.deinit_match && fe_match) {
        fe_match.reset();
        if (view) view->drop_match();
        if (sound) sound->end_match();
    }
    if (requests.init_match) {
        fe_match.emplace(fematch::start_fe_match(port, data, tick_count));
        // Cues remembered from the previous match must not carry over.
        music_cues = {};
        // The match takes the challenge's number once its screen shows; its
        // sound starts now, with the number the scripts hold.
        if (sound)
            start_fe_match_sound(*sound, data, *fe_match, fematch::global(port, "CurrentChallengeNum").value_or(0));
    }
    if (!fe_match) return;
    // Without a view there is no camera, and this fixed direction is used.
    const std::array<double, 2> heading = view ? view->camera_dir() : std::array<double, 2>{-1.0, 0.0};
    const bool stepped = fematch::fematch_flow(*fe_match, port, tick_count, {heading[0], heading[1]});
    // Taken on each tick, stepped or not, so the start of play is announced once.
    const bool hud_start = std::exchange(fe_match->resumed, false);
    if (stepped && view) {
        const auto& w = fe_match->world;
        view->tick_match(w, fe_match->match_time);
        view->set_title(fmt::format("Skyvault Dazar Aro: {} {} - {} {}{}", fe_match->request.teams[0], w.teams[0].score,
                                    w.teams[1].score, fe_match->request.teams[1],
                                    w.over ? " (full time)" : ""));
    }
    if (sound) {
        if (stepped)
            for (const std::uint64_t cue : match_music_cues(music_cues, fe_match->world)) sound->music_event(cue);
        // Raised on the tick play resumes after a goal, which steps nothing.
        if (hud_start && sound->match_sound && sound->library)
            play_match_sound(*sound->match_sound, MatchSoundContext{*sound->library, data, sound->mixer(), sound->mix},
                             sound_kind::HUD_START, 28, 1.0f, 0.0f);
        if (stepped && !port.paused_flag)
            sound->match_tick(fe_match->world, fe_match->input ? &*fe_match->input : nullptr);
    }
    // Taken on any tick: a challenge reports its team before it steps.
    if (const auto chosen = std::exchange(fe_match->team_chosen, std::nullopt))
        if (speak_team) speak_team(*chosen, team_from_word(fe_match->request.teams[0]));
    if (!sound || !stepped) return;
    // The countdown's "go" starts the challenge's music.
    for (const kro_sim::ChallengeEvent& e : fe_match->challenge_events)
        if (e.kind == kro_sim::ChallengeEvent::Kind::CountdownWarning && e.value == 0) sound->challenge_music_cue();
}

void start_fe_match_sound(GameSound& sound, const kro_assets::GameData& data, const fematch::FeMatch& match,
                          std::uint32_t challenge_number) {
    const fematch::MatchSpec& request = match.request;
    // An empty sound folder in the request counts as none, and the stadium's own folder is used.
    std::string folder =
        request.sounds && !request.sounds->empty() ? *request.sounds : stadium_audio_folder(data, request.stadium);
    // A challenge has its own sound and gets no commentary.
    if (match.challenge) {
        sound.start_challenge(std::move(folder), challenge_number);
        return;
    }
    sound.start_match(request.music, std::move(folder));
    const auto& teams = match.world.teams;
    // One byte for each team, the first in the low one: both human gives 0x0101, only the second
    // gives 0x0100.
    const auto human = static_cast<std::uint16_t>((teams[0].human ? 1 : 0) | ((teams[1].human ? 1 : 0) << 8));
    sound.start_commentary(crowd_commentary_match(data, request.teams, request.stadium, human));
}

void drop_layout_images(const kro_frontend::Layouts& layouts, kro_frontend::Disc& disc) {
    // Each picture once, however many adds name it, found as the layouts' scan found it.
    for (const std::string& key : layouts.image_keys()) disc.invalidate_image(key);
}

// Works out what is drawn between two ticks. Here owed is a share of a tick, not a time.
MatchDrawValues match_draw_values(const fematch::FeMatch& match, double owed, bool paused) {
    const fematch::GoalBreak& pause = match.goal_break;
    const auto n = static_cast<double>(pause.count);
    MatchDrawValues v;
    // A tick is 1/24 s, so a match time of 10 with half a tick owed is drawn at about 10.021.
    v.time = match.match_time + owed / 24.0;
    bool moves = !paused && !match.cutscene_playing && !match.world.over &&
                 !(match.challenge && match.challenge->state == kro_sim::ChallengeState::Ready);
    // With a cutscene waiting, the world moves only in state 1 of the goal break. Otherwise it
    // also moves in state 0, and in state 2 until the kick-off has been seen.
    if (!match.cutscenes.empty())
        moves = moves && pause.state == 1;
    else
        moves = moves && pause.state != 3 && !(pause.state == 2 && pause.kick_off_seen);
    // A world at rest gets a fixed factor; one that followed owed would change from redraw to
    // redraw without any movement.
    v.factor = moves ? owed : 1.0;
    v.fade = std::clamp(match.fade(), 0.0f, 1.0f);
    switch (pause.state) {
        case 0: v.cover = 1.0f; break;
        // Falls from 1 to 0 over 18 counts and then stays there: a count of 9 gives 0.5.
        case 1: v.cover = static_cast<float>(1.0 - std::min(n / 18.0, 1.0)); break;
        case 2: v.cover = 0.0f; break;
        // Rises by one twelfth with each count, so 6 gives 0.5 and 12 gives 1.
        default: v.cover = static_cast<float>(n / 12.0); break;
    }
    return v;
}

// Holds pointers into the match and owns neither world nor request, so it must not outlive the
// match.
FeMatchView match_view(const fematch::FeMatch& match, const MatchDrawValues& values) {
    FeMatchView m;
    m.world = &match.world;
    m.request = &match.request;
    m.factor = values.factor;
    m.time = values.time;
    m.challenge = match.challenge ? &*match.challenge : nullptr;
    m.pass_outcomes = match.pass_outcomes;
    m.fade = values.fade;
    m.hud_opacity = values.cover;
    return m;
}

// ---- movies

void LiveApp::start_movie(const std::string& name, bool skippable) {
    // Filled as a local and stored at the very end: a movie that cannot be opened returns early
    // and the front end simply carries on.
    MovieInPlace m;
    m.name = name;
    m.skippable = skippable;
    std::string description;
    double length = 0.0;
    std::optional<kro_audio::DecodedSound> track;
    std::string sound_error = "no sound";
    // The first folder that has the movie decides. If that file does not open, the disc's movie is
    // played and later folders are not tried.
    for (const std::filesystem::path& dir : options.movie_dirs) {
        const auto file = kro_video::find_remastered_movie(dir, name);
        if (!file) continue;
        const auto [w, h] = view ? view->size() : options.size;
        auto opened = kro_video::open_remastered_movie(*file, w, h, options.openh264);
        if (!opened) {
            print_line(fmt::format("{}: the disc's movie plays", opened.error()));
            break;
        }
        auto movie_ptr = std::make_shared<kro_video::Movie>(std::move(*opened));
        description = fmt::format("{} through {} at {}x{}", file->string(), movie_ptr->decoder, movie_ptr->width,
                                  movie_ptr->height);
        length = movie_ptr->sound_seconds();
        if (movie_ptr->sound) track = kro_audio::make_sound(*movie_ptr->sound);
        m.remastered = std::move(movie_ptr);
        break;
    }
    if (!m.remastered) {
        std::string key = name;
        // Movie names may use backslashes, while the data is looked up with forward slashes.
        std::replace(key.begin(), key.end(), '\\', '/');
        auto bytes = data.read(key, MAX_TGQ_FILE_BYTES);
        if (!bytes) {
            print_line(fmt::format("movie {}: {}", name, bytes.error().to_string()));
            return;
        }
        auto tgq = Tgq::open(*bytes);
        if (!tgq) {
            print_line(fmt::format("movie {}: {}", name, tgq.error().to_string()));
            return;
        }
        auto pcm = kro_formats::jv_audio::decode_stream(bytes->bytes());
        // A movie whose sound does not decode is still shown, silently, with the reason printed
        // below.
        if (pcm) track = kro_audio::make_sound(std::move(*pcm));
        else sound_error = pcm.error().to_string();
        description = kro_assets::normalise_key(key);
        length = static_cast<double>(tgq->pictures.size()) / TGQ_PICTURE_RATE;
        m.tgq = std::move(*tgq);
    }
    if (sound) {
        // The music is muted even for a movie without sound; stop_movie turns it on again.
        sound->set_music_muted(true);
        if (track) {
            const kro_audio::VoiceParams params{1.0f, 0.0f, 1.0f, kro_audio::SoundGroup::Music, false};
            const auto& mixer = sound->mixer();
            // The mixer is shared, so its lock is held for each play or stop.
            std::lock_guard lock(mixer->lock);
            m.voice = mixer->mixer.play(*track, params);
        }
    }
    if (!track || !sound) {
        if (!track) print_line(fmt::format("movie {}: sound: {}", name, sound_error));
    }
    print_line(fmt::format("playing {}: {} ({:.1f} s{})", name, description, length, skippable ? ", any key skips" : ""));
    // Drops a skip left from before, which would otherwise end this movie at once.
    skip_movie = false;
    // Taken after the files are opened, so the loading time does not cost the first pictures.
    m.started = clock();
    movie = std::move(m);
}

void LiveApp::stop_movie(bool skipped) {
    if (sound) {
        if (movie->voice) {
            const auto& mixer = sound->mixer();
            std::lock_guard lock(mixer->lock);
            // The sound may have run out before the pictures did.
            if (mixer->mixer.is_playing(*movie->voice)) mixer->mixer.stop(*movie->voice);
        }
        sound->set_music_muted(false);
    }
    print_line(fmt::format("{} {}", movie->name, skipped ? "skipped" : "ended"));
    movie.reset();
    // The ticks stood still during the movie, and without this its whole length would count as
    // time owed.
    loop.restart(clock());
}

// Shows the picture that is due and returns false while the movie goes on, or true once it has
// been stopped.
bool LiveApp::movie_redraw(bool quitting) {
    MovieInPlace& m = *movie;
    const double t = seconds_since(m.started);
    bool ended = false;
    std::uint64_t index = 0;
    if (m.tgq) {
        index = picture_index(t);
        ended = index >= m.tgq->pictures.size();
    } else {
        kro_video::Movie& r = *m.remastered;
        // A remastered movie is over when the decoder has finished, no picture is waiting and the
        // last one has had its time: shown at 10.0 s, it stays until about 10.042 s.
        ended = r.ended && !r.pending && t >= m.last_time + REMASTERED_TAIL;
    }
    // The skip is taken only if the movie allows it.
    const bool skipped = m.skippable && std::exchange(skip_movie, false);
    if (ended || skipped) {
        // A skip that falls on the movie's natural end is reported as ended.
        stop_movie(!ended);
        return true;
    }
    if (!view) return false;
    if (!view->acquire()) {
        if (++surface_failures >= SURFACE_FAILURE_LIMIT)
            fail_with_text(fmt::format("the window's surface gave no frame {} times in a row", surface_failures));
        return false;
    }
    surface_failures = 0;
    std::optional<FeHost::MoviePicture> picture;
    std::optional<std::array<std::uint32_t, 2>> fit;
    if (m.tgq) {
        // The picture follows the clock, so slow redraws leave pictures out instead of falling
        // behind the sound. Several redraws within one picture decode it once and pass nothing new
        // to the view.
        if (!m.shown || *m.shown != index) {
            auto decoded = m.tgq->frame(static_cast<std::size_t>(index));
            if (!decoded) {
                // The picture is not marked as shown when decoding fails, and the last good one
                // stays stored.
                print_line(fmt::format("{} frame {}: {}", m.name, index, decoded.error().to_string()));
            } else {
                m.picture = decoded->to_rgba();
                m.picture_size = {decoded->width, decoded->height};
                m.shown = static_cast<std::size_t>(index);
                picture = FeHost::MoviePicture{m.picture, m.picture_size[0], m.picture_size[1], false};
            }
        }
    } else {
        kro_video::Movie& r = *m.remastered;
        fit = std::array<std::uint32_t, 2>{r.width, r.height};
        if (auto f = r.frame_at(t)) {
            m.picture = std::move(f->pixels);
            m.picture_size = {r.width, r.height};
            // The end test above measures from this time.
            m.last_time = f->time;
            picture = FeHost::MoviePicture{m.picture, m.picture_size[0], m.picture_size[1], false};
        }
    }
    // An empty picture means that nothing new came due in this redraw.
    view->draw_movie(fit, picture);
    screenshot(quitting);
    view->present();
    return false;
}

}  // namespace kro_game::live
