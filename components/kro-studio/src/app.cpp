/*
 * Runs the studio window around four editors, one per mode, each reached through the Editor
 * interface and one shown at a time. Key presses and dropped files arrive through filter_event
 * between frames; update then turns the counted keys into editor calls, lays out the panels, asks
 * any open question and clears the keys. Unsaved work holds up two things: closing the window,
 * where close_requested raises a flag that close_prompt answers in later frames, and replacing an
 * editor's document, where replace_prompt passes the answer back to the editor. Questions are
 * asked anew each frame until a button is pressed, so nothing here blocks.
 */
#include "kro_studio/app.hpp"

#include <SDL.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

using namespace kro_style;

namespace {

constexpr Colour STATUS_COLOUR = opaque(168, 154, 130);

constexpr const char* HELP_TEXT =
    "The canvas: click to select, drag to move, drag the handles to size, drag the anchor flower to move a point "
    "anchor (the element stays put). Shift keeps a move to one axis; Alt skips the snap. Scroll to zoom, drag with "
    "the middle button (or Space held) to pan, F fits the screen.\n\n"
    "Anchors work as in most layout systems of user interfaces: where an axis's two anchors meet, the element sits "
    "at its position from the anchor, by its alignment, at its own size; where they are apart it stretches with its "
    "parent and position and size are its insets. The presets keep the element where it is; Shift-click a preset to "
    "also set the alignment and put the element at the anchor.\n\n"
    "The values are what the game provides. Slide them, or sweep them with the play buttons, to see what they move. "
    "A driver adds its keys (value, amount) to a property, linear between the keys. Record keys sets a driver's keys "
    "by dragging the element at a value. Position moves by units, whatever the anchors; Anchor moves by a share of "
    "the parent's size, which is what keeps up with a parent that stretches with the screen: to ride a bar's tip, put "
    "the rider in a group with the bar (filling it) and drive the rider's Anchor X from 0 to 1 (the match's "
    "Track).\n\n"
    "A scale of -1 across mirrors an element and its children (numbers still read left to right): the match's away "
    "side is the home side mirrored. Edit > Mirrored copy makes one, swapping left and right in the values it "
    "names.\n\n"
    "Keys: Ctrl+S save, Ctrl+Z / Ctrl+Y undo and redo, Ctrl+D duplicate, Ctrl+M mirrored copy, Del delete, arrows "
    "nudge (Shift: 10 units), Esc deselect.\n\n"
    "Scenes are RON files in the highest pack's hud/ folder, which the game reads (and reloads when they change) in "
    "place of the stock ones; without a pack it draws the stock HUD. Scene > Copy as RON puts the scene's text on the "
    "clipboard. Drop a .ron on the window to open it, a PNG or JPEG to lay it under the canvas.\n\n"
    "Front-end screens (the switch in the header): the menus run by their own scripts. Pick a screen to start at, "
    "press the pad's buttons to move it on, pause or step it. Click an object on the canvas or in the tree (Alt-click: "
    "its parent) and drag it, or nudge it with the arrows; + and - scale it (Shift: faster); tick Hidden to leave it "
    "out. Its children move with it, and the scripts still animate it as they did, moved. The game draws the screens "
    "at 4:3 in the middle of a wider window (between the dashed lines): pin an object to an edge to keep it there, "
    "anchor it to any point of the window (drag the selection's anchor mark, which snaps to the edges and the middle, "
    "Alt off the snap; or set the fraction in the details), or stretch a full-screen background from edge to edge "
    "(Stretched shows the original's stretch instead). Exact draws the screen with the game's own renderer, the "
    "stadium and models behind the menus included; off, a quicker approximation without them. Crop... beside a "
    "sprite's picture cuts it out of the disc's texture (only the recipe is kept, so a pack can share it without the "
    "game's art). Ctrl+S writes each changed layer's file into the highest pack (its screens/, with the crops and the "
    "PNGs in images/), which the running game reads again at once; without a pack on, the screens are the original's "
    "and nothing is saved.";

// The mode's value is also its place in editors_, MODE_TABS, MODE_HINTS and update's STATUS, and
// several loops cast the place back to a Mode. Reordering the enum means reordering those too.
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

RichText panel_title(std::string_view text, float size) { return {std::string(text), HEADING, size, GOLD}; }

// Wrapped in the room left on the row, so a long line grows the bar rather
// than running off the window; with little room left beside what comes
// before it on the row, it starts a line of its own, so it wraps into a few
// full lines, not a column of words taller than the window. Controls (a
// dropped file's name may hold line breaks) show escaped: one line.
void status_line(Context& look, std::string_view text) {
    constexpr float LEAST_ROOM = 320.0f;
    // The position test tells whether something already stands on this row: at the start of a row
    // the cursor sits at the window padding. Without it, a window narrower than LEAST_ROOM would
    // get an empty line above the text.
    if (ImGui::GetContentRegionAvail().x < LEAST_ROOM && ImGui::GetCursorPosX() > ImGui::GetStyle().WindowPadding.x + 1)
        ImGui::NewLine();
    wrapped_text(look, {kro_formats::text::escape_controls(text), PROPORTIONAL, 0, STATUS_COLOUR});
}

// Fills the empty slots with EmptyPage, so the other methods can dereference any editor without a
// null check. The body reads start_, since start has been moved from by then.
StudioApp::StudioApp(HostFrame& first, StudioStart start, std::array<std::unique_ptr<Editor>, 4> editors)
    : mode_(start.mode), start_(std::move(start)), editors_(std::move(editors)) {
    if (!editors_[index(Mode::Hud)]) editors_[index(Mode::Hud)] = std::make_unique<EmptyPage>(start_.scene);
    if (!editors_[index(Mode::Screens)]) editors_[index(Mode::Screens)] = std::make_unique<EmptyPage>(std::nullopt);
    if (!editors_[index(Mode::Looks)])
        editors_[index(Mode::Looks)] = std::make_unique<EmptyPage>(start_.look.value_or(""));
    if (!editors_[index(Mode::Packs)]) editors_[index(Mode::Packs)] = std::make_unique<EmptyPage>(std::nullopt);
    // Fonts need both a toolkit context and a place to upload textures. A host without either
    // starts with the look it already has.
    if (first.look != nullptr && ImGui::GetCurrentContext() != nullptr && first.look->textures != nullptr)
        first.look->look = install_fonts(*ImGui::GetCurrentContext(), font_root(), true);
}

// Returns true when the event is used up here. Other key presses are just counted and reported as
// not taken; they act when the next update calls shortcuts.
bool StudioApp::filter_event(const SDL_Event& e) {
    if (e.type == SDL_DROPFILE && e.drop.file != nullptr) {
        // SDL hands over ownership of the dropped name, so it must be freed here. The path is
        // copied first because the editor needs it after the free.
        const std::string path = e.drop.file;
        SDL_free(e.drop.file);
        editor(mode_).dropped(path);
        return true;
    }
    if (e.type != SDL_KEYDOWN) return false;
    const SDL_Keymod mods = static_cast<SDL_Keymod>(e.key.keysym.mod);
    const bool ctrl = (mods & KMOD_CTRL) != 0;
    // SDL sends SDL_KEYDOWN for key repeats as well, so a key held down is counted again and keeps
    // nudging.
    ++keys_.count[e.key.keysym.scancode];
    // The modifiers are kept from the event, so a Ctrl+S pressed and released between two frames
    // still has its Ctrl when shortcuts runs. They hold for every key counted in that frame.
    keys_.ctrl = keys_.ctrl || ctrl;
    keys_.shift = keys_.shift || (mods & KMOD_SHIFT) != 0;
    // Ctrl+S in the packs mode never reaches a focused text field.
    if (mode_ == Mode::Packs && ctrl && e.key.keysym.scancode == SDL_SCANCODE_S) {
        ctrl_s_taken_ = true;
        return true;
    }
    return false;
}

// Turns the keys gathered since the last update into calls on the shown editor. It runs before the
// panels are drawn, so an edit made by a key can show in the same frame.
void StudioApp::shortcuts(HostFrame&) {
    const ImGuiIO& io = ImGui::GetIO();
    // Either source is enough: keys_ remembers a modifier that may be up again by now, io tells
    // what is held at this moment.
    const bool ctrl = keys_.ctrl || io.KeyCtrl, shift = keys_.shift || io.KeyShift;
    // Any widget holding the keyboard (a text or number field being typed into).
    const bool free = !io.WantTextInput;
    const auto p = [&](int sc) { return keys_.pressed(sc); };
    Editor& ed = editor(mode_);
    // The counts don't tell which key came first, so Z and Y within one frame mean undo, then
    // redo. Shift+Z together with Y redoes once, not twice.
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
    // Each direction acts at most once a frame, however often its key was counted, and opposite
    // arrows both act and cancel out. Up is the negative y, as on the screen.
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
        // There is no test for a focused text field here: filter_event has already kept this
        // Ctrl+S away from it, so the manifest can be saved while a field is being typed into.
        if (ctrl_s_taken_ && ed.is_dirty()) ed.save();
        break;
    case Mode::Screens:
        if (!free) break;
        // Scancodes name physical keys, so the key with = and + works without Shift, which picks
        // the larger step instead. The factors for up and down are reciprocals, 1.1 and 0.9090909
        // or 1.01 and 0.990099, so a plus followed by a minus brings the size back.
        if (p(SDL_SCANCODE_EQUALS) || p(SDL_SCANCODE_KP_PLUS))
            ed.scale_selected(shift ? 1.1f : 1.01f);
        else if (p(SDL_SCANCODE_MINUS) || p(SDL_SCANCODE_KP_MINUS))
            ed.scale_selected(shift ? 0.9090909f : 0.990099f);
        if (ctrl) {
            undo_redo();
            if (p(SDL_SCANCODE_S) && ed.running()) ed.save();
        }
        if (p(SDL_SCANCODE_ESCAPE) && ed.running()) ed.clear_selection();
        // Outside the Ctrl test, so the arrows move the object with or without Ctrl: by 1, or by
        // 10 with Shift.
        arrows(shift ? 10.0f : 1.0f, [&](float x, float y) { ed.move_selected(x, y); });
        break;
    case Mode::Hud:
        if (!free) break;
        if (ctrl) {
            undo_redo();
            if (p(SDL_SCANCODE_S)) ed.save();
            if (p(SDL_SCANCODE_D)) ed.duplicate(false);
            // The flag is the one difference from Ctrl+D: true asks for the mirrored copy the help
            // text describes.
            if (p(SDL_SCANCODE_M)) ed.duplicate(true);
        } else if (p(SDL_SCANCODE_F)) {
            // Reached only without Ctrl, so Ctrl+F leaves the view alone.
            ed.fit_view();
        }
        if (p(SDL_SCANCODE_DELETE)) ed.delete_selected();
        if (p(SDL_SCANCODE_ESCAPE)) ed.clear_selection();
        arrows(shift ? 10.0f : 1.0f, [&](float x, float y) { ed.nudge(x, y); });
        break;
    }
}

void StudioApp::header(Context& look) {
    // The logo is tried once, in the first frame that has textures. The flag is set whatever the
    // result, so a logo that can't be loaded isn't looked for again each frame.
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
        // This changes mode_ in the middle of a frame. The rest of update goes on with the mode it
        // noted at its start, so the new editor appears in the next frame.
        if (add_button(look, tab, true, MODE_HINTS[i]).clicked) mode_ = static_cast<Mode>(i);
        ImGui::SameLine();
    }
    ImGui::SameLine(0, 24);
    if (add_button(look, Button{.label = {"Help", PROPORTIONAL, 0, std::nullopt}}).clicked) help_open_ = true;
}

// The words for one editor's work in the save questions. A name given by the editor itself wins;
// otherwise the mode supplies the phrase, so a HUD scene "match" becomes "match.ron".
std::string StudioApp::unsaved_name_of(Mode mode) const {
    const Editor& ed = *editors_[index(mode)];
    std::string name = ed.unsaved_name();
    if (!name.empty()) return name;
    const std::string subject = ed.subject().value_or("");
    switch (mode) {
    case Mode::Hud: return fmt::format("{}.ron", subject);
    case Mode::Screens: return "the screens' layouts";
    case Mode::Looks: return fmt::format("{}'s look", subject);
    case Mode::Packs: return "the pack's manifest";
    }
    return name;
}

// Asks every editor, not just the shown one, since work in a hidden mode would be lost on closing
// too. The names come in the order of the modes.
std::vector<std::string> StudioApp::unsaved() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < editors_.size(); ++i)
        if (editors_[i]->is_dirty()) out.push_back(unsaved_name_of(static_cast<Mode>(i)));
    return out;
}

// Returns whether the window may close now. When work is unsaved it refuses and raises
// prompt_open_, and close_prompt asks from the next update on. leave_chosen_ lets a later request
// through even while editors are still dirty, as they are after "Don't save".
bool StudioApp::close_requested(HostFrame&) {
    if (leave_chosen_ || unsaved().empty()) return true;
    prompt_open_ = true;
    return false;
}

// Must be called each frame while the question stands: the first call opens the popup and the
// later ones draw it. The result stays empty until a button is pressed, so callers return and try
// again on an empty answer.
std::optional<SaveAnswer> save_question(Context& look, const char* id, const std::string& title) {
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    // A height of 0 fits the window to its content, so a long title that wraps into more lines
    // still shows whole.
    ImGui::SetNextWindowSize({460, 0});
    std::optional<SaveAnswer> answer;
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoTitleBar)) {
        ImGui::PushTextWrapPos(0);
        label(look, panel_title(title, 20));
        ImGui::PopTextWrapPos();
        if (add_button(look, Button{.label = {"Save", PROPORTIONAL, 0, std::nullopt}}).clicked) answer = SaveAnswer::Save;
        ImGui::SameLine();
        if (add_button(look, Button{.label = {"Don't save", PROPORTIONAL, 0, std::nullopt}}).clicked)
            answer = SaveAnswer::Leave;
        ImGui::SameLine();
        if (add_button(look, Button{.label = {"Cancel", PROPORTIONAL, 0, std::nullopt}}).clicked)
            answer = SaveAnswer::Stay;
        if (answer) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    return answer;
}

// Works frame by frame like save_question. True means replace and false means keep what is there;
// empty means the question is still open, so test for a value before reading it.
std::optional<bool> replace_question(Context& look, const char* id, const char* title, const std::string& text) {
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowSize({520, 0});
    std::optional<bool> answer;
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoTitleBar)) {
        ImGui::PushTextWrapPos(0);
        label(look, panel_title(title, 20));
        wrapped_lines(text);
        // Must come straight after wrapped_lines, because it reads the rectangle of the last item
        // drawn.
        look.record({"label", text, text, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
        ImGui::PopTextWrapPos();
        const bool replace = plain_button(look, "Replace it");
        ImGui::SameLine();
        const bool keep = plain_button(look, "Cancel");
        if (replace || keep) {
            ImGui::CloseCurrentPopup();
            answer = replace;
        }
        ImGui::EndPopup();
    }
    return answer;
}

// Asks about the unsaved work of all editors at once and acts on the answer. Nothing happens
// unless close_requested has raised prompt_open_.
void StudioApp::close_prompt(HostFrame& frame) {
    if (!prompt_open_) return;
    std::string names;
    // Joins the names with " and ": two dirty editors could read "match.ron and the pack's
    // manifest".
    for (const std::string& name : unsaved()) names += (names.empty() ? "" : " and ") + name;
    const auto answer = save_question(*frame.look, "close", fmt::format("Save {} before closing?", names));
    if (!answer) return;
    // A save that fails leaves its editor dirty and the window open, its
    // message in that editor's status line.
    bool save_failed = false;
    if (*answer == SaveAnswer::Save) {
        for (std::size_t i = 0; i < editors_.size(); ++i) {
            Editor& ed = *editors_[i];
            // The Screens editor is saved only while it runs, the same condition as for its
            // Ctrl+S.
            if (ed.is_dirty() && (static_cast<Mode>(i) != Mode::Screens || ed.running())) {
                ed.save();
                // Whether a save worked is read from the editor still being dirty afterwards. The
                // loop goes on after a failure, so the other editors still get saved.
                save_failed = save_failed || ed.is_dirty();
            }
        }
    }
    if ((*answer == SaveAnswer::Save && !save_failed) || *answer == SaveAnswer::Leave) {
        // Set together with the close, so that close_requested doesn't raise the question again
        // over work left unsaved on purpose.
        leave_chosen_ = true;
        frame.close = true;
    }
    // Any answer ends the question. After Cancel or a failed save the window stays, and the next
    // request to close asks afresh.
    prompt_open_ = false;
}

// Asks before an editor's unsaved work gives way to another document. The editor holds the wish in
// replacing() until answer_replacing is called: true goes ahead, false keeps the present work.
void StudioApp::replace_prompt(Context& look, Mode mode) {
    Editor& ed = *editors_[index(mode)];
    const auto next = ed.replacing();
    // The question about closing goes first, so the two modals are never asked in the same frame;
    // the wish waits in the editor meanwhile.
    if (!next || prompt_open_) return;
    // Asked while the work is unsaved; work saved meanwhile is no longer at stake.
    if (!ed.is_dirty()) {
        ed.answer_replacing(true);
        return;
    }
    const auto answer =
        save_question(look, "replace", fmt::format("Save {} before opening {}?", unsaved_name_of(mode),
                                             kro_formats::text::escape_controls(*next)));
    if (!answer) return;
    // A save that fails, or that asks a question of its own, keeps the work
    // open, its message in the status line.
    if (*answer == SaveAnswer::Save) ed.save();
    ed.answer_replacing(*answer == SaveAnswer::Leave || (*answer == SaveAnswer::Save && !ed.is_dirty()));
}

void StudioApp::help_window() {
    if (!help_open_) return;
    ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
    bool open = true;
    // Begin clears open when the window's close button is pressed. End is due even when Begin
    // returns false, as it does for a collapsed window.
    if (ImGui::Begin("Help", &open)) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(HELP_TEXT);
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    if (!open) help_open_ = false;
}

std::string StudioApp::title() const { return title_of(mode_); }

// Takes the mode as an argument because update needs the title of the mode it drew, which may no
// longer be mode_ after a click on a tab.
std::string StudioApp::title_of(Mode mode) const {
    const Editor& ed = *editors_[index(mode)];
    const std::string mark = ed.title_marked() ? " *" : "";
    switch (mode) {
    case Mode::Hud: return fmt::format("KRO HUD editor: {}.ron{}", ed.subject().value_or(""), mark);
    case Mode::Screens: return fmt::format("KRO HUD editor: the front end's screens{}", mark);
    case Mode::Looks: return fmt::format("KRO HUD editor: {}'s look{}", ed.subject().value_or(""), mark);
    case Mode::Packs: return fmt::format("KRO Studio: {}{}", ed.subject().value_or("no pack"), mark);
    }
    return {};
}

// One frame of the studio. The shortcuts come first, then the panels, then the dialogs and
// questions over them; what the host should do next (repaint, title, close) is left in the frame.
void StudioApp::update(HostFrame& frame) {
    Context& look = *frame.look;
    // Noted before the header is drawn, because a tab there can change mode_. Using mode_ further
    // down could mix one mode's menus with another's content in a single frame.
    const Mode shown = mode_;
    shortcuts(frame);
    panels_.begin({{0, 0}, ImGui::GetIO().DisplaySize});
    panels_.panel({"header", Edge::Top, false, 0, 20, true}, [&] { header(look); });
    Editor& ed = *editors_[index(shown)];
    if (shown == Mode::Screens || shown == Mode::Hud)
        panels_.panel({"menus", Edge::Top, false, 0, 20, false}, [&] { ed.menus(look); });
    // One panel name per mode, in the order of the enum, so each mode's status bar is told apart
    // from the others.
    static constexpr const char* STATUS[] = {"status", "screens status", "looks status", "packs status"};
    panels_.panel({STATUS[index(shown)], Edge::Bottom, false, 0, 20, true}, [&] {
        // An editor that draws its own row returns true; the plain status text is the fallback.
        if (!ed.status_row(look)) status_line(look, ed.status());
    });
    ed.draw(look, panels_);
    ed.dialogs(look);
    replace_prompt(look, shown);
    close_prompt(frame);
    help_window();
    // The editor hands its text over once, and the clipboard is written here, so editors needn't
    // touch the toolkit for it.
    if (auto text = ed.take_clipboard()) ImGui::SetClipboardText(text->c_str());
    // A modal's dimmed background fades in over frames of its own.
    const bool dimming = ImGui::GetTopMostPopupModal() != nullptr && ImGui::GetCurrentContext()->DimBgRatio < 1.0f;
    // A delay of 0 asks for the next frame at once, which wins over the half second of
    // repaint_soon. With neither, repaint_after is left as the host set it.
    if (ed.animating() || ed.wants_frame() || dimming || panels_.resized())
        frame.repaint_after = std::chrono::milliseconds(0);
    else if (ed.repaint_soon()) frame.repaint_after = std::chrono::milliseconds(500);
    const std::string t = title_of(shown);
    // The host gets a title only when it differs from the last one sent, not in each frame.
    if (t != last_title_) {
        frame.title = t;
        last_title_ = t;
    }
    // Cleared last, after everything that reads them: a press left over would act again in the
    // next update.
    keys_ = {};
    ctrl_s_taken_ = false;
}

}  // namespace kro_studio
