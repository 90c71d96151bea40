#pragma once
// The challenge subcommand: one training challenge run headless with a
// scripted challenger, its timed log of events and of the match camera, a
// summary, and optionally the last frame as a PNG picture.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/match/challenge_phase.hpp"
#include "kro_sim/challenge.hpp"

namespace kro_game {

// The folders of the hoops a challenge places: the target challenge's (cbnb), every other's.
inline constexpr std::string_view TARGET_CHALLENGE_HOOPS = "hooptarg";
inline constexpr std::string_view CHALLENGE_HOOPS = "hoopchal";

// Ticks of a run: --time x 24 when above 0 (at most 2^32 - 1), else 720.
std::uint32_t challenge_ticks(double time);

// KRO_CHAL_PASS: the start tick of each pass window (seconds x 24).
std::vector<std::uint32_t> pass_starts(std::string_view text);
// KRO_CHAL_STICK: start second, end second, stick x, stick z; only four numbers count.
std::optional<std::array<double, 4>> stick_script(std::string_view text);
// The pass window holding the tick: the one that started last.
std::optional<std::uint32_t> pass_window(const std::vector<std::uint32_t>& starts, std::uint32_t tick);

// The event's variant name and fields.
std::string event_text(const kro_sim::ChallengeEvent& e);
// The same variant with the same data: the number of CountdownWarning,
// RingGreen, RingFail and TargetHit, count and outcome of Pass; the other
// variants compare by variant alone.
bool same_event(const kro_sim::ChallengeEvent& a, const kro_sim::ChallengeEvent& b);
// Whether the list holds an event the same as `e`.
bool contains_event(std::span<const kro_sim::ChallengeEvent> events, const kro_sim::ChallengeEvent& e);
// The median, the 99% value and the largest of the turns (sorted in place).
std::array<double, 3> turn_summary(std::vector<double>& turns);

void challenge_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game
