#pragma once
// The borderless window's surroundings: the backdrop behind everything, the
// caption plate behind the window buttons, and the gold frame with its
// resize grips over everything.

#include <optional>
#include <vector>

#include "kro_style/host.hpp"
#include "kro_style/paint.hpp"

namespace kro_launcher {

void paint_backdrop(kro_style::Context& context, const kro_style::Art& art);

// The plate's curved left edge, flattened with a tolerance of 0.3.
std::vector<ImVec2> caption_edge(const kro_style::Rect& title_bar);
void caption_plate(kro_style::Painter p, const kro_style::Rect& title_bar);

struct Grip {
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    kro_style::ResizeDirection direction = kro_style::ResizeDirection::North;
    friend bool operator==(const Grip&, const Grip&) = default;
};
// The resize grip under the pointer (none when maximised or outside).
std::optional<Grip> resize_grip(const kro_style::Rect& screen, std::optional<ImVec2> pointer, bool maximised);

// Paints the frame on its own layer and asks the host to start a resize
// when the primary button goes down on a grip.
void window_frame_layer(kro_style::Context& context, const kro_style::Art& art, kro_style::HostFrame& frame);

}  // namespace kro_launcher
