#pragma once
// The HUD editor's open scene: its name and save place, the copy last opened
// or saved, whole-scene undo and redo with a commit step, the selection, the
// live values and the status line; and the operations that reshape the
// element tree. Window thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kro_hud/draw.hpp"
#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"
#include "kro_studio/helpers.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

// The most snapshots either history keeps, and the most elements its
// snapshots hold together (the newest snapshot is kept whatever its size).
inline constexpr std::size_t HISTORY_LIMIT = 500;
inline constexpr std::size_t HISTORY_ELEMENTS = 500'000;
inline constexpr std::string_view NO_PACK = "no pack: turn one on, or make one, in the Packs mode";

// swap_left_right (helpers.hpp) over the param names an element and its children name:
// tint, show_if, driver params, a Number's value, and the brace parts of an
// Image's texture.
void mirror_texts(kro_hud::Element& element);

// What the "Textures" window picks a texture for. An element is held by its
// tag, so tree edits while the window is open cannot retarget the pick.
struct PickForElement {
    std::uint64_t tag = 0;
};
struct PickForValue {
    std::string name;
};
struct PickNewImage {};
using PickTarget = std::variant<PickForElement, PickForValue, PickNewImage>;

// Gives every element of the scene a tag of its own: untagged elements and
// the later of two with one tag (a copy) get the next free number.
void tag_elements(kro_hud::Scene& scene, std::uint64_t& next);
// The element with a tag, wherever it now is in the tree.
kro_hud::Element* find_tagged(kro_hud::Scene& scene, std::uint64_t tag);

// Whether two scenes are the same, a value's numbers (its range, a scalar,
// a colour) compared by their bits: a NaN read from the file is the same
// NaN until it is edited. The elements' numbers are all usable ones.
bool same_params(std::span<const kro_hud::Param> a, std::span<const kro_hud::Param> b);
bool same_scene(const kro_hud::Scene& a, const kro_hud::Scene& b);

struct HudDocument {
    std::string name;
    kro_hud::Scene scene;
    kro_hud::Scene saved;
    std::vector<kro_hud::Scene> undo_stack;
    std::vector<kro_hud::Scene> redo_stack;
    kro_hud::Scene baseline;
    std::optional<kro_hud::ElementPath> selection;
    kro_hud::ParamValues values;
    std::string status;
    std::optional<fs::path> scenes_folder;
    std::string last_title;
    std::optional<std::pair<std::string, bool>> name_prompt;
    std::map<std::string, double> value_states;
    std::set<kro_hud::ElementPath> element_states;
    // The active packs' "hud/{file}" lookup (first pack on, profile order).
    std::function<std::optional<fs::path>(std::string_view file)> pack_file;
    // The texture picker: none while its window is closed; the search text
    // is kept for the run.
    std::optional<PickTarget> pick;
    std::string pick_search;
    std::uint64_t next_tag = 1;
    // The values panel shows the definitions rather than the preview.
    bool editing_values = false;
    // Scene files that did not read: a save does not write over them unless
    // the author chose to replace them.
    UnreadableFiles unreadable;
    // Counters of changes, so that a frame need not compare whole scenes:
    // `revision` moves with every change the document's operations make (and
    // with touch(), for a caller that changes the scene in place; save moves
    // it too, the saved copy being part of what it counts), `shape` with
    // every change to which elements there are and where (a new scene too).
    std::uint64_t revision = 0;
    std::uint64_t shape = 0;
    void touch() { ++revision; }
    void reshape() {
        ++shape;
        ++revision;
    }

    HudDocument();

    void set_scene(std::string name, kro_hud::Scene scene);
    void load(std::string_view name);
    void new_scene(std::string_view name);
    void open_file(const fs::path& path);
    void save();
    void save_as(std::string_view name);
    std::string save_target() const;
    void undo();
    void redo();
    // Once a frame: records a settled change unless a pointer button is held
    // or a widget has keyboard focus.
    void commit(bool pointer_held, bool keyboard_focus);
    bool is_dirty() const { return !same_scene(scene, saved); }
    std::vector<std::string> scene_names() const;
    // "KRO HUD editor: {name}.ron" with " *" while dirty; none when the title
    // sent last is the same.
    std::optional<std::string> title_update();

    // Element operations on the selection.
    void delete_selected();
    void duplicate_selected(bool mirrored);
    void move_into_group_above();
    void move_out_of_group();
    void move_among_siblings(int step);
    void add_element(kro_hud::Element element);

private:
    void note_target();
    void forget_target();
    void failed_to_read(std::string_view wanted, const fs::path& path, const std::string& error);
    void validate_selection();
    // The snapshots' element counts, in the order of the stacks.
    struct Counts {
        std::vector<std::size_t> each;
        std::size_t total = 0;
    };
    void push_capped(std::vector<kro_hud::Scene>& stack, Counts& counts, kro_hud::Scene s);
    kro_hud::Scene pop(std::vector<kro_hud::Scene>& stack, Counts& counts);
    Counts undo_counts_, redo_counts_;
};

// The elements of a scene at every depth.
std::size_t element_count(const kro_hud::Scene& scene);

// Why the scene's geometry cannot be drawn (a size, position, scale or key
// that is not a number or is past the canvas's bounds); none when it can.
std::optional<std::string> unusable_geometry(const kro_hud::Scene& scene);

std::vector<std::string> param_names_where(const kro_hud::Scene& scene,
                                           const std::function<bool(const kro_hud::Value&)>& test);
std::vector<std::string> number_param_names(const kro_hud::Scene& scene);
std::vector<std::string> text_param_names(const kro_hud::Scene& scene);

}  // namespace kro_studio
