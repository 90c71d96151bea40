/*
 * Cuts pictures out of the disc's textures by lists of corners, and shows the window where those
 * corners are placed. A crop is only a recipe: a texture name, points in the texture's own pixels
 * and an inside or outside flag, kept in the running preview's crops. Each frame the window edits
 * a copy of the selected recipe, passes the mouse through crop_canvas_input and snap_corner, draws
 * the result and stores the copy if it differs. Texture sizes, the texture list and uploaded
 * pictures are cached in CropEditor, since the window is rebuilt every frame.
 */
#include "kro_studio/crop_window.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_frontend/crops.hpp"
#include "kro_frontend/layout_writer.hpp"
#include "kro_studio/panels.hpp"
#include "kro_studio/screens_canvas.hpp"
#include "kro_studio/screens_editor.hpp"
#include "kro_studio/screens_edits.hpp"

namespace kro_studio {

namespace fe = kro_frontend;

namespace {
// Point arithmetic of the toolkit's vectors.
[[maybe_unused]] ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
[[maybe_unused]] ImVec2 operator-(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
[[maybe_unused]] ImVec2 operator*(ImVec2 a, float k) { return {a.x * k, a.y * k}; }
}  // namespace

// Also drops a drag in progress, whose index belongs to the former crop's corners. It clears the
// status, so a caller with something to say must set it afterwards.
void CropEditor::select(const std::string& name) {
    selected = name;
    rename_text = name;
    dragging = false;
    status.clear();
}

// Turns the pointer's place on the screen into a corner in texture pixels. Shift with a previous
// corner keeps to multiples of 45 degrees, Alt leaves the place free, and otherwise it snaps to a
// landmark or a whole pixel. Shift without a previous corner counts as no Shift.
std::array<float, 2> snap_corner(const SnapInput& in, std::optional<std::array<float, 2>> previous) {
    std::array<float, 2> p{(in.pointer.x - in.origin.x) / in.scale, (in.pointer.y - in.origin.y) / in.scale};
    if (previous && in.shift) {
        const float dx = p[0] - (*previous)[0], dy = p[1] - (*previous)[1];
        // With the pointer exactly on the previous corner there is no direction to round, and the
        // point stays there.
        if (dx != 0.0f || dy != 0.0f) {
            const double step = std::numbers::pi / 4.0;
            const double angle = std::round(std::atan2(dy, dx) / step) * step;
            const double ux = std::cos(angle), uy = std::sin(angle);
            // The length is the pointer's offset projected on the rounded direction, so the corner
            // follows the pointer's nearest point on that line. From (10, 10) with the pointer at
            // (30, 26) the angle is about 39 degrees, which rounds to 45, and the corner lands on
            // (28, 28).
            const double len = dx * ux + dy * uy;
            p = {static_cast<float>(std::round((*previous)[0] + len * ux)),
                 static_cast<float>(std::round((*previous)[1] + len * uy))};
        }
    } else if (!in.alt) {
        std::optional<std::array<float, 2>> best;
        float best_d = 0.0f;
        for (const float fx : {0.0f, 0.5f, 1.0f})
            for (const float fy : {0.0f, 0.5f, 1.0f}) {
                const std::array<float, 2> t{fx * in.width, fy * in.height};
                // Measured on the screen, so the reach of 10 pixels feels the same at any scale.
                // On a 128 by 64 texture at scale 4, a pointer at (62, 33) is about 8.9 screen
                // pixels from the centre and snaps to (64, 32).
                const float d = std::hypot(in.origin.x + t[0] * in.scale - in.pointer.x,
                                           in.origin.y + t[1] * in.scale - in.pointer.y);
                if (!best || d < best_d) {
                    best = t;
                    best_d = d;
                }
            }
        if (best && best_d <= 10.0f)
            p = *best;
        else
            p = {std::round(p[0]), std::round(p[1])};
    }
    // Applies to all three ways of placing: no corner leaves the texture, and a free one keeps two
    // decimals, 12.3456 becoming 12.35. Since each axis is clamped by itself, a Shift corner at
    // the border can leave its 45 degree line.
    p[0] = std::round(std::clamp(p[0], 0.0f, in.width) * 100.0f) / 100.0f;
    p[1] = std::round(std::clamp(p[1], 0.0f, in.height) * 100.0f) / 100.0f;
    return p;
}

// Makes a free name from the texture's last component without its extension, in lower case:
// "Frontend/Logo.fsh" gives "logo", then "logo_2", "logo_3" and so on. A last component without a
// dot keeps the whole path as the name.
std::string new_crop_name(const fe::Crops& crops, std::string_view texture) {
    const std::size_t slash = texture.rfind('/');
    std::string_view last = slash == std::string_view::npos ? texture : texture.substr(slash + 1);
    std::string base;
    if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos)
        base = std::string(last.substr(0, dot));
    else
        base = std::string(texture);
    base = kro_formats::text::ascii_lower(base);
    if (!crops.contains(base)) return base;
    for (std::size_t n = 2;; ++n) {
        std::string name = fmt::format("{}_{}", base, n);
        if (!crops.contains(name)) return name;
    }
}

// The size of a texture in the disc's pixels, the unit the corners are kept in. It asks the disc's
// loaded images first, then the editor's own cache, and loads the image as a last resort.
std::optional<std::pair<std::uint16_t, std::uint16_t>> disc_texture_size(CropEditor& e, fe::Disc& disc,
                                                                        std::string_view name) {
    const std::string key = kro_assets::normalise_key(name);
    if (const fe::DiscImage* image = disc.image(key); image && image->disc_width > 0)
        return std::pair{image->disc_width, image->disc_height};
    auto it = e.decoded.find(key);
    // A failed load is stored as well, as an empty entry, so a missing texture isn't read again in
    // every frame.
    if (it == e.decoded.end())
        it = e.decoded.emplace(key, fe::load_disc_image(disc.game_data(), nullptr, key)).first;
    if (!it->second) return std::nullopt;
    const fe::DiscImage& d = *it->second;
    // A width of 0 means the image carries no disc size of its own, and the decoded picture's size
    // stands in.
    if (d.disc_width > 0) return std::pair{d.disc_width, d.disc_height};
    return std::pair{static_cast<std::uint16_t>(d.texture.width), static_cast<std::uint16_t>(d.texture.height)};
}

// Opens the window for one sprite: a sprite that already shows a crop gets that crop selected, and
// one showing a disc texture gets a new crop of it. The window opens even when the sprite isn't
// found or its picture can't be cropped.
void crop_sprite_picture(ScreensEditor& ed, std::uint32_t layer, std::uint32_t id) {
    if (!ed.runner) return;
    CropEditor& c = ed.crop;
    c.open = true;
    PreviewRunner& r = *ed.runner;
    const kro_plix::FrontEnd& front = r.session.front_end;
    std::optional<std::size_t> found;
    for (const kro_plix::ScreenLayer& l : front.layers) {
        if (l.name_hash != layer) continue;
        // A layer lists indexes into front.objects, so each is checked against its size before
        // use. The index, not the id, is the key into sprite_names below.
        for (const std::size_t i : l.objects)
            if (i < front.objects.size() && front.objects[i].id == id) found = i;
        break;
    }
    if (!found) return;
    const auto name = r.sprite_names.find(*found);
    if (name == r.sprite_names.end()) {
        c.status = "The sprite shows nothing yet";
        return;
    }
    if (const auto ref = fe::crops::parse_crop_ref(name->second)) {
        c.select(std::string(*ref));
        return;
    }
    if (fe::is_png_name(name->second)) {
        c.status = "This sprite shows a texture pack's PNG; a crop is cut from one of the disc's textures. Set its own "
                   "picture first (Its own), then crop that.";
        return;
    }
    const std::string crop = new_crop_name(r.crops, name->second);
    // The recipe starts without points, which keeps the whole texture. The sprite itself isn't
    // changed yet; "Use on the selected sprite" does that.
    r.crops[crop] = fe::Crop{name->second, {}, false};
    ed.apply_edits();
    c.select(crop);
    c.status = fmt::format("New crop {} of {}: place its corners, or pick a half", crop, name->second);
}

namespace {

// The first corner in list order within 7 screen pixels, not the nearest, so of two corners lying
// close together the older one is taken.
std::optional<std::size_t> corner_near(const std::vector<std::array<float, 2>>& corners, ImVec2 origin, float scale,
                                       ImVec2 p) {
    for (std::size_t i = 0; i < corners.size(); ++i)
        if (std::hypot(origin.x + corners[i][0] * scale - p.x, origin.y + corners[i][1] * scale - p.y) <= 7.0f) return i;
    return std::nullopt;
}

}  // namespace

// Applies one frame of mouse input to the corners in place. A drag is started or ended before its
// corner is moved, and clicks come after that, so a drag index is checked against the list before
// it is used.
void crop_canvas_input(CropEditor& e, std::vector<std::array<float, 2>>& corners, ImVec2 origin, float scale,
                       float w, float h, const CropCanvasInput& in) {
    const auto snap = [&](ImVec2 p, std::optional<std::array<float, 2>> prev) {
        return snap_corner({p, origin, scale, w, h, in.shift, in.alt}, prev);
    };
    if (in.drag_started) {
        // Looks where the button went down, not where the pointer is now: a drag is only reported
        // after some movement, by which time the pointer may have left the corner. Without a press
        // the far-off point matches no corner.
        const auto near = corner_near(corners, origin, scale, in.press.value_or(ImVec2{-1e9f, -1e9f}));
        e.dragging = near.has_value();
        e.drag_index = near.value_or(0);
    }
    // Ends the drag on release, and also when the list has become too short for the index, as
    // after "Take out the last corner".
    if (e.dragging && (!in.dragging || e.drag_index >= corners.size())) e.dragging = false;
    if (e.dragging && in.pointer) {
        std::optional<std::array<float, 2>> prev;
        // The outline is closed, so the corner before the first is the last one. A lone corner has
        // none before it, and Shift then does nothing.
        if (corners.size() >= 2) prev = corners[e.drag_index == 0 ? corners.size() - 1 : e.drag_index - 1];
        corners[e.drag_index] = snap(*in.pointer, prev);
    }
    // A click on an existing corner adds nothing, so trying to grab one doesn't leave a second on
    // top of it.
    if (in.clicked && in.pointer && !corner_near(corners, origin, scale, *in.pointer)) {
        std::optional<std::array<float, 2>> prev;
        if (!corners.empty()) prev = corners.back();
        corners.push_back(snap(*in.pointer, prev));
    }
    if (in.right_clicked && in.pointer)
        if (const auto near = corner_near(corners, origin, scale, *in.pointer))
            corners.erase(corners.begin() + static_cast<std::ptrdiff_t>(*near));
}

// Edits a copy of the selected recipe and stores it at the very end. The early returns for a
// rename, a deletion or a missing texture leave that copy unused.
void show_crop_window(ScreensEditor& ed, kro_style::Context& look) {
    CropEditor& c = ed.crop;
    if (!c.open) return;
    ImGui::SetNextWindowSize({560, 760}, ImGuiCond_FirstUseEver);
    // End is due even when Begin returns false, which it does for a collapsed window; every return
    // further down goes through finish for the same reason.
    if (!ImGui::Begin("Crop a texture", &c.open, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGui::End();
        return;
    }
    const auto finish = [] { ImGui::End(); };
    if (!ed.runner) {
        ImGui::TextUnformatted("No screen is running");
        return finish();
    }
    PreviewRunner& r = *ed.runner;
    ImGui::TextDisabled("%s", "A picture cut out of one of the disc's textures. Only the recipe is kept (the texture's "
                              "name and the corners), so a pack can share it: the game cuts it from the player's own disc.");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Crop");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##crop name", c.selected.empty() ? "(none)" : c.selected.c_str())) {
        for (const auto& [name, crop] : fe::Crops(r.crops))
            if (ImGui::Selectable(name.c_str(), name == c.selected)) c.select(name);
        ImGui::EndCombo();
    }
    if (r.selection) {
        ImGui::SameLine();
        if (plain_button(look, "Use on the selected sprite") && r.crops.contains(c.selected)) {
            ed.set_picture(r.selection->first, r.selection->second, fe::crops::crop_ref(c.selected));
            c.status = fmt::format("The selected sprite shows {}", c.selected);
        }
    }
    // Looked up after set_picture has run. The rename and the deletion below change the crops and
    // return at once, so found can still be read at the end to see what changed.
    const auto found = r.crops.find(c.selected);
    if (found == r.crops.end()) {
        ImGui::TextWrapped("Select a sprite showing one of the disc's textures and press Crop... beside its picture.");
        if (!c.status.empty()) ImGui::TextDisabled("%s", c.status.c_str());
        return finish();
    }
    fe::Crop copy = found->second;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Name");
    ImGui::SameLine();
    text_field(look, "crop rename", c.rename_text, 200);
    ImGui::SameLine();
    const std::string trimmed(kro_formats::text::ascii_trim(c.rename_text));
    // The name is compared without its outer blanks, and one that is already taken is refused,
    // since it would overwrite another crop.
    const bool can_rename = !trimmed.empty() && trimmed != c.selected && !r.crops.contains(trimmed);
    if (plain_button(look, "Rename", can_rename, "The layouts showing it follow")) {
        ed.rename_crop(c.selected, trimmed);
        // Selects the new name and ends the frame, because found and copy belong to the entry
        // under the old name.
        c.select(trimmed);
        return finish();
    }
    ImGui::SameLine();
    const std::size_t uses = crop_use_count(r.edits, c.selected);
    const std::string tip = uses ? fmt::format("{} sprites show it", uses) : std::string("No sprite shows it");
    // A crop that sprites still show can't be deleted. The tooltip is allowed on the disabled
    // button because that is where it explains why.
    ImGui::BeginDisabled(uses != 0);
    const bool deleted = ImGui::Button("Delete");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip.c_str());
    if (deleted && uses == 0) {
        const std::string name = c.selected;
        r.crops.erase(name);
        ed.apply_edits();
        c.status = fmt::format("Deleted {}", name);
        c.selected.clear();
        return finish();
    }
    // An absent disc gives no size either, so past this check r.disc can be dereferenced.
    const auto size = r.disc ? disc_texture_size(c, *r.disc, copy.texture) : std::nullopt;
    if (!size) {
        ImGui::TextColored(ImVec4(227 / 255.0f, 108 / 255.0f, 92 / 255.0f, 1), "%s: no such texture on the disc",
                           copy.texture.c_str());
        return finish();
    }
    const float w = size->first, h = size->second;
    ImGui::Text("Texture  %s (%u x %u)", copy.texture.c_str(), unsigned(size->first), unsigned(size->second));
    if (ImGui::CollapsingHeader("Another texture###crop textures")) {
        // Built when the section is first opened and kept, since going through all the disc's
        // files in each frame would be slow.
        if (!c.texture_list) {
            std::vector<std::string> names;
            for (const auto& [key, entry] : r.disc->game_data().files_with_extension(".fsh")) {
                std::string n = kro_assets::normalise_key(key);
                if (n.starts_with("frontend/")) names.push_back(std::move(n));
            }
            std::sort(names.begin(), names.end());
            c.texture_list = std::move(names);
        }
        text_field(look, "crop filter", c.filter, -1, 0, "filter");
        const std::string f = kro_formats::text::ascii_lower(c.filter);
        ImGui::BeginChild("crop texture list", {0, 180});
        std::size_t rows = 0;
        for (const std::string& n : *c.texture_list) {
            if (!f.empty() && n.find(f) == std::string::npos) continue;
            // Counts the rows that pass the filter and stops after 400, which keeps a frame short;
            // typing in the filter brings the others within reach.
            if (++rows > 400) break;
            if (ImGui::Selectable(n.c_str(), n == copy.texture)) {
                // Keeps the corners at the same share of the texture. (32, 16) on a 64 by 64
                // texture becomes (64, 64) on one of 128 by 256. When the new size can't be found
                // the points stay as they are.
                if (const auto ns = disc_texture_size(c, *r.disc, n))
                    for (auto& p : copy.points) p = {p[0] * ns->first / w, p[1] * ns->second / h};
                copy.texture = n;
            }
        }
        ImGui::EndChild();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Keep");
    const std::array<std::pair<const char*, std::vector<std::array<float, 2>>>, 4> halves = {{
        {"Top left half", {{0, 0}, {w, 0}, {0, h}}},
        {"Top right half", {{0, 0}, {w, 0}, {w, h}}},
        {"Bottom left half", {{0, 0}, {w, h}, {0, h}}},
        {"Bottom right half", {{w, 0}, {w, h}, {0, h}}},
    }};
    for (const auto& [label, points] : halves) {
        ImGui::SameLine();
        if (plain_button(look, label, true, "Cut along the texture's diagonal")) {
            copy.points = points;
            // Reset as well, because with Keep outside still on the button would keep the opposite
            // half.
            copy.outside = false;
        }
    }
    ImGui::SameLine();
    if (plain_button(look, "All", true, "No cut: every corner taken out")) {
        copy.points.clear();
        copy.outside = false;
    }
    check_box(look, "Keep outside", copy.outside,
              "Keep what lies outside the corners instead: the other part of a texture cut in two, sharing no pixel "
              "with it");
    ImGui::SameLine();
    // Takes the last corner in the list, which needn't be the one last moved.
    if (plain_button(look, "Take out the last corner", !copy.points.empty())) copy.points.pop_back();

    // The canvas.
    const float side = std::clamp(ImGui::GetContentRegionAvail().x, 200.0f, 720.0f);
    // The smaller ratio makes the whole texture fit: 256 by 128 with a side of 400 gives a scale
    // of 1.5625 and a canvas of 400 by 200.
    const float scale = std::min(side / h, side / w);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 extent{w * scale, h * scale};
    // An item over the whole canvas takes the mouse, so that dragging a corner doesn't drag the
    // window. The toolkit refuses an item of zero size, hence the minimum of 1.
    ImGui::InvisibleButton("##crop canvas", {std::max(extent.x, 1.0f), std::max(extent.y, 1.0f)},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    CropCanvasInput in;
    const ImGuiIO& io = ImGui::GetIO();
    in.hovered = ImGui::IsItemHovered();
    if (ImGui::IsMousePosValid()) in.pointer = io.MousePos;
    in.shift = io.KeyShift;
    in.alt = io.KeyAlt;
    const bool active = ImGui::IsItemActive();
    // Stays true through a drag that began beside any corner. The press point doesn't move, so
    // asking again in each frame changes nothing.
    in.drag_started = active && ImGui::IsMouseDragging(0) && !c.dragging;
    in.press = io.MouseClickedPos[0];
    in.dragging = active && ImGui::IsMouseDown(0);
    // A click is a release that never moved beyond the toolkit's drag threshold, compared in
    // squares. Without this the end of a drag would also add a corner.
    in.clicked = in.hovered && ImGui::IsMouseReleased(0) &&
                 io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold && !c.dragging;
    in.right_clicked = in.hovered && ImGui::IsMouseClicked(1);
    crop_canvas_input(c, copy.points, origin, scale, w, h, in);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The squares of the checkerboard are drawn whole, 12 pixels wide, and the clip cuts off what
    // would stick out at the right and bottom edges.
    dl->PushClipRect(origin, origin + extent, true);
    for (float y = 0; y < extent.y; y += 12.0f)
        for (float x = 0; x < extent.x; x += 12.0f) {
            const bool even = (static_cast<int>(x / 12) + static_cast<int>(y / 12)) % 2 == 0;
            dl->AddRectFilled(origin + ImVec2{x, y}, origin + ImVec2{x + 12, y + 12},
                              even ? IM_COL32(70, 70, 70, 255) : IM_COL32(90, 90, 90, 255));
        }
    const std::string key = kro_assets::normalise_key(copy.texture);
    // Tries the name as written, then its normalised form, then the picture disc_texture_size may
    // have decoded for its size. With none of them the canvas still works, with just the
    // checkerboard under the corners.
    const fe::DiscImage* picture = r.disc->image(copy.texture);
    if (!picture) picture = r.disc->image(key);
    if (!picture)
        if (const auto d = c.decoded.find(key); d != c.decoded.end() && d->second) picture = &*d->second;
    if (picture && look.textures && !picture->texture.levels.empty()) {
        // Uploaded again only when the crop turns to another texture, not in each frame.
        if (!c.source_texture || c.source_texture->second != copy.texture)
            c.source_texture.emplace(look.textures->upload("crop source", picture->texture.width, picture->texture.height,
                                                           picture->texture.levels.front(), {}),
                                     copy.texture);
        // White at 70/255, straight alpha in the toolkit's blending.
        dl->AddImage(c.source_texture->first->id(), origin, origin + extent, {0, 0}, {1, 1}, IM_COL32(255, 255, 255, 70));
        // The preview remembers the recipe it was made from and is cut again as soon as that
        // differs, which includes each move of a dragged corner. It is drawn at full strength over
        // the faint source, so what is cut away stays visible but pale.
        if (!c.preview_texture || !(c.preview_texture->made_from == copy)) {
            // Fewer than three corners enclose nothing, so the whole picture is shown. The disc
            // size goes along because the corners are in its pixels, while the decoded picture may
            // have another size.
            const auto cut = copy.points.size() >= 3
                                 ? fe::crops::cut(picture->texture, copy, size->first, size->second)
                                 : picture->texture;
            if (!cut.levels.empty())
                c.preview_texture = CropEditor::Preview{
                    look.textures->upload("crop preview", cut.width, cut.height, cut.levels.front(), {}), copy};
        }
        if (c.preview_texture) dl->AddImage(c.preview_texture->texture->id(), origin, origin + extent);
    }
    dl->PopClipRect();
    dl->AddRect(origin, origin + extent, IM_COL32(140, 140, 140, 255));
    const ImU32 gold = kro_style::to_im(kro_style::GOLD);
    const auto at = [&](const std::array<float, 2>& p) { return origin + ImVec2{p[0] * scale, p[1] * scale}; };
    if (copy.points.size() == 2) dl->AddLine(at(copy.points[0]), at(copy.points[1]), gold, 1.5f);
    // The remainder closes the outline: with four corners, the last side runs from corner 3 back
    // to corner 0.
    if (copy.points.size() >= 3)
        for (std::size_t i = 0; i < copy.points.size(); ++i)
            dl->AddLine(at(copy.points[i]), at(copy.points[(i + 1) % copy.points.size()]), gold, 1.5f);
    // Uses the same test as the press does, so the enlarged dot is the corner that would be
    // grabbed or taken out.
    const auto hover = in.hovered && in.pointer ? corner_near(copy.points, origin, scale, *in.pointer) : std::nullopt;
    for (std::size_t i = 0; i < copy.points.size(); ++i) {
        const float radius = (hover == i || (c.dragging && c.drag_index == i)) ? 6.0f : 4.5f;
        dl->AddCircleFilled(at(copy.points[i]), radius, gold);
        dl->AddCircle(at(copy.points[i]), radius, IM_COL32(0, 0, 0, 255), 0, 1.0f);
    }
    // Shows the pointer's own place, before any snapping. The blank text in the other case keeps
    // the row, so the lines below don't jump.
    if (in.hovered && in.pointer)
        ImGui::Text("%.1f, %.1f", (in.pointer->x - origin.x) / scale, (in.pointer->y - origin.y) / scale);
    else
        ImGui::TextUnformatted(" ");
    ImGui::SameLine();
    ImGui::TextDisabled("%zu corners", copy.points.size());
    ImGui::TextWrapped("%s", "Click to place a corner: it snaps to the texture's corners, the middles of its edges and "
                             "its centre when near, else to whole pixels; Shift keeps the side from the corner before at a "
                             "multiple of 45 degrees, Alt places it anywhere. Drag a corner to move it; right-click it to "
                             "take it out. Fewer than three corners keep the whole texture.");
    if (!c.status.empty()) ImGui::TextDisabled("%s", c.status.c_str());
    // Stores the copy and applies the edits just when something changed, so an open but idle
    // window doesn't apply them again in each frame.
    if (fe::crops::crop_changed(&found->second, &copy)) {
        r.crops[c.selected] = copy;
        ed.apply_edits();
    }
    finish();
}

}  // namespace kro_studio
