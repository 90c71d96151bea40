/*
 * Runs a challenge without a window and reports on it as text, with a final picture when --out is
 * given. challenge_command builds the world, then in each tick feeds scripted input to team 0,
 * steps the world, the challenge and the match camera in that order, and measures how well the
 * camera keeps the mates in view. The input scripts come from environment variables, parsed by
 * pass_starts and stick_script and looked up by tick. Times are in seconds outside and in ticks,
 * 24 to the second, inside. The picture is drawn after the loop from the last camera pose.
 */
#include "kro_game/commands/challenge.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/picture_size.hpp"
#include "kro_game/match/arena.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/png.hpp"
#include "kro_game/commands/play.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_match/matchcam.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/overlay.hpp"
#include "kro_sim/world.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using kro_match::Vec3f;

// 720 ticks at 24 a second are 30 seconds.
constexpr std::uint32_t DEFAULT_CHALLENGE_TICKS = 720;
// Ticks for which a scripted pass keeps the stick on the ring: half a second.
constexpr std::uint32_t PASS_WINDOW = 12;
// Ticks after a scripted pass during which the holder and camera are logged more often: two
// seconds.
constexpr std::uint32_t FOLLOW_UP = 48;
// Degrees in a radian: dividing by it gives radians, multiplying gives degrees.
constexpr double DEG = 57.29577951308232;

std::string pos_text(double x, double y, double z) { return fmt::format("({:.1f}, {:.1f}, {:.1f})", x, y, z); }
std::string pos_text(const kro_sim::Vec3& v) { return pos_text(v.x, v.y, v.z); }
std::string pos_text(const Vec3f& v) { return pos_text(v[0], v[1], v[2]); }

Vec3f to_f(const kro_sim::Vec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

std::string optional_pos(const std::optional<kro_sim::Vec3>& p) {
    return p ? fmt::format("Some(\"{}\")", pos_text(*p)) : std::string("None");
}

std::string optional_number(const std::optional<std::size_t>& n) {
    return n ? fmt::format("Some({})", *n) : std::string("None");
}

// Reads comma-separated numbers, dropping words that don't parse, so later values move up: "1,x,3"
// gives two numbers. Callers that need a fixed count must check the size.
std::vector<double> number_list(std::string_view text) {
    std::vector<double> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // With no comma left, find returns npos and the minimum turns it into the text's end, so
        // the last word is read and the next position ends the loop.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string_view word = kro_formats::text::ascii_trim(text.substr(pos, comma - pos));
        if (auto v = kro_formats::text::parse_f64_word(word)) out.push_back(*v);
        pos = comma + 1;
    }
    return out;
}

std::uint32_t ticks_of(double seconds) {
    const double t = seconds * 24.0;
    // Written as a negated test so that NaN is caught too and gives 0.
    if (!(t > 0.0)) return 0;
    // Casting a double beyond the 32-bit range is undefined, so large times stop at the highest
    // tick. In range the fraction is cut: 2.52 s is 60.48, hence tick 60.
    if (!(t < 4294967295.0)) return 4294967295u;
    return static_cast<std::uint32_t>(t);
}

// How far a point lies from the picture's centre, 1 at the half frame.
float framing_value(const kro_match::CameraPose& pose, const Vec3f& p) {
    // A zero look vector, or an up vector parallel to it, gives no usable axes; the point then
    // counts as centred.
    const auto f = kro_match::try_normalise(pose.look);
    if (!f) return 0.0f;
    const Vec3f right_raw = kro_match::cross(pose.up, *f);
    const auto right = kro_match::try_normalise(right_raw);
    if (!right) return 0.0f;
    const Vec3f up = kro_match::cross(*f, *right);
    const Vec3f d = kro_match::sub(p, pose.eye);
    const float depth = kro_match::dot(d, *f);
    // A point beside or behind the eye can't be projected, so it gets a fixed 10, well outside the
    // frame.
    if (depth <= 0.0f) return 10.0f;
    const double half = static_cast<double>(pose.fov) / 2.0 / DEG;
    const double h = std::fabs(kro_match::dot(d, *right)) / (depth * std::tan(half));
    // The vertical half angle is three quarters of the horizontal one: with a field of 60 degrees,
    // 22.5 against 30. The larger of the two ratios decides, so a value above 1 means the point is
    // outside on at least one axis.
    const double v = std::fabs(kro_match::dot(d, up)) / (depth * std::tan(0.375 * pose.fov / DEG));
    return static_cast<float>(std::max(h, v));
}

// The challenge's two rings as the arena's markers: centre, radius and colour.
std::vector<ChallengeRing> ring_markers(const kro_sim::Challenge& challenge) {
    std::vector<ChallengeRing> rings;
    for (std::size_t i = 0; i < 2; ++i) {
        ChallengeRing r;
        r.position = to_f(challenge.ring_pos[i]);
        r.scale = static_cast<float>(challenge.ring_size[i]);
        for (std::size_t k = 0; k < 4; ++k) r.colour[k] = static_cast<float>(challenge.ring_colour[i][k]);
        rings.push_back(r);
    }
    return rings;
}

}  // namespace

// Zero, a negative time or NaN selects the default length, unlike ticks_of, where they mean tick
// 0. A time of 10 s gives 240 ticks.
std::uint32_t challenge_ticks(double time) {
    if (!(time > 0.0)) return DEFAULT_CHALLENGE_TICKS;
    const double ticks = time * 24.0;
    if (!(ticks < 4294967295.0)) return 4294967295u;
    return static_cast<std::uint32_t>(ticks);
}

std::vector<std::uint32_t> pass_starts(std::string_view text) {
    std::vector<std::uint32_t> out;
    const std::vector<double> seconds = number_list(text);
    // A refused value drops the whole list, not just itself, so no part of a faulty script runs.
    if (const auto refused = kro_formats::text::env_non_finite("KRO_CHAL_PASS", text, seconds)) {
        kro_os::print::err("{}", *refused);
        return out;
    }
    for (double s : seconds) out.push_back(ticks_of(s));
    return out;
}

// Expects four numbers: start second, end second, stick x and stick z. Another count gives no
// script and no message.
std::optional<std::array<double, 4>> stick_script(std::string_view text) {
    const std::vector<double> v = number_list(text);
    if (v.size() != 4) return std::nullopt;
    if (const auto refused = kro_formats::text::env_non_finite("KRO_CHAL_STICK", text, v)) {
        kro_os::print::err("{}", *refused);
        return std::nullopt;
    }
    return std::array<double, 4>{v[0], v[1], v[2], v[3]};
}

// Finds the scripted pass that covers this tick, the latest start winning whatever the list's
// order. With starts 24 and 30, tick 32 gives 30, tick 41 still gives 30 and tick 42 gives none.
std::optional<std::uint32_t> pass_window(const std::vector<std::uint32_t>& starts, std::uint32_t tick) {
    std::optional<std::uint32_t> best;
    for (std::uint32_t s : starts) {
        // The end is summed in 64 bits, because a start near the 32-bit maximum would wrap and its
        // window would never match.
        if (s <= tick && static_cast<std::uint64_t>(tick) < std::uint64_t{s} + PASS_WINDOW && (!best || s >= *best)) best = s;
    }
    return best;
}

std::string event_text(const kro_sim::ChallengeEvent& e) {
    using K = kro_sim::ChallengeEvent::Kind;
    switch (e.kind) {
    case K::CountdownWarning: return fmt::format("CountdownWarning({})", e.value);
    case K::Warning: return "Warning";
    case K::RingGreen: return fmt::format("RingGreen({})", e.value);
    case K::RingFail: return fmt::format("RingFail({})", e.value);
    case K::RingsBorn: return "RingsBorn";
    case K::TargetHit: return fmt::format("TargetHit({})", e.value);
    case K::Pass: return fmt::format("Pass {{ count: {}, outcome: {} }}", e.count, e.outcome);
    case K::Done: return "Done";
    case K::TimedOut: return "TimedOut";
    }
    // Reached only by a kind outside the listed ones.
    return "Done";
}

// Compares only the fields that event_text prints for the kind; other fields are ignored, so
// leftovers in them don't make two events differ.
bool same_event(const kro_sim::ChallengeEvent& a, const kro_sim::ChallengeEvent& b) {
    using K = kro_sim::ChallengeEvent::Kind;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case K::CountdownWarning:
    case K::RingGreen:
    case K::RingFail:
    case K::TargetHit: return a.value == b.value;
    case K::Pass: return a.count == b.count && a.outcome == b.outcome;
    default: return true;
    }
}

bool contains_event(std::span<const kro_sim::ChallengeEvent> events, const kro_sim::ChallengeEvent& e) {
    return std::any_of(events.begin(), events.end(), [&](const kro_sim::ChallengeEvent& x) { return same_event(x, e); });
}

// Returns the median, the 99th percentile and the maximum, sorting the caller's vector in place,
// so its tick order is lost. Indices are cut down, not interpolated: five values give n = 4 and so
// entries 2, 3 and 4. An empty list must return early, as size() - 1 would wrap.
std::array<double, 3> turn_summary(std::vector<double>& turns) {
    if (turns.empty()) return {0.0, 0.0, 0.0};
    std::sort(turns.begin(), turns.end());
    const double n = static_cast<double>(turns.size() - 1);
    return {turns[static_cast<std::size_t>(0.5 * n)], turns[static_cast<std::size_t>(0.99 * n)], turns.back()};
}

void challenge_command(const Args& args, const kro_assets::GameData& data) {
    const std::string desc = args.words.size() > 0 ? args.words[0] : "cpass";
    sim::MatchSpec chosen;
    chosen.stadium = args.stadium.value_or("chal_01");
    chosen.teams = {args.words.size() > 1 ? args.words[1] : "Vorne", args.words.size() > 2 ? args.words[2] : "Quell"};
    chosen.skill = 1;
    chosen.desc = desc;
    kro_sim::World w = sim::new_match_world(chosen, data, 1);
    // The kind is an optional, so this test has to come before it is dereferenced to create the
    // challenge.
    if (!w.challenge_kind) fail_with_text(fmt::format("match/{} is not a challenge", desc));
    // Unless --watch is given, team 0 is marked human and its two state members are cleared before
    // the challenge starts.
    if (!args.watch) {
        w.teams[0].human = true;
        w.teams[0].human_state.reset();
        w.teams[0].state.reset();
    }
    kro_sim::Challenge challenge = kro_sim::Challenge::create(*w.challenge_kind);
    challenge.start(w);

    std::string hoops;
    for (const kro_sim::Hoop& h : w.hoops) hoops += (hoops.empty() ? "" : " ") + pos_text(h.x, h.y, h.z);
    kro_os::print::err("hoops: {}", hoops);

    // The challenge's one load: its scene, lists and the HUD's pictures.
    kro_formats::LoadBudget load("the challenge");
    const kro_formats::LoadBudget::Scope in_load(load);
    std::optional<kro_render::Gpu> gpu;
    std::optional<kro_render::Renderer> renderer;
    std::optional<Arena> arena;
    // The GPU, renderer and arena exist only when a picture is wanted; without --out the run is
    // simulation and text alone. Later code relies on this: the loop tests arena, and the drawing
    // at the end is under the same --out condition.
    if (args.out) {
        auto made = kro_render::Gpu::headless();
        if (!made) fail(made.error());
        // Checked before the scene is loaded and the ticks are run, so an impossible size fails at
        // once.
        check_picture_size(*made, args.size);
        gpu.emplace(std::move(*made));
        renderer.emplace(kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm));
        renderer->replacements = texture_replacements(args);
        renderer->pack_shaders = shared_pack_shaders();
        renderer->look = args.look == kro_settings::Look::Remastered ? kro_render::Look::Remastered
                                                                      : kro_render::Look::Original;
        renderer->settings = stadium_look(chosen.stadium);
        apply_remaster_overrides(renderer->settings);
        const ArenaPlan plan{chosen.stadium, std::string(desc == "cbnb" ? TARGET_CHALLENGE_HOOPS : CHALLENGE_HOOPS),
                             chosen.teams};
        arena.emplace(Arena::build(*gpu, *renderer, data, plan, w));
    }

    const std::uint32_t ticks = challenge_ticks(capped_run_time("challenge", args.time, MAX_RUN_SECONDS, "the challenge"));
    const char* pass_env = std::getenv("KRO_CHAL_PASS");
    const std::vector<std::uint32_t> passes = pass_env ? pass_starts(pass_env) : std::vector<std::uint32_t>{};
    const char* stick_env = std::getenv("KRO_CHAL_STICK");
    const std::optional<std::array<double, 4>> stick = stick_env ? stick_script(stick_env) : std::nullopt;
    std::optional<std::size_t> trace;
    if (const char* t = std::getenv("KRO_CHAL_TRACE")) {
        std::size_t n = 0;
        const std::string_view s(t);
        // The whole value must be a number: "12x" stops before the end and leaves tracing off, as
        // does an empty value.
        if (auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n); ec == std::errc() && end == s.data() + s.size() && !s.empty())
            trace = n;
    }
    // Only the variable's presence counts, so setting it to 0 or to nothing also switches it on.
    // The same goes for the frame log.
    const bool no_keep = std::getenv("KRO_CAM_NOKEEP") != nullptr;
    const bool frame_log = std::getenv("KRO_CAM_FRAME_LOG") != nullptr;

    kro_match::MatchCamera camera;
    std::optional<kro_match::CameraPose> pose, last_pose;
    std::vector<double> turns;
    std::uint64_t measured = 0, out_of_picture = 0;
    float worst = 0.0f;
    std::uint64_t follow_end = 0;

    // The holder is an optional index into the players; both its absence and an index past the end
    // come back as no position.
    auto holder_pos = [&]() -> std::optional<kro_sim::Vec3> {
        if (!w.holder || *w.holder >= w.players.size()) return std::nullopt;
        return w.players[*w.holder].pos;
    };
    auto eye_text = [&] { return pose ? pos_text(pose->eye) : pos_text(0, 0, 0); };
    auto look_text = [&] { return pose ? pos_text(kro_match::add(pose->eye, pose->look)) : pos_text(0, 0, 1); };

    for (std::uint32_t tick = 0; tick < ticks; ++tick) {
        const double t = tick / 24.0;
        // Taken before the challenge steps, so a tick in which the state changes is still played
        // under the old one. Outside Countdown and Running the world stands still, while the
        // challenge and camera go on stepping.
        const kro_sim::ChallengeState phase = challenge.state;
        if (phase == kro_sim::ChallengeState::Countdown || phase == kro_sim::ChallengeState::Running) {
            kro_sim::Team& team = w.teams[0];
            kro_sim::Input input;
            // With no holder, the pass is aimed from the team's active player; an index out of
            // range counts as nobody.
            std::optional<std::size_t> passer = w.holder ? w.holder : team.active;
            if (passer && *passer >= w.players.size()) passer.reset();
            const std::optional<std::uint32_t> window = pass_window(passes, tick);
            // A scripted pass goes before the stick script, which is used only when no pass window
            // is open or there is no passer.
            if (window && passer) {
                const kro_sim::Vec3& from = w.players[*passer].pos;
                const kro_sim::Vec3& ring = challenge.ring_pos[challenge.active_ring];
                const double dx = ring.x - from.x, dz = ring.z - from.z;
                // The floor keeps the division defined when the passer stands right under the
                // ring. Otherwise the stick is a horizontal vector of length 1.
                const double dist = std::max(std::sqrt(dx * dx + dz * dz), 0.000001);
                input.stick = {dx / dist, 0.0, dz / dist};
                // The button is pressed on the first tick and held for four. A pass starting at
                // tick 48 is pressed at 48 and held through 51, while the stick stays on the ring
                // through 59.
                input.action_held = tick < std::uint64_t{*window} + 4;
                input.action_pressed = tick == *window;
                if (tick == *window) {
                    kro_os::print::err("  [{:.2f}] pass towards the green ring at {}", t, pos_text(ring));
                    // For a pass at tick 48 this is 96, so the follow-up lines below come at every
                    // third tick from 48 to 93.
                    follow_end = std::uint64_t{tick} + FOLLOW_UP;
                }
            } else if (stick) {
                // The start second is included and the end second is not; the position is logged
                // four times a second in between.
                const auto& [from_s, to_s, sx, sz] = *stick;
                const bool active = from_s <= t && t < to_s;
                if (active) input.stick = {sx, 0.0, sz};
                if (active && tick % 6 == 0) {
                    kro_os::print::err("  [{:.2f}] stick: holder {} camera eye {} looking {}", t,
                               optional_pos(holder_pos()), eye_text(), look_text());
                }
            }
            team.input = input;
            // A positive count becomes its negative for one step and anything else becomes 0, so 5
            // goes to -5 and then to 0.
            team.boost_hold = team.boost_hold > 0 ? -team.boost_hold : 0;
            w.step();
            if (arena) arena->tick(w, w.tick / 24.0);
        }
        for (const kro_sim::ChallengeEvent& e : challenge.step(w)) {
            kro_os::print::err("  [{:.2f}] {}", t, event_text(e));
        }
        // The index came from the environment, so it is checked against the player list before
        // use.
        if (trace && *trace < w.players.size()) {
            const kro_sim::Player& p = w.players[*trace];
            kro_os::print::err("  trace {:4} pos {} vel {} fwd {} cmd {}", tick, pos_text(p.pos), pos_text(p.vel),
                       pos_text(p.fwd), p.cmd ? 1 : 0);
        }

        kro_match::CameraInput cam_in = kro_match::CameraInput::build(w, 0);
        if (no_keep) {
            cam_in.mate1.reset();
            cam_in.mate2.reset();
        }
        // Kept before the camera steps, so each turn is measured between two neighbouring ticks.
        // The first tick has no earlier pose, which leaves one turn fewer than ticks.
        last_pose = pose;
        pose = camera.step(cam_in);
        if (last_pose) {
            const auto a = kro_match::try_normalise(last_pose->look), b = kro_match::try_normalise(pose->look);
            double turn = 0.0;
            // Rounding can push the dot product of two unit vectors just past 1, where acos gives
            // NaN; the clamp turns that into no turn at all.
            if (a && b) turn = std::acos(std::clamp(static_cast<double>(kro_match::dot(*a, *b)), -1.0, 1.0)) * DEG;
            turns.push_back(turn);
            if (frame_log && turn > 3.5) kro_os::print::err("  [{:.2f}] the view turned {:.1f} degrees", t, turn);
        }
        // The mate furthest from the centre sets the tick's value. With no mates it stays 0 and
        // the tick counts as in the picture.
        float tick_value = 0.0f;
        std::string mates;
        for (const auto& m : {cam_in.mate1, cam_in.mate2}) {
            if (!m) continue;
            const float v = framing_value(*pose, *m);
            tick_value = std::max(tick_value, v);
            mates += fmt::format("{}{:.2f}", mates.empty() ? "" : " ", v);
        }
        ++measured;
        if (tick_value > 1.0f) ++out_of_picture;
        worst = std::max(worst, tick_value);
        if (frame_log) {
            kro_os::print::err("  [{:.2f}] mates at {} of the half frame; holder {}", t, mates, optional_number(w.holder));
        }
        if (tick < follow_end && tick % 3 == 0) {
            kro_os::print::err("  [{:.2f}] holder {} pellock {} camera eye {} looking {}", t, optional_pos(holder_pos()),
                       pos_text(w.ball_pos), eye_text(), look_text());
        }
        // A full status line once a second.
        if (tick % 24 == 0) {
            const auto hp = holder_pos();
            std::string mate_list, opponents;
            for (std::size_t i = 0; i < w.players.size(); ++i) {
                const kro_sim::Player& p = w.players[i];
                // Absent players are left out, and so is the holder, whose position has its own
                // place in the line.
                if (!p.present || (w.holder && *w.holder == i)) continue;
                if (p.team == 0) {
                    double d = 0.0;
                    if (hp) d = std::sqrt((p.pos.x - hp->x) * (p.pos.x - hp->x) + (p.pos.y - hp->y) * (p.pos.y - hp->y) +
                                          (p.pos.z - hp->z) * (p.pos.z - hp->z));
                    mate_list += fmt::format("{}{} {} at {:.1f}", mate_list.empty() ? "" : ", ", kro_sim::name_of(p.role),
                                             pos_text(p.pos), d);
                } else {
                    opponents += fmt::format("{}{} {}", opponents.empty() ? "" : ", ", kro_sim::name_of(p.role), pos_text(p.pos));
                }
            }
            kro_os::print::err("{:5.1f} s {}: holder {} (team {}) pellock {}; mates {}; opponents {}; rings {} {} green {}; camera eye {}"
                       "              looking {}",
                       t, phase_name(challenge.state), hp ? pos_text(*hp) : std::string("none"),
                       w.holder && *w.holder < w.players.size() ? fmt::format("{}", w.players[*w.holder].team) : std::string("-"),
                       pos_text(w.ball_pos), mate_list, opponents, pos_text(challenge.ring_pos[0]), pos_text(challenge.ring_pos[1]),
                       challenge.active_ring, eye_text(), look_text());
            // The end is tested only on these whole seconds, so a challenge decided at tick 50
            // runs on to tick 72, and its final state is still printed in a status line.
            if (challenge.state == kro_sim::ChallengeState::Complete || challenge.state == kro_sim::ChallengeState::Failed) break;
        }
    }

    kro_os::print::err("{}: {} passes, {:.1f} s", phase_name(challenge.state), challenge.count, challenge.elapsed_secs());
    kro_os::print::err("mates out of the picture {} of {} ticks (worst {:.2f} of the half frame)", out_of_picture, measured,
               worst);
    const auto [median, p99, most] = turn_summary(turns);
    kro_os::print::err("the view turned {:.2f} degrees a tick at the median, {:.2f} at 99%, {:.2f} at most", median, p99,
               most);

    if (args.out) {
        // The same lower limit of 1 that check_picture_size applied, so the size drawn is the size
        // checked.
        const std::uint32_t width = std::max(args.size.width, 1u), height = std::max(args.size.height, 1u);
        const std::vector<ChallengeRing> markers = challenge.kind == 1 ? ring_markers(challenge) : std::vector<ChallengeRing>{};
        // There is no pose only if the loop ran no tick, as challenge_ticks gives for 0.01 s
        // (0.24, cut to 0). The arena's own camera is then used, and the rings must be handed over
        // before the frame is prepared.
        if (!pose) arena->rings = markers;
        const double at = w.tick / 24.0;
        FrameCamera camera = arena->prepare_frame(*renderer, *gpu, w, 1.0, at);
        if (pose) {
            // The match camera of the last tick, its picture a little narrower.
            camera = FrameCamera{};
            camera.eye = pose->eye;
            camera.target = kro_match::add(pose->eye, pose->look);
            camera.up = pose->up;
            // The vertical field in radians, three quarters of the pose's as in framing_value: 60
            // degrees become 45, or about 0.785.
            camera.fov = 0.75f * pose->fov / static_cast<float>(DEG);
            // The rings face the camera the frame is seen from.
            const FxCamera view{camera.eye, camera.target, camera.up};
            // The ring quads are added to the arena's list after the frame is prepared and before
            // it is drawn.
            for (const ChallengeRing& r : markers) arena->fx.ring_quads(arena->quads, view, r.position, r.scale, r.colour);
        }
        const kro_render::OverlayTarget target = kro_render::OverlayTarget::create(gpu->device(), width, height);
        const kro_render::TextureView depth = kro_render::depth_view(gpu->device(), width, height);
        arena->draw(*gpu, *renderer, target.view.get(), depth.get(), width, height, w, camera.camera(), 1.0);
        auto pixels = target.read(*gpu);
        if (!pixels) fail(pixels.error());
        // Checked after the read-back and before saving, so a fault reported by the GPU ends the
        // run without writing a picture.
        if (const auto fault = gpu->fault()) fail_with_text(*fault);
        save_png(*args.out, width, height, std::move(*pixels));
        kro_os::print::err("wrote {}", args.out->string());
    }
}

}  // namespace kro_game
