#pragma once
// The reader of the online game's standard output: a thread that keeps the
// "@online " lines in a list shared with the window, and drains the rest so
// that the game never blocks on (or is killed by) a full pipe.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <kro_os/file.hpp>

#include "kro_launcher/jobs/jobs.hpp"

namespace kro_launcher {

inline constexpr std::string_view ONLINE_MARKER = "@online ";
inline constexpr std::size_t ONLINE_READ_BUFFER = 8192;
// A longer line is cut there; the rest of it is drained.
inline constexpr std::size_t ONLINE_LINE_MAX = 64 * 1024;
// Marked lines kept at most; later ones are drained and dropped.
inline constexpr std::size_t ONLINE_LINES_MAX = 4096;

// The marked lines so far, shared by the reader and the window.
struct OnlineLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The reader has reached the end of the output.
    std::atomic<bool> drained{false};
    // A copy under the lock.
    std::vector<std::string> copy();
};

// Reads fd to its end (or a read error): each line (without "\n" and a
// "\r" before it) that begins with the marker adds its rest, invalid UTF-8
// replaced, and asks for a repaint. Does not close fd.
void read_online_output(int fd, OnlineLog& log, Waker* waker);

// read_online_output on a detached thread that owns the pipe and closes it.
void start_online_output_reader(kro_os::Fd pipe, std::shared_ptr<OnlineLog> log, WakerHandle waker);

}  // namespace kro_launcher
