/*
 * Checks the functions that turn the online game's output, a host's answer and a connection report
 * into the words and colours of the Online page, and the one that checks an address before it is
 * sent to the game. Each test builds its input by hand, so no game runs and no host is asked. The
 * version lines expect the launcher itself to be 0.1.4.
 */
#include "kro_launcher/pages/online_page_logic.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kro_launcher {
namespace {

using namespace std::chrono_literals;
using kro_style::PALE_GOLD;
using kro_style::PARCHMENT;

// Builds a host's answer with a round trip of 12 ms unless told otherwise. The address is a fixed
// one, as none of the lines checked here shows it.
HostAnswer answer(std::string version, std::string offer, std::chrono::nanoseconds rtt = 12ms) {
    return {std::move(version), std::move(offer), rtt, {kro_net::IpAddress::v4(127, 0, 0, 1), 20030}};
}

TEST(OnlineStatusLines, EveryKeyword) {
    // One log line, the side it is read on, and the status lines it must give. The side matters:
    // "public" tells a host its address in green, but tells a joiner to send it to the host.
    struct Case {
        std::string line;
        bool hosting;
        std::vector<StatusLine> want;
    };
    const std::string sym =
        "Your router changes the port for each address (a symmetric NAT): letting in will not get through it; port "
        "forwarding or a virtual network will.";
    // The first word is the keyword and must match whole, so "hostingX 1" falls back to
    // "Starting...". A value that is missing is shown as "?": "start 2" has no round trip and "end
    // 3" no second score. A keyword may also give two lines, as "public" does for a joiner when
    // the word symmetric follows the address.
    const std::vector<Case> cases = {
        {"hosting 20030", true, {{PARCHMENT, "Waiting for a player to join, on UDP port 20030."}}},
        {"joining 1.2.3.4:20030", false, {{PARCHMENT, "Looking for the host at 1.2.3.4:20030..."}}},
        {"address 192.168.1.20", true,
         {{GREEN, "Your address on your network: 192.168.1.20 (for a player on the same network, or a virtual one)."}}},
        {"address6 2001:db8::1", true,
         {{PARCHMENT, "Your IPv6 address: 2001:db8::1 (for a joiner with IPv6, firewalls allowing)."}}},
        {"public 5.6.7.8:20030", true, {{GREEN, "Your address on the internet: 5.6.7.8:20030."}}},
        {"public 5.6.7.8:4000 symmetric", false,
         {{PARCHMENT, "Your address on the internet: 5.6.7.8:4000. If the host cannot be reached, send it to them to let you in."},
          {AMBER, sym}}},
        {"public 5.6.7.8:4000", false,
         {{PARCHMENT, "Your address on the internet: 5.6.7.8:4000. If the host cannot be reached, send it to them to let you in."}}},
        {"upnp", true, {{GREEN, "Your router forwards the game's port (UPnP)."}}},
        {"upnp 5.6.7.8:20030", true,
         {{GREEN, "Your router forwards the game's port (UPnP): friends on the internet join 5.6.7.8:20030."}}},
        {"upnp-failed no router answered", true,
         {{MUTED, "Your router did not forward the port (no router answered): let your friend in with their address, below."}}},
        {"letting-in 9.9.9.9:1234", true, {{PARCHMENT, "Letting in 9.9.9.9:1234: they can join now."}}},
        {"letting-in-failed bad address", true, {{RED, "Could not let in that address: bad address."}}},
        {"joined 9.9.9.9:1234", true, {{GREEN, "A player joined from 9.9.9.9:1234: both games are loading the match."}}},
        {"connected 1.2.3.4:20030", false, {{GREEN, "Found the host at 1.2.3.4:20030: both games are loading the match."}}},
        {"other-build 9.9.9.9:1 0.1.3 (test build)", true,
         {{AMBER, "9.9.9.9:1 tried to join with another version of the remaster (0.1.3 (test build))."}}},
        {"other-build 9.9.9.9:1", true, {{AMBER, "9.9.9.9:1 tried to join with another version of the remaster (?)."}}},
        {"start 2 35 x", true, {{GREEN, "Playing: the round trip is 35 ms, the input 2 frame(s) late."}}},
        {"start 2", true, {{GREEN, "Playing: the round trip is ? ms, the input 2 frame(s) late."}}},
        {"over the host left", true, {{AMBER, "The match ended: the host left."}}},
        {"end 3 1", true, {{PALE_GOLD, "Full time: 3 - 1."}}},
        {"end 3", true, {{PALE_GOLD, "Full time: 3 - ?."}}},
        {"error the port is taken", true, {{RED, "the port is taken"}}},
        {"error", true, {{RED, ""}}},
        {"mystery word", true, {{MUTED, "Starting to host..."}}},
        {"hostingX 1", false, {{MUTED, "Starting..."}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(online_status_lines({c.line}, c.hosting), c.want) << c.line;
    }
    EXPECT_EQ(online_status_lines({}, true), (std::vector<StatusLine>{{MUTED, "Starting to host..."}}));
    // The line "nothing" is skipped, so three log lines give two status lines. The "Starting" line
    // appears only when no line at all was understood.
    EXPECT_EQ(online_status_lines({"hosting 1", "nothing", "end 2 0"}, true).size(), 2u);
}

TEST(OnlineChoices, DisplayNames) {
    // Known words are found in any case and give a full name, as "aus" gives Australia. Other
    // words only have their first character raised, and that can make two characters of one: "ßig"
    // becomes "SSig".
    const std::pair<const char*, const char*> teams[] = {
        {"ENGLAND", "England"}, {"aus", "Australia"}, {"USA", "USA"}, {"quell", "Quellmire"}, {"", ""},
        // The first character upper-cased by the full Unicode mapping.
        {"\xc3\xa9ire", "\xc3\x89ire"}, {"\xc3\x9fig", "SSig"}, {"\xce\xbe\xce\xac\xce\xbd\xce\xb8\xce\xb7", "\xce\x9e\xce\xac\xce\xbd\xce\xb8\xce\xb7"},
    };
    for (auto [word, name] : teams) EXPECT_EQ(team_display_name(word), name) << word;
    EXPECT_EQ(stadium_display_name("TKQ_WIN"), "Thornwick, winter");
    EXPECT_EQ(stadium_display_name("\xc3\xa9ire"), "\xc3\x89ire");
}

TEST(OnlineLog, RoundTripAndAddresses) {
    // The round trip is the third word of a "start" line, in whole milliseconds. With no third
    // word there is no value, which is not the same as 0 ms.
    EXPECT_EQ(log_round_trip({"start 2"}), std::nullopt);
    EXPECT_EQ(log_round_trip({"start 2 35 x"}), std::chrono::nanoseconds(35ms));
    // A leading plus is accepted, but a plus alone, a minus and a number too large for 64 bits
    // give no value.
    EXPECT_EQ(log_round_trip({"start 2 +7"}), std::chrono::nanoseconds(7ms));
    EXPECT_EQ(log_round_trip({"start 2 +"}), std::nullopt);
    EXPECT_EQ(log_round_trip({"start 2 -3"}), std::nullopt);
    EXPECT_EQ(log_round_trip({"start 2 99999999999999999999"}), std::nullopt);
    // The first "start" line decides. Its "x" is not a number, so the result is empty although a
    // later line says 20. In the same way the next check gives 20 ms, not 90.
    EXPECT_EQ(log_round_trip({"hosting 1", "start 1 x", "start 1 20"}), std::nullopt);
    EXPECT_EQ(log_round_trip({"start 1 20", "start 1 90"}), std::chrono::nanoseconds(20ms));
    EXPECT_EQ(log_round_trip({"started 1 20"}), std::nullopt);

    // The word symmetric is not part of the address and is cut off, the bare "address" has nothing
    // to copy and gives no entry, and "joined" is about the other player.
    const std::vector<std::string> log = {"public 5.6.7.8:20030 symmetric", "address 192.168.1.20", "address6 2001:db8::1",
                                          "address", "joined 1.1.1.1:1"};
    EXPECT_EQ(online_addresses(log, true),
              (std::vector<AddressEntry>{{"On the internet", "5.6.7.8:20030"},
                                         {"On your network", "192.168.1.20"},
                                         {"IPv6", "2001:db8::1"}}));
    // A joiner's public address is of use only to the host, so its label says so.
    EXPECT_EQ(online_addresses(log, false).front().kind, "Yours, for the host to let in");
}

TEST(OnlineLog, ConnectionIcon) {
    EXPECT_EQ(connection_icon_for(std::nullopt), (ConnectionIcon{"icon_no_wifi", RED, "No answer"}));
    // Milliseconds are cut, not rounded, so 49,999 µs reads as 49 ms. It is also still below the
    // 50 ms where the icon loses a bar and turns amber.
    EXPECT_EQ(connection_icon_for(49'999us), (ConnectionIcon{"icon_wifi3", GREEN, "Round trip 49 ms"}));
    EXPECT_EQ(connection_icon_for(50ms).art, "icon_wifi2");
    EXPECT_EQ(connection_icon_for(50ms).colour, AMBER);
    EXPECT_EQ(connection_icon_for(150ms).art, "icon_wifi1");
    // The art stays at one bar from 150 ms on; a very long round trip shows in the colour.
    EXPECT_EQ(connection_icon_for(1200ms), (ConnectionIcon{"icon_wifi1", RED, "Round trip 1200 ms"}));
    // The longest duration, 9,223,372,036,854,775,807 ns, is divided by a million without
    // overflowing.
    EXPECT_EQ(whole_millis(std::chrono::nanoseconds::max()), 9'223'372'036'854u);
}

TEST(HostProbeLines, Answers) {
    EXPECT_EQ(host_probe_lines(std::unexpected(std::string("no machine at nowhere")), "England"),
              (std::vector<StatusLine>{{RED, "No host answered: no machine at nowhere."}}));
    // Only the part before the slash is the version. So "0.1.5/abc" is reported as 0.1.5, and
    // "0.1.4/r12" below passes as the same version as 0.1.4.
    EXPECT_EQ(host_probe_lines(answer("0.1.5/abc", "team england\nstadium england\n"), "England"),
              (std::vector<StatusLine>{
                  {RED, "A host is there, but it plays version 0.1.5 and you 0.1.4: update to play."}}));
    // The comparison is exact: a trailing space already makes it another version.
    EXPECT_EQ(host_probe_lines(answer("0.1.4 ", ""), "England").front().colour, RED);
    // The offer names a team but no stadium, so the line leaves the match out and still says that
    // one can join.
    EXPECT_EQ(host_probe_lines(answer("0.1.4/r12", "team france\n"), "England"),
              (std::vector<StatusLine>{{GREEN, "A host is waiting (the round trip 12 ms). You can join."}}));
    // The carriage returns are dropped, and the teams are compared without regard to case: the
    // player's "ENGLAND" equals the host's "england", which brings the second line.
    EXPECT_EQ(host_probe_lines(answer("0.1.4", "team england\r\nstadium england\r\n"), "ENGLAND"),
              (std::vector<StatusLine>{
                  {GREEN, "A host is waiting: England at England Stadium (the round trip 12 ms). You can join."},
                  {MUTED, "They play your team: you will get the other team they chose for you."}}));
    EXPECT_EQ(host_probe_lines(answer("0.1.4", "team usa\nstadium svault"), "aus").front().text,
              "A host is waiting: USA at Dazar Aro final (the round trip 12 ms). You can join.");
    EXPECT_EQ(host_probe_lines(answer("0.1.4", "team aus\nstadium TKQ_win"), "x").front().text,
              "A host is waiting: Australia at Thornwick, winter (the round trip 12 ms). You can join.");
    // Each of the two bytes that are not UTF-8 becomes one replacement character, so the text
    // stays fit to draw.
    EXPECT_EQ(host_probe_lines(answer("0.1.4", "team \xff\xfe\nstadium france"), "x").front().text,
              "A host is waiting: \xEF\xBF\xBD\xEF\xBF\xBD at France Stadium (the round trip 12 ms). You can join.");
    // The key must be a whole word, so "teams x" is passed over, and the first match wins, so "z"
    // is not reached.
    EXPECT_EQ(line_value("teams x\nteam y\nteam z", "team"), "y");
    // A key without a value gives an empty string; a key that is absent gives no value at all.
    EXPECT_EQ(line_value("team\nteam ", "team"), "");
    EXPECT_EQ(line_value("stadium x", "team"), std::nullopt);
}

TEST(ConnectionCheckLines, Report) {
    ConnectionReport r;
    // The router's result has three forms: an error, a router with its outside address, and a
    // router that gave none. All three are checked in this test.
    r.router = std::unexpected(std::string("no network"));
    EXPECT_EQ(connection_check_lines(r),
              (std::vector<StatusLine>{
                  {RED, "No network connection was found."},
                  {AMBER, "The public STUN servers did not answer: is the internet reachable?"},
                  {MUTED, "UPnP: no network. Letting in or port forwarding remain."}}));
    r.local_v4 = kro_net::IpAddress::v4(192, 168, 1, 20);
    r.public_address = kro_net::SocketAddress{kro_net::IpAddress::v4(5, 6, 7, 8), 4000};
    r.router = std::optional(kro_net::IpAddress::v4(5, 6, 7, 8));
    r.local_v6 = kro_net::IpAddress::parse("2001:db8::1");
    const auto lines = connection_check_lines(r);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].text, "Your address on the internet: 5.6.7.8.");
    EXPECT_EQ(lines[2].colour, GREEN);
    EXPECT_EQ(lines[3].text, "Your router takes UPnP: hosting asks it to forward the port by itself (its address 5.6.7.8).");
    EXPECT_EQ(lines[4].text,
              "You have IPv6 (2001:db8::1): a joiner with IPv6 can reach you without a router's help, firewalls allowing.");
    // The third line turns from green to amber with this flag, even though the public address is
    // cleared as well.
    r.ports_differ = true;
    r.public_address.reset();
    // This is a router that answered without telling its address: the line keeps its words but
    // drops the bracket with the address.
    r.router = std::optional<kro_net::IpAddress>();
    const auto sym = connection_check_lines(r);
    EXPECT_EQ(sym[2].colour, AMBER);
    EXPECT_EQ(sym[3].text, "Your router takes UPnP: hosting asks it to forward the port by itself.");
}

TEST(PunchAddress, CheckedBeforeItReachesTheGame) {
    // Spaces around the address are trimmed and the port may be left out. An IPv6 address needs
    // square brackets only when a port follows it.
    const std::vector<std::pair<std::string, std::string>> good = {
        {" 1.2.3.4:20030 ", "1.2.3.4:20030"}, {"host.example", "host.example"}, {"[2001:db8::1]:9", "[2001:db8::1]:9"},
        {"2001:db8::1", "2001:db8::1"},        {"my-pc_2:1024", "my-pc_2:1024"}};
    for (const auto& [in, out] : good) EXPECT_EQ(check_punch_address(in), out) << in;
    // A line break inside would make a second line of the game's input. Ports must lie between 1
    // and 65535 and be all digits, so 0, 70000, "20a" and an empty port fail, and square brackets
    // are for IPv6 only.
    for (const std::string bad : {"", "   ", "1.2.3.4\npunch 6.6.6.6", "a b", "1.2.3.4:0", "1.2.3.4:70000", "1.2.3.4:",
                                  ":20030", "[1.2.3.4]:1", "[::1", "host;rm", "1.2.3.4:20a", "h\x01"}) {
        EXPECT_FALSE(check_punch_address(bad)) << bad;
    }
    // The line break at the end is part of the message, as the game reads its input line by line.
    EXPECT_EQ(punch_line("1.2.3.4:5"), "punch 1.2.3.4:5\n");
}

}  // namespace
}  // namespace kro_launcher
