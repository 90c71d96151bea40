// The commentary command: a headless match whose commentary is printed
// with the time of each line and its spoken length.

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/sound/commentary.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// One world step and one narration step both last this long, so a printed time is the number of
// ticks so far divided by 24.
constexpr double TICK_SECONDS = 1.0 / 24.0;

using kro_formats::text::ascii_lower;

}  // namespace

// One clock, t, runs through four stretches: the intro line, a lead-in with the world standing
// still, the match itself and a tail. The world steps only in the third.
void commentary_command(const Args& args, const kro_assets::GameData& data) {
    if (args.words.size() != 2) usage_exit("commentary: wants two teams");
    const std::array<std::string, 2> teams{ascii_lower(args.words[0]), ascii_lower(args.words[1])};
    const std::string stadium = args.stadium.value_or("england");
    // A time of zero or less means no limit was asked for, and the match then runs for at most 120
    // seconds.
    const double limit = args.time > 0.0 ? capped_run_time("commentary", args.time, MAX_RUN_SECONDS, "the match") : 120.0;

    sim::MatchSpec chosen;
    chosen.stadium = stadium;
    chosen.teams = teams;
    chosen.skill = 1;
    chosen.desc = "morvd";
    kro_sim::World world = sim::new_match_world(chosen, data, 1);

    auto library = kro_audio::SoundLibrary::open(data);
    if (!library) fail(library.error());

    CommentaryMatch match = crowd_commentary_match(data, teams, stadium, 0);
    match.match_number = 1;
    auto commentary = Commentary::create(data, *library, match);
    if (!commentary) fail_with_text("no commentary");
    Commentary& c = *commentary;

    NarrationTimeline timeline{0.0, &*library, &data};
    double t = 0.0;
    const std::string intro = ascii_lower(stadium).starts_with("tkq") ? "SCHINTV2" : "INTINTV1";
    narrate_line(timeline, c, cutscene_lines(c, intro, world), t);
    // Empty line lists let the narration advance without offering it anything new.
    while (t < 60.0) {
        narrate_line(timeline, c, {}, t);
        t += TICK_SECONDS;
    }
    // The limit counts from here and not from zero, so with the default of 120 the match stops at
    // about t = 180.
    const double start = t;
    while (t - start < limit && !world.over) {
        world.step();
        t += TICK_SECONDS;
        narrate_line(timeline, c, choose_line(c, world), t);
    }
    kro_os::print::out("{}  ({} {} - {} {})", narration_time(t), teams[0], world.teams[0].score, world.teams[1].score,
               teams[1]);
    // A match cut short by the limit has no closing lines and goes straight to the tail.
    if (world.over) {
        narrate_line(timeline, c, cutscene_speech_lines(c, "ON_AUDIO_SPEECH_LDO01CATCHGQM", world), t);
        narrate_line(timeline, c, cutscene_lines(c, "OutroSch", world), t);
    }
    const double end = t + 30.0;
    while (t < end) {
        narrate_line(timeline, c, {}, t);
        t += TICK_SECONDS;
    }
}

}  // namespace kro_game
