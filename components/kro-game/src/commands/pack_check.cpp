#include "kro_game/commands/pack_check.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <cstdio>
#include <set>
#include <unordered_set>
#include <thread>

#include <fmt/format.h>

#include "kro_assets/model.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_audio/library.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_frontend/crops.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_frontend/layout_writer.hpp"
#include "kro_frontend/session.hpp"
#include "kro_game/commands/challenge.hpp"
#include "kro_game/frontend/fe_match.hpp"
#include "kro_game/match/arena.hpp"
#include "kro_game/match/cutscene.hpp"
#include "kro_game/match/fx.hpp"
#include "kro_game/match/hud.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_game/match/match_setup_cli.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/match/scenery.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_match/flyer.hpp"
#include "kro_sim/world.hpp"
#include "kro_sim/guard.hpp"
#include "kro_formats/heightmap.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/sound/ccs.hpp"
#include "kro_game/sound/commentary.hpp"
#include "kro_game/sound/speech.hpp"
#include "kro_game/sound/speech_frontend.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"
#include "kro_packs/layout.hpp"
#include "kro_packs/shaders.hpp"
#include "kro_packs/stadium.hpp"
#include "kro_plix/screens.hpp"
#include "kro_render/custom.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/remaster.hpp"
#include "kro_ron/text.hpp"
#include "kro_sim/console.hpp"
#include "kro_video/decoders.hpp"
#include "commands/pack_library.hpp"
#include "kro_os/print.hpp"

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

// Each script run as the match runs a pack's tuning: every line the game
// warns of is an error.
void check_tuning_folder(const fs::path& folder, std::vector<Finding>& out) {
    for (const fs::path& entry : listing(folder)) {
        if (!ext_is(entry, "cli")) continue;
        kro_sim::Console console = kro_sim::Console::create();
        sim::run_console_path(console, entry, [&](std::string_view line) { out.push_back(error(std::string(line))); });
    }
}

// The shader's text when it reads, within what a pack shader may have.
std::optional<std::string> read_shader(const fs::path& shaders_dir, const std::string& file, std::vector<Finding>& out) {
    // A file not there, not regular or behind a link out of the pack is the
    // pack's own check's finding, and is not read.
    auto path = kro_packs::pack_part_file(shaders_dir.parent_path(), shaders_dir, file);
    if (!path) return std::nullopt;
    std::error_code ec;
    if (const std::uintmax_t size = fs::file_size(*path, ec); !ec && size > kro_render::custom::MAX_PACK_SHADER_BYTES) {
        out.push_back(error(fmt::format("shaders/{}: {}", file, kro_render::custom::too_large_reason(size))));
        return std::nullopt;
    }
    auto text = read_utf8(*path);
    if (!text) {
        out.push_back(error(fmt::format("shaders/{}: {}", file, text.error())));
        return std::nullopt;
    }
    return std::move(*text);
}

// Stadium folders of a pack's disc whose effects are tried, at most.
constexpr std::size_t MAX_CHECKED_STADIUMS = 64;

// Adds name to the stadiums, at most MAX_CHECKED_STADIUMS; cut is set
// when one is passed over.
void add_checked_stadium(std::set<std::string>& stadiums, std::string_view name, bool& cut) {
    if (stadiums.size() < MAX_CHECKED_STADIUMS) stadiums.emplace(name);
    else if (!stadiums.contains(std::string(name))) cut = true;
}

// The stadiums the data has files of, at most MAX_CHECKED_STADIUMS; cut is
// set when it has files of more.
std::set<std::string> disc_stadiums(const kro_assets::GameData& disc, bool& cut) {
    std::set<std::string> stadiums;
    for (const auto& [key, entry] : disc.entries()) {
        if (!key.starts_with("stadium/")) continue;
        const std::string_view rest = std::string_view(key).substr(8);
        const std::size_t slash = rest.find('/');
        if (slash != std::string_view::npos) add_checked_stadium(stadiums, rest.substr(0, slash), cut);
    }
    return stadiums;
}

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

// The effects of a stadium with its hoops as MatchFx::load reads their files
// from one game data (the hoops' model, the rings' too, is the match's own
// part), read once for all the stadiums and hoops whose folders
// hold the same files (the common folders' alone, most often): a copy
// differs only in the folders its pictures are looked for in and the log it
// tells later caps to. What the read itself tells is told to the log of
// each load, as each match reads the files again.
class FxReads {
public:
    MatchFx load(const kro_assets::GameData& data, const std::string& stadium, std::string_view hoops, const FxLog& log) {
        std::vector<std::string> folders = fx_folders(stadium, hoops);
        std::vector<std::string> files = fx_keys(data, folders);
        auto it = read_.find(files);
        if (it == read_.end()) {
            Read read;
            read.fx = MatchFx::load_effects(data, stadium, hoops, [&read](const std::string& line) {
                if (read.lines.size() < MAX_LINES) read.lines.push_back(line);
            });
            read.fx.log = {};
            it = read_.emplace(std::move(files), std::move(read)).first;
        }
        for (const std::string& line : it->second.lines) log(line);
        MatchFx fx = it->second.fx;
        fx.texture_folders = std::move(folders);
        fx.log = log;
        return fx;
    }

private:
    // Lines of one read remembered, at most: more than a read tells, a line
    // a file at most of the files a load opens.
    static constexpr std::size_t MAX_LINES = 1 << 17;
    struct Read {
        MatchFx fx;
        std::vector<std::string> lines;
    };
    std::map<std::vector<std::string>, Read> read_;
};

// The effects of the pack's disc for one of its stadiums loaded, run and
// drawn as a match would, their pictures drawn from the match's load in
// scope (counted through sizes): every cap the game would reach goes to log.
void check_stadium_effects(FxReads& reads, const kro_assets::GameData& disc, const std::string& stadium,
                           const FxLog& log, kro_assets::FshSizes& sizes) {
    const std::vector<FxAnchor> anchors = every_anchor();
    const FxCamera camera{{0.0f, 10.0f, -100.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    MatchFx fx = reads.load(disc, stadium, "hoopnorm", log);
    fx.sizes = &sizes;
    fx.load_textures(disc, [](std::uint64_t, const kro_assets::TextureImage&) {});
    // Drawn as though the game data held every texture it names.
    for (auto& [name, texture] : fx.textures) texture.loaded = true;
    for (int step = 0; step < 4; ++step) fx.update(FX_MAX_STEP, anchors);
    (void)fx.build_quads(camera, anchors);
}

// The FSH pictures of the pack's disc read as the game reads them (the
// HUD, the models' and effects' textures, the front end), each file once
// however many names lead to it: each that does not read is an error,
// unless a finding before names it (the reader that shows it told why).
// One the matches decoded through sizes is not decoded again.
template <class GoOn>
void check_disc_pictures(const kro_packs::InstalledPack& pack, std::vector<Finding>& out, const GoOn& go_on,
                         kro_assets::FshSizes& sizes) {
    const fs::path disc = pack.folder / "disc";
    std::error_code ec;
    if (!fs::is_directory(disc, ec)) return;
    auto data = kro_assets::GameData::open(disc);
    if (!data) return;
    std::vector<std::string> told;
    for (const Finding& f : out) told.push_back(kro_formats::text::ascii_lower(f.text));
    std::set<std::string> read;
    for (const auto& [key, entry] : data->files_with_extension("fsh")) {
        if (!go_on()) break;
        const auto* loose = std::get_if<kro_assets::DataEntry::Loose>(&entry.location);
        const auto* member = std::get_if<kro_assets::DataEntry::Member>(&entry.location);
        const std::string file = loose ? kro_os::file_identity(loose->path)
                                       : fmt::format("{}:{}:{}", member->archive, member->start, member->end);
        if (!read.insert(file).second) continue;
        if (std::any_of(told.begin(), told.end(), [&](const std::string& t) { return t.find(key) != std::string::npos; }))
            continue;
        if (auto picture = sizes.admitted(*data, entry.name, [](std::uint32_t, std::uint32_t) { return true; });
            !picture)
            out.push_back(error(fmt::format("{}: {}", disc.string(), picture.error().to_string())));
    }
}

// The pack's disc as the game reads it: laid over the game data (the disc
// alone without it). Opened once, when a part first asks for it.
// Whether the data has a file under the folder key (ending "/").
bool has_files_under(const kro_assets::GameData& data, const std::string& folder) {
    const auto it = data.entries().lower_bound(folder);
    return it != data.entries().end() && it->first.starts_with(folder);
}

// The last part of a folder key (ending "/") as the data's first entry
// under it spells it; none when it has none.
std::optional<std::string> recorded_folder(const kro_assets::GameData& data, const std::string& folder) {
    const auto it = data.entries().lower_bound(folder);
    if (it == data.entries().end() || !it->first.starts_with(folder)) return std::nullopt;
    const std::string& name = it->second.name;
    const std::size_t end = folder.size() - 1;
    const std::size_t start = folder.rfind('/', end - 1) + 1;
    if (name.size() < end || kro_formats::text::ascii_lower(name.substr(0, end)) != folder.substr(0, end))
        return std::nullopt;
    return name.substr(start, end - start);
}

// Whether the data has a skeleton file in the folder of the file key names,
// among those a model there tries.
bool has_skeletons_beside(const kro_assets::GameData& data, std::string_view key) {
    const std::string k = kro_assets::normalise_key(key);
    const std::string folder = k.substr(0, k.rfind('/') + 1);
    const auto skeletons = data.names_with_extension("skl");
    const auto it = std::lower_bound(skeletons->begin(), skeletons->end(), folder,
                                     [](const auto& entry, const std::string& f) { return entry.first < f; });
    return it != skeletons->end() && it->first.starts_with(folder);
}

// The arena's players of one team by role.
constexpr std::array<std::string_view, 7> ROLES = {"keeper",  "chaser1", "chaser2", "chaser3",
                                                   "beater1", "beater2", "seeker"};
// Teams weighed for the two a match or a cutscene of the check is played
// between, at most.
constexpr std::size_t MAX_WEIGHED_TEAMS = 64;
// What models take of each of a load's costs, then of a scene's draw work:
// its meshes and triangles, and the texels of their textures on the CPU
// (the disc's decoded) and on the GPU (those or the pack's replacements).
constexpr std::size_t DRAWN_MESHES = kro_formats::LOAD_COSTS;
constexpr std::size_t DRAWN_TRIANGLES = kro_formats::LOAD_COSTS + 1;
constexpr std::size_t DRAWN_TEXELS = kro_formats::LOAD_COSTS + 2;
constexpr std::size_t DRAWN_GPU_TEXELS = kro_formats::LOAD_COSTS + 3;
using LoadUse = std::array<std::uint64_t, kro_formats::LOAD_COSTS + 4>;
// The replacement the pack's texture list draws for a texture name, where
// it has one that reads: its key ("png FILE") and texels.
using Replaced = std::function<std::optional<std::pair<std::string, std::uint64_t>>(std::string_view texture)>;
// What models take of a load by what a load holding others beside them
// draws once (load_parts).
using Parts = std::map<std::string, LoadUse, std::less<>>;

// Whether a load holding what use weighs passes none of a load's limits
// nor a scene's draw work.
bool fits_a_load(const LoadUse& use) {
    const kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
    for (std::size_t c = 0; c < kro_formats::LOAD_COSTS; ++c)
        if (use[c] > limits.max[c]) return false;
    return use[DRAWN_MESHES] <= MAX_SCENE_MESHES && use[DRAWN_TRIANGLES] <= MAX_SCENE_TRIANGLES &&
           use[DRAWN_TEXELS] <= kro_formats::MAX_LOAD_TEXELS && use[DRAWN_GPU_TEXELS] <= kro_formats::MAX_LOAD_TEXELS;
}

// What read gives, read within a load's limits of its own as a load holding
// it reads it: what that leaves out is told to outer (none: not told). The
// own load is named as outer is.
template <class Read>
std::invoke_result_t<Read> in_own_load(kro_formats::LoadBudget* outer, Read&& read) {
    kro_formats::LoadBudget own(outer != nullptr ? outer->load() : "the pack check", kro_formats::LoadLimits::game(),
                                [](std::string_view) {});
    auto result = [&] {
        const kro_formats::LoadBudget::Scope in_own(own);
        return read();
    }();
    if (outer != nullptr)
        for (const std::string& line : own.lines()) outer->tell(line);
    return result;
}

// No model standing for the game's.
ModelReplacement no_models() {
    return [](std::string_view) { return std::shared_ptr<const kro_assets::Model>(); };
}

class PackDisc {
public:
    // check: the check's own load, told what the reads made once for all its
    // matches leave out.
    PackDisc(const fs::path& pack_folder, const kro_assets::GameData* data, kro_formats::LoadBudget& check)
        : folder_(pack_folder / "disc"), data_(data), check_(check) {}

    // The disc alone; none without one, with its line when it does not open.
    const kro_assets::GameData* own(std::vector<Finding>& out) {
        if (!opened_) {
            opened_ = true;
            std::error_code ec;
            if (!fs::is_directory(folder_, ec)) return nullptr;
            if (auto disc = kro_assets::GameData::open(folder_)) {
                own_.emplace(std::move(*disc));
            } else {
                out.push_back(error(disc.error().to_string()));
            }
        }
        return own_ ? &*own_ : nullptr;
    }
    // The game data the game would read: the disc over the game data, the
    // disc alone without it, the game data alone without a disc.
    const kro_assets::GameData* seen(std::vector<Finding>& out) {
        if (own(out) == nullptr) return data_;
        if (data_ == nullptr) return &*own_;
        if (!layered_tried_) {
            layered_tried_ = true;
            if (auto opened = kro_assets::GameData::open(data_->root()); opened && opened->scan_layer(folder_)) {
                layered_.emplace(std::move(*opened));
                // The disc's archives are the same files in both of the check's indexes.
                layered_->share_archive_cache(*own_);
            }
        }
        return layered_ ? &*layered_ : &*own_;
    }
    bool has_game_data() const { return data_ != nullptr; }
    // The game data without the disc; none without game data.
    const kro_assets::GameData* game_data() const { return data_; }
    const fs::path& folder() const { return folder_; }
    // The pack's replacement models, read once, which its reads of models
    // take in place of the game's (never the active packs'); none at first.
    void replace_models(ModelReplacement models) { models_ = std::move(models); }
    const ModelReplacement& models() const { return models_; }
    // The team folders the disc has files under, at most MAX_WEIGHED_TEAMS:
    // more is an error, said once.
    const std::vector<std::string>& teams(std::vector<Finding>& out);
    // What the players of a team take of a load's costs, as the game data
    // the game reads has them: each team weighed once, in a load of its own.
    const Parts& team_parts(const kro_assets::GameData& seen, const std::string& team);
    // The same over the game data alone, without the pack's replacements.
    const Parts& team_parts_alone(const kro_assets::GameData& game, const std::string& team);
    // What decoding each texture file gave, for the whole check.
    kro_assets::FshSizes& probe_sizes() { return probe_sizes_; }
    // The pack's replacements of textures, which weighing models counts instead.
    void replace_textures(Replaced replaced) { replaced_ = std::move(replaced); }
    const Replaced& replaced() const { return replaced_; }
    // The texture library of the game data, the disc or the two laid over
    // each other, read once for the whole check within a load's limits of
    // its own (as a match reads one), what it leaves out told to the
    // check's load; a match that reads it as the arena does is charged its cost.
    const kro_assets::TextureLibrary& library(const kro_assets::GameData& of) {
        auto& read = libraries_[&of];
        if (!read) read.emplace(in_own_load([&] { return kro_assets::TextureLibrary::load(of); }));
        return *read;
    }
    // What read gives, read within a load's limits of its own, as a match
    // reads it: for what the check reads once for all its matches. What it
    // leaves out is told to the check's load.
    template <class Read>
    std::invoke_result_t<Read> in_own_load(Read&& read) {
        return kro_game::in_own_load(&check_, std::forward<Read>(read));
    }

private:
    fs::path folder_;
    const kro_assets::GameData* data_;
    kro_formats::LoadBudget& check_;
    ModelReplacement models_ = no_models();
    std::map<const kro_assets::GameData*, std::optional<kro_assets::TextureLibrary>> libraries_;
    std::optional<std::vector<std::string>> teams_;
    std::map<std::pair<const kro_assets::GameData*, std::string>, Parts> team_parts_;
    std::map<std::string, Parts> team_parts_alone_;
    kro_assets::FshSizes probe_sizes_;
    Replaced replaced_;
    bool opened_ = false;
    bool layered_tried_ = false;
    std::optional<kro_assets::GameData> own_;
    std::optional<kro_assets::GameData> layered_;
};

// The front end's scripts as it links them when it starts: every script of
// the disc as the game sees it read and given to the script machine, whose
// refusal is an error.
void check_pack_scripts(PackDisc& disc, std::vector<Finding>& out) {
    const kro_assets::GameData* own = disc.own(out);
    if (own == nullptr || own->files_with_extension("vso").empty()) return;
    kro_plix::Vm vm;
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> bytes;
    if (auto linked = kro_frontend::link_scripts(*disc.seen(out), vm, names, bytes); !linked)
        out.push_back(error(std::move(linked.error())));
}

// The data's keys under a folder key (ending "/") grouped by the name of the
// folder directly inside it, at most `most` names.
std::set<std::string> folders_under(const kro_assets::GameData& data, std::string_view folder, std::size_t most) {
    std::set<std::string> names;
    for (auto it = data.entries().lower_bound(std::string(folder));
         it != data.entries().end() && it->first.starts_with(folder); ++it) {
        const std::string_view rest = std::string_view(it->first).substr(folder.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos || slash == 0) continue;
        if (names.size() >= most && !names.contains(std::string(rest.substr(0, slash)))) break;
        names.insert(std::string(rest.substr(0, slash)));
    }
    return names;
}

// Keeps in longest the two longest names of those it is given, the longest first.
void keep_longest(std::array<std::string, 2>& longest, std::string_view name) {
    if (name == longest[0] || name == longest[1]) return;
    if (name.size() > longest[0].size()) {
        longest[1] = std::move(longest[0]);
        longest[0] = std::string(name);
    } else if (name.size() > longest[1].size()) {
        longest[1] = std::string(name);
    }
}

// The two longest names of the folders directly inside a folder key (ending
// "/"), of all the data has, the longest first.
std::array<std::string, 2> longest_folders(const kro_assets::GameData& data, std::string_view folder) {
    std::array<std::string, 2> longest;
    for (auto it = data.entries().lower_bound(std::string(folder));
         it != data.entries().end() && it->first.starts_with(folder); ++it) {
        const std::string_view rest = std::string_view(it->first).substr(folder.size());
        const std::size_t slash = rest.find('/');
        if (slash != std::string_view::npos && slash > 0) keep_longest(longest, rest.substr(0, slash));
    }
    return longest;
}

// Cutscenes of a pack's disc tried, at most.
constexpr std::size_t MAX_CHECKED_CUTSCENES = 64;

std::uint64_t triangles_of(const kro_assets::Model& model) {
    std::uint64_t n = 0;
    for (const kro_assets::Mesh& m : model.meshes) n += m.indices.size() / 3;
    return n;
}

// What a texture of the data adds to parts: under "texture FILE" the file
// decoded (a picture and its texels) or failed, or on the GPU the texels of
// the pack's replacement under its key; each file once.
void weigh_texture(Parts& parts, const kro_assets::GameData& data, std::string_view name, kro_assets::FshSizes& sizes,
                   const Replaced& replaced) {
    if (const auto png = replaced ? replaced(name) : std::nullopt) {
        parts[png->first][DRAWN_GPU_TEXELS] = png->second;
        return;
    }
    const std::string file = "texture " + data.file_key(name);
    if (parts.contains(file) || !data.contains(name)) return;
    // Decoded as a load decodes it (once for the whole check): one picture, or one failed.
    const auto image = sizes.admitted(data, name, [](std::uint32_t, std::uint32_t) { return true; });
    LoadUse& use = parts[file];
    if (!image) {
        use[static_cast<std::size_t>(kro_formats::LoadCost::FailedPictures)] = 1;
    } else if (*image) {
        use[static_cast<std::size_t>(kro_formats::LoadCost::Pictures)] = 1;
        use[DRAWN_TEXELS] = std::uint64_t{(*image)->width} * (*image)->height;
        use[DRAWN_GPU_TEXELS] = use[DRAWN_TEXELS];
    }
}

// Each disc texture a model uploaded under key names, in the order the
// renderer decodes them: its materials' (a picture the model carries is
// given to carried, when one is), then the frames of the texture groups of
// groups (if any) its materials animate with; each with whether it is a
// material's.
template <class Each>
void model_textures(const kro_assets::Model& model, std::string_view key, const kro_assets::TextureLibrary* groups,
                    const Each& each, const std::function<void(const kro_assets::TextureImage&)>& carried = {}) {
    for (const kro_assets::ModelMaterial& m : model.materials) {
        if (m.picture) {
            if (carried) carried(*m.picture);
        } else if (m.texture && !each(std::string_view(*m.texture), true)) {
            return;
        }
    }
    if (groups == nullptr) return;
    for (const kro_assets::ModelMaterial& m : model.materials)
        if (const auto group = groups->group_stages(m.name, key); group && group->anim != nullptr)
            for (const auto& frame : group->frames)
                if (frame && !each(std::string_view(*frame), false)) return;
}

// What a loaded model adds to parts: its meshes, triangles and embedded
// pictures' texels to what adds up; under "texture FILE" each texture file
// decoded (a picture and its texels) or failed, or on the GPU the texels of
// the pack's replacement under its key, each file once. sizes: what
// decoding each texture file gave.
void weigh_model(Parts& parts, const kro_assets::GameData& data, const kro_assets::Model& model,
                 kro_assets::FshSizes& sizes, const Replaced& replaced, std::string_view key = {},
                 const kro_assets::TextureLibrary* groups = nullptr) {
    LoadUse& adds = parts[""];
    adds[DRAWN_MESHES] += model.meshes.size();
    adds[DRAWN_TRIANGLES] += triangles_of(model);
    model_textures(
        model, key, groups,
        [&](std::string_view texture, bool) {
            weigh_texture(parts, data, texture, sizes, replaced);
            return true;
        },
        [&](const kro_assets::TextureImage& picture) {
            adds[DRAWN_TEXELS] += std::uint64_t{picture.width} * picture.height;
            adds[DRAWN_GPU_TEXELS] += std::uint64_t{picture.width} * picture.height;
        });
}

// What a load drew by the value made once per load it was drawn for, added
// to parts.
void add_drawn(Parts& parts, const kro_formats::LoadBudget::Drawn& drawn) {
    for (const auto& [under, use] : drawn)
        for (std::size_t c = 0; c < kro_formats::LOAD_COSTS; ++c) parts[under][c] += use[c];
}

// What the models of keys take of a load, read in a load of their own, by
// what a load holding others beside them draws once: under the key of the
// value made once per load it was drawn for (a skeleton file, an archive's
// block), "texture FILE" and "png FILE" for a texture's picture
// (weigh_model), "" for what adds up (the scene's draw work, and one past
// the limit of a cost the load refused). sizes: what decoding each texture
// file gave; replaced: the pack's replacement pictures; models: the pack's
// replacement models; the first `scenery` keys are scenery, with the frames
// of the library's texture groups its materials animate with.
Parts load_parts(const kro_assets::GameData& data, const kro_assets::TextureLibrary& library,
                 const ModelReplacement& models, const std::vector<std::string>& keys,
                 kro_assets::FshSizes& sizes, const Replaced& replaced, std::size_t scenery = 0) {
    kro_formats::LoadBudget probe("the cutscene", kro_formats::LoadLimits::game(), [](std::string_view) {});
    probe.keep_drawn();
    Parts parts;
    parts[""];
    {
        const kro_formats::LoadBudget::Scope in_probe(probe);
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (const auto model = load_model_with_packs(data, library, keys[k], models))
                weigh_model(parts, data, *model, sizes, replaced, keys[k], k < scenery ? &library : nullptr);
    }
    add_drawn(parts, probe.drawn());
    for (std::size_t c = 0; c < kro_formats::LOAD_COSTS; ++c) {
        const auto cost = static_cast<kro_formats::LoadCost>(c);
        if (probe.refused(cost) > 0) parts[""][c] += probe.limit(cost) + 1;
    }
    return parts;
}

// What a load holding all of the parts takes: what two of them hold under
// one key counts once.
LoadUse total_of(std::initializer_list<const Parts*> all) {
    LoadUse total{};
    for (auto it = all.begin(); it != all.end(); ++it)
        for (const auto& [under, use] : **it) {
            const bool before =
                !under.empty() && std::any_of(all.begin(), it, [&](const Parts* p) { return p->contains(under); });
            if (before) continue;
            for (std::size_t c = 0; c < use.size(); ++c) total[c] += use[c];
        }
    return total;
}

const std::vector<std::string>& PackDisc::teams(std::vector<Finding>& out) {
    if (!teams_) {
        teams_.emplace();
        if (const kro_assets::GameData* disc = own(out)) {
            const std::set<std::string> found = folders_under(*disc, "teams/", MAX_WEIGHED_TEAMS + 1);
            teams_->assign(found.begin(), found.end());
            if (teams_->size() > MAX_WEIGHED_TEAMS) {
                out.push_back(error(fmt::format("its files are under more than {} team folders: the rest are not "
                                                "weighed for its matches and cutscenes",
                                                MAX_WEIGHED_TEAMS)));
                teams_->resize(MAX_WEIGHED_TEAMS);
            }
        }
    }
    return *teams_;
}


// The costs models draw from a load and a scene's draw work, for which the
// teams and casts a scene is read with are picked.
constexpr std::array<std::size_t, 10> MODEL_COSTS = {
    static_cast<std::size_t>(kro_formats::LoadCost::Files),
    static_cast<std::size_t>(kro_formats::LoadCost::Entries),
    static_cast<std::size_t>(kro_formats::LoadCost::Bytes),
    static_cast<std::size_t>(kro_formats::LoadCost::SkeletonBytes),
    static_cast<std::size_t>(kro_formats::LoadCost::Pictures),
    static_cast<std::size_t>(kro_formats::LoadCost::FailedPictures),
    DRAWN_MESHES,
    DRAWN_TRIANGLES,
    DRAWN_TEXELS,
    DRAWN_GPU_TEXELS};

// The keys of a team's players the game reads.
std::vector<std::string> team_models(const kro_assets::GameData& seen, const std::string& team) {
    std::vector<std::string> keys;
    for (const std::string_view role : ROLES)
        if (auto model = cutscene::team_model_path(seen, team, role)) keys.push_back(std::move(*model));
    return keys;
}

const Parts& PackDisc::team_parts(const kro_assets::GameData& seen, const std::string& team) {
    const auto key = std::make_pair(&seen, team);
    if (const auto it = team_parts_.find(key); it != team_parts_.end()) return it->second;
    return team_parts_[key] = load_parts(seen, library(seen), models_, team_models(seen, team), probe_sizes_, replaced_);
}

const Parts& PackDisc::team_parts_alone(const kro_assets::GameData& game, const std::string& team) {
    if (const auto it = team_parts_alone_.find(team); it != team_parts_alone_.end()) return it->second;
    return team_parts_alone_[team] = load_parts(game, library(game), no_models(), team_models(game, team), probe_sizes_, {});
}

// The teams a scene may be played between: of the teams the pack's disc
// has files under (all of them), then the data's others; and every
// ordered pair of them, the own team first (one team alone when there is
// one).
struct SceneTeams {
    std::vector<std::string> teams;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // second == first: the team alone
};

SceneTeams scene_teams(PackDisc& disc, const kro_assets::GameData& seen, std::vector<Finding>& out) {
    SceneTeams weighed;
    weighed.teams = disc.teams(out);
    const std::set<std::string> packs(weighed.teams.begin(), weighed.teams.end());
    for (const std::string& team : folders_under(seen, "teams/", MAX_WEIGHED_TEAMS + packs.size()))
        if (weighed.teams.size() < MAX_WEIGHED_TEAMS && !packs.contains(team)) weighed.teams.push_back(team);
    for (std::size_t a = 0; a < weighed.teams.size(); ++a)
        for (std::size_t b = 0; b < weighed.teams.size(); ++b)
            if (a != b) weighed.pairs.emplace_back(a, b);
    if (weighed.teams.size() == 1) weighed.pairs.emplace_back(0, 0);
    return weighed;
}

// Adds the parts of from to into, as a load holding both draws them: what
// both hold under one key once.
void merge_parts(Parts& into, const Parts& from) {
    for (const auto& [under, use] : from) {
        if (!under.empty() && into.contains(under)) continue;
        LoadUse& to = into[under];
        for (std::size_t c = 0; c < use.size(); ++c) to[c] += use[c];
    }
}

// Loads a scene may be read with, each by the parts it holds beside the
// scene's own (two teams' and a cast's; none where null), and what each
// takes of a load holding them alone.
struct Candidates {
    std::vector<std::array<const Parts*, 3>> holds;
    std::vector<LoadUse> uses;
    // For each of MODEL_COSTS, the candidates that take some of it, the most
    // first (the earlier of equals first).
    std::array<std::vector<std::uint32_t>, MODEL_COSTS.size()> by_cost;

    void add(const std::array<const Parts*, 3>& parts) {
        static const Parts none;
        holds.push_back(parts);
        uses.push_back(total_of({parts[0] != nullptr ? parts[0] : &none, parts[1] != nullptr ? parts[1] : &none,
                                 parts[2] != nullptr ? parts[2] : &none}));
    }
    void order() {
        for (std::size_t at = 0; at < MODEL_COSTS.size(); ++at) {
            const std::size_t c = MODEL_COSTS[at];
            std::vector<std::uint32_t>& order = by_cost[at];
            order.clear();
            for (std::uint32_t i = 0; i < uses.size(); ++i)
                if (uses[i][c] > 0) order.push_back(i);
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t x, std::uint32_t y) { return uses[x][c] > uses[y][c]; });
        }
    }
};

// What a scene's load holds without teams or cast (its parts), against
// which candidates are weighed: what a candidate holds under a key the
// scene holds too adds nothing to the scene's load.
class SceneShares {
public:
    explicit SceneShares(const Parts& scene) : scene_(scene) {}
    // What the parts hold under the keys the scene holds, each key once
    // (from the first of the parts that holds it, as total_of counts it).
    LoadUse shared(const std::array<const Parts*, 3>& holds) {
        LoadUse sum{};
        std::array<const Shared*, 3> lists{};
        std::array<std::size_t, 3> at{};
        for (std::size_t i = 0; i < holds.size(); ++i)
            if (holds[i] != nullptr) lists[i] = &of(*holds[i]);
        for (;;) {
            const std::string* least = nullptr;
            std::size_t from = 0;
            for (std::size_t i = 0; i < lists.size(); ++i)
                if (lists[i] != nullptr && at[i] < lists[i]->size() &&
                    (least == nullptr || std::less<>()((*lists[i])[at[i]].first, least))) {
                    least = (*lists[i])[at[i]].first;
                    from = i;
                }
            if (least == nullptr) return sum;
            const LoadUse& use = *(*lists[from])[at[from]].second;
            for (std::size_t c = 0; c < sum.size(); ++c) sum[c] += use[c];
            for (std::size_t i = 0; i < lists.size(); ++i)
                if (lists[i] != nullptr && at[i] < lists[i]->size() && (*lists[i])[at[i]].first == least) ++at[i];
        }
    }

private:
    // The keys of some parts the scene holds too (by the scene's own key,
    // in the order of their addresses) with what the parts hold under each.
    using Shared = std::vector<std::pair<const std::string*, const LoadUse*>>;
    const Shared& of(const Parts& parts) {
        const auto found = of_.find(&parts);
        if (found != of_.end()) return found->second;
        Shared shared;
        const bool scene_smaller = scene_.size() < parts.size();
        for (const auto& [key, use] : scene_smaller ? scene_ : parts) {
            if (key.empty()) continue;
            const auto other = scene_smaller ? parts.find(key) : scene_.find(key);
            if (other == (scene_smaller ? parts.end() : scene_.end())) continue;
            shared.emplace_back(scene_smaller ? &key : &other->first, scene_smaller ? &other->second : &use);
        }
        std::sort(shared.begin(), shared.end(),
                  [](const auto& x, const auto& y) { return std::less<>()(x.first, y.first); });
        return of_.emplace(&parts, std::move(shared)).first->second;
    }

    const Parts& scene_;
    std::map<const Parts*, Shared> of_;
};

// Of candidates, for each of MODEL_COSTS the one whose load beside the
// scene's takes the most of it (the first of equals in the order of what
// they take alone), each once; none taking any of a cost picks none for it.
std::vector<std::size_t> heaviest_beside(const Candidates& candidates, SceneShares& scene,
                                         const std::function<bool()>& go_on) {
    std::vector<std::size_t> out;
    std::map<std::size_t, LoadUse> shared;
    std::size_t steps = 0;
    for (std::size_t at = 0; at < MODEL_COSTS.size(); ++at) {
        const std::size_t c = MODEL_COSTS[at];
        std::optional<std::size_t> best;
        std::uint64_t most = 0;
        for (const std::uint32_t i : candidates.by_cost[at]) {
            // Beside the scene a candidate takes at most what it takes alone.
            if (best && candidates.uses[i][c] <= most) break;
            if (++steps % 1024 == 0 && !go_on()) return out;
            auto it = shared.find(i);
            if (it == shared.end()) it = shared.emplace(i, scene.shared(candidates.holds[i])).first;
            const std::uint64_t beside = candidates.uses[i][c] - std::min(candidates.uses[i][c], it->second[c]);
            if (beside > 0 && (!best || beside > most)) {
                best = i;
                most = beside;
            }
        }
        if (best && std::find(out.begin(), out.end(), *best) == out.end()) out.push_back(*best);
    }
    return out;
}

// Casts weighed for the cutscenes of the check, at most.
constexpr std::size_t MAX_WEIGHED_CASTS = 64;

// The casts a scene may be played with: none (the cutscene command's when
// no rule of the crowd script passes for its teams, and the match's), then
// each the crowd script's rules give for the command's event letters. A
// crowd script the game does not read is an error, as is one of the disc's
// giving more casts than are weighed.
std::vector<ccs::CastPlaces> scene_casts(PackDisc& disc, const kro_assets::GameData* own,
                                         const kro_assets::GameData& seen, std::vector<Finding>& out) {
    std::vector<ccs::CastPlaces> casts{ccs::CastPlaces{}};
    if (!seen.contains(ccs::CROWD_SCRIPT)) return casts;
    auto crowd = disc.in_own_load([&] { return ccs::read_crowd_script(seen); });
    if (!crowd) {
        out.push_back(error(std::move(crowd.error())));
        return casts;
    }
    ccs::Casts rules = crowd->casts(cutscene::CAST_EVENTS, MAX_WEIGHED_CASTS);
    if (rules.cut && own != nullptr && own->contains(ccs::CROWD_SCRIPT))
        out.push_back(error(fmt::format("{}: its rules give cutscenes more than {} casts: the rest are not weighed",
                                        ccs::CROWD_SCRIPT, MAX_WEIGHED_CASTS)));
    for (ccs::CastPlaces& cast : rules.casts)
        if (cast != ccs::CastPlaces{}) casts.push_back(std::move(cast));
    return casts;
}

// The models a cast gives the places a scene asked of it: a referee or a
// commentator it names none of is played by the game's own.
std::vector<std::string> cast_models(const kro_assets::GameData& data, const ccs::CastPlaces& cast,
                                     const std::array<bool, 5>& asked) {
    std::vector<std::string> keys;
    for (std::size_t place = 0; place < cast.size(); ++place) {
        if (!asked[place]) continue;
        const std::optional<std::string> name =
            cast[place]  ? cast[place]
            : place == 0 ? std::optional<std::string>(cutscene::DEFAULT_REFEREE)
            : place <= 2 ? std::optional<std::string>(cutscene::DEFAULT_COMMENTATOR)
                         : std::nullopt;
        if (!name) continue;
        if (auto key = cutscene::csmodel_path(data, *name); key && std::find(keys.begin(), keys.end(), *key) == keys.end())
            keys.push_back(std::move(*key));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Whether the disc has a file a scene of the game's may read outside its
// folder: a model, a skeleton, an animation set or a texture elsewhere, or
// the crowd script that casts it.
bool changes_scene_reads(const kro_assets::GameData& disc) {
    if (disc.contains(ccs::CROWD_SCRIPT)) return true;
    for (const std::string_view ext : {"fpm", "skl", "fas", "sfa", "fsh"}) {
        const auto names = disc.names_with_extension(ext);
        if (std::any_of(names->begin(), names->end(), [](const auto& k) { return !k.first.starts_with("root/cs/"); }))
            return true;
    }
    return false;
}

// What makes a scene's textures, over the data the scene is read over, as
// the game would make them within the scene's load.
using SceneTextures = std::function<cutscene::ModelTextures(const kro_assets::GameData&)>;

// The cutscenes the pack's disc changes, read as the game loads them (the
// scene's files, its models counted against its draw work and their
// textures made). Each is read with no cast between the pairs of teams
// that take the most of each of MODEL_COSTS beside what the scene holds
// alone, then, at the places of the cast it asks for, with the pairs and
// casts of the crowd script's rules that take the most of each together
// beside it; each team on either side. What files they and the scene share
// is counted once, as their load reads it once. One that
// does not load, and each part the load refuses or cuts, is an error.
// Where the disc changes what the game's scenes read outside their folders,
// or the pack lists textures or replaces models, the game's scenes too,
// each line of one an error where the game data alone does not give it.
// Models are read with the pack's replacements, as the game reads them
// with the pack on.
void check_pack_cutscenes(PackDisc& disc, bool lists_textures, bool replaces_models, const SceneTextures& scene_textures,
                          std::vector<Finding>& out, const std::function<bool()>& go_on) {
    const kro_assets::GameData* own = disc.own(out);
    const kro_assets::GameData* game = disc.game_data();
    if (own == nullptr && (game == nullptr || !(lists_textures || replaces_models))) return;
    std::set<std::string> own_scenes =
        own != nullptr ? folders_under(*own, "root/cs/", MAX_CHECKED_CUTSCENES + 1) : std::set<std::string>{};
    if (own_scenes.size() > MAX_CHECKED_CUTSCENES) {
        out.push_back(error(fmt::format("its disc has more than {} cutscenes: the rest are not read",
                                        MAX_CHECKED_CUTSCENES)));
        own_scenes.erase(std::prev(own_scenes.end()));
    }
    std::vector<std::string> scenes(own_scenes.begin(), own_scenes.end());
    const kro_assets::GameData& seen = *disc.seen(out);
    if (game != nullptr && (lists_textures || replaces_models || (own != nullptr && changes_scene_reads(*own)))) {
        std::size_t taken = 0;
        for (const std::string& name : folders_under(*game, "root/cs/", MAX_CHECKED_CUTSCENES + own_scenes.size() + 1)) {
            if (own_scenes.contains(name)) continue;
            if (taken++ == MAX_CHECKED_CUTSCENES) {
                out.push_back(warning(fmt::format("the game's cutscenes past the first {} are not read with the "
                                                  "disc's changes",
                                                  MAX_CHECKED_CUTSCENES)));
                break;
            }
            scenes.push_back(name);
        }
    }
    if (scenes.empty()) return;
    const SceneTeams weighed = scene_teams(disc, seen, out);
    const std::vector<ccs::CastPlaces> casts = scene_casts(disc, own, seen, out);
    const auto sides_of = [&](std::size_t pair) -> cutscene::TeamPair {
        if (pair >= weighed.pairs.size()) return {};
        const auto [a, b] = weighed.pairs[pair];
        return {weighed.teams[a], a == b ? std::string() : weighed.teams[b]};
    };
    // What a team's player takes of a load, each weighed once; and what
    // those a scene asks for take together, each set once.
    std::map<std::pair<std::size_t, std::string>, Parts> player_parts;
    std::map<std::pair<std::size_t, std::vector<std::string>>, Parts> players_parts;
    const auto players_of = [&](std::size_t team, const std::vector<std::string>& names) -> const Parts* {
        if (names.empty() || team >= weighed.teams.size()) return nullptr;
        auto it = players_parts.find({team, names});
        if (it != players_parts.end()) return &it->second;
        Parts together;
        for (const std::string& name : names) {
            auto one = player_parts.find({team, name});
            if (one == player_parts.end()) {
                std::vector<std::string> keys;
                if (auto key = cutscene::team_model_path(seen, weighed.teams[team], name)) keys.push_back(std::move(*key));
                one = player_parts.emplace(std::make_pair(team, name),
                                           load_parts(seen, disc.library(seen), disc.models(), keys, disc.probe_sizes(), disc.replaced()))
                          .first;
            }
            merge_parts(together, one->second);
        }
        return &players_parts.emplace(std::make_pair(team, names), std::move(together)).first->second;
    };
    // The models of each cast at the places asked, weighed once.
    std::map<std::vector<std::string>, Parts> cast_parts;
    const auto parts_of = [&](const std::vector<std::string>& keys) -> const Parts& {
        auto it = cast_parts.find(keys);
        if (it == cast_parts.end())
            it = cast_parts.emplace(keys, load_parts(seen, disc.library(seen), disc.models(), keys, disc.probe_sizes(), disc.replaced())).first;
        return it->second;
    };
    // What a scene asks of its teams and cast.
    struct Asks {
        std::array<bool, 5> cast{};
        std::array<std::vector<std::string>, 2> players;
        auto operator<=>(const Asks&) const = default;
    };
    // For what a scene asks: each ordered pair of teams with no cast (the
    // game's own referee and commentators at the places asked), then with
    // each cast of the crowd script's rules giving other models there.
    struct ForAsks {
        Candidates candidates;
        std::vector<std::pair<std::size_t, std::size_t>> configs;  // pair, cast
    };
    std::map<Asks, ForAsks> for_asks;
    std::size_t kept_candidates = 0;
    // Candidates kept for the scenes' asks, at most: past it they are made again.
    constexpr std::size_t MAX_KEPT_CANDIDATES = std::size_t{1} << 20;
    const auto candidates_for = [&](const Asks& asks) -> const ForAsks& {
        if (const auto found = for_asks.find(asks); found != for_asks.end()) return found->second;
        const bool any_place = std::any_of(asks.cast.begin(), asks.cast.end(), [](bool b) { return b; });
        // Casts giving the same models at those places weigh the same: each once.
        std::vector<std::pair<std::size_t, const Parts*>> distinct;
        std::set<std::vector<std::string>> models;
        for (std::size_t i = 0; i < (any_place ? casts.size() : 1) && go_on(); ++i)
            if (std::vector<std::string> keys = cast_models(seen, casts[i], asks.cast); models.insert(keys).second)
                distinct.emplace_back(i, &parts_of(keys));
        ForAsks made;
        for (std::size_t pair = 0; pair < std::max<std::size_t>(weighed.pairs.size(), 1) && go_on(); ++pair) {
            const Parts* own_players = nullptr;
            const Parts* other_players = nullptr;
            if (pair < weighed.pairs.size()) {
                const auto [a, b] = weighed.pairs[pair];
                own_players = players_of(a, asks.players[0]);
                if (a != b) other_players = players_of(b, asks.players[1]);
            }
            for (const auto& [cast, more] : distinct) {
                made.configs.emplace_back(pair, cast);
                made.candidates.add({own_players, other_players, more});
            }
        }
        made.candidates.order();
        if (kept_candidates + made.configs.size() > MAX_KEPT_CANDIDATES) {
            for_asks.clear();
            kept_candidates = 0;
        }
        kept_candidates += made.configs.size();
        return for_asks.emplace(asks, std::move(made)).first->second;
    };
    // What a scene's read tells: its error, or what its load refused. The
    // texture library is read once for the scenes, each charged its cost.
    // models: those standing for the game's (the pack's, or none).
    const ModelReplacement none = no_models();
    const auto read = [&](const kro_assets::GameData& over, const ModelReplacement& models, const std::string& name,
                          const cutscene::TeamPair& teams, const ccs::CastPlaces& places) -> std::vector<std::string> {
        cutscene::CutsceneCast cast{};
        std::copy(places.begin(), places.end(), cast.begin());
        kro_assets::DrawWork work = scene_draw_work();
        auto scene = cutscene::Cutscene::read(over, name, teams, cast, work, &disc.library(over), scene_textures(over),
                                              nullptr, models);
        if (!scene) return {scene.error().to_string()};
        return std::move(scene->refused);
    };
    // A scene between teams no data has, with no model at any place of its
    // cast: what its load holds by what a load holding teams and casts
    // beside draws once, and what it asks of them.
    const auto read_alone = [&](const std::string& name, Parts& parts) {
        // Names no team folder has, told apart as the game tells two teams apart.
        const cutscene::TeamPair nobody_teams{std::string(1, '\0') + "own", std::string(1, '\0') + "other"};
        cutscene::CutsceneCast nobody{};
        std::fill(nobody.begin(), nobody.begin() + ccs::CastPlaces{}.size(), std::string());
        kro_assets::DrawWork work = scene_draw_work();
        kro_formats::LoadBudget::Drawn drawn;
        const cutscene::ModelTextures weigh = [&](const kro_assets::Model& model, std::string_view) {
            weigh_model(parts, seen, model, disc.probe_sizes(), disc.replaced());
        };
        auto scene = cutscene::Cutscene::read(seen, name, nobody_teams, nobody, work, &disc.library(seen), weigh, &drawn,
                                              disc.models());
        add_drawn(parts, drawn);
        Asks asks;
        if (scene) {
            asks.cast = scene->cast_asked;
            asks.players = scene->team_asked;
        }
        return asks;
    };
    for (const std::string& name : scenes) {
        if (!go_on()) return;
        // What the reads refuse alike is said once.
        std::set<std::string> said;
        const auto say = [&](const std::vector<std::string>& lines, const cutscene::TeamPair& teams,
                             const ccs::CastPlaces& cast) {
            const std::vector<std::string> alone = lines.empty() || own_scenes.contains(name)
                                                       ? std::vector<std::string>{}
                                                       : read(*game, none, name, teams, cast);
            for (const std::string& line : lines)
                if (std::find(alone.begin(), alone.end(), line) == alone.end() && said.insert(line).second)
                    out.push_back(error(fmt::format("cutscene {}: {}", name, line)));
        };
        // Teams and casts are picked by what the players and cast the scene
        // asks for take beside what it holds: a file of theirs the scene
        // reads too adds nothing.
        Parts own_parts;
        const Asks asks = read_alone(name, own_parts);
        SceneShares shares(own_parts);
        const ForAsks& weighed_asks = candidates_for(asks);
        std::vector<std::size_t> picked = heaviest_beside(weighed_asks.candidates, shares, go_on);
        if (picked.empty()) {
            if (weighed_asks.configs.empty()) continue;
            picked.push_back(0);
        }
        for (const std::size_t at : picked) {
            if (!go_on()) return;
            const auto [pair, cast] = weighed_asks.configs[at];
            const cutscene::TeamPair teams = sides_of(pair);
            say(read(seen, disc.models(), name, teams, casts[cast]), teams, casts[cast]);
        }
    }
}

// Whether a finding's text names the file of key: the key whole, not a
// part of a longer name (a character of a name, or "." or "_", after it).
bool names_file(std::string_view text, std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        const std::size_t end = at + key.size();
        const bool before = at == 0 || text[at - 1] == '/' || text[at - 1] == ' ';
        const bool after = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) ||
                                                   text[end] == '.' || text[end] == '_' || text[end] == '-');
        if (before && after) return true;
    }
    return false;
}

// The models of the pack's disc, and the game's beside its skeletons, loaded
// as the game loads them (over the game data, with its pictures), each file
// once however many names lead to it: each that does not load is an error,
// unless an error before names it, and what their load leaves out is told.
void check_disc_models(PackDisc& disc, std::vector<Finding>& out, const std::function<bool()>& go_on) {
    const kro_assets::GameData* own = disc.own(out);
    if (own == nullptr) return;
    auto models = own->files_with_extension("fpm");
    // With game data, the game's models beside a skeleton of the disc too:
    // it is among those they choose from.
    const kro_assets::GameData& seen = *disc.seen(out);
    if (disc.has_game_data()) {
        std::set<std::string> folders;
        for (const auto& [key, entry] : own->files_with_extension("skl"))
            folders.insert(key.substr(0, key.rfind('/') + 1));
        for (const std::string& folder : folders)
            for (auto it = seen.entries().lower_bound(folder);
                 it != seen.entries().end() && it->first.starts_with(folder); ++it)
                if (it->first.find('/', folder.size()) == std::string::npos && it->first.ends_with(".fpm") &&
                    !own->contains(it->first))
                    models.emplace_back(it->first, it->second);
    }
    if (models.empty()) return;
    const kro_assets::TextureLibrary& library = disc.library(seen);
    // Errors before, whose naming a model spares it a second line: an error
    // already fails the check, so a name a pack picks cannot make it pass.
    std::vector<std::string> told;
    for (const Finding& f : out)
        if (f.level == Level::Error) told.push_back(kro_formats::text::ascii_lower(f.text));
    std::set<std::string> loaded;
    for (const auto& [key, entry] : models) {
        if (!go_on()) break;
        if (!loaded.insert(seen.file_key(key)).second) continue;
        if (std::any_of(told.begin(), told.end(), [&](const std::string& t) { return names_file(t, key); })) continue;
        // Each in a load of its own, as a load holding it reads it.
        auto model = disc.in_own_load([&] { return kro_assets::load_model(seen, library, entry.name); });
        // Without game data, what the disc lacks (a skeleton) may be the game's.
        const bool lacking = !model && std::holds_alternative<kro_assets::GameDataError::NotFound>(model.error().value);
        if (model || (lacking && !disc.has_game_data())) continue;
        // Named by the model when the loader's words name only what it lacks (a skeleton).
        const std::string why = model.error().to_string();
        if (names_file(kro_formats::text::ascii_lower(why), key))
            out.push_back(error(fmt::format("{}: {}", disc.folder().string(), why)));
        else
            out.push_back(error(fmt::format("{}: {}: {}", disc.folder().string(), entry.name, why)));
    }
}

// Movies of a pack opened, at most: each is decoded as the front end
// decodes it, its whole soundtrack first.
constexpr std::size_t MAX_CHECKED_MOVIES = 32;

// How long a movie's first picture is waited for.
constexpr auto MOVIE_FIRST_PICTURE = std::chrono::seconds(10);

// The pack's movies opened as the front end opens them in place of the
// disc's (with game data, those named as a disc movie is; the rest are
// never played): one that does not open, whose sound is cut, or that is no
// regular file (the game passes it over) is an error: the disc's movie plays.
void check_pack_movies(const kro_packs::InstalledPack& pack, const kro_assets::GameData* data, std::vector<Finding>& out,
                       const std::function<bool()>& go_on) {
    const auto folder = pack.existing_path("movies");
    if (!folder) return;
    std::set<std::string> disc_movies;
    if (data != nullptr)
        for (const auto& [key, entry] : data->files_with_extension("tgq"))
            disc_movies.insert(kro_formats::text::ascii_lower(fs::path(key).stem().string()));
    std::size_t opened = 0;
    for (const fs::path& entry : listing(*folder)) {
        if (!go_on()) break;
        if (!ext_is(entry, "mp4")) continue;
        if (data != nullptr && !disc_movies.contains(kro_formats::text::ascii_lower(entry.stem().string()))) continue;
        std::error_code ec;
        if (!fs::is_regular_file(entry, ec)) {
            out.push_back(error(fmt::format("{}: not a regular file: the disc's movie plays", entry.string())));
            continue;
        }
        if (++opened > MAX_CHECKED_MOVIES) {
            out.push_back(error(fmt::format("{}: more than {} movies: the rest are not checked", folder->string(),
                                            MAX_CHECKED_MOVIES)));
            break;
        }
        auto movie = kro_video::open_remastered_movie(entry, 512, 512, false);
        if (!movie) {
            out.push_back(error(fmt::format("{}: the disc's movie plays", movie.error())));
            continue;
        }
        if (movie->sound_refused) out.push_back(error(*movie->sound_refused));
        if (movie->sound_cut) out.push_back(error(*movie->sound_cut));
        // Its first picture, as the front end waits for it (within a bound
        // of its own): a movie that gives none shows nothing where the
        // disc's would play.
        const auto deadline = std::chrono::steady_clock::now() + MOVIE_FIRST_PICTURE;
        bool shown = false;
        while (!shown && !movie->ended && go_on() && std::chrono::steady_clock::now() < deadline) {
            shown = movie->frame_at(0.0).has_value() || movie->pending.has_value();
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        shown = shown || movie->frame_at(0.0).has_value();
        if (!shown) out.push_back(error(fmt::format("{}: no picture at 0 s: nothing is shown", entry.string())));
    }
}

// Sound banks of a pack's disc decoded, at most.
constexpr std::size_t MAX_CHECKED_BANKS = 4096;

// The game's sound as it reads it where the pack's disc changes it: the mix
// levels, each line of what the reader refused or changed an error, and the
// sound effects' banks, each that does not decode an error.
void check_pack_sound(PackDisc& disc, std::vector<Finding>& out) {
    const kro_assets::GameData* own = disc.own(out);
    if (own == nullptr) return;
    std::vector<std::string> refused;
    if (own->contains(MIX_LEVELS_KEY)) (void)read_mix_levels(*disc.seen(out), refused);
    for (std::string& line : refused) out.push_back(error(std::move(line)));
    // The speech banks where the disc has any, read as each load of the game
    // reads them (the voices of a match, the front end's), each within a load
    // of its own: what one leaves out is told to the check.
    if (has_files_under(*own, "audio/english/hdr/")) {
        const kro_assets::GameData& seen = *disc.seen(out);
        if (auto library = kro_audio::SoundLibrary::open(seen)) {
            std::vector<std::vector<std::string>> loads;
            for (const auto& [first, second] : bank_pairs()) loads.push_back({first, second});
            loads.push_back({std::string(FRONTEND_BANKS)});
            for (const auto& prefixes : loads)
                disc.in_own_load([&] { return load_speech_banks(seen, *library, prefixes, 0).size(); });
        }
    }
    // The sound effects' banks, each decoded as a sound of it first plays
    // (each by a library of its own, let go after it).
    if (!own->contains("audio/cats/banks.fat") && !own->contains("audio/banks.dat")) return;
    const kro_assets::GameData& seen = *disc.seen(out);
    auto library = kro_audio::SoundLibrary::open(seen);
    if (!library) {
        // Without game data, an index the disc lacks may be the game's.
        const auto* missing = std::get_if<kro_audio::SoundError::GameData>(&library.error().value);
        if (disc.has_game_data() || missing == nullptr ||
            !std::holds_alternative<kro_assets::GameDataError::NotFound>(missing->error.value))
            out.push_back(error(fmt::format("no sound effects: {}", library.error().to_string())));
        return;
    }
    std::size_t tried = 0;
    for (const kro_formats::FatFile& file : library->bank_index().files) {
        if (++tried > MAX_CHECKED_BANKS) break;
        auto fresh = kro_audio::SoundLibrary::open(seen);
        if (!fresh) break;
        if (auto bank = fresh->bank(seen, file.file_hash); !bank)
            out.push_back(error(fmt::format("sound bank {:#010x}: {}", file.file_hash, bank.error().to_string())));
    }
}


// The stadium of a match when none is named.
constexpr std::string_view GAME_STADIUM = "england";

// The match's settings files where the pack's disc has them (a stadium's
// lights and height maps, the flyers' animation settings, the speech's
// events), read as the arena and the match read them over the disc over the
// game data: each line the same read over the game data alone does not say
// is an error. A height map that does not read is passed over by the match,
// one the guard changes samples of is played changed.
void check_match_settings(PackDisc& disc, const kro_assets::GameData* game, std::vector<Finding>& out,
                          const std::function<bool()>& go_on) {
    const kro_assets::GameData* own = disc.own(out);
    if (own == nullptr) return;
    // Each line told once, whichever reads say it; a line told of its file
    // ("KEY: LINE") holds its LINE too, which is not told again.
    std::unordered_set<std::string> said;
    // A read's lines: each the read over the game data alone does not give
    // is the pack's. Where that read ended early (set_up: its match could
    // not be set up) it did not reach what came after: of the lines it did
    // not give, only those naming a file of the disc are the pack's.
    const auto told = [&](const auto& read) {
        if (!go_on()) return;
        std::vector<std::string> lines, alone;
        (void)read(*disc.seen(out), lines);
        bool alone_whole = true;
        if (!lines.empty() && game != nullptr) alone_whole = read(*game, alone);
        const std::unordered_set<std::string> alone_lines(alone.begin(), alone.end());
        for (std::string& line : lines) {
            if (alone_lines.contains(line)) continue;
            if (!alone_whole) {
                const std::size_t colon = line.find(": ");
                if (colon == std::string::npos || !own->contains(line.substr(0, colon))) continue;
            }
            if (!said.insert(line).second) continue;
            if (const std::size_t colon = line.find(": "); colon != std::string::npos) said.insert(line.substr(colon + 2));
            out.push_back(error(std::move(line)));
        }
    };
    bool cut = false;
    const std::set<std::string> stadiums = disc_stadiums(*own, cut);
    for (const std::string& stadium : stadiums) {
        const std::string gfx = fmt::format("stadium/{}/gfx", stadium);
        if (own->contains(gfx + "/lights.cli"))
            told([&](const kro_assets::GameData& data, std::vector<std::string>& lines) {
                (void)read_stadium_lights(data, gfx, &lines);
                return true;
            });
        if (const std::string key = gfx + "/heightmap.csv"; own->contains(key))
            told([&](const kro_assets::GameData& data, std::vector<std::string>& lines) {
                const auto bytes = data.read(key);
                if (!bytes) return true;
                const auto file = kro_formats::read_heightmap_csv(bytes->bytes());
                if (!file) {
                    lines.push_back(fmt::format("{}: {}: not read", key, file.error()));
                    return true;
                }
                std::vector<kro_sim::HeightMap> maps = kro_sim::height_maps_from(*file);
                // Told with the guard's own line, as the match prints it.
                for (const std::string& note : kro_sim::guard_height_maps(maps))
                    lines.push_back(fmt::format("{}: kro_sim: {}", key, note));
                return true;
            });
    }
    if (own->contains(kro_match::ANIM_CTRL_FILE))
        told([](const kro_assets::GameData& data, std::vector<std::string>& lines) {
            (void)kro_match::FlyingPosition::read(data, &lines);
            return true;
        });
    // The events files of the commentary and the front end's voices: one
    // that does not read leaves that speech out.
    for (const std::string_view events : {COMMENTARY_EVENTS, FRONTEND_EVENTS})
        if (own->contains(events))
            told([&](const kro_assets::GameData& data, std::vector<std::string>& lines) {
                (void)read_speech_events(data, events, [&](const std::string& line) { lines.push_back(line); });
                return true;
            });
    // The match's set-up as the game makes it (its console files, the
    // Seeker's race, the formations, the match's description), where the
    // disc has files it reads: of root/CLI, of a stadium, of a kind of match
    // or of a team, each set up beside the game's own of the rest, at the
    // skill a match is played at (a team's at each skill it has a file of).
    // Over the disc alone nothing tells the disc's lines from those of the
    // files it lacks.
    if (game == nullptr) return;
    const std::set<std::string> teams = folders_under(*game, "teams/", 2);
    if (teams.empty()) return;
    // A team's folder as the game data spells it (the front end names teams so), else as the disc does.
    const auto spelt = [&](const std::string& team) {
        const std::string folder = fmt::format("teams/{}/", team);
        return recorded_folder(*game, folder).value_or(recorded_folder(*own, folder).value_or(team));
    };
    const std::array<std::string, 2> pair = {spelt(*teams.begin()), spelt(*teams.rbegin())};
    const sim::MatchSpec played;
    const std::uint32_t played_skill = 1;  // a match's own, the front end's may be any of the four
    const auto set_up = [&](const std::string& stadium, const std::string& desc, const std::array<std::string, 2>& sides,
                            std::uint32_t skill) {
        told([&](const kro_assets::GameData& data, std::vector<std::string>& lines) {
            sim::SetupSources sources;
            sources.warn = [&](std::string_view line) { lines.emplace_back(line); };
            // The world's guard prints what it changes: those lines are the set-up's too.
            const kro_os::print::HeldErrors printed;
            auto built = sim::build_match_world_from(sources, data, sim::team_cli_paths(sides, skill), stadium, desc, 1);
            if (!built) lines.push_back(built.error().to_string());
            for (std::string& line : printed.lines()) lines.push_back(std::move(line));
            return built.has_value();
        });
    };
    const std::string game_stadium(GAME_STADIUM);
    if (own->contains("root/cli/autoexec.cli")) set_up(game_stadium, played.desc, pair, played_skill);
    const auto qsps = own->names_with_extension("qsp");
    for (const std::string& stadium : stadiums) {
        const std::string gfx = fmt::format("stadium/{}/gfx/", stadium);
        const bool race = std::any_of(qsps->begin(), qsps->end(), [&](const auto& e) { return e.first.starts_with(gfx); });
        if (race || own->contains(fmt::format("stadium/{}/game/match.cli", stadium)) || own->contains(gfx + "glimlet.cli"))
            set_up(stadium, played.desc, pair, played_skill);
    }
    for (const std::string& desc : folders_under(*own, "match/", MAX_CHECKED_STADIUMS))
        set_up(game_stadium, desc, pair, played_skill);
    for (const std::string& lowered : folders_under(*own, "teams/", MAX_CHECKED_STADIUMS)) {
        const std::string team = spelt(lowered);
        const bool formations = own->contains(fmt::format("teams/{}/formotiondb.txt", team));
        bool any = false;
        for (std::uint32_t skill = 0; skill < 4; ++skill)
            if (own->contains(fmt::format("teams/{}/team_{}.cli", team, skill))) {
                set_up(game_stadium, played.desc, {team, pair[0] == team ? pair[1] : pair[0]}, skill);
                any = true;
            }
        if (formations && !any) set_up(game_stadium, played.desc, {team, pair[0] == team ? pair[1] : pair[0]}, played_skill);
    }
}

// The teams the data has files of, at most MAX_FLAG_TEAMS.
constexpr std::size_t MAX_FLAG_TEAMS = 64;
// Lines remembered by their hashes, to tell whether another is one of
// them: at most MAX_LINES (a reader may tell a line for every line of a
// file); past them, cut.
class LineSet {
public:
    static constexpr std::size_t MAX_LINES = std::size_t{1} << 20;
    void add(std::string_view line) {
        if (hashes_.size() < MAX_LINES) hashes_.insert(std::hash<std::string_view>{}(line));
        else cut_ = cut_ || !contains(line);
    }
    bool contains(std::string_view line) const { return hashes_.contains(std::hash<std::string_view>{}(line)); }
    bool cut() const { return cut_; }

private:
    std::unordered_set<std::size_t> hashes_;
    bool cut_ = false;
};
std::set<std::string> data_teams(const kro_assets::GameData& data) {
    return folders_under(data, "teams/", MAX_FLAG_TEAMS);
}

// A picture the game makes on the GPU from the load in scope, counted as
// its texture maker counts it; the load says the line of one it does not hold.
void made_on_gpu(std::string_view name, std::uint64_t texels) {
    if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current())
        (void)load->take(kro_formats::LoadCost::GpuTexels, texels, name);
}

// The disc textures the renderer decodes for the models a match uploads,
// from the match's load in scope and in the order it uploads them: each
// material's texture (a picture the model carries is counted with the
// scene on the CPU, and made on the GPU once), then for scenery the frames
// of its texture groups. Each file is decoded once and its pixels let go; a
// texture the pack's list replaces with a PNG that reads is drawn from it
// instead; a name of no file the data has is passed over, as the check may
// lack the game's own textures. The flags' pictures are made as textures of
// their models are.
class MatchTextures {
public:
    // own: the pack's disc, whose textures are told apart from the game's;
    // sizes: what decoding each file gave, for every match of the check.
    MatchTextures(const kro_assets::GameData* data, const kro_assets::TextureList* list,
                  const std::map<std::string, std::uint64_t>& replacements, const kro_assets::GameData* own,
                  kro_assets::FshSizes& sizes)
        : data_(data), list_(list), replacements_(replacements), own_(own), sizes_(sizes) {}
    const kro_assets::GameData* data() const { return data_; }
    // One for another load, with the same textures to draw from and none made yet.
    MatchTextures fresh() const { return MatchTextures(data_, list_, replacements_, own_, sizes_); }

    // The textures of a model uploaded under key; groups: the library whose
    // texture groups the model's materials animate with, if any.
    template <class GoOn>
    void upload(const kro_assets::Model& model, std::string_view key, const kro_assets::TextureLibrary* groups,
                const GoOn& go_on) {
        if (data_ == nullptr) return;
        // A material's texture that does not read leaves the model out, its other textures unread.
        model_textures(
            model, key, groups,
            [&](std::string_view name, bool material) {
                // One the GPU does not hold is drawn as a stand-in: the model goes on.
                const auto made = decode(name);
                return go_on() && (made || made.error().empty() || !material);
            },
            [&](const kro_assets::TextureImage& picture) {
                // Only a pack's models carry pictures: each takes part.
                if (carried_.insert(&picture).second) {
                    made_on_gpu(picture.name, std::uint64_t{picture.width} * picture.height);
                    own_took_part_ = true;
                }
            });
    }
    // A texture a model of the match shows (a flag's): why it does not read,
    // when it does not (one the GPU does not hold is drawn as a stand-in).
    std::optional<std::string> make(std::string_view name) {
        if (data_ == nullptr) return std::nullopt;
        auto made = decode(name);
        if (made || made.error().empty()) return std::nullopt;
        return std::move(made.error());
    }
    // Whether a texture of own took part in what the load left out: one
    // decoded before the load told a line, or one not drawn.
    bool own_took_part() const { return own_took_part_; }

private:
    // Whether the texture is drawn (why not, when it is not: nothing to say
    // when the GPU does not hold it, which the load told). Each texture is
    // made on the GPU as it is uploaded, from the match's texels there: a
    // replacement PNG (once a file; one the GPU cannot hold leaves the disc's
    // texture), or the disc's.
    std::expected<void, std::string> decode(std::string_view name) {
        kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
        const bool told_before = load != nullptr && !load->lines().empty();
        if (list_ != nullptr)
            if (const auto png = list_->get(name)) {
                const std::string file = kro_os::file_identity(*png);
                if (const auto replaced = replacements_.find(file); replaced != replacements_.end()) {
                    auto [made, first] = made_.try_emplace("png " + file);
                    if (first) {
                        if (load != nullptr &&
                            !load->take(kro_formats::LoadCost::GpuTexels, replaced->second, png->string()))
                            made->second = std::unexpected(std::string());
                        own_took_part_ = own_took_part_ || !told_before || !made->second;
                    }
                    if (made->second) return {};
                }
            }
        if (!data_->contains(name)) return {};
        const std::string key = kro_render::game_texture_key(*data_, name);
        if (const auto known = made_.find(key); known != made_.end()) return known->second;
        auto picture = kro_render::read_game_texture(*data_, name, &sizes_);
        std::expected<void, std::string> drawn;
        if (!picture)
            drawn = std::unexpected(picture.error().to_string());
        else if (load != nullptr &&
                 !load->take(kro_formats::LoadCost::GpuTexels, std::uint64_t{picture->width} * picture->height, name))
            drawn = std::unexpected(std::string());  // the load told why
        if (own_ != nullptr && (!drawn || !told_before) && own_->contains(name)) own_took_part_ = true;
        if (made_.size() < MAX_REMEMBERED) made_.emplace(key, drawn);
        return drawn;
    }

    // Texture files remembered, at most (the load's pictures); those past
    // it are read again, and the load knows them.
    static constexpr std::size_t MAX_REMEMBERED = 16384;

    const kro_assets::GameData* data_;
    const kro_assets::TextureList* list_;
    const std::map<std::string, std::uint64_t>& replacements_;
    const kro_assets::GameData* own_;
    kro_assets::FshSizes& sizes_;
    bool own_took_part_ = false;
    // The textures made, by file: whether each is drawn.
    std::map<std::string, std::expected<void, std::string>> made_;
    // The pictures models carry made on the GPU.
    std::set<const kro_assets::TextureImage*> carried_;
};

// The flags a match at the stadium draws, read as the arena reads them and
// their pictures decoded as the renderer decodes them: the stadium's own
// under the match's budget in scope, then the teams' flags, with each of the
// teams as a match of its own (a team's slots read that team's folders on
// either side). Each line the game says of a flag it does not draw is told.
// A picture no folder of its owner holds is told only with game data (else
// it may be the game's), and for a team's flag only where the pack's disc
// brings that team. The teams' flags of the two teams the match plays are
// decoded from the match's budget in scope too, as the arena decodes them.
// textures: the match's, over seen; each team's match has its own.
void check_stadium_flags(const kro_assets::GameData& seen, const kro_assets::GameData* own, const std::string& stadium,
                         const std::set<std::string>& teams, const std::array<std::string, 2>& played, bool game_data,
                         MatchTextures& textures, const std::function<void(std::string)>& tell) {
    const FlagFolders folders = match_flag_folders(stadium, {});
    const auto stadiums_folders = [&](std::uint8_t owner) -> std::vector<std::string> {
        return owner == 0 ? folders(0) : std::vector<std::string>{};
    };
    const WavyFlagPlan plan = read_wavy_flags(seen, stadiums_folders, 1, false);
    const auto teams_own = [](const WavyFlagPlan& p, std::size_t slot) { return p.flags.slots[slot].team != 0; };
    for (const std::string& line : plan.ignored) tell(line);
    for (const std::string& line : plan.refused) tell(line);
    if (game_data)
        for (const auto& [slot, line] : plan.missing)
            if (!teams_own(plan, slot)) tell(line);
    for (const auto& [slot, path] : plan.pictures)
        if (auto refused = textures.make(path)) tell(plan.slot_line(slot, *refused));
    bool team_slots = false;
    for (std::size_t i = 0; i < std::min(plan.flags.count, kro_render::Flags::SLOTS); ++i)
        team_slots = team_slots || (plan.flags.slots[i].texture && teams_own(plan, i));
    if (!team_slots) return;
    const WavyFlagPlan match_sides = read_wavy_flags(seen, match_flag_folders(stadium, played), 1, false, &plan);
    for (const auto& [slot, path] : match_sides.pictures)
        if (teams_own(match_sides, slot)) (void)textures.make(path);
    for (const std::string& team : teams) {
        kro_formats::LoadBudget match("the match", kro_formats::LoadLimits::game(), [](std::string_view) {});
        const kro_formats::LoadBudget::Scope in_match(match);
        MatchTextures side_textures = textures.fresh();
        const WavyFlagPlan side = read_wavy_flags(seen, match_flag_folders(stadium, {team, team}), 1, false, &plan);
        const bool packs_team = own != nullptr && has_files_under(*own, fmt::format("teams/{}/", team));
        if (game_data && packs_team)
            for (const auto& [slot, line] : side.missing)
                if (teams_own(side, slot)) tell(line);
        for (const auto& [slot, path] : side.pictures)
            if (teams_own(side, slot))
                if (auto refused = side_textures.make(path)) tell(side.slot_line(slot, *refused));
        for (std::string& line : match.lines()) tell(std::move(line));
    }
}

}  // namespace

namespace {

// The pack's models as imported, by the game model name they replace.
using PackModels = std::map<std::string, std::shared_ptr<const kro_assets::Model>>;

// The model as the check's matches count it: its own pictures by their
// sizes alone (one shared by materials stays one), so the pack's models do
// not hold their pixels for the whole check.
std::shared_ptr<const kro_assets::Model> without_pixels(std::shared_ptr<const kro_assets::Model> model) {
    const auto pixels = [](const kro_assets::ModelMaterial& m) { return m.picture && !m.picture->levels.empty(); };
    if (std::none_of(model->materials.begin(), model->materials.end(), pixels)) return model;
    auto sized = std::make_shared<kro_assets::Model>(*model);
    std::map<const kro_assets::TextureImage*, std::shared_ptr<const kro_assets::TextureImage>> made;
    for (kro_assets::ModelMaterial& m : sized->materials) {
        if (!m.picture) continue;
        auto& to = made[m.picture.get()];
        if (!to) {
            kro_assets::TextureImage size;
            size.name = m.picture->name;
            size.width = m.picture->width;
            size.height = m.picture->height;
            to = std::make_shared<const kro_assets::TextureImage>(std::move(size));
        }
        m.picture = to;
    }
    return sized;
}

std::vector<Finding> check_models(const kro_packs::InstalledPack& pack, const kro_assets::GameData& data,
                                  const kro_assets::TextureLibrary& library, const PackChecks& checks,
                                  PackModels& models) {
    std::vector<Finding> out;
    // Each model with the game's it stands in for is read in a load of its
    // own, as a load holding it reads it; what that leaves out is told to
    // the load in scope.
    kro_formats::LoadBudget* const outer = kro_formats::LoadBudget::current();
    for (const std::string& name : kro_packs::pack_models(pack.folder)) {
        auto glb = kro_packs::pack_model_file(pack.folder, name);
        if (!glb) continue;
        bool has_game_model = false;
        const auto read = in_own_load(outer, [&]() -> std::optional<std::expected<ImportedModel, std::string>> {
            has_game_model = kro_assets::load_model(data, library, name).has_value();
            if (has_game_model && checks.import_glb) return checks.import_glb(*glb, data, name);
            return std::nullopt;
        });
        if (!has_game_model) {
            out.push_back(warning(fmt::format("{}: the game has no model {} to stand in for", glb->string(), name)));
            continue;
        }
        if (!read) continue;
        const auto& imported = *read;
        if (!imported) {
            // The importer's errors name the file already.
            const std::string& why = imported.error();
            const std::string named = glb->string() + ": ";
            out.push_back(error(why.starts_with(named) ? why : named + why));
            continue;
        }
        if (imported->model) models.emplace(name, without_pixels(imported->model));
        if (!imported->unbound_joints.empty()) {
            out.push_back(warning(fmt::format("{}: joints the skeleton has no bone of (their vertices ride the root): {}",
                                              glb->string(), join(imported->unbound_joints, ", "))));
        }
        if (!imported->unnamed_morphs.empty()) {
            out.push_back(warning(fmt::format("{}: morph targets not named morphNN (the weight channel), left out: {}",
                                              glb->string(), join(imported->unnamed_morphs, ", "))));
        }
        for (const std::string& line : imported->failed_pictures) out.push_back(warning(line));
        for (const std::string& material : imported->untextured_materials) {
            out.push_back(warning(fmt::format("{}: material {} has no texture: not drawn", glb->string(), material)));
        }
    }
    return out;
}

}  // namespace

std::vector<Finding> check_pack_models(const kro_packs::InstalledPack& pack, const kro_assets::GameData& data,
                                       const PackChecks& checks) {
    PackModels models;
    return check_models(pack, data, kro_assets::TextureLibrary::load(data), checks, models);
}

namespace {

// The balls the arena places, with how many of each.
constexpr std::array<std::pair<std::string_view, int>, 3> BALLS = {{{"pellock", 1}, {"rammet", 2}, {"glimlet", 1}}};
// The HUDs' pictures remembered for that many pairs of teams at most.
constexpr std::size_t MAX_REMEMBERED_HUDS = 1024;
// The check's own bound: parts not reached by then are not checked.
constexpr auto MAX_CHECK_TIME = std::chrono::seconds(300);

using Placed = std::vector<std::pair<std::string, std::shared_ptr<const kro_assets::Model>>>;

// A match's models: the pack's replacement where it has one, else the
// game's own (each loaded once); none without game data.
class MatchModelSource {
public:
    // same: a source over the same data whose game models this one shares.
    MatchModelSource(const PackModels& pack, const kro_assets::GameData* data, PackDisc& disc,
                     MatchModelSource* same = nullptr)
        : pack_(pack), data_(data), disc_(disc), game_(same != nullptr ? same->game_ : own_game_) {}

    std::shared_ptr<const kro_assets::Model> get(const std::string& key) {
        if (auto it = pack_.find(kro_formats::text::ascii_lower(key)); it != pack_.end()) return it->second;
        return game(key);
    }
    // The game's own model, read once for all the matches; none without game data.
    std::shared_ptr<const kro_assets::Model> game(const std::string& key) {
        const std::string lower = kro_formats::text::ascii_lower(key);
        if (data_ == nullptr) return nullptr;
        if (auto it = game_.find(lower); it != game_.end()) return it->second;
        // Read once for all the matches, as each match reads it.
        auto loaded = data_->contains(key)
                          ? disc_.in_own_load([&] { return kro_assets::load_model(*data_, *library(), key); })
                          : kro_assets::DataResult<kro_assets::Model>(std::unexpected(
                                kro_assets::GameDataError{kro_assets::GameDataError::NotFound{key}}));
        auto made = loaded ? std::make_shared<const kro_assets::Model>(std::move(*loaded)) : nullptr;
        game_.emplace(lower, made);
        return made;
    }
    // The game data's texture library, read once; none without game data.
    const kro_assets::TextureLibrary* library() { return data_ != nullptr ? &disc_.library(*data_) : nullptr; }
    // The flags of a stadium read as its match reads them, where a slot of
    // them shows a team's picture; none otherwise.
    // alone: as the game data alone has them.
    std::optional<WavyFlagPlan> stadium_flags(const std::string& stadium, bool alone = false) {
        const kro_assets::GameData* data = alone ? disc_.game_data() : data_;
        if (data == nullptr) return std::nullopt;
        WavyFlagPlan plan = read_wavy_flags(*data, match_flag_folders(stadium, {}), 1, false);
        for (std::size_t i = 0; i < std::min(plan.flags.count, kro_render::Flags::SLOTS); ++i)
            if (plan.flags.slots[i].texture && plan.flags.slots[i].team != 0) return plan;
        return std::nullopt;
    }
    // What a team's flag pictures at a stadium take of a load: those its
    // flags' slots of the team's side name, found in the team's folders as
    // the match finds them.
    // As the first side (0) and as the second (1).
    // stadiums: the stadium's flags read once (stadium_flags, alone as this).
    // alone: over the game data alone, without the pack's replacements.
    std::array<Parts, 2> flag_parts(const std::string& stadium, const std::string& team,
                                    const WavyFlagPlan& stadiums, bool alone = false) {
        std::array<Parts, 2> parts;
        const kro_assets::GameData* data = alone ? disc_.game_data() : data_;
        if (data == nullptr) return parts;
        const WavyFlagPlan plan =
            read_wavy_flags(*data, match_flag_folders(stadium, {team, team}), 1, false, &stadiums);
        for (const auto& [slot, path] : plan.pictures)
            if (const std::uint8_t owner = plan.flags.slots[slot].team; owner == 1 || owner == 2)
                weigh_texture(parts[owner - 1], *data, path, disc_.probe_sizes(), alone ? Replaced{} : disc_.replaced());
        return parts;
    }
    // What the pictures of the data take of a load, added to parts; alone:
    // of the game data alone, without the pack's replacements.
    void weigh_pictures(Parts& parts, const std::vector<std::string>& paths, bool alone = false) {
        const kro_assets::GameData* data = alone ? disc_.game_data() : data_;
        if (data != nullptr)
            for (const std::string& path : paths)
                weigh_texture(parts, *data, path, disc_.probe_sizes(), alone ? Replaced{} : disc_.replaced());
    }
    // What a side's players take of a load over the game data alone.
    Parts side_parts_alone(const std::string& team) {
        const kro_assets::GameData* game = disc_.game_data();
        return game != nullptr ? disc_.team_parts_alone(*game, team) : Parts{};
    }
    // What a side's players take of a load: with game data as the game
    // reads them (its own model, then the pack's in its place), else the
    // pack's models alone.
    Parts side_parts(const std::string& team, const Placed& players) {
        if (data_ != nullptr) return disc_.team_parts(*data_, team);
        Parts parts;
        LoadUse& adds = parts[""];
        for (const auto& [key, model] : players) {
            if (!pack_.contains(kro_formats::text::ascii_lower(key))) continue;
            adds[DRAWN_MESHES] += model->meshes.size();
            adds[DRAWN_TRIANGLES] += triangles_of(*model);
            for (const kro_assets::ModelMaterial& m : model->materials)
                if (m.picture) {
                    adds[DRAWN_TEXELS] += std::uint64_t{m.picture->width} * m.picture->height;
                    adds[DRAWN_GPU_TEXELS] += std::uint64_t{m.picture->width} * m.picture->height;
                }
        }
        return parts;
    }
    // What a model the game reads draws from the load in scope beyond its
    // own file (its skeletons), drawn again for each match it is placed in:
    // the game reads its own model before the pack's replacement of it.
    void draw_again(const std::string& key, const kro_assets::Model& model) {
        if (data_ == nullptr) return;
        if (!pack_.contains(kro_formats::text::ascii_lower(key))) kro_assets::draw_skeletons_tried(*data_, model);
        else if (const auto own = game(key)) kro_assets::draw_skeletons_tried(*data_, *own);
    }

private:
    const PackModels& pack_;
    const kro_assets::GameData* data_;
    PackDisc& disc_;
    PackModels own_game_;
    PackModels& game_;
};
// Hoops a match places, and the folder of a match's own (a challenge places another's).
constexpr int MATCH_HOOPS = 6;
constexpr std::string_view MATCH_HOOPS_FOLDER = "hoopnorm";

// The folders of the hoops an arena may place: the match's first, then
// each challenge's the data has files under.
std::vector<std::string> hoop_kinds(const kro_assets::GameData& data) {
    std::vector<std::string> kinds = {std::string(MATCH_HOOPS_FOLDER)};
    for (const std::string_view folder : {CHALLENGE_HOOPS, TARGET_CHALLENGE_HOOPS})
        if (has_files_under(data, fmt::format("stadium/{}/", folder))) kinds.emplace_back(folder);
    return kinds;
}

// The game's models of a stadium the arena places, in its order: the sky,
// the disc's stadium (where no scenery of a pack's is drawn), the crowd box
// and the hoops (where no scenery of a pack's is drawn, or its stadium.ron
// keeps them).
struct StadiumModels {
    Placed sky, stadium, crowd_box, hoops;
};

StadiumModels stadium_models(MatchModelSource& source, const std::string& stadium, std::string_view hoops) {
    StadiumModels out;
    const std::string gfx = fmt::format("stadium/{}/gfx", stadium);
    const auto add = [&](Placed& to, const std::string& key, int count) {
        if (auto model = source.get(key))
            for (int k = 0; k < count; ++k) to.emplace_back(key, model);
    };
    add(out.sky, gfx + "/sky.fpm", 1);
    add(out.stadium, gfx + "/stadium.fpm", 1);
    add(out.crowd_box, gfx + "/crowdbox.fpm", 1);
    add(out.hoops, fmt::format("stadium/{}/gfx/singlehoop.fpm", hoops), MATCH_HOOPS);
    return out;
}

// The teams a match plays when none is named.
constexpr std::array<std::string_view, 2> GAME_TEAMS = {"England", "France"};

// The two sides of one match of the check (their team folders) and the
// models it places after its stadium, in the arena's order.
struct Lineup {
    std::array<std::string, 2> played;
    Placed placed;
};

// The matches the pack is checked in: of the teams the pack has
// replacement players of or its disc has files under, each against the
// others and the game's (the game's against each other where the pack has
// none: a pack that changes a stadium alone plays the game's heaviest teams
// there), for each of MODEL_COSTS the pair whose players take the most of
// it in one load beside the stadium's models (what they share counted
// once), each pair once. Each places the two sides' players
// (the model the game reads where the pack has no replacement for a role),
// then the balls (the game's own where the pack has none). data: the
// game's, whose team folders the game's teams are; disc_teams: the disc's
// team folders.
class MatchLineups {
public:
    // weigh_hud: adds what the HUD's pictures of a team take of a load.
    MatchLineups(const PackModels& models, MatchModelSource& source, const kro_assets::GameData* data,
                 const std::vector<std::string>& disc_teams,
                 const std::function<void(Parts&, const std::string&, bool alone)>& weigh_hud,
                 const std::function<bool()>& go_on)
        : source_(source), data_(data) {
        std::set<std::string> teams;
        for (const auto& [key, model] : models) {
            if (!key.starts_with("teams/") || teams.size() >= MAX_WEIGHED_TEAMS) continue;
            const std::size_t slash = key.rfind('/');
            if (slash > 6) teams.insert(key.substr(6, slash - 6));
        }
        for (const std::string& team : disc_teams)
            if (teams.size() < 2 * MAX_WEIGHED_TEAMS) teams.insert(team);
        // The game's other teams, which the pack's may play against.
        const std::set<std::string> packs = teams;
        if (data != nullptr)
            for (const std::string& team : folders_under(*data, "teams/", 2 * MAX_WEIGHED_TEAMS))
                if (teams.size() < 2 * MAX_WEIGHED_TEAMS) teams.insert(team);
        for (const std::string& team : teams) {
            if (!go_on()) break;
            Placed side;
            for (const std::string_view role : ROLES) {
                std::string key = fmt::format("teams/{}/{}.fpm", team, role);
                if (auto model = source.get(key)) side.emplace_back(std::move(key), std::move(model));
            }
            parts_.push_back(source.side_parts(team, side));
            // The HUD's pictures of the team, which a match between it and another draws.
            weigh_hud(parts_.back(), team, false);
            // The same over the game data alone, against which the game's own pairs are fitted.
            if (packs.empty()) {
                alone_parts_.push_back(source.side_parts_alone(team));
                weigh_hud(alone_parts_.back(), team, true);
            }
            // Named as the game data spells its folder, where it has the team.
            const auto folder = data != nullptr ? recorded_folder(*data, fmt::format("teams/{}/", team)) : std::nullopt;
            sides_.push_back({team, std::move(side), folder.value_or(team)});
        }
        for (std::size_t a = 0; a < sides_.size(); ++a)
            for (std::size_t b = a + 1; b < sides_.size(); ++b) {
                // Two of the game's teams play what the game data alone gives them beside the pack's teams.
                if (!packs.empty() && !packs.contains(sides_[a].team) && !packs.contains(sides_[b].team)) continue;
                pairs_.emplace_back(a, b);
                candidates_.add({&parts_[a], &parts_[b], nullptr});
            }
        candidates_.order();
        game_pairs_ = packs.empty() && !pairs_.empty();
    }

    // Whether the pairs played are the game's own (the pack has no team).
    bool game_pairs() const { return game_pairs_; }

    // The lineups of a match at the stadium of that name, whose models hold
    // `stadium`: for each
    // cost, the pair that takes the most of it beside them (what they share
    // adds nothing), each once; one lineup where the pack has fewer than two teams.
    // Where the pairs are the game's own (the pack has no team), those pairs,
    // and for each cost the pair that takes the most of it of those whose
    // match over the game data alone leaves nothing out: weighed to fit in
    // one load beside `game_stadium` (the stadium's models over the game
    // data alone), then loaded (fits_alone, at most MAX_ALONE_LOADS a
    // stadium), one that does not fit passed over for the next. None at
    // all, the match's own teams.
    std::vector<const Lineup*> beside(const std::string& name, const Parts& stadium, const Parts& game_stadium,
                                      const std::function<bool(const Lineup&)>& fits_alone,
                                      const std::function<bool()>& go_on) {
        std::vector<std::size_t> picked;
        if (!pairs_.empty()) {
            const Candidates& all = with_flags(name, go_on);
            if (!game_pairs_) {
                SceneShares shares(stadium);
                picked = heaviest_beside(all, shares, go_on);
                if (picked.empty()) picked.push_back(0);
            } else {
                // The heaviest pairs with the pack on, as for the pack's own
                // teams: what the pack adds to their matches is told against
                // the same matches over the game data alone.
                SceneShares heavy(stadium);
                picked = heaviest_beside(all, heavy, go_on);
                // And the heaviest of those whose match over the game data
                // alone leaves nothing out, where the pack's weight shows
                // whole. Fitted first as the game data alone weighs their
                // teams, and their flags with them.
                const std::array<std::vector<Parts>, 2>& alone = alone_with_flags(name);
                std::set<std::size_t> unfit;
                std::set<std::size_t> fit;
                std::vector<std::size_t> fitting_picked;
                std::size_t loads = 0;
                for (bool again = true; again && go_on();) {
                    again = false;
                    fitting_picked.clear();
                    // Candidates past pairs_ are the same pairs the other way round.
                    Candidates fitting;
                    std::vector<std::size_t> of;
                    for (std::size_t i = 0; i < all.holds.size(); ++i) {
                        if (unfit.contains(i)) continue;
                        const auto [a, b] = i < pairs_.size() ? pairs_[i] : std::pair{pairs_[i - pairs_.size()].second,
                                                                                      pairs_[i - pairs_.size()].first};
                        if (!fits_a_load(total_of({&alone[0][a], &alone[1][b], &game_stadium}))) continue;
                        fitting.add(all.holds[i]);
                        of.push_back(i);
                    }
                    fitting.order();
                    SceneShares shares(stadium);
                    for (const std::size_t at : heaviest_beside(fitting, shares, go_on)) {
                        const std::size_t i = of[at];
                        if (fits_alone && !fit.contains(i)) {
                            if (loads >= MAX_ALONE_LOADS) continue;
                            ++loads;
                            if (!fits_alone(lineup(i))) {
                                unfit.insert(i);
                                again = true;
                                continue;
                            }
                            fit.insert(i);
                        }
                        fitting_picked.push_back(i);
                    }
                    again = again && loads < MAX_ALONE_LOADS;
                }
                for (const std::size_t i : fitting_picked)
                    if (std::find(picked.begin(), picked.end(), i) == picked.end()) picked.push_back(i);
                if (picked.empty()) picked.push_back(NO_PAIR);
            }
        } else {
            picked.push_back(NO_PAIR);
        }
        std::vector<const Lineup*> out;
        for (const std::size_t at : picked) out.push_back(&lineup(at));
        return out;
    }

    // Whether a match may place a model of the pack's: a player or a ball.
    bool places(const PackModels& models) {
        for (const Side& side : sides_)
            for (const auto& [key, model] : side.players)
                if (models.contains(kro_formats::text::ascii_lower(key))) return true;
        const Lineup& first = lineup(pairs_.empty() ? NO_PAIR : 0);
        return std::any_of(first.placed.begin(), first.placed.end(),
                           [&](const auto& p) { return models.contains(kro_formats::text::ascii_lower(p.first)); });
    }

private:
    // Each side's team folder (in lower case), players and folder as the data spells it.
    struct Side {
        std::string team;
        Placed players;
        std::string folder;
    };
    // The lineup where no pair is played: the pack's one team, if any, and the match's own teams.
    static constexpr std::size_t NO_PAIR = static_cast<std::size_t>(-1);
    // Matches over the game data alone a stadium's pick may load.
    static constexpr std::size_t MAX_ALONE_LOADS = 8;

    // The candidates of a match at the stadium: each side with the flag
    // pictures the stadium shows of its team, where it shows any.
    // Each pair in both orders there (the second order's candidates after
    // the first's), as the sides' flags differ.
    const Candidates& with_flags(const std::string& stadium, const std::function<bool()>& go_on) {
        const std::optional<WavyFlagPlan> shown = source_.stadium_flags(stadium);
        if (!shown) return candidates_;
        std::vector<std::array<Parts, 2>> flags;
        bool any = false;
        for (const Side& side : sides_) {
            if (!go_on()) return candidates_;
            flags.push_back(source_.flag_parts(stadium, side.team, *shown));
            any = any || !flags.back()[0].empty() || !flags.back()[1].empty();
        }
        if (!any) return candidates_;
        for (std::size_t at = 0; at < 2; ++at) {
            flagged_parts_[at].clear();
            for (std::size_t i = 0; i < sides_.size(); ++i) {
                flagged_parts_[at].push_back(parts_[i]);
                merge_parts(flagged_parts_[at].back(), flags[i][at]);
            }
        }
        flagged_ = Candidates{};
        for (const auto& [a, b] : pairs_) flagged_.add({&flagged_parts_[0][a], &flagged_parts_[1][b], nullptr});
        for (const auto& [a, b] : pairs_) flagged_.add({&flagged_parts_[0][b], &flagged_parts_[1][a], nullptr});
        flagged_.order();
        return flagged_;
    }

    // Each side's parts over the game data alone as the first side (0) and
    // the second (1), with the flags the game data's stadium shows of it.
    // Kept for the stadium last asked about (its kinds of hoops ask in turn).
    const std::array<std::vector<Parts>, 2>& alone_with_flags(const std::string& stadium) {
        if (alone_flagged_at_ == stadium) return alone_flagged_;
        alone_flagged_at_ = stadium;
        alone_flagged_ = {alone_parts_, alone_parts_};
        const std::optional<WavyFlagPlan> shown = source_.stadium_flags(stadium, true);
        if (!shown) return alone_flagged_;
        for (std::size_t i = 0; i < sides_.size() && i < alone_parts_.size(); ++i) {
            const std::array<Parts, 2> flags = source_.flag_parts(stadium, sides_[i].team, *shown, true);
            for (std::size_t at = 0; at < 2; ++at) merge_parts(alone_flagged_[at][i], flags[at]);
        }
        return alone_flagged_;
    }

    // pair: of pairs_, or past them the same pair the other way round.
    const Lineup& lineup(std::size_t pair) {
        if (const auto it = made_.find(pair); it != made_.end()) return it->second;
        std::vector<const Side*> two;
        if (pair == NO_PAIR) {
            // The pack's one team, where it has one; else the match's own teams.
            if (!sides_.empty() && !game_pairs_) two.push_back(&sides_.front());
        } else if (pair < pairs_.size()) {
            two = {&sides_[pairs_[pair].first], &sides_[pairs_[pair].second]};
        } else {
            two = {&sides_[pairs_[pair - pairs_.size()].second], &sides_[pairs_[pair - pairs_.size()].first]};
        }
        // Two sides as a match has them: the game's teams the pack's are not.
        std::vector<Side> game_sides;
        for (const std::string_view word : GAME_TEAMS) {
            if (two.size() + game_sides.size() >= 2 || data_ == nullptr) break;
            const auto folder = find_team_folder(*data_, word);
            if (!folder) continue;
            std::string team = kro_formats::text::ascii_lower(*folder);
            if (std::any_of(two.begin(), two.end(), [&](const Side* side) { return side->team == team; })) continue;
            Placed side;
            for (const std::string_view role : ROLES) {
                std::string key = fmt::format("teams/{}/{}.fpm", *folder, role);
                if (auto model = source_.get(key)) side.emplace_back(std::move(key), std::move(model));
            }
            game_sides.push_back({std::move(team), std::move(side), *folder});
        }
        for (const Side& side : game_sides) two.push_back(&side);
        Lineup made;
        for (std::size_t i = 0; i < two.size(); ++i) {
            made.played[i] = two[i]->folder;
            made.placed.insert(made.placed.end(), two[i]->players.begin(), two[i]->players.end());
        }
        for (const auto& [ball, count] : BALLS) {
            // Named as the arena names it; the game's own where the pack has none.
            const std::string key = fmt::format("root/Balls/{}.fpm", ball);
            if (auto model = source_.get(key))
                for (int k = 0; k < count; ++k) made.placed.emplace_back(key, model);
        }
        return made_.emplace(pair, std::move(made)).first->second;
    }

    MatchModelSource& source_;
    const kro_assets::GameData* data_;
    std::vector<Side> sides_;
    std::vector<Parts> parts_;
    // The sides' parts over the game data alone, where the pairs are the game's own.
    std::vector<Parts> alone_parts_;
    std::optional<std::string> alone_flagged_at_;
    std::array<std::vector<Parts>, 2> alone_flagged_;
    // Whether the pairs are the game's own.
    bool game_pairs_ = false;
    std::vector<std::pair<std::size_t, std::size_t>> pairs_;
    Candidates candidates_;
    // The sides' parts with their flags at the stadium last asked about, and their candidates.
    std::array<std::vector<Parts>, 2> flagged_parts_;
    Candidates flagged_;
    std::map<std::size_t, Lineup> made_;
};

}  // namespace

std::vector<Finding> check_pack_folder(const kro_packs::InstalledPack& pack, const kro_assets::GameData* data,
                                       const PackChecks& checks) {
    // The check is one load: every reader draws from its budget (the one in
    // scope when the caller has opened one), and each of its lines is an error.
    kro_formats::LoadBudget* outer = kro_formats::LoadBudget::current();
    std::optional<kro_formats::LoadBudget> own;
    if (outer == nullptr) own.emplace("the pack check", kro_formats::LoadLimits::game(), [](std::string_view) {});
    kro_formats::LoadBudget& load = outer ? *outer : *own;
    const kro_formats::LoadBudget::Scope in_load(load);
    const std::size_t said_before = load.lines().size();
    // What the game's readers print while the check runs them is the
    // report's: each line not told as a finding is a warning.
    const kro_os::print::HeldErrors printed;

    // The check bounds its own time: parts not reached within it are an error.
    const auto now = [&] { return checks.clock ? checks.clock() : std::chrono::steady_clock::now(); };
    const auto deadline = now() + MAX_CHECK_TIME;
    bool late = false;
    std::vector<Finding> out;
    const auto go_on = [&] {
        if (!late && now() > deadline) {
            late = true;
            out.push_back(error(fmt::format("the check took more than {} s: the rest of the pack is not checked",
                                            MAX_CHECK_TIME.count())));
        }
        return !late;
    };

    // 1. The packs library's check.
    if (checks.library_check) out = checks.library_check(pack);
    PackDisc disc(pack.folder, data, load);

    // 2. Replacement models, of the game's models as the game reads them
    // with the pack on: its disc over the game data.
    PackModels models;
    if (!kro_packs::pack_models(pack.folder).empty()) {
        if (data == nullptr) {
            out.push_back(warning("the models are not checked: no game data (--data)"));
        } else {
            const kro_assets::GameData& over = *disc.seen(out);
            auto found = check_models(pack, over, disc.library(over), checks, models);
            out.insert(out.end(), found.begin(), found.end());
        }
    }
    disc.replace_models([&models](std::string_view key) {
        const auto it = models.find(kro_formats::text::ascii_lower(key));
        return it != models.end() ? it->second : nullptr;
    });

    // 3. Font list.
    if (auto fonts = pack.existing_path("fonts.txt"); fonts && checks.font_files && go_on()) {
        auto files = checks.font_files(*fonts);
        if (!files) {
            out.push_back(error(files.error()));
        } else {
            // Each face opened once, as the front end opens it: one it refuses
            // leaves the disc's font drawn.
            std::set<std::string> opened;
            for (const fs::path& file : *files) {
                if (!go_on()) break;
                if (!is_file(file)) {
                    out.push_back(error(fmt::format("fonts.txt: {}: no such font file", file.string())));
                } else if (checks.open_font && opened.insert(kro_os::file_identity(file)).second) {
                    if (auto refused = checks.open_font(file))
                        out.push_back(error(fmt::format("{}: the disc's font is drawn", *refused)));
                }
            }
        }
    }

    // 4. Texture list.
    std::optional<kro_assets::TextureList> texture_list;
    // The file each of the list's PNGs is, by its place in the list; and the
    // replacement PNGs that read, by that file, with their texels: drawn
    // instead of the disc's textures.
    std::vector<std::string> image_files;
    std::map<std::string, std::uint64_t> replacements;
    if (auto list_path = pack.existing_path("textures/textures.txt"); list_path && go_on()) {
        if (auto list = kro_assets::TextureList::parse_in_pack(*list_path, pack.folder)) {
            // Each PNG looked at once, however many textures it replaces.
            std::vector<bool> present;
            for (std::size_t i = 0; i < list->images.size(); ++i) {
                const fs::path png = list->image(static_cast<std::uint32_t>(i));
                present.push_back(is_file(png));
                image_files.push_back(kro_os::file_identity(png));
            }
            // The list's map has no order of its own: report by texture name,
            // each missing PNG once, for its first texture and how many more.
            std::vector<std::pair<std::string_view, std::uint32_t>> entries(list->map.begin(), list->map.end());
            std::sort(entries.begin(), entries.end());
            std::vector<std::uint64_t> naming(list->images.size(), 0);
            for (const auto& [texture, at] : entries) ++naming[at];
            std::vector<bool> told(list->images.size(), false);
            for (const auto& [texture, at] : entries) {
                if (present[at] || told[at]) continue;
                told[at] = true;
                const std::string more = naming[at] > 1 ? fmt::format(" and {} more", naming[at] - 1) : "";
                out.push_back(error(fmt::format("{}: no such PNG (for {}{})", list->image(at).string(), texture, more)));
            }
            // The pictures the front end draws: those of its textures ("frontend/").
            std::set<std::string> front_end;
            for (const auto& [texture, at] : entries)
                if (texture.starts_with("frontend/")) front_end.insert(image_files[at]);
            // Each picture decoded once, by the file it is, as the renderer
            // reads replacements: within the texels they hold together; one
            // the front end draws read as well as the front end reads it
            // (its caps are looked at before it would decode).
            std::set<std::string> decoded;
            std::uint64_t held = 0;
            for (std::size_t i = 0; i < list->images.size(); ++i) {
                if (!go_on()) break;
                const fs::path png = list->image(static_cast<std::uint32_t>(i));
                const std::string& file = image_files[i];
                if (!present[i] || !decoded.insert(file).second) continue;
                auto picture = kro_render::read_replacement_picture(png, held);
                if (!picture) {
                    out.push_back(error(std::move(picture.error())));
                    continue;
                }
                held += std::uint64_t{picture->width} * picture->height;
                replacements.emplace(file, std::uint64_t{picture->width} * picture->height);
                const bool past_front_end = picture->width > kro_frontend::MAX_PICTURE_SIDE ||
                                            picture->height > kro_frontend::MAX_PICTURE_SIDE ||
                                            std::uint64_t{picture->width} * picture->height >
                                                kro_frontend::MAX_PICTURE_PIXELS;
                if (past_front_end && front_end.contains(file))
                    if (auto read = kro_frontend::read_pack_png(png); !read)
                        out.push_back(error(fmt::format("{}: the disc's texture is drawn", read.error())));
            }
            // A texture the game data lacks is never drawn, as the front end tells.
            if (const kro_assets::GameData* seen = data != nullptr ? disc.seen(out) : nullptr)
                for (const std::string& line : list->absent_textures(*seen))
                    out.push_back(warning(fmt::format("remastered textures: {}", line)));
            texture_list.emplace(std::move(*list));
        }
    }
    // Weighing models counts the replacements the list draws.
    if (texture_list)
        disc.replace_textures([&](std::string_view texture) -> std::optional<std::pair<std::string, std::uint64_t>> {
            const auto png = texture_list->get(texture);
            if (!png) return std::nullopt;
            const std::string file = kro_os::file_identity(*png);
            const auto replaced = replacements.find(file);
            if (replaced == replacements.end()) return std::nullopt;
            return std::make_pair("png " + file, replaced->second);
        });

    // 5. Tuning scripts: tuning/, then each folder of tuning/teams.
    if (go_on()) check_tuning_folder(pack.folder / "tuning", out);
    for (const fs::path& team : listing(pack.folder / "tuning" / "teams")) {
        std::error_code ec;
        if (go_on() && fs::is_directory(team, ec)) check_tuning_folder(team, out);
    }

    // 6. Shaders.
    if (auto shaders_dir = pack.existing_path("shaders"); shaders_dir && go_on()) {
        if (auto shaders = kro_packs::read_shaders(*shaders_dir)) {
            // Every text of the pack is checked, built and drawn in one trial
            // under the game's bound, as the game tries them.
            namespace custom = kro_render::custom;
            kro_render::PackShaders tried;
            for (std::size_t i = 0; i < shaders->materials.size(); ++i) {
                const kro_packs::Material& m = shaders->materials[i];
                if (i >= custom::MAX_PACK_MATERIALS) {
                    if (auto reason = custom::past_cap_reason(false, i, shaders->materials.size()))
                        out.push_back(error(fmt::format("shaders/{}: {}", m.file, *reason)));
                    continue;
                }
                if (auto text = read_shader(*shaders_dir, m.file, out))
                    tried.materials.push_back({m.file, std::move(*text), {"*"}, {}});
            }
            for (std::size_t i = 0; i < shaders->post.size(); ++i) {
                const kro_packs::Post& p = shaders->post[i];
                if (i >= custom::MAX_PACK_POST_PASSES) {
                    if (auto reason = custom::past_cap_reason(true, i, shaders->post.size()))
                        out.push_back(error(fmt::format("shaders/{}: {}", p.file, *reason)));
                    continue;
                }
                auto text = read_shader(*shaders_dir, p.file, out);
                if (!text || kro_packs::non_finite_param(p)) continue;
                kro_render::PackPostShader pass{p.file, std::move(*text), {}};
                std::copy_n(p.params.begin(), std::min(p.params.size(), pass.params.size()), pass.params.begin());
                tried.posts.push_back(std::move(pass));
            }
            // One trial of all the pack's shaders, drawn from the load's trials.
            if (checks.try_shaders && (!tried.materials.empty() || !tried.posts.empty()) &&
                load.take(kro_formats::LoadCost::ShaderTrials, 1, shaders_dir->string())) {
                const custom::ShaderTrial trial = checks.try_shaders(tried);
                for (const auto& [file, message] : trial.faults)
                    out.push_back(error(file.empty() ? message : fmt::format("shaders/{}: {}", file, message)));
                const int bound = kro_render::GPU_STEP_SECONDS;
                switch (trial.end) {
                case custom::ShaderTrial::End::NotFinished:
                    out.push_back(error(fmt::format("shaders/{}: the shader did not finish within {} s", trial.name, bound)));
                    break;
                case custom::ShaderTrial::End::NotBuilt:
                    out.push_back(error(fmt::format("shaders/{}: the shader was not built within {} s", trial.name, bound)));
                    break;
                case custom::ShaderTrial::End::NotTried:
                    out.push_back(error("shaders/: not tried, while the GPU that tried another pack's shaders still runs "
                                        "one that never ended"));
                    break;
                default: break;
                }
            }
        }
    }

    // 7. Looks.
    for (const fs::path& entry : listing(pack.folder / "looks")) {
        if (!go_on()) break;
        // A match finds a stadium's look by the stadium's name in lower case.
        if (const std::string name = entry.filename().string(); name != kro_formats::text::ascii_lower(name)) {
            out.push_back(error(fmt::format("{}: a match finds a stadium's look by its name in lower case: not drawn",
                                            entry.string())));
            continue;
        }
        std::error_code ec;
        auto text = fs::is_directory(entry, ec)
                        ? std::unexpected(std::make_error_code(std::errc::is_a_directory).message())
                        : read_look_text(entry);
        if (text && !*text) text = std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory).message());
        if (!text) {
            out.push_back(error(fmt::format("{}: {}", entry.string(), text.error())));
            continue;
        }
        if (auto look = parse_look(**text); !look)
            out.push_back(error(fmt::format("{}: {}", entry.string(), look.error())));
    }

    // 8. HUD scenes, and the textures the ones the game draws show, in a
    // match between two of the game's teams: a match draws its match scene,
    // a challenge its challenge scene.
    // The pack's scenes the game draws, by their names lowered, with their texts and files.
    std::vector<std::tuple<std::string, std::string, std::string>> drawn_scenes;
    // The lines of scenes told, each told once.
    std::set<std::string> scene_lines;
    bool pack_hud = false;
    // A scene is tried between the two longest team folder names:
    // the longer a team's name, the longer every text it takes part in, so a
    // scene the game cuts between any two teams is cut between those.
    // Every team of the game data and of the pack's disc over it counts, and
    // every team the front end's load sets name (a match it plays takes its
    // teams from them, whether or not the data has their folders).
    std::array<std::string, 2> scene_teams;
    if (const kro_assets::GameData* teams_of = data != nullptr ? disc.seen(out) : nullptr) {
        scene_teams = longest_folders(*teams_of, "teams/");
        const auto sets = kro_frontend::load_set_table(kro_frontend::exe_candidates(checks.exe, data->root()));
        for (const kro_formats::LoadSet& set : sets.sets)
            if (const std::optional<std::string> team = fematch::load_set_team(set)) keep_longest(scene_teams, *team);
    }
    for (const fs::path& entry : listing(pack.folder / "hud")) {
        if (!go_on()) break;
        const std::string stem = stem_of(entry);
        const bool drawn = checks.scene_drawn ? checks.scene_drawn(stem) : (stem == "match" || stem == "challenge");
        auto text = read_utf8(entry);
        if (!text) {
            out.push_back(error(fmt::format("{}: {}", entry.string(), text.error())));
        } else if (checks.parse_scene) {
            if (auto scene = checks.parse_scene(stem, *text, scene_teams); !scene) {
                std::string line = fmt::format("{}: {}", entry.string(), scene.error());
                scene_lines.insert(line);
                out.push_back(error(std::move(line)));
            } else if (drawn && drawn_scenes.size() < MatchHud::MAX_HUD_TEXTURES) {
                drawn_scenes.emplace_back(kro_formats::text::ascii_lower(stem), std::move(*text), entry.string());
                pack_hud = pack_hud || !scene->empty();
            }
        }
        if (!drawn) {
            out.push_back(warning(fmt::format("{}: not a HUD scene the game draws (match, challenge)", entry.string())));
        }
    }
    // The pictures a load's HUD draws between two teams ("match" or
    // "challenge"): its scene's, the pack's where it has one (and those it
    // draws in both), else the game's own, whose pictures are the disc's
    // where the pack's disc has them; a target challenge's rings show their
    // picture too; and the lines of the pack's scenes the game cuts between
    // them ("{file}: {why}"). Kept for the pairs last asked about.
    struct HudNames {
        std::vector<std::string> names;
        std::vector<std::string> cuts;
    };
    // The scenes drawn between two teams, or between stand-ins (runs of a
    // byte no name holds) whose places their folder names take afterwards:
    // the teams reach a scene only as the texts of its team params. Each
    // draw between stand-ins of two lengths is made once.
    // game_only: the game's own scene, the pack's passed over.
    const auto draw_hud = [&](const std::string& kind, const std::array<std::string, 2>& teams, bool game_only) {
        HudNames out;
        bool own_scene = false;
        const decltype(drawn_scenes) none;
        for (const auto& [stem, text, file] : game_only ? none : drawn_scenes) {
            if (stem == (kind == "match" ? "challenge" : "match") || !checks.parse_scene) continue;
            own_scene = own_scene || stem == kind;
            if (auto scene = checks.parse_scene(stem, text, teams))
                out.names.insert(out.names.end(), scene->begin(), scene->end());
            else
                out.cuts.push_back(fmt::format("{}: {}", file, scene.error()));
        }
        if (!own_scene && checks.parse_scene)
            if (const auto builtin = kro_hud::scene_text(kind))
                if (auto scene = checks.parse_scene(kind, *builtin, teams))
                    out.names.insert(out.names.end(), scene->begin(), scene->end());
        if (kind == "challenge") out.names.emplace_back(MatchHud::RING_TEXTURE);
        return out;
    };
    // Bytes no UTF-8 text holds: a scene's texts are UTF-8.
    constexpr char STAND_IN[2] = {'\xFE', '\xFF'};
    const bool scenes_hold_stand_ins = std::any_of(drawn_scenes.begin(), drawn_scenes.end(), [&](const auto& scene) {
        return std::get<1>(scene).find_first_of(std::string_view(STAND_IN, 2)) != std::string::npos;
    });
    std::map<std::tuple<std::string, std::size_t, std::size_t, bool>, HudNames> stand_in_huds;
    const auto stand_ins_of = [&](std::size_t left, std::size_t right) {
        return std::array<std::string, 2>{std::string(left, STAND_IN[0]), std::string(right, STAND_IN[1])};
    };
    const auto drawn_between = [&](const std::string& kind, std::size_t left, std::size_t right,
                                   bool game_only) -> const HudNames& {
        const auto key = std::tuple{kind, left, right, game_only};
        if (const auto it = stand_in_huds.find(key); it != stand_in_huds.end()) return it->second;
        if (stand_in_huds.size() >= MAX_REMEMBERED_HUDS) stand_in_huds.clear();
        return stand_in_huds.emplace(key, draw_hud(kind, stand_ins_of(left, right), game_only)).first->second;
    };
    // The longer the teams' names, the longer every text they take part in:
    // a scene not cut between stand-ins as long as the longest name is cut
    // between no two teams, and names the same pictures between all of them.
    const std::size_t widest = std::max(scene_teams[0].size(), scene_teams[1].size());
    std::map<std::tuple<std::string, std::string, std::string, bool, bool>, HudNames> hud_names_made;
    // exact: with the pair's own cuts where the widest draw is cut; else
    // (for weighing a team) the widest draw's names. game_only: of the
    // game's own scene.
    const auto hud_names = [&](const std::string& kind, const std::array<std::string, 2>& teams, bool exact = true,
                               bool game_only = false) -> const HudNames& {
        auto key = std::tuple{kind, teams[0], teams[1], exact, game_only};
        if (const auto it = hud_names_made.find(key); it != hud_names_made.end()) return it->second;
        if (hud_names_made.size() >= MAX_REMEMBERED_HUDS) hud_names_made.clear();
        // Drawn with the teams' own names where a stand-in could be taken
        // for a part of a name: a team holding a stand-in's byte is so drawn
        // only for a pair played (weighing a team takes the widest draw).
        const bool plain = scenes_hold_stand_ins || std::any_of(teams.begin(), teams.end(), [&](const std::string& team) {
            return team.empty() || (exact && team.find_first_of(std::string_view(STAND_IN, 2)) != std::string::npos);
        });
        if (plain) return hud_names_made.emplace(std::move(key), draw_hud(kind, teams, game_only)).first->second;
        std::array<std::size_t, 2> lengths{teams[0].size(), teams[1].size()};
        bool wide = false;
        if (widest > 0 && lengths[0] <= widest && lengths[1] <= widest &&
            (!exact || drawn_between(kind, widest, widest, game_only).cuts.empty())) {
            lengths = {widest, widest};
            wide = true;
        }
        const HudNames& drawn = drawn_between(kind, lengths[0], lengths[1], game_only);
        const std::array<std::string, 2> stand_ins = stand_ins_of(lengths[0], lengths[1]);
        HudNames out;
        if (!wide || exact) out.cuts = drawn.cuts;
        std::set<std::string, std::less<>> seen;
        for (std::string name : drawn.names) {
            for (std::size_t side = 0; side < 2; ++side)
                for (std::size_t at = name.find(stand_ins[side]); at != std::string::npos;
                     at = name.find(stand_ins[side], at + teams[side].size()))
                    name.replace(at, stand_ins[side].size(), teams[side]);
            if (seen.insert(name).second) out.names.push_back(std::move(name));
        }
        return hud_names_made.emplace(std::move(key), std::move(out)).first->second;
    };

    // The pictures the game's own HUD scene of a kind draws that no team
    // names (a team's are weighed with it), read once a kind.
    std::map<std::string, std::vector<std::string>, std::less<>> game_hud_made;
    const auto game_hud_paths = [&](const std::string& kind) -> const std::vector<std::string>& {
        if (const auto it = game_hud_made.find(kind); it != game_hud_made.end()) return it->second;
        std::vector<std::string> paths;
        if (const auto builtin = kro_hud::scene_text(kind); builtin && checks.parse_scene)
            if (const auto scene = checks.parse_scene(kind, *builtin, {}))
                for (const std::string& name : *scene) paths.push_back(kro_hud::hud_fsh_path(name));
        if (kind == "challenge") paths.push_back(kro_hud::hud_fsh_path(MatchHud::RING_TEXTURE));
        return game_hud_made.emplace(kind, std::move(paths)).first->second;
    };

    // Front-end screens read as the front end reads them: each layout it
    // refuses is a line of the check's load.
    if (auto screens = pack.existing_path("screens"); screens && go_on()) {
        const kro_frontend::Layouts layouts = kro_frontend::Layouts::load(*screens, {});
        // The pack pictures they name decoded once each, by the file they are,
        // with the front end's reader: each it refuses is a line of the load.
        // What each keeps (with its GPU copies) counts, for each layer, against
        // the one budget of a screen's pictures, as the front end counts it.
        std::map<std::string, std::uint64_t> decoded;
        std::set<std::string> in_layer;
        std::uint64_t layer_bytes = 0;
        const fs::path images = layouts.images_dir();
        const auto decode = [&](std::string_view name) {
            if (!kro_frontend::is_png_name(name)) return;
            // Found as the front end finds it; a name of no file is not decoded.
            const fs::path path = kro_frontend::image_key(images, name);
            if (!is_file(path)) return;
            const std::string identity = kro_os::file_identity(path);
            auto at = decoded.find(identity);
            if (at == decoded.end()) {
                const auto read = kro_frontend::read_picture(path);
                at = decoded.emplace(identity, read ? kro_frontend::held_bytes(*read) : 0).first;
            }
            if (in_layer.insert(identity).second) layer_bytes += at->second;
        };
        // A crop's picture is cut from the disc texture it names, with the
        // pack's replacement of it, as the front end cuts it: once a crop.
        std::set<std::string> cut;
        const auto crop = [&](std::string_view name) {
            const auto crop_name = kro_frontend::crops::parse_crop_ref(name);
            if (!crop_name) return;
            const auto found = layouts.crops().find(std::string(*crop_name));
            if (found == layouts.crops().end() || !cut.insert(found->first).second) return;
            const kro_assets::GameData* seen = disc.seen(out);
            // Without game data a texture the disc lacks may be the game's.
            if (seen == nullptr || (!disc.has_game_data() && !seen->contains(kro_assets::normalise_key(found->second.texture))))
                return;
            (void)kro_frontend::cut_crop(*seen, texture_list ? &*texture_list : nullptr, found->first, found->second);
        };
        const auto picture = [&](std::string_view name) {
            decode(name);
            crop(name);
        };
        for (const kro_frontend::LayerLayout& layer : layouts.layers()) {
            if (!go_on()) break;
            in_layer.clear();
            layer_bytes = 0;
            for (const kro_frontend::ObjectLayout& o : layer.objects)
                if (o.image) picture(*o.image);
            for (const kro_frontend::AddLayout& a : layer.adds) picture(a.image);
            // Its adds alone past the objects a screen holds.
            if (layer.adds.size() > kro_plix::MAX_SCREEN_OBJECTS)
                out.push_back(error(fmt::format("screens/: layer {} adds {} objects, past the {} a screen holds: those "
                                                "past it are left out",
                                                layer.layer, layer.adds.size(), kro_plix::MAX_SCREEN_OBJECTS)));
            if (layer_bytes > kro_frontend::MAX_DECODED_BYTES)
                out.push_back(error(fmt::format(
                    "screens/: the pictures of layer {} hold {} MB with their GPU copies, past the {} MB the front "
                    "end holds for a screen's pictures: those past it are left out",
                    layer.layer, layer_bytes >> 20, kro_frontend::MAX_DECODED_BYTES >> 20)));
        }
    }
    if (go_on()) check_pack_scripts(disc, out);
    if (go_on()) check_pack_sound(disc, out);
    if (go_on()) check_match_settings(disc, data, out, go_on);
    // What decoding each picture file gave: each is decoded once for all the
    // scenes, matches and weighing.
    kro_assets::FshSizes& sizes = disc.probe_sizes();
    // A scene's textures are made as a match's are, in a load of the scene's own.
    const SceneTextures scene_textures = [&](const kro_assets::GameData& over) -> cutscene::ModelTextures {
        auto textures = std::make_shared<MatchTextures>(&over, texture_list ? &*texture_list : nullptr, replacements,
                                                        disc.own(out), sizes);
        return [textures, &go_on](const kro_assets::Model& model, std::string_view key) {
            textures->upload(model, key, nullptr, go_on);
        };
    };
    if (go_on()) check_pack_cutscenes(disc, texture_list.has_value(), !models.empty(), scene_textures, out, go_on);
    if (go_on()) check_disc_models(disc, out, go_on);
    if (go_on()) check_pack_movies(pack, data, out, go_on);

    // 9. Stadiums, each a match of its own: its scenery, the pack's players
    // and balls and the HUD's pictures drawn from one load, the models
    // summed over the scene's draw work as the arena sums them and their
    // textures decoded in the arena's order, before the HUD's pictures. A
    // pack without stadiums is one match in a stadium of the game's, loaded
    // when the pack places a model, draws a HUD picture or its disc or list
    // replaces a texture of what the match places; and one in each other
    // stadium of the game's whose files its disc changes.
    const kro_assets::GameData* own_disc = disc.own(out);
    // The game's models as the match reads them: the pack's disc over the game data.
    MatchModelSource source(models, data != nullptr ? disc.seen(out) : nullptr, disc);
    // A team's HUD pictures: those the match's and challenge's scenes name by it.
    // alone: the game's own scenes over the game data alone.
    const auto weigh_hud = [&](Parts& parts, const std::string& team, bool alone) {
        std::vector<std::string> paths;
        const std::string folder = fmt::format("teams/{}/", team);
        const auto add = [&](const std::vector<std::string>& names) {
            for (const std::string& name : names)
                if (std::string path = kro_hud::hud_fsh_path(name); kro_formats::text::ascii_lower(path).starts_with(folder))
                    paths.push_back(std::move(path));
        };
        for (const std::string kind : {"match", "challenge"}) add(hud_names(kind, {team, team}, false, alone).names);
        source.weigh_pictures(parts, paths, alone);
    };
    MatchLineups lineups(models, source, data, own_disc != nullptr ? disc.teams(out) : std::vector<std::string>{},
                         weigh_hud, go_on);
    // The HUD's pictures as the match reads them: the disc over the game data.
    const kro_assets::GameData* pictures = disc.seen(out);
    // The pack's stadium folders first, then the game's stadiums loaded as matches.
    // A match finds a stadium's scenery by the stadium's name in lower case:
    // a folder of another name is never drawn, told and not loaded.
    std::vector<fs::path> stadiums;
    for (fs::path& folder : listing(pack.folder / "stadiums")) {
        const std::string name = folder.filename().string();
        if (name == kro_formats::text::ascii_lower(name)) stadiums.push_back(std::move(folder));
        else
            out.push_back(error(fmt::format("{}: a match finds a stadium's scenery by its name in lower case: not drawn",
                                            folder.string())));
    }
    const std::size_t pack_folders = stadiums.size();
    const bool game_stadium = stadiums.empty();
    std::set<std::string> pack_folder_names;
    for (const fs::path& folder : stadiums) pack_folder_names.insert(folder.filename().string());
    // A match of the game's stadium is loaded for what the pack places in it.
    const bool places = lineups.places(models);
    // What the pack places or draws in every match is loaded at each of the
    // game's stadiums (a match may be played at any); and a match of each
    // other stadium of the game's whose files the pack's disc changes: told
    // only where the pack's files took part.
    std::set<std::string> other_stadiums;
    // Whether the pack changes more stadiums than are checked.
    bool stadiums_cut = false;
    // A stadium a match may be played at: one whose pictures or effects the
    // game reads, the disc's over the game data (the game's stadium of a
    // match when none is named whatever the data holds of it).
    const kro_assets::GameData* over = data != nullptr ? disc.seen(out) : nullptr;
    const auto add_stadium = [&](const std::string& name) {
        const bool playable = name == GAME_STADIUM || has_files_under(*over, fmt::format("stadium/{}/gfx/", name)) ||
                              has_files_under(*over, fmt::format("stadium/{}/fx/", name));
        if (!playable || pack_folder_names.contains(name) || other_stadiums.contains(name)) return;
        if (other_stadiums.size() >= MAX_CHECKED_STADIUMS) {
            stadiums_cut = true;
            return;
        }
        other_stadiums.insert(name);
        stadiums.emplace_back(name);
    };
    // Whatever of the pack a match may draw is loaded at every one of them.
    if ((game_stadium || data != nullptr) &&
        (places || pack_hud || own_disc != nullptr || !replacements.empty())) {
        add_stadium(std::string(GAME_STADIUM));
        std::set<std::string> game_stadiums;
        if (over != nullptr)
            for (auto it = over->entries().lower_bound("stadium/");
                 it != over->entries().end() && it->first.starts_with("stadium/"); ++it) {
                const std::string_view rest = std::string_view(it->first).substr(8);
                if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos)
                    game_stadiums.emplace(rest.substr(0, slash));
            }
        for (const std::string& name : game_stadiums) add_stadium(name);
    }
    if (own_disc != nullptr && data != nullptr)
        for (const std::string& name : disc_stadiums(*own_disc, stadiums_cut)) add_stadium(name);
    // And of each whose textures a replacement PNG of the pack's list takes
    // the place of, which a match there makes on the GPU.
    if (texture_list && data != nullptr) {
        std::set<std::string> replaced_at;
        for (const auto& [texture, at] : texture_list->map) {
            if (!texture.starts_with("stadium/") || !replacements.contains(image_files[at])) continue;
            const std::string_view rest = std::string_view(texture).substr(8);
            const std::size_t slash = rest.find('/');
            if (slash != std::string_view::npos) add_checked_stadium(replaced_at, rest.substr(0, slash), stadiums_cut);
        }
        for (const std::string& name : replaced_at) add_stadium(name);
    }
    // The stadiums whose flags the pack's disc may change; each is loaded in
    // its match, or in a match of its own when the pack brings no scenery for it.
    std::set<std::string> flag_stadiums = own_disc ? disc_stadiums(*own_disc, stadiums_cut) : std::set<std::string>{};
    const std::set<std::string> pack_teams = own_disc ? data_teams(*own_disc) : std::set<std::string>{};
    const kro_assets::GameData* seen = flag_stadiums.empty() && pack_teams.empty() ? nullptr : disc.seen(out);
    // A team's flags show in every stadium whose flags have a team's slot;
    // a stadium's team slots show every team's pictures.
    const std::set<std::string> every_team = seen ? data_teams(*seen) : std::set<std::string>{};
    if (!pack_teams.empty())
        for (const std::string& name : disc_stadiums(*seen, stadiums_cut))
            add_checked_stadium(flag_stadiums, name, stadiums_cut);
    // And of each stadium of the game's that waves the pack's teams' flags,
    // which a match there draws beside its own textures and the HUD's pictures.
    if (!pack_teams.empty() && seen != nullptr && data != nullptr)
        for (const std::string& name : disc_stadiums(*seen, stadiums_cut)) add_stadium(name);
    std::set<std::string> told;
    // The scenery's warnings, each said once however many matches import it.
    std::set<std::string> warned;
    const auto tell = [&](std::string line) {
        if (told.insert(line).second) out.push_back(error(std::move(line)));
    };
    // The stadiums of the disc whose effects are loaded: each in its match,
    // or in a match of its own when the pack brings no scenery for it. The
    // lines of the effects' caps are told after every match, each once.
    std::set<std::string> fx_stadiums = own_disc ? disc_stadiums(*own_disc, stadiums_cut) : std::set<std::string>{};
    std::vector<std::string> fx_lines;
    // The effects of the disc alone and of the matches, each set of files read once.
    FxReads disc_fx;
    FxReads match_fx;
    FxReads game_fx;
    const FxLog fx_log = [&](const std::string& line) {
        if (std::find(fx_lines.begin(), fx_lines.end(), line) == fx_lines.end()) fx_lines.push_back(line);
    };
    // textures: the match's, or none for a load of the flags alone.
    // say: where the lines go. What the same flags say over the game data
    // alone is not the pack's.
    const std::map<std::string, std::uint64_t> no_replacements;
    const auto check_flags = [&](const std::string& name, const std::array<std::string, 2>& played,
                                 MatchTextures* textures, const std::function<void(std::string)>& say) {
        const bool packs = own_disc && has_files_under(*own_disc, fmt::format("stadium/{}/", name));
        const std::set<std::string>& teams = packs ? every_team : pack_teams;
        // The disc only chooses the teams whose missing pictures are told, as for the pack's.
        LineSet alone;
        if (const kro_assets::GameData* game_only = disc.game_data()) {
            kro_formats::LoadBudget quiet("the match", kro_formats::LoadLimits::game(), [](std::string_view) {});
            const kro_formats::LoadBudget::Scope in_quiet(quiet);
            MatchTextures game_textures(game_only, nullptr, no_replacements, nullptr, sizes);
            check_stadium_flags(*game_only, own_disc, name, teams, played, true, game_textures,
                                [&](const std::string& line) { alone.add(line); });
        }
        // Without game data the match makes no textures: the flags' are made over the disc alone.
        MatchTextures own_textures(seen, texture_list ? &*texture_list : nullptr, replacements, own_disc, sizes);
        check_stadium_flags(*seen, own_disc, name, teams, played, disc.has_game_data(),
                            textures != nullptr && textures->data() == seen ? *textures : own_textures,
                            [&](std::string line) {
                                if (alone.cut() || !alone.contains(line)) say(std::move(line));
                            });
    };
    // The flags of a stadium whose flags the pack does not change, made in
    // its match as the arena makes them: only what the load leaves out is told.
    const auto make_flags = [&](const kro_assets::GameData& over, const std::string& name,
                                const std::array<std::string, 2>& played, MatchTextures& textures) {
        check_stadium_flags(over, own_disc, name, {}, played, false, textures, [](std::string) {});
    };
    // The match reads its textures as the game does: the pack's disc over the game data.
    const kro_assets::GameData* match_data = data != nullptr && !stadiums.empty() ? disc.seen(out) : nullptr;
    std::size_t matches = 0;
    // Scenery files that did not import, by the file they are: why, after the file's name.
    constexpr std::size_t MAX_REMEMBERED_SCENERY = 4096;
    std::map<std::string, std::string> failed_scenery;
    // The pack's scenery files by the file they are: under how many names, and
    // those of more than one imported whole, their models by their pictures' sizes.
    std::map<std::string, std::size_t> scenery_names;
    for (std::size_t at = 0; at < std::min(pack_folders, MAX_CHECKED_STADIUMS); ++at)
        for (const fs::path& file : scenery_files(stadiums[at])) ++scenery_names[kro_os::file_identity(file)];
    std::map<std::string, std::shared_ptr<const kro_assets::Model>> kept_scenery;
    const std::size_t found_before_matches = out.size();
    const std::vector<std::string> hoop_folders =
        match_data != nullptr ? hoop_kinds(*match_data) : std::vector<std::string>{std::string(MATCH_HOOPS_FOLDER)};
    // The game data alone, over which the game's own pairs are played: its
    // models (shared with the match's when the pack has no disc) and effects.
    const kro_assets::GameData* game = disc.game_data();
    const PackModels no_pack_models;
    MatchModelSource game_source(no_pack_models, game, disc, game == match_data ? &source : nullptr);
    FxReads alone_fx;
    // Every line the matches over the game data alone told: the disc's own
    // effects are not told for a line of them.
    LineSet alone_said;
    // Whether the pack's disc changes the effect files the folders hold (not
    // their pictures): one the game data lacks or holds other bytes of. Each
    // set of folders compared once, at most MAX_COMPARED_FX files (past
    // them, changed), in a load of its own.
    constexpr std::size_t MAX_COMPARED_FX = 64;
    std::map<std::vector<std::string>, bool> fx_changed;
    const auto disc_changes_fx = [&](const std::vector<std::string>& folders) {
        if (own_disc == nullptr) return false;
        if (const auto it = fx_changed.find(folders); it != fx_changed.end()) return it->second;
        kro_formats::LoadBudget quiet("the pack check", kro_formats::LoadLimits::game(), [](std::string_view) {});
        const kro_formats::LoadBudget::Scope in_quiet(quiet);
        bool changed = false;
        std::size_t compared = 0;
        for (const std::string& key : fx_keys(*own_disc, folders)) {
            const std::string lower = kro_formats::text::ascii_lower(key);
            if (!lower.ends_with(".got") && !lower.ends_with(".pot") && !lower.ends_with(".trl") && !lower.ends_with(".gro"))
                continue;
            if (game == nullptr || !game->contains(key) || ++compared > MAX_COMPARED_FX) {
                changed = true;
                break;
            }
            constexpr std::uint64_t MOST = std::uint64_t{4} << 20;
            const auto mine = own_disc->read(key, MOST);
            const auto theirs = game->read(key, MOST);
            if (!mine || !theirs || !std::ranges::equal(mine->bytes(), theirs->bytes())) {
                changed = true;
                break;
            }
        }
        fx_changed.emplace(folders, changed);
        return changed;
    };
    // What one match is loaded over: the pack's (the disc over the game data,
    // with the pack's models, texture list, scenery and HUD scenes), or the
    // game data alone.
    struct MatchOver {
        const kro_assets::GameData* data;
        MatchModelSource& models;
        FxReads& fx;
        bool alone;
    };
    // What a match load left out: its load's lines, how many times it
    // refused each cost and what each refusal left out (whether more than it
    // keeps), with the lines it told outside its load (the scene's, the
    // scenery's, the flags', the HUD's), in order; and whether the pack's
    // files took part.
    struct MatchLoad {
        std::vector<std::string> lines;
        std::array<std::uint64_t, kro_formats::LOAD_COSTS> refused{};
        kro_formats::LoadBudget::LeftOut left;
        // The names of left, whatever the cost.
        std::set<std::string, std::less<>> left_names;
        bool left_cut = false;
        std::vector<std::string> told;
        LineSet told_set;
        // The effects' lines and what their caps left out (whether more than
        // they keep), and whether the pack's disc changes the effect files read.
        LineSet fx_lines;
        std::set<std::string> fx_skipped;
        bool fx_skipped_cut = false;
        bool disc_fx_changed = false;
        // Whether an effects line of another match load is this one's own
        // too: told by it, and its caps left out everything the other's did.
        bool fx_holds(const std::string& line, const MatchLoad& other) const {
            if (!fx_lines.contains(line) || fx_skipped_cut || other.fx_skipped_cut) return false;
            return std::includes(fx_skipped.begin(), fx_skipped.end(), other.fx_skipped.begin(), other.fx_skipped.end());
        }
        bool own_took_part = false;
        bool pack_told = false;
        bool own_model = false;
        bool fits() const { return lines.empty() && told.empty(); }
        // Whether this load left out everything another left out of the
        // cost (past that cost or another: the order of takes may differ).
        bool holds(std::size_t c, const MatchLoad& other) const {
            const auto cost = static_cast<kro_formats::LoadCost>(c);
            if (left_cut || other.left_cut) return false;
            for (auto it = other.left.lower_bound(std::pair{cost, std::string()}); it != other.left.end() && it->first == cost;
                 ++it)
                if (!left_names.contains(it->second)) return false;
            return true;
        }
        // Whether this load left out what a line of another match load
        // (named so) says: everything the other left out of the cost its
        // refusal passed, or a line this one told too.
        bool left_out(const std::string& line, std::string_view load, const MatchLoad& other) const {
            for (std::size_t c = 0; c < kro_formats::LOAD_COSTS; ++c) {
                const auto cost = static_cast<kro_formats::LoadCost>(c);
                if (line.ends_with(kro_formats::load_refusal_line("", load, cost, kro_formats::LoadLimits::game()[cost])))
                    return holds(c, other);
            }
            return (!told_set.cut() && told_set.contains(line)) ||
                   std::find(lines.begin(), lines.end(), line) != lines.end();
        }
    };
    // Lines a match load keeps of what it told outside its budget, at most.
    constexpr std::size_t MAX_TOLD_LINES = 4096;
    // How a match's lines name its load: a challenge places other hoops.
    const auto load_name_of = [](std::string_view hoops) -> std::string_view {
        return hoops == MATCH_HOOPS_FOLDER ? "the match" : "the challenge";
    };
    // A match at the stadium with the hoops of that folder between the
    // lineup's sides, loaded as the arena loads it. pack_entry: the stadium
    // is a folder of the pack's; lineups_here: how many lineups play there.
    const auto load_match = [&](const MatchOver& over, const fs::path& stadium, bool pack_entry, const std::string& hoops,
                                const Lineup& lineup, std::size_t lineups_here) {
        MatchLoad made;
        const auto tell_out = [&](std::string line) {
            made.told_set.add(line);
            if (made.told.size() < MAX_TOLD_LINES) made.told.push_back(std::move(line));
        };
        kro_formats::LoadBudget match(std::string(load_name_of(hoops)), kro_formats::LoadLimits::game(),
                                      [](std::string_view) {});
        const kro_formats::LoadBudget::Scope in_match(match);
        match.keep_left_out();
        // The arena reads the library first; the check reads it once for all the matches.
        if (over.data != nullptr) disc.library(*over.data).charge(match, *over.data);
        kro_assets::DrawWork scene = scene_draw_work();
        // Each model the scene takes is uploaded with its textures; scenery
        // animates its materials with the library's texture groups.
        MatchTextures textures(over.data, over.alone || !texture_list ? nullptr : &*texture_list,
                               over.alone ? no_replacements : replacements, over.alone ? nullptr : own_disc, sizes);
        const auto place = [&](const Placed& placing, bool scenery) {
            for (const auto& [key, model] : placing) {
                if (!go_on()) break;
                // The pack's: its replacement, or a model its disc has or has skeletons beside.
                made.own_model = made.own_model || models.contains(kro_formats::text::ascii_lower(key)) ||
                                 (own_disc != nullptr && (own_disc->contains(key) || has_skeletons_beside(*own_disc, key)));
                over.models.draw_again(key, *model);
                if (auto refused = scene_refusal(&scene, key, *model)) tell_out(std::move(*refused));
                else textures.upload(*model, key, scenery ? over.models.library() : nullptr, go_on);
            }
        };
        const std::string stadium_name = stadium.filename().string();
        const StadiumModels scenery = stadium_models(over.models, stadium_name, hoops);
        place(scenery.sky, true);
        // The pack's scenery drawn in place of the disc's stadium, when a file of it is.
        bool pack_scenery = false;
        if (pack_entry && !over.alone) {
            for (const fs::path& file : scenery_files(stadium)) {
                if (!go_on()) break;
                // A file that does not import, whatever the scene holds, is not imported again.
                const std::string identity = kro_os::file_identity(file);
                // Named by an error of a part checked before the matches (which
                // fails the check already, whatever names the pack picks).
                const auto named_before = [&] {
                    return std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(found_before_matches),
                                       [&](const Finding& f) {
                                           return f.level == Level::Error && f.text.find(file.string()) != std::string::npos;
                                       });
                };
                if (const auto failed = failed_scenery.find(identity); failed != failed_scenery.end()) {
                    if (!named_before())
                        tell_out(fmt::format("{}: {}", kro_formats::text::escape_controls(file.string()), failed->second));
                    continue;
                }
                // One imported whole before is counted in this scene as its import would count it.
                if (const auto kept = kept_scenery.find(identity); kept != kept_scenery.end()) {
                    if (auto refused = scene_refusal(&scene, file.string(), *kept->second)) {
                        tell_out(std::move(*refused));
                    } else {
                        textures.upload(*kept->second, file.string(), nullptr, go_on);
                        pack_scenery = true;
                    }
                    continue;
                }
                auto imported = import_scenery(file, scene);
                // A file of more than one stadium or match imported with all its pictures is kept for the others.
                if (imported && (scenery_names[identity] > 1 || lineups_here > 1 || hoop_folders.size() > 1) &&
                    kept_scenery.size() < MAX_REMEMBERED_SCENERY &&
                    std::none_of(imported->failed_pictures.begin(), imported->failed_pictures.end(),
                                 [](const auto& f) { return f.past_scene; }))
                    kept_scenery.emplace(identity, without_pixels(std::make_shared<const kro_assets::Model>(imported->model)));
                if (!imported && !imported.error().past_budget && failed_scenery.size() < MAX_REMEMBERED_SCENERY) {
                    const std::string shown = kro_formats::text::escape_controls(file.string()) + ": ";
                    const std::string& line = imported.error().line;
                    failed_scenery.emplace(identity, line.starts_with(shown) ? line.substr(shown.size()) : line);
                }
                // A file the game leaves out is an error, unless a finding before names it.
                if (!imported && (imported.error().past_budget || !named_before())) tell_out(std::move(imported.error().line));
                // A picture the game does not decode is told as a model's is, once for the scene.
                if (imported)
                    for (const auto& f : imported->failed_pictures)
                        if (std::string line = kro_assets::glb::failure_line(file, f);
                            f.materials > 0 && !f.scene_told && warned.insert(line).second)
                            out.push_back(warning(std::move(line)));
                if (imported)
                    for (const std::string& material : imported->untextured)
                        if (std::string line = untextured_line(file, material); warned.insert(line).second)
                            out.push_back(warning(std::move(line)));
                if (imported) textures.upload(imported->model, file.string(), nullptr, go_on);
                pack_scenery = pack_scenery || imported.has_value();
            }
        }
        if (!pack_scenery) place(scenery.stadium, true);
        place(scenery.crowd_box, true);
        // The hoops stand in a pack's scenery only when its stadium.ron keeps them
        // (one that does not read gives the defaults).
        std::optional<std::string> settings_refused;
        const bool keeps_hoops = !pack_scenery || scenery_settings(stadium, settings_refused).hoops;
        if (settings_refused && warned.insert(*settings_refused).second) out.push_back(error(std::move(*settings_refused)));
        if (keeps_hoops) place(scenery.hoops, true);
        // The arena loads the stadium's flags, then the players and balls,
        // then the effects, all before the HUD draws.
        // The flags and effects are loaded for the pack's disc: a line they
        // make the load tell is the pack's.
        const auto told_by = [&](const auto& load_part) {
            const std::size_t before = match.lines().size();
            load_part();
            made.pack_told = made.pack_told || match.lines().size() > before;
        };
        // The game's files of a stadium go by its name lowered, as a pack's
        // stadium folder is found by it.
        const std::string fx_stadium = kro_formats::text::ascii_lower(stadium_name);
        if (!over.alone && flag_stadiums.erase(fx_stadium) > 0 && go_on())
            told_by([&] { check_flags(fx_stadium, lineup.played, &textures, tell_out); });
        else if (over.data != nullptr && go_on())
            make_flags(*over.data, fx_stadium, lineup.played, textures);
        if (!over.alone) {
            place(lineup.placed, false);
        } else {
            // The sides and balls as the game data alone has them.
            Placed placed;
            for (const auto& [key, model] : lineup.placed)
                if (auto own = over.models.get(key)) placed.emplace_back(key, std::move(own));
            place(placed, false);
        }
        if (!over.alone && own_disc && fx_stadiums.erase(fx_stadium) > 0 && go_on())
            told_by([&] { check_stadium_effects(disc_fx, *own_disc, fx_stadium, fx_log, sizes); });
        // The match's effects as the arena loads them, over the game data (the
        // common folders' too, whichever stadium): their pictures from the
        // match's budget. A line they tell is the pack's when its disc has
        // effects files there.
        if (over.data != nullptr && go_on()) {
            const std::vector<std::string> folders = fx_folders(stadium_name, hoops);
            const bool packs_fx = !over.alone && own_disc != nullptr && !fx_keys(*own_disc, folders).empty();
            // What the effects' caps cut over the game data is the match's line.
            const auto load_fx = [&] {
                MatchFx fx = over.fx.load(*over.data, stadium_name, hoops,
                                          [&](const std::string& line) {
                                              made.fx_lines.add(line);
                                              match.tell(line);
                                          });
                fx.sizes = &sizes;
                fx.load_textures(*over.data, [](std::uint64_t, const kro_assets::TextureImage& image) {
                    made_on_gpu(image.name, std::uint64_t{image.width} * image.height);
                });
                made.fx_skipped.insert(fx.skipped.begin(), fx.skipped.end());
                made.fx_skipped_cut = made.fx_skipped_cut || fx.skipped_cut;
                made.disc_fx_changed = packs_fx && disc_changes_fx(folders);
            };
            if (packs_fx) told_by(load_fx);
            else load_fx();
        }
        // The HUD's pictures as the match reads them (the pack's over the
        // disc over the game data): a line they make the load tell is the pack's.
        const kro_assets::GameData* hud_pictures = over.alone ? over.data : pictures;
        if (hud_pictures != nullptr) told_by([&] {
            MatchHud hud;
            // What the HUD leaves out (a picture that fails, past its textures) is an error.
            hud.log = [&](std::string_view line) { tell_out(std::string(line)); };
            hud.budget = &match;
            hud.sizes = &sizes;
            // Each is made on the GPU from the match's texels; one not held there
            // is drawn as a stand-in, and the load tells it.
            const HudUpload keep = [](std::uint64_t,
                                      const kro_assets::TextureImage& image) -> std::expected<void, std::string> {
                made_on_gpu(image.name, std::uint64_t{image.width} * image.height);
                return {};
            };
            // Only the pictures there are tried: the game's own ones may be
            // missing from the data the check has.
            // Each picture once, however many spellings of its name the scenes
            // draw; the HUD's cap counts names as written.
            // Each scene between the lineup's two teams: the pictures it names by them are theirs.
            const HudNames& hud_drawn =
                hud_names(hoops == MATCH_HOOPS_FOLDER ? "match" : "challenge", lineup.played, true, over.alone);
            // A scene the game cuts between these teams tells it, once in the check.
            for (const std::string& cut : hud_drawn.cuts)
                if (over.alone || scene_lines.insert(cut).second) tell_out(cut);
            const std::vector<std::string>& names = hud_drawn.names;
            std::set<std::string> hud_files;
            for (const std::string& name : names) hud_files.insert(hud_pictures->file_key(kro_hud::hud_fsh_path(name)));
            if (hud_files.size() > MatchHud::MAX_HUD_TEXTURES)
                tell_out(fmt::format("HUD: more than {} textures: the rest are not drawn", MatchHud::MAX_HUD_TEXTURES));
            std::set<std::string> tried;
            for (const std::string& name : names) {
                if (!go_on()) break;
                const std::string path = kro_hud::hud_fsh_path(name);
                if (hud_pictures->contains(path) && tried.insert(kro_assets::normalise_key(path)).second)
                    (void)hud.texture(keep, *hud_pictures, name);
            }
        });
        made.lines = match.lines();
        for (std::size_t c = 0; c < kro_formats::LOAD_COSTS; ++c)
            made.refused[c] = match.refused(static_cast<kro_formats::LoadCost>(c));
        made.left = match.left_out();
        for (const auto& [cost, name] : made.left) made.left_names.insert(name);
        made.left_cut = match.left_out_cut();
        made.own_took_part = textures.own_took_part();
        return made;
    };
    for (std::size_t at = 0; at < stadiums.size(); ++at) {
        const fs::path& stadium = stadiums[at];
        const bool pack_entry = at < pack_folders;
        if (!go_on()) break;
        if (pack_entry) {
            const auto entries = listing(stadium);
            const auto glbs =
                std::count_if(entries.begin(), entries.end(), [](const fs::path& e) { return ext_is(e, "glb"); });
            if (glbs == 0) {
                out.push_back(error(fmt::format("{}: no .glb scenery", stadium.string())));
            } else if (!is_file(stadium / "stadium.glb")) {
                out.push_back(warning(fmt::format("{}: no stadium.glb (the arena)", stadium.string())));
            }
        }
        // The first stadiums are each loaded as a match; the folders of the rest only looked at.
        if (++matches > MAX_CHECKED_STADIUMS) {
            if (matches == MAX_CHECKED_STADIUMS + 1 && pack_entry)
                out.push_back(error(fmt::format("{}: more than {} stadiums: the rest are not loaded as a match",
                                                (pack.folder / "stadiums").string(), MAX_CHECKED_STADIUMS)));
            stadiums_cut = stadiums_cut || !pack_entry;
            continue;
        }
        // A match with the match's hoops, then a challenge with each other
        // kind's (the arena differs by its hoops and their effects), each of
        // each lineup: the pack's teams in the pairs that take the most of a
        // load beside the stadium's own models. A challenge tells what it
        // leaves out where it refuses a cost the match of its lineup there
        // did not, or that match told nothing.
        std::map<const Lineup*, std::array<std::uint64_t, kro_formats::LOAD_COSTS>> match_refused;
        for (const std::string& hoops : hoop_folders) {
            if (!go_on()) break;
            // A pack's stadium folder draws its own scenery (whose sharing is not weighed).
            const std::string gfx = fmt::format("stadium/{}/gfx/", stadium.filename().string());
            std::vector<std::string> stadium_keys = {gfx + "sky.fpm", gfx + "crowdbox.fpm"};
            if (!pack_entry) {
                stadium_keys.push_back(gfx + "stadium.fpm");
                stadium_keys.push_back(fmt::format("stadium/{}/gfx/singlehoop.fpm", hoops));
            }
            const std::size_t scenery_keys = stadium_keys.size();
            for (const auto& [ball, count] : BALLS) stadium_keys.push_back(fmt::format("root/Balls/{}.fpm", ball));
            const Parts stadium_parts =
                match_data != nullptr ? load_parts(*match_data, disc.library(*match_data), disc.models(), stadium_keys,
                                                   disc.probe_sizes(), disc.replaced(), scenery_keys)
                                      : Parts{};
            // The same over the game data alone, against which the game's own
            // pairs are played: the game's stadium of that name, with its hoops
            // and the flags of its own.
            Parts game_stadium_parts;
            if (game != nullptr && lineups.game_pairs()) {
                std::vector<std::string> game_keys = {gfx + "sky.fpm", gfx + "crowdbox.fpm", gfx + "stadium.fpm",
                                                      fmt::format("stadium/{}/gfx/singlehoop.fpm", hoops)};
                const std::size_t game_scenery = game_keys.size();
                for (const auto& [ball, count] : BALLS) game_keys.push_back(fmt::format("root/Balls/{}.fpm", ball));
                game_stadium_parts = load_parts(*game, disc.library(*game), no_models(), game_keys, disc.probe_sizes(), {},
                                                game_scenery);
                const std::string flags_at = kro_formats::text::ascii_lower(stadium.filename().string());
                const WavyFlagPlan flags = read_wavy_flags(*game, match_flag_folders(flags_at, {}), 1, false);
                for (const auto& [slot, path] : flags.pictures)
                    if (flags.flags.slots[slot].team == 0) weigh_texture(game_stadium_parts, *game, path, disc.probe_sizes(), {});
            }
            // With the pictures of its effects there and of the game's own HUD
            // scene, as the game data alone has them.
            if (game != nullptr && lineups.game_pairs() && go_on()) {
                const MatchFx fx = game_fx.load(*game, stadium.filename().string(), hoops, [](const std::string&) {});
                std::vector<std::string_view> names = fx.texture_names();
                names.resize(std::min(names.size(), FX_MAX_TEXTURES));
                for (const std::string_view name : names)
                    if (const auto path = fx.texture_path(*game, name))
                        weigh_texture(game_stadium_parts, *game, *path, disc.probe_sizes(), {});
                for (const std::string& path : game_hud_paths(hoops == MATCH_HOOPS_FOLDER ? "match" : "challenge"))
                    weigh_texture(game_stadium_parts, *game, path, disc.probe_sizes(), {});
            }
            // Where the pairs are the game's own, each lineup's match over the
            // game data alone, loaded once: what it leaves out is not the pack's.
            const bool over_alone = game != nullptr && lineups.game_pairs();
            std::map<const Lineup*, MatchLoad> alone_loads;
            const auto alone_load = [&](const Lineup& lineup) -> const MatchLoad& {
                if (const auto it = alone_loads.find(&lineup); it != alone_loads.end()) return it->second;
                const MatchLoad& made =
                    alone_loads
                        .emplace(&lineup, load_match({game, game_source, alone_fx, true}, stadium, false, hoops, lineup, 1))
                        .first->second;
                for (const std::string& line : made.lines) alone_said.add(line);
                for (const std::string& line : made.told) alone_said.add(line);
                return made;
            };
            const std::function<bool(const Lineup&)> fits_alone =
                over_alone ? [&](const Lineup& lineup) { return alone_load(lineup).fits(); }
                           : std::function<bool(const Lineup&)>{};
            const std::vector<const Lineup*> stadium_lineups =
                lineups.beside(kro_formats::text::ascii_lower(stadium.filename().string()), stadium_parts,
                               game_stadium_parts, fits_alone, go_on);
            const std::string_view load_name = load_name_of(hoops);
            for (const Lineup* const lineup_at : stadium_lineups) {
                if (!go_on()) break;
                const MatchLoad* alone = over_alone ? &alone_load(*lineup_at) : nullptr;
                const MatchLoad made =
                    load_match({match_data, source, match_fx, false}, stadium, pack_entry, hoops, *lineup_at, stadium_lineups.size());
                // What the same match over the game data alone leaves out as well is not the pack's.
                // An effects line is the pack's where its caps leave out more
                // than over the game data alone, or without such a match,
                // where the pack's disc changes the effect files read.
                const auto pack_line = [&](const std::string& line) {
                    if (alone == nullptr) return !made.fx_lines.contains(line) || made.disc_fx_changed;
                    if (made.fx_lines.contains(line)) return !alone->fx_holds(line, made);
                    return !alone->left_out(line, load_name, made);
                };
                for (const std::string& line : made.told)
                    if (pack_line(line)) tell(line);
                // The match at the game's stadium of a match the pack places models or
                // draws a scene in tells all it leaves out; the others only where the
                // pack's files took part.
                const std::string stadium_name = stadium.filename().string();
                const bool for_pack_files = !pack_entry && !(stadium_name == GAME_STADIUM && (places || pack_hud));
                if (!for_pack_files || made.own_took_part || made.pack_told || made.own_model) {
                    bool new_to_tell = true;
                    if (hoops == MATCH_HOOPS_FOLDER) {
                        // Of the costs it refused, those whose every refusal the match
                        // over the game data alone makes too are not the pack's.
                        std::array<std::uint64_t, kro_formats::LOAD_COSTS> packs = made.refused;
                        for (std::size_t c = 0; alone != nullptr && c < kro_formats::LOAD_COSTS; ++c)
                            if (alone->holds(c, made)) packs[c] = 0;
                        if (std::any_of(made.lines.begin(), made.lines.end(), pack_line)) match_refused[lineup_at] = packs;
                    } else if (const auto it = match_refused.find(lineup_at); it != match_refused.end()) {
                        new_to_tell = false;
                        for (std::size_t c = 0; c < kro_formats::LOAD_COSTS; ++c)
                            new_to_tell = new_to_tell || (made.refused[c] > 0 && it->second[c] == 0);
                    }
                    if (new_to_tell)
                        for (const std::string& line : made.lines)
                            if (pack_line(line)) tell(line);
                }
            }
        }
    }
    if (stadiums_cut)
        out.push_back(error(fmt::format("{}: its files are drawn in more than {} stadiums: the rest are not loaded as a match",
                                        pack.folder.string(), MAX_CHECKED_STADIUMS)));
    for (const std::string& name : flag_stadiums) {
        if (!go_on()) break;
        kro_formats::LoadBudget match("the match", kro_formats::LoadLimits::game(), [](std::string_view) {});
        const kro_formats::LoadBudget::Scope in_match(match);
        for (const Lineup* const lineup : lineups.beside(name, Parts{}, Parts{}, {}, go_on))
            check_flags(name, lineup->played, nullptr, tell);
        if (own_disc && fx_stadiums.erase(name) > 0 && go_on()) check_stadium_effects(disc_fx, *own_disc, name, fx_log, sizes);
        for (std::string& line : match.lines()) tell(std::move(line));
    }

    // 10. Effects of the disc folder's other stadiums, each in a match of its
    // own; what the effects' caps cut is an error.
    for (const std::string& name : fx_stadiums) {
        if (!go_on()) break;
        kro_formats::LoadBudget match("the match", kro_formats::LoadLimits::game(), [](std::string_view) {});
        const kro_formats::LoadBudget::Scope in_match(match);
        check_stadium_effects(disc_fx, *own_disc, name, fx_log, sizes);
        for (std::string& line : match.lines()) tell(std::move(line));
    }
    // Each once: one a match told already is not told again of the disc,
    // nor one a match over the game data alone told (the data's own).
    for (const std::string& line : fx_lines)
        if (!told.contains(line) && (alone_said.cut() || !alone_said.contains(line)))
            out.push_back(error(fmt::format("{}: {}", disc.folder().string(), line)));

    // 11. Links that lead nowhere or out of the pack, each told here only;
    // and the links inside the disc folder, which the game data's index
    // passes over: the game reads no file through them.
    const std::vector<std::string> links = links_out_of_pack(pack.folder);
    for (const std::string& link : links) out.push_back(error(link));
    for (std::string& link : links_in_disc(pack.folder, links)) out.push_back(error(std::move(link)));

    // Whatever the readers of the check's load left out, each line once (the
    // texture libraries of the disc and of the disc over the game data read
    // the same files).
    const std::vector<std::string> said = load.lines();
    std::set<std::string_view> said_once;
    for (std::size_t i = said_before; i < said.size(); ++i)
        if (said_once.insert(said[i]).second) out.push_back(error(said[i]));
    // The disc's pictures, each as the game reads it, those not told above.
    if (go_on()) check_disc_pictures(pack, out, go_on, sizes);
    const std::size_t findings = out.size();
    for (const std::string& held : printed.lines()) {
        // A reader's line may be indented under one of its own.
        const std::string_view line = std::string_view(held).substr(std::min(held.find_first_not_of(" \t"), held.size()));
        if (!line.empty() && std::none_of(out.begin(), out.begin() + findings, [&](const Finding& f) {
                return f.text.find(line) != std::string::npos;
            }))
            out.push_back(warning(std::string(line)));
    }
    if (printed.dropped() > 0)
        out.push_back(warning(fmt::format("{} more lines the game's readers printed are not shown", printed.dropped())));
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
        std::error_code sec;
        const fs::file_status st = fs::status(it->path(), sec);
        if (sec == std::errc::too_many_symbolic_link_levels || st.type() == fs::file_type::not_found) {
            out.push_back(fmt::format("{}: {}", it->path().string(),
                                      sec == std::errc::too_many_symbolic_link_levels ? "a link that leads back to itself"
                                                                                      : "a link to nothing"));
            continue;
        }
        const fs::path target = fs::weakly_canonical(it->path(), lec);
        const fs::path rel = target.lexically_relative(root);
        if (lec || rel.empty() || *rel.begin() == "..")
            out.push_back(fmt::format("{}: a link to a place outside the pack", it->path().string()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> links_in_disc(const fs::path& pack_folder, const std::vector<std::string>& told) {
    std::vector<std::string> out;
    const fs::path disc = pack_folder / "disc";
    std::error_code ec;
    if (!fs::is_directory(disc, ec)) return out;
    std::size_t seen = 0;
    for (fs::recursive_directory_iterator it(disc, fs::directory_options::none, ec), end;
         !ec && it != end && seen < MAX_PACK_ENTRIES; it.increment(ec), ++seen) {
        std::error_code lec;
        if (!it->is_symlink(lec)) continue;
        const std::string path = it->path().string();
        // A link told already (to nothing, out of the pack) is not told again.
        if (std::any_of(told.begin(), told.end(), [&](const std::string& t) { return t.starts_with(path + ": "); })) continue;
        out.push_back(fmt::format("{}: a link in the disc folder, which the game's data does not follow", path));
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

void fail_unless_pack_folder(const fs::path& folder) {
    // What was given, when it is no folder: named, not its "pack.ron".
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    if (fs::exists(st) && !fs::is_directory(st)) {
        const std::string_view kind = fs::is_regular_file(st) ? "a file"
                                      : fs::is_fifo(st)       ? "a FIFO"
                                                              : "a special file";
        fail_with_text(fmt::format("{}: {}, not a pack folder", folder.string(), kind));
    }
}

bool pack_report(const fs::path& folder, const kro_assets::GameData* data, const std::optional<fs::path>& exe) {
    fail_unless_pack_folder(folder);
    auto pack = kro_packs::read_manifest(folder);
    if (!pack) fail_with_text(pack.error());
    // One load for the check and the header's index: each list is read once.
    kro_formats::LoadBudget load("the pack check", kro_formats::LoadLimits::game(), [](std::string_view) {});
    const kro_formats::LoadBudget::Scope in_load(load);
    PackChecks checks = pack_checks();
    checks.exe = exe;
    const std::vector<Finding> findings = check_pack_folder(*pack, data, checks);
    std::vector<std::string> out{fmt::format("{} {} \"{}\": {}", pack->pack.id, pack->pack.version, pack->pack.name,
                                             part_summary(pack_keys(*pack)))};
    bool ok = true;
    for (const Finding& f : findings) {
        out.push_back(fmt::format("  {}: {}", f.level == Level::Error ? "error" : "warning", f.text));
        if (f.level == Level::Error) ok = false;
    }
    out.emplace_back(ok ? "ok" : "not ok");
    kro_os::print::write_lines(kro_os::print::Stream::Out, out);
    return ok;
}

}  // namespace kro_game
