#pragma once
// Panels along the window's edges, each a window of the toolkit placed by
// the studio: top and bottom bars sized by their contents, side panels
// resized by dragging their inner edge. Sizes are kept by panel name for
// the life of the window, so the same name in two modes is one panel.

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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
    // Whether a bar of this frame found its contents another height than it
    // was laid out with: the next frame lays it out again, and should come
    // at once.
    bool resized() const { return resized_; }
    void set_size(const std::string& name, float size) { sizes_[name] = size; }

private:
    kro_style::Rect left_;
    std::map<std::string, float> sizes_;
    bool resized_ = false;
};

// A text field over a string: one line, or several with a height; a hint
// shows while it is empty. True in the frame it was edited. Recorded as a
// "field" under its id.
bool text_field(kro_style::Context& look, const char* id, std::string& text, float width = 0, float height = 0,
                const char* hint = nullptr);
// A plain button, greyed and inert when disabled, with an optional hover text.
bool plain_button(kro_style::Context& look, const char* text, bool enabled = true, const char* tip = nullptr);
// A row of items that wraps: called before each item after the first, it
// keeps the item on the line when an item that wide fits in the room left
// there, else the item starts the next line. Every control of the row then
// stays inside its panel however narrow the window.
void row_next(float width);
// The widths row_next takes: a plain button's, a text's, a check box's.
float button_width(const char* text);
float text_width(const char* text);
float check_box_width(const char* text);

// A check box; true when clicked.
bool check_box(kro_style::Context& look, const char* text, bool& value, const char* tip = nullptr);
// A text wrapped at the wrap position pushed, as kro_style shows texts
// (controls escaped, overlong words and lines cut), drawn a line at a time:
// the toolkit draws a wrapped text whole, four vertices a character, and
// more than one draw list indexes aborts the program.
void wrapped_lines(std::string_view text);
// A label in a colour of the style's 8-bit components, wrapped_lines' text.
void coloured_line(kro_style::Context& look, std::string_view text, kro_style::Colour colour);
// What the toolkit's sliders take: bounds that are numbers within half the
// float range, the lower below the upper. Bounds past those limits are
// brought to them; none when a bound is NaN or they do not ascend.
struct SliderBounds {
    float lo = 0;
    float hi = 0;
};
std::optional<SliderBounds> slider_bounds(float lo, float hi);
// The bounds the toolkit's whole-number widgets take: half the int range.
inline constexpr double WHOLE_SLIDER_MIN = INT_MIN / 2;
inline constexpr double WHOLE_SLIDER_MAX = INT_MAX / 2;
// Whole-number bounds for a whole-number slider: both whole and within half
// the int range, the lower below the upper; none otherwise (the caller then
// takes a float slider).
std::optional<std::array<int, 2>> whole_slider_bounds(float lo, float hi);
// A drag by whole numbers, clamped to the bounds, which are held within
// what the toolkit takes; true when the value changed.
bool whole_drag(const char* id, std::uint32_t& v, std::uint32_t lo, std::uint32_t hi, const char* format = "%u");
// The format a slider over the bounds shows v with: format itself when v
// lies within them, else v's own text in that format (taken literally).
std::string shown_format(float v, SliderBounds bounds, const char* format);
// The number widgets of every editor, over values and bounds from files or
// typing. A value outside the bounds shows as it is and is kept until the
// widget moves it; a typed value that is not a finite number is refused;
// bounds a slider cannot take make it a drag without bounds. flags are the
// toolkit's slider flags. True when the value changed.
bool number_slider(const char* id, float& v, float lo, float hi, const char* format = "%.3f", int flags = 0);
// A slider by whole numbers where the bounds allow one, else number_slider.
bool whole_number_slider(const char* id, float& v, float lo, float hi);
// lo < hi clamps to the bounds; otherwise (0, 0 for none) the drag is free.
bool number_drag(const char* id, float& v, float speed, float lo = 0, float hi = 0, const char* format = "%.3f",
                 int flags = 0);

// The colour of a line that says all is well (beside the theme's warning and error).
inline constexpr kro_style::Colour GREEN = kro_style::opaque(134, 201, 127);

}  // namespace kro_studio
