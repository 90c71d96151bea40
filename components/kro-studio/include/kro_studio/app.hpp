#pragma once
// The studio's window state: the four editors behind one interface, the
// mode shown, the frame update with the header and mode tabs, the status
// bars, the shortcuts of each mode, the help window, the close guard and
// the window title. Window thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kro_studio/cli.hpp"
#include "kro_studio/panels.hpp"
#include "kro_style/host.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

inline constexpr std::array<const char*, 4> MODE_TABS = {"HUD scenes", "Front-end screens", "Stadium looks",
                                                         "Resource packs"};
inline constexpr std::array<const char*, 4> MODE_HINTS = {
    "The match's and the challenges' HUD (kro-hud scenes)",
    "The menus, run by their own scripts: move or hide their objects",
    "Each stadium's remastered lighting and colour grade, over a live match",
    "Make or change a pack: its contents, models, shaders; build and play it"};

// One mode's editor as the shell sees it. The shell routes the mode's
// shortcuts here, shows the status line and asks for unsaved work.
class Editor {
public:
    virtual ~Editor() = default;
    virtual bool is_dirty() const { return false; }
    // The window title's unsaved mark: is_dirty, or what an editor whose test
    // costs a whole comparison found at its last change.
    virtual bool title_marked() const { return is_dirty(); }
    virtual void undo() {}
    virtual void redo() {}
    virtual void save() {}
    virtual std::string status() const { return {}; }
    // The name in the window title: the scene, the stadium or the pack;
    // none for the packs mode without an open pack.
    virtual std::optional<std::string> subject() const { return std::nullopt; }
    // The mode's own panels inside the area left by the header and status.
    virtual void draw(kro_style::Context&, Panels&) {}
    // The "menus" panel's contents (HUD and screens modes).
    virtual void menus(kro_style::Context&) {}
    // The status bar's contents; false leaves the shell's status line.
    virtual bool status_row(kro_style::Context&) { return false; }
    // What the close prompt names while the work is unsaved.
    virtual std::string unsaved_name() const { return {}; }
    // Dialogs that float over the mode's panels, after them.
    virtual void dialogs(kro_style::Context&) {}
    // Frames are wanted without input (a sweep runs).
    virtual bool animating() const { return false; }
    // A frame is wanted within half a second (a file shown may change).
    virtual bool repaint_soon() const { return false; }
    // The text the host puts on the system clipboard after the frame.
    virtual std::optional<std::string> take_clipboard() { return std::nullopt; }

    // Screens mode.
    virtual bool running() const { return false; }
    virtual void scale_selected(float) {}
    virtual void move_selected(float, float) {}
    virtual void clear_selection() {}
    // HUD mode.
    virtual void duplicate(bool /*mirrored*/) {}
    virtual void delete_selected() {}
    virtual void fit_view() {}
    virtual void nudge(float, float) {}
    // A file dropped on the window while the mode is shown.
    virtual void dropped(const std::string& /*path*/) {}
    // What would open in place of the unsaved work, waiting for the shell's
    // question; none when nothing waits.
    virtual std::optional<std::string> replacing() const { return std::nullopt; }
    // The question's answer: open it (the work saved or left), or keep the work.
    virtual void answer_replacing(bool /*open*/) {}
    // The mode redraws continuously while shown (a live preview).
    virtual bool wants_frame() const { return false; }
};

// Key presses of one frame, counted from the window's key-down events
// (auto-repeats included), with the modifiers held at each.
struct KeyPresses {
    std::map<int, int> count;  // SDL scancode -> presses
    bool ctrl = false;
    bool shift = false;
    bool pressed(int scancode) const { return count.contains(scancode); }
};

struct StudioStart {
    std::string scene = "match";
    std::optional<std::string> look;
    Mode mode = Mode::Hud;
};

class StudioApp final : public kro_style::HostApp {
public:
    // Editors not given are empty pages of their mode.
    StudioApp(kro_style::HostFrame& first, StudioStart start, std::array<std::unique_ptr<Editor>, 4> editors = {});

    void update(kro_style::HostFrame& frame) override;
    bool filter_event(const SDL_Event& event) override;
    bool close_requested(kro_style::HostFrame& frame) override;
    // Frames come from input and from what the shown editor asks for: an
    // idle studio draws nothing.
    bool draws_when_idle() const override { return false; }

    Mode mode() const { return mode_; }
    void set_mode(Mode mode) { mode_ = mode; }
    Editor& editor(Mode mode) { return *editors_[static_cast<std::size_t>(mode)]; }
    const std::string& last_title() const { return last_title_; }
    bool help_open() const { return help_open_; }
    bool prompt_open() const { return prompt_open_; }
    // The unsaved work, by the names the close prompt gives it.
    std::vector<std::string> unsaved() const;
    // The window title of the shown editor.
    std::string title() const;

private:
    void shortcuts(kro_style::HostFrame& frame);
    void header(kro_style::Context& look);
    void close_prompt(kro_style::HostFrame& frame);
    // The one question before an editor's unsaved work is replaced by
    // another document: the close prompt's, naming what would open.
    void replace_prompt(kro_style::Context& look, Mode mode);
    std::string unsaved_name_of(Mode mode) const;
    void help_window();
    std::string title_of(Mode mode) const;

    Mode mode_;
    StudioStart start_;
    std::array<std::unique_ptr<Editor>, 4> editors_;
    bool help_open_ = false;
    bool prompt_open_ = false;
    bool leave_chosen_ = false;
    std::string last_title_;
    KeyPresses keys_;
    bool ctrl_s_taken_ = false;
    Panels panels_;
    kro_style::TextureRef logo_;
    bool logo_tried_ = false;
};

// The question before unsaved work goes: Save, Don't save or Cancel; none
// while it is open. A modal named id.
enum class SaveAnswer : std::uint8_t { Save, Leave, Stay };
std::optional<SaveAnswer> save_question(kro_style::Context& look, const char* id, const std::string& title);
// A modal question before a file or folder is replaced: true when the author
// chose "Replace it", false for Cancel, none while it is open.
std::optional<bool> replace_question(kro_style::Context& look, const char* id, const char* title,
                                     const std::string& text);

// The texts of the studio's own widgets.
kro_style::RichText panel_title(std::string_view text, float size);
void status_line(kro_style::Context& look, std::string_view text);

}  // namespace kro_studio
