/*
 * Answers requests for the pictures and fonts of the signed-in page out of a fixed table, and runs
 * the whole sign-in as one job. sign_in hands its listening socket to start_page_server, whose
 * detached thread runs page_server: accept, read a request, look its target up, send the answer,
 * close. That thread owns the listener from then on and closes it when its time is over.
 * sign_in_job runs on the caller's thread: it gets a session from sign_in and passes it through
 * keep_session.
 */
#include "kro_launcher/account/jobs_signin.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include <kro_formats/util.hpp>
#include <kro_os/file.hpp>
#include <kro_os/wait.hpp>

#include "kro_launcher/account/avatar.hpp"
#include "kro_launcher/jobs/jobs.hpp"

namespace kro_launcher {

namespace {

constexpr std::uint64_t PAGE_FILE_LIMIT = 16 * 1024 * 1024;
// The listener does not block, so without this pause the accept loop would spin; it also bounds
// how late an idle server notices its deadline.
constexpr auto IDLE_SLEEP = std::chrono::milliseconds(50);
// The longest wait for a browser's request, and for each send of the answer.
constexpr auto PAGE_WAIT = std::chrono::seconds(5);

// The target is compared with the request as a whole, and the path is built from folder and name
// alone, so no part of a request ever reaches the file system.
struct KnownFile {
    std::string_view target;
    std::string_view folder;
    std::string_view name;
};
constexpr KnownFile KNOWN_FILES[] = {
    {"/art/panel.png", "crates/kro-launcher/art", "panel.png"},
    {"/art/corner.png", "crates/kro-launcher/art", "corner.png"},
    {"/art/backdrop.png", "crates/kro-launcher/art", "backdrop.png"},
    {"/art/gold_line.png", "crates/kro-launcher/art", "gold_line.png"},
    // Made from the plain line's file: rows and columns exchanged.
    {"/art/gold_line_turned.png", "crates/kro-launcher/art", "gold_line.png"},
    {"/fonts/Cinzel-Bold.ttf", "remastered/fonts", "Cinzel-Bold.ttf"},
    {"/fonts/Cardo-Regular.ttf", "remastered/fonts", "Cardo-Regular.ttf"},
};

// The picture with rows and columns exchanged (W x H becomes H x W), as a
// PNG encoded fast; none when it does not decode or encode.
std::optional<std::vector<std::uint8_t>> turned_picture(std::span<const std::uint8_t> png) {
    auto picture = prepare_avatar(png);
    if (!picture) return std::nullopt;
    Picture turned;
    turned.width = picture->height;
    turned.height = picture->width;
    // Same byte count as the source: only the order of the pixels changes.
    turned.pixels.resize(picture->pixels.size());
    // Pixel (x, y) goes to row x, column y, four bytes at a time. In a picture 3 wide and 2 high,
    // pixel x=2, y=0 is read at (0*3+2)*4 = 8 and written at (2*2+0)*4 = 16. The size_t casts keep
    // the products from wrapping at 32 bits.
    for (std::uint32_t y = 0; y < picture->height; ++y)
        for (std::uint32_t x = 0; x < picture->width; ++x)
            std::copy_n(&picture->pixels[(std::size_t{y} * picture->width + x) * 4], 4,
                        &turned.pixels[(std::size_t{x} * turned.width + y) * 4]);
    auto encoded = encode_png_rgba(turned, 1);
    if (!encoded) return std::nullopt;
    return std::move(*encoded);
}

}  // namespace

// Looks for an exact match, so a target with a query behind it finds nothing. An unknown target, a
// file that cannot be read and a picture that cannot be turned all give none, which page_answer
// makes into the not-found answer.
std::optional<PageFile> serve_page_file(std::string_view install_root, std::string_view target) {
    for (const auto& known : KNOWN_FILES) {
        if (known.target != target) continue;
        const auto path = std::filesystem::path(std::string(install_root)) / known.folder / known.name;
        auto bytes = kro_os::read_regular(path, PAGE_FILE_LIMIT);
        // Two layers: the read can fail, or succeed without bytes to give. Both must be tested
        // before the double dereference below.
        if (!bytes || !*bytes) return std::nullopt;
        if (target == "/art/gold_line_turned.png") {
            auto turned = turned_picture(**bytes);
            if (!turned) return std::nullopt;
            return PageFile{std::move(*turned), "image/png"};
        }
        // Every table entry that does not end in .png is a TrueType font; a new kind of file needs
        // its own content type here.
        return PageFile{std::move(**bytes), target.ends_with(".png") ? "image/png" : "font/ttf"};
    }
    return std::nullopt;
}

std::string request_target(std::string_view request) {
    // The views below point into this copy, so it must stay a named variable until the result is
    // built.
    const std::string text = kro_formats::utf8_lossy(request);
    std::string_view line = text;
    if (const auto lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return {};
    line.remove_prefix(first + 1);
    return std::string(line.substr(0, line.find(' ')));
}

std::string page_answer(const std::optional<PageFile>& file) {
    if (!file) return std::string(PAGE_NOT_FOUND);
    std::string answer = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: max-age=3600\r\n"
        "Connection: close\r\n\r\n",
        file->content_type, file->bytes.size());
    // Appended by iterators, not as text, because pictures and fonts hold zero bytes; the length
    // in the header counts the same bytes.
    answer.append(file->bytes.begin(), file->bytes.end());
    return answer;
}

// Serves one connection at a time. The listener must be non-blocking, as sign_in makes it: a
// blocking accept would wait past the deadline.
void page_server(int listener, const PageSource& source, const MonotonicNow& now) {
    const auto deadline = now() + PAGE_SERVER_TIME;
    while (now() < deadline) {
        const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn < 0) {
            // These errors pass by themselves or concern a single connection, so the server goes
            // on; any other one ends it and closes the listener.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
                std::this_thread::sleep_for(IDLE_SLEEP);
                continue;
            }
            break;
        }
        // The connection stays non-blocking: each wait is bounded by its deadline.
        char buffer[PAGE_REQUEST_LIMIT];
        // Stays -1 when the wait ends without data, and the connection is then closed unanswered.
        // A read of 0 bytes goes on as an empty request.
        ssize_t n = -1;
        // The end of the wait is fixed once, before the loop, so interrupted reads do not extend
        // it.
        for (const auto until = std::chrono::steady_clock::now() + PAGE_WAIT;;) {
            auto ready = kro_os::wait_ready(conn, POLLIN, until);
            if (!ready || !*ready) break;
            n = ::recv(conn, buffer, sizeof buffer, 0);
            if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        }
        if (n < 0) {
            ::close(conn);
            continue;
        }
        const std::string target = request_target(std::string_view(buffer, static_cast<std::size_t>(n)));
        // Each send waits at most 5 s, and none starts after the minute: a
        // browser that stops reading cannot hold the server past it.
        const std::string answer = page_answer(source(target));
        for (std::string_view rest = answer; !rest.empty() && now() < deadline;) {
            auto ready = kro_os::wait_ready(conn, POLLOUT, std::chrono::steady_clock::now() + PAGE_WAIT);
            if (!ready || !*ready) break;
            // MSG_NOSIGNAL turns a connection closed by the browser into an error; otherwise
            // SIGPIPE would by default end the whole launcher. A send may take only part of the
            // bytes, and the loop goes on with the rest.
            const ssize_t sent = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (sent <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        ::close(conn);
    }
    ::close(listener);
}

void start_page_server(std::string install_root, int listener) {
    try {
        // The thread keeps its own copy of the root. The inner function may refer to it because
        // page_server returns before the thread's function, and root with it, ends.
        std::thread([root = std::move(install_root), listener] {
            page_server(listener, [&root](std::string_view target) { return serve_page_file(root, target); });
        }).detach();
    } catch (const std::system_error& e) {
        spawn_failed(e);
    }
}

// Returns a session only when it was both received and saved; the error text of whichever step
// failed is passed on. Without an install_root, sign_in starts no page server.
std::expected<Session, std::string> sign_in_job(std::string_view base, const std::atomic<bool>& stop,
                                                CredentialStore& credentials, const std::filesystem::path& library,
                                                const BrowserOpener& open, std::optional<std::string> install_root) {
    auto session = sign_in(base, stop, open, SIGN_IN_WAIT, std::move(install_root));
    if (!session) return std::unexpected(std::move(session.error()));
    return keep_session(credentials, library, base, std::move(*session));
}

}  // namespace kro_launcher
