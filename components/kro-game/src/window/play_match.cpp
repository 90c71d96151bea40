// The play loop of one match: the goal fade, the tick clock and the match's
// ticks with their input and sound.

#include "kro_game/window/play_match.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kro_game/sound/game_sound.hpp"
#include "kro_game/sound/match_sound.hpp"
#include "kro_sim/human_side.hpp"

namespace kro_game {

namespace {

constexpr std::uint8_t EV_GOAL = 6, EV_SPECIAL_MOVE = 8, EV_UBER_MOVE = 9, EV_KICK_OFF = 11;
// The match runs 24 ticks a second, so the fade out takes 0.75 s and the fade in 0.5 s.
constexpr std::uint32_t FADE_OUT_TICKS = 18, FADE_IN_TICKS = 12;

}  // namespace

// ---- goal fade

bool GoalFade::holds() const { return state == State::FadingIn || (state == State::Black && kick_off_seen); }

// Reads the events added since the last call, then moves the fade on by one tick. Returns true on
// the one call that turns black into fading in, which PlayMatch uses to start a sound. It must run
// once a tick, since count is the fade's only clock.
bool GoalFade::advance(const kro_sim::World& world) {
    const auto& events = world.events;
    // If the list is now shorter than at the last call, the minimum puts the start at its end and
    // nothing is read twice or out of range.
    const std::size_t from = std::min<std::uint64_t>(events_seen, events.size());
    events_seen = events.size();
    for (std::size_t i = from; i < events.size(); ++i) {
        const kro_sim::Event& e = events[i];
        if (e.kind == EV_GOAL) {
            bool cut = false;
            // A special or uber move on the goal's own tick, before or after it in this batch,
            // skips the fade out and goes straight to black.
            for (std::size_t j = from; j < events.size(); ++j) {
                const auto k = events[j].kind;
                if ((k == EV_SPECIAL_MOVE || k == EV_UBER_MOVE) && events[j].tick == e.tick) cut = true;
            }
            state = cut ? State::Black : State::FadingOut;
            count = 0;
            kick_off_seen = false;
        } else if (e.kind == EV_KICK_OFF && state != State::Clear) {
            // A kick-off during the fade out is remembered, so black then lasts only until the
            // next call. With the fade clear it is ignored.
            kick_off_seen = true;
        }
    }
    switch (state) {
        case State::FadingOut:
            // The goal's own call already counts as 1, so black is reached on the 18th call from
            // the goal.
            if (++count >= FADE_OUT_TICKS) state = State::Black;
            return false;
        case State::Black:
            if (!kick_off_seen) return false;
            state = State::FadingIn;
            count = 0;
            return true;
        case State::FadingIn:
            if (++count >= FADE_IN_TICKS) state = State::Clear;
            return false;
        case State::Clear: return false;
    }
    return false;
}

// Black's share of the picture: 9 ticks into the fade out gives 9 / 18 = 0.5, and 3 ticks into the
// fade in gives 1 - 3 / 12 = 0.75.
double GoalFade::opacity() const {
    switch (state) {
        case State::Clear: return 0.0;
        case State::FadingOut: return std::min(static_cast<double>(count) / FADE_OUT_TICKS, 1.0);
        case State::Black: return 1.0;
        case State::FadingIn: return 1.0 - static_cast<double>(count) / FADE_IN_TICKS;
    }
    return 0.0;
}

// ---- clock

MonoClock steady_clock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

// The last time is moved on even while paused, so the length of a pause is not owed as ticks
// afterwards. A time that did not advance adds nothing.
void TickClock::wake(std::chrono::nanoseconds now, bool paused) {
    if (!paused && now > last) owed += now - last;
    last = now;
}

// Gives at most three ticks a wake. A remainder under one period is kept for the next wake; a
// whole period or more is dropped, so a long stall does not cause a burst. With a period of 40 ms,
// 100 ms owed gives 2 ticks and keeps 20 ms, while 200 ms gives 3 and drops the other 80.
std::uint32_t TickClock::take_ticks() {
    std::uint32_t n = 0;
    while (owed >= period && n < 3) {
        owed -= period;
        ++n;
    }
    if (owed >= period) owed = std::chrono::nanoseconds{0};
    return n;
}

// ---- the match

PlayMatch::PlayMatch(kro_sim::World w, PlaySetup s)
    : world(std::move(w)), setup(std::move(s)), music(std::make_unique<MusicCueState>()) {}
PlayMatch::PlayMatch(PlayMatch&&) noexcept = default;
PlayMatch::~PlayMatch() = default;

void PlayMatch::tick() {
    if (pads != nullptr) input.pad = pads->pad_state(0);
    std::optional<kro_sim::Input> local;
    kro_sim::Team& team = world.teams[0];
    if (team.human) {
        input.update();
        local = frame_input(input.frame, heading_c, heading_s, world.special_moves_on);
        kro_sim::set_side_input(world, 0, *local, next_boost_hold(team.boost_hold, local->boost_held));
        if (world.race) kro_sim::set_seeker_pad(world, 0, frame_seeker_pad(input.frame));
    }
    bool turned = false;
    // While the fade holds, the world stands still but the fade must still advance, or the fade in
    // would never end and the match would stay frozen.
    if (!fade.holds()) {
        world.step();
        turned = fade.advance(world);
        frozen = false;
        match_time = world.tick / 24.0;
        if (follower != nullptr) follower->tick(world, match_time);
    } else {
        turned = fade.advance(world);
        frozen = true;
    }
    tick_sounds(turned, local ? &*local : nullptr);
}

void PlayMatch::tick_sounds(bool turned, const kro_sim::Input* local) {
    if (sound == nullptr) return;
    for (const std::uint64_t cue : match_music_cues(*music, world)) sound->music_event(cue);
    if (turned && sound->library && sound->match_sound) {
        play_match_sound(*sound->match_sound,
                         MatchSoundContext{*sound->library, sound->data, sound->mixer(), sound->mix},
                         sound_kind::HUD_START, 28, 1.0f, 0.0f);
    }
    sound->match_tick(world, local);
}

// Reads the pads once, then runs the ticks the clock owes. The start button toggles the pause on
// the press alone, as pad_pause_down holds its last state. The toggle comes before clock.wake, so
// the interval that ends with a pause is not credited. The sound is ticked even when no match tick
// ran.
std::uint32_t PlayMatch::wake(TickClock& clock, std::chrono::nanoseconds now) {
    if (pads != nullptr) {
        pads->poll();
        pads->any_button = false;
        const bool start = pads->menu_pad(0).start;
        if (start && !pad_pause_down) paused = !paused;
        pad_pause_down = start;
    }
    clock.wake(now, paused);
    const std::uint32_t n = clock.take_ticks();
    for (std::uint32_t i = 0; i < n; ++i) tick();
    if (sound != nullptr) sound->tick({}, false);
    return n;
}

// ---- the match's title and length

std::string match_title(const PlaySetup& setup, const kro_sim::World& world) {
    return fmt::format("Skyvault Dazar Aro: {} {} - {} {}{}", setup.match.teams[0], world.teams[0].score,
                       world.teams[1].score, setup.match.teams[1], world.over ? " (full time)" : "");
}

std::uint32_t headless_ticks(double time, std::uint32_t otherwise) {
    // Written as a negation so that NaN, like zero and negative times, gives the other value.
    if (!(time > 0.0)) return otherwise;
    const double n = std::floor(time * 24.0);
    // Clamped because converting a double outside the range of uint32_t is undefined. Ten seconds
    // give 240.
    return n >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(n);
}

void make_human(kro_sim::World& world, std::size_t team) { world.teams[team].human = true; }

}  // namespace kro_game
