/*
 * Owns the front end's renderer, overlay and text layer and draws its frames with them. draw first
 * has build_screen make the 2D quads, then picks one 3D scene: a running cutscene, else a match
 * with its arena, else the menu's stadium and objects. For cutscenes and menus the quads are drawn
 * afterwards, and that overlay pass clears its target itself if no 3D picture was rendered. The
 * stadium, flags and cutscene are kept between frames and loaded when a frame needs them or
 * play_cutscene asks.
 */
#include "kro_formats/load_budget.hpp"
#include "kro_game/frontend/fe_host.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "match/cutscene_text.hpp"
#include "kro_render/overlay_keys.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Reads the word's bits as a float without converting its value: 0x3F800000 gives 1.0. Some words
// give infinity or NaN, which fe_camera has to expect.
float word_float(std::uint32_t w) { return std::bit_cast<float>(w); }

bool finite(const kro_render::Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Such a scene counts as having no lighting of its own, and draw then leaves the renderer's lights
// or uses the stadium's. Only the ambient and the light directions are looked at; with no lights
// at all, the ambient decides alone.
bool all_zero(const FeScene& scene) {
    const auto zero = [](const kro_render::Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; };
    return zero(scene.ambient) &&
           std::all_of(scene.lights.begin(), scene.lights.end(), [&](const auto& l) { return zero(l.direction); });
}

// reload_flags compares this count with the one its loaded flags carry, so a difference is what
// asks for a reload.
std::size_t flag_requests(const kro_plix::FrontEnd& fe) {
    return static_cast<std::size_t>(fe.host_commands.count(kro_plix::HostCommand::Kind::RefreshWavyFlags));
}

}  // namespace

// Each vector takes three words of a group of four, so words 3, 7 and 11 are passed over. Nothing
// is checked here; fe_camera does that.
FeView fe_view(const kro_plix::CameraView& w) {
    FeView v;
    v.eye = {word_float(w[0]), word_float(w[1]), word_float(w[2])};
    v.up = {word_float(w[4]), word_float(w[5]), word_float(w[6])};
    v.dir = {word_float(w[8]), word_float(w[9]), word_float(w[10])};
    v.fov_y = word_float(w[15]);
    v.near = word_float(w[16]);
    v.far = word_float(w[17]);
    return v;
}

kro_render::Camera fe_camera(const FeView& view, std::optional<float> least_far) {
    kro_render::Camera c;
    // Values from the scripts that would give no picture are neutralised.
    c.eye = finite(view.eye) ? view.eye : kro_render::Vec3{};
    // A direction that is not finite becomes a look along positive z.
    const kro_render::Vec3 dir = finite(view.dir) ? view.dir : kro_render::Vec3{0, 0, 1};
    c.target = {c.eye[0] + dir[0], c.eye[1] + dir[1], c.eye[2] + dir[2]};
    // A zero direction would put the target on the eye and leave the camera nothing to look along.
    if (c.target == c.eye) c.target[2] += 1.0f;
    c.up = finite(view.up) && view.up != kro_render::Vec3{} ? view.up : kro_render::Vec3{0, 1, 0};
    // The angle is in degrees and must lie strictly between 0 and 180, else 45 is used. The next
    // line turns it into radians, so 45 becomes about 0.785.
    const float fov = std::isfinite(view.fov_y) && view.fov_y > 0.0f && view.fov_y < 180.0f ? view.fov_y : 45.0f;
    c.fovy = fov * 0.017453292f;
    c.near = std::isfinite(view.near) && view.near > 0.0f ? view.near : 1.0f;
    // The far plane must lie beyond the near one. The fallback keeps that true for a large near
    // value too: near 6000 gives 12000, while near 1 gives 10000.
    c.far = std::isfinite(view.far) && view.far > c.near ? view.far : std::max(10000.0f, c.near * 2.0f);
    // The least value can only push the far plane out, never pull it in.
    if (least_far && std::isfinite(*least_far)) c.far = std::max(c.far, *least_far);
    return c;
}

// Passes the picture to the overlay with the error turned into text. Only successful uploads are
// counted; FeHost adds the adapter's count to its own total after using it.
std::expected<void, std::string> OverlayAdapter::set_texture(std::uint64_t key, std::uint32_t width,
                                                             std::uint32_t height, std::span<const std::uint8_t> rgba,
                                                             std::string_view name) {
    auto done = overlay_.set_texture(gpu_, key, width, height, rgba, name);
    if (!done) return std::unexpected(done.error().to_string());
    ++uploads_;
    return {};
}

std::expected<void, std::string> OverlayAdapter::set_texture_mips(std::uint64_t key, std::uint32_t width,
                                                                  std::uint32_t height,
                                                                  std::span<const std::vector<std::uint8_t>> levels,
                                                                  std::string_view name) {
    auto done = overlay_.set_texture_mips(gpu_, key, width, height, levels, name);
    if (!done) return std::unexpected(done.error().to_string());
    ++uploads_;
    return {};
}

FeHost FeHost::create(const kro_render::Gpu& gpu, WGPUTextureFormat format, const kro_assets::GameData& data) {
    FeHost h;
    // Only the address is kept, so the game data must outlive the host.
    h.data_ = &data;
    h.overlay_ = std::make_unique<kro_render::Overlay>(kro_render::Overlay::create(gpu.device(), gpu.queue(), format));
    // One white pixel under the key that span_quad uses, so that its quads show their vertex
    // colour unchanged.
    static constexpr std::uint8_t WHITE[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    (void)h.overlay_->set_texture(gpu, kro_render::FE_KEY_WHITE, 1, 1, WHITE);
    h.renderer_ =
        std::make_unique<kro_render::Renderer>(kro_render::Renderer::create(gpu.device(), gpu.queue(), format));
    h.renderer_->pack_shaders = shared_pack_shaders();
    h.text_ = std::make_unique<kro_text::TextLayer>();
    return h;
}

// Uploads a picture outside a frame's drawing, but with the same ScreenState as draw, so a failure
// told here is not told again there.
std::pair<bool, std::optional<float>> FeHost::texture(const kro_render::Gpu& gpu, fe::FrameSources& sources,
                                                      std::string_view name, std::uint64_t key) {
    OverlayAdapter sink(gpu, *overlay_);
    auto out = fe::upload_image(sources, sink, name, key, screen_);
    uploads_ += sink.uploads();
    return out;
}

std::size_t FeHost::draw(const kro_render::Gpu& gpu, const FeTarget& target, const kro_plix::ScreenFrame& frame,
                         const kro_plix::FrontEnd& fe, kro_frontend::Disc& disc, const FeFrameInputs& inputs) {
    fe::DiscSources sources(disc, fe);
    return draw(gpu, target, frame, fe, sources, &disc, inputs);
}

// Appends pointers into the host's own containers. They hold only until those are reloaded, so
// loading must be finished before the list is gathered.
void FeHost::stadium_models(std::vector<const kro_render::GpuModel*>& out, bool hoops) const {
    if (stadium_)
        for (const auto& m : *stadium_) out.push_back(&m);
    for (const auto& m : extra_models_) out.push_back(&m);
    if (hoops)
        for (const auto& m : hoops_) out.push_back(&m);
    if (flags_ && flags_->shown)
        for (const auto& [slot, m] : flags_->loaded.set.drawn) out.push_back(&m);
}

// Brings flag meshes and animated textures to the given time. It changes the models in place, so
// it has to run before they are rendered.
void FeHost::animate_stadium(const kro_render::Gpu& gpu, double time) {
    if (flags_)
        for (const auto& [slot, m] : flags_->loaded.set.drawn)
            m.refresh_mesh(gpu.queue(), 0, flags_->loaded.set.flags.mesh(slot, time));
    renderer_->set_time(static_cast<float>(time));
    if (stadium_)
        for (auto& m : *stadium_) m.animate_textures(gpu, static_cast<float>(time));
    for (auto& m : hoops_) m.animate_textures(gpu, static_cast<float>(time));
}

void FeHost::reload_flags(const kro_render::Gpu& gpu, const kro_plix::FrontEnd& fe, const kro_frontend::Disc* disc,
                          FlagContext context) {
    // Without a pack stadium the flags are on; with one, its own setting decides.
    const bool on = !pack_stadium_ || pack_stadium_->flags;
    const std::uint64_t requests = flag_requests(fe);
    // Flags loaded at a count of 2 stay for every frame that still counts 2; a count of 3 loads
    // them once more.
    if (!on || (flags_ && flags_->loaded.requests == requests)) return;
    const auto folders = [&](FlagSource source) -> std::vector<std::string> {
        // Only the stadium source has folders to offer, and only when there is a disc to ask.
        if (source != FlagSource::Stadium || disc == nullptr) return {};
        return disc->stadium_folders();
    };
    // The flags are a load of their own.
    kro_formats::LoadBudget load("the front end's flags");
    const kro_formats::LoadBudget::Scope in_load(load);
    flags_ = FeFlags{load_wavy_flags(gpu, *renderer_, *data_, folders, context, requests), true};
}

std::size_t FeHost::draw(const kro_render::Gpu& gpu, const FeTarget& target, const kro_plix::ScreenFrame& frame,
                         const kro_plix::FrontEnd& fe, fe::FrameSources& sources, const kro_frontend::Disc* disc,
                         const FeFrameInputs& inputs) {
    // The adapter lives for this call alone, so its upload count is added to the host's right
    // after the quads are built.
    OverlayAdapter sink(gpu, *overlay_);
    fe::Screen screen = fe::build_screen(frame, target.width, target.height, sources, sink, *text_, screen_);
    uploads_ += sink.uploads();
    overlay_->set_span(gpu, screen.span);
    std::vector<kro_render::OverlayQuad>& quads = screen.quads;
    constexpr std::array<double, 4> CLEAR{0.0, 0.0, 0.0, 0.0};
    // Ends a frame by drawing the quads. Pass true when no 3D picture was rendered, so that the
    // overlay clears to transparent first; false keeps the picture under the quads.
    const auto finish = [&](bool clear) {
        overlay_->draw(gpu, target.overlay, clear ? std::optional(CLEAR) : std::nullopt, quads);
        return quads.size();
    };

    // A match view without both its world and its request is treated as no match at all.
    const FeMatchView* match = inputs.match != nullptr && inputs.match->world != nullptr &&
                                       inputs.match->request != nullptr
                                   ? inputs.match
                                   : nullptr;
    if (match == nullptr) {
        // A cutscene without a match plays over the stadium, which is built here once if none is
        // held yet.
        if (cutscene_ && !stadium_) build_stadium(gpu, disc);
        refresh_stadium_lighting(gpu);
    } else {
        // Runs for a cutscene as well, since its actors may stand in the match's arena.
        prepare_arena(gpu, *match);
    }
    const std::optional<float> pack_far = pack_stadium_ ? std::optional(pack_stadium_->far) : std::nullopt;

    if (cutscene_) {
        FeCutscene& c = *cutscene_;
        // The clock starts at the first drawn frame and not at loading, so that frame shows the
        // scene at 0 seconds.
        if (!c.start) c.start = inputs.time;
        c.elapsed = inputs.time - *c.start;
        auto camera = c.scene.pose(gpu, *renderer_, c.elapsed, cutscene_base_);
        if (camera) {
            std::vector<const kro_render::GpuModel*> models;
            if (match != nullptr && arena_) {
                if (std::isfinite(arena_->far)) camera->far = std::max(camera->far, arena_->far);
                // A CROWDBOX entry that is missing or not a number counts as zero, which passes
                // false.
                const auto word = c.scene.block.get("CROWDBOX");
                const auto box = word ? cutscene::text::number(*word) : std::nullopt;
                models = arena_->advance_scenery(*renderer_, gpu, inputs.time, box && *box != 0.0);
            } else {
                animate_stadium(gpu, inputs.time);
                stadium_models(models, true);
            }
            for (const auto& a : c.scene.actors) models.push_back(&a.model);
            renderer_->render(gpu, target.colour, target.depth, target.width, target.height, models, *camera);
        }
        // A full fade of 1 becomes an alpha of 0.5 on the black quad.
        const float fade = static_cast<float>(c.scene.fade_at(c.elapsed) * 0.5);
        // Put at the head of the list and in layer 0, so the screen's own quads come after the
        // fade. It is added even when the scene gives no camera.
        quads.insert(quads.begin(), fe::span_quad(screen.span, {0, 0, 0, fade}, fe::MODE_ALPHA));
        return finish(!camera);
    }

    // When no arena could be prepared, the match falls through to the menu view below.
    if (match != nullptr && arena_) return draw_match(gpu, target, *match, screen.span, quads);

    // The menu view: the frame's own camera words, else its camera object's.
    std::optional<FeView> view;
    if (frame.camera)
        view = fe_view(*frame.camera);
    else if (frame.camera_object && *frame.camera_object < fe.objects.size())
        view = fe_view(fe.camera_view(static_cast<std::size_t>(*frame.camera_object)));
    if (!view) return finish(true);
    // The stadium shows only if the scene asks for it and the disc reports its front-end stadium
    // as loaded; without a disc it cannot.
    const bool shown = inputs.scene.stadium.value_or(false) && disc != nullptr && disc->fe_stadium_loaded();
    if (shown && !stadium_) build_stadium(gpu, disc);
    // The screen's own 3D objects, kept in step every frame.
    const fe3d::Resources resources = disc != nullptr ? fe3d::disc_resources(*disc, *data_) : fe3d::Resources{};
    // These pointers lead into models3d_, which the next sync may change, so they are used within
    // this frame only.
    const std::vector<const kro_render::GpuModel*> objects =
        fe3d::sync_models(models3d_, gpu, *renderer_, *data_, resources, frame, fe);
    if (!shown && objects.empty()) return finish(true);
    if (!shown) {
        // An unlit scene keeps whatever lights the renderer already has.
        if (!all_zero(inputs.scene)) {
            renderer_->lights = inputs.scene.lights;
            renderer_->ambient = inputs.scene.ambient;
        }
        renderer_->render(gpu, target.colour, target.depth, target.width, target.height, objects,
                          fe_camera(*view, pack_far));
        return finish(false);
    }
    refresh_stadium_lighting(gpu);
    // The scene's own lights come before the stadium's, which are used only when the scene sets
    // none.
    if (all_zero(inputs.scene)) {
        if (stadium_lights_) set_stadium_lights(*renderer_, *stadium_lights_);
    } else {
        renderer_->lights = inputs.scene.lights;
        renderer_->ambient = inputs.scene.ambient;
    }
    // Must come before the animation, which refreshes the flag meshes, and before stadium_models,
    // which takes pointers to them: a reload replaces the whole set.
    reload_flags(gpu, fe, disc, inputs.flag_context);
    animate_stadium(gpu, inputs.time);
    std::vector<const kro_render::GpuModel*> models;
    stadium_models(models, inputs.scene.hoops);
    models.insert(models.end(), objects.begin(), objects.end());
    renderer_->render(gpu, target.colour, target.depth, target.width, target.height, models,
                      fe_camera(*view, pack_far));
    return finish(false);
}

void FeHost::draw_movie(const kro_render::Gpu& gpu, const FeTarget& target,
                        std::optional<std::array<std::uint32_t, 2>> movie_size,
                        const std::optional<MoviePicture>& picture) {
    // A movie is measured against the whole target, not the screen's view rectangle; the next draw
    // sets its own span again.
    overlay_->set_span(gpu, {0.0f, 0.0f, 512.0f, 512.0f});
    // Without a new picture, the one uploaded earlier under the same key is drawn again.
    if (picture) {
        auto done = picture->bgra ? overlay_->set_texture_bgra(gpu, kro_render::FE_KEY_MOVIE, picture->width,
                                                               picture->height, picture->pixels)
                                  : overlay_->set_texture(gpu, kro_render::FE_KEY_MOVIE, picture->width,
                                                          picture->height, picture->pixels);
        if (done)
            ++uploads_;
        else
            kro_os::print::err("movie picture: {}", done.error().to_string());
    }
    // With no movie size both margins stay 0 and the picture is stretched over the target.
    float dx = 0.0f, dy = 0.0f;
    if (movie_size) {
        const float mw = static_cast<float>(std::max<std::uint32_t>((*movie_size)[0], 1));
        const float mh = static_cast<float>(std::max<std::uint32_t>((*movie_size)[1], 1));
        const float tw = static_cast<float>(std::max<std::uint32_t>(target.width, 1));
        const float th = static_cast<float>(std::max<std::uint32_t>(target.height, 1));
        const float a = tw / mw, b = th / mh;
        // The smaller ratio fits the whole movie inside the target. For 640 by 480 on 1920 by 1080
        // the ratios are 3 and 2.25, so the picture is 1440 pixels wide, dx is (1 - 0.75) * 256 =
        // 64 and dy is 0.
        const float s = std::isnan(a) ? b : std::min(a, b);
        dx = (1.0f - s * mw / tw) * 256.0f;
        dy = (1.0f - s * mh / th) * 256.0f;
    }
    kro_render::OverlayQuad q;
    const std::array<std::array<float, 4>, 4> at = {
        {{dx, 512.0f - dy, 0, 1}, {512.0f - dx, 512.0f - dy, 1, 1}, {dx, dy, 0, 0}, {512.0f - dx, dy, 1, 0}}};
    // Full intensity, and opaque: the picture's own alpha is kept.
    for (std::size_t k = 0; k < 4; ++k)
        q.corners[k] = kro_render::OverlayVertex{at[k][0], at[k][1], at[k][2], at[k][3], 0.5f, 0.5f, 0.5f, 1.0f};
    q.key = kro_render::FE_KEY_MOVIE;
    q.layer = 0;
    q.blend = fe::MODE_COPY;
    overlay_->draw(gpu, target.overlay, std::array<double, 4>{0.0, 0.0, 0.0, 1.0}, std::span(&q, 1));
}

// Loads a cutscene and makes it the one draw shows. If loading fails it returns false before
// touching the stored state, so a cutscene already there stays.
bool FeHost::play_cutscene(const kro_render::Gpu& gpu, std::string_view name, const cutscene::TeamPair& teams,
                           const cutscene::CutsceneCast& cast, const cutscene::CutscenePlacement& placement) {
    // The actors are a scene of their own over the stadium or the arena behind them.
    kro_assets::DrawWork scene = scene_draw_work();
    auto loaded = cutscene::Cutscene::load(gpu, *renderer_, *data_, name, teams, cast, scene);
    if (!loaded) {
        kro_os::print::err("cutscene {}: {}", name, loaded.error().to_string());
        return false;
    }
    for (const std::string& note : loaded->notes) kro_os::print::err("  note: {}", note);
    for (const std::string& note : loaded->refused) kro_os::print::err("  note: {}", note);
    double length = loaded->length;
    // Slow motion lengthens only the time told below. A rate of 0.5 from second 2 to second 4 adds
    // (2 - 1) * 2 = 2 seconds; a stretch that runs past the scene's end is cut there, and one that
    // starts after it adds nothing.
    for (const cutscene::SlowMotion& s : loaded->slow_motion)
        length += (1.0 / s.rate - 1.0) * std::max(std::min(s.end, loaded->length) - s.start, 0.0);
    kro_os::print::err("cutscene {}: {:.1f} s", name, length);
    // Has to be worked out before the scene is moved from a few lines below.
    cutscene_base_ = loaded->base_matrix(placement);
    cutscene_.reset();
    // The empty start time tells draw to begin the clock at its next frame.
    cutscene_ = FeCutscene{std::move(*loaded), std::nullopt, 0.0, -1.0};
    return true;
}

}  // namespace kro_game
