/*
 * Draws the looks mode with ImGui: a transport row, the stadium list, the settings and the preview
 * picture. The widgets write straight into the LooksEditor they are given, and the preview, drawn
 * last, renders what they left in it. A frame begins with load_pending and begin_frame and ends
 * with record_edits, so changes made in between can become undo steps. The helpers that draw an
 * item add its tooltip and record it directly afterwards, as both refer to ImGui's latest item.
 */
#include "kro_studio/looks_mode.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include "kro_os/print.hpp"
#include "kro_render/handle.hpp"
#include "kro_render/textures.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

namespace {

using kro_render::remaster::Colour;
using kro_style::Context;
using kro_style::Rect;

// Each row's label takes this same space, so the controls line up in a column.
constexpr float LABEL_WIDTH = 110.0f;
constexpr float LABEL_HEIGHT = 18.0f;
// Points a wheel notch scrolls.
constexpr float WHEEL_POINTS = 50.0f;

ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

void hover_text(const char* text) {
    // Disabled items still explain themselves. The text goes through "%s", so a percent sign in it
    // is printed, not taken as a format.
    if (text != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A button of the mode, recorded for tests; false while disabled.
bool button(Context& look, const char* text, bool enabled, const char* tip, bool small = false) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = small ? ImGui::SmallButton(text) : ImGui::Button(text);
    ImGui::EndDisabled();
    hover_text(tip);
    look.record({"button", text, text, std::nullopt, enabled,
                 {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
    return clicked;
}

// A selectable button bound to one value.
template <class T>
void choice(Context& look, const char* text, T& bound, T value, const char* tip) {
    const bool on = bound == value;
    // The size is given because a Selectable fills the row by default, leaving no room for the
    // next one on the line.
    if (ImGui::Selectable(text, on, 0, ImGui::CalcTextSize(text))) bound = value;
    hover_text(tip);
    look.record({on ? "selected" : "choice", text, text, std::nullopt, true,
                 {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
}

void separator() {
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
}

void row_label(const char* text, const char* help) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The Dummy reserves a fixed box whatever the text's length and is the item the tooltip
    // belongs to; the text itself is only painted over it.
    ImGui::Dummy({LABEL_WIDTH, LABEL_HEIGHT});
    ImGui::GetWindowDrawList()->AddText({at.x, at.y + 1}, ImGui::GetColorU32(ImGuiCol_Text), text);
    hover_text(help);
    ImGui::SameLine();
}

void record_slider(Context& look, const char* group, const char* label) {
    // The group is part of the id because labels repeat: Sun and Ambient occlusion both have a
    // Strength.
    const std::string id = fmt::format("{}/{}", group, label);
    look.record({"slider", id, label, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
}

bool reset_button(Context& look, bool enabled) { return button(look, "Reset", enabled, "Back to the default", true); }

// The room a row's Reset button takes at its end.
float reset_room() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::CalcTextSize("Reset").x + style.FramePadding.x * 2 + style.ItemSpacing.x;
}

// The width of each of n fields that share what is left of the row.
float shared_width(int n, float also) {
    // Each field is charged one gap: 300 points left, 50 for Reset and 8 of spacing give three
    // fields (300 - 50 - 24) / 3, about 75 points each. The caller's also is room for other items
    // on the line. Below the floor of 24 the row may run past the panel's edge.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float room = ImGui::GetContentRegionAvail().x - reset_room() - also - spacing * static_cast<float>(n);
    return std::max(24.0f, room / static_cast<float>(n));
}

// A number row: a value outside the slider's range shows as read and is
// kept until the slider moves.
void number_row(Context& look, const LookRow& row, float& field, float reset) {
    // The field's address is the id, so rows that share the names "##v" and Reset stay apart.
    ImGui::PushID(&field);
    row_label(row.label, row.help);
    ImGui::SetNextItemWidth(shared_width(1, 0.0f));
    number_slider("##v", field, row.lo, row.hi, "%.4g");
    hover_text(row.help);
    record_slider(look, row.group, row.label);
    ImGui::SameLine();
    if (reset_button(look, field != reset)) field = reset;
    ImGui::PopID();
}

void colour_row(Context& look, const LookRow& row, Colour& field, const Colour& reset) {
    ImGui::PushID(&field);
    row_label(row.label, row.help);
    // ColorEdit3 works on a copy that is stored only when it reports an edit, so just showing a
    // colour cannot alter it.
    Colour shown = field;
    if (ImGui::ColorEdit3("##c", shown.data(),
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_Float |
                              ImGuiColorEditFlags_HDR | ImGuiColorEditFlags_NoAlpha))
        field = shown;
    hover_text(row.help);
    ImGui::SameLine();
    const float drag = shared_width(3, 0.0f);
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetNextItemWidth(drag);
        number_drag("##d", field[i], 0.005f, 0.0f, 2.25f, "%.3g");
        ImGui::PopID();
    }
    ImGui::SameLine();
    if (reset_button(look, field != reset)) field = reset;
    ImGui::PopID();
}

void channels_row(Context& look, const LookRow& row, Colour& field, float reset) {
    ImGui::PushID(&field);
    row_label(row.label, row.help);
    const float mean = (field[0] + field[1] + field[2]) / 3.0f;
    float m = mean;
    ImGui::SetNextItemWidth(shared_width(1, 0.0f));
    // Applied only when the slider moves, so a mean outside the row's range is left as read.
    if (number_slider("##mean", m, row.lo, row.hi, "%.3g")) set_channel_mean(field, m);
    hover_text("All three channels");
    record_slider(look, row.group, row.label);
    ImGui::SameLine();
    const Colour to = {reset, reset, reset};
    if (reset_button(look, field != to)) field = to;
    ImGui::Dummy({114.0f, 0.0f});
    ImGui::SameLine();
    static constexpr const char* NAMES[] = {"R", "G", "B"};
    const float letters = (ImGui::CalcTextSize("R").x + ImGui::GetStyle().ItemSpacing.x) * 3;
    // shared_width always sets room aside for Reset, which this line lacks: taking reset_room off
    // the letters' width gives that room back to the fields.
    const float drag = shared_width(3, letters - reset_room());
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::TextUnformatted(NAMES[i]);
        ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetNextItemWidth(drag);
        number_drag("##d", field[i], 0.002f, row.lo, row.hi, "%.3g");
        ImGui::PopID();
    }
    ImGui::PopID();
}

bool group(Context& look, const char* title, bool open_at_first) {
    // The flag counts only the first time the header appears; after that ImGui remembers what the
    // user did. Callers skip the group's rows while it is closed.
    const bool open = ImGui::CollapsingHeader(title, open_at_first ? ImGuiTreeNodeFlags_DefaultOpen : 0);
    look.record({"group", title, title, std::nullopt, open, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
    return open;
}

std::string path_text(const std::optional<fs::path>& path) {
    if (!path) return "No pack is on to save into: turn one on, or make one, in the Packs mode";
    return path->string();
}

bool is_file(const std::optional<fs::path>& path) {
    std::error_code ec;
    return path && fs::is_regular_file(*path, ec);
}

// Builds a complete new target before it replaces e.target, since the old one is still needed to
// hand over its registered view. The caller must have checked e.gpu and its device. preview_area
// calls this when there is no target or the pixel size changes.
void make_target(LooksEditor& e, std::uint32_t w, std::uint32_t h) {
    const kro_render::Gpu& gpu = *e.gpu->gpu;
    PreviewTarget t;
    t.width = w;
    t.height = h;
    // The format is the one the builder gives the preview; WebGPU demands that a pipeline and the
    // attachment it draws to agree on it. TextureBinding lets the gui sample the picture.
    t.colour = kro_render::texture_2d(
        gpu.device(), "look preview", PREVIEW_FORMAT, {w, h, 1},
        WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc);
    t.view = kro_render::TextureView(wgpuTextureCreateView(t.colour.get(), nullptr));
    t.depth = kro_render::depth_view(gpu.device(), w, h);
    if (e.gpu->gui != nullptr) {
        // The same identity for the window's life: the new picture replaces the old.
        if (e.target && e.target->shown && e.gpu->gui->replace_view(e.target->shown->id(), t.view.get()))
            t.shown = std::move(e.target->shown);
        else
            t.shown = e.gpu->gui->register_view(t.view.get(), w, h, true);
    }
    e.target = std::move(t);
}

}  // namespace

// Adds one offset to all channels, which keeps their differences: {0.9, 1.0, 1.1} with a mean of
// 1.2 becomes {1.1, 1.2, 1.3}. Nothing is clamped, so a channel may pass the row's limits.
void set_channel_mean(Colour& channels, float mean) {
    const float d = mean - (channels[0] + channels[1] + channels[2]) / 3.0f;
    for (float& c : channels) c += d;
}

// Comparing flips the choice: with Remastered chosen, holding the button shows Original, and with
// Original chosen it shows Remastered.
bool remastered_shown(PreviewLook base, bool comparing) { return (base == PreviewLook::Remastered) != comparing; }

// Rounds to whole pixels and holds each side between 16 and 16384: 400.3 points at a scale of 2
// give 801, an empty area gives 16. The test comes before the cast, so a negative or NaN size also
// ends as 16 instead of an undefined conversion.
std::array<std::uint32_t, 2> preview_pixels(float width, float height, float pixels_per_point) {
    const auto side = [&](float points) {
        const float px = std::round(points * pixels_per_point);
        return px >= 16.0f ? static_cast<std::uint32_t>(std::min(px, 16384.0f)) : 16u;
    };
    return {side(width), side(height)};
}

void stadium_list(LooksEditor& e, Context& look) {
    kro_style::label(look, panel_title("Stadiums", 20));
    kro_style::label(look, {"Bold: has a look file", kro_style::PROPORTIONAL, 0, std::nullopt});
    ImGui::BeginChild("stadium rows");
    const std::vector<std::string> names = e.stadiums;
    for (const std::string& name : names) {
        // Looked up on disk for every row in every frame, so a file just saved or removed shows at
        // once.
        const bool strong = is_file(find_look_file(name, e.places));
        const bool selected = name == e.stadium;
        ImGui::PushID(name.c_str());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool clicked = ImGui::Selectable("##row", selected);
        const ImU32 ink = strong ? kro_style::to_im(kro_style::PALE_GOLD) : ImGui::GetColorU32(ImGuiCol_Text);
        const ImVec2 text_at{at.x + 2.0f, at.y};
        // A stadium's name is a folder's: one printed line of it.
        const std::string shown = kro_os::print::line(name);
        ImGui::GetWindowDrawList()->AddText(text_at, ink, shown.c_str());
        // Bold is the same text painted again one point to the right.
        if (strong) ImGui::GetWindowDrawList()->AddText({text_at.x + 1.0f, text_at.y}, ink, shown.c_str());
        look.record({strong ? "strong row" : "row", name, name, std::nullopt, selected,
                     {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
        ImGui::PopID();
        // choose_stadium may save first and may refuse to switch, so the selected row follows
        // e.stadium, not the click.
        if (clicked) e.choose_stadium(name);
    }
    ImGui::EndChild();
}

void settings_panel(LooksEditor& e, Context& look) {
    using kro_render::remaster::Settings;
    // Defaults for the Reset buttons; s refers to the look being edited, so each row changes it in
    // place and the preview draws it in the same frame. scene_radius and ao_samples belong to the
    // look file but have no row here.
    const Settings d;
    Settings& s = e.look;
    kro_style::label(look, panel_title(e.stadium + (e.is_dirty() ? " *" : ""), 20));
    kro_style::label(look, {path_text(find_look_file(e.stadium, e.places)), kro_style::PROPORTIONAL, 0, std::nullopt});

    if (group(look, "Grade", true)) {
        number_row(look, {"Grade", "Exposure", "The picture's brightness before tone mapping", 0, 4}, s.exposure,
                   d.exposure);
        number_row(look, {"Grade", "Temperature", "Warmer above 0, cooler below", -1, 1}, s.temperature,
                   d.temperature);
        colour_row(look, {"Grade", "Tint", "A colour filter over the whole picture (white: none)"}, s.tint, d.tint);
        number_row(look, {"Grade", "Saturation", "0 grey, 1 as it is", 0, 2}, s.saturation, d.saturation);
        number_row(look, {"Grade", "Contrast", "About mid grey; 1 as it is", 0.5f, 2}, s.contrast, d.contrast);
        channels_row(look, {"Grade", "Lift", "Raises (or lowers) the shadows", -0.2f, 0.2f}, s.lift, 0.0f);
        channels_row(look, {"Grade", "Gamma", "Bends the middle tones: above 1 brighter", 0.5f, 2}, s.gamma, 1.0f);
        channels_row(look, {"Grade", "Gain", "Scales the highlights", 0.5f, 1.5f}, s.gain, 1.0f);
        number_row(look, {"Grade", "Vignette", "How much the corners darken", 0, 1}, s.vignette, d.vignette);
    }
    // Every setting here but shadow_distance, and all four under Baked light, is one that
    // lighting_differs compares: changing it leads to a new bake.
    if (group(look, "Sun", true)) {
        number_row(look, {"Sun", "Strength", "Times the stadium's own sun (lights.cli)", 0, 4}, s.sun, d.sun);
        colour_row(look, {"Sun", "Tint", "Times the sun's colour"}, s.sun_tint, d.sun_tint);
        number_row(look, {"Sun", "Turn", "Degrees round the sky from the stadium's sun", -180, 180}, s.sun_turn,
                   d.sun_turn);
        number_row(look, {"Sun", "Raise", "Degrees up from the stadium's sun", -60, 60}, s.sun_raise, d.sun_raise);
        number_row(look, {"Sun", "Shadow strength", "1: no sunlight in the shade", 0, 1}, s.shadow_strength,
                   d.shadow_strength);
        number_row(look, {"Sun", "Shadow reach", "How far from the eye shadows are drawn", 50, 1000},
                   s.shadow_distance, d.shadow_distance);
    }
    if (group(look, "Baked light", true)) {
        number_row(look, {"Baked light", "Baked", "The stadium's vertex colours (the original's baked light)", 0, 2},
                   s.baked, d.baked);
        number_row(look, {"Baked light", "Sun on stadium", "The sun's light on the stadium", 0, 2}, s.baked_sun,
                   d.baked_sun);
        number_row(look, {"Baked light", "Lightmaps", "1 the original's lightmaps, 0 none", 0, 1}, s.lightmaps,
                   d.lightmaps);
        number_row(look, {"Baked light", "Sky", "The sky's brightness", 0, 3}, s.sky_gain, d.sky_gain);
    }
    if (group(look, "Characters", false)) {
        number_row(look, {"Characters", "Probes", "The light probes' light (0: the ambient below instead)", 0, 3},
                   s.probes, d.probes);
        colour_row(look, {"Characters", "Ambient above", "Without probes: the light from above"}, s.sky, d.sky);
        colour_row(look, {"Characters", "Ambient below", "Without probes: the light from below"}, s.ground, d.ground);
        number_row(look, {"Characters", "Fill", "The stadium's fill light (lights.cli)", 0, 2}, s.fill, d.fill);
    }
    if (group(look, "Fog", true)) {
        number_row(look, {"Fog", "Density", "At the base height, per unit", 0, 0.01f}, s.fog_density, d.fog_density);
        number_row(look, {"Fog", "Falloff", "How fast it thins upwards", 0, 0.1f}, s.fog_falloff, d.fog_falloff);
        number_row(look, {"Fog", "Base height", "Where it is thickest", -50, 100}, s.fog_base, d.fog_base);
        number_row(look, {"Fog", "Most", "The most fog in the way", 0, 1}, s.fog_max, d.fog_max);
        number_row(look, {"Fog", "Start", "How far from the eye it starts", 0, 300}, s.fog_start, d.fog_start);
        colour_row(look, {"Fog", "Colour", "Its own colour"}, s.fog_colour, d.fog_colour);
        number_row(look, {"Fog", "From the sky", "How much of its colour is the sky's", 0, 1}, s.fog_sky, d.fog_sky);
    }
    if (group(look, "Ambient occlusion", false)) {
        number_row(look, {"Ambient occlusion", "Strength", "0 off", 0, 2}, s.ao_strength, d.ao_strength);
        number_row(look, {"Ambient occlusion", "Radius", "Its reach in world units", 0.1f, 10}, s.ao_radius,
                   d.ao_radius);
    }
}

void transport_row(LooksEditor& e, Context& look) {
    const bool playing = e.preview && e.preview->playing;
    if (button(look, playing ? "Pause" : "Play", true, nullptr) && e.preview) e.preview->playing = !e.preview->playing;
    separator();
    ImGui::TextUnformatted("Camera");
    ImGui::SameLine();
    choice(look, "Match", e.camera, PreviewCamera::Match, "The match's own camera");
    ImGui::SameLine();
    choice(look, "Free", e.camera, PreviewCamera::Free, "Drag to turn round, right-drag to move, scroll to come closer");
    separator();
    choice(look, "Remastered", e.base_look, PreviewLook::Remastered, nullptr);
    ImGui::SameLine();
    choice(look, "Original", e.base_look, PreviewLook::Original, "The original's look, for comparison");
    ImGui::SameLine();
    button(look, "Hold to compare", true, "The other look while held");
    // Must directly follow the button, as it asks about the latest item. It is set afresh each
    // frame, so the comparison ends on release.
    e.comparing = ImGui::IsItemActive();
    separator();
    if (button(look, "Save", e.is_dirty(), "Ctrl+S")) e.save();
    ImGui::SameLine();
    if (button(look, "Revert", e.is_dirty(), "Back to the file's")) e.look = e.saved;
    ImGui::SameLine();
    if (button(look, "Defaults", true, "Every setting at its default")) {
        // The view is kept: it picks what the preview shows and is not part of the look file.
        // record_edits sees the rest as one change, so undo can take it back.
        const LookView view = e.look.view;
        e.look = LookSettings{};
        e.look.view = view;
    }
    separator();
    ImGui::TextUnformatted("Show");
    ImGui::SameLine();
    choice(look, "Picture", e.look.view, LookView::Picture, nullptr);
    ImGui::SameLine();
    choice(look, "AO", e.look.view, LookView::Ao, nullptr);
    ImGui::SameLine();
    choice(look, "Indirect", e.look.view, LookView::Share, nullptr);
}

void preview_area(LooksEditor& e, Context& look, const Rect& area) {
    const ImGuiIO& io = ImGui::GetIO();
    auto [w, h] = preview_pixels(area.width(), area.height(), io.DisplayFramebufferScale.x);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::SetCursorScreenPos(area.min);
    // An invisible button takes the mouse for all three buttons, so a drag goes on when the
    // pointer leaves the area. ImGui refuses a size of zero, hence the minimum of 1.
    ImGui::InvisibleButton("##preview", {std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    look.record({"preview", "preview", e.status, std::nullopt, e.preview != nullptr, area, false});

    // Without a picture the status text stands in its place, centred; this is where loading
    // messages and build errors appear.
    if (!e.gpu || e.gpu->gpu == nullptr || !e.preview) {
        dl->AddRectFilled(area.min, area.max, kro_style::to_im(look.look.theme.sunken_fill));
        ImFont* font = ImGui::GetFont();
        const ImVec2 size = font->CalcTextSizeA(18.0f, FLT_MAX, 0.0f, e.status.c_str());
        const ImVec2 c = area.centre();
        dl->AddText(font, 18.0f, {c.x - size.x / 2, c.y - size.y / 2}, rgb(160, 160, 160), e.status.c_str());
    } else {
        const kro_render::Gpu& gpu = *e.gpu->gpu;
        const std::uint32_t side = kro_render::device_limits(gpu.device()).max_side;
        // preview_pixels allows up to 16384, which may be more than the device can make.
        w = std::min(w, side);
        h = std::min(h, side);
        if (!e.target || e.target->width != w || e.target->height != h) make_target(e, w, h);
        const auto now = e.now();
        e.preview->advance(std::chrono::duration<double>(now - e.last_frame).count());
        e.last_frame = now;
        kro_render::Renderer& r = *e.preview->renderer;
        // Handed over every frame, so settings that need no bake show at once.
        r.settings = e.look;
        const bool remastered = remastered_shown(e.base_look, e.comparing);
        r.look = remastered ? kro_render::Look::Remastered : kro_render::Look::Original;
        // A change made with a button held opens a gesture at the frame's end.
        const bool gesture = e.gesture_open || (e.look != e.before && ImGui::IsAnyMouseDown());
        // A bake waits until a drag is over. On release gesture_open is still set while this runs;
        // record_edits clears it at the frame's end and the next frame bakes. While Original is
        // shown applied stays behind, and the bake follows once Remastered is back.
        if (remastered && (!e.applied || lighting_differs(*e.applied, e.look)) && !gesture) {
            e.preview->bake_lighting(gpu);
            e.applied = e.look;
        }
        e.preview->draw(gpu, e.target->view.get(), e.target->depth.get(), w, h,
                        e.camera == PreviewCamera::Free ? std::optional<FreeCamera>(e.free_camera) : std::nullopt);
        if (e.target->shown) dl->AddImage(e.target->shown->id(), area.min, area.max, {0, 0}, {1, 1});
    }

    // Handled after drawing, so a camera move shows in the next frame. Dragging needs the press to
    // have begun on the preview; the wheel needs only the pointer over it.
    if (e.camera != PreviewCamera::Free) return;
    if (active && ImGui::IsMouseDown(ImGuiMouseButton_Left)) e.free_camera.turn(io.MouseDelta.x, io.MouseDelta.y);
    if (active && (ImGui::IsMouseDown(ImGuiMouseButton_Right) || ImGui::IsMouseDown(ImGuiMouseButton_Middle)))
        e.free_camera.move(io.MouseDelta.x, io.MouseDelta.y);
    if (hovered && io.MouseWheel != 0.0f) e.free_camera.zoom(io.MouseWheel * WHEEL_POINTS);
}

void looks_mode(LooksEditor& e, Context& look, Panels& panels) {
    e.load_pending();
    e.begin_frame();
    panels.panel({"looks transport", Edge::Top, false, 0, 20, false}, [&] { transport_row(e, look); });
    panels.panel({"looks stadiums", Edge::Left, true, 180, 96, false}, [&] { stadium_list(e, look); });
    panels.panel({"looks settings", Edge::Right, true, 360, 96, false}, [&] {
        ImGui::BeginChild("settings scroll");
        settings_panel(e, look);
        ImGui::EndChild();
    });
    // Comes after the panels because it takes the space they leave and draws the look as they have
    // just changed it.
    panels.central("looks preview", [&] { preview_area(e, look, panels.remaining()); }, true);
    e.record_edits(ImGui::IsAnyMouseDown());
    // Always asks for another frame: play, the two-step load and a bake put off by a drag all rely
    // on it.
    e.frame_requested = true;
}

}  // namespace kro_studio
