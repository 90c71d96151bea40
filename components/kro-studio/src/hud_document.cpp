/*
 * Holds one scene open for editing: loads and checks its text, applies structural edits, keeps the
 * undo history and writes the text back. Text read from disk passes read_scene_file, the parser
 * and unusable_geometry before set_scene replaces the state, and save puts its own output through
 * the same parse and check before writing. Edits change scene in place, baseline is the scene as
 * of the last undo step, and the two stacks hold whole scenes. The edit methods also move
 * selection, a path of child indices, so that it follows the element. commit then turns whatever
 * differs from baseline into one undo step.
 */
#include "kro_studio/hud_document.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_ron/text.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_studio/save_path.hpp"

namespace kro_studio {

namespace {

// 16 MiB, or 16777216 bytes. Reading and saving share this limit, so a scene too large to be read
// back is refused at save time.
constexpr std::uint64_t MAX_SCENE_BYTES = 16u << 20;

// The whole regular file as text, or the error line's reason.
std::expected<std::string, std::string> read_scene_file(const fs::path& path) {
    // A pack's scene is its own file: a link could lead out of it.
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it and report the
    // target's type. If the query fails the type is not symlink, and the read below reports the
    // trouble.
    if (fs::symlink_status(path, ec).type() == fs::file_type::symlink)
        return std::unexpected(std::string("a link, not followed"));
    if (auto link = link_in_pack_part(path)) return std::unexpected(kro_os::reason_of(*link, path));
    auto bytes = kro_os::read_regular(path, MAX_SCENE_BYTES);
    // The result has three outcomes: an error, a success holding nothing when there is no such
    // file, and the bytes. The outer error has to be ruled out before the inner optional is looked
    // at.
    if (!bytes) return std::unexpected(kro_os::reason_of(bytes.error(), path));
    if (!*bytes) return std::unexpected(std::string("No such file or directory"));
    return std::string((*bytes)->begin(), (*bytes)->end());
}

bool is_group(const kro_hud::Element& e) { return std::holds_alternative<kro_hud::Group>(e.kind); }

// Past these the canvas's arithmetic stops meaning anything.
constexpr float MAX_DESIGN_SIDE = 65536.0f;
constexpr float MAX_GEOMETRY = 1.0e6f;

// The limit is inclusive on both sides of zero, and NaN and the infinities fail. Every geometry
// check below goes through here or through unusable_pair.
bool usable(float v) { return std::isfinite(v) && std::abs(v) <= MAX_GEOMETRY; }

std::optional<std::string> unusable_pair(std::string_view what, const kro_hud::Pair& p) {
    if (usable(p[0]) && usable(p[1])) return std::nullopt;
    return fmt::format("{} ({}, {}) is not a number within {}", what, p[0], p[1], MAX_GEOMETRY);
}

// Gives the first problem found in the element or, down to depth further levels, in its children;
// nullopt means none was found. The message starts with the name of the element at fault, and a
// child's message is passed up unchanged, so no parent names pile up in front of it.
std::optional<std::string> unusable_element(const kro_hud::Element& e, int depth) {
    const std::pair<std::string_view, const kro_hud::Pair*> pairs[] = {
        {"anchors min", &e.anchors.min}, {"anchors max", &e.anchors.max}, {"position", &e.position},
        {"size", &e.size},               {"alignment", &e.alignment},     {"pivot", &e.pivot},
        {"scale", &e.scale},             {"repeat step", &e.repeat.step}};
    for (const auto& [what, pair] : pairs)
        if (auto bad = unusable_pair(what, *pair)) return fmt::format("{}: {}", e.name, *bad);
    // Only a number or an image carries extra floats that are checked, so the kind is probed
    // rather than visited. A new kind with geometry of its own needs a branch here, or its values
    // go unchecked.
    if (const auto* n = std::get_if<kro_hud::Number>(&e.kind)) {
        if (auto bad = unusable_pair("glyph", n->glyph)) return fmt::format("{}: {}", e.name, *bad);
        if (!usable(n->step) || !usable(n->justify)) return fmt::format("{}: step or justify is not a number", e.name);
    }
    if (const auto* i = std::get_if<kro_hud::Image>(&e.kind)) {
        for (const float v : i->uv)
            if (!usable(v)) return fmt::format("{}: uv is not a number within {}", e.name, MAX_GEOMETRY);
        if (!usable(i->fill)) return fmt::format("{}: fill is not a number", e.name);
    }
    if (!usable(e.opacity)) return fmt::format("{}: opacity is not a number", e.name);
    for (const kro_hud::Driver& d : e.drivers)
        for (const kro_hud::Pair& k : d.keys)
            if (auto bad = unusable_pair("driver key", k)) return fmt::format("{}: {}", e.name, *bad);
    if (depth > 0)
        for (const kro_hud::Element& child : e.children)
            if (auto bad = unusable_element(child, depth - 1)) return bad;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> unusable_geometry(const kro_hud::Scene& scene) {
    const kro_hud::Pair d = scene.design;
    // Written as a negated list of what is accepted, so a NaN, which fails every comparison, is
    // refused. Both ends count as valid: 1 by 65536 passes, 0.5 by 100 does not.
    if (!(std::isfinite(d[0]) && std::isfinite(d[1]) && d[0] >= 1.0f && d[1] >= 1.0f && d[0] <= MAX_DESIGN_SIDE &&
          d[1] <= MAX_DESIGN_SIDE))
        return fmt::format("design ({}, {}) is not a size from 1 to {}", d[0], d[1], MAX_DESIGN_SIDE);
    // The reader bounds the nesting; this walk stops past it all the same.
    for (const kro_hud::Element& e : scene.elements)
        if (auto bad = unusable_element(e, 256)) return bad;
    // The editor shows and edits a value by its name: two of one name would
    // show one and save the other.
    std::set<std::string_view> names;
    // The set holds views into scene.params, which stays unchanged during the walk. insert reports
    // false for a name already there, so the second of the two is the one reported.
    for (const kro_hud::Param& p : scene.params)
        if (!names.insert(p.name).second)
            return fmt::format("two values are named \"{}\"", kro_formats::text::escape_controls(p.name));
    return std::nullopt;
}

namespace {

}  // namespace

// Runs swap_left_right over the strings that refer to values, here and in all descendants, so that
// a mirrored copy follows the other side's values. The element's own name is not touched;
// duplicate_selected sets that for the copy.
void mirror_texts(kro_hud::Element& e) {
    e.tint = swap_left_right(e.tint);
    e.show_if = swap_left_right(e.show_if);
    for (kro_hud::Driver& d : e.drivers) d.value = swap_left_right(d.value);
    if (auto* n = std::get_if<kro_hud::Number>(&e.kind)) n->value = swap_left_right(n->value);
    if (auto* img = std::get_if<kro_hud::Image>(&e.kind)) {
        std::string out;
        std::string_view t = img->texture;
        std::size_t pos = 0;
        // Only the text between braces is swapped, the rest of the texture name is kept. For
        // "a{b}c", open is 1 and close is 3: "a{" is copied, "b" goes through the swap, "}" is
        // added and pos becomes 4. The tail "c" is appended after the loop, as is everything from
        // an unclosed brace on.
        while (pos < t.size()) {
            const std::size_t open = t.find('{', pos);
            if (open == std::string_view::npos) break;
            const std::size_t close = t.find('}', open + 1);
            if (close == std::string_view::npos) break;
            out.append(t.substr(pos, open - pos + 1));
            out += swap_left_right(t.substr(open + 1, close - open - 1));
            out += '}';
            pos = close + 1;
        }
        out.append(t.substr(pos));
        img->texture = std::move(out);
    }
    for (kro_hud::Element& child : e.children) mirror_texts(child);
}

// The active packs are asked at each call, not once here, so a later change of packs is seen by
// the next load.
HudDocument::HudDocument()
    : pack_file([](std::string_view file) { return kro_packs::active_packs().hud_file(file); }) {}

namespace {

// Walks parents before children and siblings in order. The first element to carry an id keeps it;
// one with id 0 or with an id already met gets a fresh one. With ids 5, 0, 5 and next at 9 the
// result is 5, 9, 10. next has to be past the ids in use, since a fresh id is not compared with
// them.
void tag_list(std::vector<kro_hud::Element>& list, std::set<std::uint64_t>& seen, std::uint64_t& next) {
    for (kro_hud::Element& e : list) {
        if (e.tag.id == 0 || !seen.insert(e.tag.id).second) {
            e.tag.id = next++;
            seen.insert(e.tag.id);
        }
        tag_list(e.children, seen, next);
    }
}

// Depth first, the element before its children. The pointer leads into the scene's own vectors, so
// adding or removing elements can leave it dangling.
kro_hud::Element* find_in(std::vector<kro_hud::Element>& list, std::uint64_t tag) {
    for (kro_hud::Element& e : list) {
        if (e.tag.id == tag) return &e;
        if (kro_hud::Element* inner = find_in(e.children, tag)) return inner;
    }
    return nullptr;
}

}  // namespace

void tag_elements(kro_hud::Scene& scene, std::uint64_t& next) {
    std::set<std::uint64_t> seen;
    tag_list(scene.elements, seen, next);
}

// 0 marks an element without a tag. Searching for it would return the first untagged element, so
// it finds nothing.
kro_hud::Element* find_tagged(kro_hud::Scene& scene, std::uint64_t tag) {
    return tag == 0 ? nullptr : find_in(scene.elements, tag);
}

// Starts editing afresh on the given scene: history, selection and per-element states belong to
// the old scene and are dropped. It does not touch the record of files read, so callers follow it
// with note_target or forget_target to settle what a save may replace.
void HudDocument::set_scene(std::string new_name, kro_hud::Scene s) {
    // Tagging comes before the copies below, so scene, saved and baseline start with the same ids.
    // next_tag lives on across scenes, so newly given ids are not handed out twice.
    tag_elements(s, next_tag);
    name = std::move(new_name);
    values = kro_hud::ParamValues(s);
    saved = s;
    baseline = s;
    scene = std::move(s);
    undo_stack.clear();
    redo_stack.clear();
    selection.reset();
    value_states.clear();
    element_states.clear();
    undo_counts_ = {};
    redo_counts_ = {};
    reshape();
}

// Notes the file that save would write under the current name, so the name has to be set first.
// Without a scenes folder there is no such file and nothing is noted.
void HudDocument::note_target() {
    if (scenes_folder) unreadable.note_read(*scenes_folder / fmt::format("{}.ron", name));
}

void HudDocument::forget_target() {
    if (scenes_folder) unreadable.unnote(*scenes_folder / fmt::format("{}.ron", name));
}

// Meant for status lines: without a scenes folder it gives the NO_PACK text, which save also uses
// as its reason for refusing.
std::string HudDocument::save_target() const {
    return scenes_folder ? scenes_folder->string() : std::string(NO_PACK);
}

// Looks for the scene in the scenes folder, then through pack_file, then among the built-in texts,
// and starts an empty scene if none has it. A file that is found but cannot be used ends the
// search with an error, so a broken file is not quietly covered by the stock scene.
void HudDocument::load(std::string_view wanted) {
    const std::string file = fmt::format("{}.ron", wanted);
    std::optional<fs::path> path;
    if (scenes_folder) {
        std::error_code ec;
        const fs::path candidate = *scenes_folder / file;
        // Anything but a clear "not found" picks this path, including a dangling link or a failed
        // query. read_scene_file then reports the reason instead of the search moving on.
        if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found) path = candidate;
    }
    if (!path && pack_file) path = pack_file(file);
    std::string label, text;
    if (!path) {
        const auto builtin = kro_hud::scene_text(wanted);
        if (!builtin) {
            set_scene(std::string(wanted), kro_hud::Scene{});
            note_target();
            status = fmt::format("New scene (Save writes it to {})", save_target());
            return;
        }
        label = fmt::format("the stock {}", wanted);
        text = *builtin;
    } else {
        label = path->string();
        auto read = read_scene_file(*path);
        if (!read) {
            failed_to_read(wanted, *path, read.error());
            return;
        }
        text = std::move(*read);
    }
    auto parsed = kro_hud::Scene::parse(text);
    // A geometry problem is turned into a parse error, so both kinds of failure take the one path
    // below.
    if (parsed)
        if (auto bad = unusable_geometry(*parsed)) parsed = std::unexpected(*bad);
    // The open scene is still untouched at this point. A built-in text has no path to record, so
    // its failure only sets the status line.
    if (!parsed) {
        if (path) failed_to_read(wanted, *path, parsed.error());
        else status = fmt::format("{}: {}", label, parsed.error());
        return;
    }
    if (path) unreadable.forget(*path);
    set_scene(std::string(wanted), std::move(*parsed));
    // The file Save writes, as it is when the editor first has the scene.
    note_target();
    status = fmt::format("Opened {} (Save writes it to {})", label, save_target());
}

void HudDocument::failed_to_read(std::string_view wanted, const fs::path& path, const std::string& error) {
    // The open scene stays as it was; at the start, with none open yet, the
    // empty scene takes the name asked for, so a save goes to that file. The
    // file is kept until the author chooses to replace it.
    if (name.empty()) {
        set_scene(std::string(wanted), kro_hud::Scene{});
        note_target();
    }
    unreadable.add(path, error);
    status = UnreadableFiles::status_of(path, error);
}

void HudDocument::new_scene(std::string_view new_name) {
    set_scene(std::string(new_name), kro_hud::Scene{});
    // A file of that name is no scene this editor read: a save asks first.
    forget_target();
    status = fmt::format("New scene {}: Save writes it", new_name);
}

// Opens a file from anywhere as a scene to be saved under the file's stem. Unlike load, a failure
// only sets the status: the open scene stays and the path is not recorded as unreadable.
// Forgetting the target makes a save ask before it replaces a file of the same name in the scenes
// folder.
void HudDocument::open_file(const fs::path& path) {
    auto read = read_scene_file(path);
    if (!read) {
        status = fmt::format("{}: {}", path.string(), read.error());
        return;
    }
    auto parsed = kro_hud::Scene::parse(*read);
    if (parsed)
        if (auto bad = unusable_geometry(*parsed)) parsed = std::unexpected(*bad);
    if (!parsed) {
        status = fmt::format("{}: {}", path.string(), parsed.error());
        return;
    }
    const std::string stem = path.stem().string();
    set_scene(stem.empty() ? std::string("dropped") : stem, std::move(*parsed));
    forget_target();
    // set_scene has just made saved equal to the scene. It is emptied because the scenes folder
    // does not hold this content yet.
    saved = kro_hud::Scene{};
    touch();
    status = fmt::format("Opened {} (Save writes it to {})", path.string(), save_target());
}

// Each check returns before anything is written, and only a finished write updates saved. The
// order matters: the folder is created after the text has proved readable, and save_file, which
// may raise the Replace question, comes last.
void HudDocument::save() {
    if (!scenes_folder) {
        status = fmt::format("Not saved: {}", save_target());
        return;
    }
    const fs::path path = *scenes_folder / fmt::format("{}.ron", name);
    if (auto link = link_in_pack_part(path)) {
        status = fmt::format("Not saved: {}", *link);
        return;
    }
    // A scene that has no text is refused before anything is written.
    auto text = scene.to_ron();
    if (!text) {
        status = fmt::format("Not saved: {}", text.error());
        return;
    }
    // What could not be opened again is not written.
    if (text->size() > MAX_SCENE_BYTES) {
        status = fmt::format("Not saved: the scene's text is {} bytes, more than the {} a scene file may hold",
                             text->size(), MAX_SCENE_BYTES);
        return;
    }
    // Nor a scene past what the reader takes (elements, params, drivers,
    // keys) or with geometry it refuses.
    auto back = kro_hud::Scene::parse(*text);
    if (back)
        if (auto bad = unusable_geometry(*back)) back = std::unexpected(*bad);
    if (!back) {
        status = fmt::format("Not saved: the scene would not open again: {}",
                             kro_formats::text::escape_controls(back.error()));
        return;
    }
    std::error_code ec;
    fs::create_directories(*scenes_folder, ec);
    if (ec) {
        status = fmt::format("{}: {}", path.string(), ec.message());
        return;
    }
    // Asked last, so a scene refused above opens no Replace question. Old or
    // new: a running game may read the file at any moment.
    if (auto written = save_file(unreadable, path, *text); !written) {
        status = failure_text(written.error(), path);
        return;
    }
    saved = scene;
    touch();
    status = fmt::format("Saved {}", path.string());
}

void HudDocument::save_as(std::string_view new_name) {
    // A file of another name already there is another scene, no copy of
    // this one: its save asks first, as a new scene's does. The scene's own
    // file stays as the editor had it.
    if (new_name != name) {
        // The rename comes before the save, because save and forget_target both build the path
        // from name. It stays in place if the save is then refused.
        name = std::string(new_name);
        forget_target();
    }
    save();
}

namespace {

std::size_t count_in(const std::vector<kro_hud::Element>& list) {
    std::size_t n = list.size();
    for (const kro_hud::Element& e : list) n += count_in(e.children);
    return n;
}

}  // namespace

std::size_t element_count(const kro_hud::Scene& scene) { return count_in(scene.elements); }

// Adds a scene as the newest entry and drops the oldest ones while the stack holds more than
// HISTORY_LIMIT scenes or more than HISTORY_ELEMENTS elements in all. counts runs parallel to the
// stack, so the elements of kept scenes are not counted again on each push.
void HudDocument::push_capped(std::vector<kro_hud::Scene>& stack, Counts& counts, kro_hud::Scene s) {
    // A stack changed from outside has its counts taken again.
    if (counts.each.size() != stack.size()) {
        counts = {};
        for (const kro_hud::Scene& kept : stack) {
            counts.each.push_back(element_count(kept));
            counts.total += counts.each.back();
        }
    }
    counts.each.push_back(element_count(s));
    counts.total += counts.each.back();
    stack.push_back(std::move(s));
    std::size_t drop = 0;
    std::size_t total = counts.total;
    // The newest entry is kept even if it alone exceeds the element limit. With counts 5, 3, 4 and
    // an element limit of 8, the total 12 falls to 7 once the first is dropped, and the loop
    // stops. The drops are only counted here, so the erase below shifts the vectors once.
    while (drop + 1 < stack.size() && (stack.size() - drop > HISTORY_LIMIT || total > HISTORY_ELEMENTS))
        total -= counts.each[drop++];
    if (drop == 0) return;
    stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(drop));
    counts.each.erase(counts.each.begin(), counts.each.begin() + static_cast<std::ptrdiff_t>(drop));
    counts.total = total;
}

// The stack must not be empty; undo and redo check that first. Counts that do not match the stack
// are left alone, and push_capped rebuilds them when it finds the sizes apart.
kro_hud::Scene HudDocument::pop(std::vector<kro_hud::Scene>& stack, Counts& counts) {
    kro_hud::Scene s = std::move(stack.back());
    stack.pop_back();
    if (counts.each.size() == stack.size() + 1) {
        counts.total -= counts.each.back();
        counts.each.pop_back();
    }
    return s;
}

// A path that still leads to some element is kept, though after an undo it may be a different
// element than before.
void HudDocument::validate_selection() {
    if (selection && !scene.element(*selection)) selection.reset();
}

void HudDocument::undo() {
    // An edit not yet committed becomes a step first, so undo takes back just that edit. With
    // baseline A and scene B, A is pushed and popped again, B goes to the redo stack, and A is the
    // scene once more.
    if (!same_scene(scene, baseline)) push_capped(undo_stack, undo_counts_, baseline);
    if (undo_stack.empty()) return;
    kro_hud::Scene previous = pop(undo_stack, undo_counts_);
    push_capped(redo_stack, redo_counts_, std::move(scene));
    scene = std::move(previous);
    // baseline has to follow the scene here, or the next commit would record the undo itself as a
    // new edit and clear the redo stack.
    baseline = scene;
    validate_selection();
    reshape();
}

void HudDocument::redo() {
    if (redo_stack.empty()) return;
    kro_hud::Scene next = pop(redo_stack, redo_counts_);
    push_capped(undo_stack, undo_counts_, std::move(scene));
    scene = std::move(next);
    baseline = scene;
    validate_selection();
    reshape();
}

namespace {

// Compares bits, so a NaN equals itself and -0 differs from +0. With ==, a NaN in a value would
// make the scene differ from its own copy, and commit would add a step at each call.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_value(const kro_hud::Value& a, const kro_hud::Value& b) {
    // The std::get calls below throw if b holds another alternative; equal indices rule that out.
    if (a.v.index() != b.v.index()) return false;
    if (const auto* x = std::get_if<kro_hud::Value::Scalar>(&a.v))
        return same_bits(x->value, std::get<kro_hud::Value::Scalar>(b.v).value);
    if (const auto* x = std::get_if<kro_hud::Value::Colour>(&a.v)) {
        const auto& y = std::get<kro_hud::Value::Colour>(b.v);
        for (std::size_t i = 0; i < x->value.size(); ++i)
            if (!same_bits(x->value[i], y.value[i])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

// Order counts: the same params in another order are a difference. Hint, note and range are
// compared as well as the value.
bool same_params(std::span<const kro_hud::Param> a, std::span<const kro_hud::Param> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const kro_hud::Param &x = a[i], &y = b[i];
        if (x.name != y.name || x.hint != y.hint || x.note != y.note || !same_value(x.value, y.value) ||
            !same_bits(x.range[0], y.range[0]) || !same_bits(x.range[1], y.range[1]))
            return false;
    }
    return true;
}

bool same_scene(const kro_hud::Scene& a, const kro_hud::Scene& b) {
    return a.design == b.design && a.scale == b.scale && same_params(a.params, b.params) && a.elements == b.elements;
}

// Records the edits since the last step as one undo step. While the pointer is held or the
// keyboard has focus it waits, so a whole drag or a typed entry becomes one step rather than one
// for each change.
void HudDocument::commit(bool pointer_held, bool keyboard_focus) {
    if (pointer_held || keyboard_focus) return;
    if (same_scene(scene, baseline)) return;
    // What is pushed is the state before the edit. baseline is left moved-from and must be
    // assigned again at once, as the next line does.
    push_capped(undo_stack, undo_counts_, std::move(baseline));
    baseline = scene;
    // The scenes undone earlier no longer follow from this one. The counts are cleared along with
    // the stack to stay in step with it.
    redo_stack.clear();
    redo_counts_ = {};
}

// Lists names without the extension, sorted and without repeats. A folder that is missing or
// cannot be read adds nothing, and the two fixed names are still listed.
std::vector<std::string> HudDocument::scene_names() const {
    std::vector<std::string> names;
    if (scenes_folder && !link_in_pack_part(*scenes_folder / "match.ron")) {
        std::error_code ec;
        for (fs::directory_iterator it(*scenes_folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            if (!kro_ron::is_utf8(file)) continue;
            // Only a file the scene reader takes: no folder, FIFO or link.
            std::error_code type_ec;
            if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
            // Four characters are the extension, so "a.ron" gives "a", while a file called just
            // ".ron" would give an empty name and is passed over.
            if (file.size() > 4 && file.ends_with(".ron")) names.push_back(file.substr(0, file.size() - 4));
        }
    }
    names.emplace_back("match");
    names.emplace_back("challenge");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Gives a title only if it differs from the one last given, so a caller can ask often and act on
// changes alone.
std::optional<std::string> HudDocument::title_update() {
    std::string title = fmt::format("KRO HUD editor: {}.ron{}", name, is_dirty() ? " *" : "");
    if (title == last_title) return std::nullopt;
    last_title = title;
    return title;
}

void HudDocument::delete_selected() {
    // The selection is cleared even if the path leads nowhere. Left in place, it would point at
    // the sibling that moves into the gap.
    const auto path = std::exchange(selection, std::nullopt);
    if (!path) return;
    if (auto* list = scene.siblings_mut(*path); list && path->back() < list->size()) {
        list->erase(list->begin() + path->back());
        reshape();
    }
}

// Puts the copy right after its source and selects it. The copy carries the source's tag ids;
// tag_list meets the source first, so the source keeps them and the copy gets new ones.
void HudDocument::duplicate_selected(bool mirrored) {
    if (!selection) return;
    const kro_hud::Element* source = scene.element(*selection);
    auto* list = scene.siblings_mut(*selection);
    if (!source || !list) return;
    // A full copy, taken before the insert below, which may move the list's elements and leave
    // source dangling.
    kro_hud::Element copy = *source;
    if (mirrored) {
        auto& a = copy.anchors;
        const float min_x = a.min[0], max_x = a.max[0];
        // With both anchors at one x, the element hangs from a point, so its offset changes sign
        // and its alignment is reflected: 0.25 becomes 0.75. With anchors apart, position and size
        // trade their x parts, which treats them as the insets of the two sides.
        if (min_x == max_x) {
            copy.alignment[0] = 1.0f - copy.alignment[0];
            copy.position[0] = -copy.position[0];
        } else {
            std::swap(copy.position[0], copy.size[0]);
        }
        // The anchors are reflected about the middle and change roles so that min stays below max:
        // 0.1 to 0.4 becomes 0.6 to 0.9.
        a.min[0] = 1.0f - max_x;
        a.max[0] = 1.0f - min_x;
        copy.scale[0] = -copy.scale[0];
        mirror_texts(copy);
        copy.name = fmt::format("{} (mirrored)", source->name);
    } else {
        copy.name = fmt::format("{} copy", source->name);
    }
    const std::uint32_t at = selection->back() + 1;
    list->insert(list->begin() + at, std::move(copy));
    selection->back() = at;
    reshape();
}

void HudDocument::move_into_group_above() {
    if (!selection) return;
    auto* list = scene.siblings_mut(*selection);
    const std::uint32_t i = selection->back();
    if (!list || i == 0 || i >= list->size() || !is_group((*list)[i - 1])) {
        status = "Only a group just above takes an element in";
        return;
    }
    kro_hud::Element moved = std::move((*list)[i]);
    // Removing index i shifts only later siblings, so the group is still at i - 1. The reference
    // to it is taken after the erase.
    list->erase(list->begin() + i);
    auto& group = (*list)[i - 1];
    group.children.push_back(std::move(moved));
    // The last index becomes the group's and one more is added for the child. From path {4}, with
    // a group at 3 that held two children, the selection becomes {3, 2}.
    selection->back() = i - 1;
    selection->push_back(static_cast<std::uint32_t>(group.children.size() - 1));
    reshape();
}

// Puts the element right after the group it was in: path {2, 5} becomes {3}. A path of one index
// is already at the top level and is left alone.
void HudDocument::move_out_of_group() {
    if (!selection || selection->size() < 2) return;
    auto* list = scene.siblings_mut(*selection);
    const std::uint32_t i = selection->back();
    if (!list || i >= list->size()) return;
    kro_hud::ElementPath group_path(selection->begin(), selection->end() - 1);
    kro_hud::Element moved = std::move((*list)[i]);
    // The erase must come before the insert into the outer list. That insert may move the group,
    // and with it the vector list points to.
    list->erase(list->begin() + i);
    auto* outer = scene.siblings_mut(group_path);
    const std::uint32_t at = group_path.back() + 1;
    outer->insert(outer->begin() + at, std::move(moved));
    group_path.back() = at;
    selection = std::move(group_path);
    reshape();
}

void HudDocument::move_among_siblings(int step) {
    if (!selection) return;
    auto* list = scene.siblings_mut(*selection);
    // Signed and wider than the index, so a step of -1 from 0 gives -1 and is refused instead of
    // wrapping to a huge index.
    const std::int64_t i = selection->back();
    const std::int64_t j = i + step;
    if (!list || i >= static_cast<std::int64_t>(list->size()) || j < 0 || j >= static_cast<std::int64_t>(list->size())) return;
    std::swap((*list)[i], (*list)[j]);
    selection->back() = static_cast<std::uint32_t>(j);
    reshape();
}

// A selected group takes the element as its last child; any other selected element gets it as its
// next sibling. With no selection, or one that leads nowhere, it goes to the end of the top level.
// The new element ends up selected.
void HudDocument::add_element(kro_hud::Element element) {
    reshape();
    if (selection) {
        if (kro_hud::Element* target = scene.element_mut(*selection)) {
            if (is_group(*target)) {
                target->children.push_back(std::move(element));
                selection->push_back(static_cast<std::uint32_t>(target->children.size() - 1));
                return;
            }
            auto* list = scene.siblings_mut(*selection);
            const std::uint32_t at = selection->back() + 1;
            list->insert(list->begin() + at, std::move(element));
            selection->back() = at;
            return;
        }
    }
    scene.elements.push_back(std::move(element));
    selection = kro_hud::ElementPath{static_cast<std::uint32_t>(scene.elements.size() - 1)};
}

std::vector<std::string> param_names_where(const kro_hud::Scene& scene,
                                           const std::function<bool(const kro_hud::Value&)>& test) {
    std::vector<std::string> out;
    for (const kro_hud::Param& p : scene.params) {
        if (test(p.value)) out.push_back(p.name);
    }
    return out;
}

std::vector<std::string> number_param_names(const kro_hud::Scene& scene) {
    // Tests the variant by position, as text_param_names does with 3, so reordering the
    // alternatives of Value would change both lists without a compile error.
    return param_names_where(scene, [](const kro_hud::Value& v) { return v.v.index() == 0; });
}

std::vector<std::string> text_param_names(const kro_hud::Scene& scene) {
    return param_names_where(scene, [](const kro_hud::Value& v) { return v.v.index() == 3; });
}

}  // namespace kro_studio
