/*
 * Divides a window area into docked panels and wraps the ImGui widgets drawn in them. Each frame
 * runs begin(), then panel() for every strip, then central() for what is left; the strips are cut
 * from the shared rectangle left_, so the order of calls decides the layout. Sizes live by panel
 * name in sizes_ and carry measured heights and drags over to the next frame. Text fields,
 * buttons, check boxes and coloured lines also record themselves in the style context. The number
 * widgets edit a copy and write the caller's value only after the toolkit reports an edit.
 */
#include "kro_studio/panels.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "kro_os/print.hpp"
#include "kro_style/paint.hpp"

namespace kro_studio {

using kro_style::Rect;

namespace {

// The toolkit may neither move, resize nor remember these windows, because panel() and central()
// set their place and size every frame.
constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;
// Thickness in pixels of the strip that is dragged to resize a panel; it lies inside the panel,
// over its contents.
constexpr float GRIP = 6.0f;
// A bar's height before its contents were measured once.
constexpr float FIRST_BAR = 40.0f;

}  // namespace

// Has to run before the frame's first panel(), which would otherwise cut from what the last frame
// left over.
void Panels::begin(Rect area) {
    left_ = area;
    resized_ = false;
}

// Gives 0 for a name that has no stored size yet.
float Panels::size(const std::string& name) const {
    const auto it = sizes_.find(name);
    return it == sizes_.end() ? 0.0f : it->second;
}

// Takes a strip off one edge of left_ and returns it. In an area of 1000 by 600 at the origin, a
// Top panel of 40 leaves y from 40 to 600, so a Left panel called next is 560 high; called first,
// it would be 600 high.
Rect Panels::panel(const PanelSpec& layout, const std::function<void()>& contents) {
    const bool horizontal = layout.edge == Edge::Top || layout.edge == Edge::Bottom;
    const float room = horizontal ? left_.height() : left_.width();
    float size = sizes_.contains(layout.name) ? sizes_[layout.name] : (layout.default_size > 0 ? layout.default_size : FIRST_BAR);
    // The bounds stay in order, as std::clamp requires, even when the room is below the minimum:
    // with room 50 and minimum 80 they are 50 and 80, and a stored 120 becomes 80.
    size = std::clamp(size, std::min(layout.min_size, room), std::max(room, layout.min_size));
    Rect r = left_;
    // The panel's inner edge and the matching edge of left_ get the same coordinate, so neighbours
    // neither overlap nor leave a gap.
    switch (layout.edge) {
    case Edge::Top: r.max.y = r.min.y + size; left_.min.y = r.max.y; break;
    case Edge::Bottom: r.min.y = r.max.y - size; left_.max.y = r.min.y; break;
    case Edge::Left: r.max.x = r.min.x + size; left_.min.x = r.max.x; break;
    case Edge::Right: r.min.x = r.max.x - size; left_.max.x = r.min.x; break;
    }
    ImGui::SetNextWindowPos(r.min);
    ImGui::SetNextWindowSize(r.size());
    // Counts the style variables only; the one colour pushed with them is popped whenever this is
    // above zero.
    int pushed = 0;
    if (layout.bar_frame) {
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(31 / 255.0f, 24 / 255.0f, 18 / 255.0f, 1.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 6));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        pushed = 3;
    }
    ImGui::Begin(layout.name.c_str(), nullptr, PANEL_FLAGS);
    contents();
    // The cursor stands one item spacing below the last item, so that is taken off and the bottom
    // padding added: cursor 40, spacing 4 and padding 6 give 42. This has to come before the grip,
    // which moves the cursor.
    if (layout.default_size <= 0 && horizontal) {
        // Bars take their contents' height from the next frame on.
        const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
        const float next = std::max(used, layout.min_size);
        // This frame was laid out with the old height, which the flag makes known; the half pixel
        // keeps rounding from setting it.
        if (std::abs(next - size) > 0.5f) resized_ = true;
        sizes_[layout.name] = next;
    }
    if (layout.resizable) {
        // The grip sits on the edge that faces the remaining area, such as the right edge of a
        // Left panel.
        const ImVec2 at = layout.edge == Edge::Left    ? ImVec2(r.max.x - GRIP, r.min.y)
                          : layout.edge == Edge::Right ? ImVec2(r.min.x, r.min.y)
                          : layout.edge == Edge::Top   ? ImVec2(r.min.x, r.max.y - GRIP)
                                                     : ImVec2(r.min.x, r.min.y);
        // The toolkit refuses an empty item: a window squeezed to nothing keeps a 1 px grip.
        const ImVec2 grip = horizontal ? ImVec2(std::max(r.width(), 1.0f), GRIP) : ImVec2(GRIP, std::max(r.height(), 1.0f));
        ImGui::SetCursorScreenPos(at);
        ImGui::InvisibleButton("##resize", grip);
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
        float s = size;
        if (ImGui::IsItemActive()) {
            const ImVec2 d = ImGui::GetIO().MouseDelta;
            // Moving away from the docked edge makes the panel larger: 5 px to the right adds 5 to
            // a Left panel and takes 5 from a Right one.
            s += layout.edge == Edge::Left ? d.x : layout.edge == Edge::Right ? -d.x : layout.edge == Edge::Top ? d.y : -d.y;
        }
        // Takes effect on the next frame. Only the minimum is held here; the clamp at the top of
        // panel() then limits the size to the room.
        sizes_[layout.name] = std::max(s, layout.min_size);
    } else if (layout.default_size > 0) {
        sizes_[layout.name] = size;
    }
    ImGui::End();
    if (pushed > 0) {
        ImGui::PopStyleVar(pushed);
        ImGui::PopStyleColor();
    }
    return r;
}

// Fills what the panels left over, so it belongs after them; left_ itself is not reduced. Without
// fill the window draws no background of its own.
Rect Panels::central(const std::string& name, const std::function<void()>& contents, bool fill) {
    const Rect r = left_;
    ImGui::SetNextWindowPos(r.min);
    ImGui::SetNextWindowSize(r.size());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin(name.c_str(), nullptr, PANEL_FLAGS | (fill ? 0 : ImGuiWindowFlags_NoBackground));
    contents();
    ImGui::End();
    ImGui::PopStyleVar();
    return r;
}

namespace {

// ImGui calls this when the text needs another length. Resizing may move the string's storage, so
// Buf must be pointed at the new data before the toolkit writes on.
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

// Reads the toolkit's last item, so it has to follow the widget it is meant for before another
// item is submitted.
kro_style::Rect last_item() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

}  // namespace

// Edits the string in place. A positive height selects the multi-line field, and the hint is then
// not shown; a width of 0 leaves the toolkit's own. The id keeps the inner "##field" widgets
// apart.
bool text_field(kro_style::Context& look, const char* id, std::string& text, float width, float height,
                const char* hint) {
    ImGui::PushID(id);
    if (width != 0) ImGui::SetNextItemWidth(width);
    bool edited = false;
    // The callback keeps the string's size in step with the toolkit's buffer.
    text.reserve(text.size() + 1);
    // The buffer size is the capacity plus one, for the terminating null that a std::string keeps
    // beyond its capacity.
    if (height > 0) {
        edited = ImGui::InputTextMultiline("##field", text.data(), text.capacity() + 1, {width, height},
                                           ImGuiInputTextFlags_CallbackResize, grow_string, &text);
    } else if (hint != nullptr) {
        edited = ImGui::InputTextWithHint("##field", hint, text.data(), text.capacity() + 1,
                                          ImGuiInputTextFlags_CallbackResize, grow_string, &text);
    } else {
        edited = ImGui::InputText("##field", text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                  grow_string, &text);
    }
    ImGui::PopID();
    look.record({"field", id, text, std::nullopt, true, last_item(), edited});
    return edited;
}

// The printed label is also the ImGui id, so equal labels in one window need a PushID around them.
// The tip shows on a disabled button too.
bool plain_button(kro_style::Context& look, const char* text, bool enabled, const char* tip) {
    ImGui::BeginDisabled(!enabled);
    // A label may name a pack or a file: one printed line of it.
    const bool clicked = ImGui::Button(kro_os::print::line(text).c_str()) && enabled;
    ImGui::EndDisabled();
    if (tip != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
    look.record({"button", text, text, std::nullopt, enabled, last_item(), clicked});
    return clicked;
}

// Called between two items, with the width of the coming one. If the last item ends at 180, the
// spacing is 8 and the width 100, the next ends at 288 and stays on the row when the limit is 300;
// otherwise it starts a new line.
void row_next(float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= limit) ImGui::SameLine();
}

// The last argument of CalcTextSize leaves out what follows "##", as the button itself does.
float button_width(const char* text) { return ImGui::CalcTextSize(text, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2; }

float text_width(const char* text) { return ImGui::CalcTextSize(text, nullptr, true).x; }

float check_box_width(const char* text) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(text, nullptr, true).x;
}

bool check_box(kro_style::Context& look, const char* text, bool& value, const char* tip) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
    if (ImGui::CalcTextSize(text).x + box <= ImGui::GetContentRegionAvail().x) {
        const bool clicked = ImGui::Checkbox(text, &value);
        if (tip != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        look.record({"check", text, text, std::nullopt, true, last_item(), clicked});
        return clicked;
    }
    // A label wider than the room wraps beside the box, and a click on it
    // ticks the box too.
    ImGui::PushID(text);
    // The group makes box and label one item, so the rectangle recorded after EndGroup covers
    // both.
    ImGui::BeginGroup();
    bool clicked = ImGui::Checkbox("##box", &value);
    // Read before the label is submitted, since the label then becomes the last item.
    bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    ImGui::PushTextWrapPos(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    hovered = hovered || ImGui::IsItemHovered();
    // The label is plain text that does not toggle anything by itself, so its click is applied by
    // hand.
    if (ImGui::IsItemClicked()) {
        value = !value;
        clicked = true;
    }
    ImGui::EndGroup();
    ImGui::PopID();
    if (tip != nullptr && hovered) ImGui::SetTooltip("%s", tip);
    look.record({"check", text, text, std::nullopt, true, last_item(), clicked});
    return clicked;
}

// Submits one item per line, grouped so that last_item() covers them all. "a\n" gives "a" and an
// empty line. Wrapping comes from the wrap position the caller has pushed.
void wrapped_lines(std::string_view text) {
    const std::string shown = kro_style::shown_text(text);
    const std::string_view all = shown;
    ImGui::BeginGroup();
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        ImGui::TextUnformatted(all.data() + start, all.data() + end);
        if (end == all.size()) break;
        start = end + 1;
    }
    ImGui::EndGroup();
}

void coloured_line(kro_style::Context& look, std::string_view text, kro_style::Colour c) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.r, c.g, c.b, c.a));
    ImGui::PushTextWrapPos(0);
    wrapped_lines(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    look.record({"label", std::string(text), std::string(text), c, true, last_item(), false});
}

// Half of FLT_MAX on either side keeps hi - lo finite, so infinite bounds become usable ones. NaN,
// equal or reversed bounds give nothing.
std::optional<SliderBounds> slider_bounds(float lo, float hi) {
    constexpr float LIMIT = FLT_MAX / 2.0f;
    if (std::isnan(lo) || std::isnan(hi)) return std::nullopt;
    lo = std::clamp(lo, -LIMIT, LIMIT);
    hi = std::clamp(hi, -LIMIT, LIMIT);
    if (!(lo < hi)) return std::nullopt;
    return SliderBounds{lo, hi};
}

std::optional<std::array<int, 2>> whole_slider_bounds(float lo, float hi) {
    // Compared as doubles: INT_MAX / 2 as a float rounds up to 2^30, one past it.
    const double low = lo, high = hi;
    // Written as a negated test so that a NaN bound fails it. Both ends must be whole: 0 to 10
    // passes, 0.5 to 10 does not.
    if (!(low >= WHOLE_SLIDER_MIN && high <= WHOLE_SLIDER_MAX && low < high) || std::round(low) != low ||
        std::round(high) != high)
        return std::nullopt;
    return std::array<int, 2>{static_cast<int>(low), static_cast<int>(high)};
}

bool whole_drag(const char* id, std::uint32_t& v, std::uint32_t lo, std::uint32_t hi, const char* format) {
    // The drag's bounds held where a whole-number widget takes them.
    constexpr auto TOP = static_cast<std::uint32_t>(WHOLE_SLIDER_MAX);
    hi = std::min(hi, TOP);
    // Keeps the bounds in order for the clamp below: 10 and 5 become 5 and 5.
    lo = std::min(lo, hi);
    std::uint32_t x = v;
    if (!ImGui::DragScalar(id, ImGuiDataType_U32, &x, 0.25f, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp))
        return false;
    x = std::clamp(x, lo, hi);
    const bool changed = x != v;
    v = x;
    return changed;
}

namespace {

// The widget's text for a value it cannot show itself: the value in the
// format, as a literal (a "%" doubled).
std::string literal_format(float v, const char* format) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, static_cast<double>(v));
    std::string out;
    // A value of 150 in the format "%.0f%%" prints as "150%" and is returned as "150%%", which the
    // toolkit shows as "150%" again.
    for (const char* c = buf; *c != '\0'; ++c) {
        out += *c;
        if (*c == '%') out += '%';
    }
    return out;
}

}  // namespace

// With bounds 0 to 100 and "%.1f", a value of 150 gives the fixed text "150.0", though the
// slider's own copy is held at 100. NaN fails both comparisons and is printed as a literal as
// well.
std::string shown_format(float v, SliderBounds bounds, const char* format) {
    if (v >= bounds.lo && v <= bounds.hi) return format;
    return literal_format(v, format);
}

// Without usable bounds it passes 0 and 0, which ImGui takes as no limit. A result that is not
// finite is dropped and v keeps its value.
bool number_drag(const char* id, float& v, float speed, float lo, float hi, const char* format, int flags) {
    const auto b = lo < hi ? slider_bounds(lo, hi) : std::nullopt;
    float x = v;
    if (b) flags |= ImGuiSliderFlags_AlwaysClamp;
    if (!ImGui::DragFloat(id, &x, speed, b ? b->lo : 0.0f, b ? b->hi : 0.0f, format, flags)) return false;
    if (!std::isfinite(x)) return false;
    if (b) x = std::clamp(x, b->lo, b->hi);
    const bool changed = x != v;
    v = x;
    return changed;
}

// Slides a clamped copy, so showing a value outside the bounds does not change it; only an edit
// does. Bounds that no slider can use fall back to an unlimited drag.
bool number_slider(const char* id, float& v, float lo, float hi, const char* format, int flags) {
    const auto b = slider_bounds(lo, hi);
    if (!b) return number_drag(id, v, 0.1f, 0.0f, 0.0f, format, flags);
    float x = std::isnan(v) ? b->lo : std::clamp(v, b->lo, b->hi);
    const std::string text = shown_format(v, *b, format);
    if (!ImGui::SliderFloat(id, &x, b->lo, b->hi, text.c_str(), flags)) return false;
    if (!std::isfinite(x)) return false;
    x = std::clamp(x, b->lo, b->hi);
    const bool changed = x != v;
    v = x;
    return changed;
}

bool whole_number_slider(const char* id, float& v, float lo, float hi) {
    const auto b = whole_slider_bounds(lo, hi);
    if (!b) return number_slider(id, v, lo, hi, "%.6g");
    const float in = std::isnan(v) ? lo : std::clamp(v, lo, hi);
    int whole = static_cast<int>(std::lround(in));
    // The integer slider cannot show a fraction: 2.5 rounds to 3, which differs from v, so the
    // literal "2.5" is shown until the slider is moved.
    const std::string text = static_cast<float>(whole) == v ? std::string("%d") : literal_format(v, "%.6g");
    if (!ImGui::SliderInt(id, &whole, (*b)[0], (*b)[1], text.c_str())) return false;
    const float x = static_cast<float>(std::clamp(whole, (*b)[0], (*b)[1]));
    const bool changed = x != v;
    v = x;
    return changed;
}

}  // namespace kro_studio
