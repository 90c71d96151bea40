/*
 * Two background threads play the router: one reads searches from a UDP socket and replies with a
 * LOCATION that leads to the other, a small HTTP server that hands out the device description and
 * takes SOAP calls. A client is given settings(), so its search goes to the UDP socket, and finds
 * its own way from there. Tests steer the replies through the public fields, which the threads
 * read without a lock, so they are set before the client starts. What arrived is read back through
 * calls() and searches(), which may be used while the threads run.
 */
#pragma once
// A router on loopback for the UPnP tests, the network's and the game's:
// SSDP answers on UDP, the description and SOAP control on TCP, every call
// it is sent kept. Everything stays on 127.0.0.1.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "kro_net/upnp.hpp"
#include "net_fixtures.hpp"

namespace kro_net::testing {

using Bytes = std::vector<std::uint8_t>;

// One send may take only part of the text, so the rest is sent until nothing is left. MSG_NOSIGNAL
// turns a client that has hung up into an error return instead of a SIGPIPE that would end the
// test process; the remaining text is then dropped.
inline void write_text(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A TCP server on 127.0.0.1 that reads each request (head and
// Content-Length body) and lets `serve` answer on the connection.
class FakeHttp {
public:
    using Serve = std::function<void(int fd, const std::string& request)>;
    // Port 0 lets the kernel choose a free port, which getsockname reads back. The thread starts
    // last because run() uses fd_ at once.
    explicit FakeHttp(Serve serve) : serve_(std::move(serve)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The thread is joined before the socket is closed, since run() still polls it. The join lasts
    // until the current `serve` call returns, so a serve that blocks has to watch a stop flag.
    ~FakeHttp() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    std::atomic<bool>& stopping() { return stop_; }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            // Up to 200 turns wait at most 10 ms each, so a client that stops sending holds the
            // server for about two seconds. Whatever was read by then is still given to serve_.
            for (int i = 0; i < 200 && !stop_; ++i) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 10) <= 0) continue;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
                std::size_t head = request.find("\r\n\r\n");
                if (head == std::string::npos) continue;
                std::size_t cl = request.find("Content-Length: ");
                // The header's name with its colon and space is 16 characters long, and stoul
                // stops at the carriage return after the digits. With the blank line found at 100
                // and a length of 50, the request is whole at 154 bytes; without the header it is
                // whole at 104.
                std::size_t length = cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16));
                if (request.size() >= head + 4 + length) break;
            }
            serve_(c, request);
            ::close(c);
        }
    }
    Serve serve_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// No Content-Length is sent: the body ends where FakeHttp closes the connection after serve_
// returns.
inline std::string ok(std::string_view body, std::string_view status = "200 OK") {
    return fmt::format("HTTP/1.1 {}\r\nContent-Type: text/xml\r\n\r\n{}", status, body);
}

inline std::string description(std::string_view services) {
    return fmt::format("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                       "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
                       "<serviceList>{}</serviceList></device></root>",
                       services);
}

inline std::string service(std::string_view type, std::string_view control) {
    return fmt::format("<service><serviceType>{}</serviceType><serviceId>x</serviceId>"
                       "<controlURL>{}</controlURL></service>",
                       type, control);
}

inline constexpr std::string_view IP1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
inline constexpr std::string_view PPP1 = "urn:schemas-upnp-org:service:WANPPPConnection:1";

// A router on loopback: SSDP answers on UDP, description and SOAP control on TCP.
class FakeGateway {
public:
    struct Call {
        std::string action;
        std::string request;
    };

    FakeGateway()
        : ssdp_(bound()),
          http_([this](int fd, const std::string& request) { serve(fd, request); }) {
        ssdp_thread_ = std::thread([this] { answer_searches(); });
    }
    ~FakeGateway() {
        stop_ = true;
        ssdp_thread_.join();
    }

    UpnpSettings settings() const {
        UpnpSettings s;
        s.ssdp_target = address_of(ssdp_).to_string();
        return s;
    }
    std::string location() const { return fmt::format("http://127.0.0.1:{}/rootDesc.xml", http_.port()); }
    std::vector<Call> calls() const {
        std::lock_guard g(lock_);
        return calls_;
    }
    int searches() const { return searches_; }

    // What the router does: answers that the search gets, AddPortMapping
    // error codes to give in turn, the external address element.
    std::function<std::vector<std::string>()> search_answers = [this] {
        // Built on each search rather than once, because http_ is declared further down and has no
        // port yet when this field is initialised. An empty list leaves the search counted but
        // unanswered.
        return std::vector<std::string>{"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nLOCATION: " + location() +
                                        "\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n"};
    };
    // Each failing AddPortMapping takes one code from the front, and an empty list means success:
    // with a single "725" the first call fails and the second is accepted.
    std::vector<std::string> add_errors;
    // The errorDescription those errors carry, when not the code's own.
    std::string add_description;
    std::string external = "<NewExternalIPAddress>198.51.100.7</NewExternalIPAddress>";
    std::string services = service(IP1, "/ctl/IPConn");
    bool chunked = false;
    // Takes AddPortMapping (the mapping made) and holds its answer back this long.
    std::chrono::milliseconds add_silence{0};
    // Called with each control call's action once it is taken, before it is answered.
    std::function<void(const std::string& action)> on_call;

private:
    void answer_searches() {
        Bytes buffer(2048);
        while (!stop_) {
            auto got = recv_datagram(ssdp_, buffer);
            if (!got || !*got) continue;
            std::string text(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>((*got)->size));
            // The match is exact, down to the bare line feeds: a search with other line ends or
            // another ST is neither counted nor answered.
            if (!text.starts_with("M-SEARCH * HTTP/1.1\nHOST: ")) continue;
            if (text.find("ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\n") == std::string::npos) continue;
            ++searches_;
            for (const std::string& a : search_answers())
                (void)ssdp_.send_to(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()), (*got)->from);
        }
    }

    void serve(int fd, const std::string& request) {
        if (request.starts_with("GET /rootDesc.xml ")) {
            std::string body = description(services);
            if (!chunked) return write_text(fd, ok(body));
            std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            // The pieces are 50 bytes long, each with its size in hex and an extension that the
            // client has to skip. A body of 120 bytes goes out as chunks 32, 32 and 14.
            for (std::size_t at = 0; at < body.size(); at += 50) {
                std::string piece = body.substr(at, 50);
                reply += fmt::format("{:x};ext=1\r\n{}\r\n", piece.size(), piece);
            }
            reply += "0\r\n\r\n";
            return write_text(fd, reply);
        }
        // The action is what stands between the first # and the next quote. With the # at 40 and
        // the quote at 55, the 14 characters of AddPortMapping are taken. A request without # is
        // recorded with an empty action.
        std::size_t hash = request.find("#");
        std::size_t quote = request.find('"', hash);
        std::string action = hash == std::string::npos ? "" : request.substr(hash + 1, quote - hash - 1);
        {
            std::lock_guard g(lock_);
            calls_.push_back({action, request});
        }
        // Runs on the server's thread after the lock is released, so the callback can use calls(),
        // which already holds this call.
        if (on_call) on_call(action);
        // The wait ends in a closed connection without a reply, and no other connection is served
        // meanwhile. It comes before add_errors, so no error code is used up. The short sleeps let
        // the destructor end it early.
        if (action == "AddPortMapping" && add_silence.count() > 0) {
            const auto until = std::chrono::steady_clock::now() + add_silence;
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        if (action == "AddPortMapping" && !add_errors.empty()) {
            std::string code = add_errors.front();
            add_errors.erase(add_errors.begin());
            return write_text(fd, ok(fmt::format("<s:Envelope><s:Body><s:Fault><detail><UPnPError>"
                                                 "<errorCode>{}</errorCode><errorDescription>{}</errorDescription>"
                                                 "</UPnPError></detail></s:Fault></s:Body></s:Envelope>",
                                                 code, !add_description.empty() ? add_description
                                                       : code == "725"   ? "OnlyPermanentLeasesSupported"
                                                                         : "ConflictInMappingEntry"),
                                     "500 Internal Server Error"));
        }
        if (action == "GetExternalIPAddress")
            return write_text(fd, ok("<s:Envelope><s:Body><u:GetExternalIPAddressResponse xmlns:u=\"x\">" + external +
                                     "</u:GetExternalIPAddressResponse></s:Body></s:Envelope>"));
        // Other requests, an accepted AddPortMapping among them, get an empty success.
        write_text(fd, ok("<s:Envelope><s:Body/></s:Envelope>"));
    }

    UdpSocket ssdp_;
    FakeHttp http_;
    std::atomic<bool> stop_{false};
    std::atomic<int> searches_{0};
    mutable std::mutex lock_;
    std::vector<Call> calls_;
    std::thread ssdp_thread_;
};

}  // namespace kro_net::testing
