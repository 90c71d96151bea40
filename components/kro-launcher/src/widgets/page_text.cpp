#include "kro_launcher/widgets/page_text.hpp"

#include <imgui.h>

#include "kro_style/widgets.hpp"

namespace kro_launcher {

using namespace kro_style;

Rect item_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

void line(Context& look, std::string text, std::optional<Colour> colour, float size) {
    label(look, {std::move(text), PROPORTIONAL, size, colour});
}

bool plain_button(Context& look, std::string_view text, bool enabled, std::string_view id) {
    Button b;
    b.label = {std::string(text), PROPORTIONAL, 0.0f, std::nullopt};
    return add_button(look, b, enabled, nullptr, id).clicked;
}

}  // namespace kro_launcher
