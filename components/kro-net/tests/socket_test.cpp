// The sockets' bounded reads: a signal arriving again and again does not
// lengthen them.

#include "kro_net/socket.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "net_fixtures.hpp"

namespace kro_net {
namespace {

using namespace std::chrono_literals;
using testing::loopback4;

// Interrupts the thread that made it with SIGUSR1 every 50 ms (the handler
// does nothing and restarts nothing) until dropped, for 30 s at most.
class Interrupter {
public:
    Interrupter() : target_(::pthread_self()) {
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        ::sigemptyset(&quiet.sa_mask);
        ::sigaction(SIGUSR1, &quiet, &old_);
        thread_ = std::thread([this] {
            const auto cap = std::chrono::steady_clock::now() + 30s;
            while (!done_ && std::chrono::steady_clock::now() < cap) {
                std::this_thread::sleep_for(50ms);
                if (!done_ && ::pthread_kill(target_, SIGUSR1) == 0) ++sent_;
            }
        });
    }
    ~Interrupter() {
        done_ = true;
        thread_.join();
        ::sigaction(SIGUSR1, &old_, nullptr);
    }
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;
    int sent() const { return sent_; }

private:
    pthread_t target_;
    struct sigaction old_ {};
    std::atomic<bool> done_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

// A read of 300 ms while a signal comes every 50 ms, on a peer that sends
// nothing: started again from the full time after each signal, the read
// would last as long as the signals come (or until its retries ran out, 64
// signals for a datagram read); it ends at its one deadline, some 6 signals
// in, counted rather than timed so the machine's pace does not matter.
TEST(SocketRead, SignalsDoNotStartTheWaitAgain) {
    auto udp = UdpSocket::bind(loopback4());
    ASSERT_TRUE(udp);
    // A loopback TCP peer that accepts and never writes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), size), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    auto tcp = TcpStream::connect(loopback4(ntohs(at.sin_port)), 5s);
    ASSERT_TRUE(tcp) << tcp.error().to_string();
    std::array<std::uint8_t, 64> buffer{};

    const struct {
        const char* what;
        std::function<bool()> read;  // whether it ended as a read timed out
    } cases[] = {
        {"datagram",
         [&] {
             (void)udp->set_read_timeout(300ms);
             auto got = recv_datagram(*udp, buffer);
             return got && !*got;
         }},
        {"stream",
         [&] {
             (void)tcp->set_timeouts(300ms, 300ms);
             auto got = tcp->read_some(buffer);
             return !got && (got.error().code == std::errc::resource_unavailable_try_again);
         }},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        bool timed_out = false;
        int sent = 0;
        {
            Interrupter signals;
            timed_out = c.read();
            sent = signals.sent();
        }
        EXPECT_TRUE(timed_out) << c.what;
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << c.what;
        EXPECT_LT(sent, 32) << c.what;
    }
    ::close(listener);
}

}  // namespace
}  // namespace kro_net
