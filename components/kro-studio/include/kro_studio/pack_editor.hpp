#pragma once
// The packs mode's state: the one open pack folder, its manifest form, what
// the studio knows of its contents, the new-pack form and the status line.
// Every member runs on the window thread.

#include <array>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_assets/remaster.hpp"
#include "kro_packs/check.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/packs_build.hpp"
#include "kro_studio/packs_shaders.hpp"
#include "kro_studio/packs_tuning.hpp"

namespace kro_assets {
class GameData;
}
namespace kro_render {
class Gpu;
}

namespace kro_studio {

namespace fs = std::filesystem;

// The names the pickers offer, from the game data's keys.
struct PickerLists {
    std::vector<std::string> texture_archives;  // whole ".fsh" keys
    std::vector<std::string> movies;            // ".tgq" file stems
    std::vector<std::string> stadiums;          // "stadium/NAME/gfx/stadium.fpm", NAME lower-cased
    std::vector<std::string> models;            // whole ".fpm" keys
};
PickerLists picker_lists(std::span<const std::string> keys);

struct NewPackForm {
    std::string id;
    std::string name;
    bool in_library = true;
};
struct NewPackRequest {
    fs::path folder;
    kro_packs::Pack manifest;
    bool in_library = false;
};
inline constexpr std::string_view ID_RULE_TEXT = "The id is author.name: lower case letters, digits, - and _.";
// The amber line under the id: none for an empty or valid id.
std::optional<std::string_view> new_pack_id_problem(const NewPackForm& form);
// Whether "Make it" is enabled.
bool new_pack_form_valid(const NewPackForm& form);
// The request "Make it" gives for a parent folder (the library's packs
// folder, or the picked one); none without a parent.
std::optional<NewPackRequest> new_pack_request(const NewPackForm& form, const std::optional<fs::path>& parent);

enum class VersionPart { Patch, Minor, Major };
// The version with one part raised; a text that is no version stays as it is.
std::string bump_version(std::string_view version, VersionPart part);

// What keeps a declaration from the store, if anything.
std::optional<std::string_view> store_problem(const kro_packs::Declaration& declaration);
inline constexpr std::array<std::string_view, 6> STORE_LICENCES = {
    "All rights reserved", "CC BY 4.0", "CC BY-SA 4.0", "CC BY-NC 4.0", "CC0 1.0", "Other (in the credits)"};
// "Changes: {}"'s text of a part index: "{count} {kind}" by kind in byte
// order, or "nothing yet".
std::string changes_summary(std::span<const std::string> parts);
// Whether a texture key passes the Find text (lower-cased) and the "Only
// the pack's" switch.
bool texture_matches(std::string_view key, std::string_view find_lower, bool only_pack,
                     const kro_assets::TextureList& replaced);

// Makes the folder (when missing) and its pack.ron.
std::expected<kro_packs::InstalledPack, std::string> create_pack(const fs::path& folder, const kro_packs::Pack& pack);
// Validates and writes the pack's pack.ron through the one save path (a
// pack.ron another program wrote since files noted it is asked about); the
// error text when it fails or is held for the question.
std::optional<std::string> save_manifest(const kro_packs::InstalledPack& pack, UnreadableFiles& files);

// Where the library is: the packs folder and the profile file.
struct LibraryPaths {
    fs::path packs;
    fs::path profile;
};
std::optional<LibraryPaths> library_paths();

// Opens a folder, or a file with its program, without a shell and without
// waiting; failures are ignored.
void show_in_file_browser(const fs::path& path);

struct BuildSlot;

// The eight tabs of the packs mode's central area, in strip order.
enum class PackTab : std::uint8_t { Contents, Textures, Movies, Stadiums, Models, Shaders, Tuning, Build };
inline constexpr std::array<const char*, 8> PACK_TAB_TEXTS = {"Contents", "Textures", "Movies",  "Stadiums",
                                                              "Models",   "Shaders",  "Tuning", "Build and play"};

// The Contents tab's grouping: kind (text before the first "/") to the rest
// of each entry, kinds in byte order, entries in the index's order.
std::map<std::string, std::vector<std::string>> contents_grouping(std::span<const std::string> parts);

// The Models tab's cached check line of one model.
enum class ModelNote : std::uint8_t { None, Note, Error };
struct ModelCheck {
    std::string key;
    ModelNote kind = ModelNote::None;
    std::string text;
};

class PackEditor {
public:
    // The start state over the game data's keys (none without game data).
    static PackEditor make(const kro_assets::GameData* data);
    static PackEditor make(std::span<const std::string> keys);

    void open(const fs::path& folder);
    void save();
    bool is_dirty() const;
    kro_packs::Pack form_manifest() const;
    void refresh();
    // Turns the open pack on, first in the profile; the error text if any.
    std::optional<std::string> enable_at_top();
    bool in_library() const;
    // Carries out a new-pack request: makes, opens and, for the library,
    // turns the pack on.
    void make_pack(const NewPackRequest& request);

    // Build and play. start_build runs the archive build on a worker
    // thread; poll_build collects its result (true while it still runs).
    // An archive inside the pack is refused; an existing file is replaced
    // only once the author chose to: until then build_replace_prompt names
    // it and nothing is built.
    void start_build(bool replace_chosen = false);
    bool poll_build();
    // Re-reads the library's installed packs.
    void refresh_installed();
    // Builds into a fresh work folder, installs into the library, turns the
    // pack on at the top and starts the game on the library's profile. A
    // pack of the same id installed already is replaced only once the author
    // chose to: until then replace_prompt names it and nothing is done.
    void install_and_play(bool replace_chosen = false);
    // Turns the library pack on at the top and starts the game.
    void play_in_library();
    // Once a frame: a started game that failed puts its failure on the
    // status line.
    void poll_game();

    // Where the library is: library_paths() when made over game data.
    std::optional<LibraryPaths> library;

    std::optional<kro_packs::InstalledPack> open_pack;
    // The open pack's pack.ron as read or saved last.
    UnreadableFiles files;
    kro_packs::Pack manifest_form;
    std::string authors_text, requires_text, conflicts_text;
    std::string folder_text;
    std::vector<kro_packs::Finding> findings;
    std::vector<std::string> parts;
    // The open pack's texture list: its textures' keys and PNGs.
    kro_assets::TextureList replaced_textures;
    PickerLists lists;
    std::string build_into;
    std::shared_ptr<BuildSlot> build_slot;
    std::optional<BuildResult> last_build;
    std::vector<InstalledEntry> installed;
    // The studio program, beside which the game program lies.
    fs::path studio_program;
    // The studio's game data and mods, handed to the game it starts.
    GameFolders game_folders;
    std::shared_ptr<GameRun> game_run;
    // The installed pack folder an install would replace, while asking.
    std::optional<fs::path> replace_prompt;
    // The existing file a build would replace, while asking.
    std::optional<fs::path> build_replace_prompt;
    PackTab tab = PackTab::Contents;
    TuningEditor tuning;
    ShadersEditor shaders;
    // The window's device for the previews and shader checks; none: a
    // headless one of the process (preview_gpu).
    const kro_render::Gpu* gpu = nullptr;
    std::optional<NewPackForm> new_pack;
    float model_turn = 30.0f;
    std::string status;
    const kro_assets::GameData* game_data = nullptr;

    // The form's working texts: the folder to open, the parent of a new
    // pack outside the library, the source while it is typed.
    std::string open_text;
    std::string new_parent_text;
    std::string source_text;
    // The Textures list.
    std::string texture_filter;
    bool only_pack_textures = false;
    std::optional<std::string> selected_texture;
    std::string replace_png_text;
    // The Movies, Stadiums and Models tabs' file to put in (typed: there is
    // no file dialog).
    std::string movie_file_text;
    std::string scenery_files_text;
    std::string model_file_text;
    // The Models tab.
    std::string model_filter;
    bool only_pack_models = false;
    std::optional<std::string> selected_model;
    ModelCheck model_check;
};

}  // namespace kro_studio
