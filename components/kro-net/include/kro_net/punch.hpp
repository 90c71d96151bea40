#pragma once
// The punch reader: the hosting game's thread that reads "punch ADDRESS"
// lines from its standard input and hands the addresses to the host loop.

#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "kro_net/socket.hpp"

namespace kro_net {

// Sent when the input ends and the reader was asked to say so. No punch
// address has port 0: addresses without one get port 20030.
inline const SocketAddress CLOSING_MARKER{IpAddress::v4(0, 0, 0, 0), 0};

// The longest line read; a longer one is skipped whole.
inline constexpr std::size_t PUNCH_LINE_MAX = 4096;

namespace detail {
struct PunchQueue {
    std::mutex lock;
    std::deque<SocketAddress> items;
    bool receiver_alive = true;
};
}  // namespace detail

// The sending end of the channel; copies may be used from any thread.
class PunchSender {
public:
    // False when the receiving end is gone.
    bool send(const SocketAddress& address) const;

private:
    friend std::pair<PunchSender, class PunchReceiver> punch_channel();
    std::shared_ptr<detail::PunchQueue> queue_;
};

// The receiving end, owned by the host loop's thread.
class PunchReceiver {
public:
    PunchReceiver(PunchReceiver&&) noexcept = default;
    PunchReceiver& operator=(PunchReceiver&&) noexcept = default;
    ~PunchReceiver();
    // The next address waiting, without blocking.
    std::optional<SocketAddress> try_recv();

private:
    friend std::pair<PunchSender, PunchReceiver> punch_channel();
    PunchReceiver() = default;
    std::shared_ptr<detail::PunchQueue> queue_;
};

// An unbounded channel of addresses.
std::pair<PunchSender, PunchReceiver> punch_channel();

// Writes one status line for the launcher (the "letting-in-failed " lines).
using StatusLine = std::function<void(std::string_view)>;

// The thread body: one address per valid line, the closing marker at the end
// of the input when notify_on_close is set. Returns when the input ends or
// the receiver is gone.
void punch_reader(std::istream& in, const PunchSender& sender, bool notify_on_close,
                  const StatusLine& status, const Resolver& resolver = system_resolver());

// Starts punch_reader on standard input on a detached thread.
void spawn_punch_reader(PunchSender sender, bool notify_on_close, StatusLine status);

}  // namespace kro_net
