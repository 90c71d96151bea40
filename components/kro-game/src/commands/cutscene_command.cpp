// The cutscene subcommand: one frame of a scene to a PNG file, and on
// request the scene's sound to a WAV file.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "match/cutscene_text.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_audio/lib.hpp"
#include "kro_audio/mixer.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/sound.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/sound/ccs.hpp"
#include "kro_game/base/picture_size.hpp"
#include "kro_game/match/cutscene.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/png.hpp"
#include "kro_game/commands/play.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_os/file.hpp"
#include "kro_sim/hoops.hpp"
#include "kro_os/print.hpp"

namespace kro_game::cutscene {

namespace {

namespace tx = kro_formats::text;

constexpr std::uint32_t SOUND_RATE = 44100;
// 44100 / 24 is 1837.5 frames, taken up to 1838 whole frames of two samples each.
constexpr std::size_t SOUND_STEP_SAMPLES = 3676;  // 1838 stereo frames, 1/24 s

// Used when the scene gives no camera for the asked time. The field of view is in radians and
// equals 70 degrees.
kro_render::Camera default_camera() {
    kro_render::Camera cam;
    cam.eye = {0.0f, 20.0f, -60.0f};
    cam.target = {0.0f, 0.0f, 0.0f};
    cam.up = {0.0f, 1.0f, 0.0f};
    cam.fovy = 1.2217305f;
    cam.near = 0.3f;
    cam.far = 4000.0f;
    return cam;
}

// Keeps whole numbers readable as floats: 20 prints as "20" and gets ".0" added, while 0.5 already
// has its point. The letters e, n and i catch exponents, nan and inf, which must not get a suffix.
std::string number_text(float x) {
    std::string s = fmt::format("{}", x);
    if (s.find_first_of(".eni") == std::string::npos) s += ".0";
    return s;
}

// Only the heights are kept, in the order of the hoops, because the placements that take them need
// no other coordinate.
std::array<double, 6> hoop_heights(const std::array<kro_sim::Hoop, 6>& hoops) {
    std::array<double, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) out[i] = hoops[i].y;
    return out;
}

// The scene's sound cues rendered through the offline mixer.
void write_sound(const Cutscene& scene, const std::filesystem::path& path, const CuePlayer& play,
                 const kro_audio::SharedMixer& mixer) {
    // Each pass fires the cues that fell due since the last pass and then renders one block, so a
    // cue is heard from the start of the block that follows it.
    std::vector<float> block(SOUND_STEP_SAMPLES);
    kro_formats::Pcm pcm;
    pcm.channels = 2;
    pcm.sample_rate = SOUND_RATE;
    // The lock is held just for the count. It is released again before play runs, so a cue handler
    // that takes the same lock does not wait on this function.
    auto voices = [&] {
        std::lock_guard lock(mixer->lock);
        return mixer->mixer.voice_count();
    };
    // The negative prev makes the first pass take in events at time zero, which the half-open
    // window would otherwise leave out.
    double t = 0.0, prev = -1.0;
    // A second past the end of play, held at the play cap.
    const SoundLength length = capped_sound_length(path.string(), scene.play_length() + 1.0, SOUND_RATE,
                                                   CUTSCENE_MAX_PLAY_SECONDS);
    if (length.cut) kro_os::print::err("{}", *length.cut);
    // Samples are interleaved stereo, so the target is twice the number of frames.
    while (pcm.samples.size() < 2 * length.frames) {
        for (const std::string& name : events_between(scene, prev, t)) {
            if (name.size() < 9 || !name.starts_with("ON_AUDIO_")) continue;
            // A cue is reported as playing only if it raised the number of voices.
            const std::size_t before = voices();
            if (play) play(name);
            const std::size_t after = voices();
            kro_os::print::err("  {:6.2f} s {}: {}", t, name, after > before ? "plays" : "nothing");
        }
        // The end of this window becomes the start of the next, so the windows join without a gap
        // or an overlap.
        prev = t;
        {
            std::lock_guard lock(mixer->lock);
            mixer->mixer.render(block);
        }
        // The last block is cut to the samples still wanted, so the file has exactly the capped
        // length and not a whole number of blocks.
        const std::size_t room = std::min(block.size(), 2 * length.frames - pcm.samples.size());
        for (std::size_t i = 0; i < room; ++i) pcm.samples.push_back(cutscene_sample(block[i]));
        t += 1.0 / 24.0;
    }
    const auto wav = pcm.to_wav();
    // A sound that cannot be made or written is a failed run.
    if (!wav) fail_with_text(fmt::format("{}: {}", path.string(), wav.error().to_string()));
    if (auto saved = kro_os::save(path, *wav); !saved) fail_with_text(saved.error());
    kro_os::print::err("wrote {} ({:.1f} s)", path.string(),
               static_cast<double>(pcm.frames().first) / static_cast<double>(SOUND_RATE));
}

// The pointer leads into scene.actors and holds only while that list is left unchanged. Null means
// that no actor names a motion type.
const CutsceneActor* first_with_motion(const Cutscene& scene) {
    for (const CutsceneActor& a : scene.actors)
        if (!a.motion_type.empty()) return &a;
    return nullptr;
}

}  // namespace

// Both play times are first turned into clip times, so slow motion is taken into account. The
// window leaves out its start and includes its end: an event exactly at t is returned now and not
// again when t is passed as the next prev. A negative prev also lets in events at or before zero.
std::vector<std::string> events_between(const Cutscene& scene, double prev, double t) {
    const double lo = clip_time_of(prev, scene.length, scene.slow_motion, false);
    const double hi = clip_time_of(t, scene.length, scene.slow_motion, false);
    std::vector<std::string> names;
    for (const CutsceneEvent& e : scene.events)
        if ((lo < e.time && e.time <= hi) || (prev < 0.0 && e.time <= 0.0)) names.push_back(e.name);
    return names;
}

// Parts that are not numbers are dropped before the count is checked, so "1,2,3" and "1,x,2,3"
// both give the point (1, 2, 3), while "1,2" gives none.
std::optional<Vec3d> parse_point(std::string_view value) {
    std::vector<double> numbers;
    for (std::string_view part : tx::split_at_any_of(value, ","))
        if (const auto x = text::number(part)) numbers.push_back(*x);
    if (numbers.size() != 3) return std::nullopt;
    return Vec3d{numbers[0], numbers[1], numbers[2]};
}

// An unset variable, invalid UTF-8 and a wrong count of numbers all give no point without a
// message. Only a value outside the float range is reported.
std::optional<Vec3d> env_point(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    if (!tx::check_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        return std::nullopt;
    const auto point = parse_point(text);
    if (point) {
        // The point goes on as 32-bit floats: a value past their range is refused too.
        if (const auto refused = tx::env_not_f32(name, text, *point)) {
            kro_os::print::err("{}", *refused);
            return std::nullopt;
        }
    }
    return point;
}

std::string vec3_text(const kro_render::Vec3& v) {
    return fmt::format("Vec3({}, {}, {})", number_text(v[0]), number_text(v[1]), number_text(v[2]));
}

// Scales by 32767 on both sides and cuts towards zero: 0.5 becomes 16383.5 and then 16383, -1
// becomes -32767, and 2 is first held at 1 and gives 32767.
std::int16_t cutscene_sample(float x) {
    const float scaled = std::trunc(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Takes ownership of the game data and keeps it until the end of the run, since the scene, the
// sound and the stadium are all loaded through the reference made here. The sound is written
// before the stadium is loaded and the frame drawn.
void cutscene_command(const Args& args, std::unique_ptr<kro_assets::GameData> owned) {
    const kro_assets::GameData& data = *owned;
    if (args.words.empty()) usage_exit("cutscene: wants a name");
    const std::string& name = args.words[0];
    const std::string team = args.words.size() > 1 ? args.words[1] : "Vorne";
    const std::string other = args.words.size() > 2 ? args.words[2] : "Quell";

    auto gpu = kro_render::Gpu::headless();
    if (!gpu) fail(gpu.error());
    check_picture_size(*gpu, args.size);
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.replacements = texture_replacements(args);
    renderer.look = args.look == kro_settings::Look::Original ? kro_render::Look::Original : kro_render::Look::Remastered;
    kro_render::remaster::Settings look = stadium_look(args.stadium.value_or("england"));
    apply_remaster_overrides(look);
    renderer.settings = look;

    // The cast from the stadium crowd's rules.
    const std::string stadium_code = args.stadium ? ccs::stadium_code(*args.stadium) : "XXX";
    const std::string team_code = ccs::team_code(team).value_or("");
    const std::string other_code = ccs::team_code(other).value_or("");
    // The cast stays empty when the crowd setup cannot be had or when none of the letters finds a
    // match.
    CutsceneCast cast{};
    if (const auto crowd = ccs::crowd_setup(data)) {
        // The letters are tried in the order of CAST_EVENTS and the first one with a matching item
        // decides the cast, so their order is a priority.
        for (const char letter : CAST_EVENTS) {
            const auto item = crowd->matches(std::string_view(&letter, 1), team_code, other_code, stadium_code);
            if (!item) continue;
            cast = crowd->group_of(crowd->match_items[*item]);
            break;
        }
    }

    // The actors, the stadium and the hoops count against one budget of draw work.
    kro_assets::DrawWork work = scene_draw_work();
    auto loaded = Cutscene::load(*gpu, renderer, data, name, {team, other}, cast, work);
    if (!loaded) fail(loaded.error());
    Cutscene& scene = *loaded;
    for (const std::string& note : scene.notes) kro_os::print::err("  note: {}", note);
    for (const std::string& note : scene.refused) kro_os::print::err("  note: {}", note);
    kro_os::print::err("{}: {} characters, {} shots, {:.2f} s of clip ({:.2f} s played), {} events", scene.name,
               scene.actors.size(), scene.shots.size(), scene.length, scene.play_length(), scene.events.size());

    // The variable holds the path of the WAV file. Without it no sound is set up at all.
    if (const char* wav = std::getenv("KRO_CS_WAV")) {
        // The scene's team as a started cutscene sets it: its index and
        // word, and the crowd cut armed once.
        GameSound sound(data, kro_audio::Audio::offline(SOUND_RATE));
        sound.start_cutscene(scene.name, team);
        // The cues go to the same mixer that write_sound renders from. That is how a triggered
        // sound ends up in the file.
        write_sound(scene, wav, [&](std::string_view cue) { sound.on_audio_trigger(cue); }, sound.mixer());
    }

    // Worked out even without a stadium, because the placements further down need the hoop
    // heights.
    const auto hoops = kro_sim::goal_hoops(1.0, 20.0);
    std::vector<kro_render::GpuModel> stadium;
    // The stadium is a load of its own beside the scene's: its reads and
    // pictures draw from its budget.
    kro_formats::LoadBudget stadium_load("the cutscene's stadium");
    if (args.stadium) {
        // The budget applies while this object lives, that is, to the end of the enclosing block.
        const kro_formats::LoadBudget::Scope in_stadium(stadium_load);
        const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
        const std::string folder = fmt::format("stadium/{}/gfx", *args.stadium);
        const auto crowdbox = scene.block.get("CROWDBOX");
        const auto box = crowdbox ? text::number(*crowdbox) : std::nullopt;
        // Any number but zero in the scene's CROWDBOX entry selects crowdbox.fpm. A missing entry,
        // a word that is no number, or 0 selects stadium.fpm.
        const std::string word = box && *box != 0.0 ? "crowdbox" : "stadium";
        const std::vector<std::string> paths = {fmt::format("{}/sky.fpm", folder), fmt::format("{}/{}.fpm", folder, word)};
        stadium = load_stadium_models(*gpu, renderer, data, library, paths, &work);
        std::vector<std::string> refused;
        if (const auto lights = read_stadium_lights(data, folder, &refused)) set_stadium_lights(renderer, *lights);
        for (const std::string& line : refused) kro_os::print::err("{}", line);
        std::vector<kro_render::Mat4> placements;
        // Each hoop gets an identity matrix with its position in elements 12 to 14, the
        // translation of a column-major matrix, so one model is placed once for each hoop.
        for (const kro_sim::Hoop& h : hoops) {
            kro_render::Mat4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            m[12] = static_cast<float>(h.x);
            m[13] = static_cast<float>(h.y);
            m[14] = static_cast<float>(h.z);
            placements.push_back(m);
        }
        for (kro_render::GpuModel& m :
             place_model(*gpu, renderer, data, library, "stadium/hoopnorm/gfx/singlehoop.fpm", placements, &work))
            stadium.push_back(std::move(m));
    }

    // An unset or unreadable KRO_CS_TEAM counts as side 0.
    std::uint64_t side = 0;
    if (const char* v = std::getenv("KRO_CS_TEAM"))
        side = tx::parse_plus_digits_word(v, UINT32_MAX).value_or(0);
    const auto at = env_point("KRO_CS_AT");
    const auto goal = env_point("KRO_CS_GOAL");
    const CutsceneActor* moving = first_with_motion(scene);
    const std::string motion = moving != nullptr ? moving->motion_type : "";
    CutscenePlacement placement = Origin{};
    const std::string lower = tx::ascii_lower(name);
    const auto s = static_cast<std::int64_t>(side);
    // This case comes first, so a team-based motion or one of the three named scenes ignores
    // KRO_CS_AT and KRO_CS_GOAL. Shrol and shvol lie sideways even if their motion type is
    // eTEAM_ABSOLUTE, as the inner test looks at the name alone.
    if (motion == "eTEAM_ABSOLUTE" || lower == "hitramm" || lower == "shrol" || lower == "shvol") {
        if (lower == "shrol" || lower == "shvol")
            placement = Sideways{s, hoop_heights(hoops)};
        else
            placement = Reoriented{s, hoop_heights(hoops)};
    } else if (at) {
        if (motion == "eAWAY_FROM_GOAL")
            placement = AtGoal{*at, s};
        else if (goal)
            placement = AtEvent{*at, *goal};
    }
    const Mat4d base = scene.base_matrix(placement);

    // The actors are posed at the same time that the renderer and the stadium textures are set to
    // below, so the whole picture shows one moment.
    const kro_render::Camera cam = scene.pose(*gpu, renderer, args.time, base).value_or(default_camera());
    renderer.set_time(static_cast<float>(args.time));
    for (kro_render::GpuModel& m : stadium) m.animate_textures(*gpu, static_cast<float>(args.time));
    // These are bare pointers into scene.actors and stadium. Neither list may grow or shrink until
    // the picture has been rendered.
    std::vector<const kro_render::GpuModel*> models;
    for (const CutsceneActor& a : scene.actors) models.push_back(&a.model);
    for (const kro_render::GpuModel& m : stadium) models.push_back(&m);
    const kro_render::Offscreen target =
        kro_render::Offscreen::create(gpu->device(), args.size.width, args.size.height);
    target.render(renderer, *gpu, models, cam);
    auto pixels = target.read(*gpu);
    if (!pixels) fail(pixels.error());
    // A device fault need not show up in the read itself, so it is asked for separately before
    // anything is saved.
    if (const auto fault = gpu->fault()) fail_with_text(*fault);

    if (!args.out) fail_with_text("cutscene needs --out FILE.png");
    save_png(*args.out, target.width, target.height, std::move(*pixels));
    kro_os::print::err("camera at {} towards {}; wrote {}", vec3_text(cam.eye), vec3_text(cam.target),
               args.out->string());
}

}  // namespace kro_game::cutscene
