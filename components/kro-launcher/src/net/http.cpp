/*
 * Sends HTTP requests through libcurl, one handle per hop, and follows redirects itself so that
 * each new address is checked before it is contacted. send loops over one_hop until an answer is
 * not a redirect, changing its copy of the request between hops. The curl callbacks and one_hop
 * share a Hop: a callback that ends the transfer records why in it, and one_hop reads those
 * records before curl's own result code. Body bytes go to the caller's Sink as they arrive, and
 * fetch supplies one that gathers them in memory up to a limit.
 */
#include "net/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/net/download.hpp"

namespace kro_launcher::http {

namespace {

// These two limits apply under Download timing only: the seconds allowed for connecting, and the
// seconds a transfer may stay below one byte per second. A long download that keeps moving has no
// limit on its total time.
constexpr long CONNECT_S = 30;
constexpr long READ_STALL_S = 60;
constexpr long CHUNK = 65'536;
// The longest redirect address followed; far past any real one.
constexpr std::size_t LOCATION_MAX = 16'384;

// curl's global setup must run before its other functions, and call_once makes threads that arrive
// together wait for the one doing it. parse_url calls this as well as send, since it can be
// reached without a send.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One deleter for four kinds of curl object, the overload chosen by pointer type. The char
// overload is for strings curl allocated, which must go back through curl_free.
struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(char* s) const { curl_free(s); }
};

struct Url {
    std::string scheme, host, port;
};

// Gives the parts by which origins are compared and hosts judged, or none when curl cannot parse
// the text, as when it has no scheme. The host is lowercased and a missing port becomes the
// scheme's default, so https with no port and https with :443 compare equal. An IPv6 host keeps
// its brackets, which the host checks here rely on.
std::optional<Url> parse_url(std::string_view text) {
    global_init();
    std::unique_ptr<CURLU, CurlFree> u(curl_url());
    if (!u) return std::nullopt;
    const std::string s(text);
    if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return std::nullopt;
    Url out;
    auto part = [&](CURLUPart which, std::string& into, unsigned flags) {
        char* raw = nullptr;
        if (curl_url_get(u.get(), which, &raw, flags) == CURLUE_OK && raw) {
            into = raw;
            curl_free(raw);
        }
    };
    part(CURLUPART_SCHEME, out.scheme, 0);
    part(CURLUPART_HOST, out.host, 0);
    part(CURLUPART_PORT, out.port, CURLU_DEFAULT_PORT);
    out.host = kro_formats::text::ascii_lower(out.host);
    return out;
}

std::optional<std::array<unsigned, 4>> ipv4(std::string_view host) {
    std::array<unsigned, 4> out{};
    std::size_t i = 0;
    for (auto& part : out) {
        const char* b = host.data() + i;
        const char* e = host.data() + host.size();
        auto [p, ec] = std::from_chars(b, e, part);
        if (ec != std::errc{} || part > 255 || p == b) return std::nullopt;
        i = static_cast<std::size_t>(p - host.data());
        // A dot must follow the first three numbers; after the fourth, the check below the loop
        // wants the end of the text instead.
        if (&part != &out.back()) {
            if (i >= host.size() || host[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != host.size()) return std::nullopt;
    return out;
}

// Expects a host as parse_url gives it, lowercase and with IPv6 in brackets. All of 127/8 counts
// as this machine, not just 127.0.0.1.
bool loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    auto v4 = ipv4(host);
    return v4 && (*v4)[0] == 127;
}

// 0/8, 10/8, 100.64/10 (shared), 169.254/16, 172.16/12, 192.168/16.
bool private_v4(const std::uint8_t* b) {
    return b[0] == 0 || b[0] == 10 || (b[0] == 100 && b[1] >= 64 && b[1] <= 127) || (b[0] == 169 && b[1] == 254) ||
           (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168);
}

// A private address written plainly in a URL (dotted IPv4, or an IPv6
// unique-local or link-local literal): refused before the hop is tried.
bool private_host(std::string_view host) {
    if (auto v4 = ipv4(host)) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>((*v4)[0]), static_cast<std::uint8_t>((*v4)[1]),
                                   static_cast<std::uint8_t>((*v4)[2]), static_cast<std::uint8_t>((*v4)[3])};
        return private_v4(b);
    }
    if (host.starts_with("[")) {
        const std::string_view h = host.substr(1);
        return h.starts_with("fc") || h.starts_with("fd") || h.starts_with("fe8") || h.starts_with("fe9") ||
               h.starts_with("fea") || h.starts_with("feb");
    }
    return false;
}

std::string local_network(std::string_view address) {
    return fmt::format("refused to connect to {}: an address on the local network", address);
}

std::optional<std::string> v4_refused(const std::uint8_t* b, bool local_named, std::string_view text) {
    if (b[0] == 127) {
        if (local_named) return std::nullopt;
        return fmt::format("refused to connect to {}: this machine, reached only by an address naming it", text);
    }
    if (private_v4(b)) return local_network(text);
    return std::nullopt;
}

// The lowercase name wins. A variable set to empty text counts as unset, so the next name is
// tried.
std::optional<std::string> environment(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        if (!name) continue;
        if (const char* v = std::getenv(name); v && *v) return std::string(v);
    }
    return std::nullopt;
}

// Whether a no_proxy list (names or addresses, commas or blanks between
// them, "*" for every host) covers the host: the entry itself or a name
// below it.
bool no_proxy_covers(std::string_view list, std::string_view host) {
    // Brackets come off here and off each entry below, so an IPv6 host matches whether or not the
    // list writes them.
    if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
    for (std::string_view entry : kro_formats::text::split_at_any_of(list, ", \t")) {
        if (entry == "*") return true;
        while (entry.starts_with(".")) entry.remove_prefix(1);
        if (entry.starts_with("[") && entry.ends_with("]")) entry = entry.substr(1, entry.size() - 2);
        // An entry made of dots alone is empty by now, and would otherwise cover any host that
        // ends in a dot.
        if (entry.empty()) continue;
        if (kro_formats::text::ascii_iequals(host, entry)) return true;
        // The character before the matching tail must be a dot: the entry example.com covers
        // cdn.example.com but not badexample.com.
        if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
            kro_formats::text::ascii_iends_with(host, entry))
            return true;
    }
    return false;
}

// Why the address a URL names plainly (an IPv4 or IPv6 literal) is refused,
// by the connection rule; none for a host name.
std::optional<std::string> literal_refused(std::string_view host) {
    // Builds the socket address that the literal stands for, with no lookup, so that
    // connection_refused can judge written and resolved addresses by one rule. sockaddr_storage is
    // large enough for either family.
    sockaddr_storage storage{};
    if (auto v4 = ipv4(host)) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        const std::string text(host);
        if (::inet_pton(AF_INET, text.c_str(), &in->sin_addr) != 1) return std::nullopt;
    } else if (host.starts_with("[") && host.ends_with("]")) {
        std::string text(host.substr(1, host.size() - 2));
        // A zone such as %eth0 is cut off, because inet_pton does not read one.
        text = text.substr(0, text.find('%'));
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) != 1) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Passes false because one_hop calls this only for a proxied hop, and proxy_for gives no proxy
    // for a host that loopback_host accepts.
    return connection_refused(reinterpret_cast<const sockaddr*>(&storage), false);
}

// An address that does not parse shares an origin with nothing, which in send means the
// authorization header is dropped.
bool same_origin(std::string_view a, std::string_view b) {
    auto ua = parse_url(a);
    auto ub = parse_url(b);
    return ua && ub && ua->scheme == ub->scheme && ua->host == ub->host && ua->port == ub->port;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address a redirect's Location names, resolved against the address
// that answered; none when it does not read.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
    // Setting an address on a handle that already holds one makes curl resolve it against the
    // first: a base path of /a/b and a Location of c give /a/c. The base must therefore be set
    // first.
    std::unique_ptr<CURLU, CurlFree> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Encoded as curl encodes a redirect it follows itself.
    if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    char* raw = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
    std::unique_ptr<char, CurlFree> held(raw);
    return std::string(raw);
}

// One hop: the state the callbacks share with the exchange.
struct Hop {
    CURL* curl = nullptr;
    Sink* sink = nullptr;
    const Agent* agent = nullptr;
    std::string url;
    bool local_named = false;               // the address names the local machine
    bool proxied = false;                   // the connection is to the player's proxy
    std::optional<std::string> refused;     // a connection the address rule refused
    std::chrono::steady_clock::time_point started;
    bool head_late = false;
    bool head_seen = false;     // the final (non-1xx) head arrived
    bool head_given = false;    // the sink had its head
    bool passing = false;       // this answer's body goes to the sink
    bool stopped = false;
    long status = 0;
    std::optional<std::string> location;  // the Location of the head being read
    std::optional<std::string> next;      // a redirect's target, told from its head
    bool bad_location = false;
    bool long_location = false;
    long reading = 0;                     // the status line of the head being read
    std::optional<std::string> sink_error;
    std::optional<Failure> status_failure;

    // Latches the caller's flag: once seen set, the hop counts as stopped even if the flag is
    // cleared later. on_header, on_body and on_progress each ask this first, and one_hop reads the
    // latch after the transfer.
    bool stop_asked() {
        if (agent->stop && agent->stop->load()) stopped = true;
        return stopped;
    }

    Head make_head() const {
        Head h;
        h.status = status;
        h.url = url;
        // The string belongs to the curl handle, so it is not freed here.
        char* ct = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) h.content_type = ct;
        // curl gives -1 when the length is unknown, and then h.length stays unset, which Collect
        // takes as nothing to check in advance.
        curl_off_t len = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
            h.length = static_cast<std::uint64_t>(len);
        return h;
    }

    // Decides at the end of the final head what happens to the body.
    bool begin_body() {
        // With fail_on_status set, an answer of 400 or more ends the hop before the sink has seen
        // any of it. Without it, such an answer goes to the sink like any other.
        if (agent->fail_on_status && status >= 400) {
            status_failure = Failure{FailKind::Status, fmt::format("the server answered with status {}", status),
                                     status};
            return false;
        }
        passing = true;
        // Set before the call: once the sink has been offered a head, a stop is reported as
        // FailKind::Body instead of NoAnswer.
        head_given = true;
        if (auto s = sink->head(make_head()); !s) {
            sink_error = std::move(s.error());
            return false;
        }
        return true;
    }

    // The end of a head: a redirect ends the hop here, its body unread;
    // false ends the transfer.
    bool end_of_head() {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return true;  // an interim head; the answer's own follows
        head_seen = true;
        // A redirect status without a Location is not followed. A bare 302, for instance, falls
        // through to begin_body and is treated as the final answer.
        if (is_redirect(status) && location && !location->empty()) {
            next = resolve_location(url, *location);
            bad_location = !next;
            // False ends the transfer even when the target resolved well; one_hop tells the two
            // cases apart by next and bad_location.
            return false;
        }
        return begin_body();
    }
};

// curl hands over one whole head line at a time, and any return other than size * n makes it
// abort. A status line starts a new head, so a Location from an interim head is forgotten; a blank
// line ends the head and leaves the decision to end_of_head.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->stop_asked()) return 0;
    const std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        hop->location.reset();
        hop->reading = 0;
        // The status is kept from the line itself because one_hop needs it when a later head line
        // is refused before end_of_head has run. In "HTTP/1.1 302 Found" the space is at index 8,
        // and indexes 9 to 11 give 302.
        if (const auto space = line.find(' '); space != std::string_view::npos && line.size() >= space + 4)
            std::from_chars(line.data() + space + 1, line.data() + space + 4, hop->reading);
    } else if (line == "\r\n" || line == "\n") {
        if (!hop->end_of_head()) return 0;
    } else if (const auto colon = line.find(':');
               colon != std::string_view::npos && kro_formats::text::ascii_iequals(line.substr(0, colon), "location")) {
        const std::string_view value = kro_formats::text::ascii_trim(line.substr(colon + 1));
        if (value.size() > LOCATION_MAX) {
            hop->long_location = true;
            return 0;
        }
        // A repeated Location replaces the one before, so the last in the head counts.
        hop->location = std::string(value);
    }
    return size * n;
}

// Judges every address curl is about to connect to, literal or resolved,
// on every hop, before any packet is sent.
curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* hop = static_cast<Hop*>(user);
    // Through a proxy the only connection is to the proxy, which the player
    // chose; the target was judged by its address as written.
    if (purpose == CURLSOCKTYPE_IPCXN && !hop->proxied) {
        // refused is not cleared again, and one_hop looks at it before the other results, so a
        // single refused address fails the hop whatever curl does next.
        if (auto why = connection_refused(&address->addr, hop->local_named)) {
            hop->refused = std::move(why);
            return CURL_SOCKET_BAD;
        }
    }
    // SOCK_CLOEXEC keeps the connection from being inherited by a program this process executes.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Download timing: the answer's head must come within the agent's limit of
// the request setting off.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->stop_asked()) return 1;
    // Once the final head is in, or under Exchange timing, this callback serves only the stop
    // flag; curl's own limits cover the rest.
    if (hop->head_seen || hop->agent->timing != Timing::Download) return 0;
    curl_off_t sent_at = 0;
    // The pretransfer time counts microseconds from the start until curl is ready to send, and is
    // zero while it is still connecting. Taking it off keeps a slow connection from using up the
    // head's time: with 2 seconds of connecting and a limit of 10, the hop is cut about 12 seconds
    // after its start.
    if (curl_easy_getinfo(hop->curl, CURLINFO_PRETRANSFER_TIME_T, &sent_at) != CURLE_OK || sent_at <= 0) return 0;
    const auto waited = std::chrono::steady_clock::now() - hop->started - std::chrono::microseconds(sent_at);
    if (waited <= hop->agent->head_limit) return 0;
    hop->head_late = true;
    return 1;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->stop_asked()) return 0;
    // Bytes not meant for the sink are reported as taken, since a smaller count would abort the
    // transfer.
    if (!hop->passing) return size * n;
    // The span points into curl's buffer and holds only during the call, so a sink that wants the
    // bytes later must copy them.
    auto s = hop->sink->chunk(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), size * n));
    if (!s) {
        hop->sink_error = std::move(s.error());
        return 0;
    }
    return size * n;
}

// Filled in one of two ways: at a redirect, next and status are set and head stays empty; at a
// final answer only head is set and status here stays 0.
struct Outcome {
    Head head;
    long status = 0;
    std::optional<std::string> next;  // a redirect's target
};

std::string exchange_late(const Agent& agent) {
    return fmt::format("no whole answer within {:g} seconds",
                       static_cast<double>(agent.exchange_limit.count()) / 1000.0);
}

// One hop of a call; under Exchange timing it must end by the call's deadline.
std::expected<Outcome, Failure> one_hop(const Request& request, const Agent& agent, Sink& sink,
                                        std::chrono::steady_clock::time_point deadline) {
    // Each hop has a fresh handle, so no option or header carries over from the hop before.
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return std::unexpected(Failure{FailKind::NoAnswer, "the HTTP client could not start"});
    CURL* c = curl.get();
    char errbuf[CURL_ERROR_SIZE] = {};
    Hop hop;
    hop.curl = c;
    hop.sink = &sink;
    hop.agent = &agent;
    hop.url = request.url;
    hop.local_named = is_loopback(request.url);
    hop.started = std::chrono::steady_clock::now();
    const std::optional<std::string> proxy = proxy_for(request.url);
    if (proxy) {
        // The proxy resolves the name; an address written plainly is judged here.
        const auto u = parse_url(request.url);
        if (!u) return std::unexpected(Failure{FailKind::NoAnswer, fmt::format("{}: not an address", request.url)});
        if (auto why = literal_refused(u->host)) return std::unexpected(Failure{FailKind::NoAnswer, *why});
        hop.proxied = true;
    }

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are left to send. If curl followed them, they would skip hop_allowed and the rules
    // there for method, body and authorization.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    // The proxy is the one chosen above (none: none), whatever curl would
    // read from the environment; a tunnel's own head is not the answer's.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, CHUNK);
    const std::string ua(USER_AGENT);
    curl_easy_setopt(c, CURLOPT_USERAGENT, ua.c_str());
    // Bodies arrive as sent: no decoding of compressed transfers.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    if (agent.timing == Timing::Exchange) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A spent deadline must fail here, because curl reads a timeout of 0 as no limit and the
        // hop would then run on unbounded.
        if (left.count() <= 0) return std::unexpected(Failure{FailKind::NoAnswer, exchange_late(agent)});
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    } else {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, CONNECT_S);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, READ_STALL_S);
    }
    std::unique_ptr<curl_slist, CurlFree> headers;
    // No "Expect: 100-continue" wait; nothing else is added.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    for (const auto& h : request.headers) {
        // curl copies each line into its list, so this string may end with the loop pass. The list
        // itself is not copied by the handle and must live until the transfer is over.
        const std::string line = h.name + ": " + h.value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // A DELETE with an empty body gets no post fields, so curl sends no body headers for it.
        if (!request.body.empty() || request.method != "DELETE") {
            // curl keeps only this pointer, so request.body must stay unchanged until the transfer
            // ends. The size is given separately because the body may hold zero bytes, at which
            // curl would otherwise stop.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &hop);
    std::unique_ptr<curl_slist, CurlFree> resolve;
    // The entries fill curl's name cache for this handle, so their hosts are not looked up. On a
    // direct connection the addresses they give still pass through open_socket.
    for (const std::string& entry : agent.resolve) resolve.reset(curl_slist_append(resolve.release(), entry.c_str()));
    if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
    // curl leaves the progress callback off by default. Under Exchange timing with no stop flag it
    // would have nothing to check.
    if (agent.timing == Timing::Download || agent.stop) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
    }

    const CURLcode rc = curl_easy_perform(c);
    // The callbacks' own reasons are read before rc, because after an abort curl reports just a
    // general write or callback error. This order also lets a followed redirect count as success,
    // although rc then holds an error.
    if (hop.refused) return std::unexpected(Failure{FailKind::NoAnswer, *hop.refused});
    // FailKind::Body tells the caller that the sink has already begun, and may hold part of an
    // answer.
    if (hop.stopped)
        return std::unexpected(Failure{hop.head_given ? FailKind::Body : FailKind::NoAnswer, "stopped", hop.status});
    if (hop.head_late)
        return std::unexpected(Failure{FailKind::NoAnswer,
                                       fmt::format("the server sent no answer within {:g} seconds",
                                                   static_cast<double>(agent.head_limit.count()) / 1000.0)});
    if (hop.bad_location)
        return std::unexpected(Failure{FailKind::NoAnswer, "a redirect named an address that does not read"});
    if (hop.long_location)
        return std::unexpected(Failure{
            FailKind::NoAnswer, fmt::format("a redirect named an address longer than {} bytes", LOCATION_MAX)});
    // curl refuses a head line past its limit as if memory ran out.
    if (rc == CURLE_OUT_OF_MEMORY && !hop.head_seen)
        return std::unexpected(Failure{
            FailKind::NoAnswer,
            is_redirect(hop.reading)
                ? fmt::format("a redirect named an address (or sent a head line) longer than {} bytes",
                              CURL_MAX_HTTP_HEADER)
                : fmt::format("the server sent a head line longer than {} bytes", CURL_MAX_HTTP_HEADER),
            hop.reading});
    if (hop.next) {
        // The transfer was ended at the redirect's head: its body is never read.
        Outcome out;
        out.status = hop.status;
        out.next = std::move(hop.next);
        return out;
    }
    if (hop.status_failure) return std::unexpected(*hop.status_failure);
    if (hop.sink_error) return std::unexpected(Failure{FailKind::Body, *hop.sink_error, hop.status});
    if (rc != CURLE_OK) {
        // The hop's own share of the call's time is not the limit to name.
        const std::string text = rc == CURLE_OPERATION_TIMEDOUT && agent.timing == Timing::Exchange
                                     ? exchange_late(agent)
                                     : errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        return std::unexpected(
            Failure{hop.head_seen ? FailKind::Body : FailKind::NoAnswer, text, hop.status});
    }
    if (!hop.head_seen) return std::unexpected(Failure{FailKind::NoAnswer, "the server sent no answer"});
    Outcome out;
    out.head = hop.make_head();
    return out;
}

}  // namespace

// Chooses the proxy from the environment: https_proxy before all_proxy, and none when no_proxy
// covers the host. one_hop hands the result to curl and shuts out curl's own choice, so this is
// the one place where the choice is made.
std::optional<std::string> proxy_for(std::string_view url) {
    auto u = parse_url(url);
    // Plain http reaches only this machine, which is reached directly.
    if (!u || u->scheme != "https" || loopback_host(u->host)) return std::nullopt;
    std::optional<std::string> proxy = environment("https_proxy", "HTTPS_PROXY");
    if (!proxy) proxy = environment("all_proxy", "ALL_PROXY");
    if (!proxy) return std::nullopt;
    if (auto list = environment("no_proxy", "NO_PROXY"); list && no_proxy_covers(*list, u->host)) return std::nullopt;
    // A SOCKS proxy is asked to look the name up too, as the connection
    // check of a proxied call leaves the target to the proxy.
    if (proxy->starts_with("socks5://")) proxy->replace(0, 9, "socks5h://");
    else if (proxy->starts_with("socks4://")) proxy->replace(0, 9, "socks4a://");
    return proxy;
}

bool is_loopback(std::string_view url) {
    auto u = parse_url(url);
    return u && loopback_host(u->host);
}

// Judges a redirect by its text, with no lookup; a name that resolves to a private address is left
// to open_socket on a direct connection. This machine may be named only by a redirect that itself
// came from this machine, so a public server cannot lead the call to a local service.
bool hop_allowed(std::string_view from, std::string_view to) {
    if (!link_allowed(to)) return false;
    auto u = parse_url(to);
    if (!u) return false;
    if (private_host(u->host)) return false;
    if (loopback_host(u->host) && !is_loopback(from)) return false;
    return true;
}

// Returns the message for an address that must not be contacted, or none when it may be. IPv4 goes
// straight to v4_refused; IPv6 is first checked for an IPv4 address inside it, so that both
// spellings get the same verdict.
std::optional<std::string> connection_refused(const ::sockaddr* address, bool local_named) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return v4_refused(b, local_named, text);
    }
    if (address->sa_family != AF_INET6) return fmt::format("refused to connect: not an internet address");
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    const std::string shown = fmt::format("[{}]", text);
    const bool zero80 = std::all_of(b, b + 10, [](std::uint8_t v) { return v == 0; });
    // IPv4-mapped (::ffff:a.b.c.d) and IPv4-compatible (::a.b.c.d) addresses
    // reach the IPv4 address inside them.
    if (zero80 && b[10] == 0xff && b[11] == 0xff) return v4_refused(b + 12, local_named, shown);
    if (zero80 && b[10] == 0 && b[11] == 0) {
        const bool loopback = std::all_of(b + 12, b + 15, [](std::uint8_t v) { return v == 0; }) && b[15] == 1;
        if (loopback) {
            if (local_named) return std::nullopt;
            return fmt::format("refused to connect to {}: this machine, reached only by an address naming it", shown);
        }
        if (std::all_of(b + 12, b + 16, [](std::uint8_t v) { return v == 0; })) return local_network(shown);
        return v4_refused(b + 12, local_named, shown);
    }
    // Unique-local fc00::/7, link-local fe80::/10, site-local fec0::/10.
    if ((b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0x80) == 0x80)) return local_network(shown);
    return std::nullopt;
}

// Works on a copy, as redirects change the address, method, body and headers. The sink is offered
// a head by the last hop only, because a followed redirect ends before begin_body.
std::expected<Head, Failure> send(const Request& request, const Agent& agent, Sink& sink) {
    global_init();
    Request hop = request;
    if (!hop.url.empty() && !link_allowed(hop.url))
        return std::unexpected(
            Failure{FailKind::NoAnswer, fmt::format("{}: only https:// addresses are contacted", hop.url)});
    // One deadline for the call, whatever number of hops it takes.
    const auto deadline = std::chrono::steady_clock::now() + agent.exchange_limit;
    for (int redirects = 0;; ++redirects) {
        auto out = one_hop(hop, agent, sink, deadline);
        if (!out) return std::unexpected(std::move(out.error()));
        if (!out->next) return std::move(out->head);
        // redirects counts those already followed: were the limit 5, five would be followed and
        // the sixth refused.
        if (redirects == MAX_REDIRECTS)
            return std::unexpected(
                Failure{FailKind::NoAnswer, fmt::format("more than {} redirects", MAX_REDIRECTS)});
        const std::string next = *out->next;
        if (!hop_allowed(hop.url, next))
            return std::unexpected(Failure{
                FailKind::NoAnswer, fmt::format("a redirect to {} was refused: only https:// addresses "
                                                "outside the local network are followed",
                                                kro_formats::text::escape_controls(next))});
        // As browsers do: 303, and 301 or 302 after a POST, go on with a GET.
        if (out->status == 303 || ((out->status == 301 || out->status == 302) && hop.method == "POST")) {
            // A 307 or 308 keeps both method and body, and so does a 301 or 302 after a method
            // other than POST.
            hop.method = "GET";
            hop.body.clear();
        }
        // Another scheme, host or port loses the authorization header, and a later hop back to the
        // first origin does not regain it. This must run before hop.url is replaced, since it
        // compares the old address with the new.
        if (!same_origin(hop.url, next))
            std::erase_if(hop.headers, [](const Header& h) { return kro_formats::text::ascii_iequals(h.name, "authorization"); });
        hop.url = next;
    }
}

namespace {

// Writes straight into the caller's vector, held by reference, so the vector must outlive the
// sink.
class Collect final : public Sink {
public:
    Collect(std::vector<std::uint8_t>& body, std::uint64_t max) : body_(body), max_(max) {}
    std::expected<void, std::string> head(const Head& h) override {
        // A stated length over the limit fails before any body is read. The length may be missing,
        // so chunk counts the bytes as well.
        if (h.length && *h.length > max_) return std::unexpected(too_large());
        return {};
    }
    std::expected<void, std::string> chunk(std::span<const std::uint8_t> bytes) override {
        // Tested before the insert, so the vector does not grow past the limit; a body of exactly
        // max_ bytes is accepted.
        if (body_.size() + bytes.size() > max_) return std::unexpected(too_large());
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return {};
    }

private:
    std::string too_large() const { return fmt::format("the answer is larger than {} bytes", max_); }
    std::vector<std::uint8_t>& body_;
    std::uint64_t max_;
};

}  // namespace

// The sink fills answer.body during the send. On failure whatever was gathered is dropped with
// answer, and the caller gets the error alone.
std::expected<Answer, Failure> fetch(const Request& request, const Agent& agent, std::uint64_t max_body) {
    Answer answer;
    Collect sink(answer.body, max_body);
    auto head = send(request, agent, sink);
    if (!head) return std::unexpected(std::move(head.error()));
    answer.head = std::move(*head);
    return answer;
}

// Decodes strictly: the lead byte gives n, the count of bytes to follow, and cp gathers six bits
// from each. E2 82 AC starts with n = 2 and cp = 2, then reaches 0x82 and 0x20AC. Empty input is
// valid.
bool valid_utf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t b = s[i];
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        // The last byte needed is at i + n, so a sequence cut short is refused here, before the
        // loop could read past the end.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Refuses values spelled with more bytes than they need, surrogates, and values above the
        // Unicode range. C0 80 gives n = 1 and cp = 0, which is below 0x80, so it fails.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace kro_launcher::http
