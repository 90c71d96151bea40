/*
 * Draws the store page afresh each frame, as either the pack list or the collection list,
 * whichever store_view in PacksState selects. Both lists work alike: the first visit starts a
 * load, the search bar may ask for a new one, and then come messages, cards and a button for more.
 * What the cards ask for is gathered in a slots struct and carried out after the loop, so those
 * actions can't disturb the list being walked. Search texts and choices live in PacksState, so
 * they outlast the frame and a switch to the other list.
 */
#include "kro_launcher/pages/store_page.hpp"

#include "kro_launcher/widgets/choice_lists.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cstdlib>

#include <fmt/format.h>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/pages/pack_cards.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {


// A selectable label of rich text; true when clicked.
bool selectable(Context& look, std::string_view text, bool selected, float size, std::string_view id) {
    // ImGui takes a widget's identity from its whole label but shows only the part before ##. The
    // text is part of that identity, so "Packs" and "Collections" can share one id and still be
    // told apart.
    const std::string ident = fmt::format("{}##{}", text, id);
    // ImGui draws the label itself in this pushed colour. The pop has to follow on the way out, or
    // the colour would spread to later widgets.
    ImGui::PushStyleColor(ImGuiCol_Text, to_im(selected ? PALE_GOLD : GOLD));
    // Zero or less means the theme's body size. The layout below only measures the text, to give
    // the clickable area its size.
    if (size <= 0.0f) size = look.look.theme.style(TextRole::Body).size;
    const LaidText laid = layout_text(look, text, {PROPORTIONAL, size}, PALE_GOLD, 0.0f);
    const bool clicked = ImGui::Selectable(ident.c_str(), selected, 0, laid.size);
    ImGui::PopStyleColor();
    look.record({selected ? "selected" : "selectable", std::string(text), std::string(text), std::nullopt, true,
                 item_rect(), clicked});
    return clicked;
}

// A search field; true when Enter ended the edit in this frame.
bool search_field(Context& look, std::string& text, const char* id, const char* hint) {
    ImGui::SetNextItemWidth(320);
    ImGui::InputTextWithHint(id, hint, &text);
    // The field also deactivates when the user clicks elsewhere or tabs away, so the key test is
    // what singles out Enter; false ignores key repeats. IsItemDeactivated speaks of the last
    // item, so nothing may be drawn between the field and this line.
    const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    look.record({"field", id, text, std::nullopt, true, item_rect(), entered});
    return entered;
}

bool search_button(Context& look, const Art& art, std::string_view id) {
    // Both search bars use the same icon and label, so the caller's id keeps the two buttons
    // distinct.
    return add_button(look, icon_button(look, art, "icon_refresh", "Search"), true, nullptr, id).clicked;
}

void spinner(Context& look) {
    ImGui::SameLine();
    line(look, "...", MUTED);
}

void packs_list(App& app, PageFrame& frame) {
    Context& look = frame.look;
    PacksState& state = app.packs;
    // This function runs every frame, so the flag has to be set along with the first load;
    // otherwise each frame would ask for another.
    if (!state.store_started) {
        state.store_started = true;
        state.load_listings(frame.waker, false);
    }
    // The search bar raises this flag and doesn't lower it, so it must start false in each frame.
    // A new search passes false to load_listings, where the More button below passes true.
    bool search_now = false;
    pack_search_bar_ui(state, search_now, app.art, look);
    if (search_now) state.load_listings(frame.waker, false);
    line(look,
         "Every pack here was reviewed. It downloads from its author's own link, and installs only if the file is "
         "exactly the one reviewed.",
         MUTED);
    if (state.message.text) line(look, *state.message.text, state.message.ok ? GREEN : RED);
    if (state.listings_error) line(look, *state.listings_error, AMBER);
    ImGui::Dummy({0, 8});
    // An empty list means "nothing found" only when no load is running and none has failed, so the
    // empty card waits for both.
    if (!state.listings_job && !state.listings_error && state.listings.empty())
        show_card(look, app.art, [&] { store_empty_card(look, state); });
    // Empty when LAUNCHER_VERSION can't be parsed. Each listing then gets the NeedsEngine state
    // with its own engine text, since there is nothing to compare it with.
    const auto own = SemVer::parse(LAUNCHER_VERSION);
    const bool installing = state.install_job.has_value();
    const bool signed_in = app.session.has_value();
    const bool busy = store_requests_busy(app);
    StoreSlots slots;
    for (const Listed& listed : state.listings) {
        ListingView view;
        std::optional<std::string> version;
        // Installed packs and ratings are looked up by the pack's id, while the running install
        // and the listing message are matched by the listing number. The two keys aren't
        // interchangeable.
        if (const auto it = state.installed.packs.find(listed.id); it != state.installed.packs.end())
            version = it->second.pack.version;
        view.state = own ? listing_state(listed, version, *own) : ListingState{NeedsEngine{listed.engine}};
        view.installing = installing;
        view.signed_in = signed_in;
        view.account_busy = busy;
        view.installed = version.has_value();
        // The card borrows the progress for this frame only; install_job stays its owner. Testing
        // installing first keeps install_job from being read when it is unset.
        if (installing && state.installing_listing == listed.listing) view.progress = state.install_job->progress.get();
        if (const auto r = app.my_ratings.find(listed.id); r != app.my_ratings.end()) view.my_stars = r->second;
        show_card(look, app.art, [&] { listing_card(look, app.art, listed, view, slots); });
        if (state.listing_message && state.listing_message->first == listed.listing && state.listing_message->second.text) {
            const Message& m = state.listing_message->second;
            wrapped_line(look, *m.text, ImGui::GetContentRegionAvail().x, m.ok ? GREEN : RED);
        }
        ImGui::Dummy({0, 6});
    }
    // One set of slots serves all the cards, and the requests are carried out here, once the loop
    // no longer holds references into state.listings.
    if (slots.install) app.install_from_store(frame.waker, *slots.install);
    if (slots.profile) app.open_profile(frame.waker, *slots.profile);
    // A rating needs a session. The earlier message is cleared first, so an old result isn't shown
    // as the answer to the new rating.
    if (slots.rating && app.session) {
        app.review_message.text.reset();
        app.rate(frame.waker, slots.rating->listing, slots.rating->pack, slots.rating->stars);
    }
    if (slots.report) app.open_report("listing", std::to_string(slots.report->listing), slots.report->name);
    if (app.review_message.text) line(look, *app.review_message.text, app.review_message.ok ? GREEN : RED);
    // The button disappears while a load is running, so the same further page can't be asked for
    // twice.
    if (state.more_listings && !state.listings_job && plain_button(look, "More", true, "More##packs"))
        state.load_listings(frame.waker, true);
    if (std::getenv("KRO_STORE_URL") != nullptr) line(look, fmt::format("Store: {}", store_base_url()), MUTED);
}

void collections_list(App& app, PageFrame& frame) {
    Context& look = frame.look;
    PacksState& state = app.packs;
    // A flag of its own, apart from store_started, so collections are first loaded when their list
    // is opened and not with the packs.
    if (!state.collections_started) {
        state.collections_started = true;
        app.load_collections(frame.waker, false);
    }
    bool search_now = false;
    collection_search_bar_ui(state, search_now, app.art, look);
    if (search_now) app.load_collections(frame.waker, false);
    line(look,
         "A collection is packs chosen and ordered to work together. Installing one gets every pack in it, each "
         "checked like any store pack, and puts them in its order; your own order is kept to go back to.",
         MUTED);
    if (state.message.text) line(look, *state.message.text, state.message.ok ? GREEN : RED);
    if (state.collections_error) line(look, *state.collections_error, AMBER);
    ImGui::Dummy({0, 8});
    if (!state.collections_job && !state.collections_error && state.collections.empty())
        show_card(look, app.art, [&] {
            // An item of no height but full width, which stretches the card even when its text is
            // short.
            ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
            line(look, no_collections_text(state.collection_search), MUTED);
        });
    // Stays empty when signed out, which makes mine false for every card below.
    std::optional<std::string> account;
    if (app.session) account = app.session->account.id;
    CollectionSlots slots;
    // A copy, because collection_card is given the whole app and might change state.collections
    // while this loop is still using its elements.
    const std::vector<CollectionSummary> shown = state.collections;
    for (const CollectionSummary& c : shown) {
        const bool mine = account && *account == c.author.id;
        show_card(look, app.art, [&] { collection_card(app, look, c, mine, slots); });
        ImGui::Dummy({0, 6});
    }
    collection_requests(app, frame.waker, slots);
    if (state.more_collections && !state.collections_job && plain_button(look, "More", true, "More##collections"))
        app.load_collections(frame.waker, true);
}

}  // namespace

// Only the two exact words are shown as they are; an unset or different kind reads "All kinds".
// The view may point into the argument, so it mustn't outlive it; the search bar copies it into a
// string at once.
std::string_view kind_label(const std::optional<std::string>& kind) {
    if (kind && (*kind == "Visual" || *kind == "Gameplay")) return *kind;
    return "All kinds";
}

// False stands for packs and true for collections. store_page draws this switch before it picks
// the list, so a click already changes the list in the same frame.
void store_view_switch_ui(PacksState& state, Context& look) {
    if (selectable(look, "Packs", !state.store_view, 16, "store view")) state.store_view = false;
    ImGui::SameLine(0, 12);
    if (selectable(look, "Collections", state.store_view, 16, "store view")) state.store_view = true;
}

void pack_search_bar_ui(PacksState& state, bool& search_now, const Art& art, Context& look) {
    if (search_field(look, state.store_search, "##store search", "Search packs, authors")) search_now = true;
    ImGui::SameLine(0, 8);
    label_beside_control(look, {"Kind", PROPORTIONAL});
    ImGui::SameLine();
    // The choices are drawn, and end_combo called, only when begin_combo returns true, the same
    // pairing ImGui asks of its own BeginCombo and EndCombo.
    if (begin_combo(look, art, {"##store kind", std::string(kind_label(state.pack_kind)), 140})) {
        kind_list(look, search_now, state.pack_kind);
        end_combo();
    }
    ImGui::SameLine();
    label_beside_control(look, {"Order", PROPORTIONAL});
    ImGui::SameLine();
    if (begin_combo(look, art, {"##store sort", std::string(sort_label(state.pack_sort)), 160})) {
        sort_list(look, search_now, state.pack_sort);
        end_combo();
    }
    ImGui::SameLine();
    if (search_button(look, art, "Search##packs")) search_now = true;
    if (state.listings_job) spinner(look);
}

void collection_search_bar_ui(PacksState& state, bool& search_now, const Art& art, Context& look) {
    if (search_field(look, state.collection_search, "##collection search", "Search collections, makers"))
        search_now = true;
    ImGui::SameLine();
    // The label has to be drawn whatever the current order, so the call stands before the flag
    // test. That test drops a click on the order already in use, which would only repeat the same
    // search.
    if (selectable(look, "Newest", !state.collection_by_name, 0.0f, "collection order") && state.collection_by_name) {
        state.collection_by_name = false;
        search_now = true;
    }
    ImGui::SameLine();
    if (selectable(look, "By name", state.collection_by_name, 0.0f, "collection order") && !state.collection_by_name) {
        state.collection_by_name = true;
        search_now = true;
    }
    ImGui::SameLine();
    if (search_button(look, art, "Search##collections")) search_now = true;
    if (state.collections_job) spinner(look);
}

// Gathers the account and review requests that make the cards' account_busy true. Report and
// submit jobs count only while their form is open; installs and list loads aren't counted, so
// browsing doesn't mark the account as busy.
bool store_requests_busy(const App& app) {
    return app.my_ratings_job || app.my_submissions_job || app.rating_job || app.review_queue_job ||
           app.open_reports_job || app.review_download_job || app.review_decision_job ||
           (app.report_form && app.report_job) || (app.submit_form && app.submit_job);
}

void store_page(App& app, PageFrame& frame) {
    store_view_switch_ui(app.packs, frame.look);
    if (!app.packs.store_view)
        packs_list(app, frame);
    else
        collections_list(app, frame);
}

}  // namespace kro_launcher
