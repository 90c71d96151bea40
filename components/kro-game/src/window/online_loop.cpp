// The online match: the input frame, the frame log, the session's start
// and end, the lockstep tick, the scripted players and the headless run.

#include <algorithm>
#include <bit>
#include <charconv>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/window/match_window.hpp"
#include "kro_game/window/online_match.hpp"
#include "kro_packs/profile.hpp"
#include "kro_sim/fmath.hpp"
#include "kro_sim/human_side.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Bound that get_f32 puts on each decoded stick value, so whatever bytes a peer sends, the
// simulation sees nothing beyond plus or minus 4.
constexpr std::uint32_t STICK_SCALE_LIMIT = 4;
constexpr auto FINISH_POLL = 500ms;
constexpr auto FINISH_POLL_STEP = 5ms;
// Bytes gathered before FrameLog::add writes to disk, which spares the tick a file write for each
// frame.
constexpr std::size_t LOG_BUFFER = 16 * 1024;

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Stores a float in four bytes, lowest first, by shifting, so the layout does not depend on the
// machine's byte order. NaN and infinity become 0, and the clamp keeps the narrowing to float in
// range. For example 1.0 has the bits 3f800000 and is stored as 00 00 80 3f.
void put_f32(std::uint8_t* at, double v) {
    const float clamped = static_cast<float>(std::isfinite(v) ? std::clamp(v, -3.4e38, 3.4e38) : 0.0);
    const auto bits = std::bit_cast<std::uint32_t>(clamped);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Reverses put_f32 but does not trust the bytes to be sensible: a NaN or infinity reads as 0, and
// 7.5 reads as 4. Both sides decode with the same rule, so they get the same numbers from the same
// frame.
double get_f32(const std::uint8_t* at) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    const double v = std::bit_cast<float>(bits);
    if (!std::isfinite(v)) return 0.0;
    return std::clamp(v, -static_cast<double>(STICK_SCALE_LIMIT), static_cast<double>(STICK_SCALE_LIMIT));
}

// A missing duration counts as 0, so a 0 in the output can also mean that nothing was measured.
// Fractions are cut off, not rounded: 41.9 ms gives 41.
std::uint32_t whole_ms(std::optional<nanoseconds> d) {
    if (!d) return 0;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(*d).count());
}

std::chrono::nanoseconds mono_now() {
    return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Ends the program from inside the match: the router mapping goes first.
[[noreturn]] void match_fail(OnlineState& state, std::string_view text) {
    // The release has to come first because fail_with_text does not return, so nothing placed
    // after it would run.
    if (state.mapping) state.mapping->release();
    fail_with_text(text);
}

}  // namespace

void launcher_line(std::string_view line) {
    // One line, whatever a peer's text in it holds.
    kro_os::print::out("@online {}", line);
}

// ---- leaving on a signal

namespace {

// This is the type a signal handler may write without a lock. Zero means no signal; otherwise it
// holds the number of the latest one.
volatile std::sig_atomic_t leave_requested = 0;

// Only stores the number, since little else is allowed inside a handler. The match loops ask
// leave_signal() and do the actual leaving in normal code.
extern "C" void ask_to_leave(int signal) { leave_requested = signal; }

}  // namespace

void leave_on_signal() {
    struct sigaction action {};
    action.sa_handler = ask_to_leave;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT}) (void)sigaction(signal, &action, nullptr);
}

int leave_signal() { return leave_requested; }

// Restores the default action and raises the signal again, so the parent process sees a death by
// that signal and not an ordinary exit. The last line is the fallback should raise return:
// SIGTERM, 15, would give the status 143.
void end_by_signal(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

// Accepts --out without --time, but not a positive --time without --out. run_headless relies on
// this when it reads args.out without testing it.
std::expected<void, std::string> check_online_arguments(const Args& args) {
    if (args.time > 0.0 && !args.out) return std::unexpected(std::string("--time needs --out"));
    if (args.out && args.out->empty()) return std::unexpected(std::string("--out: the file name is empty"));
    // The result file's place is tried before anyone is let in, so that no
    // match is played for a result that cannot be kept.
    if (args.out) {
        kro_os::Fd fd(-1);
        auto temp = kro_os::create_temporary_beside(*args.out, fd);
        if (!temp) return std::unexpected(temp.error());
        std::error_code ec;
        std::filesystem::remove(*temp, ec);
    }
    return {};
}

// ---- the input frame

std::array<std::uint8_t, ONLINE_FRAME_BYTES> encode_input_frame(const kro_sim::Input& in, const kro_sim::SeekerPad& pad,
                                                                bool pause) {
    // Layout: byte 0 is the pause press, 1 to 24 hold six floats, 25 and 26 the button flags, 27
    // to 34 the pad stick, and 35 the pad buttons. Only x and z of each stick travel; the decoder
    // sets y to 0. Any change here needs the same change in decode_input_frame, and both players
    // must run it.
    std::array<std::uint8_t, ONLINE_FRAME_BYTES> f{};
    f[0] = pause ? 1 : 0;
    put_f32(&f[1], in.stick.x);
    put_f32(&f[5], in.stick.z);
    put_f32(&f[9], in.stick2.x);
    put_f32(&f[13], in.stick2.z);
    put_f32(&f[17], in.raw.x);
    put_f32(&f[21], in.raw.z);
    // The position in this list is the bit number on the wire, and the decoder reads by number, so
    // reordering would swap buttons without any error. uber_pressed is bit 14, which leaves one
    // bit of the 16 unused.
    const std::array<bool, 15> flags{in.action_pressed,     in.action_held,       in.shoot_pressed,
                                     in.shoot_held,         in.special,           in.boost_pressed,
                                     in.boost_held,         in.dodge_pressed,     in.special_pressed,
                                     in.special_held,       in.combo_left_pressed, in.combo_left_held,
                                     in.combo_right_pressed, in.combo_right_held, in.uber_pressed};
    std::uint16_t bits = 0;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) bits |= static_cast<std::uint16_t>(1u << i);
    // The low byte goes first. With only action_pressed and uber_pressed set, bits is 0x4001, so
    // byte 25 is 0x01 and byte 26 is 0x40.
    f[25] = static_cast<std::uint8_t>(bits);
    f[26] = static_cast<std::uint8_t>(bits >> 8);
    put_f32(&f[27], pad.stick[0]);
    put_f32(&f[31], pad.stick[1]);
    f[35] = static_cast<std::uint8_t>((pad.boost_held ? 1 : 0) | (pad.boost_pressed ? 2 : 0) | (pad.grab_held ? 4 : 0));
    return f;
}

OnlineFrame decode_input_frame(std::span<const std::uint8_t> b) {
    OnlineFrame out;
    // A frame of the wrong size decodes to a default frame. The fixed indexes below depend on this
    // test.
    if (b.size() != ONLINE_FRAME_BYTES) return out;
    out.pause = (b[0] & 1) != 0;
    kro_sim::Input& in = out.input;
    in.stick = {get_f32(&b[1]), 0.0, get_f32(&b[5])};
    in.stick2 = {get_f32(&b[9]), 0.0, get_f32(&b[13])};
    in.raw = {get_f32(&b[17]), 0.0, get_f32(&b[21])};
    const std::uint16_t bits = static_cast<std::uint16_t>(b[25] | (b[26] << 8));
    auto bit = [&](int i) { return (bits >> i & 1) != 0; };
    in.action_pressed = bit(0);
    in.action_held = bit(1);
    in.shoot_pressed = bit(2);
    in.shoot_held = bit(3);
    in.special = bit(4);
    in.boost_pressed = bit(5);
    in.boost_held = bit(6);
    in.dodge_pressed = bit(7);
    in.special_pressed = bit(8);
    in.special_held = bit(9);
    in.combo_left_pressed = bit(10);
    in.combo_left_held = bit(11);
    in.combo_right_pressed = bit(12);
    in.combo_right_held = bit(13);
    in.uber_pressed = bit(14);
    out.pad.stick = {get_f32(&b[27]), get_f32(&b[31])};
    out.pad.boost_held = (b[35] & 1) != 0;
    out.pad.boost_pressed = (b[35] & 2) != 0;
    out.pad.grab_held = (b[35] & 4) != 0;
    return out;
}

// Writes the raw bytes of both teams in team order, not own side first, so the lines of the two
// players can be compared directly. The hash is padded to 16 digits.
std::string frame_log_line(std::uint32_t frame, std::span<const std::uint8_t> team0, std::span<const std::uint8_t> team1,
                           bool paused, std::uint64_t hash) {
    std::string line = fmt::format("{} ", frame);
    for (const std::uint8_t b : team0) line += fmt::format("{:02x}", b);
    line += ' ';
    for (const std::uint8_t b : team1) line += fmt::format("{:02x}", b);
    line += fmt::format(" {} {:016x}", paused ? 1 : 0, hash);
    return line;
}

// ---- the frame log

std::filesystem::path FrameLog::path_for(std::uint64_t seat) {
    const std::string name = fmt::format("online-frames-{}.txt", seat);
    if (const auto library = kro_packs::library_dir()) return *library / "logs" / name;
    return name;
}

FrameLog::FrameLog(std::filesystem::path target) : target_(std::move(target)) {}

// A log that was never kept disappears with its object. After keep() this does nothing, because
// finished_ is already set.
FrameLog::~FrameLog() { discard(); }

void FrameLog::open() {
    // Set before anything can fail, so a failed creation is not tried again on every frame. The
    // error waits in error_ until keep() returns it.
    opened_ = true;
    std::error_code ec;
    if (target_.has_parent_path()) std::filesystem::create_directories(target_.parent_path(), ec);
    kro_os::Fd fd(-1);
    // The log grows in a temporary file next to the target, and only keep() puts it in place, so
    // an unfinished log never appears under the final name.
    auto temp = kro_os::create_temporary_beside(target_, fd);
    if (!temp) {
        error_ = temp.error();
        return;
    }
    temp_ = *temp;
    fd_.emplace(std::move(fd));
    buffer_ = std::string(HEADER) + "\n";
}

void FrameLog::flush() {
    // The first error stays and stops later writes. The buffer is emptied even then, so a full
    // disk does not make memory grow for the rest of the match.
    if (fd_ && !error_ && !buffer_.empty())
        if (auto w = kro_os::write_all(fd_->get(), target_, buffer_); !w) error_ = w.error();
    buffer_.clear();
}

void FrameLog::add(std::string_view line) {
    if (finished_) return;
    if (!opened_) open();
    // The line break goes before each line except the first, as the header already ends with one.
    // The last line is left open until keep() closes it.
    if (lines_ > 0) buffer_ += '\n';
    buffer_ += kro_os::print::line(line);
    ++lines_;
    if (buffer_.size() >= LOG_BUFFER) flush();
}

// Completes the log once; a repeated call returns the first outcome again. The order matters:
// write the rest, close, then replace the target, so a file whose write or close failed is not
// moved into place.
std::expected<void, std::string> FrameLog::keep() {
    if (finished_) {
        if (error_) return std::unexpected(*error_);
        return {};
    }
    if (!opened_) open();
    finished_ = true;
    buffer_ += '\n';
    flush();
    if (fd_ && !error_)
        if (const int err = fd_->close(); err != 0) error_ = kro_os::failure(target_, err);
    fd_.reset();
    if (!error_)
        if (auto moved = kro_os::replace(temp_, target_); !moved) error_ = moved.error();
    std::error_code ec;
    // After a failure the temporary file is removed. temp_ is empty if it could not be created in
    // the first place.
    if (error_ && !temp_.empty()) std::filesystem::remove(temp_, ec);
    if (error_) return std::unexpected(*error_);
    return {};
}

// Closes and deletes the temporary file without touching the target. Lines added afterwards are
// ignored, because add() tests finished_.
void FrameLog::discard() {
    if (finished_) return;
    finished_ = true;
    fd_.reset();
    buffer_.clear();
    std::error_code ec;
    if (!temp_.empty()) std::filesystem::remove(temp_, ec);
}

// ---- the online state

OnlineState::OnlineState(std::uint64_t s, std::optional<kro_net::HostPending> h, std::optional<kro_net::Joiner> j,
                         std::optional<std::uint32_t> delay, std::filesystem::path log_path)
    : log(std::move(log_path)), host(std::move(h)), joiner(std::move(j)), fixed_delay(delay), seat(s) {}

// Turns the waiting host or joiner into a running session. Either one is moved out and cleared
// before its start, so it is used up even on failure, and a second call would return "no
// connection". keep_waiting lets the caller break off the wait.
std::expected<void, kro_net::ConnectError> start_online_session(OnlineState& state, std::function<bool()> keep_waiting) {
    kro_net::SetupLimits limits;
    limits.keep_waiting = std::move(keep_waiting);
    auto started = [&]() -> std::expected<kro_net::NetSession, kro_net::ConnectError> {
        if (state.host) {
            kro_net::HostPending pending = std::move(*state.host);
            state.host.reset();
            return std::move(pending).start(state.initial_hash, ONLINE_FRAME_BYTES, state.fixed_delay, limits);
        }
        if (state.joiner) {
            kro_net::Joiner pending = std::move(*state.joiner);
            state.joiner.reset();
            return std::move(pending).start(state.initial_hash, ONLINE_FRAME_BYTES, limits);
        }
        return std::unexpected(kro_net::ConnectError{kro_net::ConnectError::Kind::SetupFailed, "no connection"});
    }();
    if (!started) return std::unexpected(started.error());
    state.session.reset();
    state.session.emplace(std::move(*started));
    const kro_net::NetSession& s = *state.session;
    const std::uint32_t rtt = whole_ms(s.round_trip());
    launcher_line(fmt::format("start {} {}", s.delay(), rtt));
    kro_os::print::err("online: playing {} (input {} frames late, round trip {} ms)", s.peer(), s.delay(), rtt);
    return {};
}

void write_online_log(OnlineState& state) {
    if (auto kept = state.log.keep(); kept) {
        kro_os::print::err("online: the frames run are in {}", state.log.target().string());
    } else {
        kro_os::print::err("online: {}: {}", state.log.target().string(),
                   kro_os::reason_of(kept.error(), state.log.target()));
    }
}

namespace {

// The environment variable counts as set whatever its value, even an empty one. Otherwise a log
// survives only when the two sides fell out of step.
void finish_log(OnlineState& state, bool out_of_step) {
    if (out_of_step || env_set("KRO_ONLINE_LOG")) write_online_log(state);
    else state.log.discard();
}

}  // namespace

void online_poll(OnlineState& state) {
    if (!state.session) return;
    state.session->poll();
    const auto& end = state.session->end();
    // The ended session stays in place and is polled again by later calls, so end_reported is what
    // limits the report and the log's closing to one time.
    if (!end || state.end_reported) return;
    state.end_reported = true;
    const std::string text = end->to_string();
    launcher_line(fmt::format("over {}", text));
    kro_os::print::err("online: {}", text);
    // Out of step on either side, the side that found it or its peer: both
    // logs stay, so the two can be compared.
    finish_log(state, end->out_of_step_frame().has_value());
}

void online_leave(OnlineState& state) {
    if (!state.session) return;
    state.session->leave("left the game");
    // If online_poll has already reported an end, it has also settled the log's fate. Setting the
    // flag here in turn keeps a later poll from reporting this side's own leaving.
    if (state.end_reported) return;
    state.end_reported = true;
    finish_log(state, false);
}

// Says goodbye to the peer first, then gives up the router mapping, then ends the program. A
// pending signal decides the exit status; without one it is 0.
void leave_now(OnlineState& state) {
    online_leave(state);
    if (state.mapping) state.mapping->release();
    if (leave_signal() != 0) end_by_signal(leave_signal());
    exit_now(0);
}

// ---- the tick

StepFlags step_match(OnlineState& state, kro_sim::World& world, GoalFade& fade, std::span<const std::uint8_t> team0,
                     std::span<const std::uint8_t> team1) {
    // Both frames are decoded from their bytes, the local one too, so each machine steps with the
    // same rounded values. The sides are applied by team number and not by seat for the same
    // reason: both worlds must change in the same order.
    const OnlineFrame a = decode_input_frame(team0);
    const OnlineFrame b = decode_input_frame(team1);
    kro_sim::set_side_input(world, 0, a.input, next_boost_hold(world.teams[0].boost_hold, a.input.boost_held));
    if (world.race) {
        kro_sim::set_seeker_pad(world, 0, a.pad);
        kro_sim::set_seeker_pad(world, 1, b.pad);
    }
    kro_sim::set_side_input(world, 1, b.input, next_boost_hold(world.teams[1].boost_hold, b.input.boost_held));
    // Both presses of one frame pause once.
    if (a.pause || b.pause) state.paused = !state.paused;
    StepFlags flags;
    flags.paused = state.paused;
    if (!state.paused) {
        // While the fade holds, the world stands still but the fade itself goes on, or it would
        // never end. A pause stops both.
        if (!fade.holds()) {
            world.step();
            flags.stepped = true;
        }
        flags.turned = fade.advance(world);
    }
    // Taken for each frame, also when paused or held, so the log and the session get exactly one
    // hash per frame.
    const std::uint64_t hash = world.state_hash();
    if (state.session) {
        state.log.add(frame_log_line(state.session->lockstep().stepped(), team0, team1, state.paused, hash));
        state.session->record_hash(hash);
    }
    // world.over can stay true over further frames, so the flag keeps the result line from
    // repeating.
    if (world.over && !state.full_time_reported) {
        state.full_time_reported = true;
        launcher_line(fmt::format("end {} {}", world.teams[0].score, world.teams[1].score));
    }
    return flags;
}

// Runs at most one lockstep frame. It returns nothing when there is no session or when the frame
// is not complete yet; the caller then tries again later.
std::optional<StepFlags> online_tick(OnlineState& state, PlayMatch& match, const LocalFrameFn& local) {
    online_poll(state);
    if (!state.session) return std::nullopt;
    kro_net::NetSession& session = *state.session;
    if (!session.end()) {
        const kro_net::Lockstep& l = session.lockstep();
        // Sends input only as far ahead as the delay. With 10 frames stepped and a delay of 3,
        // input is due while base plus count is at most 13; at 14 none is, so retries during a
        // wait do not pile up input. The 64-bit sum cannot wrap.
        if (l.local_base() + l.local_count() <= static_cast<std::uint64_t>(l.stepped()) + l.delay()) {
            // The request is cleared only when it goes into a frame, so a press made during a wait
            // is not lost.
            const bool pause = std::exchange(state.pause_request, false);
            const auto [input, pad] = local();
            session.send_input(encode_input_frame(input, pad, pause));
        }
    }
    // Asked for even after the session has ended, so frames that are already complete can still be
    // played.
    auto frames = session.take_frame();
    if (!frames) {
        // Set on the first failed try only, so it marks the start of the whole wait.
        if (!state.wait_start) state.wait_start = OnlineClock::now();
        return std::nullopt;
    }
    state.wait_start.reset();
    const StepFlags flags = step_match(state, match.world, match.fade, frames->first, frames->second);
    match.frozen = !flags.stepped;
    if (flags.stepped) {
        // The world makes 24 ticks per second of match time: tick 1440 is 60 seconds.
        match.match_time = match.world.tick / 24.0;
        if (match.follower != nullptr) match.follower->tick(match.world, match.match_time);
    }
    if (!flags.paused && match.sound != nullptr) {
        // Sounds use the local input from the frame just played, not the live pad, because that
        // input takes effect only after the delay.
        const OnlineFrame mine = decode_input_frame(state.seat == 0 ? frames->first : frames->second);
        match.tick_sounds(flags.turned, &mine.input);
    }
    return flags;
}

// One pass of the window loop: reads the pause button, serves the session, and runs the ticks that
// the elapsed time calls for. It returns how many ran.
std::uint32_t online_wake(PlayMatch& match, OnlineState& state, TickClock& clock, std::chrono::nanoseconds now,
                          bool ticking) {
    if (match.pads != nullptr) {
        match.pads->poll();
        match.pads->any_button = false;
        const bool start = match.pads->menu_pad(0).start;
        // Only the change from up to down asks for a pause. A button held over many passes would
        // otherwise keep switching it.
        if (start && !match.pad_pause_down) state.pause_request = true;
        match.pad_pause_down = start;
    }
    online_poll(state);
    // The session can change its frame length, so it is read again before the clock uses it.
    if (state.session) clock.period = kro_net::frame_period(*state.session);
    // Frames flow while paused: they carry the press that plays on.
    clock.wake(now, false);
    if (!ticking) return 0;
    const LocalFrameFn local = [&match] {
        if (match.pads != nullptr) match.input.pad = match.pads->pad_state(0);
        match.input.update();
        return std::pair{frame_input(match.input.frame, match.heading_c, match.heading_s, match.world.special_moves_on),
                         frame_seeker_pad(match.input.frame)};
    };
    std::uint32_t n = 0;
    // At most three ticks run per pass. With 3.4 periods owed, three run and 0.4 is carried over;
    // with 5 owed, three run and the rest is dropped further down.
    while (clock.owed >= clock.period && n < 3) {
        if (!online_tick(state, match, local)) {
            // Time spent waiting for the peer is not made up, so its late frames do not set off a
            // burst of fast ticks.
            clock.owed = nanoseconds{0};
            break;
        }
        clock.owed -= clock.period;
        ++n;
    }
    if (clock.owed >= clock.period) clock.owed = nanoseconds{0};
    if (match.sound != nullptr) match.sound->tick({}, false);
    return n;
}

// ---- the headless run

std::pair<kro_sim::Input, kro_sim::SeekerPad> ScriptedPlayer::next(std::uint32_t steps, std::uint32_t delay) {
    // Five numbers are drawn on each call, whether used or not, so the sequence depends only on
    // the seed and the number of calls. The unsigned arithmetic wraps at 32 bits. Uses below shift
    // by 8 because the low bits of such a generator repeat after few steps.
    std::array<std::uint32_t, 5> s{};
    for (std::uint32_t& v : s) {
        x = x * 1103515245u + 12345u;
        v = x;
    }
    // Aims for the frame in which this input will be played, hence the added delay. The stick
    // makes a full circle in 240 frames: turn 60 is a quarter circle, plus a random offset of at
    // most 99/400 radian.
    const std::uint64_t turn = (static_cast<std::uint64_t>(steps) + delay) % 240;
    const double theta =
        2.0 * std::numbers::pi * static_cast<double>(turn) / 240.0 + static_cast<double>((s[0] >> 8) % 100) / 400.0;
    const double c = kro_sim::fmath::cos(theta), sn = kro_sim::fmath::sin(theta);
    const bool action = (s[1] >> 8) % 30 == 0, shoot = (s[2] >> 8) % 50 == 0, boost = (s[3] >> 8) % 8 == 0;
    kro_sim::Input in;
    in.stick = {c, 0.0, sn};
    in.raw = {c, 0.0, -sn};
    in.action_pressed = in.action_held = action;
    in.shoot_pressed = in.shoot_held = shoot;
    in.boost_pressed = in.boost_held = boost;
    kro_sim::SeekerPad pad;
    pad.stick = {sn, c};
    pad.boost_held = pad.boost_pressed = boost;
    pad.grab_held = (s[4] >> 8) % 20 == 0;
    return {in, pad};
}

// Reads a comma list of step numbers and drops each part that is not entirely a number in range:
// "12,7x,40" gives 12 and 40.
std::vector<std::uint32_t> parse_bot_pause(std::string_view text) {
    std::vector<std::uint32_t> out;
    for (std::string_view part : kro_formats::text::split_at_any_of(text, ",")) {
        std::uint32_t v = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (ec == std::errc() && end == part.data() + part.size()) out.push_back(v);
    }
    return out;
}

// Keeps a steady beat while catching up on at most one period. With deadline 100 and period 40,
// now 110 gives 140, so the small delay is absorbed; now 200 gives 200, so the next step is due at
// once and older arrears are forgotten.
nanoseconds next_deadline(nanoseconds deadline, nanoseconds now, nanoseconds period) {
    return std::max(deadline, now - period) + period;
}

// With no session the round trip and delay are written as 0 and the end as "none", so each result
// has the same lines.
std::string online_result(const OnlineState& state, const PlayMatch& match, std::uint32_t frames) {
    const kro_sim::World& w = match.world;
    const kro_net::NetSession* s = state.session ? &*state.session : nullptr;
    return fmt::format("seat {}\nframes {}\ntick {}\nscore {} {}\nchecksum {:016x}\nrtt_ms {}\ndelay {}\nend {}\n",
                       state.seat, frames, w.tick, w.teams[0].score, w.teams[1].score, w.state_hash(),
                       s ? whole_ms(s->round_trip()) : 0, s ? s->delay() : 0,
                       s && s->end() ? s->end()->to_string() : std::string("none"));
}

namespace {

void run_headless(const Args& args, PlaySetup setup, kro_sim::World world, OnlineState& state) {
    if (auto started = start_online_session(state, [] { return leave_signal() == 0; }); !started) {
        // A signal also breaks off the wait for the peer; it should end the program as a signal,
        // not as a connection error.
        if (leave_signal() != 0) leave_now(state);
        const std::string text = started.error().to_string();
        launcher_line(fmt::format("error {}", text));
        match_fail(state, text);
    }
    // Without --time, a minute of match time.
    const std::uint32_t total = headless_ticks(capped_run_time("online", args.time, MAX_RUN_SECONDS, "the match"), 1440);
    const char* pause_env = std::getenv("KRO_BOT_PAUSE");
    const std::vector<std::uint32_t> pauses = parse_bot_pause(pause_env != nullptr ? pause_env : "");
    ScriptedPlayer bot(state.seat);
    PlayMatch match(std::move(world), std::move(setup));
    kro_net::NetSession& session = *state.session;
    nanoseconds deadline = mono_now();
    std::uint32_t steps = 0;
    // A listed step presses once, however many passes wait for its frames.
    std::optional<std::uint32_t> pressed_at;
    const LocalFrameFn local = [&] { return bot.next(steps, session.delay()); };
    for (;;) {
        // Paused or held frames count as steps without moving the world's tick, so the second
        // limit stops a run that stays paused. With 1440 ticks wanted, it ends after 5760 steps at
        // the latest.
        if (match.world.tick >= total || static_cast<std::uint64_t>(steps) >= 4ull * total || match.world.over) break;
        if (leave_signal() != 0) leave_now(state);
        online_poll(state);
        if (const auto& end = session.end()) {
            // A peer that simply left ends the run early, and the result is still written. Any
            // other end, or being out of step, is a failure.
            if (end->kind == kro_net::SessionEnd::Kind::Left && !end->out_of_step_frame()) break;
            match_fail(state, fmt::format("online: {}", end->to_string()));
        }
        if (mono_now() < deadline) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        if (pressed_at != steps && std::find(pauses.begin(), pauses.end(), steps) != pauses.end()) {
            state.pause_request = true;
            pressed_at = steps;
        }
        if (!online_tick(state, match, local)) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        // Moved on only after a frame has really run. A failed try keeps the old deadline and is
        // repeated after a millisecond.
        deadline = next_deadline(deadline, mono_now(), kro_net::frame_period(session));
        ++steps;
    }
    // The last frames and acknowledgements go out.
    const auto until = std::chrono::steady_clock::now() + FINISH_POLL;
    while (std::chrono::steady_clock::now() < until) {
        if (leave_signal() != 0) leave_now(state);
        session.poll();
        std::this_thread::sleep_for(FINISH_POLL_STEP);
    }
    if (leave_signal() != 0) leave_now(state);
    // Built before online_leave, so it describes the session as it was before this side left.
    const std::string result = online_result(state, match, steps);
    online_leave(state);
    if (auto saved = kro_os::save(*args.out, result); !saved)
        match_fail(state, fmt::format("{}: {}", args.out->string(), kro_os::reason_of(saved.error(), *args.out)));
    launcher_line(fmt::format("end {} {}", match.world.teams[0].score, match.world.teams[1].score));
    kro_os::print::lines(kro_os::print::Stream::Err, result);
}

}  // namespace

// Either --time or --out selects the run without a window. The arguments are checked here first,
// before the session is started.
void run_online(const Args& args, const kro_assets::GameData& data, PlaySetup setup, kro_sim::World world,
                OnlineState& state) {
    if (args.time > 0.0 || args.out) {
        if (auto checked = check_online_arguments(args); !checked) {
            launcher_line(fmt::format("error {}", checked.error()));
            match_fail(state, checked.error());
        }
        run_headless(args, std::move(setup), std::move(world), state);
        return;
    }
    run_match_window(args, data, std::move(setup), std::move(world), state);
    // The signal is handled before the start error, because a wait broken off by a signal should
    // not be reported as a failed start.
    if (leave_signal() != 0) leave_now(state);
    if (state.start_error) match_fail(state, *state.start_error);
    // Out of step, whichever side found it: the log is kept, the exit is 1.
    if (state.session && state.session->end())
        if (state.session->end()->out_of_step_frame())
            match_fail(state, fmt::format("online: {}", state.session->end()->to_string()));
}

// Shows the round trip only once one has been measured: "(online, 41 ms)", and until then just
// "(online)".
std::string online_title(const PlaySetup& setup, const kro_sim::World& world, const OnlineState& state) {
    const auto rtt = state.session ? state.session->round_trip() : std::nullopt;
    return fmt::format("{}  (online{})", match_title(setup, world),
                       rtt ? fmt::format(", {} ms", whole_ms(rtt)) : std::string());
}

}  // namespace kro_game
