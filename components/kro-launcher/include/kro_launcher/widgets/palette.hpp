#pragma once
// The launcher pages' colours beside kro-style's palette (PARCHMENT, INK,
// GOLD, PALE_GOLD, BRONZE). AMBER and RED are the theme's warning and error
// colours.

#include <kro_style/theme.hpp>

namespace kro_launcher {

inline constexpr kro_style::Colour MUTED = kro_style::opaque(168, 154, 130);  // hints, secondary lines
inline constexpr kro_style::Colour GREEN = kro_style::opaque(134, 201, 127);
inline constexpr kro_style::Colour AMBER = kro_style::opaque(232, 187, 92);
inline constexpr kro_style::Colour RED = kro_style::opaque(227, 108, 92);
// Ink on the parchment cards: text, secondary text, rules.
inline constexpr kro_style::Colour DARK_INK = kro_style::opaque(46, 36, 24);
inline constexpr kro_style::Colour MUTED_INK = kro_style::opaque(107, 90, 68);
inline constexpr kro_style::Colour RULE_INK = kro_style::opaque(114, 96, 79);

}  // namespace kro_launcher
