/*
 * Turns what the game, a host probe and a connection check report into coloured lines for the
 * Online page, and checks an address before it is passed to the game. The functions keep no state
 * and answer from their arguments alone, so the page can rebuild its text from the whole log on
 * every frame. A log line is a keyword followed by its words; online_status_lines,
 * online_addresses and log_round_trip each pick the keywords they need from the same log and pass
 * over the rest.
 */
#include "kro_launcher/pages/online_page_logic.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>
#include <kro_formats/util.hpp>
#include <kro_formats/text_helpers.hpp>

namespace kro_launcher {

using kro_style::Colour;
using kro_style::PALE_GOLD;
using kro_style::PARCHMENT;

namespace {

// Without a space the whole text is the keyword and the rest is empty. Both views point into text,
// which has to outlive them.
std::pair<std::string_view, std::string_view> split_first(std::string_view text) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return {text, {}};
    return {text.substr(0, space), text.substr(space + 1)};
}

// The rest's first word; the word after it; everything after the first word.
struct Words {
    std::string first;
    std::string second = "?";
    std::string after = "?";
};
// For "3 42 late" first is "3", second "42" and after "42 late". A single word leaves the other
// two at "?", so a log line that is too short still gives a readable sentence.
Words words_of(std::string_view rest) {
    Words w;
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) {
        w.first = std::string(rest);
        return w;
    }
    w.first = std::string(rest.substr(0, space));
    const std::string_view tail = rest.substr(space + 1);
    w.after = std::string(tail);
    w.second = std::string(tail.substr(0, tail.find(' ')));
    return w;
}

}  // namespace

// Finds the first line that starts with key and a space, and returns what follows. With the key
// "team", the line "team aus" gives "aus", "teams aus" does not match, and "team " gives an empty
// string rather than nullopt. A trailing carriage return is cut, so both kinds of line ending
// work.
std::optional<std::string> line_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // find gives npos on a last line without a newline; adding one to that would wrap to 0 and
        // read the same text for ever, so the end is handled apart.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ') {
            return std::string(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

// The word is lowered first, so "AUS" and "aus" both give "Australia". A word outside the table is
// shown with a capital: "ZED" becomes "Zed".
std::string team_display_name(std::string_view word) {
    std::string name = kro_formats::text::ascii_lower(word);
    if (name == "aus") return "Australia";
    if (name == "usa") return "USA";
    if (name == "vorne") return "Vornemere";
    if (name == "baskle") return "Baskwold";
    if (name == "oyne") return "Oynecrest";
    if (name == "quell") return "Quellmire";
    return kro_formats::text::unicode_upper_first(name);
}

std::string stadium_display_name(std::string_view word) {
    const std::string name = kro_formats::text::ascii_lower(word);
    if (name == "svault") return "Dazar Aro final";
    if (name == "tkq_sum") return "Thornwick, summer";
    if (name == "tkq_win") return "Thornwick, winter";
    if (name == "sum_cha" || name == "chal_01" || name == "chal_02") return "Thornwick practice pitch";
    // Other stadium words share the team names, so "aus" is shown as "Australia" here too.
    return team_display_name(word);
}

// Rounds down, so 1,999,999 ns is 1 ms. Zero and negative durations give 0, which also keeps the
// cast to unsigned from wrapping.
std::uint64_t whole_millis(std::chrono::nanoseconds d) {
    const auto ns = d.count();
    if (ns <= 0) return 0;
    return static_cast<std::uint64_t>(ns) / 1'000'000;
}

// Settles the cases in order: no answer, another version, then a host that can be joined. The
// offer is read only once the versions agree, so an offer from another version is never
// interpreted.
std::vector<StatusLine> host_probe_lines(const ProbeResult& result, std::string_view own_team) {
    if (!result) return {{RED, fmt::format("No host answered: {}.", result.error())}};
    const HostAnswer& answer = *result;
    // Only the part before the slash is compared: "1.4/abc" counts as "1.4". Without a slash find
    // returns npos and substr keeps the whole string.
    const std::string_view version = std::string_view(answer.version).substr(0, answer.version.find('/'));
    if (version != LAUNCHER_VERSION) {
        return {{RED, fmt::format("A host is there, but it plays version {} and you {}: update to play.", version,
                                         LAUNCHER_VERSION)}};
    }
    const std::string offer = kro_formats::utf8_lossy(answer.offer);
    const auto team = line_value(offer, "team");
    const auto stadium = line_value(offer, "stadium");
    std::string detail;
    // The detail needs both words; if either is missing it stays empty and the sentence still
    // reads "A host is waiting (the round trip ...".
    if (team && stadium) {
        const std::string low = kro_formats::text::ascii_lower(*stadium);
        const std::string place = stadium_display_name(*stadium);
        detail = fmt::format(": {} at {}", team_display_name(*team),
                             low.starts_with("tkq") || low == "svault" ? place : fmt::format("{} Stadium", place));
    }
    std::vector<StatusLine> lines;
    lines.push_back({GREEN, fmt::format("A host is waiting{} (the round trip {} ms). You can join.", detail,
                                               whole_millis(answer.round_trip))});
    // Compared without regard to case, as the host's word and the player's own choice may be
    // written differently.
    if (team && kro_formats::text::ascii_iequals(*team, own_team)) {
        lines.push_back({MUTED, "They play your team: you will get the other team they chose for you."});
    }
    return lines;
}

std::vector<StatusLine> connection_check_lines(const ConnectionReport& report) {
    std::vector<StatusLine> lines;
    if (report.local_v4) {
        lines.push_back({PARCHMENT, fmt::format("Your address on your network: {}.", report.local_v4->to_string())});
    } else {
        lines.push_back({RED, "No network connection was found."});
    }
    if (report.public_address) {
        lines.push_back(
            {PARCHMENT, fmt::format("Your address on the internet: {}.", report.public_address->ip.to_string())});
    } else {
        lines.push_back({AMBER, "The public STUN servers did not answer: is the internet reachable?"});
    }
    // The green line also needs a public address: when no STUN server answered, ports_differ being
    // false proves nothing about the router, and neither line is shown.
    if (report.ports_differ) {
        lines.push_back({AMBER,
                         "Your router gives each address it talks to another port (a symmetric NAT): letting a player in "
                         "does not get through it. Port forwarding, UPnP or a virtual network do."});
    } else if (report.public_address) {
        lines.push_back({GREEN, "Your router keeps one port for every address: letting a player in works."});
    }
    // router has three outcomes: an error, success without an address, and success with one. The
    // outer test asks whether UPnP worked; the inner one only decides whether the address is added
    // to the sentence.
    if (!report.router) {
        lines.push_back({MUTED, fmt::format("UPnP: {}. Letting in or port forwarding remain.", report.router.error())});
    } else {
        const std::string via = *report.router ? fmt::format(" (its address {})", (*report.router)->to_string()) : "";
        lines.push_back({GREEN, fmt::format("Your router takes UPnP: hosting asks it to forward the port by itself{}.", via)});
    }
    if (report.local_v6) {
        lines.push_back({PARCHMENT, fmt::format("You have IPv6 ({}): a joiner with IPv6 can reach you without a router's "
                                                "help, firewalls allowing.",
                                                report.local_v6->to_string())});
    }
    return lines;
}

// Gives at most one status line per log line, plus a warning after "public" when the router is
// symmetric. Unknown keywords are passed over, so other output in the log does no harm. The order
// of the log is kept.
std::vector<StatusLine> online_status_lines(const std::vector<std::string>& log, bool hosting) {
    std::vector<StatusLine> lines;
    for (const std::string& line : log) {
        const auto [keyword, rest_view] = split_first(line);
        const std::string rest(rest_view);
        const Words w = words_of(rest_view);
        if (keyword == "hosting") {
            lines.push_back({PARCHMENT, fmt::format("Waiting for a player to join, on UDP port {}.", rest)});
        } else if (keyword == "joining") {
            lines.push_back({PARCHMENT, fmt::format("Looking for the host at {}...", rest)});
        } else if (keyword == "address") {
            lines.push_back({GREEN, fmt::format("Your address on your network: {} (for a player on the same "
                                                       "network, or a virtual one).",
                                                       rest)});
        } else if (keyword == "address6") {
            lines.push_back({PARCHMENT, fmt::format("Your IPv6 address: {} (for a joiner with IPv6, firewalls allowing).", rest)});
        } else if (keyword == "public") {
            // Only the first word is shown as the address, because the line may carry "symmetric"
            // after it. A joiner is told to send the address on, since the host has to enter it to
            // let them in.
            if (hosting) {
                lines.push_back({GREEN, fmt::format("Your address on the internet: {}.", w.first)});
            } else {
                lines.push_back({PARCHMENT, fmt::format("Your address on the internet: {}. If the host cannot be reached, "
                                                        "send it to them to let you in.",
                                                        w.first)});
            }
            if (rest_view.ends_with(" symmetric")) {
                lines.push_back({AMBER, "Your router changes the port for each address (a symmetric NAT): letting "
                                               "in will not get through it; port forwarding or a virtual network will."});
            }
        } else if (keyword == "upnp") {
            // A bare "upnp" means the port is forwarded but no outside address came with it, so no
            // address is offered to friends.
            if (rest.empty()) {
                lines.push_back({GREEN, "Your router forwards the game's port (UPnP)."});
            } else {
                lines.push_back({GREEN, fmt::format("Your router forwards the game's port (UPnP): friends on the "
                                                           "internet join {}.",
                                                           rest)});
            }
        } else if (keyword == "upnp-failed") {
            lines.push_back({MUTED, fmt::format("Your router did not forward the port ({}): let your friend in "
                                                       "with their address, below.",
                                                       rest)});
        } else if (keyword == "letting-in") {
            lines.push_back({PARCHMENT, fmt::format("Letting in {}: they can join now.", rest)});
        } else if (keyword == "letting-in-failed") {
            lines.push_back({RED, fmt::format("Could not let in that address: {}.", rest)});
        } else if (keyword == "joined") {
            lines.push_back({GREEN, fmt::format("A player joined from {}: both games are loading the match.", rest)});
        } else if (keyword == "connected") {
            lines.push_back({GREEN, fmt::format("Found the host at {}: both games are loading the match.", rest)});
        } else if (keyword == "other-build") {
            lines.push_back({AMBER, fmt::format("{} tried to join with another version of the remaster ({}).",
                                                       w.first, w.after)});
        } else if (keyword == "start") {
            // The log gives the delay first and the round trip second: "start 3 42" becomes a
            // round trip of 42 ms with the input 3 frames late. The page looks for the opening
            // "Playing:" to place the connection icon, so the two have to change together.
            lines.push_back({GREEN, fmt::format("Playing: the round trip is {} ms, the input {} frame(s) late.",
                                                       w.second, w.first)});
        } else if (keyword == "over") {
            lines.push_back({AMBER, fmt::format("The match ended: {}.", rest)});
        } else if (keyword == "end") {
            lines.push_back({PALE_GOLD, fmt::format("Full time: {} - {}.", w.first, w.second)});
        } else if (keyword == "error") {
            lines.push_back({RED, rest});
        }
    }
    // Keeps the card from being blank before the game has printed anything known.
    if (lines.empty()) lines.push_back({MUTED, hosting ? "Starting to host..." : "Starting..."});
    return lines;
}

// The first line that begins with "start " decides: "start 3 42" gives 42 ms. If that line is
// malformed the answer is nullopt, and later lines are not tried.
std::optional<std::chrono::nanoseconds> log_round_trip(const std::vector<std::string>& log) {
    for (const std::string& line : log) {
        if (!line.starts_with("start ")) continue;
        std::string_view rest = std::string_view(line).substr(6);
        const auto space = rest.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        std::string_view word = rest.substr(space + 1);
        word = word.substr(0, word.find(' '));
        // from_chars does not accept a leading plus, so one is taken off; the digit test after it
        // then refuses a second sign or an empty word.
        if (word.starts_with('+')) word.remove_prefix(1);
        if (word.empty() || word[0] < '0' || word[0] > '9') return std::nullopt;
        std::uint64_t ms = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), ms);
        if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
        // Held to what a duration can carry.
        constexpr std::uint64_t MAX_MS = std::numeric_limits<std::int64_t>::max() / 1'000'000;
        // Milliseconds become nanoseconds on return, a factor of 1,000,000 in 64 signed bits.
        // Without the cap of 9,223,372,036,854 ms a huge number in the log would overflow.
        return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, MAX_MS)));
    }
    return std::nullopt;
}

std::vector<AddressEntry> online_addresses(const std::vector<std::string>& log, bool hosting) {
    std::vector<AddressEntry> entries;
    for (const std::string& line : log) {
        const auto [keyword, rest] = split_first(line);
        // Takes the first word only, so a "symmetric" after a public address does not end up in
        // what the player copies.
        const std::string address = words_of(rest).first;
        if (address.empty()) continue;
        if (keyword == "public") {
            entries.push_back({hosting ? "On the internet" : "Yours, for the host to let in", address});
        } else if (keyword == "address") {
            entries.push_back({"On your network", address});
        } else if (keyword == "address6") {
            entries.push_back({"IPv6", address});
        }
    }
    return entries;
}

// The limits belong to the worse class: 49.9 ms is green, 50 ms amber, and 150 ms red. The hover
// text rounds down, so 49.9 ms reads "49 ms".
ConnectionIcon connection_icon_for(std::optional<std::chrono::nanoseconds> round_trip) {
    using namespace std::chrono_literals;
    if (!round_trip) return {"icon_no_wifi", RED, "No answer"};
    const std::string hover = fmt::format("Round trip {} ms", whole_millis(*round_trip));
    if (*round_trip < 50ms) return {"icon_wifi3", GREEN, hover};
    if (*round_trip < 150ms) return {"icon_wifi2", AMBER, hover};
    return {"icon_wifi1", RED, hover};
}

// Accepts a name or IPv4 address with an optional port, a bare IPv6 address, or a bracketed IPv6
// address with an optional port. Returns the trimmed text unchanged, or a reason worded to fit
// after "That address cannot be let in:". A name is checked for its characters only and is not
// looked up.
std::expected<std::string, std::string> check_punch_address(std::string_view text) {
    const std::string_view trimmed = kro_formats::trim_space_end(kro_formats::trim_space_start(text));
    if (trimmed.empty()) return std::unexpected(std::string("no address given"));
    if (trimmed.size() > 255) return std::unexpected(std::string("the address is too long"));
    for (const char c : trimmed) {
        // Through unsigned char, bytes above 0x7f compare as large values instead of negative
        // ones. The range leaves out spaces and control characters, newline among them, which
        // punch_line relies on.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7e) return std::unexpected(std::string("the address holds a character it cannot hold"));
    }
    std::string_view host = trimmed;
    std::optional<std::string_view> port;
    if (trimmed.front() == '[') {
        const auto close = trimmed.find(']');
        if (close == std::string_view::npos) return std::unexpected(std::string("the address has no closing bracket"));
        // "[::1]:20030" splits into the host "::1" and the port "20030"; "[::1]" alone leaves port
        // unset. Anything but a colon after the bracket is refused.
        host = trimmed.substr(1, close - 1);
        const std::string_view after = trimmed.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::unexpected(std::string("the address is not host[:port]"));
            port = after.substr(1);
        }
        if (!kro_net::IpAddress::parse(host) || kro_net::IpAddress::parse(host)->is_v4()) {
            return std::unexpected(std::string("the address in brackets is not an IPv6 address"));
        }
    } else if (std::count(trimmed.begin(), trimmed.end(), ':') > 1) {
        // With two or more colons and no brackets, a port could not be told from the last group of
        // an IPv6 address, so the whole text has to parse as an address and no port is split off.
        if (!kro_net::IpAddress::parse(trimmed)) return std::unexpected(std::string("the address is not host[:port]"));
        return std::string(trimmed);
    } else if (const auto colon = trimmed.find(':'); colon != std::string_view::npos) {
        host = trimmed.substr(0, colon);
        port = trimmed.substr(colon + 1);
    }
    if (host.empty()) return std::unexpected(std::string("the address names no host"));
    // A bracketed host has already been parsed as IPv6, and its colons would fail this test for
    // names.
    if (trimmed.front() != '[') {
        for (const char c : host) {
            const bool ok = kro_formats::text::ascii_name_char(c) || c == '.';
            if (!ok) return std::unexpected(std::string("the address is not host[:port]"));
        }
    }
    if (port) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        // A port that was begun has to be complete: "host:" is refused for its empty port, "80x"
        // because parsing stops early, and a number too large for unsigned through ec.
        if (port->empty() || ec != std::errc{} || end != port->data() + port->size() || value == 0 || value > 65535) {
            return std::unexpected(std::string("the port is not a number from 1 to 65535"));
        }
    }
    return std::string(trimmed);
}

// The newline ends the command. As checked holds no newline and at most 255 bytes, this is one
// line of at most 262 bytes, below the 512 that POSIX guarantees a pipe takes in one piece.
std::string punch_line(std::string_view checked) { return fmt::format("punch {}\n", checked); }

}  // namespace kro_launcher
