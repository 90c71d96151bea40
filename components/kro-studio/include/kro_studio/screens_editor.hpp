#pragma once
// The screens editor's state and logic: the original front end run over the
// game data (the preview runner), its clock and tick, the author's layout
// edits and crops pushed into it after every change, their undo history and
// their saving into the screens folder of the pack being edited.
//
// Window thread only: everything here runs inside the studio's frame
// update; a start blocks for as long as opening the session takes.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kro_frontend/crops.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_frontend/session.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_studio/crop_window.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/screens_edits.hpp"

namespace kro_packs {
struct ActivePacks;
}

namespace kro_studio {

inline constexpr std::string_view SCREENS_LOADING = "Loading the front end's scripts...";
// Undo steps kept.
inline constexpr std::size_t SCREENS_UNDO_STEPS = 500;
inline constexpr double SCREENS_TICK = 1.0 / 24.0;
// The play clock banks at most this much time (four ticks).
inline constexpr double SCREENS_BANK_LIMIT = 1.0 / 6.0;

// A selected object: (layer name hash, object id).
using ObjectSelection = std::pair<std::uint32_t, std::uint32_t>;

// Everything of one running front end, made whole by a start.
struct PreviewRunner {
    kro_frontend::FrontEndSession session;
    kro_plix::ScreenFrame frame;
    std::optional<std::size_t> pending_pad;  // pressed for the next tick only
    kro_frontend::Layouts layouts;           // the files as on disk; its crops are the saved crops
    std::vector<LayoutEdits> undo, redo;
    std::optional<std::chrono::steady_clock::time_point> last_frame_time;
    std::shared_ptr<kro_frontend::Disc> disc;
    std::map<kro_plix::ObjectKey, kro_plix::ObjectOverride> override_copy;  // after each tick
    LayoutEdits edits;        // the author's current changes
    LayoutEdits saved_edits;  // as last saved
    LayoutEdits undo_point;   // as of the last undo step
    std::unordered_map<std::uint32_t, std::string> names;        // display names by hash
    std::unordered_map<std::uint32_t, std::string> layer_names;  // layer names by hash
    std::unordered_map<std::size_t, std::string> sprite_names;   // by object index, from the canvas
    std::uint64_t ticks = 0;
    double time_bank = 0.0;  // seconds not yet ticked
    kro_frontend::Crops crops;
    std::array<float, 4> view_rect{0.0f, 0.0f, 512.0f, 512.0f};
    std::optional<ObjectSelection> selection;
    bool playing = true;
    std::size_t host_commands_read = 0;  // the tick's mark in the front end's host commands
};

// Makes the shared disc at the first start; the shell hands the packs'
// replacement pictures and fonts in through its own maker.
using DiscMaker = std::function<std::shared_ptr<kro_frontend::Disc>(const kro_frontend::GameData&,
                                                                      const kro_frontend::FrontEndSession&)>;
// The disc with the session's catalogue and fonts, no replacements.
std::shared_ptr<kro_frontend::Disc> plain_disc(const kro_frontend::GameData& data,
                                               const kro_frontend::FrontEndSession& session);

// The disc with the replacement pictures of the packs' texture lists (a
// list that does not read gives none); the packs' vector fonts are not
// handed in yet.
DiscMaker packs_disc(const kro_packs::ActivePacks& packs);

// The pins, offsets, scales and hidden flags of the edits, as the front
// end's placement overrides.
std::map<kro_plix::ObjectKey, kro_plix::ObjectOverride> placement_edits(const LayoutEdits& edits);

// The layout edits' changes through a front end: override tables refilled
// from the edits and crops (pictures that do not resolve left out), then
// every active layer laid out again.
void apply_layout_edits(const LayoutEdits& edits, const std::filesystem::path& images, const kro_frontend::Crops& crops,
                        kro_plix::FrontEnd& front_end, kro_frontend::Disc& disc);

// The hash as eight lower-case hex digits when the runner has no name for it.
std::string layer_display_name(const PreviewRunner& runner, std::uint32_t layer);
// The runner's pack folder, "Not saved" without one.
std::string saved_folder_text(const PreviewRunner& runner);

// The screens canvas's drag in progress.
struct ScreensDrag {
    enum class Kind : std::uint8_t { None, Pan, Object };
    Kind kind = Kind::None;
    std::uint32_t layer = 0;   // the dragged object's layer name hash
    std::uint32_t object = 0;  // and its id
    std::array<float, 2> press{0.0f, 0.0f};  // canvas points
    std::array<float, 2> start_offset{0.0f, 0.0f};
    std::array<float, 2> pan_at_press{0.0f, 0.0f};
    bool pin = false;  // moves the pin, not the object
};

// A dropped picture being checked and copied into the pack off the window
// thread; the worker stores the outcome once (an error text, or nothing).
struct DropCopy {
    std::mutex mutex;
    std::optional<std::optional<std::string>> failure;
    // What the copy is for: the sprite selected at the drop and the name.
    std::uint32_t layer = 0;
    std::uint32_t id = 0;
    std::string name;
    // A file of that name in the images folder may be replaced (asked).
    bool may_replace = false;
};

struct ScreensEditor {
    std::optional<PreviewRunner> runner;
    std::vector<std::filesystem::path> exe_candidates;
    std::vector<std::filesystem::path> base_folders;  // the packs under the edited one
    std::string start_at = "StartScreen";
    std::vector<std::string> start_choices;
    std::string status;
    std::optional<std::filesystem::path> pack_folder;  // where Save writes
    std::shared_ptr<const kro_frontend::GameData> game_data;
    std::shared_ptr<kro_frontend::Disc> disc;  // made at the first start, kept
    DiscMaker make_disc = plain_disc;
    std::pair<std::uint32_t, std::uint32_t> resolution{1280, 720};
    bool stretched = false;
    bool exact = true;
    // The canvas's view and drag (the canvas's own; a restart keeps them).
    std::optional<float> canvas_zoom;
    std::array<float, 2> canvas_pan{0.0f, 0.0f};
    ScreensDrag canvas_drag;
    std::shared_ptr<struct CanvasTextures> canvas_textures;
    // The dropped picture being copied, if one is.
    std::shared_ptr<DropCopy> drop_copy;
    // A dropped picture whose name is taken in the images folder, waiting
    // for the question whether to replace that file.
    std::optional<std::filesystem::path> drop_replace;
    // An export whose files are there in the images folder already, waiting
    // for the question whether to replace them.
    struct ExportReplace {
        std::size_t object = 0;
        std::vector<std::string> taken;
    };
    std::optional<ExportReplace> export_replace;
    // With a GPU device the window shares: the game's own drawing of the frame.
    std::shared_ptr<struct ScreensExactPreview> exact_preview;
    CropEditor crop;
    // The pack's layout and crops files that did not read: Save leaves them
    // until the author chooses to replace them.
    UnreadableFiles unreadable;

    ScreensEditor(std::shared_ptr<const kro_frontend::GameData> data, std::vector<std::filesystem::path> exe,
                  std::optional<std::filesystem::path> pack, std::vector<std::filesystem::path> bases,
                  std::optional<std::string> start);
    // With the base folders of the active packs (none under KRO_SCREEN_PACK)
    // and their replacement pictures.
    static ScreensEditor with_packs(std::shared_ptr<const kro_frontend::GameData> data,
                                    std::vector<std::filesystem::path> exe, std::optional<std::filesystem::path> pack,
                                    const kro_packs::ActivePacks& packs, std::optional<std::string> start);

    // The mode's frame before its panels: the loading message first, the
    // start in the next frame, then the play clock. True when another frame
    // is wanted at once.
    bool frame_update(std::chrono::steady_clock::time_point now);
    // A new runner at `start_at` with the edits, history and crops of the old
    // one; a session that does not open leaves the old runner as it was.
    void start_runner();
    // Runs the ticks the time since the last frame calls for; true while playing.
    bool advance_play_clock(std::chrono::steady_clock::time_point now);
    // One front-end tick at a window size.
    void tick(std::uint32_t width, std::uint32_t height);
    // Pushes the edits and crops into the running front end.
    void apply_edits();
    // The visible part of the screen for the resolution (all of it stretched).
    void update_view_rect();

    // The editable change of an object, made when missing (its note the
    // object's label when it is on the screen).
    kro_frontend::ObjectLayout& object_layout_mut(std::uint32_t layer, std::uint32_t id);
    void nudge_selected(float dx, float dy);
    void scale_selected(float factor);
    // An added sprite keeps its picture when none is given.
    void set_picture(std::uint32_t layer, std::uint32_t id, std::optional<std::string> picture);
    void rename_crop(const std::string& old_name, const std::string& new_name);

    // End of every frame: a settled change becomes one undo step.
    void record_undo_step(bool pointer_held, bool keyboard_focus);
    void undo();
    void redo();
    bool has_unsaved_changes() const;
    // Back to the files as saved; the history stays.
    void revert();
    // Writes the crops, then each changed layer by ascending hash; the
    // status text ("Saved a, b", "Nothing to save" or "{folder}: {error}").
    std::string save();
    // Why the pack's screens folder is neither read nor written: it, or its
    // images folder, is a link out of the pack.
    std::optional<std::string> pack_link() const;
};

}  // namespace kro_studio
