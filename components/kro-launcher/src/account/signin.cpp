/*
 * Signs a player in through the web browser. sign_in listens on a loopback port, opens the store's
 * address with that port, a PKCE challenge and a random state, and hands each incoming connection
 * to answer_callback until one brings the state back. The code from that request is then posted to
 * the store together with the verifier, and the answer is read as a session. The listener has to
 * exist before the browser opens, because its port is part of the address. keep_session is a
 * separate step for the caller, which saves the token or signs out again.
 */
#include "kro_launcher/account/signin.hpp"

#include "kro_launcher/account/jobs_signin.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <kro_os/wait.hpp>

#include "net/http.hpp"
#include "kro_launcher/account/account.hpp"
#include "kro_launcher/net/encode.hpp"
#include "kro_launcher/store/store_client.hpp"
#include "files/sha256.hpp"

// POSIX leaves this declaration to the program; open_in_browser passes it on so that xdg-open runs
// with the launcher's environment.
extern char** environ;

namespace kro_launcher {

namespace {

// Only the request's first line is used, and it has to arrive within one read of this size.
constexpr std::size_t CALLBACK_READ = 4096;
constexpr int CALLBACK_READ_SECONDS = 5;
// The pause between two looks for a connection, and so also about how long a cancel can go
// unnoticed while none comes.
constexpr auto IDLE_SLEEP = std::chrono::milliseconds(100);

std::string system_text(int err) { return std::strerror(err); }

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t got = 0;
    // getrandom may be interrupted or give fewer bytes than asked for, so each round fills in from
    // where the last one ended.
    while (got < n) {
        const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no secure randomness: nothing safe to do
        }
        got += static_cast<std::size_t>(r);
    }
    return out;
}

// The -1 for anything but a hex digit is what lets query_param refuse a broken escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares without leaking where two texts differ.
bool same_secret(std::string_view a, std::string_view b) {
    // Besides settling unequal lengths, this keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Any differing bit stays set in diff, and the loop has no early exit: it takes the same
    // number of steps whether the first or the last byte differs.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Closes the socket on every return from sign_in. A value of -1 means there is nothing to close,
// which is also how sign_in gives the socket away.
struct Listener {
    int fd = -1;
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// The challenge is the base64url form of the raw SHA-256 digest, not of its hex text, so the hex
// is first turned back into bytes: "9f" becomes 9*16+15 = 159.
std::string pkce_challenge(std::string_view verifier) {
    Sha256 d;
    d.update(std::span(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
    const std::string hex = d.hex();
    std::vector<std::uint8_t> raw;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        raw.push_back(static_cast<std::uint8_t>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])));
    return base64url(raw);
}

PkcePair pkce_pair() {
    PkcePair p;
    // The verifier stays in this process until the token request; the browser's address carries
    // only the challenge, from which it cannot be worked back.
    p.verifier = base64url(random_bytes(32));
    p.challenge = pkce_challenge(p.verifier);
    return p;
}

std::string random_state() { return base64url(random_bytes(32)); }

// Finds the first "key=value" part and decodes its value. For key "a", "?a=1&a=2" gives "1", "?a="
// gives an empty text, and "?a" or no query gives none. The key is compared as it stands, without
// decoding.
std::optional<std::string> query_param(std::string_view target, std::string_view key) {
    const auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    std::optional<std::string_view> raw;
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // The size test comes first, so that reading the character after the key stays within the
        // part.
        if (part.size() > key.size() && part.starts_with(key) && part[key.size()] == '=') {
            raw = part.substr(key.size() + 1);
            break;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    if (!raw) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < raw->size(); ++i) {
        const char c = (*raw)[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < raw->size()) {
            // "%2F" gives 2*16+15 = 47, a slash; the index then skips both digits. A "%" followed
            // by other characters refuses the whole value, while one with fewer than two
            // characters after it is kept as it is.
            const int hi = hex_value((*raw)[i + 1]);
            const int lo = hex_value((*raw)[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    // Tested after decoding, because escapes can form any bytes: "%FF" is plain ASCII in the
    // request but not valid UTF-8 once decoded.
    if (!http::valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size())))
        return std::nullopt;
    return out;
}

// The /art and /fonts addresses in the page must match the targets in KNOWN_FILES, or they are
// answered as not found. The plain colours and the Georgia fallback keep it readable when they are
// not served. The raw string ends at the first closing parenthesis followed by a double quote, so
// the page must not contain that pair.
std::string_view signed_in_page() {
    static constexpr std::string_view PAGE = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Signed in - KRO Remastered</title>
<style>
@font-face { font-family: "Cinzel"; font-weight: 700; src: url("/fonts/Cinzel-Bold.ttf") format("truetype"); }
@font-face { font-family: "Cardo"; src: url("/fonts/Cardo-Regular.ttf") format("truetype"); }
html, body { margin: 0; height: 100%; }
body { color: #efe4cc; font: 19px/1.5 "Cardo", Georgia, serif; display: flex; align-items: center;
  justify-content: center; padding: 24px 16px; box-sizing: border-box;
  background: linear-gradient(rgba(0,0,0,.42), rgba(0,0,0,.42)), url("/art/backdrop.png") center / cover fixed, #1a130d; }
main { position: relative; width: min(560px, 100%); box-sizing: border-box; text-align: center;
  padding: clamp(40px, 9vw, 52px) clamp(28px, 8vw, 56px);
  background: linear-gradient(rgba(20,14,9,.35), rgba(20,14,9,.35)), url("/art/panel.png") center / cover, #1f1812;
  box-shadow: 0 18px 60px rgba(0,0,0,.7); }
.c { position: absolute; width: 48px; height: 48px; background: url("/art/corner.png") 0 0 / 100% 100%; }
.tl { top: 0; left: 0; } .tr { top: 0; right: 0; transform: scaleX(-1); }
.bl { bottom: 0; left: 0; transform: scaleY(-1); } .br { bottom: 0; right: 0; transform: scale(-1, -1); }
.e { position: absolute; }
.t, .b { left: 48px; right: 48px; height: 1.875px; background: url("/art/gold_line.png") repeat-x 0 0 / auto 100%; }
.t { top: .375px; } .b { bottom: .375px; transform: scaleY(-1); }
.l, .r { top: 48px; bottom: 48px; width: 1.875px; background: url("/art/gold_line_turned.png") repeat-y 0 0 / 100% auto; }
.l { left: .375px; } .r { right: .375px; transform: scaleX(-1); }
h1 { font: 700 clamp(25px, 7vw, 34px)/1.2 "Cinzel", Georgia, serif; color: #d4a64a; letter-spacing: .03em;
  margin: 0 0 12px; text-shadow: 0 2px 6px rgba(0,0,0,.6); }
p { margin: 0; } .foot { color: #a89a82; font-size: 16px; margin-top: 10px; }
</style>
</head>
<body>
<main>
<div class="c tl"></div><div class="c tr"></div><div class="c bl"></div><div class="c br"></div>
<div class="e t"></div><div class="e b"></div><div class="e l"></div><div class="e r"></div>
<h1>You're signed in</h1>
<p>You can close this tab and go back to the launcher.</p>
<p class="foot">KRO Remastered pack store</p>
</main>
</body>
</html>
)";
    return PAGE;
}

// Needs a blocking socket: EAGAIN counts as an error here and ends the sending. Failures are
// dropped because the page is only a courtesy; answer_callback returns its pair whether or not the
// browser got it.
void send_all_ignoring(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Takes over fd and closes it on every way out. Returns a pair only for a /signed-in request with
// a code and the expected state; anything else that sent a request line with a target is answered
// as not found, and the caller keeps waiting.
std::optional<CallbackPair> answer_callback(int fd, std::string_view expected_state) {
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // One deadline for the read, however often a signal interrupts it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(CALLBACK_READ_SECONDS);
    char buffer[CALLBACK_READ] = {};
    ssize_t n = -1;
    for (;;) {
        auto ready = kro_os::wait_ready(fd, POLLIN, until);
        if (!ready || !*ready) break;
        n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    // Covers the time running out, a failed read and a browser that closed without sending; none
    // of them is answered.
    if (n <= 0) return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(n));
    // "GET /signed-in?code=ab&state=xy HTTP/1.1" is cut down to "/signed-in?code=ab&state=xy".
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view target = line.substr(space + 1);
    target = target.substr(0, target.find(' '));

    std::optional<CallbackPair> pair;
    // 11 is the length of "/signed-in?", so the path without a query does not count.
    if (target.size() >= 11 && target.starts_with("/signed-in?")) {
        auto state = query_param(target, "state");
        auto code = state ? query_param(target, "code") : std::nullopt;
        // Only the browser we sent brings our state back: any other page
        // that calls the listener neither ends nor takes over the sign-in.
        if (state && code && same_secret(*state, expected_state)) pair = CallbackPair{std::move(*state), std::move(*code)};
    }
    if (pair) {
        const auto page = signed_in_page();
        send_all_ignoring(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                           "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                           page.size(), page));
    } else {
        send_all_ignoring(fd, PAGE_NOT_FOUND);
    }
    return pair;
}

std::expected<void, std::string> open_in_browser(const std::string& url) {
    // Anything else, such as a file path or a word starting with a dash, would be taken by
    // xdg-open in its own way.
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return std::unexpected(url + ": not a web address");
    std::string program = "xdg-open";
    std::string arg = url;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // The address goes over as one argument without a shell, so its "&" needs no quoting.
    // posix_spawnp returns the error number itself instead of setting errno. Success means only
    // that xdg-open started; its exit status is not looked at.
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return std::unexpected(fmt::format("The browser didn't open (xdg-open: {}).", system_text(rc)));
    // Reaped in the background so that no finished child lingers.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return {};
}

// Challenge and state go in without escaping, which holds for base64url text; a value with "&" or
// "%" in it would have to be escaped first.
std::string sign_in_address(std::string_view base, int port, std::string_view challenge, std::string_view state) {
    return store_url(base, fmt::format("/auth/discord?port={}&challenge={}&state={}", port, challenge, state));
}

std::expected<Session, std::string> sign_in(std::string_view base, const std::atomic<bool>& cancel,
                                            const BrowserOpener& open, std::chrono::milliseconds wait,
                                            std::optional<std::string> page_root) {
    Listener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener.fd < 0) return std::unexpected("no port for the sign-in: " + system_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Only programs on this computer can reach the port.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname reads back below which it was.
    addr.sin_port = 0;
    // From listen on, the kernel queues connections, so a browser that is faster than the accept
    // loop is not turned away.
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener.fd, 8) != 0)
        return std::unexpected("no port for the sign-in: " + system_text(errno));
    // accept must return at once, or the loop could not look at cancel and the time. page_server
    // relies on the same setting when it takes the listener over.
    const int flags = ::fcntl(listener.fd, F_GETFL);
    if (flags < 0 || ::fcntl(listener.fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(system_text(errno));
    socklen_t len = sizeof addr;
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return std::unexpected(system_text(errno));
    const int port = ntohs(addr.sin_port);

    const PkcePair pkce = pkce_pair();
    const std::string state = random_state();
    if (auto opened = open(sign_in_address(base, port, pkce.challenge, state)); !opened)
        return std::unexpected(std::move(opened.error()));

    const auto start = std::chrono::steady_clock::now();
    std::optional<CallbackPair> pair;
    // Each connection that does not bring the right state leaves pair empty and the loop goes on.
    // Cancel and time are looked at between connections, so a silent one can delay them by its
    // read wait of up to 5 s.
    while (!pair) {
        if (cancel.load()) return std::unexpected(std::string("stopped"));
        if (std::chrono::steady_clock::now() - start > wait)
            return std::unexpected(std::string("The sign-in took too long; try again."));
        const int conn = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
                std::this_thread::sleep_for(IDLE_SLEEP);
                continue;
            }
            return std::unexpected(system_text(errno));
        }
        const int cflags = ::fcntl(conn, F_GETFL);
        // The answer is sent by send_all_ignoring, which would cut the page short on a
        // non-blocking socket.
        if (cflags >= 0) ::fcntl(conn, F_SETFL, cflags & ~O_NONBLOCK);
        pair = answer_callback(conn, state);
    }
    // Started before the token request, since the browser asks for the page's pictures right after
    // the page. The exchange leaves -1 behind, so that Listener does not close a socket the server
    // thread now owns. Without a page_root the listener closes on return.
    if (page_root) start_page_server(std::move(*page_root), std::exchange(listener.fd, -1));

    // The verifier leaves the process here for the first time: under PKCE its hash must equal the
    // challenge sent with the browser, which ties the code to this sign-in.
    const JsonValue body = {{"code", pair->code}, {"state", pair->state}, {"verifier", pkce.verifier}};
    auto answer = store_request("POST", store_url(base, "/auth/token"), {{"content-type", "application/json"}},
                                body.dump());
    if (!answer) return std::unexpected(job_error_text(answer.error()));
    auto session = read_store_json<Session>(*answer);
    if (!session) return std::unexpected(job_error_text(session.error()));
    return std::move(*session);
}

// Gives the session back only once its token is saved. If saving fails, the token is signed out at
// the store, since nothing would keep it for later use.
std::expected<Session, std::string> keep_session(CredentialStore& store, const std::filesystem::path& library,
                                                 std::string_view base, Session session) {
    if (auto saved = save_token(store, library, session.token); !saved) {
        // The outcome of the sign-out is not looked at: the save's text is what the player needs.
        (void)post_logout(base, session.token);
        return std::unexpected(std::move(saved.error()));
    }
    return session;
}

}  // namespace kro_launcher
