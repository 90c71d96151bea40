#pragma once
// The launcher's card frame around page contents, the Play page's card
// look, gold headings and the version note of a shared collection.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kro_launcher/store/store_records.hpp"
#include "kro_packs/semver.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

// The launcher's own version.
inline constexpr std::string_view LAUNCHER_VERSION = "0.1.4";

struct CardLook {
    float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    std::optional<kro_style::Colour> fill;
    float outline_width = 0;
    kro_style::Colour outline;
    float radius = 6;
    bool gold_line = false;
};
// The gold-line look when the art holds "corner_simple" and "gold_line".
CardLook card_look(const kro_style::Art& art);

namespace detail {
struct CardScope;
CardScope* begin_card(kro_style::Context& context, const kro_style::Art& art);
kro_style::Response end_card(kro_style::Context& context, const kro_style::Art& art, CardScope* scope);
}  // namespace detail

// Draws one card at the next place of the current window's layout around
// contents, which is called once, before show_card returns.
template <typename Contents>
kro_style::Response show_card(kro_style::Context& context, const kro_style::Art& art, Contents&& contents) {
    detail::CardScope* scope = detail::begin_card(context, art);
    std::forward<Contents>(contents)();
    return detail::end_card(context, art, scope);
}

enum class PlayCardLook : std::uint8_t { Dark, Parchment };
// Paints the Play page's card into rect and gives the rectangle left for
// its body; claims no layout space.
kro_style::Rect play_page_card(kro_style::Context& context, const kro_style::Art& art, const kro_style::Rect& rect,
                               std::string_view title, PlayCardLook look);

// A heading in the heading family in the launcher's gold.
kro_style::RichText gold_heading(std::string_view text, float size);

// "Needs another remaster version: NAME (ENGINE), ...." for the listed
// items whose requirement does not admit the launcher's version.
std::optional<std::string> version_requirement_note(const Collection& collection);

}  // namespace kro_launcher
