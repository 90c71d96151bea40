#pragma once
// Formation-motion databases (formotionDB.txt): named paths of timed
// waypoints and, per tactical state, the lists of formotions to choose from.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct Waypoint {
    float time = 0;
    std::array<float, 3> pos{};
    std::array<float, 3> vel{};
    std::array<float, 3> heading{};
    std::int32_t flags = 0;

    // "Waypoint { time: 0.5, pos: [..], vel: [..], heading: [..], flags: 1 }"
    std::string to_string() const;
    friend bool operator==(const Waypoint&, const Waypoint&) = default;
};

struct Formotion {
    std::string name;
    std::int32_t flags = 0;
    std::int32_t timesteps = 0;
    std::optional<std::string> ppartner;
    std::int32_t defend = -1;
    std::int32_t lpair = -1;
    std::vector<Waypoint> waypoints;

    // "Formotion { name: "..", flags: 0, ..., waypoints: [..] }"
    std::string to_string() const;
    friend bool operator==(const Formotion&, const Formotion&) = default;
};

struct TransferList {
    std::string state;                    // as written, without "eFT_"
    std::vector<std::string> formotions;  // names as written
    friend bool operator==(const TransferList&, const TransferList&) = default;
};

// The seventeen formotion states, by index.
inline constexpr std::array<std::string_view, 17> FORMOTION_STATES = {
    "Free",       "FreeToDefend", "FreeToAttack", "AttackToAttack", "AttackToDefend", "DefendToDefend",
    "DefendToAttack", "AttackPass", "DefendPass", "AIDefend",    "KeeperAttack",   "KeeperDefend",
    "BeaterIdle", "BeaterAttack", "BeaterDefend", "RammetIdle",  "RammetDefend",
};

struct FormotionDb {
    std::vector<Formotion> formotions;
    std::vector<TransferList> transfer_lists;
    std::int32_t version = 0;

    // The first formotion of this name, ASCII case ignored.
    const Formotion* formotion(std::string_view name) const;
    // The first transfer list of state `index` (0 to 16), ASCII case ignored.
    const TransferList* transfer_list(std::size_t index) const;
};

namespace formotion {

// Reads and checks a database; the error is a plain message.
std::expected<FormotionDb, std::string> parse(Bytes bytes);

}  // namespace formotion

}  // namespace kro_formats

template <>
struct fmt::formatter<kro_formats::Waypoint> : fmt::formatter<std::string> {
    auto format(const kro_formats::Waypoint& w, format_context& ctx) const {
        return fmt::formatter<std::string>::format(w.to_string(), ctx);
    }
};
template <>
struct fmt::formatter<kro_formats::Formotion> : fmt::formatter<std::string> {
    auto format(const kro_formats::Formotion& f, format_context& ctx) const {
        return fmt::formatter<std::string>::format(f.to_string(), ctx);
    }
};
