/*
 * Asks the local router over UPnP to forward a UDP port to this machine, and takes the mapping
 * back later. map_port leads the way: it releases a mapping recorded earlier, searches by SSDP,
 * fetches descriptions, picks a WAN service and sends AddPortMapping as a SOAP call over HTTP.
 * Public functions turn a time limit into a deadline, which the helpers ending in _until pass
 * down, so nested steps share it. The resulting PortMapping owns the mapping and deletes it on
 * release or destruction; a permanent one is also recorded on disk if a folder is set.
 */
#include "kro_net/upnp.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "kro_os/file.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "text.hpp"

namespace kro_net {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

constexpr std::string_view SEARCH_TARGETS[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};
// The number is the preference, lowest first, by which choose_wan_service ranks what a router
// offers. The type must match in full, so a service or version not listed here is ignored.
constexpr std::pair<std::string_view, std::uint8_t> WAN_SERVICES[] = {
    {"urn:schemas-upnp-org:service:WANIPConnection:2", 0},
    {"urn:schemas-upnp-org:service:WANIPConnection:1", 1},
    {"urn:schemas-upnp-org:service:WANPPPConnection:1", 2},
};
// Searches go out over UDP and may be lost, so the batch is repeated at this interval until the
// deadline. SEARCH_READ keeps each wait short enough to notice when the next batch is due.
constexpr auto SEARCH_BATCH = milliseconds(700);
constexpr auto SEARCH_READ = milliseconds(50);
constexpr auto SEARCH_AFTER_ANSWER = milliseconds(300);
// Bounds a release that has no step deadline of its own. PortMapping's destructor runs such a
// release, so it can block for about this long.
constexpr auto DELETE_LIMIT = std::chrono::seconds(2);
// The share of a step's time kept for giving back a mapping whose call got
// no answer, at most this much.
constexpr auto GIVE_BACK_MAX = milliseconds(500);
constexpr std::size_t SSDP_BUFFER = 2048;
// Must stay above URL_PATH_MAX plus the other record lines, or release_recorded_until could not
// read back a record that write_record made.
constexpr std::size_t RECORD_MAX = 4096;
// A router's URLs are short; a longer path would not fit the mapping's record.
constexpr std::size_t URL_PATH_MAX = 2048;

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// IPv6 gets brackets, so that a port can follow it without ambiguity. IPv4 and text that is no
// address come back as they are.
std::string host_text(const std::string& host) {
    auto ip = IpAddress::parse(host);
    if (ip && !ip->is_v4()) return "[" + host + "]";
    return host;
}

// Whether the address can be a router on the machine's own network:
// loopback, private, link-local or shared (100.64/10) IPv4; loopback,
// unique-local or link-local IPv6 (an IPv4-mapped one as its IPv4).
bool local_network_address(const IpAddress& ip) {
    const auto& b = ip.bytes;
    const bool mapped = !ip.is_v4() && std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) &&
                        b[10] == 0xff && b[11] == 0xff;
    if (ip.is_v4() || mapped) {
        const std::size_t o = ip.is_v4() ? 0 : 12;
        const std::uint8_t a = b[o], c = b[o + 1];
        // The masks keep the leading bits of the second byte: 172.16 to 172.31 passes the & 0xf0
        // test, and 100.64 to 100.127 the & 0xc0 test.
        return a == 10 || a == 127 || (a == 172 && (c & 0xf0) == 16) || (a == 192 && c == 168) ||
               (a == 169 && c == 254) || (a == 100 && (c & 0xc0) == 64);
    }
    // The first mask takes in both fc and fd, and the last test is fe80::/10, with a second byte
    // from 0x80 to 0xbf.
    return ip.is_loopback() || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

// A URL's host as the address of a router on the local network. A name is
// refused, not resolved: the system resolver keeps no deadline, and a
// router names itself by its address.
std::expected<IpAddress, std::string> router_address(const std::string& host) {
    auto ip = IpAddress::parse(host);
    if (!ip) return std::unexpected(fmt::format("no address for {} (a router names its address, not a host name)", host));
    if (!local_network_address(*ip))
        return std::unexpected(fmt::format("{}: not an address on the local network", host_text(host)));
    return *ip;
}

// What is left of a step's time.
nanoseconds left_until(Instant deadline) { return std::max(nanoseconds(0), deadline - Clock::now()); }

constexpr std::string_view OUT_OF_TIME = "the router did not answer in time";
constexpr std::string_view ROUTER_ANSWERED = "the router answered";
// Must remain the start of the message that soap_call_until builds from the action name and
// ROUTER_ANSWERED. add_port_mapping_until compares against it to tell a refusal from a missing
// answer.
constexpr std::string_view ROUTER_REFUSED = "AddPortMapping: the router answered";

// One "key value" pair on each line, in the form release_recorded_until reads back. A value with a
// line break would add a line, which the path check in http_request_until rules out for the
// control URL.
std::string record_text(const PortMapping& m) {
    return fmt::format("control {}\nservice {}\nport {}\n", m.control.to_string(), m.service_type, m.port);
}

std::expected<void, std::string> write_record(const fs::path& folder, const PortMapping& m) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    return kro_os::save(folder / MAPPING_RECORD, std::string_view(record_text(m)));
}

}  // namespace

std::string HttpUrl::to_string() const { return fmt::format("http://{}:{}{}", host_text(host), port, path); }

std::optional<HttpUrl> parse_http_url(std::string_view input) {
    std::string_view t = kro_formats::trim_unicode_space(input);
    if (!t.starts_with("http://")) return std::nullopt;
    t.remove_prefix(7);
    HttpUrl url;
    std::size_t slash = t.find('/');
    std::string_view authority = t.substr(0, slash);
    // The path always begins with a slash, even when the URL ends after the authority, so it can
    // go straight into a request line.
    url.path = slash == std::string_view::npos ? "/" : "/" + std::string(t.substr(slash + 1));
    std::string_view host = authority;
    if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        std::string_view before = authority.substr(0, colon);
        if (before.find(']') == std::string_view::npos || before.ends_with("]")) {
            auto port = text::plus_digits_u16(authority.substr(colon + 1));
            if (!port) return std::nullopt;
            url.port = *port;
            host = before;
        }
    }
    while (!host.empty() && host.front() == '[') host.remove_prefix(1);
    while (!host.empty() && host.back() == ']') host.remove_suffix(1);
    url.host = std::string(host);
    return url;
}

// An absolute http reference replaces the base. Anything else keeps the base's host and port but
// not its path: "ctl/IPConn" becomes "/ctl/IPConn".
std::optional<HttpUrl> join_url(const HttpUrl& base, std::string_view reference) {
    std::string_view r = kro_formats::trim_unicode_space(reference);
    if (r.starts_with("http://")) return parse_http_url(r);
    HttpUrl url{base.host, "/", base.port};
    url.path = r.starts_with("/") ? std::string(r) : "/" + std::string(r);
    return url;
}

// Returns the trimmed text of the first element with this local name, whatever its namespace
// prefix: "NewExternalIPAddress" also finds <u:NewExternalIPAddress>. This is a plain text scan,
// not an XML parser, so entities stay as written and nested markup is returned with the text.
std::optional<std::string> xml_text(std::string_view text, std::string_view name) {
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        std::size_t close = text.find('>', pos + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view tag = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        std::size_t word_end = 0;
        while (word_end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[word_end]))) ++word_end;
        // The name ends at the first white space, which leaves attributes out of the comparison.
        std::string_view element = tag.substr(0, word_end);
        std::size_t last_colon = element.rfind(':');
        std::string_view local = last_colon == std::string_view::npos ? element : element.substr(last_colon + 1);
        // Closing and self-closing tags hold no text, so the search goes on to a later element of
        // the same name.
        if (local != name || tag.starts_with("/") || tag.ends_with("/")) continue;
        // The closing tag must carry the same prefix as the opening one, hence the full element
        // name and not the local part.
        std::string closing = "</" + std::string(element) + ">";
        std::size_t end = text.find(closing, pos);
        if (end == std::string_view::npos) return std::nullopt;
        return std::string(kro_formats::trim_unicode_space(text.substr(pos, end - pos)));
    }
    return std::nullopt;
}

// Collects the services that have both a type and a control URL and whose type is in WAN_SERVICES,
// then returns the most preferred. Nullopt means the router offers none that can map ports.
std::optional<WanService> choose_wan_service(std::string_view description, const HttpUrl& location) {
    HttpUrl base = location;
    if (auto b = xml_text(description, "URLBase")) {
        // A URLBase that does not parse leaves the description's own location as the base.
        if (auto parsed = parse_http_url(*b)) base = *parsed;
    }
    std::vector<WanService> kept;
    std::size_t pos = 0;
    while ((pos = description.find("<service>", pos)) != std::string_view::npos) {
        std::size_t start = pos + 9;
        std::size_t end = description.find("</service>", start);
        // A service block with no closing tag runs to the end of the text, and the next line then
        // ends the search. The 9 and 10 used here are the lengths of "<service>" and "</service>".
        std::string_view block = description.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        pos = end == std::string_view::npos ? description.size() : end + 10;
        auto type = xml_text(block, "serviceType");
        auto control = xml_text(block, "controlURL");
        if (!type || !control) continue;
        const auto* known = std::find_if(std::begin(WAN_SERVICES), std::end(WAN_SERVICES),
                                         [&](const auto& s) { return s.first == *type; });
        if (known == std::end(WAN_SERVICES)) continue;
        auto url = join_url(base, *control);
        if (!url) continue;
        kept.push_back(WanService{*type, *url, known->second});
    }
    // The sort is stable, so among services of equal preference the one the router lists first
    // wins.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const WanService& a, const WanService& b) { return a.preference < b.preference; });
    if (kept.empty()) return std::nullopt;
    return kept.front();
}

// Needs a complete head and a numeric status; otherwise nullopt. Content-Length is not read:
// without chunks the body is whatever arrived after the blank line, which works because the
// request asks the router to close the connection.
std::optional<HttpReply> parse_http_response(std::span<const std::uint8_t> bytes) {
    std::string t = kro_formats::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::size_t blank = t.find("\r\n\r\n");
    if (blank == std::string::npos) return std::nullopt;
    std::string_view head = std::string_view(t).substr(0, blank);
    std::string_view rest = std::string_view(t).substr(blank + 4);
    // The second white-space-separated word of the head.
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
    };
    auto word = [&] {
        std::size_t b = i;
        while (i < head.size() && !std::isspace(static_cast<unsigned char>(head[i]))) ++i;
        return head.substr(b, i - b);
    };
    skip_space();
    word();
    skip_space();
    std::string_view status_word = word();
    std::uint16_t status = 0;
    auto [p, ec] = std::from_chars(status_word.data(), status_word.data() + status_word.size(), status);
    // The whole word must be digits that fit 16 bits, so "200x" or an empty status is no answer.
    if (status_word.empty() || ec != std::errc{} || p != status_word.data() + status_word.size()) return std::nullopt;
    bool chunked = false;
    std::size_t line_start = 0;
    // Looks through the head line by line, ignoring case, and the status line passes through
    // harmlessly. The last line has no newline after it, hence the break inside the loop.
    while (line_start <= head.size()) {
        std::size_t nl = head.find('\n', line_start);
        std::string_view line = head.substr(line_start, nl == std::string_view::npos ? std::string_view::npos : nl - line_start);
        std::string lower = kro_formats::text::ascii_lower(line);
        if (lower.size() >= 18 && lower.starts_with("transfer-encoding:") && lower.find("chunked") != std::string::npos)
            chunked = true;
        if (nl == std::string_view::npos) break;
        line_start = nl + 1;
    }
    if (!chunked) return HttpReply{status, std::string(rest)};
    std::string body;
    std::size_t pos = 0;
    // Joins the chunks. For "4;x", "abcd" and "0" on separate lines the size line is cut to "4",
    // four bytes are appended, the line break is skipped and the zero ends the body. Sizes are
    // hexadecimal, so "1a" means 26 bytes.
    for (;;) {
        std::size_t crlf = rest.find("\r\n", pos);
        // Data that stops between chunks ends the body here and keeps what was gathered, while a
        // chunk cut off in its middle is refused below.
        if (crlf == std::string_view::npos) break;
        std::string_view size_line = rest.substr(pos, crlf - pos);
        size_line = kro_formats::trim_unicode_space(size_line.substr(0, size_line.find(';')));
        std::uint64_t size = 0;
        auto [sp, sec] = std::from_chars(size_line.data(), size_line.data() + size_line.size(), size, 16);
        if (size_line.empty() || sec != std::errc{} || sp != size_line.data() + size_line.size()) return std::nullopt;
        if (size == 0) break;
        pos = crlf + 2;
        // Compares with what is left instead of adding size to pos, as a huge size could make that
        // sum wrap around.
        if (rest.size() - pos < size) return std::nullopt;
        body.append(rest.substr(pos, size));
        pos += size;
        while (rest.substr(pos).starts_with("\r\n")) pos += 2;
    }
    return HttpReply{status, std::move(body)};
}

namespace {

// One request, every wait of it (connect, write, each read) within the
// deadline that the caller's whole step shares.
std::expected<HttpReply, std::string> http_request_until(const HttpUrl& url, std::string_view method,
                                                         std::string_view extra_headers, std::string_view body,
                                                         Instant deadline, const UpnpSettings& settings) {
    if (left_until(deadline) <= nanoseconds(0)) return std::unexpected(std::string(OUT_OF_TIME));
    // Checked before a socket is opened. Each request passes here, including those to a control
    // URL taken from a description or from the record on disk.
    auto ip = router_address(url.host);
    if (!ip) return std::unexpected(std::move(ip.error()));
    // The path goes into the request line and the mapping's record as it is:
    // no blank, control character or line break that would add to either.
    if (url.path.size() > URL_PATH_MAX ||
        std::any_of(url.path.begin(), url.path.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
        return std::unexpected(fmt::format("{}: the router gave an address that is no URL", host_text(url.host)));
    const SocketAddress address{*ip, url.port};
    // Measured again because time has passed since the first check. The one value is both tested
    // and used, so connect is not given a limit that has run out.
    const nanoseconds limit = left_until(deadline);
    if (limit <= nanoseconds(0)) return std::unexpected(std::string(OUT_OF_TIME));
    auto stream = TcpStream::connect(address, limit);
    if (!stream) return std::unexpected(fmt::format("{}: {}", address, stream.error()));
    if (left_until(deadline) <= nanoseconds(0)) return std::unexpected(std::string(OUT_OF_TIME));
    if (auto t = stream->set_timeouts(left_until(deadline), left_until(deadline)); !t)
        return std::unexpected(t.error().to_string());
    // Extra headers must each end in their own line break, as they stand directly before
    // Content-Length. An empty string adds none.
    std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: {}:{}\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                      method, url.path, host_text(url.host), url.port, extra_headers, body.size(), body);
    if (auto w = stream->write_all(as_bytes(request)); !w) return std::unexpected(w.error().to_string());
    // Bounded in size and in total time: a slow or endless answer cannot hold the caller.
    std::vector<std::uint8_t> reply;
    std::array<std::uint8_t, 4096> chunk{};
    while (reply.size() < settings.http_reply_max) {
        // The time left is taken anew for each read, so an answer that trickles in cannot win a
        // full timeout every time. It must be above zero here, because set_timeouts takes zero as
        // no deadline.
        nanoseconds left = deadline - Clock::now();
        if (left <= nanoseconds(0)) break;
        if (!stream->set_timeouts(left, limit)) break;
        std::size_t want = std::min(chunk.size(), settings.http_reply_max - reply.size());
        auto n = stream->read_some(std::span(chunk).first(want));
        // A closed connection, an error and a timeout all end the reading alike. What has arrived
        // is still parsed, since a router may send a full answer and leave the connection open.
        if (!n || *n == 0) break;
        reply.insert(reply.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    auto parsed = parse_http_response(reply);
    // When time is up, an answer that cannot be parsed is most likely cut short, so it is reported
    // as late and not as malformed.
    if (!parsed && left_until(deadline) <= nanoseconds(0)) return std::unexpected(std::string(OUT_OF_TIME));
    if (!parsed) return std::unexpected(fmt::format("{}: not an HTTP answer", address));
    return std::move(*parsed);
}

// Declared ahead because the public soap_call below is defined before this function's body.
std::expected<std::string, std::string> soap_call_until(const HttpUrl& control, std::string_view service_type,
                                                        std::string_view action,
                                                        const std::vector<std::pair<std::string, std::string>>& arguments,
                                                        Instant deadline, const UpnpSettings& settings);

}  // namespace

std::expected<HttpReply, std::string> http_request(const HttpUrl& url, std::string_view method,
                                                   std::string_view extra_headers, std::string_view body,
                                                   nanoseconds limit, const UpnpSettings& settings) {
    return http_request_until(url, method, extra_headers, body, Clock::now() + limit, settings);
}

std::expected<std::string, std::string> soap_call(const HttpUrl& control, std::string_view service_type,
                                                  std::string_view action,
                                                  const std::vector<std::pair<std::string, std::string>>& arguments,
                                                  nanoseconds limit, const UpnpSettings& settings) {
    return soap_call_until(control, service_type, action, arguments, Clock::now() + limit, settings);
}

namespace {

// Returns the reply's body for status 200 and otherwise a message with the router's error code.
// Callers match parts of that text, so its wording matters: "AddPortMapping: the router answered
// 500 Some text (error 725 ...)" is tested both for its start and for "error 725".
std::expected<std::string, std::string> soap_call_until(const HttpUrl& control, std::string_view service_type,
                                                        std::string_view action,
                                                        const std::vector<std::pair<std::string, std::string>>& arguments,
                                                        Instant deadline, const UpnpSettings& settings) {
    std::string args;
    // Names and values go in as written, so they must hold no markup characters. The callers here
    // pass digits, addresses and fixed words.
    for (const auto& [name, value] : arguments) args += fmt::format("<{0}>{1}</{0}>", name, value);
    std::string body = fmt::format(
        "<?xml version=\"1.0\"?>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<s:Body><u:{0} xmlns:u=\"{1}\">{2}</u:{0}></s:Body></s:Envelope>",
        action, service_type, args);
    // The SOAPAction header names the same service type and action as the body.
    std::string headers = fmt::format("Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"{}#{}\"\r\n",
                                      service_type, action);
    auto reply = http_request_until(control, "POST", headers, body, deadline, settings);
    if (!reply) return std::unexpected(reply.error());
    if (reply->status == 200) return std::move(reply->body);
    // A reply without these elements still gives a message, with "?" as the code.
    std::string code = xml_text(reply->body, "errorCode").value_or("?");
    std::string description = xml_text(reply->body, "errorDescription").value_or("");
    std::string message = fmt::format("{}: {} {} (error {} {})", action, ROUTER_ANSWERED, reply->status, code, description);
    return std::unexpected(std::string(kro_formats::trim_unicode_space(message)));
}

}  // namespace

namespace {

// Collects the description URLs that routers on this network announce. An invalid target or a
// failed bind gives an empty list, just like silence. The deadline is this function's own copy, so
// shortening it below does not touch the caller's.
std::vector<HttpUrl> ssdp_search_until(const IpAddress& ip, Instant deadline, const UpnpSettings& settings) {
    std::vector<HttpUrl> found;
    auto target = SocketAddress::parse(settings.ssdp_target);
    if (!target) return found;
    // Binding to the given address with port 0 lets the kernel pick a port, which is where the
    // answers come back.
    auto socket = UdpSocket::bind(SocketAddress{ip, 0});
    if (!socket) return found;
    std::optional<Instant> last_batch;
    std::array<std::uint8_t, SSDP_BUFFER> buffer{};
    while (Clock::now() < deadline) {
        if (!last_batch || Clock::now() - *last_batch >= SEARCH_BATCH) {
            for (std::string_view st : SEARCH_TARGETS) {
                std::string search = fmt::format("M-SEARCH * HTTP/1.1\nHOST: {}\nST: {}\nMAN: \"ssdp:discover\"\nMX: 2\n\n",
                                                 settings.ssdp_target, st);
                (void)socket->send_to(as_bytes(search), *target);
            }
            last_batch = Clock::now();
        }
        // Must be above zero: a zero read timeout means no deadline, and recv_datagram would then
        // block until something arrived.
        const nanoseconds wait = std::min<nanoseconds>(SEARCH_READ, left_until(deadline));
        if (wait <= nanoseconds(0)) break;
        (void)socket->set_read_timeout(wait);
        // Overlong answers are cut to the buffer instead of dropped, as the location line is
        // usually within the first 2048 bytes.
        auto got = recv_datagram(*socket, buffer, true);
        if (!got || !*got) continue;
        std::string answer = kro_formats::utf8_lossy(std::string_view(reinterpret_cast<const char*>(buffer.data()), (*got)->size));
        std::optional<HttpUrl> location;
        std::size_t line_start = 0;
        while (line_start < answer.size()) {
            std::size_t nl = answer.find('\n', line_start);
            std::string_view line = std::string_view(answer).substr(
                line_start, nl == std::string::npos ? std::string::npos : nl - line_start);
            line_start = nl == std::string::npos ? answer.size() : nl + 1;
            if (line.ends_with('\r')) line.remove_suffix(1);
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            // Header names are compared without regard to case, so LOCATION and Location both
            // match. Only the first such line counts, whether or not its URL is usable.
            if (kro_formats::text::ascii_lower(kro_formats::trim_unicode_space(line.substr(0, colon))) != "location") continue;
            location = parse_http_url(line.substr(colon + 1));
            // Only a router on this network is asked for its description.
            if (location && !router_address(location->host)) location.reset();
            break;
        }
        if (!location) continue;
        // Routers answer once for each search target and again for each repeated batch, so the
        // same URL comes in several times.
        bool known = std::any_of(found.begin(), found.end(), [&](const HttpUrl& u) {
            return u.port == location->port && u.host == location->host && u.path == location->path;
        });
        if (!known && found.size() < settings.locations_max) found.push_back(*location);
        // The first usable answer shortens the search to 300 ms more, time enough for other
        // routers to be heard. Later answers cannot extend it, as min keeps the earlier end.
        deadline = std::min(deadline, Clock::now() + SEARCH_AFTER_ANSWER);
    }
    return found;
}

// The description's own location travels along, as relative control URLs are resolved against it
// unless the description names a URLBase.
std::expected<Gateway, std::string> fetch_gateway_until(const HttpUrl& location, Instant deadline,
                                                        const UpnpSettings& settings) {
    auto reply = http_request_until(location, "GET", "", "", deadline, settings);
    if (!reply) return std::unexpected(reply.error());
    if (reply->status != 200) return std::unexpected(fmt::format("the router's description: HTTP {}", reply->status));
    auto service = choose_wan_service(reply->body, location);
    if (!service) return std::unexpected(std::string("the router maps no ports (no WAN service)"));
    return Gateway{location, *service};
}

// The search and each description fetch share the one deadline: routers
// whose descriptions never come cannot hold the caller past it.
std::expected<Gateway, std::string> discover_gateway_until(const IpAddress& ip, Instant deadline,
                                                           const UpnpSettings& settings) {
    auto locations = ssdp_search_until(ip, deadline, settings);
    if (locations.empty()) return std::unexpected(std::string("no router answered (UPnP is off, or the network has none)"));
    std::string last_error;
    for (const HttpUrl& location : locations) {
        auto gateway = fetch_gateway_until(location, deadline, settings);
        // The first router with a usable service wins, in the order the answers came in. If none
        // has one, the error of the last one tried is returned.
        if (gateway) return gateway;
        last_error = gateway.error();
        if (left_until(deadline) <= nanoseconds(0)) break;
    }
    return std::unexpected(last_error);
}

void delete_port_mapping_until(const HttpUrl& control, std::string_view service_type, std::uint16_t port,
                               Instant deadline, const UpnpSettings& settings);

// Returns false for a leased mapping and true for a permanent one. A quarter of the time left, at
// most 500 ms, is held back for the clean-up: with 1 s left the calls end 250 ms early, and from 2
// s up the reserve stays at 500 ms.
std::expected<bool, std::string> add_port_mapping_until(const Gateway& gateway, const IpAddress& ip,
                                                        std::uint16_t port, Instant deadline,
                                                        const UpnpSettings& settings) {
    // The calls end early enough that giving back what they may have made
    // still fits the step's time.
    const Instant calls_until = deadline - std::min<nanoseconds>(GIVE_BACK_MAX, left_until(deadline) / 4);
    // The external and internal ports are the same, and ip is the machine the router forwards to.
    // The lease is in seconds, with 0 for no expiry.
    auto call = [&](std::string_view lease) {
        std::vector<std::pair<std::string, std::string>> args = {
            {"NewRemoteHost", ""},
            {"NewExternalPort", std::to_string(port)},
            {"NewProtocol", "UDP"},
            {"NewInternalPort", std::to_string(port)},
            {"NewInternalClient", ip.to_string()},
            {"NewEnabled", "1"},
            {"NewPortMappingDescription", std::string(MAPPING_DESCRIPTION)},
            {"NewLeaseDuration", std::string(lease)},
        };
        return soap_call_until(gateway.service.control, gateway.service.service_type, "AddPortMapping", args,
                               calls_until, settings);
    };
    // A call that got no answer (late, cut off, not HTTP) may still have
    // made the mapping: it is given back, within the step, before the
    // failure is told.
    const auto failed = [&](std::string error) -> std::expected<bool, std::string> {
        // A refusal proves that the router made no mapping, so there is nothing to give back. This
        // uses the full deadline and so has the reserve that the calls left.
        if (!error.starts_with(ROUTER_REFUSED))
            delete_port_mapping_until(gateway.service.control, gateway.service.service_type, port, deadline, settings);
        return std::unexpected(std::move(error));
    };
    auto first = call("14400");
    if (first) return false;
    // Error 725 means the router takes only permanent mappings, so that alone leads to the second
    // call with lease 0. A first call that got no answer is not repeated.
    if (first.error().find("error 725") == std::string::npos) return failed(std::move(first.error()));
    auto second = call("0");
    if (!second) return failed(std::move(second.error()));
    return true;
}

// A failed call, a missing element and text that is no address all give nullopt. map_port still
// succeeds then, only without a known external address.
std::optional<IpAddress> external_address_until(const Gateway& gateway, Instant deadline,
                                                const UpnpSettings& settings) {
    auto body = soap_call_until(gateway.service.control, gateway.service.service_type, "GetExternalIPAddress", {},
                                deadline, settings);
    if (!body) return std::nullopt;
    auto text = xml_text(*body, "NewExternalIPAddress");
    if (!text) return std::nullopt;
    return IpAddress::parse(*text);
}

}  // namespace

std::vector<HttpUrl> ssdp_search(const IpAddress& ip, nanoseconds limit, const UpnpSettings& settings) {
    return ssdp_search_until(ip, Clock::now() + limit, settings);
}
std::expected<Gateway, std::string> fetch_gateway(const HttpUrl& location, nanoseconds limit,
                                                  const UpnpSettings& settings) {
    return fetch_gateway_until(location, Clock::now() + limit, settings);
}
std::expected<Gateway, std::string> discover_gateway(const IpAddress& ip, nanoseconds limit,
                                                     const UpnpSettings& settings) {
    return discover_gateway_until(ip, Clock::now() + limit, settings);
}
std::expected<bool, std::string> add_port_mapping(const Gateway& gateway, const IpAddress& ip, std::uint16_t port,
                                                  nanoseconds limit, const UpnpSettings& settings) {
    return add_port_mapping_until(gateway, ip, port, Clock::now() + limit, settings);
}
std::optional<IpAddress> external_address(const Gateway& gateway, nanoseconds limit, const UpnpSettings& settings) {
    return external_address_until(gateway, Clock::now() + limit, settings);
}

namespace {

// Best effort: the result is dropped, since neither a release nor a destructor could do more about
// a failure. Remote host, external port and protocol must equal those sent in AddPortMapping, as
// together they identify the mapping.
void delete_port_mapping_until(const HttpUrl& control, std::string_view service_type, std::uint16_t port,
                               Instant deadline, const UpnpSettings& settings) {
    std::vector<std::pair<std::string, std::string>> args = {
        {"NewRemoteHost", ""}, {"NewExternalPort", std::to_string(port)}, {"NewProtocol", "UDP"}};
    (void)soap_call_until(control, service_type, "DeletePortMapping", args, deadline, settings);
}

// Deletes the mapping described by a record left in the folder, then the record itself. This is
// how a permanent mapping from a run that never released it is cleaned up.
void release_recorded_until(const fs::path& folder, Instant deadline, const UpnpSettings& settings) {
    fs::path record = folder / MAPPING_RECORD;
    // Regular files only and bounded: a longer record is none of ours.
    auto bytes = kro_os::read_regular(record, RECORD_MAX);
    std::error_code ec;
    if (!bytes) {
        fs::remove(record, ec);  // not a record this system wrote
        return;
    }
    if (!*bytes) return;
    std::optional<HttpUrl> control;
    std::optional<std::string> service;
    std::optional<std::uint16_t> port;
    {
        // Reads the lines in any order and skips unknown ones; if a key comes twice, the later
        // line counts. The prefix lengths 8 and 5 include the space after the key.
        std::string_view rest(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
        while (!rest.empty()) {
            std::size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            if (line.starts_with("control ")) control = parse_http_url(line.substr(8));
            if (line.starts_with("service ")) service = std::string(kro_formats::trim_unicode_space(line.substr(8)));
            if (line.starts_with("port ")) port = text::plus_digits_u16(kro_formats::trim_unicode_space(line.substr(5)));
        }
    }
    // All three values are needed to name the mapping, so a partial record causes no call to a
    // router.
    if (control && service && port) delete_port_mapping_until(*control, *service, *port, deadline, settings);
    // The record goes even if the router did not answer, so each record is tried once and does not
    // delay later starts.
    fs::remove(record, ec);
}

}  // namespace

void delete_port_mapping(const HttpUrl& control, std::string_view service_type, std::uint16_t port,
                         const UpnpSettings& settings) {
    delete_port_mapping_until(control, service_type, port, Clock::now() + DELETE_LIMIT, settings);
}

// For clean-up without a new mapping; map_port does the same by itself within its own deadline.
void release_recorded_mapping(const fs::path& folder, const UpnpSettings& settings) {
    release_recorded_until(folder, Clock::now() + DELETE_LIMIT, settings);
}

// Finds a router, makes the mapping and returns its owner. Failure to find a router or to map the
// port is an error; failing to learn the external address or to write the record is not.
std::expected<PortMapping, std::string> map_port(const IpAddress& ip, std::uint16_t port, nanoseconds limit,
                                                 const UpnpSettings& settings) {
    // One deadline for the whole step: every search, fetch and call in it.
    const Instant deadline = Clock::now() + limit;
    // The old mapping goes first, because the record has a single fixed name that a new one would
    // overwrite. It may take at most 2 s of the step, or less if the step itself is shorter.
    if (settings.record_folder)
        release_recorded_until(*settings.record_folder, std::min(deadline, Clock::now() + DELETE_LIMIT), settings);
    auto gateway = discover_gateway_until(ip, deadline, settings);
    if (!gateway) return std::unexpected(gateway.error());
    auto permanent = add_port_mapping_until(*gateway, ip, port, deadline, settings);
    if (!permanent) return std::unexpected(permanent.error());
    auto address = external_address_until(*gateway, deadline, settings);
    std::optional<fs::path> record;
    // Only a permanent mapping is recorded. A leased one expires at the router after 14400 s,
    // which is four hours, even if this process never releases it.
    if (*permanent && settings.record_folder) record = *settings.record_folder / MAPPING_RECORD;
    // From here the object owns the mapping, so leaving this function in any way other than
    // returning it would delete the mapping again.
    PortMapping mapping(gateway->service.control, gateway->service.service_type, port, address, *permanent, record);
    // A record that cannot be written only loses the clean-up after a crash.
    if (record) (void)write_record(*settings.record_folder, mapping);
    return mapping;
}

PortMapping::PortMapping(HttpUrl control_url, std::string type, std::uint16_t mapped_port,
                         std::optional<IpAddress> external, bool is_permanent, std::optional<fs::path> record)
    : control(std::move(control_url)), service_type(std::move(type)), port(mapped_port),
      external_address(external), permanent(is_permanent), record_(std::move(record)) {}

// Takes over the duty to release, along with the record's path.
PortMapping::PortMapping(PortMapping&& other) noexcept
    : control(std::move(other.control)), service_type(std::move(other.service_type)), port(other.port),
      external_address(other.external_address), permanent(other.permanent), record_(std::move(other.record_)),
      released_(other.released_) {
    // Without this the moved-from object's destructor would delete the mapping at the router while
    // the new owner still relies on it. map_port's return moves the mapping in just this way.
    other.released_ = true;
}

// May block on the network for about DELETE_LIMIT, unless the mapping was already released or
// moved away.
PortMapping::~PortMapping() { release(); }

void PortMapping::release() {
    if (released_) return;
    // Set before the call, so that a later release or the destructor does not ask the router a
    // second time, whatever the outcome.
    released_ = true;
    delete_port_mapping(control, service_type, port);
    // Removed after the router call, so a crash during that call leaves the record for
    // release_recorded_mapping to find.
    if (record_) {
        std::error_code ec;
        fs::remove(*record_, ec);
    }
}

}  // namespace kro_net
