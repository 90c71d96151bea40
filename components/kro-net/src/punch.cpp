/*
 * Reads lines from a stream, turns those that start with "punch " into socket addresses and hands
 * them to a receiver through a locked queue. The reader may block on its input, while try_recv
 * returns at once when nothing is queued. Both ends share ownership of the queue, and the
 * receiver's destructor marks it dead, so that the reader stops at its next send.
 */
#include "kro_net/punch.hpp"

#include <iostream>
#include <string>
#include <thread>

#include "kro_net/session.hpp"
#include "kro_formats/util.hpp"

namespace kro_net {

namespace {

enum class LineRead { Line, TooLong, End };

// One line without its line feed (and a carriage return before it).
LineRead read_line(std::istream& in, std::string& line) {
    line.clear();
    bool too_long = false;
    std::streambuf* buf = in.rdbuf();
    if (!buf) return LineRead::End;
    for (;;) {
        int c;
        try {
            c = buf->sbumpc();
        } catch (...) {
            return LineRead::End;
        }
        if (c == std::char_traits<char>::eof()) {
            if (line.empty() && !too_long) return LineRead::End;
            break;
        }
        if (c == '\n') break;
        if (line.size() < PUNCH_LINE_MAX) {
            line.push_back(static_cast<char>(c));
        } else {
            // The rest of an overlong line is still consumed, so that the next call starts on a
            // fresh line.
            too_long = true;
        }
    }
    if (too_long) return LineRead::TooLong;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::Line;
}

}  // namespace

bool PunchSender::send(const SocketAddress& address) const {
    std::lock_guard guard(queue_->lock);
    if (!queue_->receiver_alive) return false;
    queue_->items.push_back(address);
    return true;
}

PunchReceiver::~PunchReceiver() {
    // A moved-from receiver has no queue left to mark.
    if (!queue_) return;
    std::lock_guard guard(queue_->lock);
    queue_->receiver_alive = false;
}

std::optional<SocketAddress> PunchReceiver::try_recv() {
    std::lock_guard guard(queue_->lock);
    if (queue_->items.empty()) return std::nullopt;
    SocketAddress a = queue_->items.front();
    queue_->items.pop_front();
    return a;
}

std::pair<PunchSender, PunchReceiver> punch_channel() {
    auto queue = std::make_shared<detail::PunchQueue>();
    PunchSender sender;
    sender.queue_ = queue;
    PunchReceiver receiver;
    receiver.queue_ = std::move(queue);
    return {std::move(sender), std::move(receiver)};
}

void punch_reader(std::istream& in, const PunchSender& sender, bool notify_on_close, const StatusLine& status,
                  const Resolver& resolver) {
    std::string line;
    for (;;) {
        LineRead r = read_line(in, line);
        if (r == LineRead::End) break;
        if (r == LineRead::TooLong) continue;
        std::string_view trimmed = kro_formats::trim_unicode_space(line);
        // Trimming cuts a bare "punch " to five characters, which the length test drops before
        // substr(6).
        if (trimmed.size() < 6 || !trimmed.starts_with("punch ")) continue;
        auto address = parse_peer_address(trimmed.substr(6), DEFAULT_PORT, resolver);
        if (!address) {
            if (status) status("letting-in-failed " + address.error().to_string());
            continue;
        }
        if (!sender.send(*address)) return;
    }
    // Reached only at the end of the input; a reader that stops because the receiver is gone sends
    // no marker.
    if (notify_on_close) (void)sender.send(CLOSING_MARKER);
}

void spawn_punch_reader(PunchSender sender, bool notify_on_close, StatusLine status) {
    // Detached because a read of std::cin can block indefinitely, so nobody could join it in
    // bounded time. The thread therefore owns its sender and its callback.
    std::thread([sender = std::move(sender), notify_on_close, status = std::move(status)] {
        punch_reader(std::cin, sender, notify_on_close, status);
    }).detach();
}

}  // namespace kro_net
