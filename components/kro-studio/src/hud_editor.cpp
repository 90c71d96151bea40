/*
 * Runs the HUD editor frame by frame: draw takes in dropped files, refreshes the preview values,
 * lays out the hierarchy, details, values and canvas panels, and then decides whether the frame's
 * edits are ready to become an undo step. The panels share one document, doc_, and edit its scene
 * in place. The canvas leaves its laid-out boxes in canvas_.frame, which nudge and the details
 * panel read afterwards. The order inside draw matters: the values are stepped before the canvas
 * resolves the scene, and the change check comes after the panels have made their edits. Opening
 * another scene goes through replace_scene, which waits for answer_replacing while there are
 * unsaved edits.
 */
#include "kro_studio/hud_editor.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"
#include "kro_studio/hud_panels.hpp"
#include "kro_studio/hud_values.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

namespace {

using kro_style::Context;

ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

ImVec2 im(Pair p) { return {p[0], p[1]}; }

// Walks the four sides in turn and starts a new dash at each corner. With a dash of 5 and a gap of
// 4, a side 20 long gets dashes at 0 to 5, 9 to 14 and 18 to 20, the last one cut at the corner.
// dash + gap must be above zero, or the inner loop would not end.
void dashed_rect(ImDrawList* dl, const Rect& r, ImU32 colour, float dash, float gap) {
    const Pair corners[5] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}, {r[0], r[1]}};
    for (int i = 0; i < 4; ++i) {
        const Pair a = corners[i], b = corners[i + 1];
        const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
        // A side without length is skipped, since the points below are found by dividing by len.
        if (len <= 0.0f) continue;
        for (float s = 0.0f; s < len; s += dash + gap) {
            const float e = std::min(s + dash, len);
            dl->AddLine({a[0] + (b[0] - a[0]) * s / len, a[1] + (b[1] - a[1]) * s / len},
                        {a[0] + (b[0] - a[0]) * e / len, a[1] + (b[1] - a[1]) * e / len}, colour, 1.0f);
        }
    }
}

// True in the frame of the click. ImGui reports no click on a disabled button, so callers act on
// the result without testing enabled again.
bool button(Context& look, const char* text, bool enabled, const char* tip = nullptr) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(text);
    ImGui::EndDisabled();
    // Hovering is asked for with AllowWhenDisabled, so that a greyed-out button still explains
    // itself.
    if (tip != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
    look.record({"button", text, text, std::nullopt, enabled, {}, clicked});
    return clicked;
}

// The next button on the same row when it fits there (a wrapping row).
void wrap_before(const char* next) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // ImGui makes a button as wide as its label plus the frame padding on both sides: a label of
    // 60 with a padding of 4 takes 68.
    const float width = ImGui::CalcTextSize(next).x + style.FramePadding.x * 2;
    const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Measured from the right edge of the last item drawn, so this must be called after one button
    // and before the next. When there is no room nothing is called, and ImGui puts the next item
    // on a new row by itself.
    if (ImGui::GetItemRectMax().x + 3 + width <= limit) ImGui::SameLine(0, 3);
}

enum class Icon : std::uint8_t { Triangle, Eye, Padlock };

// Scales alpha along with the three colour channels and rounds each to a whole 255th: a channel of
// 255 at 0.35 gives 89.25, which becomes 89.
ImU32 dimmed(ImU32 c, float by) {
    ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
    const auto dim = [&](float x) { return std::trunc(x * 255.0f * by + 0.5f) / 255.0f; };
    return ImGui::ColorConvertFloat4ToU32({dim(v.x), dim(v.y), dim(v.z), dim(v.w)});
}

// A 16 x 16 toggle drawn by hand; true in the frame a click flipped it.
bool icon_toggle(Context& look, const char* id, bool& value, Icon icon) {
    // Read before the button is placed, because InvisibleButton moves the cursor on; the icon is
    // then drawn around the centre, 8 in from this corner.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, {16, 16});
    // Flipped before the drawing below, so the icon shows its new state in the same frame as the
    // click.
    if (clicked) value = !value;
    look.record({"toggle", id, id, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c{at.x + 8, at.y + 8};
    ImU32 col = ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_Text : ImGuiCol_Text, ImGui::IsItemHovered() ? 1.0f : 0.85f);
    const auto p = [&](float x, float y) { return ImVec2{c.x + x, c.y + y}; };
    switch (icon) {
    // True points down, for an open row, and false points right, for a folded one.
    case Icon::Triangle:
        if (value) dl->AddTriangleFilled(p(-4, -2), p(4, -2), p(0, 3), col);
        else dl->AddTriangleFilled(p(-2, -4), p(3, 0), p(-2, 4), col);
        break;
    case Icon::Eye: {
        const ImU32 e = value ? col : dimmed(col, 0.35f);
        // The lids are arcs of two circles of radius 7, centred 4 below and 4 above the middle.
        // Screen y grows downwards, so the negative angles run over the top of the lower circle,
        // and the upper lid peaks 3 above the middle.
        dl->PathArcTo(p(0, 4), 7.0f, -2.4f, -0.74f);
        dl->PathStroke(e, 0, 1.2f);
        dl->PathArcTo(p(0, -4), 7.0f, 0.74f, 2.4f);
        dl->PathStroke(e, 0, 1.2f);
        if (value) dl->AddCircleFilled(c, 2.2f, col);
        else dl->AddLine(p(-6, 5), p(6, -5), e, 1.2f);
        break;
    }
    case Icon::Padlock: {
        const ImU32 l = value ? kro_style::to_im(kro_style::GOLD) : dimmed(col, 0.3f);
        dl->AddRectFilled(p(-5, 2.5f - 3.5f), p(5, 2.5f + 3.5f), l, 1.0f);
        // An open padlock has its shackle raised by 2. The arc from pi to two pi is the upper half
        // of the circle, as y grows downwards.
        const float lift = value ? 0.0f : 2.0f;
        dl->PathArcTo(p(0, -1 - lift), 3.0f, 3.14159f, 6.28318f);
        dl->PathStroke(l, 0, 1.5f);
        break;
    }
    }
    return clicked;
}

// Dummy takes up the 14 x 14 cell in the row's layout and moves the cursor, so the corner is read
// before it; the drawing itself goes to the draw list and takes no room.
void kind_icon(const kro_hud::Element& e) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({14, 14});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    if (std::holds_alternative<kro_hud::Group>(e.kind)) {
        dl->AddRect({at.x + 1, at.y + 2}, {at.x + 13, at.y + 12}, col);
        dl->AddLine({at.x + 1, at.y + 5}, {at.x + 13, at.y + 5}, col);
    } else if (std::holds_alternative<kro_hud::Image>(e.kind)) {
        dl->AddRect({at.x + 1, at.y + 2}, {at.x + 13, at.y + 12}, dimmed(col, 0.6f));
        dl->AddTriangleFilled({at.x + 3, at.y + 11}, {at.x + 7, at.y + 5}, {at.x + 11, at.y + 11}, col);
    } else {
        dl->AddText(ImGui::GetFont(), 12.0f, {at.x + 2, at.y}, col, "#");
    }
}

// The element's own fields: the children are moved aside while they are
// copied or compared, so that the cost is the element's alone.
kro_hud::Element own_fields(kro_hud::Element& e) {
    std::vector<kro_hud::Element> children = std::exchange(e.children, {});
    // With the list moved out, the copy has no children. The list is then moved back, so the
    // subtree is neither copied nor lost; e is changed for a moment, which is why it can't be
    // const.
    kro_hud::Element copy = e;
    e.children = std::move(children);
    return copy;
}

// Meant for a kept copy made by own_fields: e is compared with its children taken out, so a kept
// element that had children would never be equal. A change further down the subtree doesn't show
// here.
bool own_fields_equal(kro_hud::Element& e, const kro_hud::Element& kept) {
    std::vector<kro_hud::Element> children = std::exchange(e.children, {});
    const bool same = e == kept;
    e.children = std::move(children);
    return same;
}

}  // namespace

// Each note follows after two spaces: an element named Bar with a repeat count of 4 reads "Bar  x
// 4".
std::string hierarchy_label(const kro_hud::Element& e) {
    std::string notes;
    for (const auto& n : row_notes(e)) notes += "  " + n;
    return e.name + notes;
}

// Without game data textures_ stays empty, and the team colours and team folders that draw looks
// up through it are left out. The scenes folder is set before load, so that it is in place when
// the scene is read.
HudEditor::HudEditor(std::string scene, std::optional<fs::path> scenes_folder,
                     std::shared_ptr<const kro_assets::GameData> data) {
    if (data) textures_.emplace(std::move(data));
    doc_.scenes_folder = std::move(scenes_folder);
    doc_.load(scene);
}

// While fit is set, canvas_area works out the zoom anew each frame, until the wheel takes over.
// The pan is cleared too, so that an earlier drag doesn't shift the fitted view.
void HudEditor::fit_view() {
    canvas_.fit = true;
    canvas_.pan = {0.0f, 0.0f};
}

// Moves the selected element by a step. The parent's size comes from the canvas's last layout, and
// the design size stands in when the element has no box there. Nothing happens without a
// selection, when the path leads to no element, or when the element is locked.
void HudEditor::nudge(float dx, float dy) {
    if (!doc_.selection) return;
    const auto* box = find_box(canvas_.frame, *doc_.selection);
    const Pair parent = box != nullptr ? box->parent_size : doc_.scene.design;
    kro_hud::Element* e = doc_.scene.element_mut(*doc_.selection);
    if (e == nullptr || e->locked) return;
    nudge_element(*e, parent, {dx, dy});
    doc_.touch();
}

// Only notes the path; the next draw takes it up, where the Context that load_background needs is
// at hand. The extension is compared in lower case, so HUD.RON counts as a scene, and a file with
// another extension is taken for a background picture. A second drop of the same kind before that
// draw replaces the first.
void HudEditor::dropped(const std::string& path) {
    const std::string ext = kro_formats::text::ascii_lower(fs::path(path).extension().string());
    if (ext == ".ron")
        dropped_scene_ = path;
    else
        dropped_picture_ = path;
}

// Runs open at once when nothing is unsaved, and otherwise keeps it for answer_replacing. As the
// answer may come many frames later, open must own what it needs rather than refer to the caller's
// locals. The present status is kept with it, to tell later whether something was reported in
// between.
void HudEditor::replace_scene(std::string file_name, std::function<void()> open) {
    if (!doc_.is_dirty()) {
        // A question still waiting was about a scene that is now being replaced, so it is dropped
        // before open runs.
        replacing_.reset();
        open();
        return;
    }
    // A later choice takes the place of one still waiting for the answer.
    replacing_ = Replacement{std::move(file_name), std::move(open), doc_.status};
}

std::optional<std::string> HudEditor::replacing() const {
    return replacing_ ? std::optional(replacing_->file_name) : std::nullopt;
}

// The request is taken out before it is acted on, so a second answer does nothing, and an open
// that asks for another replacement doesn't have its new request wiped. On a refusal, a status
// that changed since the question is kept and added to; otherwise it is written over.
void HudEditor::answer_replacing(bool open) {
    auto r = std::exchange(replacing_, std::nullopt);
    if (!r) return;
    if (open) {
        r->open();
        return;
    }
    // A save that was tried told why the scene is still unsaved: kept.
    if (doc_.status != r->status) doc_.status += fmt::format("; {} not opened", r->file_name);
    else doc_.status = fmt::format("{} not opened: {}.ron keeps its edits", r->file_name, doc_.name);
}

// Brings the preview values up to date in an order that counts: defaults for values that are
// missing, then team colours from the game data, then the sweeps, which are written last and so
// win. now must come from the clock that stamped the sweeps; draw uses ImGui::GetTime for both.
void HudEditor::step_values(double now) {
    // Values already held are left alone, so what the user set stays. A param that was just added
    // or renamed has none under its name and gets its default here.
    for (const auto& p : doc_.scene.params)
        if (doc_.values.find(p.name) == nullptr) doc_.values.set(p.name, p.value);
    if (textures_)
        for (const auto& [param, team] : team_colour_params(doc_.scene, doc_.values))
            if (const auto c = team_bar_colour(*textures_, team))
                doc_.values.set(param, kro_hud::Value::colour({(*c)[0], (*c)[1], (*c)[2], 1.0f}));
    if (!doc_.value_states.empty()) apply_sweeps(doc_.scene, doc_.value_states, now, doc_.values);
}

void HudEditor::draw(Context& look, Panels& panels) {
    // The exchange empties the slot before the work starts, so a dropped file is handled once and
    // not again in each frame.
    if (auto path = std::exchange(dropped_picture_, std::nullopt)) load_background(look, *path);
    if (auto path = std::exchange(dropped_scene_, std::nullopt)) {
        std::string file_name = fs::path(*path).filename().string();
        // The path is moved into the lambda because the answer may come long after this block has
        // ended.
        replace_scene(std::move(file_name), [this, p = std::move(*path)] { doc_.open_file(p); });
    }
    // Done before the panels, so that the controls and the canvas show this frame's swept values
    // and not the last ones.
    step_values(ImGui::GetTime());
    // Elements new since the last frame (a shortcut's copy) get their tags.
    if (tagged_shape_ != doc_.shape) {
        tag_elements(doc_.scene, doc_.next_tag);
        tagged_shape_ = doc_.shape;
    }
    panels.panel({"hierarchy", Edge::Left, true, 280, 96, false}, [&] { hierarchy(look); });
    // The canvas is laid out further down, so the boxes that the details read here are those of
    // the frame before.
    panels.panel({"details", Edge::Right, true, 360, 96, false}, [&] {
        ImGui::BeginChild("details scroll");
        details_panel(look, doc_, canvas_.frame, [&](std::string_view name) { return texture_info(look, name); });
        ImGui::EndChild();
    });
    panels.panel({"values", Edge::Bottom, true, 230, 20, false}, [&] {
        const std::vector<std::string> teams = textures_ ? textures_->team_folders : std::vector<std::string>{};
        values_panel(look, doc_, teams, ImGui::GetTime());
    });
    panels.central("canvas", [&] { canvas_area(look, panels.remaining()); }, true);
    // Checked a second time because the panels may just have added elements; these must have their
    // tags before the commit below takes in the scene.
    if (tagged_shape_ != doc_.shape) {
        tag_elements(doc_.scene, doc_.next_tag);
        tagged_shape_ = doc_.shape;
    }
    // The whole scene is compared only in a frame that changed it: the undo
    // step once the change settles, the title's mark then too (while a
    // pointer is held, a change marks it at once).
    const bool held = ImGui::IsAnyMouseDown();
    // An edit still being typed or dragged isn't committed, or one word or one drag would leave an
    // undo step for each of its frames.
    const bool typing = ImGui::GetIO().WantTextInput;
    const bool changed = changed_since_last_frame();
    if (changed) pending_ = true;
    // pending_ outlives the frame: a drag that changes the scene over 50 frames gives one commit,
    // in the first frame with no button held and no text field in use.
    if (pending_ && !held && !typing) {
        doc_.commit(false, false);
        pending_ = false;
        mark_ = doc_.is_dirty();
    } else if (changed) {
        // The held test comes first, so that during a drag the scene isn't compared at all; the
        // frame after the release settles the mark exactly.
        mark_ = held || doc_.is_dirty();
    }
}

bool HudEditor::changed_since_last_frame() {
    Watch& w = watch_;
    kro_hud::Element* e = doc_.selection ? doc_.scene.element_mut(*doc_.selection) : nullptr;
    bool changed = w.revision != doc_.revision;
    // The element is compared only while the selection stays the same. Selecting another one is no
    // edit, and comparing it with the old one's copy would wrongly report a change.
    if (!changed && w.path == doc_.selection)
        changed = (e != nullptr) != w.element.has_value() || (e != nullptr && !own_fields_equal(*e, *w.element));
    const kro_hud::Scene& s = doc_.scene;
    if (!changed) changed = w.design != s.design || w.scale != s.scale || !same_params(w.params, s.params);
    // A new selection renews the watch even without a change, so that the next frame compares the
    // element with a copy of itself.
    if (changed || w.path != doc_.selection) {
        w.revision = doc_.revision;
        w.path = doc_.selection;
        w.element = e != nullptr ? std::optional(own_fields(*e)) : std::nullopt;
        w.design = s.design;
        w.scale = s.scale;
        w.params = s.params;
    }
    return changed;
}

void HudEditor::hierarchy(Context& look) {
    kro_style::label(look, panel_title("Hierarchy", 20));
    // A path alone isn't enough, as it may lead to no element any more; the buttons that act on
    // the selection need both.
    const bool has = doc_.selection && doc_.scene.element(*doc_.selection) != nullptr;
    if (button(look, "Add", true)) ImGui::OpenPopup("add menu");
    if (ImGui::BeginPopup("add menu")) {
        add_entries(look);
        ImGui::EndPopup();
    }
    wrap_before("Duplicate");
    if (button(look, "Duplicate", has)) doc_.duplicate_selected(false);
    wrap_before("Mirror");
    if (button(look, "Mirror", has,
               "A mirrored copy after it: its anchors, alignment and position across its parent mirrored, its scale "
               "across turned over (mirroring what it draws, though numbers still read left to right), and left and "
               "right swapped in the values it names (power.left becomes power.right)"))
        doc_.duplicate_selected(true);
    wrap_before("Delete");
    if (button(look, "Delete", has)) doc_.delete_selected();
    // No wrap_before here, so the buttons that move an element start a row of their own.
    if (button(look, "Up", has, "Earlier: drawn sooner in its layer")) doc_.move_among_siblings(-1);
    wrap_before("Down");
    if (button(look, "Down", has)) doc_.move_among_siblings(1);
    wrap_before("Into group");
    if (button(look, "Into group", has, "Into the group just above it (its position is then in the group's box)"))
        doc_.move_into_group_above();
    wrap_before("Out of group");
    if (button(look, "Out of group", has)) doc_.move_out_of_group();
    ImGui::Separator();

    // Kept until the loop is over, so that the rows of one frame are all drawn against the same
    // selection.
    std::optional<kro_hud::ElementPath> clicked;
    ImGui::BeginChild("tree");
    // Only the rows in view are laid out: a scene of many elements costs a
    // frame no more than the rows the panel shows.
    if (rows_stale_ || rows_shape_ != doc_.shape) {
        // Folding changes which rows there are but not the scene, so rows_stale_ asks for new rows
        // apart from doc_.shape.
        rows_ = tree_rows(doc_.scene, doc_.element_states);
        rows_shape_ = doc_.shape;
        rows_stale_ = false;
    }
    const std::vector<TreeRow>& rows = rows_;
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(rows.size()));
    while (clip.Step()) for (int k = clip.DisplayStart; k < clip.DisplayEnd; ++k) {
        const TreeRow& row = rows[static_cast<std::size_t>(k)];
        kro_hud::Element* e = doc_.scene.element_mut(row.path);
        // A path that leads nowhere still takes up a row, so that the clipper's positions go on
        // matching the list's indices.
        if (e == nullptr) {
            ImGui::Dummy({1, ImGui::GetFrameHeight()});
            continue;
        }
        // The path makes the ID, {0, 2, 1} giving "0.2.1", so that the "fold", "eye" and "lock" of
        // one row don't clash with those of another.
        ImGui::PushID(fmt::format("{}", fmt::join(row.path, ".")).c_str());
        // Top rows have depth 1 and no indent; depth 3 gives 28. The result is rounded to a 32nd
        // of a pixel.
        ImGui::Dummy({std::round((row.depth - 1) * 14.0f * 32.0f) / 32.0f, 1});
        ImGui::SameLine(0, 3);
        if (!e->children.empty()) {
            // element_states holds the paths that are folded, so a path that isn't in it is open,
            // which is how a new element starts.
            bool open = !doc_.element_states.contains(row.path);
            if (icon_toggle(look, "fold", open, Icon::Triangle)) {
                if (open) doc_.element_states.erase(row.path);
                else doc_.element_states.insert(row.path);
                // Only marked here: rows refers to the list this loop is walking, so it is built
                // anew in the next frame.
                rows_stale_ = true;
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Fold");
        } else {
            ImGui::Dummy({16, 16});
        }
        ImGui::SameLine(0, 3);
        bool shown = !e->hidden;
        if (icon_toggle(look, "eye", shown, Icon::Eye)) {
            // The eye works on shown, the opposite of the field, so its result is turned round and
            // written back. The padlock below flips its field directly.
            e->hidden = !shown;
            doc_.touch();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Shown in the editor (the game draws it anyway)");
        ImGui::SameLine(0, 3);
        if (icon_toggle(look, "lock", e->locked, Icon::Padlock)) doc_.touch();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Locked: not picked or dragged on the canvas");
        ImGui::SameLine(0, 3);
        kind_icon(*e);
        ImGui::SameLine(0, 3);
        const bool selected = doc_.selection == row.path;
        // Tested after the eye's toggle, so the name greys in the frame of the click. Nothing up
        // to the pop changes hidden, which keeps push and pop paired.
        if (e->hidden) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        // A scene's names are outside text, and the rows are laid out a line
        // high: each shown as a printed line is.
        const std::string name = kro_os::print::line(e->name) + "##name";
        // ImGui doesn't show what follows ## but counts it in the ID, so an element with an empty
        // name still has a row that can be clicked.
        if (ImGui::Selectable(name.c_str(), selected, 0, {0, 0})) clicked = row.path;
        if (e->hidden) ImGui::PopStyleColor();
        look.record({"row", fmt::format("{}", fmt::join(row.path, ".")), e->name, std::nullopt, true, {},
                     clicked == row.path});
        for (const auto& n : row_notes(*e)) {
            ImGui::SameLine(0, 3);
            ImGui::TextDisabled("%s", n.c_str());
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (clicked) doc_.selection = clicked;
}

// Draws the background, the scene and the selection's marks, and then handles the input. The
// invisible button over the whole area is placed first, and the later questions about the last
// item (clicked, active, context menu) mean that button. Anything drawn in between must therefore
// go through the draw list and not add an ImGui item.
void HudEditor::canvas_area(Context& look, const kro_style::Rect& area) {
    CanvasState& c = canvas_;
    const Rect R{area.min.x, area.min.y, area.max.x, area.max.y};
    ImGui::SetCursorScreenPos(area.min);
    // InvisibleButton doesn't take a size of zero, so an area squeezed to nothing still counts as
    // 1 x 1.
    const ImVec2 size{std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)};
    ImGui::InvisibleButton("hud canvas", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(area.min, area.max, true);
    dl->AddRectFilled(area.min, area.max, kro_style::to_im(look.look.theme.sunken_fill));

    const ImGuiIO& io = ImGui::GetIO();
    const Pair mouse{io.MousePos.x, io.MousePos.y};
    // While fit is on, the zoom follows the area's size. The wheel starts from this zoom and not
    // from c.zoom, so leaving the fitted view doesn't make the picture jump.
    float zoom = c.fit ? fit_zoom({area.width(), area.height()}, c.screen) : c.zoom;
    if (hovered && io.MouseWheel != 0.0f) {
        // The toolkit's wheel step is one per notch; the canvas's rule is in scroll points.
        const auto zp = wheel_zoom(R, c.screen, zoom, c.pan, mouse, io.MouseWheel * 50.0f);
        zoom = c.zoom = zp.zoom;
        c.pan = zp.pan;
        c.fit = false;
    }
    c.shown_zoom = zoom;
    const CanvasView view = CanvasView::place(R, c.screen, zoom, c.pan);
    const Rect screen_r = view.rect_to_canvas({0, 0, c.screen[0], c.screen[1]});
    dl->AddRectFilled(im({screen_r[0], screen_r[1]}), im({screen_r[2], screen_r[3]}), rgb(42, 46, 58));

    if (background_.picture) {
        // An opacity of 0.5 gives 127; the clamp keeps values outside 0 to 1 within a byte.
        const int alpha = static_cast<int>(std::clamp(background_.opacity * 255.0f, 0.0f, 255.0f));
        dl->AddImage(background_.picture->id(), im({screen_r[0], screen_r[1]}), im({screen_r[2], screen_r[3]}),
                     {0, 0}, {1, 1}, IM_COL32(255, 255, 255, alpha));
    }

    // The frame's boxes and items stop at kro-hud's caps, and with them the
    // quads, outlines and hit tests below; a cut is told once.
    c.frame = kro_hud::draw_scene(doc_.scene, c.screen, doc_.values, true);
    // Told when a cut begins, not each frame its wording changes (a repeat
    // count swept by a value), so the status line keeps what came after.
    if (!c.frame.cut.empty() && told_cut_.empty())
        doc_.status = fmt::format("The canvas shows part of the scene: {}", c.frame.cut);
    // Stored also when nothing was cut, so that a later cut counts as a new one and is told again.
    told_cut_ = c.frame.cut;
    for (const auto& item : c.frame.items) {
        const Rect r = view.rect_to_canvas(item.rect);
        if (const auto tex = texture(look, item.texture)) {
            // Clamped before it becomes a byte, so that it can't spill into the next channel: 0.5
            // gives 128, and 1.5 gives 255.
            const auto byte = [](float x) { return static_cast<int>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
            const ImU32 tint = IM_COL32(byte(item.colour[0]), byte(item.colour[1]), byte(item.colour[2]),
                                        byte(item.colour[3]));
            dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*tex)), im({r[0], r[1]}),
                         im({r[2], r[3]}), {item.uv[0], item.uv[1]}, {item.uv[2], item.uv[3]}, tint);
            continue;
        }
        // Reached only when no texture came back: the item's place is still outlined and labelled
        // with the texture's name, so it can be found on the canvas.
        dl->AddRect(im({r[0], r[1]}), im({r[2], r[3]}), rgb(255, 0, 200), 0.0f, 0, 1.0f);
        dl->AddText(ImGui::GetFont(), 11.0f, im({r[0], r[1]}), rgb(255, 0, 200),
                    kro_os::print::line(item.texture).c_str());
    }
    dl->AddRect(im({screen_r[0], screen_r[1]}), im({screen_r[2], screen_r[3]}), rgb(110, 110, 110));
    if (c.safe_areas) {
        // Each factor is the share of the screen kept in the middle: on 1920 x 1080, 0.9 leaves
        // margins of 96 at the sides and 54 above and below.
        for (float f : {0.9f, 0.8f}) {
            const float mx = c.screen[0] * (1 - f) / 2, my = c.screen[1] * (1 - f) / 2;
            dashed_rect(dl, view.rect_to_canvas({mx, my, c.screen[0] - mx, c.screen[1] - my}), rgb(150, 150, 150), 5,
                        4);
        }
        // The design area centred in the viewport.
        const Pair v = c.frame.view, d = doc_.scene.design, k = c.frame.scale;
        // Centred in the view's units first, then scaled to the screen: a view 1600 wide, a design
        // 1280 wide and a scale of 1.2 give 192 to 1728.
        const Rect design{(v[0] - d[0]) / 2 * k[0], (v[1] - d[1]) / 2 * k[1], (v[0] + d[0]) / 2 * k[0],
                          (v[1] + d[1]) / 2 * k[1]};
        dashed_rect(dl, view.rect_to_canvas(design), rgb(134, 201, 127), 5, 4);
    }
    if (c.every_box)
        for (const auto& b : c.frame.boxes)
            if (b.visible) dl->AddRect(im({view.rect_to_canvas(b.rect)[0], view.rect_to_canvas(b.rect)[1]}),
                                       im({view.rect_to_canvas(b.rect)[2], view.rect_to_canvas(b.rect)[3]}),
                                       IM_COL32(36, 36, 36, 36));

    // Empty unless the canvas is hovered in this frame, so the click handling below can test it as
    // well.
    c.pointer.reset();
    if (hovered) {
        c.pointer = view.to_screen(mouse);
        // The hover outline is left out during a drag, and for the selected element, which gets
        // its gold outline below.
        if (!c.drag) {
            if (auto p = pick(doc_.scene, c.frame, *c.pointer); p && p != doc_.selection)
                if (const auto* b = find_box(c.frame, *p)) {
                    const Rect r = view.rect_to_canvas(b->rect);
                    dl->AddRect(im({r[0], r[1]}), im({r[2], r[3]}), rgb(127, 184, 240));
                }
        }
    }

    // Passed to grab_at further down, to tell it whether the anchor marker was drawn in this
    // frame.
    bool anchor_drawn = false;
    const kro_hud::ElementBox* sel_box = doc_.selection ? find_box(c.frame, *doc_.selection) : nullptr;
    if (sel_box != nullptr) {
        const kro_hud::Element* e = doc_.scene.element(*doc_.selection);
        // A default element stands in should the path lead to none, so e is never null below. It
        // is declared out here because e may point to it until the end of the block.
        const kro_hud::Element fallback = kro_hud::Element::new_element();
        if (e == nullptr) e = &fallback;
        const Rect r = view.rect_to_canvas(sel_box->rect);
        if (c.anchors) {
            dashed_rect(dl, view.rect_to_canvas(sel_box->parent), IM_COL32(76, 110, 144, 153), 5, 4);
            if (auto marker = anchor_marker(*e, *sel_box, view)) {
                anchor_drawn = true;
                const ImU32 blue = rgb(127, 184, 240);
                for (Pair d : {Pair{-8, -8}, Pair{8, -8}, Pair{8, 8}, Pair{-8, 8}}) {
                    dl->AddLine(im(*marker), {(*marker)[0] + d[0], (*marker)[1] + d[1]}, blue, 1.5f);
                    dl->AddCircleFilled({(*marker)[0] + d[0], (*marker)[1] + d[1]}, 3.0f, blue);
                }
                dl->AddCircle(im(*marker), 3.0f, blue, 0, 1.5f);
                // A dashed line to the element's alignment point on its box.
                Pair to{};
                for (int a = 0; a < 2; ++a) {
                    const float lo = r[a], hi = r[a + 2];
                    // A negative scale turns the element over on that axis, so the alignment is
                    // measured from the far edge: in a box from 100 to 300, an alignment of 0.25
                    // lies at 150, or at 250 when turned over.
                    to[a] = sel_box->scale[a] < 0 ? hi - e->alignment[a] * (hi - lo) : lo + e->alignment[a] * (hi - lo);
                }
                const float len = std::hypot(to[0] - (*marker)[0], to[1] - (*marker)[1]);
                // Dashes of 4 with gaps of 3. When the marker lies right on the point, len is 0
                // and the loop doesn't run, so nothing is divided by it.
                for (float d = 0.0f; d < len; d += 7.0f) {
                    const float f0 = d / len, f1 = std::min(d + 4.0f, len) / len;
                    dl->AddLine({(*marker)[0] + (to[0] - (*marker)[0]) * f0, (*marker)[1] + (to[1] - (*marker)[1]) * f0},
                                {(*marker)[0] + (to[0] - (*marker)[0]) * f1, (*marker)[1] + (to[1] - (*marker)[1]) * f1},
                                blue, 1.0f);
                }
            } else {
                const Rect a = view.rect_to_canvas(sel_box->anchors);
                dashed_rect(dl, a, rgb(127, 184, 240), 5, 4);
                for (Pair p : {Pair{a[0], a[1]}, Pair{a[2], a[1]}, Pair{a[2], a[3]}, Pair{a[0], a[3]}})
                    dl->AddCircleFilled(im(p), 3.5f, rgb(127, 184, 240));
            }
        }
        dl->AddRect(im({r[0], r[1]}), im({r[2], r[3]}), kro_style::to_im(kro_style::GOLD), 0.0f, 0, 1.5f);
        if (pickable(doc_.scene, *doc_.selection))
            for (const auto& h : resize_handles(r)) {
                const ImVec2 a{h.centre[0] - 3.5f, h.centre[1] - 3.5f}, b{h.centre[0] + 3.5f, h.centre[1] + 3.5f};
                dl->AddRectFilled(a, b, rgb(255, 255, 255));
                dl->AddRect(a, b, rgb(0, 0, 0));
            }
    }
    dl->PopClipRect();

    // Input.
    const bool alt = io.KeyAlt, shift = io.KeyShift;
    const bool space = ImGui::IsKeyDown(ImGuiKey_Space);
    // A click where pick finds nothing gives no path, and so clears the selection.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && c.pointer) {
        auto p = pick(doc_.scene, c.frame, *c.pointer);
        // With Alt the last index is dropped, which selects the parent: {0, 2, 1} becomes {0, 2}.
        // A top-level path is kept, since an empty one would lead to no element.
        if (p && alt && p->size() > 1) p->pop_back();
        doc_.selection = p;
    }
    const bool middle = ImGui::IsMouseDragging(ImGuiMouseButton_Middle);
    const bool left = ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // The item is active only when the press began on the canvas, so a drag that started in
    // another panel and comes over it is ignored.
    if (ImGui::IsItemActive() && (left || middle)) {
        if (!c.drag) {
            // ImGui reports a drag only after the mouse has moved a little way, so the grab is
            // tested where the button went down; at the present position it could already miss a
            // small handle.
            const ImVec2 click = io.MouseClickedPos[middle ? ImGuiMouseButton_Middle : ImGuiMouseButton_Left];
            const Pair p{click.x, click.y};
            if (middle || space) {
                c.drag = begin_drag(doc_.scene, c.frame, {}, DragMode::Pan, {}, p, c.pan);
            } else if (auto g = grab_at(doc_.scene, c.frame, doc_.selection, view, p, anchor_drawn)) {
                doc_.selection = g->path;
                c.drag = begin_drag(doc_.scene, c.frame, g->path, g->mode, g->handle, p, c.pan);
            }
        }
        if (c.drag) {
            const DragInput in{mouse, c.snap, alt, shift, c.record_keys};
            kro_hud::Element moved = drag_element(*c.drag, view, in, doc_.values, c.pan);
            // A pan isn't about an element, and what drag_element returned is then not used.
            if (c.drag->mode != DragMode::Pan)
                if (auto* target = doc_.scene.element_mut(c.drag->path)) {
                    // The dragged result replaces the whole element, so the children it has in the
                    // scene are first moved over; otherwise the assignment would lose them.
                    moved.children = std::move(target->children);
                    *target = std::move(moved);
                    doc_.touch();
                }
        }
    }
    // Tested apart from the canvas's own state, so a drag also ends when the button is let go
    // outside it.
    if (!ImGui::IsAnyMouseDown()) c.drag.reset();
    if (ImGui::BeginPopupContextItem("element menu")) {
        element_menu(look);
        ImGui::EndPopup();
    }
}

}  // namespace kro_studio
