/*
 * Small text and button helpers that fill in the launcher's usual font family and pass the rest to
 * the kro_style widgets. label_beside_control is the exception: it lays out and paints its own
 * text, so that a label lines up with a button or field on the same row.
 */
#include "kro_launcher/widgets/page_text.hpp"

#include <imgui.h>

#include <algorithm>

#include "kro_style/paint.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

using namespace kro_style;

Rect item_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

void line(Context& look, std::string text, std::optional<Colour> colour, float size) {
    label(look, {std::move(text), PROPORTIONAL, size, colour});
}

void wrapped_line(Context& look, std::string text, float width, std::optional<Colour> colour, float size) {
    wrapped_text(look, {std::move(text), PROPORTIONAL, size, colour}, std::max(width, 1.0f));
}

void label_beside_control(Context& look, const RichText& text) {
    const Colour colour = text.colour.value_or(look.look.theme.text_colour);
    const float size = text.size > 0.0f ? text.size : look.look.theme.style(TextRole::Body).size;
    const LaidText laid = layout_text(look, text.text, {text.family, size}, colour, 0.0f);
    // With a frame 24 high and text 16 high the text is drawn 4 lower, centred; taller text sets
    // the height itself.
    const float height = std::max(ImGui::GetFrameHeight(), laid.size.y);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({laid.size.x, height});
    const ImVec2 text_at{at.x, at.y + (height - laid.size.y) / 2};
    // Text scrolled out of view is not painted, but it keeps its space and is still recorded
    // below.
    if (ImGui::IsItemVisible()) laid.paint({ImGui::GetWindowDrawList(), &look}, text_at);
    look.record({"label", text.text, text.text, colour, true, {text_at, {text_at.x + laid.size.x, text_at.y + laid.size.y}},
                 false});
}

bool plain_button(Context& look, std::string_view text, bool enabled, std::string_view id) {
    Button b;
    b.label = {std::string(text), PROPORTIONAL, 0.0f, std::nullopt};
    return add_button(look, b, enabled, nullptr, id).clicked;
}

}  // namespace kro_launcher
