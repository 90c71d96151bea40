#pragma once
// Colours, the palette, the text styles and the theme values written into
// the GUI toolkit's style.
//
// Colours are kept as the four bytes of a premultiplied-alpha colour; the
// toolkit stores straight alpha, so every colour goes through to_im on its
// way to a draw list or a style slot.

#include <array>
#include <cstdint>
#include <string>

#include <imgui.h>

namespace kro_style {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

constexpr Colour opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
inline constexpr Colour TRANSPARENT{0, 0, 0, 0};
inline constexpr Colour WHITE{255, 255, 255, 255};

// A straight colour premultiplied: each channel round(v x a / 255).
Colour premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// The straight colour of a premultiplied one (channels held to 0..255).
std::array<std::uint8_t, 4> straight(Colour c);
// The toolkit's packed straight colour.
ImU32 to_im(Colour c);
ImVec4 to_im_vec(Colour c);

inline constexpr Colour PARCHMENT = opaque(239, 228, 204);
inline constexpr Colour INK = opaque(21, 16, 11);
inline constexpr Colour UMBER = opaque(31, 24, 18);
inline constexpr Colour GOLD = opaque(212, 166, 74);
inline constexpr Colour PALE_GOLD = opaque(246, 227, 176);
inline constexpr Colour BRONZE = opaque(140, 106, 42);

// Named font families beside the toolkit's two.
inline constexpr const char* PROPORTIONAL = "proportional";
inline constexpr const char* MONOSPACE = "monospace";
inline constexpr const char* HEADING = "heading";
inline constexpr const char* TITLE = "title";

struct TextStyle {
    std::string family;
    float size = 0.0f;
};

enum class TextRole : std::uint8_t { Body = 0, Button = 1, Heading = 2, Small = 3, Monospace = 4 };

// One widget state's look.
struct WidgetLook {
    Colour fill;
    Colour weak_fill;
    float outline_width = 1.0f;
    Colour outline;
};

struct Theme {
    bool compact = false;
    std::array<TextStyle, 5> text;  // by TextRole
    ImVec2 item_spacing;
    ImVec2 button_padding;
    float slider_width = 0.0f;
    ImVec2 check_box{14.0f, 8.0f};  // outer side, inner mark
    Colour text_colour = PARCHMENT;
    Colour window_fill = UMBER;
    Colour panel_fill = INK;
    float window_outline_width = 1.0f;
    Colour window_outline = BRONZE;
    float selection_outline_width = 1.0f;
    Colour selection_outline = PALE_GOLD;
    Colour selection_fill{95, 75, 33, 115};
    Colour link = PALE_GOLD;
    Colour faint_fill{29, 23, 18, 179};
    Colour sunken_fill{14, 10, 7, 255};
    Colour code_fill{14, 10, 7, 255};
    Colour warning{232, 187, 92, 255};
    Colour error{227, 108, 92, 255};
    Colour modal_dim{0, 0, 0, 100};  // painted over the window behind a modal dialog
    float corner_radius = 4.0f;
    WidgetLook noninteractive;
    WidgetLook inactive;
    WidgetLook hovered;
    WidgetLook active;
    WidgetLook open;

    const TextStyle& style(TextRole role) const { return text[static_cast<std::size_t>(role)]; }
};

// The launcher's values, or the studio's with compact.
Theme theme_values(bool compact);

// Writes the theme over the toolkit's dark look.
void apply_theme(const Theme& theme, ImGuiStyle& style);

}  // namespace kro_style
