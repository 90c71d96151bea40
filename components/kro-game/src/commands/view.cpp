/*
 * Loads models with an optional animation and shows them posed, either as a single PNG or through
 * the state of an interactive viewer. load_models() gathers the models, picks the first skinned
 * one as the one to animate and decodes the clips for it. shot_command() uploads the models, calls
 * pose(), frames the camera and saves the picture. ViewApp holds what a viewer changes over time:
 * the clip, the pause state, and the yaw, pitch and zoom in the units that frame_camera() takes.
 */
#include "kro_formats/load_budget.hpp"
#include "kro_game/commands/view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_assets/anim.hpp"
#include "kro_assets/glb.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/sfa.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/picture_size.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/png.hpp"
#include "kro_game/commands/play.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

bool ends_with_glb(std::string_view word) { return kro_formats::text::unicode_lower(word).ends_with(".glb"); }

// The word's ending chooses the source: a .glb file is imported as an edited model, with its
// mismatches printed but not fatal, and anything else is loaded by name from the game data. A
// failed load ends the command on either path.
kro_assets::Model load_view_model(const kro_assets::GameData& data, const kro_assets::TextureLibrary& library,
                                  const Args& args, const std::string& word) {
    if (ends_with_glb(word)) {
        auto imported = kro_assets::import_glb_skinned(data, library, word, args.skeleton, args.tex_from,
                                                       args.embedded_textures);
        // The import's error names the file already.
        if (!imported) fail_with_text(imported.error().to_string());
        kro_os::print::err("{}: edited model; heaviest-joint skinning ({}/{} vertices have blended weights)", word,
                   imported->blended_vertices, imported->vertex_count);
        for (const auto& [name, width, height] : imported->file_textures)
            kro_os::print::err("  texture from the file: {} ({}x{})", name, width, height);
        if (!imported->untextured.empty())
            kro_os::print::err("  skipped (no game texture by that name): {}", fmt::join(imported->untextured, ", "));
        if (!imported->unmatched_joints.empty())
            kro_os::print::err("  joints with no bone of that name: {}", fmt::join(imported->unmatched_joints, ", "));
        return std::move(imported->model);
    }
    auto model = kro_assets::load_model(data, library, word);
    // The game-data error names the model already.
    if (!model) fail_with_text(model.error().to_string());
    return std::move(*model);
}

// The animations of an edited file as clips of the skinned model's skeleton.
std::vector<kro_anim::Clip> edited_clips(const std::string& path, const kro_formats::Skl& skeleton) {
    auto animations = kro_assets::import_glb_animations(path, skeleton.bones);
    if (!animations) fail_with_text(animations.error().to_string());
    std::vector<kro_anim::Clip> clips;
    for (kro_assets::GlbAnimation& a : *animations) {
        kro_anim::Clip clip;
        clip.name = std::move(a.name);
        clip.rotations = std::move(a.rotations);
        clip.translations = std::move(a.translations);
        // The frame count serves as the clip's end, which clip_frame_time() uses as the loop
        // length.
        clip.end = a.frame_count;
        clip.rate = a.rate;
        // Bones driven by rotation and by translation, as a decoded clip marks them.
        for (std::size_t g = 0; g < 2; ++g) {
            for (const kro_formats::KeyTrack& t : g == 0 ? clip.rotations : clip.translations) {
                std::vector<std::uint32_t>& set = clip.bone_sets[g];
                // One bit per bone in 32-bit words, grown as needed: bone 37 needs two words and
                // sets bit 5 of word 1. Set 0 holds the bones with rotation tracks, set 1 those
                // with translation tracks.
                if (set.size() <= t.bone / 32u) set.resize(t.bone / 32u + 1, 0);
                set[t.bone / 32u] |= 1u << (t.bone % 32u);
            }
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

}  // namespace

// Turns seconds into a frame of the looping clip. With 60 frames at a rate of 30, 2.5 s is frame
// 75 and wraps to 15. A missing or empty clip gives frame 0, which also avoids a remainder by
// zero.
double clip_frame_time(const kro_anim::Clip* clip, double time) {
    if (clip == nullptr || clip->end == 0) return 0.0;
    const double count = static_cast<double>(clip->end);
    double t = std::fmod(static_cast<double>(clip->rate) * time, count);
    // fmod keeps the sign of the time, so a negative one is shifted up by a loop: -0.5 s in that
    // clip is -15 and becomes 45.
    if (t < 0.0) t += count;
    return t;
}

// An index in range wins over a name. A number past the end is still tried as a name, so with 5
// clips "12" finds a clip called "12". Names are compared without ASCII case, and the first match
// is taken.
std::optional<std::size_t> choose_clip(std::span<const kro_anim::Clip> clips, std::string_view text) {
    if (const auto index = kro_formats::text::parse_plus_digits_word(text, UINT32_MAX); index && *index < clips.size())
        return *index;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (kro_formats::text::ascii_iequals(clips[i].name, text)) return i;
    return std::nullopt;
}

ViewModels load_models(const kro_assets::GameData& data, const Args& args) {
    ViewModels out;
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    // The models drawn together count against one budget of draw work.
    kro_assets::DrawWork scene = scene_draw_work();
    for (const std::string& word : args.words) {
        kro_assets::Model model = load_view_model(data, library, args, word);
        // A model that does not fit is left out and the loop goes on, so positions in out.models
        // need not match those in args.words.
        if (fits_scene(&scene, word, model)) out.models.push_back(std::move(model));
    }
    for (const kro_assets::Model& m : out.models) {
        std::size_t untextured = 0;
        for (const auto& mat : m.materials)
            if (!mat.texture && !mat.picture) ++untextured;
        kro_os::print::err("{}: {} meshes, {} materials ({} without texture), skeleton {}", m.key, m.meshes.size(),
                   m.materials.size(), untextured, m.skin ? m.skin->skeleton_key : std::string("none"));
        for (const std::string& problem : kro_assets::texture_problems(m)) kro_os::print::err("{}", problem);
    }
    // Only the first skinned model gets a skeleton and face; its index is kept because pose()
    // needs the same position among the uploaded models.
    for (std::size_t i = 0; i < out.models.size(); ++i) {
        if (!out.models[i].skin) continue;
        out.skinned = i;
        out.skeleton = kro_anim::Skeleton::create(out.models[i].skin->skeleton);
        out.face = Face::create(out.models[i]);
        break;
    }
    // Without an animation the clips stay empty, and pose() then works with no clip.
    if (!args.anim) return out;
    const std::string& path = *args.anim;
    if (!out.skeleton) fail_with_text("--anim needs a skinned model");
    if (ends_with_glb(path)) {
        out.clips = edited_clips(path, out.models[out.skinned].skin->skeleton);
    } else {
        auto bytes = data.read(path);
        if (!bytes) fail_with_data_error(bytes.error());
        auto set = kro_formats::Fas::parse(bytes->bytes());
        if (!set) fail_with_text(fmt::format("{}: {}", path, set.error().to_string()));
        // Checked before decoding, so that clips addressing bones the skeleton lacks are refused
        // with a clear message.
        const std::uint32_t needed = kro_anim::bones_animated(*set);
        if (needed > out.skeleton->bones.size())
            fail_with_text(fmt::format("{} animates {} bones; the model's skeleton has {}", path, needed,
                                       out.skeleton->bones.size()));
        // Stays empty when the set needs no streamed data or no such file is found; the decoder is
        // then given a null pointer and decides whether it can go on.
        std::optional<kro_formats::Sfa> stream;
        if (set->needs_sfa()) {
            auto file = kro_assets::anim::streaming_anims_file(data, path);
            if (!file) fail_with_data_error(file.error());
            if (*file) {
                auto parsed = kro_formats::Sfa::parse((*file)->bytes());
                if (!parsed) fail_with_format_error(parsed.error());
                stream = std::move(*parsed);
            }
        }
        auto clips = kro_anim::decode_clips(*set, stream ? &*stream : nullptr);
        if (!clips) fail_with_text(fmt::format("{}: {}", path, clips.error().to_string()));
        out.clips = std::move(*clips);
    }
    // From here on there is at least one clip, which the lookup in the closing message depends on.
    if (out.clips.empty()) fail_with_text(fmt::format("{}: no animations", path));
    if (args.clip) {
        const auto chosen = choose_clip(out.clips, *args.clip);
        if (!chosen) fail_with_text(fmt::format("no clip {} in {}", *args.clip, path));
        out.clip = *chosen;
    }
    kro_os::print::err("{}: {} clips; playing {} ({})", path, out.clips.size(), out.clip, out.clips[out.clip].name);
    return out;
}

// Expects gpu_models in the order of models, since skinned indexes both. Nothing is posed without
// a skeleton or when that model was not uploaded.
void ViewModels::pose(const kro_render::Gpu& gpu, std::span<const kro_render::GpuModel> gpu_models,
                      double time) const {
    if (!skeleton || skinned >= gpu_models.size()) return;
    const kro_anim::Clip* c = clip < clips.size() ? &clips[clip] : nullptr;
    const double frame = clip_frame_time(c, time);
    const std::vector<kro_anim::Mat4> bones = skeleton->skinning_pose(c, frame);
    gpu_models[skinned].set_pose(gpu.queue(), bones);
    // Face weights come from the clip's scalars, so without a clip the face is left alone.
    if (c && face)
        face->apply(gpu.queue(), gpu_models[skinned],
                    face->weights_at(c->scalars, skeleton->bones, static_cast<float>(frame)));
}

// Places the camera on a sphere around the centre of the box, with yaw and pitch in degrees. At
// yaw 0 and pitch 0 the eye lies straight along negative Z from the centre. Missing bounds are
// replaced by a box from -1 to 1, whose radius is about 1.73.
kro_render::Camera frame_camera(const std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>>& bounds, float yaw,
                                float pitch, float zoom) {
    const auto [lo, hi] = bounds.value_or(std::pair{kro_render::Vec3{-1, -1, -1}, kro_render::Vec3{1, 1, 1}});
    const float y = yaw * 0.0174532924f;
    const float p = pitch * 0.0174532924f;
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    // Half the box's diagonal. The floor keeps a single-point box from giving a zero distance,
    // which would put the eye on the target.
    const float radius = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0f, 0.001f);
    const kro_render::Vec3 centre = {(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f};
    // The divisor is the sine of 20 degrees, half of the 40 degrees set as fovy below, so at zoom
    // 1 the bounding sphere just fits the view's height. The default box gives about 5.06; zoom 2
    // halves that. Zoom must not be zero.
    const float distance = radius / 0.342020124f / zoom;
    kro_render::Camera cam;
    cam.eye = {centre[0] + distance * std::sin(y) * std::cos(p), centre[1] + distance * std::sin(p),
               centre[2] - distance * std::cos(y) * std::cos(p)};
    cam.target = centre;
    // Looking almost straight up or down, beyond about 87.4 degrees of pitch, the view runs nearly
    // parallel to Y, which could no longer fix the picture's roll, so Z takes over.
    cam.up = std::abs(std::sin(p)) > 0.999f ? kro_render::Vec3{0, 0, 1} : kro_render::Vec3{0, 1, 0};
    cam.fovy = 0.6981317f;
    // Both planes follow the distance, so the depth range suits tiny and huge models alike; the
    // far one lies well behind the sphere's back at distance plus radius.
    cam.near = 0.01f * distance;
    cam.far = 4.0f * radius + distance;
    return cam;
}

// Renders one posed frame off screen and writes it as a PNG. The models are loaded before the GPU
// is opened, so bad arguments for them are reported without needing an adapter.
void shot_command(const Args& args, const kro_assets::GameData& data) {
    // The pose's time: finite, and no later than a run may last.
    if (!std::isfinite(args.time)) usage_exit(fmt::format("shot: --time {}: a finite number of seconds", args.time));
    const double time = capped_run_time("shot", args.time, MAX_RUN_SECONDS, "the pose's time");
    const ViewModels view = load_models(data, args);
    auto gpu = kro_render::Gpu::headless();
    if (!gpu) fail(gpu.error());
    check_picture_size(*gpu, args.size);
    kro_os::print::err("adapter: {}", gpu->adapter_name());
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    std::vector<kro_render::GpuModel> gpu_models;
    // The models' pictures are one load.
    kro_formats::LoadBudget load("the view");
    const kro_formats::LoadBudget::Scope in_load(load);
    for (const kro_assets::Model& m : view.models) {
        auto uploaded = renderer.upload_model(*gpu, data, m);
        if (!uploaded) fail(uploaded.error());
        gpu_models.push_back(std::move(*uploaded));
    }
    // Posing waits until every model is uploaded, as it finds the skinned one by its index.
    view.pose(*gpu, gpu_models, time);
    // Only the first model's bounds frame the picture; later ones may reach outside it.
    kro_render::Camera cam =
        frame_camera(view.models.empty() ? std::nullopt : view.models[0].bounds(), args.yaw, args.pitch, args.zoom);
    if (args.look_at) {
        const kro_render::Vec3& at = *args.look_at;
        // The eye moves by the same offset as the target, which keeps the viewing direction and
        // distance. The target is replaced only afterwards because this loop still reads the old
        // one.
        for (int k = 0; k < 3; ++k) cam.eye[k] += at[k] - cam.target[k];
        cam.target = at;
    }
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu->device(), args.size.width, args.size.height);
    std::vector<const kro_render::GpuModel*> list;
    for (const auto& m : gpu_models) list.push_back(&m);
    target.render(renderer, *gpu, list, cam);
    auto pixels = target.read(*gpu);
    if (!pixels) fail(pixels.error());
    // A picture drawn on a faulty device is not written.
    if (const auto fault = gpu->fault()) fail_with_text(*fault);
    if (!args.out) usage_exit("shot: needs --out FILE.png");
    save_png(*args.out, target.width, target.height, std::move(*pixels));
    kro_os::print::err("wrote {}", args.out->string());
}

}  // namespace kro_game

namespace kro_game {

ViewApp::ViewApp(ViewModels models, const Args& args, Clock::time_point now)
    : models_(std::move(models)), start_(now), yaw_(args.yaw), pitch_(args.pitch), zoom_(args.zoom) {}

// Moves by step clips, wrapping at both ends, and restarts the time so the new clip begins at its
// first frame. The returned text names the clip, or is a general one when there are none.
std::string ViewApp::select_clip(std::int64_t step, Clock::time_point now) {
    if (models_.clips.empty()) return "KRO viewer";
    const auto count = static_cast<std::int64_t>(models_.clips.size());
    // The step is reduced first, so a huge one cannot overflow the sum. With 3 clips, going from
    // clip 0 by -4 gives -1, which the next line turns into 2.
    std::int64_t index = (static_cast<std::int64_t>(models_.clip) + step % count) % count;
    if (index < 0) index += count;
    models_.clip = static_cast<std::size_t>(index);
    start_ = now;
    // While paused, time() reads the stored value and not start_, so that has to be reset too.
    if (paused_) paused_time_ = 0;
    const kro_anim::Clip& c = models_.clips[models_.clip];
    kro_os::print::err("clip {} ({}), {} frames at {} fps", models_.clip, c.name, c.end, c.rate);
    return fmt::format("KRO viewer: {}", c.name);
}

// Pausing stores the elapsed seconds. Resuming moves start_ back by that amount from now, so the
// pause itself is not counted: paused at 4 s and resumed a minute later, playback goes on from 4
// s.
void ViewApp::toggle_pause(Clock::time_point now) {
    if (!paused_) {
        paused_time_ = std::chrono::duration<double>(now - start_).count();
        paused_ = true;
    } else {
        start_ = now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(paused_time_));
        paused_ = false;
    }
}

double ViewApp::time(Clock::time_point now) const {
    return paused_ ? paused_time_ : std::chrono::duration<double>(now - start_).count();
}

// The position is recorded even without a drag, because left_button() receives none and anchors at
// the last one seen.
void ViewApp::cursor_moved(double x, double y) {
    cursor_x_ = x;
    cursor_y_ = y;
    if (!dragging_) return;
    yaw_ -= static_cast<float>((x - anchor_x_) * 0.3);
    // A drag of 100 pixels turns the view by 30 degrees. Pitch stops at 89 either way so the
    // camera cannot tip over the pole, while yaw runs on freely.
    pitch_ = std::clamp(pitch_ + static_cast<float>((y - anchor_y_) * 0.3), -89.0f, 89.0f);
    // Moving the anchor along makes each event add only its own movement, not the whole drag
    // again.
    anchor_x_ = x;
    anchor_y_ = y;
}

void ViewApp::left_button(bool pressed) {
    dragging_ = pressed;
    anchor_x_ = cursor_x_;
    anchor_y_ = cursor_y_;
}

// A line count takes precedence; otherwise 40 pixels count as one line. Each line scales the zoom
// by 1.1, so two lines take 1.0 to 1.21 and two back undo it. The lower limit also keeps the zoom
// above zero, as frame_camera() divides by it.
void ViewApp::wheel(std::optional<double> lines, double pixels) {
    const double amount = lines ? *lines : pixels / 40.0;
    zoom_ = std::clamp(static_cast<float>(zoom_ * std::pow(1.1, amount)), 0.05f, 50.0f);
}

}  // namespace kro_game
