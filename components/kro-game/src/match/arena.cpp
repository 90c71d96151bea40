/*
 * Keeps the drawn side of a match in step with the simulated world. Arena::build loads the models,
 * clips and effects once. Arena::tick then runs for each world step: it keeps the last two
 * snapshots, steers the flyers, answers new events and moves the cameras. For each frame
 * prepare_frame blends those snapshots, poses the models and builds the effect quads, which draw
 * then reads, so it has to come first. A player or ball model that fails to load is reported and
 * left empty, and the later steps pass over it.
 */
#include "kro_game/match/arena.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <numbers>

#include <fmt/format.h>

#include "kro_formats/fas.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_packs/active.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using kro_match::Vec3f;
using kro_render::GpuModel;
using kro_render::Mat4;
using kro_render::Mat4d;

// Length of a world step in seconds, and the longest step a flyer's animation is advanced by at
// once.
constexpr double TICK = 1.0 / 24.0;
constexpr float PI_F = 3.1415927f;

// Presence alone counts, so a variable set to an empty value is on.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

Vec3f narrow3(const Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// k is not clamped: 0 gives a, 1 gives b, and values outside go past them.
Vec3d mix(const Vec3d& a, const Vec3d& b, double k) {
    return {a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k};
}

// Points are row vectors here, so the offset sits in the last row, elements 12 to 14, where
// transform reads it too.
Mat4 translation(const Vec3f& p) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p[0], p[1], p[2], 1}; }

// With row vectors a acts first and b second, so mul(skin, at) poses in model space and then moves
// into the world.
Mat4d mul(const Mat4d& a, const Mat4d& b) {
    Mat4d out{};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
            double s = 0.0;
            for (std::size_t k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = s;
        }
    return out;
}

// Takes the point's fourth part as 1 and does not divide by the result's, so it suits placements
// but not projections.
Vec3d transform(const Vec3d& p, const Mat4d& m) {
    Vec3d out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    return out;
}

Mat4 narrow(const Mat4d& m) {
    Mat4 out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
    return out;
}

// Gives nothing for a zero, infinite or NaN length; the test is written negated so that NaN fails
// it as well.
std::optional<Vec3d> unit(const Vec3d& v) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 0.0) || !std::isfinite(len)) return std::nullopt;
    return Vec3d{v[0] / len, v[1] / len, v[2] / len};
}

// Rows s, u, f, p: the body's side, up and facing axes at its position.
Mat4d placement(const Vec3d& p, const Vec3d& facing) {
    // Without a usable facing the body looks along +z. One that looks straight up or down has no
    // level side vector, so the next line gives it +x.
    const Vec3d f = unit(facing).value_or(Vec3d{0, 0, 1});
    const Vec3d s = unit({f[2], 0.0, -f[0]}).value_or(Vec3d{1, 0, 0});
    // The cross product of f and s. A facing of (0, 0, 1) gives side (1, 0, 0) and up (0, 1, 0),
    // which is no turn at all.
    const Vec3d u{f[1] * s[2] - f[2] * s[1], f[2] * s[0] - f[0] * s[2], f[0] * s[1] - f[1] * s[0]};
    return {s[0], s[1], s[2], 0, u[0], u[1], u[2], 0, f[0], f[1], f[2], 0, p[0], p[1], p[2], 1};
}

// The model gets skin matrices with the body's placement applied. world_out gets the bone matrices
// without it, so a caller who wants a world point has to apply at afterwards.
void pose_skinned(const kro_render::Gpu& gpu, const GpuModel& model, const kro_anim::Skeleton& skeleton,
                  const kro_anim::Pose& pose, const Mat4d& at, std::vector<Mat4d>* world_out = nullptr) {
    std::vector<Mat4d> world = skeleton.world_matrices(skeleton.local_matrices(pose));
    std::vector<Mat4d> skin = skeleton.skin_matrices(world);
    for (Mat4d& m : skin) m = mul(m, at);
    model.set_pose(gpu.queue(), skin);
    if (world_out != nullptr) *world_out = std::move(world);
}

FrameCamera camera_of_pose(const kro_match::CameraPose& pose) {
    FrameCamera c;
    c.eye = pose.eye;
    // A pose keeps a direction but a camera needs a point, so the target lies one look vector
    // ahead of the eye.
    c.target = kro_match::add(pose.eye, pose.look);
    c.up = kro_match::normalise_or(pose.up, {0.0f, 1.0f, 0.0f});
    // pose.fov is in degrees and is cut to three quarters on its way to radians: 60 becomes 45
    // degrees, about 0.785.
    c.fov = pose.fov * 0.75f * PI_F / 180.0f;
    c.near = 0.25f;
    c.far = 2000.0f;
    return c;
}

// Blends from the record's previous pose at k = 0 to its current one at k = 1, and gives nothing
// until the record has a pose.
std::optional<FrameCamera> record_camera(const kro_match::CameraRecord& record, double k) {
    if (!record.has_pose) return std::nullopt;
    return camera_of_pose(blend_poses(record.current, record.previous, static_cast<float>(k)));
}

// A ball of the model read for path placed once: each placing counts in
// the scene, and the model's own pictures are made once for all of them.
std::optional<GpuModel> place_ball_model(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                         const kro_assets::GameData& data,
                                         const std::expected<kro_assets::Model, std::string>& model,
                                         std::string_view path, kro_assets::DrawWork& scene) {
    if (!model) {
        kro_os::print::err("{}: {}", path, model.error());
        return std::nullopt;
    }
    if (!fits_scene(&scene, path, *model)) return std::nullopt;
    auto uploaded = renderer.upload_model(gpu, data, *model);
    if (!uploaded) {
        kro_os::print::err("{}: {}", path, uploaded.error().to_string());
        return std::nullopt;
    }
    return std::move(*uploaded);
}

// A missing file, a set that does not parse and an absent clip all give nothing, and the glimlet
// is then shown in its rest pose.
std::optional<kro_anim::Clip> glimlet_clip(const kro_assets::GameData& data) {
    auto bytes = data.read("root/Anims/glimletanims.fas");
    if (!bytes) return std::nullopt;
    auto set = kro_formats::Fas::parse(bytes->bytes());
    if (!set) return std::nullopt;
    for (std::size_t i = 0; i < set->clips.size(); ++i) {
        const auto& name = set->clips[i].name;
        if (!name || !kro_formats::text::ascii_iequals(*name, "glimlet_flutter")) continue;
        auto clip = kro_anim::Clip::decode(*set, i, nullptr);
        if (!clip) return std::nullopt;
        return std::move(*clip);
    }
    return std::nullopt;
}

// ASCII case is ignored and the first match wins.
std::optional<std::size_t> bone_named(const kro_anim::Skeleton& skeleton, std::string_view name) {
    for (std::size_t b = 0; b < skeleton.bones.size(); ++b)
        if (kro_formats::text::ascii_iequals(skeleton.bones[b].name, name)) return b;
    return std::nullopt;
}

std::string vec_text(const Vec3f& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }

}  // namespace

// Takes the number roster_place gives; anything past the end of the table counts as the seeker.
std::string_view role_model_name(std::size_t place) {
    static constexpr std::array<std::string_view, 7> NAMES = {"keeper",  "chaser1", "chaser2", "chaser3",
                                                              "beater1", "beater2", "seeker"};
    return NAMES[std::min<std::size_t>(place, 6)];
}

// Gives 0 for the keeper, 1 to 3 for chasers, 4 and 5 for beaters. The seeker is not looked up: 6
// is the answer for a player in none of those slots.
std::size_t roster_place(const kro_sim::World& world, std::size_t player) {
    const kro_sim::Team& team = world.teams[world.players[player].team & 1];
    const std::array<std::size_t, 6> slots = {team.keeper,     team.chasers[0], team.chasers[1],
                                              team.chasers[2], team.beaters[0], team.beaters[1]};
    for (std::size_t k = 0; k < slots.size(); ++k)
        if (slots[k] == player) return k;
    return 6;
}

// An empty name, as passed for a model without a skin, falls to med_common.
std::string_view clip_set_of(std::string_view skeleton_name) {
    return kro_formats::text::ascii_lower(skeleton_name).find("sma_common") != std::string::npos ? "sma_common"
                                                                                                  : "med_common";
}

// The end pose comes first: b is reached at t = 1 and a at t = 0. With a.fov 40, b.fov 60 and t
// 0.25 the result is 45.
kro_match::CameraPose blend_poses(const kro_match::CameraPose& b, const kro_match::CameraPose& a, float t) {
    kro_match::CameraPose out;
    for (std::size_t i = 0; i < 3; ++i) {
        out.eye[i] = t * b.eye[i] + (1.0f - t) * a.eye[i];
        // Left at whatever length the blend gives; the code that uses the pose normalises it.
        out.up[i] = (1.0f - t) * a.up[i] + t * b.up[i];
    }
    const Vec3f look = kro_match::add(kro_match::mul(a.look, 1.0f - t), kro_match::mul(b.look, t));
    // Two opposite looks can cancel out halfway and leave no direction, in which case b's look is
    // used.
    out.look = kro_match::try_normalise(look).value_or(b.look);
    out.fov = a.fov + (b.fov - a.fov) * t;
    return out;
}

// Each band is its first row and its number of rows. An odd row goes to the second: 721 gives {0,
// 360} and {360, 361}, and a height of 1 leaves the first band empty.
std::array<std::array<std::uint32_t, 2>, 2> split_bands(std::uint32_t height) {
    const std::uint32_t h1 = height / 2;
    return {{{0, h1}, {h1, height - h1}}};
}

std::string WavyFlagPlan::slot_line(std::size_t slot, std::string_view why) const {
    return fmt::format("{}: flag {}: {}", file.value_or("wavyflags.cli"), slot, why);
}

// The names are copied into the returned function, so it may outlive the arguments. Owner 0 is the
// stadium, 1 the first team and any other value the second, and the folders are listed in search
// order.
FlagFolders match_flag_folders(const std::string& stadium, const std::array<std::string, 2>& teams) {
    return [stadium, teams](std::uint8_t owner) -> std::vector<std::string> {
        if (owner == 0)
            return {fmt::format("stadium/{}/gfx", stadium), fmt::format("stadium/{}/game", stadium), "stadium/common/gfx",
                    "stadium/hoopnorm/gfx"};
        const std::string& team = teams[owner == 1 ? 0 : 1];
        return {fmt::format("teams/{}/flags", team), fmt::format("teams/{}", team)};
    };
}

// Works out what to load without touching the GPU: the settings file, its flags, and for each
// textured slot either a picture path or a line saying why there is none. The naming arguments are
// not compared with those behind read_before, so a caller who passes an earlier plan has to pass
// the same ones.
WavyFlagPlan read_wavy_flags(const kro_assets::GameData& data,
                             const std::function<std::vector<std::string>(std::uint8_t)>& folders_of,
                             std::uint32_t naming_word, bool naming_switch, const WavyFlagPlan* read_before) {
    WavyFlagPlan out;
    // Earlier folders win over later ones that hold the same name.
    auto first_existing = [&](std::uint8_t owner, std::string_view name) -> std::optional<std::string> {
        for (const std::string& folder : folders_of(owner)) {
            std::string path = fmt::format("{}/{}", folder, name);
            if (data.contains(path)) return path;
        }
        return std::nullopt;
    };
    // Owner 0 restricts the search to the stadium's folders. Callers tell from an empty file that
    // there are no flags to load.
    out.file = first_existing(0, "wavyflags.cli");
    if (!out.file) return out;
    const std::string& file = *out.file;
    std::size_t count = 0;
    if (read_before != nullptr && read_before->file == out.file) {
        // The same file read with the same naming: only its pictures are found again.
        out.flags = read_before->flags;
        out.refused = read_before->refused;
        out.ignored = read_before->ignored;
        // Clamped so that the loop over slots cannot run past their array when the settings give a
        // higher count.
        count = std::min(out.flags.count, kro_render::Flags::SLOTS);
    } else if (auto bytes = data.read(file); !bytes) {
        // count stays 0 here, so no pictures are looked for after a failed read.
        out.refused.push_back(fmt::format("{}: {}", file, bytes.error().after(file)));
    } else {
        const auto b = bytes->bytes();
        const std::string text(b.begin(), b.end());
        std::vector<std::string> refused;
        for (const std::string& w : out.flags.configure(text, naming_word, naming_switch ? 1 : 0, &refused))
            out.ignored.push_back(fmt::format("{}: {}: ignored", file, w));
        for (const std::string& line : refused) out.refused.push_back(fmt::format("{}: {}", file, line));
        count = std::min(out.flags.count, kro_render::Flags::SLOTS);
    }
    static constexpr std::array<std::string_view, 3> SOURCES = {"Stadium", "Team1", "Team2"};
    for (std::size_t i = 0; i < count; ++i) {
        const kro_render::FlagSlot& slot = out.flags.slots[i];
        if (!slot.texture) continue;
        if (auto path = first_existing(slot.team, fmt::format("{}.fsh", *slot.texture)))
            out.pictures.emplace_back(i, std::move(*path));
        else
            out.missing.emplace_back(i, fmt::format("{}: flag {}'s texture {} in {} is not loaded", file, i, *slot.texture,
                                              SOURCES[std::min<std::size_t>(slot.team, 2)]));
    }
    return out;
}

// Carries out the plan: its complaints are printed, then a model is uploaded for each slot whose
// picture was found. A failed upload leaves a gap, which is why drawn keeps the slot number beside
// each model instead of relying on position.
WavyFlagSet load_wavy_flags(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                            const kro_assets::GameData& data,
                            const std::function<std::vector<std::string>(std::uint8_t)>& folders_of,
                            std::uint32_t naming_word, bool naming_switch) {
    WavyFlagPlan plan = read_wavy_flags(data, folders_of, naming_word, naming_switch);
    WavyFlagSet out;
    if (!plan.file) return out;
    for (const std::string& line : plan.ignored) kro_os::print::err("{}", line);
    for (const std::string& line : plan.refused) kro_os::print::err("{}", line);
    for (const auto& [slot, line] : plan.missing) kro_os::print::err("{}", line);
    // Moved ahead of the loop because the models are made from out.flags. The plan's file and
    // pictures are separate members and stay usable.
    out.flags = std::move(plan.flags);
    const std::optional<kro_render::StageSettings> stage = kro_render::Flags::stage_settings();
    for (const auto& [i, path] : plan.pictures) {
        auto uploaded = renderer.upload_model(gpu, data, out.flags.model(i, path), std::span(&stage, 1));
        if (!uploaded) {
            kro_os::print::err("{}", plan.slot_line(i, uploaded.error().to_string()));
            continue;
        }
        uploaded->set_lit(gpu, false);
        out.drawn.emplace_back(i, std::move(*uploaded));
    }
    kro_os::print::err("{}: {} flags drawn", *plan.file, out.drawn.size());
    return out;
}

// The world must already have its teams, players and hoops, since they decide which models are
// loaded and where the hoops stand.
Arena Arena::build(const kro_render::Gpu& gpu, kro_render::Renderer& renderer, const kro_assets::GameData& data,
                   const ArenaPlan& setup, const kro_sim::World& world) {
    Arena a;
    const std::string gfx = fmt::format("stadium/{}/gfx", setup.stadium);
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);

    // Tuning values the scene refuses, told once the tuning files are read.
    std::vector<std::string> refused;
    if (auto lights = read_stadium_lights(data, gfx, &refused)) a.lights = {1, *lights};

    // Every model of the scene counts against one budget of draw work.
    kro_assets::DrawWork scene = scene_draw_work();
    const std::vector<std::string> sky_path = {gfx + "/sky.fpm"};
    a.sky = load_stadium_models(gpu, renderer, data, library, sky_path, &scene);

    // Pack folders are found by a plain folder word only: a name with a
    // separator or a dot step would reach outside the packs' stadium folders.
    std::optional<RemasteredScenery> pack;
    if (sim::is_folder_word(setup.stadium))
        if (const auto folder = kro_packs::active_packs().stadium_dir(setup.stadium))
            pack = load_remastered_scenery(gpu, renderer, data, *folder, scene);
    if (pack) {
        // A pack replaces the stadium models, but the sky stays the one loaded above, merely
        // scaled to suit.
        scale_model(gpu, a.sky, pack->settings.sky_scale);
        a.stadium = std::move(pack->stadium_models);
        a.pack_scenery = std::move(pack->extra_models);
    } else {
        const std::vector<std::string> path = {gfx + "/stadium.fpm"};
        a.stadium = load_stadium_models(gpu, renderer, data, library, path, &scene);
    }
    // The crowd box is optional. Without it crowd_box stays empty and advance_scenery shows the
    // full scenery even when the crowd view is asked for.
    if (const std::string crowd = gfx + "/crowdbox.fpm"; data.contains(crowd)) {
        const std::vector<std::string> path = {crowd};
        a.crowd_box = load_stadium_models(gpu, renderer, data, library, path, &scene);
    }

    if (!pack || pack->settings.hoops) {
        std::vector<Mat4> at;
        for (const kro_sim::Hoop& h : world.hoops)
            at.push_back(translation({static_cast<float>(h.x), static_cast<float>(h.y), static_cast<float>(h.z)}));
        a.hoops = place_model(gpu, renderer, data, library,
                              fmt::format("stadium/{}/gfx/singlehoop.fpm", setup.hoops), at, &scene);
    }

    a.flags = load_wavy_flags(gpu, renderer, data, match_flag_folders(setup.stadium, setup.teams), 1, false);
    // Clears the models alone; the flag settings stay loaded.
    if (pack && !pack->settings.flags) a.flags.drawn.clear();

    a.flight = kro_match::FlyingPosition::read(data, &refused);
    for (const std::string& line : refused) kro_os::print::err("{}", line);

    // Saves parsing the same clip file for player after player. A file that fails is not stored,
    // so the next player who needs it tries again and reports it again.
    std::map<std::string, kro_anim::ClipLibrary> clip_cache;
    a.players.reserve(world.players.size());
    for (std::size_t i = 0; i < world.players.size(); ++i) {
        const kro_sim::Player& player = world.players[i];
        // A player in chasers[1] has place 2 and so loads chaser2.fpm from its team's folder.
        const std::string path = fmt::format("teams/{}/{}.fpm", setup.teams[player.team & 1],
                                             role_model_name(roster_place(world, i)));
        // Reports the error and still adds an empty entry: players has to stay parallel to
        // world.players, because later code looks models up by the world's player index.
        auto fail = [&](std::string_view error) {
            kro_os::print::err("{}: {}", path, error);
            a.players.emplace_back(std::nullopt);
        };
        auto model = load_model_with_packs(data, library, path);
        if (!model) {
            fail(model.error());
            continue;
        }
        // fits_scene prints its own refusal, so only the empty entry is added here.
        if (!fits_scene(&scene, path, *model)) {
            a.players.emplace_back(std::nullopt);
            continue;
        }
        std::optional<kro_anim::Skeleton> skeleton;
        if (model->skin) skeleton = kro_anim::Skeleton::create(model->skin->skeleton);
        const std::string_view set = clip_set_of(model->skin ? model->skin->skeleton_key : "");
        const std::string clip_file = fmt::format("root/Anims/{}.fas", set);
        auto cached = clip_cache.find(clip_file);
        if (cached == clip_cache.end()) {
            std::optional<kro_anim::ClipLibrary> built;
            if (auto bytes = data.read(clip_file))
                if (auto parsed = kro_formats::Fas::parse(bytes->bytes())) {
                    if (auto lib = kro_anim::ClipLibrary::build(*parsed, nullptr))
                        built = std::move(*lib);
                    else
                        kro_os::print::err("{}: {}", clip_file, lib.error().to_string());
                }
            if (!built) {
                fail(fmt::format("{}: no clips", clip_file));
                continue;
            }
            cached = clip_cache.emplace(clip_file, std::move(*built)).first;
        }
        auto uploaded = renderer.upload_model(gpu, data, *model);
        if (!uploaded) {
            fail(uploaded.error().to_string());
            continue;
        }
        // Begins as a static model and becomes a flyer below if there is a skeleton, so code that
        // animates players has to test which of the two it holds.
        ArenaPlayer entry{StaticModel{}, std::move(*uploaded), std::move(skeleton), Face::create(*model)};
        if (entry.skeleton) {
            const kro_match::ClipSet group = player.role == kro_sim::Role::Beater   ? kro_match::ClipSet::Beater
                                             : player.role == kro_sim::Role::Seeker ? kro_match::ClipSet::Seeker
                                                                                    : kro_match::ClipSet::Common;
            kro_anim::Pose pose = entry.skeleton->rest_pose();
            if (const auto w = bone_named(*entry.skeleton, "world")) {
                // Half a turn about y at the root bone. The pose and its base rotation are set
                // alike so that they agree.
                pose.rotation[*w] = kro_anim::Vec3f{0.0f, PI_F, 0.0f};
                pose.base_rotation[*w] = kro_anim::Vec3f{0.0f, PI_F, 0.0f};
            }
            entry.animation = kro_match::Flyer::create(cached->second, std::move(pose), group, a.flight);
        }
        a.players.emplace_back(std::move(entry));
    }

    constexpr std::string_view PELLOCK = "root/Balls/pellock.fpm", RAMMET = "root/Balls/rammet.fpm";
    a.pellock = place_ball_model(gpu, renderer, data, load_model_with_packs(data, library, PELLOCK), PELLOCK, scene);
    const auto rammet = load_model_with_packs(data, library, RAMMET);
    for (auto& r : a.rammets) r = place_ball_model(gpu, renderer, data, rammet, RAMMET, scene);

    constexpr std::string_view GLIMLET = "root/Balls/glimlet.fpm";
    if (auto model = load_model_with_packs(data, library, GLIMLET); !model) {
        kro_os::print::err("{}: {}", GLIMLET, model.error());
    } else if (!fits_scene(&scene, GLIMLET, *model)) {
        // Told by fits_scene; not drawn.
    } else if (auto uploaded = renderer.upload_model(gpu, data, *model); !uploaded) {
        kro_os::print::err("{}: {}", GLIMLET, uploaded.error().to_string());
    } else {
        ArenaGlimlet g{std::move(*uploaded), std::nullopt, glimlet_clip(data)};
        if (model->skin) g.skeleton = kro_anim::Skeleton::create(model->skin->skeleton);
        a.glimlet = std::move(g);
    }

    a.current = TickSnapshot::take(world);
    // Equal snapshots keep a frame drawn before the first tick still, whatever its blend factor.
    a.previous = a.current;

    a.fx = MatchFx::load(data, setup.stadium, setup.hoops, fx_log_stderr, &library);
    // Has to exist before the textures are loaded, since they are loaded into it.
    a.effects = kro_render::Effects::create(gpu, renderer.target_format());
    a.fx.load_textures(gpu, *a.effects, data);
    if (env_set("KRO_FX_DEBUG"))
        kro_os::print::err("\teffects: {} geometry, {} particle emitters, {} trails", a.fx.geometry.size(),
                   a.fx.emitters.size(), a.fx.trails.size());

    // 0 leaves the view distance alone, because draw takes the larger of this and the camera's
    // own.
    a.far = pack ? pack->settings.far : 0.0f;
    // Comes last because the bake uses the scenery models, flags and lights loaded above.
    a.bake_lighting(gpu, renderer, world);
    return a;
}

// The pointers lead into this arena's own members, so the list must be used before the arena is
// moved or its models change.
std::vector<const GpuModel*> Arena::draw_list(const kro_sim::World& world) const {
    std::vector<const GpuModel*> list;
    // The 4 stands for the pellock, the glimlet and the two rammets.
    list.reserve(sky.size() + stadium.size() + pack_scenery.size() + hoops.size() + flags.drawn.size() +
                 players.size() + 4);
    for (const auto* l : {&sky, &stadium, &pack_scenery, &hoops})
        for (const GpuModel& m : *l) list.push_back(&m);
    if (flags.flags.enable)
        for (const auto& [slot, m] : flags.drawn) list.push_back(&m);
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (!players[i]) continue;
        // A model whose world player is not present is left out, while one with no world player at
        // all is still drawn.
        if (i < world.players.size() && !world.players[i].present) continue;
        list.push_back(&players[i]->model);
    }
    if (pellock && world.ball_in_play) list.push_back(&*pellock);
    if (glimlet && world.race) list.push_back(&glimlet->model);
    for (std::size_t r = 0; r < 2; ++r)
        if (rammets[r] && world.rammets[r].present) list.push_back(&*rammets[r]);
    return list;
}

void Arena::draw(const kro_render::Gpu& gpu, kro_render::Renderer& renderer, WGPUTextureView colour,
                 WGPUTextureView depth, std::uint32_t width, std::uint32_t height, const kro_sim::World& world,
                 const kro_render::Camera& camera, double factor) const {
    // The renderer belongs to the caller and may have been given other lights in the meantime, so
    // they are set again for each draw.
    if (lights.present == 1) set_stadium_lights(renderer, lights.lights);
    const std::vector<const GpuModel*> list = draw_list(world);
    kro_render::Camera main = camera;
    // The arena can lengthen the view but not shorten it, and a NaN distance is ignored.
    if (!std::isnan(far)) main.far = std::max(camera.far, far);

    const kro_match::CameraView* second = cameras.second ? &*cameras.second : nullptr;
    // A second camera with a pose splits the picture into two bands; without a pose the main
    // camera keeps the whole picture.
    if (second != nullptr && second->record.has_pose) {
        const kro_match::CameraPose pose =
            blend_poses(second->record.current, second->record.previous, static_cast<float>(factor));
        kro_render::Camera other;
        other.eye = pose.eye;
        other.target = kro_match::add(pose.eye, pose.look);
        other.up = kro_match::normalise_or(pose.up, {0.0f, 1.0f, 0.0f});
        const float f = pose.fov * 0.75f * 0.017453292f;
        // A band has half the height, so the tangent is halved and not the angle, which keeps
        // objects the same size on screen. For 90 degrees the half angle's tangent drops from 1 to
        // 0.5, giving about 53.1 degrees.
        other.fovy = 2.0f * std::atan(0.5f * std::tan(f / 2.0f));
        other.near = 0.25f;
        other.far = 2000.0f;
        main.fovy = 2.0f * std::atan(0.5f * std::tan(camera.fovy / 2.0f));
        const auto bands = split_bands(height);
        const std::array<const kro_render::Camera*, 2> cams = {&main, &other};
        // Static so that the pointer taken below stays good; it serves when no quads were built
        // for the second view.
        static const std::vector<kro_render::EffectQuad> none;
        const std::array<const std::vector<kro_render::EffectQuad>*, 2> band_quads = {
            &quads, second_quads ? &*second_quads : &none};
        for (std::size_t b = 0; b < 2; ++b) {
            // A band of no rows has nothing to show; the renderer is not asked
            // for an empty viewport.
            if (bands[b][1] == 0) continue;
            const std::array<std::uint32_t, 4> viewport = {0, bands[b][0], width, bands[b][1]};
            // The last test is true for the first band really drawn: band 0, or band 1 when a
            // height of 1 leaves band 0 without rows.
            renderer.render_to(gpu, colour, depth, {width, height}, viewport, b == 0 || bands[0][1] == 0, list,
                               *cams[b]);
            if (effects) effects->draw_to(gpu, colour, depth, viewport, *cams[b], *band_quads[b]);
        }
        return;
    }
    renderer.render(gpu, colour, depth, width, height, list, main);
    if (effects) effects->draw(gpu, colour, depth, width, height, main, quads);
}

// Does nothing unless the look is Remastered. The lights are set first so that the probes are
// baked under this stadium's light.
void Arena::bake_lighting(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                          const kro_sim::World& world) const {
    if (renderer.look != kro_render::Look::Remastered) return;
    if (lights.present == 1) set_stadium_lights(renderer, lights.lights);
    constexpr float BIG = std::numeric_limits<float>::max();
    // The limits start inside out, so the first hoop sets both ends. With no hoops the differences
    // below are hugely negative and the stadium's box is used instead.
    float min_x = BIG, max_x = -BIG, min_z = BIG, max_z = -BIG;
    for (const kro_sim::Hoop& h : world.hoops) {
        const auto x = static_cast<float>(h.x);
        const auto z = static_cast<float>(h.z);
        if (!std::isnan(x)) {
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
        }
        if (!std::isnan(z)) {
            min_z = std::min(min_z, z);
            max_z = std::max(max_z, z);
        }
    }
    kro_render::Vec3 lo{}, hi{};
    // Hoops more than 50 apart on either axis span the pitch, and the box reaches 60 beyond them:
    // x from -150 to 150 becomes -210 to 210. Hoops standing closer together say too little about
    // its size.
    if (max_x - min_x > 50.0f || max_z - min_z > 50.0f) {
        lo = {min_x - 60.0f, 1.0f, min_z - 60.0f};
        hi = {max_x + 60.0f, 60.0f, max_z + 60.0f};
    } else {
        // The stadium models' own box.
        std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>> box;
        for (const GpuModel& m : stadium) {
            if (!m.bounds) continue;
            if (!box) {
                box = m.bounds;
                continue;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                box->first[k] = std::min(box->first[k], m.bounds->first[k]);
                box->second[k] = std::max(box->second[k], m.bounds->second[k]);
            }
        }
        // With no bounded stadium model there is no volume to fill, so nothing is baked.
        if (!box) return;
        lo = box->first;
        hi = box->second;
    }
    // Scenery alone takes part; the players and balls move from frame to frame and would leave
    // their light in one place.
    std::vector<const GpuModel*> models;
    for (const auto* l : {&sky, &stadium, &pack_scenery, &hoops})
        for (const GpuModel& m : *l) models.push_back(&m);
    if (flags.flags.enable)
        for (const auto& [slot, m] : flags.drawn) models.push_back(&m);
    const auto start = std::chrono::steady_clock::now();
    // A grid of 189 probes. The log line below spells the same three numbers out again, so they
    // have to be changed together.
    renderer.bake_probes(gpu, models, lo, hi, {9, 3, 7});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kro_os::print::err("light probes: {} over {}..{} in {:.2f}s", 9 * 3 * 7, vec_text(lo), vec_text(hi), seconds);
}

// Plays the flyers forward to t in steps of at most one tick, so a long gap is played through and
// not jumped. A gap of 0.1 s becomes steps of about 0.0417, 0.0417 and 0.0167. The first call just
// sets the clock.
void Arena::advance_flyers(double t) {
    if (!flyer_clock) {
        flyer_clock = t;
        return;
    }
    std::vector<kro_anim::AnimEvent> events;
    while (*flyer_clock < t) {
        const double step = std::min(t - *flyer_clock, TICK);
        for (auto& p : players)
            if (p)
                if (auto* flyer = std::get_if<kro_match::Flyer>(&p->animation)) {
                    // The events a clip raises are not used here; the list is emptied for each
                    // flyer so that it does not grow.
                    events.clear();
                    kro_match::animate_flyer(*flyer, static_cast<float>(step), flight, events);
                }
        *flyer_clock += step;
    }
    // An earlier t leaves the clock where it is, so the animation does not run backwards.
    flyer_clock = std::max(*flyer_clock, t);
}

// Moves the scenery to time t and lists it without players or balls. The crowd view holds the sky
// and crowd box alone and returns before the flag meshes are refreshed, as it shows no flags.
std::vector<const GpuModel*> Arena::advance_scenery(kro_render::Renderer& renderer, const kro_render::Gpu& gpu,
                                                    double t, bool crowd_view) {
    const std::array<std::span<GpuModel>, 4> animated = {sky, stadium, crowd_box, hoops};
    animate_arena_materials(gpu, renderer, animated, t);
    std::vector<const GpuModel*> list;
    if (crowd_view && !crowd_box.empty()) {
        for (const auto* l : {&sky, &crowd_box})
            for (const GpuModel& m : *l) list.push_back(&m);
        return list;
    }
    for (const auto& [slot, model] : flags.drawn) model.refresh_mesh(gpu.queue(), 0, flags.flags.mesh(slot, t));
    for (const auto* l : {&sky, &stadium, &pack_scenery, &hoops})
        for (const GpuModel& m : *l) list.push_back(&m);
    for (const auto& [slot, m] : flags.drawn) list.push_back(&m);
    return list;
}

// applied is kept across the events of one tick, so two events that ask the same player for the
// same leading clip start it once.
void Arena::apply_clips(const std::vector<ClipRequest>& requests, double t,
                        std::vector<std::pair<std::size_t, std::string>>& applied) {
    for (const ClipRequest& r : requests) {
        if (r.steps.empty()) continue;
        std::pair<std::size_t, std::string> key{r.player, r.steps.front().name};
        if (std::find(applied.begin(), applied.end(), key) != applied.end()) continue;
        // Noted before the player is checked, so a request for a player without a flyer is not
        // looked at again in this tick either.
        applied.push_back(std::move(key));
        if (r.player >= players.size() || !players[r.player]) continue;
        auto* flyer = std::get_if<kro_match::Flyer>(&players[r.player]->animation);
        if (flyer == nullptr) continue;
        if (env_set("KRO_FLYER_DEBUG")) kro_os::print::err("t {:.2f} player {}: {}", t, r.player, clip_list_text(r.steps));
        // A negative fade time is raised to 0, since converting a negative float to an unsigned
        // integer is undefined.
        const auto fade = static_cast<std::uint32_t>(std::max(0.0f, flight.FLYING_POSITION_EARLY_FADE_TIME_MS));
        // The flight state changes only when play_clip reports that it took the clip.
        if (flyer->play_clip(r.steps, fade, flight)) flyer->flight_state = kro_match::FlightState::Event;
    }
}

// Call once for each world step, after the world has moved on. The snapshots are shifted before
// the events are read, because the clip choice compares the world with the state before this step.
void Arena::tick(const kro_sim::World& world, double t) {
    // On the first tick the clock starts one tick back, so the flyers have this step still to
    // play.
    if (!flyer_clock) flyer_clock = t - TICK;
    // More than two ticks behind means that no frame has been prepared for a while. The flyers are
    // brought up to the previous tick and the effects get one tick's step, so both keep running
    // without frames.
    if (t - *flyer_clock > 2.0 * TICK) {
        advance_flyers(t - TICK);
        // The snapshots have not been shifted yet, so a factor of 1 places the anchors at the end
        // of the previous step.
        const std::vector<FxAnchor> anchors = build_anchors(world, 1.0, narrow3(vec3d(world.ball_pos)));
        fx.update(0.041666668f, anchors);
    }

    // The old snapshot has to be moved out before the new one is taken, or frames would have
    // nothing to blend from.
    previous = std::move(current);
    current = TickSnapshot::take(world);

    const std::size_t n = std::min(world.players.size(), players.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!players[i]) continue;
        auto* flyer = std::get_if<kro_match::Flyer>(&players[i]->animation);
        if (flyer == nullptr) continue;
        const kro_sim::Player& p = world.players[i];
        const Vec3d f = vec3d(p.fwd);
        const bool boost = world.race && p.role == kro_sim::Role::Seeker && world.race->seekers[p.team & 1].boosting;
        // The second vector is the level side axis, built from the facing just as placement builds
        // it.
        flyer->update(vec3d(p.vel), {f[2], 0.0, -f[0]}, f, world.holder == i, boost, flight);
    }

    std::vector<std::pair<std::size_t, std::string>> applied;
    const std::size_t count = world.events.size();
    // events_seen marks how far the list was handled: with 5 seen and 8 present, events 5, 6 and 7
    // run. If the list has become shorter nothing is repeated, and the mark drops to the new
    // length.
    for (std::size_t k = std::min<std::size_t>(events_seen, count); k < count; ++k) {
        const kro_sim::Event& e = world.events[k];
        const auto fields = kro_sim::event_fields(e);
        if (fields) {
            switch (fields->kind) {
                case kro_sim::EventKind::Goal:
                    if (fields->hoop && *fields->hoop < world.hoops.size()) {
                        if (env_set("KRO_FX_DEBUG"))
                            kro_os::print::err("effects: tick {} goal in hoop {}", e.tick, *fields->hoop);
                        // Stays set until a kick-off event clears it, and meanwhile build_anchors
                        // gives this hoop the GOAL trigger.
                        goal_hoop = *fields->hoop;
                        const kro_sim::Hoop& h = world.hoops[*fields->hoop];
                        fx.start_goal({h.x, h.y, h.z});
                    }
                    break;
                case kro_sim::EventKind::KickOff:
                    if (env_set("KRO_FX_DEBUG")) kro_os::print::err("effects: tick {} kick-off", e.tick);
                    goal_hoop.reset();
                    break;
                case kro_sim::EventKind::KickOffWindow:
                    // A one-time signal: the next build_anchors reports it and clears it.
                    kickoff_window = true;
                    break;
                case kro_sim::EventKind::SeekerEvent:
                    if (fields->team && *fields->team < 2) {
                        if (fields->code == 3) cameras.seeker_attack_tick[*fields->team] = e.tick;
                        if (fields->code == 4) cameras.seeker_hit_tick[*fields->team] = e.tick;
                    }
                    break;
                default:
                    break;
            }
        }
        // Runs for each new event, including those that gave no fields.
        apply_clips(event_clips(e, world, previous), t, applied);
    }
    events_seen = count;
    // Set ahead of update_cameras, so that the cut can be seen in this same tick.
    if (cue.update(world)) {
        cameras.main.camera.cut_request = true;
        if (cameras.second) cameras.second->camera.cut_request = true;
    }
    cameras.update_cameras(world);
}

// Gives the place to show, which is not always the simulated one. For the first 19/6 s of the
// seeker game, 76 ticks, the glimlet starts at a point before the main camera and then eases over
// to its true position.
std::optional<Vec3f> Arena::glimlet_display(bool seeker_game, std::uint32_t seeker_ticks, double factor) const {
    if (!current.glimlet_shown) return std::nullopt;
    // If it was hidden a tick ago there is no valid start for the blend, so it appears at its
    // current place instead of sliding in from an old one.
    const Vec3d from = previous.glimlet_shown ? previous.glimlet_pos : current.glimlet_pos;
    const Vec3f pos = narrow3(mix(from, current.glimlet_pos, factor));
    // Outside the seeker game the time is made as large as a float allows, so the opening is
    // skipped. The factor adds the part of a tick already shown, which keeps the motion smooth
    // between ticks.
    const float elapsed = seeker_game ? static_cast<float>((seeker_ticks + factor) / 24.0)
                                      : std::numeric_limits<float>::max();
    const kro_match::CameraRecord& record = cameras.main.record;
    if (!record.has_pose || !(elapsed < 19.0f / 6.0f)) return pos;
    const kro_match::CameraPose pose = blend_poses(record.current, record.previous, static_cast<float>(factor));
    const Vec3f f = kro_match::normalise_or(pose.look, {0.0f, 0.0f, 1.0f});
    const Vec3f u = kro_match::normalise_or(pose.up, {0.0f, 1.0f, 0.0f});
    // Takes away the part of up that runs along the look, so the point is raised at right angles
    // to the view even when the camera is tilted.
    const Vec3f up = kro_match::normalise_or(kro_match::sub(u, kro_match::mul(f, kro_match::dot(u, f))), {0, 1, 0});
    // At distance 2 the view reaches 2 tan(fov / 2) above its centre, and 0.74 of that keeps the
    // point below the top edge. A pose.fov of 60 gives 45 degrees and a height of about 0.613.
    const float h = 2.0f * std::tan(pose.fov * 0.75f * PI_F / 180.0f / 2.0f) * 0.74f;
    const Vec3f point = kro_match::add(kro_match::add(pose.eye, kro_match::mul(f, 2.0f)), kro_match::mul(up, h));
    // The weight is 0 until 2.2 s and reaches 1 at 19/6 s, just as the opening ends, so there is
    // no jump. The next line flattens both ends of the ramp: 0.25 becomes about 0.156.
    float w = std::clamp((elapsed - 2.2f) / 0.9666667f, 0.0f, 1.0f);
    w = w * w * (3.0f - 2.0f * w);
    return kro_match::add(kro_match::mul(pos, w), kro_match::mul(point, 1.0f - w));
}

// Lists what the effects can attach to, with the triggers that hold now. It is more than a query:
// it rewrites highlights and clears kickoff_window, so calling it twice for one effects update
// would lose the transitions.
std::vector<FxAnchor> Arena::build_anchors(const kro_sim::World& world, double factor, const Vec3f& pellock_point) {
    std::vector<FxAnchor> out;
    highlights.resize(world.players.size());
    const double k = std::clamp(factor, 0.0, 1.0);
    const bool seeker_game = world.race.has_value();
    // The side the player anchors are judged from, which get team 0 for this side and 1 for the
    // other. A fixed team goes first, then the first human team, then team 0.
    const std::uint64_t view = cameras.fixed_team ? *cameras.fixed_team
                               : world.teams[0].human ? 0
                               : world.teams[1].human ? 1
                                                      : 0;
    const std::optional<std::size_t> carrier = world.holder;
    std::optional<std::size_t> target_hoop;
    static constexpr std::array<const char*, 7> ROLE_NAMES = {"KEEPER",  "CHASER1", "CHASER2", "CHASER3",
                                                              "BEATER1", "BEATER2", "SEEKER"};
    const double s = world.goal_scale;
    for (std::size_t team = 0; team < 2; ++team) {
        const kro_sim::Team& t = world.teams[team];
        const std::array<std::size_t, 7> slots = {t.keeper,     t.chasers[0], t.chasers[1], t.chasers[2],
                                                  t.beaters[0], t.beaters[1], t.seeker};
        // A team with no active player uses its ball carrier instead, so the carrier can still be
        // marked as active.
        std::optional<std::size_t> active = t.active;
        if (!active && carrier && *carrier < world.players.size() && world.players[*carrier].team == team)
            active = carrier;
        for (std::size_t slot = 0; slot < 7; ++slot) {
            const std::size_t i = slots[slot];
            if (i >= world.players.size() || !world.players[i].present) continue;
            const kro_sim::Player& p = world.players[i];
            const bool is_active = !seeker_game && active == i;
            const bool is_carrier = carrier == i;
            // The goal area is a circle of radius 84 about x = 150 or -150, scaled, with height
            // left out and distances compared squared. At scale 1 a team 1 player at x 100, z 60
            // gives 2500 + 3600 = 6100, under 7056, and so is inside.
            const double cx = (team == 1 ? 150.0 : -150.0) * s;
            const double dx = p.pos.x - cx;
            const double dz = p.pos.z;
            const bool in_goal = dx * dx + dz * dz < (84.0 * s) * (84.0 * s);
            FxAnchor a;
            if (is_active) {
                a.triggers.push_back("ACTIVE");
                if (in_goal) a.triggers.push_back("IN_GOAL_AREA");
            }
            if (is_carrier) a.triggers.push_back("POSSESSION");
            if (t.pass_target == i) a.triggers.push_back("PASS_TARGET");
            // In open play this is the active player of a human team with boost held; in the
            // seeker game it is a boosting seeker. It also keeps NORMAL from being added.
            const bool boosting = (is_active && !seeker_game && t.human && t.boost_hold > 0) ||
                                  (seeker_game && !is_active && p.role == kro_sim::Role::Seeker &&
                                   world.race->seekers[team].boosting);
            if (boosting) a.triggers.push_back("BOOST");
            if (!seeker_game && !boosting && !is_active) a.triggers.push_back("NORMAL");
            // Copied before it is overwritten below, since the transition triggers compare this
            // call with the last one.
            const Highlight before = highlights[i];
            if (!seeker_game && is_active) {
                // Fires when a carrier's place in or out of the goal area differs from last time,
                // or when carrying starts or stops outside it.
                if ((is_carrier && in_goal != before.in_goal_area) ||
                    (is_carrier != before.possession && !before.in_goal_area))
                    a.triggers.push_back("STATE_TRANSITION");
                // The ball is free or with the other team, so a player who has just become active
                // is defending.
                const bool other_carries =
                    !carrier || (*carrier < world.players.size() && world.players[*carrier].team != team);
                if (t.human && !before.active && !before.possession && other_carries)
                    a.triggers.push_back("STATE_TRANSITION_DEFENSE");
            }
            if (seeker_game) a.triggers.push_back("SEEKING");
            Highlight now;
            // At most one of the three holds: active without the ball, carrying outside the goal
            // area, or carrying inside it. Other players have none.
            if (is_active && !seeker_game) now = {!is_carrier, is_carrier && !in_goal, is_carrier && in_goal};
            highlights[i] = now;
            if (now.active) a.triggers.push_back("HIGHLIGHT_ACTIVE");
            if (now.possession) a.triggers.push_back("HIGHLIGHT_POSSESSION");
            if (now.in_goal_area) a.triggers.push_back("HIGHLIGHT_IN_GOAL_AREA");
            // Picks the other team's hoop that lies most nearly in the carrier's facing, by the
            // cosine between the two directions. The search starts at minus infinity so that hoops
            // behind the carrier qualify too, and a tie goes to the later hoop.
            if (is_active && is_carrier && in_goal) {
                float best = -std::numeric_limits<float>::infinity();
                const Vec3f f = narrow3(vec3d(p.fwd));
                for (std::size_t h = 0; h < world.hoops.size(); ++h) {
                    if (world.hoops[h].team == team) continue;
                    const Vec3f d = narrow3({world.hoops[h].x - p.pos.x, world.hoops[h].y - p.pos.y,
                                             world.hoops[h].z - p.pos.z});
                    const auto dn = kro_match::try_normalise(d);
                    const auto fn = kro_match::try_normalise(f);
                    const float c = dn && fn ? kro_match::dot(*dn, *fn) : 0.0f;
                    if (c >= best) {
                        best = c;
                        target_hoop = h;
                    }
                }
            }
            // A player the snapshot does not reach is taken at the world's position, so there is
            // nothing to blend.
            const Vec3d from = i < previous.player_pos.size() ? previous.player_pos[i] : vec3d(p.pos);
            const Vec3d to = i < current.player_pos.size() ? current.player_pos[i] : vec3d(p.pos);
            if (env_set("KRO_FX_TRIGGERS")) {
                std::string list = "[";
                for (std::size_t n = 0; n < a.triggers.size(); ++n)
                    list += fmt::format("{}\"{}\"", n == 0 ? "" : ", ", a.triggers[n]);
                kro_os::print::err("effects: tick {} player {} {}]", world.tick, i, list);
            }
            // The kinds set here are 0 for players, 1 for the pellock, 2 for rammets, 3 for hoops,
            // 4 for the glimlet and 5 for the match as a whole.
            a.kind = 0;
            a.id = i;
            a.name = ROLE_NAMES[slot];
            a.team = team == view ? 0 : 1;
            a.position = narrow3(mix(from, to, k));
            a.velocity = narrow3(vec3d(p.vel));
            a.heading = narrow3(vec3d(p.fwd));
            out.push_back(std::move(a));
        }
    }
    for (std::size_t h = 0; h < world.hoops.size(); ++h) {
        FxAnchor a;
        a.kind = 3;
        a.id = h;
        const std::optional<std::size_t> target = target_hoop;
        // A hoop has exactly one of these, and a goal scored in it goes before its being the
        // target.
        a.triggers.push_back(goal_hoop == h ? "GOAL" : target == h ? "TARGET" : "GLOW");
        a.team = static_cast<std::uint32_t>(world.hoops[h].team);
        a.position = narrow3({world.hoops[h].x, world.hoops[h].y, world.hoops[h].z});
        out.push_back(std::move(a));
    }
    for (std::size_t r = 0; r < 2; ++r) {
        if (!world.rammets[r].present) continue;
        FxAnchor a;
        a.kind = 2;
        a.id = r;
        a.team = static_cast<std::uint32_t>(r);
        a.triggers.push_back(world.rammets[r].state == kro_sim::RammetState::Flying ? "ATTACKING" : "NORMAL");
        a.position = narrow3(mix(previous.rammet_pos[r], current.rammet_pos[r], k));
        a.velocity = narrow3(vec3d(world.rammets[r].vel));
        // A rammet at rest has no direction of travel, so it is given +z.
        a.heading = kro_match::normalise_or(a.velocity, {0.0f, 0.0f, 1.0f});
        out.push_back(std::move(a));
    }
    {
        FxAnchor a;
        a.kind = 1;
        // Taken from the caller because prepare_frame draws a carried ball in the hand, away from
        // where the snapshots have it.
        a.position = pellock_point;
        a.velocity = narrow3(vec3d(world.ball_vel));
        a.heading = kro_match::normalise_or(a.velocity, {0.0f, 0.0f, 1.0f});
        a.held = carrier.has_value();
        out.push_back(std::move(a));
    }
    // The tick count is signed; a negative one cast straight to unsigned would become huge and
    // skip the opening, so it is raised to 0.
    if (seeker_game)
        if (const auto g = glimlet_display(true, static_cast<std::uint32_t>(std::max(0, world.race->glimlet_ticks)),
                                           k)) {
            FxAnchor a;
            a.kind = 4;
            a.position = *g;
            a.velocity = narrow3(world.race->glimlet.vel);
            a.heading = kro_match::normalise_or(narrow3(world.race->glimlet.facing), {0.0f, 0.0f, 1.0f});
            out.push_back(std::move(a));
        }
    FxAnchor match;
    match.kind = 5;
    match.triggers.push_back("ALWAYS_ON");
    match.triggers.push_back("PELLOCK_NORMALTRAIL");
    if (goal_hoop) match.triggers.push_back("GOAL_SCORED");
    if (kickoff_window) match.triggers.push_back("PELLOCK_KICKED_OFF");
    if (seeker_game) match.triggers.push_back("GLIMLET_TRAIL");
    // Reported once, so the kick-off trigger appears in a single effects update.
    kickoff_window = false;
    out.push_back(std::move(match));
    return out;
}

// Brings the materials, flags and flyers to time t, places the models between the last two
// snapshots, then steps the effects and builds their quads. The camera it returns is meant for
// draw, which relies on the state left here.
FrameCamera Arena::prepare_frame(kro_render::Renderer& renderer, const kro_render::Gpu& gpu,
                                 const kro_sim::World& world, double factor, double t) {
    for (const auto& [slot, model] : flags.drawn) model.refresh_mesh(gpu.queue(), 0, flags.flags.mesh(slot, t));
    const std::array<std::span<GpuModel>, 4> animated = {sky, stadium, crowd_box, hoops};
    animate_arena_materials(gpu, renderer, animated, t);
    // A late frame holds at the newest snapshot instead of running ahead of the world.
    const double k = std::clamp(factor, 0.0, 1.0);
    // Has to come before the loop below, which reads the poses it produces.
    advance_flyers(t);

    std::optional<Vec3d> hand;
    const std::size_t n = std::min(players.size(), world.players.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!players[i]) continue;
        ArenaPlayer& p = *players[i];
        const Vec3d now_pos = vec3d(world.players[i].pos);
        const Vec3d now_fwd = vec3d(world.players[i].fwd);
        const Vec3d pos = mix(i < previous.player_pos.size() ? previous.player_pos[i] : now_pos,
                              i < current.player_pos.size() ? current.player_pos[i] : now_pos, k);
        // The blend of two unit facings can be shorter than 1; placement brings it back to unit
        // length.
        const Vec3d fwd = mix(i < previous.player_facing.size() ? previous.player_facing[i] : now_fwd,
                              i < current.player_facing.size() ? current.player_facing[i] : now_fwd, k);
        const Mat4d at = placement(pos, fwd);
        auto* flyer = std::get_if<kro_match::Flyer>(&p.animation);
        // Without a flyer or a skeleton the model is placed whole, as one rigid body.
        if (flyer == nullptr || !p.skeleton) {
            p.model.set_transform(gpu.queue(), narrow(at));
            continue;
        }
        // Keeps the fallback alive for the reference on the next line; it stays empty when the
        // controller has a pose, which saves building the rest pose.
        const kro_anim::Pose rest = flyer->controller.pose ? kro_anim::Pose{} : p.skeleton->rest_pose();
        const kro_anim::Pose& pose = flyer->controller.pose ? *flyer->controller.pose : rest;
        std::vector<Mat4d> world_m;
        pose_skinned(gpu, p.model, *p.skeleton, pose, at, &world_m);
        if (world.holder == i)
            if (const auto b = bone_named(*p.skeleton, "righthand"); b && *b < world_m.size()) {
                // A fixed point in the hand bone's own space, scaled to the size of the animation
                // data. The bone matrix takes it to model space and at takes it on to the world,
                // as world_m does not include the placement.
                const double c = flight.ANIM_COORD_SCALING_FACTOR;
                hand = transform(transform({5.472 * c, -16.934 * c, 0.288 * c}, world_m[*b]), at);
            }
        if (p.face && flyer->controller.pose) {
            std::vector<float> weights;
            const std::size_t bones = std::min(p.skeleton->bones.size(), pose.scalars.size());
            // The scalars of each bone drive the face: morph_index links a bone name and channel
            // number to a morph, and channels without one are passed over. Numbers above 65535 are
            // not tried, because the index is passed in 16 bits.
            for (std::size_t b = 0; b < bones; ++b)
                for (std::size_t v = 0; v < pose.scalars[b].size() && v <= 0xFFFF; ++v)
                    if (const auto index =
                            p.face->morph_index(p.skeleton->bones[b].name, static_cast<std::uint16_t>(v))) {
                        // The list grows to the highest morph in use and gaps stay 0, so setting
                        // morph 4 first gives five weights.
                        if (weights.size() <= *index) weights.resize(static_cast<std::size_t>(*index) + 1, 0.0f);
                        weights[*index] = pose.scalars[b][v];
                    }
            p.face->apply(gpu.queue(), p.model, weights);
        }
    }

    Vec3d ball = mix(previous.pellock_pos, current.pellock_pos, k);
    if (world.holder && *world.holder < world.players.size()) {
        if (hand) {
            ball = *hand;
        } else {
            // With no hand point, as when the holder's model did not load, the ball goes 0.6 ahead
            // of its blended position along the facing and 0.3 above it.
            const kro_sim::Vec3& f = world.players[*world.holder].fwd;
            ball = {ball[0] + 0.6 * f.x, ball[1] + 0.3, ball[2] + 0.6 * f.z};
        }
    }
    const Vec3f pellock_point = narrow3(ball);
    if (pellock) pellock->set_transform(gpu.queue(), translation(pellock_point));

    if (world.race && glimlet)
        if (const auto q = glimlet_display(true, static_cast<std::uint32_t>(std::max(0, world.race->glimlet_ticks)),
                                           k)) {
            const Mat4d at = placement({(*q)[0], (*q)[1], (*q)[2]}, world.race->glimlet.facing);
            if (glimlet->skeleton) {
                if (glimlet->flutter) {
                    // At least 1, since fmod by 0 gives NaN.
                    const double frames = std::max<double>(glimlet->flutter->end, 1.0);
                    double pos = std::fmod(glimlet->flutter->rate * t, frames);
                    // fmod keeps the sign of its first argument, so a negative time is brought
                    // back into the clip: -3 in a clip of 10 becomes 7.
                    if (pos < 0.0) pos += frames;
                    const std::vector<Mat4d> world_m = glimlet->skeleton->world_matrices(
                        kro_anim::Clip::sample_local(*glimlet->skeleton, &*glimlet->flutter, pos));
                    std::vector<Mat4d> skin = glimlet->skeleton->skin_matrices(world_m);
                    for (Mat4d& m : skin) m = mul(m, at);
                    glimlet->model.set_pose(gpu.queue(), skin);
                } else {
                    pose_skinned(gpu, glimlet->model, *glimlet->skeleton, glimlet->skeleton->rest_pose(), at);
                }
            } else {
                glimlet->model.set_transform(gpu.queue(), narrow(at));
            }
        }

    // A rammet that is not present is moved as well; draw_list is what leaves it out.
    for (std::size_t r = 0; r < 2; ++r)
        if (rammets[r]) rammets[r]->set_transform(gpu.queue(), translation(narrow3(mix(previous.rammet_pos[r],
                                                                                       current.rammet_pos[r], k))));

    // While the ball is held this returns a close view of the carrier, before the effects are
    // stepped, so the quads and last_frame_time stay as the previous frame left them.
    if (env_set("KRO_CAM_CLOSE") && world.holder && *world.holder < world.players.size()) {
        const std::size_t c = *world.holder;
        const Vec3d now = vec3d(world.players[c].pos);
        Vec3d p = mix(c < previous.player_pos.size() ? previous.player_pos[c] : now,
                      c < current.player_pos.size() ? current.player_pos[c] : now, k);
        p[1] += 0.6;
        const kro_sim::Vec3& f = world.players[c].fwd;
        FrameCamera close;
        // The eye stands 2.6 in front and 2.0 to the side, along the level side vector (f.z,
        // -f.x), so it looks back at the carrier.
        close.eye = narrow3({p[0] + 2.6 * f.x + 2.0 * f.z, p[1] + 1.04, p[2] + 2.6 * f.z - 2.0 * f.x});
        close.target = narrow3(p);
        close.fov = 0.8726646f;
        close.near = 0.1f;
        return close;
    }

    // The first frame has no earlier time to measure from, so the effects take a step of 0.
    const float dt = last_frame_time ? static_cast<float>(t - *last_frame_time) : 0.0f;
    last_frame_time = t;
    // Before the first tick the main camera has no pose, so one update is asked for here.
    if (!cameras.main.record.has_pose) cameras.update_cameras(world);
    const FrameCamera camera = record_camera(cameras.main.record, k).value_or(FrameCamera{});
    // Built once and shared by the update and both views, because a second call would find its
    // one-time triggers already spent.
    const std::vector<FxAnchor> anchors = build_anchors(world, k, pellock_point);
    fx.update(dt, anchors);
    // The quads depend on where the viewer stands, so each camera gets its own set, while the
    // effects themselves are stepped just once above.
    auto view_quads = [&](const FrameCamera& c) {
        const FxCamera view{c.eye, c.target, c.up};
        std::vector<kro_render::EffectQuad> out = fx.build_quads(view, anchors);
        for (const ChallengeRing& r : rings) fx.ring_quads(out, view, r.position, r.scale, r.colour);
        return out;
    };
    quads = view_quads(camera);
    if (cameras.second) {
        const std::optional<FrameCamera> other = record_camera(cameras.second->record, k);
        // A second camera without a pose borrows the main one for its quads.
        second_quads = view_quads(other.value_or(camera));
    } else {
        // Leaves no set behind from an earlier split view.
        second_quads.reset();
    }
    return camera;
}

}  // namespace kro_game
