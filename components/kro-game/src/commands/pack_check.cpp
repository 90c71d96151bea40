#include "kro_game/commands/pack_check.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "kro_assets/model.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_game/match/fx.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/match/scenery.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/layout.hpp"
#include "kro_packs/shaders.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/remaster.hpp"
#include "kro_ron/text.hpp"
#include "kro_sim/console.hpp"
#include "commands/pack_library.hpp"

namespace kro_game {

namespace {

Finding warning(std::string text) { return {Level::Warning, std::move(text)}; }
Finding error(std::string text) { return {Level::Error, std::move(text)}; }

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += sep;
        out += items[i];
    }
    return out;
}

using kro_os::is_file;

// The entries of a folder in byte order of their names; none when it cannot
// be listed. Entries that cannot be read while listing are left out.
std::vector<fs::path> listing(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return out;
}

// The text after the last "." of the name (empty when none).
std::string extension_of(const fs::path& entry) {
    const std::string name = entry.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string stem_of(const fs::path& entry) {
    const std::string name = entry.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

bool ext_is(const fs::path& entry, std::string_view ext) {
    return kro_packs::eq_ignore_ascii_case(extension_of(entry), ext);
}

// Tuning scripts, shaders, looks and HUD scenes are small texts.
constexpr std::uint64_t MAX_PART_FILE_BYTES = 64 << 20;

// A regular file's bytes; the error is the system's reason alone.
std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
    auto read = kro_os::read_regular(path, MAX_PART_FILE_BYTES);
    if (!read) return std::unexpected(kro_os::reason_of(read.error(), path));
    if (!*read) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory).message());
    return std::move(**read);
}

std::expected<std::string, std::string> read_utf8(const fs::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::string text(bytes->begin(), bytes->end());
    if (!kro_ron::is_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

void check_tuning_folder(const fs::path& folder, std::vector<Finding>& out) {
    for (const fs::path& entry : listing(folder)) {
        if (!ext_is(entry, "cli")) continue;
        auto bytes = read_bytes(entry);
        if (!bytes) {
            out.push_back(error(fmt::format("{}: {}", entry.string(), bytes.error())));
            continue;
        }
        kro_sim::Console console = kro_sim::Console::create();
        for (const kro_sim::ConsoleError& e : console.run_script(std::span<const std::uint8_t>(*bytes))) {
            out.push_back(error(fmt::format("{}: {}", entry.string(), e.to_string())));
        }
    }
}

// The shader's text when it reads and passes its check.
template <class CheckFn>
std::optional<std::string> check_shader(const fs::path& shaders_dir, const std::string& file, const CheckFn& check,
                                        std::vector<Finding>& out) {
    // A file not there, not regular or behind a link out of the pack is the
    // pack's own check's finding, and is not read.
    auto path = kro_packs::pack_part_file(shaders_dir.parent_path(), shaders_dir, file);
    if (!path) return std::nullopt;
    auto text = read_utf8(*path);
    if (!text) {
        out.push_back(error(fmt::format("shaders/{}: {}", file, text.error())));
        return std::nullopt;
    }
    if (!check) return std::nullopt;
    if (auto checked = check(*text); !checked) {
        out.push_back(error(fmt::format("shaders/{}: {}", file, checked.error())));
        return std::nullopt;
    }
    return std::move(*text);
}

// Stadium folders of a pack's disc whose effects are tried, at most.
constexpr std::size_t MAX_CHECKED_STADIUMS = 64;

// Every thing an effect can attach to, with every trigger on and moving.
std::vector<FxAnchor> every_anchor() {
    static const char* const ROLES[] = {"KEEPER", "CHASER1", "CHASER2", "CHASER3", "BEATER1", "BEATER2", "SEEKER"};
    std::vector<FxAnchor> out;
    const auto add = [&](std::uint8_t kind, std::size_t id, std::vector<const char*> triggers) {
        FxAnchor a;
        a.kind = kind;
        a.id = id;
        a.triggers = std::move(triggers);
        a.velocity = {10.0f, 0.0f, 0.0f};
        out.push_back(std::move(a));
        return &out.back();
    };
    for (std::size_t i = 0; i < 14; ++i) {
        FxAnchor* a = add(0, i, {"ACTIVE", "IN_GOAL_AREA", "POSSESSION", "PASS_TARGET", "BOOST", "NORMAL", "SEEKING",
                                 "STATE_TRANSITION", "STATE_TRANSITION_DEFENSE", "HIGHLIGHT_ACTIVE",
                                 "HIGHLIGHT_POSSESSION", "HIGHLIGHT_IN_GOAL_AREA"});
        a->name = ROLES[i % 7];
        a->team = static_cast<std::uint32_t>(i / 7);
    }
    for (std::size_t i = 0; i < 6; ++i) add(3, i, {"GOAL", "TARGET", "GLOW"});
    for (std::size_t i = 0; i < 2; ++i) add(2, i, {"ATTACKING", "NORMAL"});
    add(1, 0, {});
    add(4, 0, {});
    add(5, 0, {"ALWAYS_ON", "PELLOCK_NORMALTRAIL", "PELLOCK_SUPERTRAIL", "GOAL_SCORED", "PELLOCK_KICKED_OFF",
               "GLIMLET_TRAIL"});
    return out;
}

// The effects of the pack's disc loaded for each of its stadiums and run and
// drawn as a match would: every cap the game would reach is an error.
void check_pack_effects(const kro_packs::InstalledPack& pack, std::vector<Finding>& out) {
    const fs::path disc = pack.folder / "disc";
    std::error_code ec;
    if (!fs::is_directory(disc, ec)) return;
    auto data = kro_assets::GameData::open(disc);
    if (!data) return;
    std::set<std::string> stadiums;
    for (const auto& [key, entry] : data->entries()) {
        if (!key.starts_with("stadium/")) continue;
        const std::string_view rest = std::string_view(key).substr(8);
        const std::size_t slash = rest.find('/');
        if (slash != std::string_view::npos && stadiums.size() < MAX_CHECKED_STADIUMS)
            stadiums.insert(std::string(rest.substr(0, slash)));
    }
    std::vector<std::string> lines;
    const FxLog log = [&](const std::string& line) {
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    };
    const std::vector<FxAnchor> anchors = every_anchor();
    const FxCamera camera{{0.0f, 10.0f, -100.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    for (const std::string& stadium : stadiums) {
        MatchFx fx = MatchFx::load(*data, stadium, stadium, log);
        fx.load_textures(*data, [](std::uint64_t, const kro_assets::TextureImage&) {});
        // Drawn as though the game data held every texture it names.
        for (auto& [name, texture] : fx.textures) texture.loaded = true;
        for (int step = 0; step < 4; ++step) fx.update(FX_MAX_STEP, anchors);
        (void)fx.build_quads(camera, anchors);
    }
    for (const std::string& line : lines) out.push_back(error(fmt::format("{}: {}", disc.string(), line)));
}

}  // namespace

std::vector<Finding> check_pack_models(const kro_packs::InstalledPack& pack, const kro_assets::GameData& data,
                                       const PackChecks& checks) {
    std::vector<Finding> out;
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    for (const std::string& name : kro_packs::pack_models(pack.folder)) {
        auto glb = kro_packs::pack_model_file(pack.folder, name);
        if (!glb) continue;
        auto model = kro_assets::load_model(data, library, name);
        if (!model) {
            out.push_back(warning(fmt::format("{}: the game has no model {} to stand in for", glb->string(), name)));
            continue;
        }
        if (!checks.import_glb) continue;
        auto imported = checks.import_glb(*glb, data, name);
        if (!imported) {
            // The importer's errors name the file already.
            const std::string& why = imported.error();
            const std::string named = glb->string() + ": ";
            out.push_back(error(why.starts_with(named) ? why : named + why));
            continue;
        }
        if (!imported->unbound_joints.empty()) {
            out.push_back(warning(fmt::format("{}: joints the skeleton has no bone of (their vertices ride the root): {}",
                                              glb->string(), join(imported->unbound_joints, ", "))));
        }
        if (!imported->unnamed_morphs.empty()) {
            out.push_back(warning(fmt::format("{}: morph targets not named morphNN (the weight channel), left out: {}",
                                              glb->string(), join(imported->unnamed_morphs, ", "))));
        }
        for (const std::string& material : imported->untextured_materials) {
            out.push_back(warning(fmt::format("{}: material {} has no texture: not drawn", glb->string(), material)));
        }
    }
    return out;
}

std::vector<Finding> check_pack_folder(const kro_packs::InstalledPack& pack, const kro_assets::GameData* data,
                                       const PackChecks& checks) {
    std::vector<Finding> out;
    // 1. The packs library's check.
    if (checks.library_check) out = checks.library_check(pack);

    // 2. Replacement models.
    if (!kro_packs::pack_models(pack.folder).empty()) {
        if (data == nullptr) {
            out.push_back(warning("the models are not checked: no game data (--data)"));
        } else {
            auto models = check_pack_models(pack, *data, checks);
            out.insert(out.end(), models.begin(), models.end());
        }
    }

    // 3. Font list.
    if (auto fonts = pack.existing_path("fonts.txt"); fonts && checks.font_files) {
        auto files = checks.font_files(*fonts);
        if (!files) {
            out.push_back(error(files.error()));
        } else {
            for (const fs::path& file : *files) {
                if (!is_file(file)) out.push_back(error(fmt::format("fonts.txt: {}: no such font file", file.string())));
            }
        }
    }

    // 4. Texture list.
    if (auto list_path = pack.existing_path("textures/textures.txt")) {
        if (auto list = kro_assets::TextureList::parse_in_pack(*list_path, pack.folder)) {
            // The list's map has no order of its own: report by texture name.
            std::vector<std::pair<std::string, fs::path>> entries(list->iter().begin(), list->iter().end());
            std::sort(entries.begin(), entries.end());
            for (const auto& [texture, png] : entries) {
                if (!is_file(png)) {
                    out.push_back(error(fmt::format("{}: no such PNG (for {})", png.string(), texture)));
                }
            }
        }
    }

    // 5. Tuning scripts: tuning/, then each folder of tuning/teams.
    check_tuning_folder(pack.folder / "tuning", out);
    for (const fs::path& team : listing(pack.folder / "tuning" / "teams")) {
        std::error_code ec;
        if (fs::is_directory(team, ec)) check_tuning_folder(team, out);
    }

    // 6. Shaders.
    if (auto shaders_dir = pack.existing_path("shaders")) {
        if (auto shaders = kro_packs::read_shaders(*shaders_dir)) {
            // The texts that pass their checks are drawn once, for the ones that never end.
            kro_render::PackShaders drawn;
            for (const kro_packs::Material& m : shaders->materials) {
                if (auto text = check_shader(*shaders_dir, m.file, checks.check_lighting_shader, out))
                    drawn.materials.push_back({m.file, std::move(*text), {"*"}, {}});
            }
            for (const kro_packs::Post& p : shaders->post) {
                auto text = check_shader(*shaders_dir, p.file, checks.check_post_shader, out);
                if (!text || kro_packs::non_finite_param(p)) continue;
                kro_render::PackPostShader pass{p.file, std::move(*text), {}};
                std::copy_n(p.params.begin(), std::min(p.params.size(), pass.params.size()), pass.params.begin());
                drawn.posts.push_back(std::move(pass));
            }
            if (checks.runaway_shaders && (!drawn.materials.empty() || !drawn.posts.empty())) {
                for (const std::string& file : checks.runaway_shaders(drawn))
                    out.push_back(error(fmt::format("shaders/{}: the shader did not finish within {} s", file,
                                                    kro_render::GPU_STEP_SECONDS)));
            }
        }
    }

    // 7. Looks.
    for (const fs::path& entry : listing(pack.folder / "looks")) {
        auto text = read_utf8(entry);
        if (!text) {
            out.push_back(error(fmt::format("{}: {}", entry.string(), text.error())));
            continue;
        }
        if (auto look = kro_render::remaster::read_look_settings(*text); !look) {
            out.push_back(error(fmt::format("{}: {}", entry.string(), look.error().to_string())));
        }
    }

    // 8. HUD scenes.
    for (const fs::path& entry : listing(pack.folder / "hud")) {
        auto text = read_utf8(entry);
        if (!text) {
            out.push_back(error(fmt::format("{}: {}", entry.string(), text.error())));
        } else if (checks.parse_scene) {
            if (auto scene = checks.parse_scene(*text); !scene) {
                out.push_back(error(fmt::format("{}: {}", entry.string(), scene.error())));
            }
        }
        const std::string stem = stem_of(entry);
        const bool drawn = checks.scene_drawn ? checks.scene_drawn(stem) : (stem == "match" || stem == "challenge");
        if (!drawn) {
            out.push_back(warning(fmt::format("{}: not a HUD scene the game draws (match, challenge)", entry.string())));
        }
    }

    // 9. Stadiums, their scenery imported under the scene's draw work.
    for (const fs::path& stadium : listing(pack.folder / "stadiums")) {
        const auto entries = listing(stadium);
        const auto glbs = std::count_if(entries.begin(), entries.end(), [](const fs::path& e) { return ext_is(e, "glb"); });
        if (glbs == 0) {
            out.push_back(error(fmt::format("{}: no .glb scenery", stadium.string())));
        } else if (!is_file(stadium / "stadium.glb")) {
            out.push_back(warning(fmt::format("{}: no stadium.glb (the arena)", stadium.string())));
        }
        kro_assets::DrawWork scene = scene_draw_work();
        for (const fs::path& file : scenery_files(stadium)) {
            auto imported = import_scenery(file, scene);
            if (!imported && imported.error().past_budget) out.push_back(error(std::move(imported.error().line)));
        }
    }

    // 10. Effects of the disc folder, under the game's budgets.
    check_pack_effects(pack, out);

    // 11. Links that lead out of the pack.
    for (std::string& link : links_out_of_pack(pack.folder)) out.push_back(error(std::move(link)));
    return out;
}

std::vector<std::string> links_out_of_pack(const fs::path& pack_folder) {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::absolute(pack_folder, ec), ec);
    if (ec) return out;
    std::size_t seen = 0;
    for (fs::recursive_directory_iterator it(pack_folder, fs::directory_options::none, ec), end;
         !ec && it != end && seen < MAX_PACK_ENTRIES; it.increment(ec), ++seen) {
        std::error_code lec;
        if (!it->is_symlink(lec)) continue;
        const fs::path target = fs::weakly_canonical(it->path(), lec);
        const fs::path rel = target.lexically_relative(root);
        if (lec || rel.empty() || *rel.begin() == ".." || !fs::exists(target, lec))
            out.push_back(fmt::format("{}: a link to a place outside the pack", it->path().string()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string part_summary(const std::vector<std::string>& keys) {
    std::set<std::string> parts;
    for (const std::string& key : keys) parts.insert(key.substr(0, key.find('/')));
    if (parts.empty()) return "nothing the remaster reads";
    return join(std::vector<std::string>(parts.begin(), parts.end()), ", ");
}

bool pack_report(const fs::path& folder, const kro_assets::GameData* data) {
    auto pack = kro_packs::read_manifest(folder);
    if (!pack) fail_with_text(pack.error());
    const std::vector<Finding> findings = check_pack_folder(*pack, data, pack_checks());
    std::string out = fmt::format("{} {} \"{}\": {}\n", pack->pack.id, pack->pack.version, pack->pack.name,
                                  part_summary(pack_keys(*pack)));
    bool ok = true;
    for (const Finding& f : findings) {
        out += fmt::format("  {}: {}\n", f.level == Level::Error ? "error" : "warning", f.text);
        if (f.level == Level::Error) ok = false;
    }
    out += ok ? "ok\n" : "not ok\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ok;
}

}  // namespace kro_game
