#pragma once
// Small drawing helpers the launcher's pages share.

#include <optional>
#include <string>
#include <string_view>

#include "kro_style/context.hpp"
#include "kro_style/theme.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

// The last item's rectangle, for the context's records.
kro_style::Rect item_rect();

// One line of proportional text, in `colour` when given, at `size` (0: the default).
void line(kro_style::Context& look, std::string text, std::optional<kro_style::Colour> colour = std::nullopt,
          float size = 0.0f);

// The same, wrapped at `width` (in a dialog, the dialog's own width, fixed
// so that its size settles in one frame): texts of any length (paths,
// errors, names) stay inside.
void wrapped_line(kro_style::Context& look, std::string text, float width,
                  std::optional<kro_style::Colour> colour = std::nullopt, float size = 0.0f);

// A label on the line of a framed control beside it (a drop-down): as tall
// as the control, its text centred in that height so that it sits level with
// the control's own text.
void label_beside_control(kro_style::Context& look, const kro_style::RichText& text);

// A button with a plain proportional label.
bool plain_button(kro_style::Context& look, std::string_view text, bool enabled = true, std::string_view id = {});

}  // namespace kro_launcher
