// kro-style-demo: the launcher's look on one page — buttons, the drop-down,
// icons, frames, cards, the Play page's cards and the window frame — drawn
// in a borderless window or offscreen into a PNG file, with the art of a
// root folder or without any art.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/std.h>

#include "kro_assets/remaster.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/window/window_frame.hpp"
#include "kro_style/frames.hpp"
#include "kro_style/host.hpp"
#include "kro_os/print.hpp"

namespace {

using namespace kro_style;
namespace fs = std::filesystem;

// Filled from the command line by main. The size is the picture's in shot mode and the window's in
// window mode, and an empty out means that no output file was named, which the choice of mode
// relies on.
struct Options {
    std::string mode;
    fs::path root;
    bool no_art = false;
    fs::path out;
    std::uint32_t width = 1280, height = 800;
};

// One page that shows the launcher's widgets side by side. The constructor loads fonts, art and
// logo once; update then lays out the whole page anew for each frame at fixed positions, so the
// one thing the page itself carries from frame to frame is the choice in the drop-down.
class Gallery final : public HostApp {
public:
    // Needs the first frame because fonts go into the current ImGui context and textures into that
    // frame's store. Without a store, or with --no-art, art_ stays empty and update runs the same
    // code with it.
    Gallery(HostFrame& first, const Options& o) {
        first.look->look = install_fonts(*ImGui::GetCurrentContext(), o.root, false);
        if (!o.no_art && first.look->textures != nullptr)
            art_ = Art::load(*first.look->textures, o.root / "crates" / "kro-launcher" / "art");
        // The logo does not come from the art folder, so it is there with --no-art too.
        if (first.look->textures != nullptr) logo_ = logo_texture(*first.look->textures);
        // Must match one of the words offered in update, or no entry would be marked as chosen at
        // the start.
        combo_choice_ = "1280 x 800";
    }

    // The order of calls is the order of painting: the backdrop first, then the gallery window
    // over the whole display, and the window frame last.
    void update(HostFrame& frame) override {
        Context& ctx = *frame.look;
        kro_launcher::paint_backdrop(ctx, art_);
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size);
        // The window is see-through and has no border, so the backdrop painted before it stays in
        // sight. Both pushes are undone after End, one pop for each.
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("gallery", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        const Rect bar{{0, 0}, {size.x, 54}};
        // Takes the draw list of the window just begun, so it has to be made after Begin. Shapes
        // painted through it and the widgets share that list, and later calls cover earlier ones.
        Painter p{ImGui::GetWindowDrawList(), &ctx};
        paint_gradient(cut_outline(bar, 0), p, bar, opaque(40, 30, 20), opaque(24, 18, 12), true);
        kro_launcher::caption_plate(p, bar);
        if (logo_) p.list->AddImage(logo_->id(), {16, 7}, {56, 47});
        ImGui::SetCursorPos({70, 10});
        label(ctx, {art_.empty() ? "KRO look, no art" : "KRO look", TITLE, 30, PALE_GOLD});
        // Gives the host the title strip, 54 high and as wide as the display, as this frame's drag
        // area.
        frame.drag_area = bar;

        ImGui::SetCursorPos({24, 70});
        // The group holds the left edge at 24: the row of action buttons, which follows without
        // SameLine, starts there again and not at the window's own padding.
        ImGui::BeginGroup();
        add_button(ctx, gold_button("Gold button", 16));
        ImGui::SameLine();
        add_button(ctx, art_button(art_, "icon_download", "Install", 17));
        ImGui::SameLine();
        add_button(ctx, icon_button(ctx, art_, "icon_folder", "Open the folder"));
        ImGui::SameLine();
        add_button(ctx, icon_button(ctx, art_, "icon_refresh", "Disabled"), false);
        ImGui::SameLine();
        icon_button_tip(ctx, art_, "icon_up", "Up", "Move the pack up (above wins)", true);
        ImGui::SameLine();
        icon_button_tip(ctx, art_, "icon_down", "Down", "Move the pack down", true);
        ImGui::SameLine();
        icon_button_tip(ctx, art_, "icon_delete", "Remove", "Delete the pack from the packs folder", false);

        action_button(ctx, art_, "PLAY", 220, 64, false, 26, true, true);
        ImGui::SameLine(0, 24);
        action_button(ctx, art_, "Update", 200, 48, true, 18, true, true);
        ImGui::SameLine(0, 24);
        action_button(ctx, art_, "PLAY", 220, 64, false, 26, true, false);
        ImGui::SameLine(0, 24);
        // end_combo belongs to an open list alone, so it stays inside the if.
        if (begin_combo(ctx, art_, {"##resolution", combo_choice_, 200})) {
            // The second argument marks the current choice, and a click stores the new one in the
            // member for the next frame. Nothing else reads it, so picking a size does not resize
            // the window.
            for (const char* c : {"1280 x 800", "1600 x 960", "1920 x 1080"})
                if (ImGui::Selectable(c, combo_choice_ == c)) combo_choice_ = c;
            end_combo();
        }
        ImGui::EndGroup();

        // Icons: the art, and the drawn forms beside them.
        const char* icons[] = {"icon_play", "icon_online", "icon_wifi1", "icon_wifi2", "icon_wifi3", "icon_no_wifi",
                               "icon_packs", "icon_settings", "icon_saves", "icon_news", "icon_profile",
                               "icon_install", "icon_up"};
        // An Art with nothing loaded makes paint_icon fall back to its drawn form even when art_
        // has the picture. The second card frame below uses it for the same end.
        const Art none;
        // Steps of 40 put the last icon at 504 to 530, clear of the pictures that start at 560.
        // The count must follow the list above.
        for (int i = 0; i < 13; ++i) {
            const float x = 24 + i * 40.0f;
            paint_icon(p, art_, icons[i], {{x, 230}, {x + 26, 256}}, PARCHMENT);
            paint_icon(p, none, icons[i], {{x, 264}, {x + 26, 290}}, GOLD);
        }
        // Shows entries 32 to 44 of ART_NAMES, so that list must keep at least 45 names, and a
        // change in its order changes what appears here.
        for (int i = 0; i < 13; ++i) {
            const std::string name = std::string(ART_NAMES[32 + i]);
            // A name without a texture leaves its cell empty and the others keep their places.
            // Seven go in a row: i = 8 is column 1 of row 1, at x 606 and y 264.
            if (const Texture* t = art_.get(name)) {
                const float x = 560 + (i % 7) * 46.0f, y = 230 + (i / 7) * 34.0f;
                p.list->AddImage(t->id(), {x, y}, {x + 40, y + 27});
            }
        }

        // Frames: ornate and plain card frames, the gold outline.
        const Rect f1{{24, 310}, {244, 450}}, f2{{264, 310}, {484, 450}}, f3{{504, 310}, {724, 450}};
        // Each fill goes down before its frame, or it would hide the border.
        paint_gradient(cut_corners(f1, art_, 30, false), p, f1, opaque(51, 39, 26), opaque(30, 23, 16), true);
        card_frame_default(p, f1, 4, art_, 30);
        paint_gradient(cut_outline(f2, 0), p, f2, opaque(51, 39, 26), opaque(30, 23, 16), true);
        card_frame(p, f2, 4, none, 26, false);
        // The fill's corner cut of 16 is the same as the outline's below; with different values
        // the fill would stick out of the gold line or fall short of it.
        paint_gradient(cut_outline(f3, 16), p, f3, opaque(36, 27, 18), opaque(21, 16, 11), true);
        gold_outline(p, f3, 16, art_, 0.34375f);
        // Painted before the rectangle with the same bounds, so what stays in sight of the glow is
        // the part that reaches past its edges.
        paint_glow(p, {{760, 350}, {900, 410}}, 4, GOLD, 10);
        p.list->AddRectFilled({760, 350}, {900, 410}, to_im(opaque(40, 58, 94)), 4);
        faded_line(p, 920, 1240, 380, 1.5f, GOLD);
        // The diamonds grow from 3.5 to 7.5 in steps of 1, at x 960 to 1200, to compare sizes.
        for (int i = 0; i < 5; ++i) paint_diamond(p, 960 + i * 60.0f, 410, 3.5f + i, PALE_GOLD);
        // There is no drawn form for this one: without the art the place stays empty.
        if (const Texture* tab = art_.get("tab_selected"))
            paint_three_slice(p, *tab, {{940, 310}, {1140, 350}}, 12, 34, WHITE);

        // The Play page's two cards.
        const Rect played{{24, 470}, {404, 640}}, update{{424, 470}, {804, 640}};
        // The call paints the card and returns the room left for its content; the text below
        // starts at that rectangle's top left corner.
        const Rect body1 = kro_launcher::play_page_card(ctx, art_, played, "LAST PLAYED", kro_launcher::PlayCardLook::Dark);
        const Rect body2 =
            kro_launcher::play_page_card(ctx, art_, update, "LATEST UPDATE", kro_launcher::PlayCardLook::Parchment);
        p.list->AddText(body1.min, to_im(opaque(46, 36, 24)), "Vornemere 150 - 90 Baskwold");
        p.list->AddText(body2.min, to_im(opaque(46, 36, 24)), "0.1.4: the launcher's new look");

        // Cards of a page, framed by show_card.
        ImGui::SetCursorPos({830, 470});
        // Keeps the second card under the first at x 830, since a new line inside a group returns
        // to the group's left edge.
        ImGui::BeginGroup();
        ImGui::PushItemWidth(400);
        kro_launcher::show_card(ctx, art_, [&] {
            label(ctx, kro_launcher::gold_heading("Host a match", 23));
            label(ctx, {"Your team and the stadium are remembered.", PROPORTIONAL, 17, std::nullopt});
            add_button(ctx, gold_button("Host", 16));
        });
        ImGui::Dummy({0, 8});
        kro_launcher::show_card(ctx, art_, [&] {
            label(ctx, {"No packs installed yet.", PROPORTIONAL, 17, opaque(168, 154, 130)});
        });
        ImGui::PopItemWidth();
        ImGui::EndGroup();
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        // Comes after End and the pops, so the see-through background and missing border of the
        // gallery do not carry over to it.
        kro_launcher::window_frame_layer(ctx, art_, frame);
    }

private:
    Art art_;
    TextureRef logo_;
    std::string combo_choice_;
};

// The problem in one line, then the usage.
int usage(std::string_view problem) {
    // Returns 2 for a bad command line, so main can return the call itself; a run that fails later
    // gives 1.
    kro_os::print::err("kro-style-demo: {}", problem);
    kro_os::print::err("usage: kro-style-demo shot --root ROOT [--no-art] [--size WxH] OUT.png");
    kro_os::print::err("       kro-style-demo window --root ROOT [--no-art]");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("no mode given");
    Options o;
    o.mode = argv[1];
    // Starts at 2, past the mode. The order of the branches matters: an option that wants a value
    // but stands last fails the first tests and must meet "needs a value" before the general test
    // for a dash calls it unknown.
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            o.root = argv[++i];
        } else if (a == "--no-art") {
            o.no_art = true;
        } else if (a == "--size" && i + 1 < argc) {
            // Both numbers must be read: "1280x800" gives 2, while "1280" gives 1 and is refused.
            // The checks for 0 and 8192 follow in the same condition, so they see values already
            // filled in.
            if (std::sscanf(argv[++i], "%ux%u", &o.width, &o.height) != 2 || o.width == 0 || o.height == 0 ||
                o.width > 8192 || o.height > 8192) {
                kro_os::print::err("kro-style-demo: --size needs WIDTHxHEIGHT");
                return 2;
            }
        } else if (!a.starts_with("-") && o.out.empty()) {
            // Takes the first word without a dash; a second one finds out filled and ends in the
            // last branch.
            o.out = a;
        } else if (a == "--root" || a == "--size") {
            return usage(fmt::format("{}: needs a value", a));
        } else if (a.starts_with("-")) {
            return usage(fmt::format("{}: no such option", a));
        } else {
            return usage(fmt::format("{}: one output file only", a));
        }
    }
    // Holds o by reference, which works because both hosts are run from within main while o is
    // alive. The Gallery is made when the host calls this with its first frame, not here.
    const AppCreator creator = [&o](HostFrame& first) { return std::make_unique<Gallery>(first, o); };
    // A mode runs only when its output file agrees with it: shot needs one and window takes none.
    // Any other pairing falls through to the messages at the end.
    if (o.mode == "shot" && !o.out.empty()) {
        auto pixels = render_offscreen(o.width, o.height, 3, creator);
        if (!pixels) {
            kro_os::print::err("kro-style-demo: {}", pixels.error());
            return 1;
        }
        if (auto ok = kro_assets::remaster::write_png(o.out, o.width, o.height, *pixels); !ok) {
            kro_os::print::err("kro-style-demo: {}", ok.error());
            return 1;
        }
        kro_os::print::out("wrote {}", o.out);
        return 0;
    }
    if (o.mode == "window" && o.out.empty()) {
        WindowOptions w{"KRO style", static_cast<int>(o.width), static_cast<int>(o.height), 640, 400, true,
                        logo_image()};
        if (auto ok = run_window(w, creator); !ok) {
            kro_os::print::err("kro-style-demo: {}", ok.error());
            return 1;
        }
        return 0;
    }
    // A shot that gets here has no output file, and a window that gets here has one, since the
    // matching cases have returned above.
    if (o.mode == "shot") return usage("shot: needs OUT.png");
    if (o.mode == "window") return usage(fmt::format("window: takes no output file ({})", o.out));
    return usage(fmt::format("{}: no such mode (shot or window)", o.mode));
}
