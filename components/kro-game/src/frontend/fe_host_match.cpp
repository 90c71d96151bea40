// The host's front-end match: the arena built for the match's request, its
// look and light probes, and the match view (the arena, its HUD with the
// challenge's markers, and the fade) under the frame's screen.

#include <cmath>

#include "kro_formats/load_budget.hpp"
#include "kro_game/frontend/fe_host.hpp"

namespace kro_game {

// Builds only when there is no arena or the request has changed; a call with the same request
// keeps the arena and goes straight on to the look's updates below. draw_match reads arena_
// directly, so this has to run before it.
void FeHost::prepare_arena(const kro_render::Gpu& gpu, const FeMatchView& match) {
    renderer_->look = remastered ? kro_render::Look::Remastered : kro_render::Look::Original;
    const fematch::MatchSpec& request = *match.request;
    if (!arena_ || arena_request_ != request) {
        if (remastered) {
            match_look_.emplace(stadium_look(request.stadium), LookWatch::create(request.stadium, clock));
            renderer_->settings = match_look_->first;
            apply_remaster_overrides(renderer_->settings);
            renderer_has_match_look_ = true;
        }
        // The old arena goes before the new one is built, so the two don't exist at once, and a
        // build that throws leaves arena_ empty for the next call to try again.
        arena_.reset();
        // The match's one load (a challenge's named as the command line
        // names it), which its HUD draws its pictures from later too; the arena bakes its
        // probes itself under the remastered look.
        hud_ = std::make_unique<MatchHud>();
        // The HUD keeps a plain pointer to this budget, so the budget must outlive it. The old HUD
        // has already been replaced by now, so its pointer is gone before its budget is freed.
        match_load_ = std::make_unique<kro_formats::LoadBudget>(match.challenge != nullptr ? "the challenge" : "the match");
        hud_->budget = match_load_.get();
        const kro_formats::LoadBudget::Scope in_match(*match_load_);
        arena_.emplace(Arena::build(gpu, *renderer_, *data_, ArenaPlan{request.stadium, request.hoops, request.teams},
                                    *match.world));
        ++arena_builds_;
        arena_request_ = request;
        // The build has seen to this stadium's probes, so recording it here keeps the check below
        // from baking them a second time.
        baked_stadium_ = request.stadium;
    }
    if (!match_look_) return;
    bool changed = false;
    if (auto next = match_look_->second.poll()) {
        match_look_->first = std::move(*next);
        renderer_->settings = match_look_->first;
        // Assigning the look replaces the settings whole, so the overrides have to be applied
        // again after it.
        apply_remaster_overrides(renderer_->settings);
        renderer_has_match_look_ = true;
        changed = true;
    }
    if (remastered && (changed || baked_stadium_ != request.stadium)) {
        arena_->bake_lighting(gpu, *renderer_, *match.world);
        ++bakes_;
        baked_stadium_ = request.stadium;
    }
}

void FeHost::tick_arena(const kro_sim::World& world, double t) {
    if (arena_) arena_->tick(world, t);
}

void FeHost::drop_arena() {
    arena_.reset();
    arena_request_.reset();
}

std::size_t FeHost::draw_match(const kro_render::Gpu& gpu, const FeTarget& target, const FeMatchView& match,
                               const std::array<float, 4>& span, std::vector<kro_render::OverlayQuad>& quads) {
    Arena& arena = *arena_;
    const kro_sim::World& world = *match.world;
    arena.rings = fe::challenge_markers(match.challenge);
    const FrameCamera frame_camera = arena.prepare_frame(*renderer_, gpu, world, match.factor, match.time);
    // Without a heading, camera_dir keeps its last direction.
    if (const auto heading = fe::match_heading(frame_camera, arena.cameras.main_look)) camera_dir = *heading;
    const kro_render::Camera camera = frame_camera.camera();
    arena.draw(gpu, *renderer_, target.colour, target.depth, target.width, target.height, world, camera,
               match.factor);

    // A height of 0 counts as 1, which keeps the division defined.
    const float aspect = static_cast<float>(target.width) / static_cast<float>(std::max<std::uint32_t>(target.height, 1));
    HudInputs inputs;
    inputs.teams = match.request->teams;
    inputs.rings = fe::target_markers(match.challenge, camera.view_proj(aspect), fe::camera_right(camera));
    inputs.challenge = match.challenge;
    inputs.results = match.pass_outcomes;
    std::vector<kro_render::OverlayQuad> hud =
        hud_->draw(*overlay_, gpu, *data_, world, inputs, target.width, target.height, span);
    fe::apply_hud_opacity(hud, match.hud_opacity);

    std::vector<kro_render::OverlayQuad> all;
    all.reserve(1 + hud.size() + quads.size());
    // The fade heads the list, ahead of the HUD and the screen's quads, so that it darkens the
    // arena and not them. Above 1 it is cut to 1; at 0 no quad is added.
    if (match.fade > 0.0f) all.push_back(fe::span_quad(span, {0, 0, 0, std::min(match.fade, 1.0f)}, fe::MODE_ALPHA));
    all.insert(all.end(), hud.begin(), hud.end());
    all.insert(all.end(), quads.begin(), quads.end());
    overlay_->draw(gpu, target.overlay, std::nullopt, all);
    return all.size();
}

}  // namespace kro_game
