#include "kro_launcher/game/online_output.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kro_launcher {
namespace {

struct CountingWaker : Waker {
    std::atomic<int> count{0};
    void request_repaint() override { ++count; }
};

// The lines kept from the bytes written into a pipe (by another thread,
// so that more than the pipe holds can be written).
std::vector<std::string> read_all(const std::string& bytes, int* repaints = nullptr) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([fd = fds[1], &bytes] {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t put = ::write(fd, rest.data(), rest.size());
            if (put <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
        ::close(fd);
    });
    OnlineLog log;
    CountingWaker waker;
    read_online_output(fds[0], log, &waker);
    writer.join();
    ::close(fds[0]);
    EXPECT_TRUE(log.drained);
    if (repaints) *repaints = waker.count - 1;  // the last one is for the end
    return log.copy();
}

TEST(OnlineOutputReader, KeepsMarkedLines) {
    int repaints = 0;
    EXPECT_EQ(read_all("@online hosting 20030\n@onlineX nope\n@online \r\nplain\n@online address 1.2.3.4\r\n@online",
                       &repaints),
              (std::vector<std::string>{"hosting 20030", "", "address 1.2.3.4"}));
    EXPECT_EQ(repaints, 3);
    std::string noise;
    for (int i = 0; i < 20000; ++i) noise += "frame 12345 of the match\n";
    EXPECT_TRUE(read_all(noise, &repaints).empty());
    EXPECT_EQ(repaints, 0);
}

TEST(OnlineOutputReader, DrainsPastBadTextAndLongLines) {
    // A line that is not UTF-8 is kept with its bytes replaced, and what
    // follows is still read: the game's pipe never fills up.
    std::string bytes = "@online error bad \xff byte\n";
    bytes += "@online " + std::string(200000, 'x') + "\n";
    for (int i = 0; i < 10000; ++i) bytes += "noise after the bad line\n";
    bytes += "@online end 3 1\n";
    const auto lines = read_all(bytes);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "error bad \xEF\xBF\xBD byte");
    EXPECT_EQ(lines[1].size(), ONLINE_LINE_MAX - ONLINE_MARKER.size());
    EXPECT_EQ(lines[2], "end 3 1");
}

}  // namespace
}  // namespace kro_launcher
