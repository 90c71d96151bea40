// The sim subcommand: a whole match without a window, its log, the final
// score and the replay file.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kro_game/base/fatal.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_os/file.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_os/print.hpp"

namespace kro_game::sim {

namespace {

using kro_sim::EventFields;
using kro_sim::EventKind;

// Plays a match between two team scripts without a window, prints what happened and can save a
// replay. sim_command steps the world and, if a file is wanted, collects a row of positions on
// every second tick; when the run is over, event_log turns the world's recorded events into text,
// which serves both the printed log and replay_json. Ticks are 24 to the second throughout, so
// this default is 60 s.
constexpr std::uint32_t DEFAULT_TICKS = 1440;

// Builds one trace line with the position and speed of each side's seeker. The tick is divided by
// 24 for the time, so 36 prints as 1.5 s.
std::string seekers_line(const kro_sim::World& w, std::uint32_t i) {
    std::string out = fmt::format("{:5.1f} s  seekers", static_cast<double>(i) / 24.0);
    for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t s = w.teams[side].seeker;
        // A side whose seeker index lies outside the player list is left out of the line.
        if (s >= w.players.size()) continue;
        const kro_sim::Player& p = w.players[s];
        // The speed is the length of the velocity vector: (3, 4, 0) gives 5.0.
        const double speed = std::sqrt(p.vel.x * p.vel.x + p.vel.y * p.vel.y + p.vel.z * p.vel.z);
        out += fmt::format("{}({:7.1f} {:6.1f} {:7.1f}) {:5.1f}/s", side == 0 ? " " : "  ", p.pos.x, p.pos.y, p.pos.z,
                           speed);
    }
    return out;
}

}  // namespace

// An index outside the player list still gives a printable name, such as "player 99", so callers
// need not check it first.
std::string actor_name(const kro_sim::World& world, std::size_t player) {
    if (player >= world.players.size()) return fmt::format("player {}", player);
    const kro_sim::Player& p = world.players[player];
    return fmt::format("team {} {}", p.team, kro_sim::name_of(p.role));
}

// Shortens a script path to its folder and file name: "x/teams/red.cli" becomes "teams (red)". A
// key without a slash is returned whole, its ending included. The parts are views into the key and
// are copied into the result before it returns.
std::string cli_label(std::string_view key) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = key.find('/', start);
        parts.push_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        // The last part has no slash after it. It is stored before this test, so an empty key
        // still yields one part and back() has something to return.
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (parts.size() < 2) return std::string(key);
    std::string_view last = parts.back();
    while (last.ends_with(".cli")) last.remove_suffix(4);
    return fmt::format("{} ({})", parts[parts.size() - 2], last);
}

// Reads the events in the order the world recorded them and keeps its own running score, since the
// world holds just the final one by now. Events that event_fields gives nothing for are skipped,
// so the log can be shorter than the event list.
std::vector<LogEntry> event_log(const kro_sim::World& world) {
    std::vector<LogEntry> log;
    log.reserve(world.events.size());
    std::array<std::uint32_t, 2> tally{};
    // A missing player is given the index just past the end, which actor_name prints as a plain
    // number: with 14 players, "player 14".
    auto name = [&](const std::optional<std::size_t>& p) { return actor_name(world, p.value_or(world.players.size())); };
    // Points for a missing team, or for a number other than 0 and 1, are dropped rather than
    // written outside the tally.
    auto add = [&](const std::optional<std::size_t>& team, std::uint32_t n) {
        if (team && *team < 2) tally[*team] += n;
    };
    for (const kro_sim::Event& e : world.events) {
        const std::optional<EventFields> f = kro_sim::event_fields(e);
        if (!f) continue;
        // A missing team or hoop is shown as 0 in the text. The tally does not use this fallback:
        // it gets the optional itself, so such an event scores for nobody.
        const std::size_t t = f->team.value_or(0);
        const std::size_t h = f->hoop.value_or(0);
        LogEntry entry{e.tick, {}, {}};
        switch (f->kind) {
            case EventKind::WindUp:
                entry = {e.tick, "windup", fmt::format("{} winds up", name(f->player))};
                break;
            case EventKind::Pass:
                // Both ticks are widened to signed numbers before the subtraction: tick 120 with
                // 130 as the other gives 10, and the reverse order would give -10 instead of
                // wrapping round to a huge count.
                entry = {e.tick, "pass",
                         fmt::format("{} passes to {} ({} ticks, {}{})", name(f->player), name(f->other),
                                     static_cast<std::int64_t>(f->at) - static_cast<std::int64_t>(e.tick),
                                     f->flag ? "in the cone" : "catch race", f->volley ? ", volley" : "")};
                break;
            case EventKind::Catch:
                entry = {e.tick, "catch", fmt::format("{} catches", name(f->player))};
                break;
            case EventKind::ShotWindUp:
                entry = {e.tick, "shotwindup", fmt::format("{} winds up a shot ({} ticks)", name(f->player), f->length)};
                break;
            case EventKind::Shot:
                entry = {e.tick, "shot",
                         fmt::format("{} shoots at hoop {} (power {:.2f}, due at {:.2f} s)", name(f->player), h,
                                     f->power, static_cast<double>(f->at) / 24.0)};
                break;
            // One event kind covers three ways to get the ball. A save is logged under its own
            // kind; an interception and a loose ball share "intercept" and differ in the text.
            case EventKind::BallWon:
                if (f->code == kro_sim::WON_BY_SAVE)
                    entry = {e.tick, "save", fmt::format("{} {}", name(f->player), "saves the shot")};
                else
                    entry = {e.tick, "intercept",
                             fmt::format("{} {}", name(f->player),
                                         f->code == kro_sim::WON_BY_INTERCEPTION ? "intercepts the pass"
                                                                                 : "picks up the ball")};
                break;
            case EventKind::Goal:
                // Must come before the text is built, which prints the score with this goal in it:
                // from 10 - 0, a goal for team 1 reads 10 - 10.
                add(f->team, 10);
                entry = {e.tick, "goal",
                         fmt::format("GOAL for team {} at hoop {}: {} - {}", t, h, tally[0], tally[1])};
                break;
            case EventKind::GoalCutscene:
                entry = {e.tick, "goal",
                         fmt::format("the goal's cutscene: {}", f->flag ? "the celebration" : "the crowd's")};
                break;
            case EventKind::SpecialMove:
                entry = {e.tick, "special", fmt::format("{} makes the special move at hoop {}", name(f->player), h)};
                break;
            case EventKind::TeamMove:
                entry = {e.tick, "special",
                         fmt::format("{} makes the team's uber move at hoop {}", name(f->player), h)};
                break;
            case EventKind::SpecialTackle:
                entry = {e.tick, "special",
                         fmt::format("{} takes the ball from {} with the special tackle", name(f->player),
                                     name(f->other))};
                break;
            case EventKind::KickOff:
                entry = {e.tick, "kickoff", fmt::format("team {} kicks off", t)};
                break;
            case EventKind::Toss:
                entry = {e.tick, "toss", fmt::format("team {} wins the toss: {} flies to take it", t, name(f->player))};
                break;
            case EventKind::KickOffWindow:
                entry = {e.tick, "toss", "the kick-off's window opens"};
                break;
            case EventKind::SeekerGameStart:
                entry = {e.tick, "seeker", "the power bars are full: the Seeker game starts"};
                break;
            case EventKind::Lunge:
                entry = {e.tick, "lunge", fmt::format("{} lunges", name(f->player))};
                break;
            case EventKind::LungeMiss:
                entry = {e.tick, "lunge-miss", fmt::format("{}'s lunge misses", name(f->player))};
                break;
            case EventKind::Tackle:
                entry = {e.tick, "tackle",
                         fmt::format("{} tackles {}{} (ball changes hands at {:.2f} s)", name(f->player),
                                     name(f->other), f->flag ? " at the end of his lunge" : "",
                                     static_cast<double>(f->at) / 24.0)};
                break;
            case EventKind::Whiff:
                entry = {e.tick, "whiff", fmt::format("{} misses a dodging carrier", name(f->player))};
                break;
            case EventKind::Dodge:
                entry = {e.tick, "dodge", fmt::format("{} dodges ({})", name(f->player), f->code)};
                break;
            case EventKind::SeekerEvent:
                // The code field carries a second kind for seeker events, so its meaning depends
                // on the outer kind.
                switch (static_cast<kro_sim::SeekerEventKind>(f->code)) {
                    case kro_sim::SeekerEventKind::Reach:
                        entry = {e.tick, "grab",
                                 fmt::format("team {} Seeker reaches for the Glimlet{}", t,
                                             f->flag ? "" : " (too early)")};
                        break;
                    case kro_sim::SeekerEventKind::Miss:
                        entry = {e.tick, "missed", fmt::format("team {} Seeker misses the Glimlet", t)};
                        break;
                    case kro_sim::SeekerEventKind::Catch:
                        // Added before the text, as for a goal: at 30 - 20 a catch by team 0 is
                        // logged as 180 - 20.
                        add(f->team, 150);
                        entry = {e.tick, "caught",
                                 fmt::format("team {} Seeker CATCHES THE GLIMLET: {} - {}", t, tally[0], tally[1])};
                        break;
                    case kro_sim::SeekerEventKind::Attack:
                        entry = {e.tick, "attack", fmt::format("team {} Seeker goes for the other", t)};
                        break;
                    case kro_sim::SeekerEventKind::KnockedBack:
                        entry = {e.tick, "hit", fmt::format("team {} Seeker is knocked back", t)};
                        break;
                    case kro_sim::SeekerEventKind::Bump:
                        entry = {e.tick, "bump", "the seekers bump"};
                        break;
                    case kro_sim::SeekerEventKind::Stance:
                        entry = {e.tick, "stance",
                                 fmt::format("team {} Seeker {} the Glimlet", t,
                                             f->flag ? "is within reach of" : "falls out of reach of")};
                        break;
                    default:
                        // Leaves the switch and the loop body together, so a seeker code not named
                        // above adds no entry.
                        continue;
                }
                break;
            case EventKind::Summon:
                entry = {e.tick, "summon", fmt::format("team {}: {} summons the Rammet", t, name(f->player))};
                break;
            case EventKind::Swing:
                entry = {e.tick, "swing", fmt::format("{} swings", name(f->player))};
                break;
            case EventKind::RammetLaunch:
                entry = {e.tick, "launch", fmt::format("team {}'s Rammet is launched", t)};
                break;
            case EventKind::RammetHit:
                entry = {e.tick, "rammethit",
                         fmt::format("team {}'s Rammet hits {}{}", t, name(f->player), f->flag ? " from the front" : "")};
                break;
            case EventKind::Fumble:
                entry = {e.tick, "fumble", fmt::format("{} drops the Pellock", name(f->player))};
                break;
            case EventKind::Block:
                entry = {e.tick, "block", fmt::format("{} bats the Rammet away", name(f->player))};
                break;
        }
        log.push_back(std::move(entry));
    }
    return log;
}

// Writes at most two decimals and strips what is not needed, to keep the file small: 12.50 becomes
// 12.5 and 3.00 becomes 3. JSON has no infinity or NaN, so those become null.
void append_replay_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // The longest finite double in this format has a sign, 309 digits, a point and two decimals,
    // 313 characters in all, so it fits.
    char buf[400];
    const auto end = fmt::format_to_n(buf, sizeof buf, "{:.2f}", v).out;
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    // Zeros are stripped only behind a decimal point, and the point stops the stripping: 100.00
    // loses two zeros and the point and stays 100.
    if (s.find('.') != std::string_view::npos) {
        while (s.ends_with('0')) s.remove_suffix(1);
        if (s.ends_with('.')) s.remove_suffix(1);
    }
    out += s;
}

// Adds the text with its quotes. Quotes, backslashes and control characters are escaped; bytes
// from 0x80 up go through unchanged, so UTF-8 text stays as it is.
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Without the cast, a platform with signed char would see bytes from 0x80 up as
                // negative and escape them as control characters.
                if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                else out += c;
        }
    }
    out += '"';
}

// The row is a flat list whose order is its format: x and z for each player, the ball's x, z and
// y, a held flag, then a race flag with the Glimlet's x, z and y. Height comes last in both
// triples. A reader finds values by position, so a change here changes the replay format.
void append_frame(std::vector<double>& frame, const kro_sim::World& w) {
    for (const kro_sim::Player& p : w.players) {
        frame.push_back(p.pos.x);
        frame.push_back(p.pos.z);
    }
    frame.push_back(w.ball_pos.x);
    frame.push_back(w.ball_pos.z);
    frame.push_back(w.ball_pos.y);
    frame.push_back(w.holder ? 1.0 : 0.0);
    if (w.race) {
        const auto& g = w.race->glimlet.pos;
        frame.insert(frame.end(), {1.0, g[0], g[2], g[1]});
    } else {
        // Four zeros stand in when there is no race, so each row has the same length: two values a
        // player plus 8, which is 36 for 14 players.
        frame.insert(frame.end(), {0.0, 0.0, 0.0, 0.0});
    }
}

std::string replay_json(const kro_sim::World& world, const std::array<std::string, 2>& team_keys,
                        const std::vector<LogEntry>& log, const std::vector<std::vector<double>>& frames) {
    std::string out;
    // Just an estimate to save regrowth: about 8 characters for each number in the frames and 64
    // for each log entry. A longer result still grows as usual.
    out.reserve(64 + frames.size() * (world.players.size() * 2 + 8) * 8 + log.size() * 64);
    // The rate of 12 rows a second belongs to sim_command's habit of storing every second tick of
    // 24. Change one and the other has to follow, or the replay runs at the wrong speed.
    out += "{\"hz\":12,\"teams\":[";
    append_json_string(out, cli_label(team_keys[0]));
    out += ',';
    append_json_string(out, cli_label(team_keys[1]));
    out += "],\"players\":[";
    for (std::size_t i = 0; i < world.players.size(); ++i) {
        const kro_sim::Player& p = world.players[i];
        out += fmt::format("{}{{\"team\":{},\"role\":\"{}\"}}", i ? "," : "", p.team, kro_sim::name_of(p.role));
    }
    out += "],\"hoops\":[";
    for (std::size_t i = 0; i < world.hoops.size(); ++i) {
        const kro_sim::Hoop& h = world.hoops[i];
        // Each hoop is a bare array of x, y, z and team, with height in the middle, unlike the
        // frames, where it comes after z.
        out += i ? ",[" : "[";
        append_replay_number(out, h.x);
        out += ',';
        append_replay_number(out, h.y);
        out += ',';
        append_replay_number(out, h.z);
        out += fmt::format(",{}]", h.team);
    }
    out += "],\"events\":[";
    for (std::size_t i = 0; i < log.size(); ++i) {
        // Double quotes in the text become apostrophes on a copy, so the log itself is unchanged
        // and the file needs no escaped quotes here.
        std::string text = log[i].text;
        std::replace(text.begin(), text.end(), '"', '\'');
        out += fmt::format("{}[{},", i ? "," : "", log[i].tick);
        append_json_string(out, log[i].kind);
        out += ',';
        append_json_string(out, text);
        out += ']';
    }
    out += "],\"frames\":[";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        out += i ? ",[" : "[";
        for (std::size_t k = 0; k < frames[i].size(); ++k) {
            if (k) out += ',';
            append_replay_number(out, frames[i][k]);
        }
        out += ']';
    }
    out += "]}";
    return out;
}

std::uint32_t sim_ticks(double time) {
    // Written as a negated comparison so that NaN takes the default too, along with zero and
    // negative times.
    if (!(time > 0.0)) return DEFAULT_TICKS;
    // The limit is applied before the cast, which keeps an infinite time from reaching the
    // integer. The fraction is cut off: 0.5 s gives 12 ticks and 0.01 s gives none.
    return static_cast<std::uint32_t>(std::min(time, SIM_MAX_SECONDS) * 24.0);
}

// The printed log covers the whole run, while rows of positions are gathered just when there is a
// file to write. A failed save ends the run after the log and the score have been printed.
void sim_command(const Args& args, const kro_assets::GameData& data) {
    if (args.words.size() != 2) usage_exit("sim: wants two team scripts");
    const std::array<std::string, 2> keys{args.words[0], args.words[1]};
    kro_sim::World w = build_match_world(data, keys, args.stadium.value_or("england"), "morvd", 1).world;
    const std::uint32_t ticks = sim_ticks(capped_run_time("sim", args.time, SIM_MAX_SECONDS, "the match"));
    const bool trace = std::getenv("KRO_SIM_SEEKERS") != nullptr;
    std::vector<std::vector<double>> frames;
    for (std::uint32_t i = 0; i < ticks; ++i) {
        w.step();
        // Once for each simulated second, starting with the first step.
        if (trace && i % 24 == 0) kro_os::print::out("{}", seekers_line(w, i));
        // Rows are taken after steps 1, 3, 5 and so on, since the counter starts at 0 and the step
        // comes first.
        if (args.out && i % 2 == 0) {
            frames.emplace_back();
            append_frame(frames.back(), w);
        }
        // Tested after the row is stored, so a match that ends on an even count still has its
        // closing positions in the replay.
        if (w.over) break;
    }
    const std::vector<LogEntry> log = event_log(w);
    std::vector<std::string> lines;
    for (const LogEntry& e : log) lines.push_back(fmt::format("{:7.2f} s  {}", static_cast<double>(e.tick) / 24.0, e.text));
    // The score comes from the world's teams, not from the tally that event_log keeps for its
    // lines.
    lines.push_back(fmt::format("final score {} - {}", w.teams[0].score, w.teams[1].score));
    kro_os::print::write_lines(kro_os::print::Stream::Out, lines);
    if (args.out) {
        if (auto saved = kro_os::save(*args.out, replay_json(w, keys, log, frames)); !saved) fail_with_text(saved.error());
        kro_os::print::err("wrote {}", args.out->string());
    }
}

}  // namespace kro_game::sim
