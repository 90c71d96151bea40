#pragma once
// The launcher's buttons and drop-down: button descriptions in the look
// (gold, with art icons, plain with an icon), the large action button of
// the cards and the drop-down with art arrows. Every widget is added
// through here, so tests can record what a page shows.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_style/paint.hpp"

namespace kro_style {

// Text in a family and size; no colour means the theme's text colour.
struct RichText {
    std::string text;
    std::string family = PROPORTIONAL;
    float size = 0.0f;  // 0: the body size
    std::optional<Colour> colour;
};

// What one frame's widget did.
struct Response {
    bool clicked = false;
    bool hovered = false;
    bool held = false;
    bool focused = false;
    Rect rect;
};

struct Button {
    RichText label;
    std::optional<Colour> fill;  // the same in every state; none: the theme's state fills
    std::optional<float> radius;  // none: the theme's
    const Texture* image = nullptr;
    float image_side = 0.0f;
    Colour image_tint = WHITE;
    float min_width = 0.0f;
    float min_height = 0.0f;
};

Button gold_button(std::string_view text, float size);
Button art_button(const Art& art, std::string_view name, std::string_view text, float size);
Button icon_button(const Context& context, const Art& art, std::string_view icon, std::string_view label);

// Adds the button to the current window. Its identifier is the label text
// unless id is given.
Response add_button(Context& context, const Button& button, bool enabled = true, const char* tooltip = nullptr,
                    std::string_view id = {});
Response icon_button_tip(Context& context, const Art& art, std::string_view icon, std::string_view label,
                         std::string_view tooltip, bool enabled);

// A text label in rich text.
void label(Context& context, const RichText& text);

// The text broken into lines no wider than width where it can be (at spaces;
// a word wider than the line alone is broken between characters), the line
// breaks it has kept.
std::vector<std::string> wrap_lines(const Context& context, std::string_view text, const TextStyle& font,
                                    float width);
// A label wrapped at width (the space left on the row when width is 0),
// each line centred in that width when centred is set.
void wrapped_text(Context& context, const RichText& text, float width = 0.0f, bool centred = false);
// The width add_button gives the button.
float button_width(const Context& context, const Button& button);

// The drop-down: art arrows when the atlas holds "icon_up" and "icon_down".
struct Combo {
    std::string id;
    std::string preview;
    float width = 0.0f;  // 0: the theme's slider width
};
bool combo_uses_art(const Art& art);
// Like the toolkit's BeginCombo; when it returns true the caller lists the
// choices and calls end_combo.
bool begin_combo(Context& context, const Art& art, const Combo& combo);
void end_combo();
void combo_arrow(Painter p, const Art& art, const Rect& arrow_area, bool open);

Response action_button(Context& context, const Art& art, std::string_view text, float width, float height, bool blue,
                       float size, bool show_icon, bool enabled);

// The colours of the action button in one state.
struct ActionLook {
    Colour top;
    Colour bottom;
    Colour outline;
    Colour label;
    bool glow = false;
};
ActionLook action_look(bool blue, bool enabled, bool held, bool hovered_or_focused);

}  // namespace kro_style
