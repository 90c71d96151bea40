// The play command: the common start, the match's world, the headless run
// and the window.

#include "kro_game/commands/play.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_game/match/arena.hpp"
#include "kro_game/sound/commentary.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/picture_size.hpp"
#include "kro_game/base/png.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/match/hud.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_game/window/match_window.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_game/sound/match_sound.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_sim/human_side.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/overlay.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Sets up a match from two team names and a stadium, then either hands it to the window or, when
// an output path is given, runs it without a window and saves its last picture. Both paths build
// their world with play_world. The headless one steps it in run_headless_ticks, where
// ArenaFollower lets the drawn arena see each simulated tick, and then draws arena, fade and HUD
// in that order. World time is 24 ticks to the second.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

// ---- the command

kro_sim::World play_world(const PlaySetup& setup, const kro_assets::GameData& data, bool seeker_game) {
    // The last argument is the same constant on each call, so the command line has no say in it.
    // The power bars are primed last, on the finished world, and just when a Seeker game is asked
    // for.
    kro_sim::World world = sim::new_match_world(setup.match, data, 1);
    world.power_bar.unlocked = {true, true, true, false};
    if (seeker_game) kro_sim::prime_power_bars(world);
    return world;
}

// Runs n passes, not n world steps: while the fade holds, the world and its follower stand still,
// but the fade still advances, which is what lets it come to its end. The match time is taken from
// the world's own tick, so tick 48 gives 2.0 s.
void run_headless_ticks(PlayMatch& match, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!match.fade.holds()) {
            match.world.step();
            match.match_time = match.world.tick / 24.0;
            if (match.follower != nullptr) match.follower->tick(match.world, match.match_time);
        }
        match.fade.advance(match.world);
    }
}

namespace {

// Holds a reference to the arena and does not own it, so the arena has to outlive the follower.
class ArenaFollower final : public MatchFollower {
public:
    explicit ArenaFollower(Arena& a) : arena(a) {}
    void tick(const kro_sim::World& world, double t) override { arena.tick(world, t); }
    Arena& arena;
};

void play_headless(const Args& args, const kro_assets::GameData& data, PlaySetup setup, bool seeker_game) {
    const std::uint32_t n = headless_ticks(capped_run_time("play", args.time, MAX_RUN_SECONDS, "the match"));
    kro_sim::World world = play_world(setup, data, seeker_game);
    // The world is built from the setup one line earlier because the setup is moved away here;
    // from now on it is read through m.setup.
    PlayMatch m(std::move(world), std::move(setup));
    if (env_set("KRO_TWO_PLAYERS")) {
        make_human(m.world, 0);
        make_human(m.world, 1);
    }
    // The match's one load: its scene, lists and the HUD's pictures.
    kro_formats::LoadBudget load("the match");
    const kro_formats::LoadBudget::Scope in_match(load);
    auto gpu = kro_render::Gpu::headless();
    if (!gpu) fail(gpu.error());
    check_picture_size(*gpu, args.size);
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm);
    renderer.replacements = texture_replacements(args);
    renderer.pack_shaders = shared_pack_shaders();
    renderer.look = m.setup.remastered ? kro_render::Look::Remastered : kro_render::Look::Original;
    renderer.settings = stadium_look(m.setup.match.stadium);
    apply_remaster_overrides(renderer.settings);
    const ArenaPlan arena_setup{m.setup.match.stadium, m.setup.hoops, m.setup.match.teams};
    Arena arena = Arena::build(*gpu, renderer, data, arena_setup, m.world);
    ArenaFollower follower(arena);
    // The match keeps a plain pointer to this local. It must be set before the ticks run, or the
    // arena would miss them.
    m.follower = &follower;
    run_headless_ticks(m, n);

    // A width or height of 0 is raised to 1, so the targets, the overlay's span and the saved
    // picture share one size that is never empty.
    const std::uint32_t w = std::max(args.size.width, 1u), h = std::max(args.size.height, 1u);
    const FrameCamera cam = arena.prepare_frame(renderer, *gpu, m.world, 1.0, n / 24.0);
    const kro_render::OverlayTarget target = kro_render::OverlayTarget::create(gpu->device(), w, h);
    const kro_render::TextureView depth = kro_render::depth_view(gpu->device(), w, h);
    arena.draw(*gpu, renderer, target.view.get(), depth.get(), w, h, m.world, cam.camera(), 1.0);
    kro_render::Overlay overlay = kro_render::Overlay::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm);
    overlay.set_white(*gpu, 0);
    overlay.set_span(*gpu, {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)});
    // The fade's black quad, then the HUD faded by the same amount.
    std::vector<kro_render::OverlayQuad> quads = fade_quads(m.fade, overlay.span());
    MatchHud hud;
    HudInputs inputs;
    inputs.teams = m.setup.match.teams;
    std::vector<kro_render::OverlayQuad> hud_quads = hud.draw(overlay, *gpu, data, m.world, inputs, w, h, overlay.span());
    fade_hud(hud_quads, m.fade);
    quads.insert(quads.end(), hud_quads.begin(), hud_quads.end());
    if (!quads.empty()) overlay.draw(*gpu, target.view.get(), std::nullopt, quads);
    // A failed read ends the run here, before the output file is touched.
    auto pixels = target.read(*gpu);
    if (!pixels) fail(pixels.error());
    // A picture drawn on a faulty device is not written.
    if (const auto fault = gpu->fault()) fail_with_text(*fault);
    save_png(*args.out, w, h, std::move(*pixels));
    kro_os::print::err("{}; wrote {}", match_title(m.setup, m.world), args.out->string());
}

}  // namespace

// Takes two team names or none; a single word or three of them end in the usage message. Without
// names it is England against France, and the stadium falls back to england on its own, whatever
// the teams are.
void play_command(const Args& args, const kro_assets::GameData& data) {
    std::string word0 = "England", word1 = "France";
    if (args.words.size() == 2) {
        word0 = args.words[0];
        word1 = args.words[1];
    } else if (!args.words.empty()) {
        usage_exit("play: wants two teams or none");
    }
    auto [team0, team1] = play_team_folders(word0, word1, data);
    std::string stadium = args.stadium.value_or("england");
    PlaySetup setup = PlaySetup::create(args, std::move(team0), std::move(team1), std::move(stadium));
    kro_os::print::err("{} against {} at {}", setup.match.teams[0], setup.match.teams[1], setup.match.stadium);

    const bool seeker_game = env_set("KRO_SEEKER_GAME");
    if (!args.out) {
        // A statement of its own, since the setup is moved in the call below and the world must be
        // built from it first. Side 0 gets a human unless the match is just watched.
        kro_sim::World world = play_world(setup, data, seeker_game);
        if (!args.watch) make_human(world, 0);
        run_match_window(args, data, std::move(setup), std::move(world));
        return;
    }
    play_headless(args, data, std::move(setup), seeker_game);
}

}  // namespace kro_game
