#pragma once
// The Online page's rules: a host probe, a connection check and the lines
// the game prints in its online mode, turned into coloured status lines;
// the round trip of the log, its icon, and the player's own addresses.
// Every function is total and keeps no state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/widgets/cards.hpp"  // LAUNCHER_VERSION
#include "kro_launcher/net/connection_check.hpp"
#include "kro_launcher/widgets/palette.hpp"

namespace kro_launcher {

// The value of the first line "KEY VALUE" of the text; none without one.
std::optional<std::string> line_value(std::string_view text, std::string_view key);

// Display names of team and stadium words.
std::string team_display_name(std::string_view word);
std::string stadium_display_name(std::string_view word);

// Whole milliseconds, rounded down, without overflow.
std::uint64_t whole_millis(std::chrono::nanoseconds d);

std::vector<StatusLine> host_probe_lines(const ProbeResult& result, std::string_view own_team);
std::vector<StatusLine> connection_check_lines(const ConnectionReport& report);
std::vector<StatusLine> online_status_lines(const std::vector<std::string>& log, bool hosting);
std::optional<std::chrono::nanoseconds> log_round_trip(const std::vector<std::string>& log);

struct AddressEntry {
    std::string kind;
    std::string address;
    friend bool operator==(const AddressEntry&, const AddressEntry&) = default;
};
std::vector<AddressEntry> online_addresses(const std::vector<std::string>& log, bool hosting);

// The round-trip icon: its art name, tint and hover text.
struct ConnectionIcon {
    std::string_view art;
    kro_style::Colour colour;
    std::string hover;
    friend bool operator==(const ConnectionIcon&, const ConnectionIcon&) = default;
};
ConnectionIcon connection_icon_for(std::optional<std::chrono::nanoseconds> round_trip);

// A let-in address as the player typed it, checked before it becomes a
// "punch" line: host or IP address, optionally ":port" (or "[v6]:port"),
// printable ASCII without blanks. The trimmed text, or why it is refused.
std::expected<std::string, std::string> check_punch_address(std::string_view text);
// "punch ADDR\n" for a checked address.
std::string punch_line(std::string_view checked);

}  // namespace kro_launcher
