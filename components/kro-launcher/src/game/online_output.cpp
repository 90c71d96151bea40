/*
 * Collects the marked lines a program writes to a descriptor into a log shared between threads. A
 * detached thread reads until end of input or an error, splits the bytes into lines, and wakes the
 * interface for each marked one. The log's mutex guards its lines.
 */
#include "kro_launcher/game/online_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <kro_formats/util.hpp>

namespace kro_launcher {

std::vector<std::string> OnlineLog::copy() {
    std::lock_guard lock(mutex);
    return lines;
}

namespace {

void take_line(std::string& line, OnlineLog& log, Waker* waker) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines without the marker are dropped; the marker itself is cut off.
    if (line.size() >= ONLINE_MARKER.size() && std::string_view(line).starts_with(ONLINE_MARKER)) {
        std::string text = kro_formats::utf8_lossy(std::string_view(line).substr(ONLINE_MARKER.size()));
        {
            std::lock_guard lock(log.mutex);
            // A full log keeps its oldest lines and drops new ones.
            if (log.lines.size() < ONLINE_LINES_MAX) log.lines.push_back(std::move(text));
        }
        if (waker) waker->request_repaint();
    }
    line.clear();
}

}  // namespace

void read_online_output(int fd, OnlineLog& log, Waker* waker) {
    std::vector<char> buffer(ONLINE_READ_BUFFER);
    std::string line;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            if (c == '\n') {
                take_line(line, log, waker);
            } else if (line.size() < ONLINE_LINE_MAX) {
                // Bytes beyond the limit are discarded up to the next line feed, so a long line is
                // cut and not split.
                line.push_back(c);
            }
        }
    }
    // A last line without its line feed counts too.
    if (!line.empty()) take_line(line, log, waker);
    // Set after the last line has been taken in.
    log.drained = true;
    if (waker) waker->request_repaint();
}

void start_online_output_reader(kro_os::Fd pipe, std::shared_ptr<OnlineLog> log, WakerHandle waker) {
    try {
        // The thread shares ownership of the log, so it may outlive the caller.
        std::thread([pipe = std::move(pipe), log = std::move(log), waker = std::move(waker)]() mutable {
            read_online_output(pipe.get(), *log, waker.get());
            pipe.close();
        }).detach();
    } catch (const std::system_error& e) {
        spawn_failed(e);
    }
}

}  // namespace kro_launcher
