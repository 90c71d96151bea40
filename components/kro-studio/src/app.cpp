#include "kro_studio/app.hpp"

#include <SDL.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "kro_style/widgets.hpp"

namespace kro_studio {

using namespace kro_style;

namespace {

constexpr Colour TITLE_GOLD = opaque(212, 166, 74);
constexpr Colour STATUS_COLOUR = opaque(168, 154, 130);

std::size_t index(Mode m) { return static_cast<std::size_t>(m); }

// A mode whose editor is not built yet: nothing to edit, nothing unsaved.
class EmptyPage final : public Editor {
public:
    explicit EmptyPage(std::optional<std::string> subject) : subject_(std::move(subject)) {}
    std::optional<std::string> subject() const override { return subject_; }

private:
    std::optional<std::string> subject_;
};

}  // namespace

RichText panel_title(std::string_view text, float size) { return {std::string(text), HEADING, size, TITLE_GOLD}; }

void status_line(Context& look, std::string_view text) {
    label(look, {std::string(text), PROPORTIONAL, 0, STATUS_COLOUR});
}

StudioApp::StudioApp(HostFrame& first, StudioStart start, std::array<std::unique_ptr<Editor>, 4> editors)
    : mode_(start.mode), start_(std::move(start)), editors_(std::move(editors)) {
    if (!editors_[index(Mode::Hud)]) editors_[index(Mode::Hud)] = std::make_unique<EmptyPage>(start_.scene);
    if (!editors_[index(Mode::Screens)]) editors_[index(Mode::Screens)] = std::make_unique<EmptyPage>(std::nullopt);
    if (!editors_[index(Mode::Looks)])
        editors_[index(Mode::Looks)] = std::make_unique<EmptyPage>(start_.look.value_or(""));
    if (!editors_[index(Mode::Packs)]) editors_[index(Mode::Packs)] = std::make_unique<EmptyPage>(std::nullopt);
    if (first.look != nullptr && ImGui::GetCurrentContext() != nullptr && first.look->textures != nullptr)
        first.look->look = install_fonts(*ImGui::GetCurrentContext(), font_root(), true);
}

bool StudioApp::filter_event(const SDL_Event& e) {
    if (e.type == SDL_DROPFILE && e.drop.file != nullptr) {
        const std::string path = e.drop.file;
        SDL_free(e.drop.file);
        if (mode_ == Mode::Hud) editor(Mode::Hud).dropped(path);
        return true;
    }
    if (e.type != SDL_KEYDOWN) return false;
    const SDL_Keymod mods = static_cast<SDL_Keymod>(e.key.keysym.mod);
    const bool ctrl = (mods & KMOD_CTRL) != 0;
    ++keys_.count[e.key.keysym.scancode];
    keys_.ctrl = keys_.ctrl || ctrl;
    keys_.shift = keys_.shift || (mods & KMOD_SHIFT) != 0;
    // Ctrl+S in the packs mode never reaches a focused text field.
    if (mode_ == Mode::Packs && ctrl && e.key.keysym.scancode == SDL_SCANCODE_S) {
        ctrl_s_taken_ = true;
        return true;
    }
    return false;
}

void StudioApp::shortcuts(HostFrame&) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = keys_.ctrl || io.KeyCtrl, shift = keys_.shift || io.KeyShift;
    // Any widget holding the keyboard (a text or number field being typed into).
    const bool free = !io.WantTextInput;
    const auto p = [&](int sc) { return keys_.pressed(sc); };
    Editor& ed = editor(mode_);
    const auto undo_redo = [&] {
        const bool z = p(SDL_SCANCODE_Z), y = p(SDL_SCANCODE_Y);
        if (z && !shift) {
            ed.undo();
            if (y) ed.redo();
        } else if (z && shift) {
            ed.redo();
        } else if (y) {
            ed.redo();
        }
    };
    const auto arrows = [&](float step, auto&& act) {
        if (p(SDL_SCANCODE_LEFT)) act(-step, 0.0f);
        if (p(SDL_SCANCODE_RIGHT)) act(step, 0.0f);
        if (p(SDL_SCANCODE_UP)) act(0.0f, -step);
        if (p(SDL_SCANCODE_DOWN)) act(0.0f, step);
    };
    switch (mode_) {
    case Mode::Looks:
        if (free && ctrl) {
            undo_redo();
            if (p(SDL_SCANCODE_S)) ed.save();
        }
        break;
    case Mode::Packs:
        if (ctrl_s_taken_ && ed.is_dirty()) ed.save();
        break;
    case Mode::Screens:
        if (!free) break;
        if (p(SDL_SCANCODE_EQUALS) || p(SDL_SCANCODE_KP_PLUS))
            ed.scale_selected(shift ? 1.1f : 1.01f);
        else if (p(SDL_SCANCODE_MINUS) || p(SDL_SCANCODE_KP_MINUS))
            ed.scale_selected(shift ? 0.9090909f : 0.990099f);
        if (ctrl) {
            undo_redo();
            if (p(SDL_SCANCODE_S) && ed.running()) ed.save();
        }
        if (p(SDL_SCANCODE_ESCAPE) && ed.running()) ed.clear_selection();
        arrows(shift ? 10.0f : 1.0f, [&](float x, float y) { ed.move_selected(x, y); });
        break;
    case Mode::Hud:
        if (!free) break;
        if (ctrl) {
            undo_redo();
            if (p(SDL_SCANCODE_S)) ed.save();
            if (p(SDL_SCANCODE_D)) ed.duplicate(false);
            if (p(SDL_SCANCODE_M)) ed.duplicate(true);
        } else if (p(SDL_SCANCODE_F)) {
            ed.fit_view();
        }
        if (p(SDL_SCANCODE_DELETE)) ed.delete_selected();
        if (p(SDL_SCANCODE_ESCAPE)) ed.clear_selection();
        arrows(shift ? 10.0f : 1.0f, [&](float x, float y) { ed.nudge(x, y); });
        break;
    }
}

void StudioApp::header(Context& look) {
    if (!logo_tried_ && look.textures != nullptr) {
        logo_ = logo_texture(*look.textures);
        logo_tried_ = true;
    }
    if (logo_) {
        ImGui::Image(logo_->id(), {30, 30});
        ImGui::SameLine();
    }
    label(look, panel_title("KRO Studio", 24));
    ImGui::SameLine(0, 18);
    for (std::size_t i = 0; i < MODE_TABS.size(); ++i) {
        const bool selected = index(mode_) == i;
        Button tab;
        tab.label = {MODE_TABS[i], HEADING, 17, selected ? std::optional<Colour>(INK) : std::nullopt};
        if (selected) tab.fill = GOLD;
        if (add_button(look, tab, true, MODE_HINTS[i]).clicked) mode_ = static_cast<Mode>(i);
        ImGui::SameLine();
    }
    ImGui::SameLine(0, 24);
    if (add_button(look, Button{.label = {"Help", PROPORTIONAL, 0, std::nullopt}}).clicked) help_open_ = true;
}

std::vector<std::string> StudioApp::unsaved() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < editors_.size(); ++i)
        if (editors_[i]->is_dirty()) out.emplace_back(MODE_TABS[i]);
    return out;
}

bool StudioApp::close_requested(HostFrame&) {
    if (leave_chosen_ || unsaved().empty()) return true;
    prompt_open_ = true;
    return false;
}

void StudioApp::close_prompt(HostFrame& frame) {
    if (!prompt_open_) return;
    if (!ImGui::IsPopupOpen("close")) ImGui::OpenPopup("close");
    ImGui::SetNextWindowSize({460, 0});
    if (ImGui::BeginPopupModal("close", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoTitleBar)) {
        Context& look = *frame.look;
        label(look, panel_title("Unsaved changes", 20));
        label(look, {"These have changes that are not saved:", PROPORTIONAL, 0, std::nullopt});
        for (const std::string& name : unsaved()) label(look, {fmt::format("  {}", name), PROPORTIONAL, 0, std::nullopt});
        const bool save = add_button(look, Button{.label = {"Save and close", PROPORTIONAL, 0, std::nullopt}}).clicked;
        ImGui::SameLine();
        const bool leave =
            add_button(look, Button{.label = {"Close without saving", PROPORTIONAL, 0, std::nullopt}}).clicked;
        ImGui::SameLine();
        const bool stay = add_button(look, Button{.label = {"Stay", PROPORTIONAL, 0, std::nullopt}}).clicked ||
                          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
        // A save that fails leaves its editor dirty and the window open, its
        // message in that editor's status line.
        bool save_failed = false;
        if (save) {
            for (std::size_t i = 0; i < editors_.size(); ++i) {
                Editor& ed = *editors_[i];
                if (ed.is_dirty() && (static_cast<Mode>(i) != Mode::Screens || ed.running())) {
                    ed.save();
                    save_failed = save_failed || ed.is_dirty();
                }
            }
        }
        if ((save && !save_failed) || leave) {
            leave_chosen_ = true;
            frame.close = true;
        }
        if (save || leave || stay) {
            prompt_open_ = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void StudioApp::help_window() {
    if (!help_open_) return;
    ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin("Help", &open)) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(
            "The studio edits a resource pack: its HUD scenes, its front-end screens, its stadium looks and its "
            "contents. Choose an editor with the tabs above. Ctrl+S saves into the pack that is on; Ctrl+Z and "
            "Ctrl+Y undo and redo.");
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    if (!open) help_open_ = false;
}

std::string StudioApp::title() const { return title_of(mode_); }

std::string StudioApp::title_of(Mode mode) const {
    const Editor& ed = *editors_[index(mode)];
    const std::string mark = ed.is_dirty() ? " *" : "";
    switch (mode) {
    case Mode::Hud: return fmt::format("KRO HUD editor: {}.ron{}", ed.subject().value_or(""), mark);
    case Mode::Screens: return fmt::format("KRO HUD editor: the front end's screens{}", mark);
    case Mode::Looks: return fmt::format("KRO HUD editor: {}'s look{}", ed.subject().value_or(""), mark);
    case Mode::Packs: return fmt::format("KRO Studio: {}{}", ed.subject().value_or("no pack"), mark);
    }
    return {};
}

void StudioApp::update(HostFrame& frame) {
    Context& look = *frame.look;
    const Mode shown = mode_;
    shortcuts(frame);
    panels_.begin({{0, 0}, ImGui::GetIO().DisplaySize});
    panels_.panel({"header", Edge::Top, false, 0, 20, true}, [&] { header(look); });
    if (shown == Mode::Screens || shown == Mode::Hud) panels_.panel({"menus", Edge::Top, false, 0, 20, false}, [] {});
    static constexpr const char* STATUS[] = {"status", "screens status", "looks status", "packs status"};
    Editor& ed = *editors_[index(shown)];
    panels_.panel({STATUS[index(shown)], Edge::Bottom, false, 0, 20, true}, [&] { status_line(look, ed.status()); });
    ed.draw(look, panels_);
    if (ed.wants_frame()) frame.repaint_after = std::chrono::milliseconds(0);
    close_prompt(frame);
    help_window();
    const std::string t = title_of(shown);
    if (t != last_title_) {
        frame.title = t;
        last_title_ = t;
    }
    keys_ = {};
    ctrl_s_taken_ = false;
}

}  // namespace kro_studio
