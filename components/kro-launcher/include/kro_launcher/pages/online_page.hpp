#pragma once
// The Online page: host or join a match run by the game in its online mode,
// pass a let-in address to a waiting host, stop it, probe an address for a
// waiting host and check this machine's connection. The actions here run on
// the window thread; online_page_ui draws the page and calls them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_launcher/window/app.hpp"

namespace kro_launcher {

struct PageFrame;

inline constexpr std::string_view ONLINE_LOG = "logs/online.log";
// How long the lines of an ended game wait for the reader to drain.
inline constexpr std::chrono::milliseconds ONLINE_DRAIN_WAIT{2000};
// How long a game asked to stop (SIGTERM) has before it is killed: a host
// gives its router mapping back within 2 s.
inline constexpr std::chrono::milliseconds ONLINE_STOP_GRACE{4000};

// The game's arguments after "online" for hosting and for joining.
std::vector<std::string> host_args(const Choices& choices);
std::vector<std::string> join_args(const Choices& choices);

// First visit: the choices of online.ron (defaults when it does not read).
void online_first_visit(App& app);
// Saves the choices and starts the game; the outcome is in online_process
// or, when it did not start, in online_lines.
void start_online_match(App& app, bool hosting, std::vector<std::string> args, const WakerHandle& waker);
// Passes a checked let-in address to the running game ("punch ADDR").
void online_punch(App& app, std::string_view address);
// Asks the running online game to end (SIGTERM); the watch kills it once
// ONLINE_STOP_GRACE has passed, and reports its end.
void online_stop(App& app);
// Starts a probe of the address (trimmed) and drops the last result.
void start_host_probe(App& app, std::string_view address, const WakerHandle& waker,
                      std::chrono::nanoseconds limit = PROBE_LIMIT);
void start_connection_check(App& app, const WakerHandle& waker, ConnectionSettings settings = {});
// Takes the finished probe and check results.
void apply_online_results(App& app);
// Turns an ended online game into the last game's lines.
void watch_online_process(App& app);

// The lines the status card shows for the running game, or none.
std::optional<std::vector<StatusLine>> running_online_lines(App& app);

// Draws the page (window thread, inside the page area).
void online_page_ui(App& app, PageFrame& frame);

}  // namespace kro_launcher
