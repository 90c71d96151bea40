#pragma once
// The launcher's HTTP agent over libcurl: one connection per exchange,
// redirects followed here (at most 10) so that every hop passes the link
// rule, TLS verified against the system's roots, bounded times and bodies.
// Any thread; nothing is shared between exchanges.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kro_launcher::http {

inline constexpr std::string_view USER_AGENT = "kro-launcher/0.1.4";
inline constexpr int MAX_REDIRECTS = 10;

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
};

enum class Timing {
    Exchange,  // 30 seconds for the whole exchange, every redirect's hop included
    Download,  // 30 seconds to connect, 30 for the answer's head, 60 for each read
};

struct Agent {
    Timing timing = Timing::Exchange;
    // Statuses of 400 or more end the exchange as a Status failure.
    bool fail_on_status = true;
    // Download timing: the longest wait for the answer's head once the
    // request is on its way.
    std::chrono::milliseconds head_limit{30'000};
    // Exchange timing: the whole call, from its first request to the last
    // byte of the final answer, however many redirects lead there.
    std::chrono::milliseconds exchange_limit{30'000};
    // Host names answered without asking the resolver, as curl's
    // "HOST:PORT:ADDRESS" entries (tests name private addresses with it).
    std::vector<std::string> resolve;
    // Asked on every hop, while connecting and between reads: once set, the
    // exchange ends with a NoAnswer (before the final head) or Body failure
    // "stopped".
    const std::atomic<bool>* stop = nullptr;
};

// The final answer's head.
struct Head {
    long status = 0;
    std::optional<std::string> content_type;
    std::optional<std::uint64_t> length;  // the announced length
    std::string url;                      // the address that answered
};

enum class FailKind {
    NoAnswer,  // no head: address, connection, TLS, time, redirects
    Status,    // a status of 400 or more on an agent that fails on them
    Body,      // the body did not read, or the sink refused it
};

struct Failure {
    FailKind kind = FailKind::NoAnswer;
    std::string description;
    long status = 0;
};

// Takes the final answer: head() once, before any chunk of at most 65,536
// bytes. An error ends the exchange with a Body failure of that text. A
// redirect (301, 302, 303, 307 or 308 with a Location) is told from its head
// as it arrives; neither its head nor any of its body reaches the sink.
class Sink {
public:
    virtual ~Sink() = default;
    virtual std::expected<void, std::string> head(const Head& head) = 0;
    virtual std::expected<void, std::string> chunk(std::span<const std::uint8_t> bytes) = 0;
};

std::expected<Head, Failure> send(const Request& request, const Agent& agent, Sink& sink);

struct Answer {
    Head head;
    std::vector<std::uint8_t> body;
};

// The whole body, at most max_body bytes.
std::expected<Answer, Failure> fetch(const Request& request, const Agent& agent, std::uint64_t max_body);

// Whether a redirect from one address to another may be followed: the
// target passes link_allowed, is no private address written plainly (dotted
// IPv4, unique-local or link-local IPv6) and names the local machine only
// from the local machine. Whatever the form, the address each hop is about
// to connect to, as written or as resolved, is judged by connection_refused
// before its socket is made.
bool hop_allowed(std::string_view from, std::string_view to);

// Why a connection to the address is refused, or none: every private,
// link-local, shared or unspecified address (IPv4, IPv6, and IPv4 inside
// IPv6), and the local machine unless the hop's address names it.
std::optional<std::string> connection_refused(const ::sockaddr* address, bool local_named);

// The proxy the player configured for an https address, read from the
// environment as curl reads it: https_proxy or HTTPS_PROXY, else all_proxy
// or ALL_PROXY; none when no_proxy or NO_PROXY covers the host, the address
// names the local machine, or is not https (plain http reaches only the
// local machine). Through a proxy the connection is to the proxy, whatever
// its address; the target, which the proxy resolves, is judged by the
// address the URL writes plainly.
std::optional<std::string> proxy_for(std::string_view url);

// Whether the address names the local machine (127.0.0.1, localhost, [::1]).
bool is_loopback(std::string_view url);

// Whether the text is valid UTF-8.
bool valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace kro_launcher::http
