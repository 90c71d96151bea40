/*
 * Exercises background jobs and a small page server with real threads and real loopback sockets. A
 * job test calls spawn_job, holds the returned slot as the window would, and polls take_job
 * through wait_take; where the order of events matters, a Gate holds the worker back until the
 * test lets it go. The page tests call serve_page_file directly or go through PageServerTest,
 * whose server thread reads a clock that the test moves by hand, so a minute passes without
 * waiting. Job workers are not joined by the tests that start them, so a global environment waits
 * for them after the last test.
 */
#include "kro_launcher/jobs/jobs.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/account/avatar.hpp"
#include "kro_launcher/net/connection_check.hpp"
#include "kro_launcher/account/jobs_signin.hpp"
#include <kro_testkit/png_writer.hpp>
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using namespace std::chrono_literals;
using Text = std::expected<int, std::string>;

// The count is atomic because a worker's thread raises it while the test's thread reads it.
struct CountingWaker final : Waker {
    std::atomic<int> repaints{0};
    void request_repaint() override { repaints.fetch_add(1); }
};

// Polls the slot until it finishes (10 s at most).
template <class T>
std::optional<T> wait_take(std::optional<JobSlot<T>>& slot) {
    // The slot is asked before each sleep, so a job that has already ended costs no delay. Giving
    // up returns nullopt, which lets the caller's ASSERT fail instead of hanging the test.
    for (int i = 0; i < 10000; ++i) {
        if (auto v = take_job(slot)) return v;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// A one-shot gate a worker waits at.
struct Gate {
    // Has to be declared before opened, whose initialiser takes the future from it. If a failed
    // ASSERT leaves the test early, destroying this promise unset also makes the future ready, so
    // a waiting worker goes on.
    std::promise<void> open;
    // A shared_future can be copied, so a worker captures its own copy by value and does not
    // depend on how long the Gate lives.
    std::shared_future<void> opened = open.get_future().share();
};

// No test leaves a worker running while the process ends (one that does
// may crash the exit of the test program).
struct WorkersEnd final : ::testing::Environment {
    void TearDown() override { EXPECT_TRUE(wait_for_workers(30s)) << "job workers still running at the end"; }
};
// Registered while globals are initialised, before the tests run. googletest takes ownership of
// the object and calls its TearDown after the last test; the pointer is kept just to have
// something to initialise.
[[maybe_unused]] ::testing::Environment* const workers_end = ::testing::AddGlobalTestEnvironment(new WorkersEnd);

// A worker, of a job or fired and forgotten, is waited for until it has
// released what it holds; the wait is bounded.
TEST(Jobs, TheWaitForWorkersEndsWhenTheLastOneHasReleasedWhatItHolds) {
    // A worker left over from an earlier test would let the EXPECT_FALSE checks below pass for the
    // wrong reason, so such workers have to be gone first.
    ASSERT_TRUE(wait_for_workers(30s));
    Gate job_gate, fire_gate;
    // Shared by the test and both lambdas, so its use count shows whether the workers have
    // destroyed their captures: it is back to 1 when the test is the last holder.
    auto held = std::make_shared<int>(0);
    std::optional slot = spawn_job<Text>(nullptr, [f = job_gate.opened, held] {
        f.wait();
        return Text(1);
    });
    fire_and_forget([f = fire_gate.opened, held] { f.wait(); });
    // Both gates are still shut, so the 20 ms have to run out.
    EXPECT_FALSE(wait_for_workers(20ms));
    job_gate.open.set_value();
    ASSERT_TRUE(wait_take(slot));
    EXPECT_FALSE(wait_for_workers(20ms)) << "the forgotten one still runs";
    fire_gate.open.set_value();
    EXPECT_TRUE(wait_for_workers(30s));
    EXPECT_EQ(held.use_count(), 1) << "each worker let go of its captures before it ended";
}

TEST(Jobs, ResultIsTakenExactlyOnceAndTheSlotEmpties) {
    auto waker = std::make_shared<CountingWaker>();
    std::optional slot = spawn_job<Text>(waker, [] { return Text(7); });
    auto keep = *slot;  // the cell as a worker would still hold it
    auto value = wait_take(slot);
    ASSERT_TRUE(value);
    EXPECT_EQ(**value, 7);
    EXPECT_FALSE(slot.has_value());
    // Copying a slot shares the result cell, not the result, so taking through slot also empties
    // what keep sees.
    EXPECT_FALSE(job_has_result(keep));
    EXPECT_FALSE(take_job(slot));
    // The result may be taken before the worker has asked for its repaint, so the count gets about
    // a second to reach 1. The check after the loop then also catches a second request made by
    // that time.
    for (int i = 0; i < 1000 && waker->repaints.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(waker->repaints.load(), 1);
}

TEST(Jobs, RunningJobGivesNothingAndStopEndsItWithStopped) {
    // This form of job receives a Progress. The body has to look at the stop flag itself and
    // choose what it returns.
    std::optional slot = spawn_job<Text>(nullptr, [](Progress& p) -> Text {
        while (!p.stop.load()) std::this_thread::sleep_for(1ms);
        return std::unexpected(std::string("stopped"));
    });
    std::this_thread::sleep_for(20ms);
    // Asking too early must leave the slot filled, or the window would lose a job that still runs.
    EXPECT_FALSE(take_job(slot));
    EXPECT_TRUE(slot.has_value());
    request_stop(*slot);
    request_stop(*slot);  // a second press changes nothing
    // A stopped job is taken like a finished one: the outer optional says that there was a result,
    // and the inner expected carries the text the job returned as its error.
    auto value = wait_take(slot);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->error(), "stopped");
}

TEST(Jobs, ReplacedJobsResultIsNeverTaken) {
    Gate gate;
    // Held at the gate until the second job's result has been taken, which makes sure the replaced
    // job finishes last.
    std::optional slot = spawn_job<Text>(nullptr, [f = gate.opened] {
        f.wait();
        return Text(1);
    });
    // Keeps the first cell reachable once the slot is overwritten, so that the end of that job can
    // still be seen.
    auto first = *slot;
    slot = spawn_job<Text>(nullptr, [] { return Text(2); });
    auto value = wait_take(slot);
    ASSERT_TRUE(value);
    EXPECT_EQ(**value, 2);
    gate.open.set_value();
    for (int i = 0; i < 5000 && !job_has_result(first); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(job_has_result(first));  // it ran to its end, into a cell nobody reads
    EXPECT_FALSE(slot.has_value());
}

TEST(Jobs, ThrownFailureBecomesItsTextOrPoisonsTheCell) {
    // The return type is written out because a lambda that only throws would be deduced to return
    // void. The text of what() ends up as the error of the expected.
    std::optional slot = spawn_job<Text>(nullptr, []() -> Text { throw std::runtime_error("disk on fire"); });
    auto value = wait_take(slot);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->error(), "disk on fire");

    // A result that cannot carry a text: the job counts as running for good.
    std::optional plain = spawn_job<int>(nullptr, []() -> int { throw 5; });
    // The worker sets this flag from its own thread, so it is read under the cell's mutex.
    const auto poisoned = [&] {
        std::lock_guard lock(plain->result->mutex);
        return plain->result->poisoned;
    };
    for (int i = 0; i < 5000 && !poisoned(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(poisoned());
    EXPECT_FALSE(take_job(plain));
    EXPECT_TRUE(plain.has_value());
}

// The three result types keep a failure in different places: PacksScan in a field, ResumeResult as
// the string alternative of a variant, ProbeResult as the error of an expected. A thrown text has
// to reach the right place in each.
TEST(Jobs, TheWindowsJobKindsEachFinishWithTheTextOfAThrownFailure) {
    std::optional scan = spawn_job<PacksScan>(nullptr, []() -> PacksScan { throw std::runtime_error("scan broke"); });
    auto scanned = wait_take(scan);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->failure, "scan broke");
    std::optional resume = spawn_job<ResumeResult>(nullptr, []() -> ResumeResult { throw std::runtime_error("gone"); });
    auto resumed = wait_take(resume);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(std::get<std::string>(*resumed), "gone");
    std::optional probe = spawn_job<ProbeResult>(nullptr, []() -> ProbeResult { throw std::runtime_error("no"); });
    auto probed = wait_take(probe);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->error(), "no");
}

TEST(Jobs, FinishedNamesAreCollectedBeforeTaking) {
    Gate gate;
    std::map<std::string, JobSlot<Text>> jobs;
    jobs.emplace("a", spawn_job<Text>(nullptr, [] { return Text(1); }));
    jobs.emplace("b", spawn_job<Text>(nullptr, [f = gate.opened] {
                     f.wait();
                     return Text(2);
                 }));
    jobs.emplace("c", spawn_job<Text>(nullptr, [] { return Text(3); }));
    std::vector<std::string> names;
    // Each round replaces the whole list, so names never holds duplicates. It stops at two because
    // "b" is held at its gate; the map's key order makes the result "a", "c" whichever job ended
    // first.
    for (int i = 0; i < 5000 && names.size() < 2; ++i) {
        names = finished_job_names(jobs);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
    // Taking by name erases the entry from the map. Working from a separate list of names keeps
    // that from disturbing a walk over the map itself.
    for (const auto& n : names) EXPECT_TRUE(take_job(jobs, n));
    EXPECT_EQ(jobs.size(), 1U);
    EXPECT_FALSE(take_job(jobs, std::string("b")));
    gate.open.set_value();
}

TEST(Jobs, WorkerOutlivesTheWindowsSlot) {
    auto waker = std::make_shared<CountingWaker>();
    Gate gate;
    {
        std::optional slot = spawn_job<Text>(waker, [f = gate.opened] {
            f.wait();
            return Text(1);
        });
    }  // the window closed: its share is gone
    gate.open.set_value();
    for (int i = 0; i < 5000 && waker->repaints.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(waker->repaints.load(), 1);
    // A second wait is needed because the worker still holds its copy of the waker at the moment
    // it asks for the repaint.
    for (int i = 0; i < 5000 && waker.use_count() > 1; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(waker.use_count(), 1);  // the worker let its copy go
}

// ---- Page server ------------------------------------------------------------------

TEST(PageServer, RequestTargetIsTheFirstLinesSecondWord) {
    struct Case {
        std::string request;
        std::string target;
    };
    // The first line alone counts: a leading line feed makes it empty, and a lone "GET" has no
    // second word, so both give an empty target. The byte FF is not UTF-8 and becomes U+FFFD,
    // which is EF BF BD. Those literals are split before "drop" because its d would be read as one
    // more hex digit of the escape.
    const Case cases[] = {
        {"GET /fonts/Cinzel-Bold.ttf HTTP/1.1\r\nHost: x\r\n\r\n", "/fonts/Cinzel-Bold.ttf"},
        {"GET /art/backdrop.png\r\n", "/art/backdrop.png"},
        {"POST /art/panel.png HTTP/1.1", "/art/panel.png"},
        {"GET", ""},
        {"", ""},
        {"\nGET /art/panel.png HTTP/1.1", ""},
        {"GET /art/back\xff" "drop.png HTTP/1.1", "/art/back\xef\xbf\xbd" "drop.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(request_target(c.request), c.target) << c.request;
}

TEST(PageServer, NotFoundAnswerIsSixtyFourBytes) { EXPECT_EQ(PAGE_NOT_FOUND.size(), 64U); }

class PageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders on disk differ from the request paths: /fonts/ is looked up under
        // remastered/fonts and /art/ under crates/kro-launcher/art. The nine bytes of FONTBYTES
        // are the Content-Length a test expects below.
        testing::write_file(root_.path() / "remastered/fonts/Cinzel-Bold.ttf", "FONTBYTES");
        testing::write_file(root_.path() / "crates/kro-launcher/art/backdrop.png", "PNG");
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads
        // it back. Parallel runs therefore do not collide.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
        const std::string root = root_.path().string();
        // The clock handed to the server is start_ plus elapsed_ms_, so it stands still until a
        // test moves it. The thread uses members through this and must be joined before the
        // fixture goes; ended_ turns true once page_server has returned.
        server_ = std::thread([this, root] {
            page_server(
                listener_, [root](std::string_view t) { return serve_page_file(root, t); },
                [this] { return start_ + std::chrono::milliseconds(elapsed_ms_.load()); });
            ended_ = true;
        });
    }
    void TearDown() override {
        // Past the server's sixty seconds, so it returns and the join can finish. The joinable
        // check is for the test that has already joined the thread itself.
        elapsed_ms_ = 61'000;
        if (server_.joinable()) server_.join();
    }

    // One request, the whole answer.
    std::string ask(const std::string& request) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Bounds each recv to five seconds, so a server that stays silent gives a short answer and
        // a failed comparison, not a hang.
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return "no connection";
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buf[4096];
        // Reads until the server closes the connection or recv fails, which includes the timeout.
        // Appending by count keeps zero bytes in the answer.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return answer;
    }

    testing::TempDir root_;
    int listener_ = -1;
    int port_ = 0;
    std::thread server_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // Written by the test and read by the server thread, hence atomic.
    std::atomic<long> elapsed_ms_{0};
    std::atomic<bool> ended_{false};
};

TEST_F(PageServerTest, ServesKnownFilesExactlyAndNothingElse) {
    EXPECT_EQ(ask("GET /fonts/Cinzel-Bold.ttf HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: font/ttf\r\nContent-Length: 9\r\nCache-Control: max-age=3600\r\n"
              "Connection: close\r\n\r\nFONTBYTES");
    // The whole target is compared, so a query string after a known path is enough for a 404. The
    // next request shows that neither a version nor a line end is needed.
    EXPECT_EQ(ask("GET /art/backdrop.png?x HTTP/1.1\r\n\r\n"), PAGE_NOT_FOUND);
    EXPECT_TRUE(ask("GET /art/backdrop.png").starts_with("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"));
    EXPECT_EQ(ask("GET /art/panel.png HTTP/1.1\r\n\r\n"), PAGE_NOT_FOUND);  // not in the install folder
    EXPECT_EQ(ask("GET /../../etc/passwd HTTP/1.1\r\n\r\n"), PAGE_NOT_FOUND);
}

TEST_F(PageServerTest, AClientThatNeverReadsDoesNotHoldTheServerPastItsMinute) {
    // Far more than the connection's buffers take.
    testing::write_file(root_.path() / "remastered/fonts/Cardo-Regular.ttf", std::string(12 << 20, 'x'));
    // A socket of its own instead of ask(), which would drain the answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Set before connect, because the receive window is agreed on while connecting. With a small
    // buffer here, the 12,582,912 bytes of the file cannot all be sent ahead.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "GET /fonts/Cardo-Regular.ttf HTTP/1.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Gives the server time to get stuck in the middle of sending before its clock jumps past the
    // minute.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    elapsed_ms_ = 61'000;
    // Real time, since the server's own clock moves only when the test sets it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended_.load());
    ::close(fd);  // lets a stuck server go, so the test itself ends
}

TEST(PageFiles, TheTurnedGoldLineIsThePlainOneWithRowsAndColumnsExchanged) {
    testing::TempDir root;
    // 3 x 2 pixels, each its own colour: (x, y) is (10x + y, 0, 0, 255).
    kro_testkit::PngPlan line;
    line.width = 3;
    line.height = 2;
    line.colour = kro_testkit::PngColour::Rgba;
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) line.samples.insert(line.samples.end(), {static_cast<std::uint16_t>(10 * x + y), 0, 0, 255});
    const std::vector<std::uint8_t> png = kro_testkit::write_png(line);
    testing::write_file(root.path() / "crates/kro-launcher/art/gold_line.png",
                        std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    const auto plain = serve_page_file(root.path().string(), "/art/gold_line.png");
    ASSERT_TRUE(plain);
    const auto turned = serve_page_file(root.path().string(), "/art/gold_line_turned.png");
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->content_type, "image/png");
    // prepare_avatar serves here as the PNG decoder; its pixels are four bytes each, row after
    // row.
    const auto picture = prepare_avatar(turned->bytes);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, 2U);
    EXPECT_EQ(picture->height, 3U);
    // Pixel (x, y) of the turned picture is (y, x) of the plain one, whose red is 10y + x. For x =
    // 1, y = 2 the index is (2 * 2 + 1) * 4 = 20 and the red there is 21.
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 2; ++x)
            EXPECT_EQ(picture->pixels[(y * 2 + x) * 4], 10 * y + x) << x << "," << y;
    // Not a picture: nothing (the page's 404).
    testing::write_file(root.path() / "crates/kro-launcher/art/gold_line.png", "not a png");
    // The turned picture is made from the file as it is now: the earlier success with the same
    // root does not carry over.
    EXPECT_FALSE(serve_page_file(root.path().string(), "/art/gold_line_turned.png"));
}

TEST_F(PageServerTest, LongRequestIsJudgedByItsFirst4096Bytes) {
    // The target runs past the 4096 bytes read: what was read names no file.
    const std::string request = "GET /fonts/Cinzel-Bold.ttf" + std::string(5000, 'x') + " HTTP/1.1\r\n\r\n";
    // "GET " takes 4 of the 4096 bytes and the real path 22, so the target seen ends in 4070 x's.
    EXPECT_EQ(ask(request), PAGE_NOT_FOUND);
    // A long header after a good line does not matter.
    EXPECT_TRUE(ask("GET /fonts/Cinzel-Bold.ttf HTTP/1.1\r\nX: " + std::string(6000, 'y') + "\r\n\r\n")
                    .starts_with("HTTP/1.1 200 OK"));
}

TEST_F(PageServerTest, EndsAfterSixtySecondsAndClosesTheListener) {
    // One answer first, so the server has taken its start time.
    EXPECT_TRUE(ask("GET /art/backdrop.png HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200"));
    // One second short of the limit the server still answers; at exactly 60,000 ms it ends, so the
    // limit itself counts as over.
    elapsed_ms_ = 59'000;
    EXPECT_TRUE(ask("GET /art/backdrop.png HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200"));
    EXPECT_FALSE(ended_.load());
    elapsed_ms_ = 60'000;
    // Joined here so that ended_ is certain to be set and the listener closed before the last
    // request is tried.
    server_.join();
    EXPECT_TRUE(ended_.load());
    EXPECT_EQ(ask("GET /art/backdrop.png HTTP/1.1\r\n\r\n"), "no connection");
}

}  // namespace
}  // namespace kro_launcher
