#pragma once
// The match side of online play: both games step the same world in
// lockstep with both players' input frames, in the match window or headless
// with scripted players, and the window shows the session's state in a band
// across the screen.
//
// Main thread only, except launcher_line, which any thread may call.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/window/play_match.hpp"
#include "kro_net/session.hpp"
#include "kro_net/upnp.hpp"
#include "kro_os/file.hpp"
#include "kro_records/setup.hpp"
#include "kro_render/overlay.hpp"
#include "kro_sim/world.hpp"
#include "kro_text/font_list.hpp"
#include "kro_text/text_layer.hpp"

namespace kro_game {

inline constexpr std::size_t ONLINE_FRAME_BYTES = 36;

// "@online {text}" on standard output under its lock, flushed; write errors
// are ignored.
void launcher_line(std::string_view text);

// ---- the input frame

// One team's input of one frame as it travels.
struct OnlineFrame {
    kro_sim::Input input;
    kro_sim::SeekerPad pad;
    bool pause = false;
    friend bool operator==(const OnlineFrame&, const OnlineFrame&) = default;
};

std::array<std::uint8_t, ONLINE_FRAME_BYTES> encode_input_frame(const kro_sim::Input& input,
                                                                const kro_sim::SeekerPad& pad, bool pause);
// A frame of another length is an all-zero input without a pause press.
// Non-finite values read as 0 and others are held to -4..4, on both games
// alike, so that no peer can put a NaN into the world.
OnlineFrame decode_input_frame(std::span<const std::uint8_t> bytes);

// "{frame} {hex0} {hex1} {paused} {hash:016x}".
std::string frame_log_line(std::uint32_t frame, std::span<const std::uint8_t> team0,
                           std::span<const std::uint8_t> team1, bool paused, std::uint64_t hash);

// The frame log: streamed line by line into a temporary file beside its
// target while the match runs (a small buffer only), renamed into place
// when kept, removed otherwise.
class FrameLog {
public:
    static constexpr std::string_view HEADER = "# frame, team 0's input, team 1's input, paused, checksum after";
    // "online-frames-{seat}.txt" in the library's "logs" folder, else in the
    // working folder.
    static std::filesystem::path path_for(std::uint64_t seat);

    explicit FrameLog(std::filesystem::path target);
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    void add(std::string_view line);
    // Writes what is buffered and renames the file into place; the error
    // text names the path. Once: later calls give the first result.
    std::expected<void, std::string> keep();
    // Removes the temporary file.
    void discard();
    const std::filesystem::path& target() const { return target_; }
    std::uint64_t lines() const { return lines_; }

private:
    void open();
    void flush();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::optional<kro_os::Fd> fd_;
    std::string buffer_;
    std::optional<std::string> error_;
    std::uint64_t lines_ = 0;
    bool opened_ = false;
    bool finished_ = false;
};

// ---- the online state

using OnlineClock = std::chrono::steady_clock;

struct OpenedWindow;

// SIGTERM and SIGINT ask a running online match to leave: the session sends
// its leaving notice and the frame log is finished, then the program ends
// by that signal (end_by_signal). Installed once a peer is there, by the
// joiner before its hello, and by the pads command.
void leave_on_signal();
// The signal that asked to leave; 0 when none.
int leave_signal();
// Ends the program by the signal that asked to leave.
[[noreturn]] void end_by_signal(int signal);
// Checks every argument of the online command that does not need the
// network, before anything is bound or joined.
std::expected<void, std::string> check_online_arguments(const Args& args);

struct OnlineState {
    // seat 0 hosts (team 0), seat 1 joins (team 1).
    OnlineState(std::uint64_t seat, std::optional<kro_net::HostPending> host, std::optional<kro_net::Joiner> joiner,
                std::optional<std::uint32_t> fixed_delay, std::filesystem::path log_path);

    // The overlay's cache.
    kro_text::TextLayer text;
    kro_text::FaceCache faces;
    bool font_tried = false;
    std::optional<kro_text::VectorFont> font;
    std::set<std::uint64_t> keys;
    std::array<std::uint32_t, 2> overlay_size{0, 0};

    FrameLog log;
    std::optional<kro_net::NetSession> session;
    // The connection from the set-up, taken when the session starts.
    std::optional<kro_net::HostPending> host;
    std::optional<kro_net::Joiner> joiner;
    std::optional<std::uint32_t> fixed_delay;
    std::uint64_t initial_hash = 0;
    // The host's router mapping, held until hosting ends.
    std::optional<kro_net::PortMapping> mapping;

    std::optional<OnlineClock::time_point> wait_start;
    std::uint64_t seat = 0;
    bool paused = false;
    bool pause_request = false;
    bool end_reported = false;
    bool full_time_reported = false;
    // Why the window's start of the session failed.
    std::optional<std::string> start_error;
    // The match window, opened before the other player was let in; none
    // for a headless run.
    std::shared_ptr<OpenedWindow> window;
};

// Starts the session from the pending connection; the error text. The
// window hands in keep_waiting so that Escape and closing still work.
std::expected<void, kro_net::ConnectError> start_online_session(OnlineState& state,
                                                                std::function<bool()> keep_waiting = {});
// Polls the session and reports its end once ("over", the frame log).
void online_poll(OnlineState& state);
// This side leaves ("left the game") and writes its frame log when asked.
void online_leave(OnlineState& state);
// Leaves the session at once and ends the program: the notice goes out,
// the log is finished and the router mapping released; by the signal that
// asked to leave, else with status 0 (the window was closed).
[[noreturn]] void leave_now(OnlineState& state);
// Writes the frame log (kept in place) with its lines on standard error.
void write_online_log(OnlineState& state);

struct StepFlags {
    bool paused = false;
    bool stepped = false;
    bool turned = false;
};

// One frame with both teams' inputs: the inputs into the world, the step
// unless paused or held by the fade, the state hash into the log and the
// session, the "end" launcher line at full time.
StepFlags step_match(OnlineState& state, kro_sim::World& world, GoalFade& fade, std::span<const std::uint8_t> team0,
                     std::span<const std::uint8_t> team1);

// The local input of one tick, made only when the session takes one.
using LocalFrameFn = std::function<std::pair<kro_sim::Input, kro_sim::SeekerPad>()>;

// One tick of the exchange: the local frame out when due, then both frames
// of the next frame number; nothing when they are not both there (the wait
// start is set), else the step's flags.
std::optional<StepFlags> online_tick(OnlineState& state, PlayMatch& match, const LocalFrameFn& local);

// The scripted player of a headless run.
struct ScriptedPlayer {
    std::uint32_t x = 0;
    explicit ScriptedPlayer(std::uint64_t seat) : x(static_cast<std::uint32_t>(seat) ^ 0x9e3779b9u) {}
    std::pair<kro_sim::Input, kro_sim::SeekerPad> next(std::uint32_t steps, std::uint32_t delay);
};

// KRO_BOT_PAUSE's tick counts; parts that are no 32-bit number are skipped.
std::vector<std::uint32_t> parse_bot_pause(std::string_view text);
// The next tick's deadline: never more than one period behind now.
std::chrono::nanoseconds next_deadline(std::chrono::nanoseconds deadline, std::chrono::nanoseconds now,
                                       std::chrono::nanoseconds period);

// The headless result file's text.
std::string online_result(const OnlineState& state, const PlayMatch& match, std::uint32_t frames);

// One wake-up of an online match window: pads, pause button, poll, time and
// up to three online ticks; the ticks run.
std::uint32_t online_wake(PlayMatch& match, OnlineState& state, TickClock& clock, std::chrono::nanoseconds now,
                          bool ticking);

// match_title and "  (online{})" with ", {} ms" of a measured round trip.
std::string online_title(const PlaySetup& setup, const kro_sim::World& world, const OnlineState& state);

// ---- the overlay

// The vector fonts of the band, found as the front end finds them: the
// active packs' font lists, else the installed "remastered/fonts.txt"
// (below the working folder or the program's, or one of their ancestors).
// A list that does not read is one line and none.
std::optional<kro_text::FontList> online_font_list();

// The two lines of the moment, or none.
std::optional<std::array<std::string, 2>> online_overlay(const OnlineState& state, OnlineClock::time_point now);
// The band, then one quad per glyph run; positions of the 512-unit screen
// are placed in the overlay's span.
void draw_online_overlay(std::vector<kro_render::OverlayQuad>& out, OnlineState& state,
                         kro_render::Overlay& overlay, const kro_render::Gpu& gpu,
                         const std::array<std::string, 2>& lines, std::uint32_t width, std::uint32_t height,
                         std::array<float, 4> span);
// The band quad alone (positions of the 512-unit screen placed in span).
kro_render::OverlayQuad online_band(std::array<float, 4> span);

// ---- the run

// In the match window, or headless with --time.
void run_online(const Args& args, const kro_assets::GameData& data, PlaySetup setup, kro_sim::World world,
                OnlineState& state);

}  // namespace kro_game
