/*
 * Turns a challenge state into the fixed label shown for it; a value outside the five listed
 * states falls out of the switch to "Waiting".
 */
#include "kro_game/match/challenge_phase.hpp"

namespace kro_game {

std::string_view phase_name(kro_sim::ChallengeState state) {
    switch (state) {
    case kro_sim::ChallengeState::Ready: return "Waiting";
    case kro_sim::ChallengeState::Countdown: return "Countdown";
    case kro_sim::ChallengeState::Running: return "Running";
    case kro_sim::ChallengeState::Complete: return "Done";
    case kro_sim::ChallengeState::Failed: return "TimedOut";
    }
    return "Waiting";
}

}  // namespace kro_game
