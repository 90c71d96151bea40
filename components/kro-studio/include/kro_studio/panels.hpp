#pragma once
// Panels along the window's edges, each a window of the toolkit placed by
// the studio: top and bottom bars sized by their contents, side panels
// resized by dragging their inner edge. Sizes are kept by panel name for
// the life of the window, so the same name in two modes is one panel.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kro_style/context.hpp"
#include "kro_style/theme.hpp"

namespace kro_studio {

enum class Edge : std::uint8_t { Top, Bottom, Left, Right };

struct PanelSpec {
    std::string name;
    Edge edge = Edge::Top;
    bool resizable = false;
    float default_size = 0;  // 0: its contents' size (bars)
    float min_size = 20;
    bool bar_frame = false;  // the header and status bars' fill and margins
};

class Panels {
public:
    // Starts a frame's layout over the whole display.
    void begin(kro_style::Rect area);
    // Lays one panel out at its edge of what is left and runs contents in it.
    kro_style::Rect panel(const PanelSpec& layout, const std::function<void()>& contents);
    // What is left, for the central area.
    kro_style::Rect central(const std::string& name, const std::function<void()>& contents, bool fill = false);
    kro_style::Rect remaining() const { return left_; }

    float size(const std::string& name) const;
    void set_size(const std::string& name, float size) { sizes_[name] = size; }

private:
    kro_style::Rect left_;
    std::map<std::string, float> sizes_;
};

// A text field over a string: one line, or several with a height; a hint
// shows while it is empty. True in the frame it was edited. Recorded as a
// "field" under its id.
bool text_field(kro_style::Context& look, const char* id, std::string& text, float width = 0, float height = 0,
                const char* hint = nullptr);
// A plain button, greyed and inert when disabled, with an optional hover text.
bool plain_button(kro_style::Context& look, const char* text, bool enabled = true, const char* tip = nullptr);
// A check box; true when clicked.
bool check_box(kro_style::Context& look, const char* text, bool& value, const char* tip = nullptr);
// A label in a colour of the style's 8-bit components.
void coloured_line(kro_style::Context& look, std::string_view text, kro_style::Colour colour);
// The colour of a line that says all is well (beside the theme's warning and error).
inline constexpr kro_style::Colour GREEN = kro_style::opaque(134, 201, 127);

}  // namespace kro_studio
