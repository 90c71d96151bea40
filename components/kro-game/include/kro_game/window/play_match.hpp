#pragma once
// The play loop of one match: the goal fade, the tick clock and the match
// as the window, the online match and the front end run it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kro_game/match/match_setup_cli.hpp"
#include "kro_game/window/input.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

class GameSound;
struct MusicCueState;

// The fade to black around the kick-off after a goal.
struct GoalFade {
    enum class State : std::uint8_t { Clear, FadingOut, Black, FadingIn };
    State state = State::Clear;
    std::uint32_t count = 0;
    std::uint64_t events_seen = 0;
    bool kick_off_seen = false;

    // The world is held still this tick.
    bool holds() const;
    // Looks at the world's new events and counts one tick; true when the
    // fade turned to fading in.
    bool advance(const kro_sim::World& world);
    // 0 (clear) .. 1 (black).
    double opacity() const;
    friend bool operator==(const GoalFade&, const GoalFade&) = default;
};

// A monotonic clock; the steady clock unless a test gives its own.
using MonoClock = std::function<std::chrono::nanoseconds()>;
MonoClock steady_clock();

// Ticks of 1/24 s owed by the time that passed between wake-ups.
struct TickClock {
    static constexpr std::chrono::nanoseconds PERIOD{41'666'666};
    std::chrono::nanoseconds last{0};
    std::chrono::nanoseconds owed{0};
    std::chrono::nanoseconds period = PERIOD;

    // Adds the time since the last wake-up unless paused.
    void wake(std::chrono::nanoseconds now, bool paused);
    // The ticks to run now, at most 3; their time is taken off and what is
    // owed beyond them is dropped.
    std::uint32_t take_ticks();
};

// What follows the world's ticks: the arena in a drawn match. None in a
// match that is only simulated.
class MatchFollower {
public:
    virtual ~MatchFollower() = default;
    virtual void tick(const kro_sim::World& world, double match_time) = 0;
};

// One match as the play loop runs it.
struct PlayMatch {
    kro_sim::World world;
    PlaySetup setup;
    LocalInput input;
    GoalFade fade;
    double match_time = 0.0;
    bool frozen = false;
    bool paused = false;
    bool pad_pause_down = false;
    double heading_c = 1.0;
    double heading_s = 0.0;
    MatchFollower* follower = nullptr;
    GameSound* sound = nullptr;
    Gamepads* pads = nullptr;
    std::unique_ptr<MusicCueState> music;

    PlayMatch(kro_sim::World w, PlaySetup s);
    PlayMatch(PlayMatch&&) noexcept;
    ~PlayMatch();

    // One tick: the local input when team 0 is the player's, the world's
    // step unless the fade holds it, the follower and the match's sound.
    void tick();
    // The tick's music, the HudStart sound when the fade turned, the crowd
    // and event sounds and the commentary.
    void tick_sounds(bool turned, const kro_sim::Input* local);
    // One wake-up of the loop at `now`: pads, pause button, time, at most
    // three ticks; returns the ticks run.
    std::uint32_t wake(TickClock& clock, std::chrono::nanoseconds now);
};

// "Skyvault Dazar Aro: {team0} {score0} - {score1} {team1}" and " (full time)".
std::string match_title(const PlaySetup& setup, const kro_sim::World& world);
// Headless ticks: --time x 24 when above 0 (at most 2^32 - 1), else
// `otherwise` (ten seconds for play).
std::uint32_t headless_ticks(double time, std::uint32_t otherwise = 240);
// Makes a team the player's.
void make_human(kro_sim::World& world, std::size_t team);

}  // namespace kro_game
