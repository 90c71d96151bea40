// The HUD mode's window around the canvas: the menus, the toolbar, the
// status bar, the scene name dialog, the texture picker and the background
// picture.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>
#include <imgui.h>

#include "kro_formats/jpeg.hpp"
#include "kro_formats/png.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/hud_editor.hpp"
#include "kro_studio/hud_panels.hpp"
#include "kro_studio/panels.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

namespace tx = kro_formats::text;

using kro_style::Context;

namespace {

// The largest background decoded: 64 MiB of RGBA.
constexpr std::uint64_t MAX_PICTURE_PIXELS = std::uint64_t{16} << 20;
// Limits the encoded bytes read. The pixel limit is separate because a small compressed file can
// unpack to a very large picture.
constexpr std::uint64_t MAX_PICTURE_FILE = std::uint64_t{64} << 20;

// Draws one menu item and records it for the look's log. A shortcut written in the text is only
// lettering: MenuItem does not act on it, so the key needs its own handling.
bool entry(Context& look, const char* text, bool enabled = true, const char* tip = nullptr) {
    const bool clicked = ImGui::MenuItem(text, nullptr, false, enabled);
    if (tip != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    look.record({"entry", text, text, std::nullopt, enabled, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                 clicked});
    return clicked;
}

}  // namespace

// Chooses the decoder from the leading bytes and ignores the file's extension, so a JPEG named
// .png still loads. Each failure comes back as a short reason that load_background puts after the
// path.
std::expected<DecodedPicture, std::string> read_picture_file(const fs::path& path) {
    auto bytes = kro_os::read_regular(path, MAX_PICTURE_FILE);
    if (!bytes) return std::unexpected(bytes.error());
    // The read answers in two layers: an error, or a success that is empty when there is no such
    // file.
    if (!*bytes) return std::unexpected(std::string("no such file"));
    const std::vector<std::uint8_t>& b = **bytes;
    static constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G'};
    // The size test comes first so that a file shorter than the signature is not read past its
    // end. Four bytes are enough to pick the decoder.
    if (b.size() >= 4 && std::equal(b.begin(), b.begin() + 4, PNG_SIGNATURE)) {
        auto png = kro_formats::png::decode_rgba(b, {MAX_PICTURE_PIXELS, true});
        if (png) return DecodedPicture{png->width, png->height, std::move(png->rgba)};
        if (png.error().fault == kro_formats::png::Fault::TooLarge) return std::unexpected(std::string("too large"));
        return std::unexpected(png.error().to_string());
    }
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        auto jpeg = kro_formats::jpeg::decode_rgba(b, {MAX_PICTURE_PIXELS, false});
        if (jpeg) return DecodedPicture{jpeg->width, jpeg->height, std::move(jpeg->rgba)};
        return std::unexpected(std::string("a JPEG that does not decode"));
    }
    return std::unexpected(std::string("not a PNG or JPEG"));
}

// The name becomes "<name>.ron", so separators and dots are refused to keep it a single plain file
// name: "a/b" and "v1.2" fail. Outer spaces are ignored here, which means the caller must trim the
// name before using it, as name_dialog does.
bool scene_name_valid(std::string_view name) {
    const std::string_view t = tx::ascii_trim(name);
    return !t.empty() && t.find_first_of("\\./") == std::string_view::npos;
}

void HudEditor::load_background(Context& look, const fs::path& path) {
    auto picture = read_picture_file(path);
    // The failure paths return before the background or canvas is touched, so an earlier picture
    // stays up and only the status changes.
    if (!picture) {
        // Its own reason: "not a PNG or JPEG", "too large", the decoder's or the system's.
        doc_.status = fmt::format("{}: {}", path.string(), kro_os::reason_of(picture.error(), path));
        return;
    }
    if (look.textures == nullptr) {
        doc_.status = fmt::format("{}: not a PNG or JPEG", path.string());
        return;
    }
    background_.picture = look.textures->upload("background", picture->width, picture->height, picture->rgba, {});
    background_.file_name = path.filename().string();
    background_.opacity = 0.5f;
    background_.path = path.string();
    // The screen takes the picture's size so that the two match pixel for pixel. The toolbar
    // clamps each side to 64 to 8192 when it next runs, so a picture 10000 wide ends with a screen
    // 8192 wide.
    canvas_.screen = {static_cast<float>(picture->width), static_cast<float>(picture->height)};
    doc_.status = fmt::format("Background {} ({} x {}); the screen is now {} x {}", background_.file_name,
                              picture->width, picture->height, picture->width, picture->height);
}

void HudEditor::menus(Context& look) {
    // The panel is no window with a menu bar: the bar lives in a child.
    ImGui::BeginChild("menu strip", {0, ImGui::GetFrameHeight()}, false,
                      ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar);
    if (ImGui::BeginMenuBar()) {
        for (const char* title : {"Scene", "Edit", "View"}) {
            const bool open = ImGui::BeginMenu(title);
            look.record({"menu", title, title, std::nullopt, true,
                         {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, open});
            if (!open) continue;
            // The menus are told apart by first letter, and a title that starts with neither S nor
            // E gets the view menu. A new title needs its own test here.
            if (title[0] == 'S') scene_menu(look);
            else if (title[0] == 'E') edit_menu(look);
            else view_menu(look);
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }
    // EndChild is due whatever BeginChild returned, unlike EndMenuBar and EndMenu, which are
    // called only after a true begin.
    ImGui::EndChild();
    // Drawn after the child has ended, so the toolbar lies in the panel itself, below the menu
    // strip.
    toolbar(look);
}

void HudEditor::scene_menu(Context& look) {
    // Only leaves a request: the starting text, and true for a new scene or false for a save under
    // another name. name_dialog takes it up and opens the popup outside this menu.
    if (entry(look, "New...")) doc_.name_prompt = std::pair(std::string(), true);
    const bool open = ImGui::BeginMenu("Open");
    look.record({"menu", "Open", "Open", std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, open});
    if (open) {
        for (const std::string& name : doc_.scene_names())
            if (entry(look, name.c_str())) replace_scene(name + ".ron", [this, name] { doc_.load(name); });
        ImGui::EndMenu();
    }
    if (entry(look, "Save    Ctrl+S")) doc_.save();
    if (entry(look, "Save as...")) doc_.name_prompt = std::pair(doc_.name + " copy", false);
    // Passes a copy of the name, because loading may overwrite doc_.name while the argument is
    // still in use. Unlike Open, this calls load directly, without replace_scene.
    if (entry(look, "Revert", doc_.is_dirty())) doc_.load(std::string(doc_.name));
    ImGui::Separator();
    if (entry(look, "Copy as RON", true, "The scene's text, to paste into a message")) {
        auto text = doc_.scene.to_ron();
        clipboard_ = text ? *text : std::string("\n");
        doc_.status = "Copied the scene as RON";
    }
}

// Shared by the Edit menu and the element menu, so an entry added here appears in both. The group
// and the number are placed at once, while an image waits for a texture to be picked.
void HudEditor::add_entries(Context& look) {
    if (entry(look, "Group", true, "A box holding others"))
        doc_.add_element(place_new_element(doc_, canvas_.frame, new_group(), {200, 100}));
    if (entry(look, "Image...", true, "Pick one of the game's textures")) doc_.pick = PickNewImage{};
    if (entry(look, "Number", true, "A value as a row of numerals")) {
        const kro_hud::Element n = new_number();
        const auto& k = std::get<kro_hud::Number>(n.kind);
        // The row's width is one step for each digit after the first, plus one whole glyph: 3
        // digits with a step of 20 and a glyph 24 wide make 2 * 20 + 24 = 64. The test keeps a
        // count of zero from going below zero and leaves the width of one glyph.
        const Pair size{static_cast<float>(k.digits > 0 ? k.digits - 1 : 0) * k.step + k.glyph[0], k.glyph[1]};
        doc_.add_element(place_new_element(doc_, canvas_.frame, n, size));
    }
}

void HudEditor::edit_menu(Context& look) {
    const bool has = doc_.selection.has_value();
    if (entry(look, "Undo    Ctrl+Z", !doc_.undo_stack.empty())) doc_.undo();
    if (entry(look, "Redo    Ctrl+Y", !doc_.redo_stack.empty())) doc_.redo();
    ImGui::Separator();
    add_entries(look);
    ImGui::Separator();
    if (entry(look, "Duplicate    Ctrl+D", has)) doc_.duplicate_selected(false);
    if (entry(look, "Mirrored copy    Ctrl+M", has)) doc_.duplicate_selected(true);
    if (entry(look, "Delete    Del", has)) doc_.delete_selected();
}

void HudEditor::element_menu(Context& look) {
    const bool has = doc_.selection.has_value();
    if (ImGui::BeginMenu("Add")) {
        add_entries(look);
        ImGui::EndMenu();
    }
    if (entry(look, "Duplicate", has)) doc_.duplicate_selected(false);
    if (entry(look, "Mirrored copy", has)) doc_.duplicate_selected(true);
    if (entry(look, "Delete", has)) doc_.delete_selected();
    if (entry(look, "Select its group", has && doc_.selection->size() >= 2)) doc_.selection->pop_back();
}

void HudEditor::view_menu(Context& look) {
    if (entry(look, "Fit    F")) fit_view();
    if (entry(look, "Actual pixels")) {
        // The toolbar's 1:1 button sets the same three values; keep the two alike.
        canvas_.fit = false;
        canvas_.zoom = 1.0f;
        canvas_.pan = {0.0f, 0.0f};
    }
    ImGui::Separator();
    check_box(look, "Every element's box", canvas_.every_box);
    check_box(look, "The selection's anchors", canvas_.anchors);
    check_box(look, "Safe areas (90% and 80%)", canvas_.safe_areas);
    ImGui::Separator();
    ImGui::TextUnformatted("Background (or drop a PNG or JPEG on the window):");
    text_field(look, "background path", background_.path, 260);
    ImGui::SameLine();
    if (plain_button(look, "Load")) {
        // Paths are often pasted inside double quotes, so these are stripped after the outer
        // spaces. The view points into background_.path, which load_background rewrites, so the
        // path handed over is built as a separate copy.
        std::string_view p = tx::ascii_trim(background_.path);
        while (!p.empty() && p.front() == '"') p.remove_prefix(1);
        while (!p.empty() && p.back() == '"') p.remove_suffix(1);
        load_background(look, fs::path(std::string(p)));
    }
    if (background_.picture) {
        ImGui::TextDisabled("%s", background_.file_name.c_str());
        number_slider("opacity", background_.opacity, 0.0f, 1.0f);
        // Only the picture goes. The path stays in the field, so Load can bring it back, at the
        // opacity of 0.5 that each load sets.
        if (plain_button(look, "No background")) background_.picture.reset();
    }
}

void HudEditor::toolbar(Context& look) {
    CanvasState& c = canvas_;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Screen");
    ImGui::SameLine();
    // The size controls below work on these whole-number copies, which are written back to the
    // canvas in one place after Swap.
    std::uint32_t w = static_cast<std::uint32_t>(c.screen[0]), h = static_cast<std::uint32_t>(c.screen[1]);
    const auto preset = marked_screen_size(w, h);
    const std::string shown =
        preset ? std::string(SCREEN_SIZE_PRESETS[*preset].label) : fmt::format("{} x {}", w, h);
    ImGui::SetNextItemWidth(210);
    if (ImGui::BeginCombo("##screen", shown.c_str())) {
        screen_size_choices(look, w, h, {c.fit, c.pan});
        ImGui::EndCombo();
    }
    // Call this straight after an item, with the width of the next one: it stays on the row only
    // if that width fits, and otherwise the next item starts a new row. With a right edge at 500,
    // a spacing of 8 and a width of 80 it needs 588, so a limit of 580 wraps.
    const auto wrap = [](float width) {
        const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= limit) ImGui::SameLine();
    };
    constexpr std::uint32_t LOW = 64, HIGH = 8192;
    wrap(80);
    ImGui::SetNextItemWidth(80);
    whole_drag("##w", w, LOW, HIGH, "%u w");
    wrap(80);
    ImGui::SetNextItemWidth(80);
    whole_drag("##h", h, LOW, HIGH, "%u h");
    wrap(50);
    if (plain_button(look, "Swap", true, "Portrait or landscape")) {
        std::swap(w, h);
        fit_view();
    }
    // ImGui drags also accept typed numbers, which can pass the drag's range, so the limits are
    // applied again: a typed 0 becomes 64.
    c.screen = {static_cast<float>(std::clamp(w, LOW, HIGH)), static_cast<float>(std::clamp(h, LOW, HIGH))};
    wrap(100);
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    const std::string zoom = fmt::format("Zoom {:.0f}%", c.shown_zoom * 100.0f);
    ImGui::TextUnformatted(zoom.c_str());
    look.record({"label", "zoom", zoom, std::nullopt, true, {}, false});
    wrap(40);
    if (plain_button(look, "Fit")) fit_view();
    wrap(40);
    if (plain_button(look, "1:1")) {
        c.fit = false;
        c.zoom = 1.0f;
        c.pan = {0.0f, 0.0f};
    }
    wrap(150);
    ImGui::TextUnformatted("|  Snap");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    number_drag("##snap", c.snap, 0.25f, 0.0f, 64.0f, "%.2f u");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Moves and sizes snap to this many units (0 for none; hold Alt to skip)");
    c.snap = std::clamp(c.snap, 0.0f, 64.0f);
    wrap(130);
    const ImU32 colour = c.record_keys ? kro_style::to_im(look.look.theme.error) : ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The leading spaces leave room for the dot, which covers 5 to 15 pixels from the item's left
    // edge. The explicit width is needed because a Selectable otherwise fills the rest of the row.
    // It takes the state by value and only reports the click, so the flag is flipped further down.
    const bool flip = ImGui::Selectable("     Record keys", c.record_keys, 0,
                                        {ImGui::CalcTextSize("     Record keys").x, 0});
    // Popped before the tooltip, which would otherwise take the error colour while recording is
    // on.
    ImGui::PopStyleColor();
    // The rectangle read here is that of the last item submitted, so no other item may come
    // between the Selectable and this.
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddCircleFilled({at.x + 5 + 5, (at.y + ImGui::GetItemRectMax().y) / 2}, 5, colour);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "While on, dragging an element that a value moves (a driver on its position) sets the driver's key at "
            "that value's current value, rather than moving the element itself: set the value on its slider, drag "
            "the element to where it should be then, and the slider shows the motion between the keys.");
    look.record({"toggle", "record keys", "     Record keys", std::nullopt, true,
                 {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, flip});
    if (flip) c.record_keys = !c.record_keys;
}

bool HudEditor::status_row(Context& look) {
    const CanvasState& c = canvas_;
    const auto mono = [&](const std::string& text) { kro_style::label(look, {text, kro_style::MONOSPACE, 0, std::nullopt}); };
    if (c.pointer) {
        const Pair s = c.frame.scale;
        // Units are pixels over the scale on each axis: 450 px at 2.25 is 200 units. A scale of
        // zero shows 0 rather than dividing. The fixed field widths in a monospace font stop the
        // row from shifting as the pointer moves.
        const std::string at = fmt::format("{:7.1f} {:7.1f} px  {:7.1f} {:7.1f} units", (*c.pointer)[0],
                                           (*c.pointer)[1], s[0] != 0 ? (*c.pointer)[0] / s[0] : 0.0f,
                                           s[1] != 0 ? (*c.pointer)[1] / s[1] : 0.0f);
        mono(at);
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
    }
    // Shows the scale across only; under the Stretch rule the scale down can differ.
    mono(fmt::format("canvas {:.0f} x {:.0f} units, {:.3f} px a unit", c.frame.view[0], c.frame.view[1],
                     c.frame.scale[0]));
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    status_line(look, doc_.status);
    return true;
}

void HudEditor::dialogs(Context& look) {
    textures_window(look);
    name_dialog(look);
    if (doc_.unreadable.prompt(look)) doc_.save();
}

// Runs one frame of the dialog. The request is taken out of name_prompt at the start and put back
// at the end while the dialog stays open, so accepting or cancelling ends it simply by not putting
// it back.
void HudEditor::name_dialog(Context& look) {
    if (!doc_.name_prompt) return;
    auto [name, new_scene] = std::move(*doc_.name_prompt);
    doc_.name_prompt.reset();
    // Opened only when it is not already open, since this runs on each frame that the request
    // lasts.
    if (!ImGui::IsPopupOpen("scene name")) ImGui::OpenPopup("scene name");
    bool ok = false, cancel = false, open = true;
    ImGui::SetNextWindowSize({420, 0});
    // When the popup is not drawn, ok and cancel stay false and open stays true, so the request
    // survives to the next frame.
    if (ImGui::BeginPopupModal("scene name", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoTitleBar)) {
        kro_style::label(look, panel_title(new_scene ? "New scene" : "Save as", 20));
        kro_style::label(look, {fmt::format("<name>.ron in {}", doc_.save_target()), kro_style::PROPORTIONAL, 0,
                                std::nullopt});
        // Puts the keyboard in the name field without a click. The test is needed because taking
        // the focus while another item is active would interrupt a press on OK or Cancel.
        if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        text_field(look, "scene name", name, -1);
        const bool valid = scene_name_valid(name);
        // Enter and the button depend on the same validity test, so neither accepts a name that
        // the other refuses.
        ok = plain_button(look, "OK", valid) ||
             (valid && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)));
        ImGui::SameLine();
        cancel = plain_button(look, "Cancel");
        // Escape dismisses the dialog as a click on Cancel would.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) open = false;
        // Has to come before EndPopup, because CloseCurrentPopup acts on the popup being drawn.
        if (ok || cancel || !open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    const std::string trimmed(tx::ascii_trim(name));
    if (ok && new_scene) {
        // A new scene takes the place of the open one and so goes through replace_scene, as Open
        // does; saving under another name keeps the scene and needs no such step.
        replace_scene(trimmed + ".ron", [this, trimmed] { doc_.new_scene(trimmed); });
    } else if (ok) {
        doc_.save_as(trimmed);
    } else if (!cancel && open) {
        doc_.name_prompt = std::pair(trimmed, new_scene);
    }
}

void HudEditor::textures_window(Context& look) {
    // A view of the list, not a copy; without textures the picker gets an empty one. Sizes come
    // through the callback, so a texture is loaded only when its name is asked for.
    const std::span<const std::string> names =
        textures_ ? std::span<const std::string>(textures_->archive_names) : std::span<const std::string>();
    texture_picker(look, doc_, canvas_.frame, names,
                   [&](std::string_view name) { return texture_info(look, name); });
}

// A handle carries no size, so the size is read from the texture that held_ keeps under the same
// handle.
std::optional<TextureInfo> HudEditor::texture_info(Context& look, std::string_view name) {
    const auto id = texture(look, name);
    if (!id) return std::nullopt;
    const auto it = held_.find(*id);
    if (it == held_.end() || !it->second) return std::nullopt;
    return TextureInfo{*id, it->second->width(), it->second->height()};
}

std::optional<GuiTexture> HudEditor::texture(Context& look, std::string_view name) {
    // Leaves before the lookup, so having nowhere to upload to is not remembered as a failure and
    // the name can still load later.
    if (!textures_ || look.textures == nullptr) return std::nullopt;
    // Called only when a picture is first decoded; later requests are answered from the maps in
    // HudTextures. It captures locals by reference, so it must not be kept beyond this call.
    const GuiRegister gui = [&](std::string_view n,
                                const kro_assets::TextureImage& image) -> std::optional<GuiTexture> {
        if (image.levels.empty() || image.width == 0 || image.height == 0) return std::nullopt;
        auto ref = look.textures->upload(n, image.width, image.height, image.levels[0], {});
        if (!ref) return std::nullopt;
        const auto id = static_cast<GuiTexture>(reinterpret_cast<std::uintptr_t>(ref->id()));
        // held_ owns the texture behind the handle. HudTextures remembers the bare handle, so
        // removing an entry here while those maps live would leave them giving out a handle to a
        // released texture.
        held_[id] = std::move(ref);
        return id;
    };
    return textures_->get(gui, name);
}

}  // namespace kro_studio
