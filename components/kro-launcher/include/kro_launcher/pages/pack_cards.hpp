#pragma once
// The card bodies of the Packs page and its Store tab: the player's packs in
// their order with their buttons, the problems of the last reading of the
// packs folder, the store's listed packs with their install button, author,
// rating stars and progress, and the buttons of a collection card. They only
// draw and fill the request slots their page acts on after the list.
// Window thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kro_packs/active.hpp>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/store/pack_facts.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

// The change a pack card asks for.
enum class PackAction : std::uint8_t { Off = 0, On = 1, Up = 2, Down = 3, Remove = 4 };
// The row's index in the profile's list and its request; a later card of a
// frame overwrites an earlier one's.
using PackRequest = std::optional<std::pair<std::size_t, PackAction>>;

// "Remove", "Down", "Up" from the right edge of the row.
void pack_row_buttons(kro_style::Context& look, const kro_style::Art& art, PackRequest& request, std::size_t index,
                      std::size_t count);

void packs_empty_card(kro_style::Context& look);
void pack_card_header(kro_style::Context& look, const kro_style::Art& art, const kro_packs::Entry& entry,
                      const kro_packs::InstalledPack* pack, PackRequest& request, std::size_t index,
                      std::size_t count);
void pack_card(kro_style::Context& look, const kro_style::Art& art, const kro_packs::Entry& entry,
               const kro_packs::InstalledPack* pack, PackRequest& request, std::size_t index, std::size_t count,
               const std::map<std::string, std::string>& summaries);

// The problems card: the profile's warnings, the folder's warnings not
// already among them, and the section "Where packs overlap (N)".
void packs_problems_card(kro_style::Context& look, const kro_packs::InstalledPacks& installed,
                         const std::vector<std::string>& profile_warnings, const kro_packs::OverlapList& overlaps);
// The first 200 overlaps, one line each: "KEY: NAME over NAME".
inline constexpr std::size_t OVERLAP_LINES = 200;
std::vector<std::string> overlap_lines(const kro_packs::OverlapList& overlaps,
                                       const std::map<std::string, std::string>& names);
// Per id, the map's text for it, else the id itself.
std::vector<std::string> names_or_ids(const std::vector<std::string>& ids,
                                      const std::map<std::string, std::string>& names);
std::string overlaps_heading(std::size_t count);

// ---- Store -------------------------------------------------------------------

// "No packs in the store yet." or, with a search or a kind chosen, "No packs match.".
std::string store_empty_text(std::string_view search, const std::optional<std::string>& kind);
void store_empty_card(kro_style::Context& look, const PacksState& state);

// The page's action slots of one frame, emptied at its start.
struct RatingRequest {
    std::string pack;
    std::uint64_t listing = 0;
    std::uint8_t stars = 0;
};
struct ReportRequest {
    std::uint64_t listing = 0;
    std::string name;
};
struct StoreSlots {
    std::optional<Listed> install;
    std::optional<std::string> profile;
    std::optional<RatingRequest> rating;
    std::optional<ReportRequest> report;
};

// What a listing card is given besides the listing.
struct ListingView {
    ListingState state;
    bool installing = false;  // an install job is present
    bool signed_in = false;
    bool account_busy = false;
    bool installed = false;  // a pack of the listing's id is installed
    const Progress* progress = nullptr;  // the install of this listing, while it runs
    std::uint8_t my_stars = 0;
};

// The install button's label and whether it takes clicks.
std::pair<std::string, bool> install_button_face(const ListingState& state, bool installing);

struct StarClick {
    bool clicked = false;
    std::uint8_t stars = 0;
};
// A text in the link colour that takes clicks, with a hover text.
bool link_button(kro_style::Context& look, std::string_view text, const char* tip, std::string_view id);

StarClick star_rating(kro_style::Context& look, std::string_view id, std::uint8_t stars, bool enabled);

void listing_card(kro_style::Context& look, const kro_style::Art& art, const Listed& listed, const ListingView& view,
                  StoreSlots& slots);

// "No collections match." with a search, else "No collections in the store yet.".
std::string no_collections_text(std::string_view search);

// A label on a filled background, padded by the spaces in its text.
void tag(kro_style::Context& look, std::string_view text, kro_style::Colour fg, kro_style::Colour bg);

// ---- Collections and shared packs ----------------------------------------------

// "1 pack" or "N packs", "  ·  updated " and the date.
std::string collection_facts(const CollectionSummary& c);

// What the collection cards of one frame asked for.
struct CollectionSlots {
    std::optional<std::string> install;
    std::optional<std::string> profile;
    std::optional<std::pair<std::string, std::string>> report;  // id, name
    std::optional<std::string> toggle;
    std::optional<std::pair<std::string, std::string>> remove;  // id, name
};

// A collection's card: its name and " Incomplete " tag with the buttons
// from the right edge leftwards ("Install collection", "Report" for
// another player's while signed in, "Show packs" or "Hide packs", "Remove
// from the store" for one's own), the author line, the description and,
// while shown, its packs.
void collection_card(App& app, kro_style::Context& look, const CollectionSummary& c, bool mine,
                     CollectionSlots& slots);
// Carries out the requests after the list.
void collection_requests(App& app, const WakerHandle& waker, const CollectionSlots& slots);

// A pack a profile shares: its first line, "VERSION  ·  RATING  ·  INSTALLS"
// and its description.
std::string shared_pack_facts(const Listed& listed);
void shared_pack_card(kro_style::Context& look, const Listed& listed);

}  // namespace kro_launcher
