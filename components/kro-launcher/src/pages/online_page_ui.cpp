// The Online page's drawing: the host and join cards, the game card and the
// help card. The cards fill per-frame requests that the page carries out
// after drawing them.

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>
#include <kro_formats/util.hpp>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/widgets/choice_lists.hpp"
#include "kro_launcher/pages/online_page.hpp"
#include "kro_launcher/pages/online_page_logic.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/pages/pages.hpp"
#include "kro_launcher/widgets/release_notes_view.hpp"
#include "kro_style/frames.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

// Filled by a click in the host or join card and carried out by online_page_ui once both are
// drawn. The arguments are built at the click, so they hold the choices as they stood then.
struct OnlineRequest {
    bool hosting = false;
    std::vector<std::string> args;
};

void text(Context& look, const std::string& t, Colour colour) { label(look, {t, PROPORTIONAL, 0.0f, colour}); }

void note(Context& look, const std::string& t) {
    wrapped_label(look, "note", t, PROPORTIONAL, look.look.theme.style(TextRole::Body).size, MUTED);
}

// Without a round trip the icon is the "No answer" one, so callers can pass an empty optional as
// it is.
void connection_icon(Context& look, const Art& art, std::optional<std::chrono::nanoseconds> round_trip) {
    const ConnectionIcon icon = connection_icon_for(round_trip);
    // Reserves a 24 by 24 item in the layout. item_rect and IsItemHovered both speak of the last
    // item, so no other item may come between this line and the hover test.
    ImGui::Dummy({24, 24});
    const Rect r = item_rect();
    paint_icon(Painter{ImGui::GetWindowDrawList(), &look}, art, icon.art, r, icon.colour);
    // The text goes through "%s" because SetTooltip takes a format string, and a percent sign in
    // the text would otherwise be read as one.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", icon.hover.c_str());
    look.record({"icon", std::string(icon.art), icon.hover, icon.colour, true, r, false});
}

// Shows name(word) but leaves the raw word in place for list to change, so choices keep the short
// words that the game's arguments use. The id has to be unique on the page: the host and join
// cards both edit choices.team, and only "host team" and "join team" tell their combos apart.
void labelled_combo(Context& look, const Art& art, std::string_view id, std::string_view label_text,
                    std::string& word, bool (*list)(Context&, std::string&), std::string (*name)(std::string_view)) {
    label_beside_control(look, {std::string(label_text), PROPORTIONAL, 0.0f, look.look.theme.text_colour});
    ImGui::SameLine();
    // end_combo belongs inside the test, since it may only follow a begin_combo that returned
    // true.
    if (begin_combo(look, art, {fmt::format("##{}", id), name(word), 180})) {
        list(look, word);
        end_combo();
    }
}

void host_card(Context& look, const Art& art, Choices& choices, bool may_start, std::optional<OnlineRequest>& request) {
    // An item of no height but the full width stretches the card to the width available; the other
    // cards open the same way.
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    label(look, gold_heading("Host a match", 23));
    note(look, "You play the first team and choose the stadium; your friend joins your address.");
    labelled_combo(look, art, "host team", "Your team", choices.team, team_list, team_display_name);
    ImGui::SameLine(0, 12);
    labelled_combo(look, art, "host stadium", "Stadium", choices.stadium, stadium_list, stadium_display_name);
    ImGui::SameLine(0, 12);
    label_beside_control(look, {"Port", PROPORTIONAL, 0.0f, look.look.theme.text_colour});
    ImGui::SameLine();
    // DragInt edits an int, so the port goes through a local copy and is written back only on a
    // change. AlwaysClamp holds typed values to the range as well as dragged ones, and the clamp
    // before the cast keeps the narrowing within 16 bits.
    int port = choices.port;
    ImGui::SetNextItemWidth(90);
    if (ImGui::DragInt("##port", &port, 1.0f, 1024, 65535, "%d", ImGuiSliderFlags_AlwaysClamp))
        choices.port = static_cast<std::uint16_t>(std::clamp(port, 1024, 65535));
    look.record({"field", "port", std::to_string(choices.port), std::nullopt, true, item_rect(), false});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The UDP port the game listens on (20030 unless you change it)");
    ImGui::Dummy({0, 4});
    // Comes after the fields, so a change made in this frame is already in the arguments.
    if (add_button(look, gold_button("Host", 20), may_start).clicked) request = OnlineRequest{true, host_args(choices)};
}

// Join depends on may_start, while Check needs only an address and no check under way, so a host
// can be asked even while a game is open. The team chosen here is the same field as in the host
// card, and changing one changes both.
void join_card(Context& look, const Art& art, Choices& choices, bool may_start, std::optional<OnlineRequest>& request,
               bool checking, std::optional<std::string>& check_request,
               const std::optional<std::vector<StatusLine>>& check_lines,
               std::optional<std::chrono::nanoseconds> check_round_trip) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    label(look, gold_heading("Join a match", 23));
    note(look, "The host's address, as their Online page shows it (add :PORT if they changed it).");
    label_beside_control(look, {"The host's address", PROPORTIONAL, 0.0f, look.look.theme.text_colour});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(320);
    ImGui::InputTextWithHint("##host address", "192.168.1.20 or 203.0.113.7:20030", &choices.address);
    look.record({"field", "host address", choices.address, std::nullopt, true, item_rect(), false});
    ImGui::SameLine(0, 12);
    labelled_combo(look, art, "join team", "Your team", choices.team, team_list, team_display_name);
    note(look, "If the host plays the same team, you get the other team they chose for you.");
    ImGui::Dummy({0, 4});
    // Buttons are judged by the trimmed address, so a field holding only spaces leaves both off.
    // The field itself keeps what was typed, and join_args trims it again.
    const std::string address(kro_formats::trim_space(choices.address));
    if (add_button(look, gold_button("Join", 20), may_start && !address.empty()).clicked)
        request = OnlineRequest{false, join_args(choices)};
    ImGui::SameLine(0, 8);
    if (checking) {
        // A disabled button takes the place of Check while the job runs, which keeps a second
        // probe from being started over the first.
        add_button(look, Button{{"Checking..."}}, false);
    } else if (add_button(look, Button{{"Check"}}, !address.empty(),
                          "Ask the address whether a host is waiting there, without joining")
                   .clicked) {
        check_request = address;
    }
    if (check_lines) {
        for (std::size_t i = 0; i < check_lines->size(); ++i) {
            // The icon belongs to the first line, the verdict; further lines are remarks and get
            // none.
            if (i == 0) {
                connection_icon(look, art, check_round_trip);
                ImGui::SameLine();
            }
            text(look, (*check_lines)[i].text, (*check_lines)[i].colour);
        }
    }
}

// role: 1 hosting, 0 joining, 2 the last game.
void game_card(Context& look, const Art& art, std::string_view heading, const std::vector<StatusLine>& lines,
               const std::vector<std::string>& output, int role, std::string& let_in,
               std::optional<std::string>& let_in_request, const std::optional<std::string>& let_in_error,
               bool& stop) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    label(look, gold_heading(heading, 23));
    // Read from the raw output rather than from lines, which hold finished sentences. For the last
    // game output is empty, but its lines get no icon anyway.
    const auto round_trip = log_round_trip(output);
    for (const StatusLine& line : lines) {
        if (role != 2 && line.text.starts_with("Playing:")) {
            connection_icon(look, art, round_trip);
            ImGui::SameLine();
        }
        text(look, line.text, line.colour);
    }
    if (role != 2) {
        // Once the players have found each other, the addresses and the let-in field have done
        // their work and are hidden. The test reads the log's keywords, so it does not depend on
        // how the status lines are worded.
        const bool connected = std::ranges::any_of(
            output, [](const std::string& l) { return l.starts_with("joined") || l.starts_with("connected"); });
        const auto rows = online_addresses(output, role == 1);
        if (!rows.empty() && !connected) {
            ImGui::Dummy({0, 4});
            for (const AddressEntry& row : rows) {
                // Every row has a button labelled "Copy", and ImGui tells widgets apart by label;
                // the pushed id makes each button its own.
                ImGui::PushID(row.address.c_str());
                text(look, row.kind + ":", MUTED);
                ImGui::SameLine();
                text(look, row.address, PALE_GOLD);
                ImGui::SameLine();
                if (ImGui::SmallButton("Copy")) ImGui::SetClipboardText(row.address.c_str());
                ImGui::PopID();
            }
        }
        if (role == 1 && !connected) {
            ImGui::Dummy({0, 4});
            label_beside_control(look, {"Let a player in", PROPORTIONAL, 0.0f, look.look.theme.text_colour});
            ImGui::SameLine();
            ImGui::SetNextItemWidth(240);
            ImGui::InputTextWithHint("##let in", "the address their page shows", &let_in);
            ImGui::SameLine();
            const std::string address(kro_formats::trim_space(let_in));
            // Only records the wish. The page calls online_punch after the card is drawn, because
            // that call changes the error text this card holds by reference.
            if (add_button(look, Button{{"Let in"}}, !address.empty()).clicked) let_in_request = address;
            if (let_in_error) text(look, *let_in_error, RED);
        }
    }
    ImGui::Dummy({0, 4});
    stop = add_button(look, Button{{"Stop"}}, true, "Close the game").clicked;
}

void help_card(App& app, Context& look, const WakerHandle& waker) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    label(look, gold_heading("Connecting", 23));
    static constexpr std::pair<const char*, const char*> SECTIONS[] = {
        {"On the same network", "Join the address the host's page shows under \"On your network\"."},
        {"Over the internet",
         "Hosting asks your router to forward the game's port by itself (UPnP) and shows your address on the internet: "
         "your friend joins that. If the router will not, your friend joins anyway and sends you the address their page "
         "then shows; enter it under \"Let a player in\". Port forwarding (UDP 20030 to your computer, in the router's "
         "settings) always works."},
        {"Without touching the router",
         "Both install a virtual network such as Tailscale, ZeroTier or Radmin VPN and join it; the joiner then uses the "
         "host's address in that network."},
        {"The firewall",
         "The first time you host, your system may ask whether the game may accept connections: allow it."},
    };
    for (const auto& [title, body] : SECTIONS) {
        text(look, title, PALE_GOLD);
        note(look, body);
        ImGui::Dummy({0, 4});
    }
    ImGui::Dummy({0, 4});
    // While the job exists its progress text replaces the button, so a second check cannot be
    // started beside it.
    if (app.connection_job) {
        text(look, "Checking your connection...", MUTED);
    } else if (add_button(look, Button{{"Check my connection"}}, true,
                          "Asks the public STUN servers and your router, changing nothing")
                   .clicked) {
        // Clears the old report at once, so the block below draws nothing until the new one
        // arrives.
        start_connection_check(app, waker);
    }
    if (app.connection_report) {
        // Two layers: the optional tells whether a check has finished, and the value inside it is
        // either a report or an error.
        if (!*app.connection_report) {
            text(look, app.connection_report->error(), RED);
        } else {
            for (const StatusLine& line : connection_check_lines(**app.connection_report)) text(look, line.text, line.colour);
        }
    }
}

}  // namespace

// Draws from the state in App, collects clicks in local optionals and acts on them between cards.
// The order matters: a match started by the first two cards is in online_process before the game
// card is chosen, so it appears in the same frame. A refused start shows up there too, as its
// reason is put in online_lines.
void online_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    online_first_visit(app);
    label(look, gold_heading("Online", 36));
    note(look, "A match against a friend over the internet or your home network, with no server in between: one of "
               "you hosts, the other joins. You both need the same version of the remaster and the same game files "
               "(and the same Gameplay packs on).");
    ImGui::Dummy({0, 8});
    // Both Host and Join are off while online_process is set, including the short wait for the
    // last output after the game has exited.
    const bool idle = !app.online_process;
    const bool probing = app.probe_job.has_value();
    std::optional<std::vector<StatusLine>> probe_lines;
    std::optional<std::chrono::nanoseconds> probe_round_trip;
    if (app.probe_result && app.probe_result->first == kro_formats::trim_space(app.choices.address)) {
        probe_lines = host_probe_lines(app.probe_result->second, app.choices.team);
        // Taken from any answer, even one of another version, so the icon shows the quality of the
        // line while the text says why joining will not work.
        if (app.probe_result->second) probe_round_trip = app.probe_result->second->round_trip;
    }
    std::optional<OnlineRequest> start;
    std::optional<std::string> probe;
    show_card(look, app.art, [&] { host_card(look, app.art, app.choices, idle, start); });
    ImGui::Dummy({0, 10});
    show_card(look, app.art, [&] {
        join_card(look, app.art, app.choices, idle, start, probing, probe, probe_lines, probe_round_trip);
    });
    if (probe) start_host_probe(app, *probe, frame.waker);
    ImGui::Dummy({0, 10});
    if (start) start_online_match(app, start->hosting, std::move(start->args), frame.waker);

    std::optional<std::string> punch;
    bool stop = false;
    if (app.online_process) {
        // One copy serves the whole card, so the status lines, the addresses and the round trip
        // all come from the same moment of a log that is still growing.
        const std::vector<std::string> output = app.online_process->log->copy();
        const bool hosting = app.online_process->hosting;
        const auto lines = online_status_lines(output, hosting);
        show_card(look, app.art, [&] {
            game_card(look, app.art, hosting ? "Hosting" : "Joining", lines, output, hosting ? 1 : 0,
                      app.punch_address, punch, app.punch_error, stop);
        });
        ImGui::Dummy({0, 10});
    } else if (!app.online_lines.empty()) {
        const auto lines = app.online_lines;
        show_card(look, app.art, [&] {
            game_card(look, app.art, "The last game", lines, {}, 2, app.punch_address, punch, std::nullopt, stop);
        });
        ImGui::Dummy({0, 10});
    }
    // Both run after the card is closed, as they change the state it was drawn from.
    if (punch) online_punch(app, *punch);
    if (stop) online_stop(app);
    show_card(look, app.art, [&] { help_card(app, look, frame.waker); });
}

}  // namespace kro_launcher
