// Playback and placement of a loaded cutscene.

#include <algorithm>
#include <cmath>
#include <limits>

#include "match/cutscene_text.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_game/match/cutscene.hpp"

namespace kro_game::cutscene {

namespace {

using kro_formats::mat4_mul;

// Gives Mat4d a short local name for the identity; shot_camera and base_matrix fall back on it
// when there is no bone or no placement to apply.
Mat4d identity() { return kro_anim::identity4(); }

// An absent key and text that does not parse both come back empty, so callers such as fade_at
// treat them alike.
std::optional<double> block_number(const kro_formats::CsBlock& block, std::string_view key) {
    const auto v = block.get(key);
    if (!v) return std::nullopt;
    return text::number(*v);
}

// The unit vector of a matrix row in 32-bit floats, or the fallback.
kro_render::Vec3 unit_row(const Mat4d& m, int row, const kro_render::Vec3& fallback) {
    const kro_render::Vec3 v{static_cast<float>(m[4 * row]), static_cast<float>(m[4 * row + 1]),
                             static_cast<float>(m[4 * row + 2])};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float inverse = 1.0f / length;
    // A zero row makes the inverse infinite, a huge one overflows the length and makes the inverse
    // zero, and NaN fails the finite test, so these cases take the fallback instead of spreading
    // into the camera.
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return fallback;
    return {v[0] * inverse, v[1] * inverse, v[2] * inverse};
}

kro_render::Mat4 narrow(const Mat4d& m) {
    kro_render::Mat4 out{};
    for (std::size_t k = 0; k < 16; ++k) out[k] = static_cast<float>(m[k]);
    return out;
}

// Bones hold world matrices of the skeleton alone; callers multiply by the placement's base
// afterwards.
std::vector<Mat4d> world_at(const kro_anim::Skeleton& skeleton, const kro_anim::Clip& clip, double frame) {
    return skeleton.world_matrices(kro_anim::Clip::sample_local(skeleton, &clip, frame));
}

}  // namespace

double clip_time_of(double t, double length, std::span<const SlowMotion> segments, bool limit) {
    // Slow motion is given in clip time, so the play time of a clip time is easy to compute but
    // the reverse is not; this bisects for it. With one segment from 2 to 4 at rate 0.5, clip time
    // 3 plays at 3 + 1 * (1 / 0.5 - 1) = 4, so t = 4 returns about 3.
    double lo = 0.0;
    // The bracket reaches one second past the larger of t and length. A NaN t fails the comparison
    // in the loop at each step, so the search closes in on 0.
    double hi = (std::isnan(t) ? length : std::max(t, length)) + 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) * 0.5;
        double stretched = mid;
        for (const SlowMotion& s : segments)
            stretched += std::max(std::min(s.end, mid) - s.start, 0.0) * (1.0 / s.rate - 1.0);
        if (t > stretched)
            lo = mid;
        else
            hi = mid;
    }
    const double mid = (lo + hi) * 0.5;
    // Without the limit the clip time may run past the clip's length; a NaN length cannot bound
    // anything and is passed over.
    if (!limit || std::isnan(length)) return mid;
    return std::min(mid, length);
}

double play_length_of(double length, std::span<const SlowMotion> segments) {
    // The same stretch as in clip_time_of, taken at the clip's end: length 10 with 2 to 4 at rate
    // 0.5 gives 10 + 2 = 12. Both formulas must change together, or the play length no longer
    // matches clip_time.
    double total = length;
    for (const SlowMotion& s : segments) total += std::max(std::min(s.end, length) - s.start, 0.0) * (1.0 / s.rate - 1.0);
    // Written so that a NaN total fails the comparison and takes the cap as well.
    return total <= CUTSCENE_MAX_PLAY_SECONDS ? total : CUTSCENE_MAX_PLAY_SECONDS;
}

double Cutscene::play_length() const { return play_length_of(length, slow_motion); }

double Cutscene::clip_time(double t) const { return clip_time_of(t, length, slow_motion); }

double Cutscene::fade_at(double t) const {
    double a = 0.0;
    const auto fi = block_number(block, "FADE_IN_INITIAL_SECS");
    // A missing value means a quarter of a second, while an explicit zero or negative one turns
    // the fade in off. The result is 1 at t = 0 and falls to 0 at fade_in.
    const double fade_in = fi.value_or(0.25);
    if (fade_in > 0.0) a = 1.0 - std::min(1.0, std::max(0.0, t / fade_in));
    const auto fo = block_number(block, "FADE_OUT_SECS");
    if (!fo || !(*fo > 0.0)) return a;
    const double total = play_length();
    // Rises from 0 to 1 over the last seconds of play time, not of clip time: with a total of 12
    // and a fade of 2, t = 11 gives 0.5. Where both fades overlap the stronger one wins.
    const double b = std::min(1.0, std::max(0.0, (t - (total - *fo)) / *fo));
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

double clip_frame(const kro_anim::Clip& clip, double clip_time) {
    // At 30 frames a second, clip time 2 is frame 60; past the clip's end the last frame is held.
    // There is no lower bound here.
    return std::min(clip_time * static_cast<double>(clip.rate), static_cast<double>(clip.end));
}

std::size_t active_shot(std::span<const CameraShot> shots, double clip_time) {
    // Takes the highest index whose start has passed, so shots are expected in order of start.
    // Before the first start, and for an empty list, it returns 0, so the caller must check for an
    // empty list first. The small tolerance absorbs the rounding of the bisected clip time.
    std::size_t active = 0;
    for (std::size_t i = 0; i < shots.size(); ++i)
        if (shots[i].start <= clip_time + 1e-9) active = i;
    return active;
}

kro_render::Camera camera_from_matrix(const Mat4d& m, double focal_mm) {
    kro_render::Camera cam;
    // Rows 1 and 2 of the matrix are the up and forward axes, and elements 12 to 14 the position.
    // The target is simply one unit ahead of the eye.
    cam.eye = {static_cast<float>(m[12]), static_cast<float>(m[13]), static_cast<float>(m[14])};
    const kro_render::Vec3 forward = unit_row(m, 2, {0.0f, 0.0f, 1.0f});
    cam.up = unit_row(m, 1, {0.0f, 1.0f, 0.0f});
    cam.target = {cam.eye[0] + forward[0], cam.eye[1] + forward[1], cam.eye[2] + forward[2]};
    // The half height of the image is 12 in the unit of the focal length, so a focal length of 12
    // gives 90 degrees and 24 about 53.
    cam.fovy = static_cast<float>(2.0 * std::atan(12.0 / focal_mm));
    cam.near = 0.3f;
    cam.far = 4000.0f;
    return cam;
}

kro_render::Camera shot_camera(const CameraShot& shot, double clip_time, const Mat4d& base) {
    const std::vector<Mat4d> world = world_at(shot.skeleton, shot.clip, clip_frame(shot.clip, clip_time));
    const std::size_t bones = shot.skeleton.bones.size();
    // With two or more bones the camera follows the second, with one bone the only one there is,
    // and without bones it stays at the base.
    const Mat4d node = bones >= 2 ? world[1] : bones == 1 ? world[0] : identity();
    return camera_from_matrix(mat4_mul(node, base), shot.focal_mm);
}

std::optional<kro_render::Camera> Cutscene::pose(const kro_render::Gpu& gpu, kro_render::Renderer&, double t,
                                                 const Mat4d& base) {
    // One clip time drives the actors, the faces and the camera; computing it separately would let
    // them drift apart in slow motion.
    const double ct = clip_time(t);
    for (CutsceneActor& actor : actors) {
        const double frame = clip_frame(actor.clip, ct);
        const std::vector<Mat4d> world = world_at(actor.skeleton, actor.clip, frame);
        if (actor.is_static) {
            // Nothing to follow on a skeleton without bones.
            if (actor.node < actor.skeleton.bones.size())
                actor.model.set_transform(gpu.queue(), narrow(mat4_mul(world[actor.node], base)));
            continue;
        }
        std::vector<Mat4d> skin = actor.skeleton.skin_matrices(world);
        // The base goes on the right of each skin matrix, as it does for static actors and the
        // camera, so that the whole scene moves to its place as one.
        for (Mat4d& m : skin) m = mat4_mul(m, base);
        actor.model.set_pose(gpu.queue(), skin);
        if (!actor.face) continue;
        std::vector<float> weights;
        // Clip scalars and morph_map run in parallel: entry i of the map tells whether track i has
        // a morph and which weight it sets. Weights between the indices in use stay 0.
        for (std::size_t i = 0; i < actor.clip.scalars.size() && i < actor.morph_map.size(); ++i) {
            const auto [found, index] = actor.morph_map[i];
            if (found == 0) continue;
            const auto w = kro_formats::FasTrack::scalar_at(actor.clip.scalars[i], static_cast<float>(frame));
            if (!w) continue;
            if (weights.size() <= index) weights.resize(static_cast<std::size_t>(index) + 1, 0.0f);
            weights[index] = *w;
        }
        // Called even when no weight was set, because Face::apply needs that call to bring a moved
        // face back to rest.
        actor.face->apply(gpu.queue(), actor.model, weights);
    }
    // The actors are posed by now; an empty result tells the caller merely that the cutscene has
    // no camera of its own.
    if (shots.empty()) return std::nullopt;
    return shot_camera(shots[active_shot(shots, ct)], ct, base);
}

// ---- Placement ----

Vec3d parse_vec3(std::string_view value) {
    // Pieces that are no number are skipped without using up a slot, so "1, x, 2" gives {1, 2, 0}.
    // Missing components stay 0 and numbers past the third are dropped.
    Vec3d out{0, 0, 0};
    std::size_t n = 0;
    for (std::string_view piece : text::split_space_comma(value)) {
        if (n == 3) break;
        const std::string_view p = kro_formats::trim_unicode_space(piece);
        if (p.empty()) continue;
        if (const auto x = kro_formats::text::parse_f64_word(p)) out[n++] = *x;
    }
    return out;
}

Vec3d Cutscene::read_vec3(std::string_view key) const {
    const auto v = block.get(key);
    if (!v) return {0, 0, 0};
    return parse_vec3(*v);
}

Mat4d aim_matrix(const Cutscene& scene, const Vec3d& point, const Vec3d& toward, bool relative) {
    const Vec3d e = scene.read_vec3("EVENT_FRAME_OFFSET");
    Vec3d r = scene.read_vec3("REPOSITION_OFFSET");
    Vec3d p = point;
    const Vec3d& t = toward;
    // A non-zero third component replaces the point by one at that distance from the target on the
    // same line: point z = 0, target z = 100 and distance 10 put it at z = 90. NaN is let in too,
    // so that it shows in the matrix instead of being ignored.
    if (e[2] != 0.0 || std::isnan(e[2])) {
        const Vec3d d{p[0] - t[0], p[1] - t[1], p[2] - t[2]};
        // The floor keeps the division finite when the point and the target coincide; d is then
        // zero and p becomes the target.
        const double length = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-9);
        for (int k = 0; k < 3; ++k) p[k] = t[k] + e[2] * d[k] / length;
    }
    const Vec3d d{t[0] - p[0], t[1] - p[1], t[2] - p[2]};
    // The heading from p to the target, turned by the direction of the event offset. With a
    // negative distance p lies beyond the target, and the half turn from the offset cancels the
    // reversed heading.
    const double yaw = std::atan2(e[0], e[2]) + std::atan2(d[0], d[2]);
    const double pitch = std::atan2(e[1], std::hypot(e[0], e[2])) - std::atan2(d[1], std::hypot(d[0], d[2]));
    if (relative) {
        for (const CutsceneActor& a : scene.actors) {
            if (a.character_type != "eCONTROLLED_CHARACTER" && a.character_type != "eGOAL_SCORER") continue;
            // Subtracting the actor's position at frame 0 makes that bone start at p plus the
            // reposition offset, wherever the clip placed it. Just the first actor of either type
            // counts, even if it has no bones.
            const std::size_t bones = a.skeleton.bones.size();
            if (bones > 0) {
                const std::vector<Mat4d> world = world_at(a.skeleton, a.clip, 0.0);
                const Mat4d& q = world[bones >= 2 ? 1 : 0];
                for (int k = 0; k < 3; ++k) r[k] -= q[12 + k];
            }
            break;
        }
    }
    const Vec3d f{std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    // The right axis is kept horizontal, so the placement never rolls. Looking straight up or down
    // leaves it almost no length, which the floor below guards.
    Vec3d right{f[2], 0.0, -f[0]};
    const double rl = std::max(std::sqrt(right[0] * right[0] + right[2] * right[2]), 1e-9);
    for (double& c : right) c /= rl;
    const Vec3d u{f[1] * right[2] - f[2] * right[1], f[2] * right[0] - f[0] * right[2],
                  f[0] * right[1] - f[1] * right[0]};
    Mat4d m{};
    for (int k = 0; k < 3; ++k) {
        m[k] = right[k];
        m[4 + k] = u[k];
        m[8 + k] = f[k];
        // The offset is measured along the turned axes, so its third component moves along the
        // facing direction, not along world z.
        m[12 + k] = p[k] + r[0] * right[k] + r[1] * u[k] + r[2] * f[k];
    }
    m[15] = 1.0;
    return m;
}

Mat4d turn_matrix(const Cutscene& scene, double yaw_degrees, const std::array<double, 6>& goal_heights) {
    Vec3d o = scene.read_vec3("REPOSITION_OFFSET");
    if (const auto v = scene.block.get("HEIGHT_RELATIVE_TO_GOAL_IDX")) {
        // Indices from 0 to 5 name a goal height; other values leave the offset's height as it is.
        const auto i = kro_formats::text::parse_plus_digits_word(kro_formats::trim_unicode_space(*v), UINT32_MAX);
        if (i && *i < 6) o[1] += goal_heights[*i];
    }
    const double theta = yaw_degrees * 0.017453292519943295;
    const double c = std::cos(theta), s = std::sin(theta);
    // A turn about the vertical axis: 90 degrees takes +z to +x. Unlike in aim_matrix, the offset
    // is used as it stands and is not turned.
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, o[0], o[1], o[2], 1};
}

Mat4d Cutscene::base_matrix(const CutscenePlacement& placement) const {
    struct Visitor {
        const Cutscene& scene;
        Mat4d operator()(const Origin&) const { return identity(); }
        Mat4d operator()(const AtEvent& p) const { return aim_matrix(scene, p.point, p.toward, false); }
        Mat4d operator()(const AtGoal& p) const {
            // The target has the point's own height, so the aim is level unless the event offset
            // tilts it; far picks the end of the x axis.
            return aim_matrix(scene, p.point, {p.far == 0 ? 100.0 : -100.0, p.point[1], 0.0}, true);
        }
        Mat4d operator()(const Reoriented& p) const {
            const double yaw = scene.read_vec3("REORIENT_ANGLES")[1] + (p.flip == 1 ? 180.0 : 0.0);
            return turn_matrix(scene, yaw, p.goal_heights);
        }
        Mat4d operator()(const Sideways& p) const {
            return turn_matrix(scene, p.second == 0 ? 270.0 : 90.0, p.goal_heights);
        }
    };
    return std::visit(Visitor{*this}, placement);
}

}  // namespace kro_game::cutscene
