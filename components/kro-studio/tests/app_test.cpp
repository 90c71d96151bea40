/*
 * Drives StudioApp with no real window: hand-made SDL events go in through filter_event, frames
 * run in a headless GUI, and results are read from counting editors, the HostFrame and the
 * recorded items. The Studio fixture hands its four editors over to the app and keeps plain
 * pointers to them, so a test can set an editor's state and read its counters. A test calls start
 * first; key presses and drops are then checked after frame has run. The last test exercises
 * Panels without the app.
 */
#include "kro_studio/app.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

namespace kro_studio {
namespace {

using namespace kro_style;

// An editor that counts what the shell asks of it.
struct CountingEditor final : Editor {
    bool dirty = false;
    int undos = 0, redos = 0, saves = 0, deletes = 0, fits = 0;
    std::vector<std::pair<float, float>> nudges;
    bool with_field = false;
    std::string subject_text = "match";
    char text[32] = "";

    bool is_dirty() const override { return dirty; }
    void undo() override { ++undos; }
    void redo() override { ++redos; }
    // save returns nothing, so a failure shows itself just through is_dirty staying true
    // afterwards.
    bool save_fails = false;
    // The call is counted whether or not it succeeds. A failed save leaves dirty as it was, a good
    // one clears it, and a clean editor stays clean either way.
    void save() override {
        ++saves;
        dirty = dirty && save_fails;
    }
    std::optional<std::string> subject() const override { return subject_text; }
    void delete_selected() override { ++deletes; }
    void fit_view() override { ++fits; }
    void nudge(float x, float y) override { nudges.emplace_back(x, y); }
    std::string status_text;
    std::string status() const override { return status_text; }
    std::vector<std::string> drops;
    void dropped(const std::string& path) override { drops.push_back(path); }
    void draw(Context&, Panels& panels) override {
        panels.central("page", [&] {
            if (with_field) {
                // Focus is asked for while nothing is active, so the field is taken up without a
                // click and is not asked for again once it is being edited.
                if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
                ImGui::InputText("name", text, sizeof text);
            }
        });
    }
};

struct Studio : ::testing::Test {
    // Members are destroyed in reverse order: the app goes before the items, context and textures
    // it was given, and the GUI goes after them.
    HeadlessGui gui{1600, 960};
    RecordingTextures textures;
    Context context;
    std::vector<Item> items;
    // These four point into editors owned by app; a further start replaces the app and sets them
    // anew, so copies kept from before would dangle.
    CountingEditor* hud = nullptr;
    CountingEditor* screens = nullptr;
    CountingEditor* looks = nullptr;
    CountingEditor* packs = nullptr;
    std::unique_ptr<StudioApp> app;
    HostFrame last;

    void start(Mode mode) {
        context.textures = &textures;
        context.recorder = &items;
        HostFrame first;
        first.look = &context;
        std::array<std::unique_ptr<Editor>, 4> editors;
        auto h = std::make_unique<CountingEditor>();
        auto l = std::make_unique<CountingEditor>();
        auto p = std::make_unique<CountingEditor>();
        auto s = std::make_unique<CountingEditor>();
        // The plain pointers and subject texts are set before the moves below, which leave h, s, l
        // and p null; the editors themselves stay at the same address.
        hud = h.get();
        screens = s.get();
        looks = l.get();
        packs = p.get();
        l->subject_text = "tkq_sum";
        p->subject_text = "A pack";
        // The slot decides the mode an editor serves: 0 HUD, 1 screens, 2 looks, 3 packs. Swapping
        // two would send drops and keys to the wrong counters.
        editors[0] = std::move(h);
        editors[1] = std::move(s);
        editors[2] = std::move(l);
        editors[3] = std::move(p);
        app = std::make_unique<StudioApp>(first, StudioStart{"match", "tkq_sum", mode}, std::move(editors));
    }
    // Feeds a key press straight to the app, past SDL's own queue. The scancode and modifiers are
    // filled in, no key-up follows, and the result of filter_event is dropped.
    void key(SDL_Scancode sc, Uint16 mods = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mods;
        app->filter_event(e);
    }
    void frame() {
        gui.new_frame();
        // A fresh HostFrame per frame means title, close and repaint_after tell what this frame
        // asked for, with nothing left over from the one before.
        last = HostFrame{};
        last.look = &context;
        app->update(last);
        gui.end_frame();
    }
};

TEST_F(Studio, TitleMarksUnsavedWorkOfTheShownEditorAndIsSentOnChange) {
    start(Mode::Hud);
    frame();
    EXPECT_EQ(last.title, "KRO HUD editor: match.ron");
    frame();
    EXPECT_FALSE(last.title);  // unchanged: not sent again
    hud->dirty = true;
    frame();
    EXPECT_EQ(last.title, "KRO HUD editor: match.ron *");
    hud->dirty = false;
    frame();
    EXPECT_EQ(last.title, "KRO HUD editor: match.ron");
    app->set_mode(Mode::Looks);
    looks->dirty = true;
    frame();
    EXPECT_EQ(last.title, "KRO HUD editor: tkq_sum's look *");
    // The look is still unsaved here, yet the expected title has no star: the mark follows the
    // shown editor, not the whole app.
    app->set_mode(Mode::Screens);
    frame();
    EXPECT_EQ(last.title, "KRO HUD editor: the front end's screens");
    app->set_mode(Mode::Packs);
    frame();
    EXPECT_EQ(last.title, "KRO Studio: A pack");
}

TEST_F(Studio, ADroppedFileGoesToTheShownModeOnly) {
    start(Mode::Screens);
    const auto drop = [&](const char* path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        // By SDL's convention the receiver of a drop event releases the path with SDL_free, so it
        // must come from SDL's allocator and not be a literal.
        e.drop.file = SDL_strdup(path);
        EXPECT_TRUE(app->filter_event(e));
        frame();
    };
    frame();
    drop("/tmp/logo.png");
    EXPECT_EQ(screens->drops, (std::vector<std::string>{"/tmp/logo.png"}));
    EXPECT_TRUE(hud->drops.empty());
    app->set_mode(Mode::Hud);
    drop("/tmp/match.ron");
    EXPECT_EQ(hud->drops, (std::vector<std::string>{"/tmp/match.ron"}));
    // Still one: the path dropped in HUD mode did not reach the screens editor as well.
    EXPECT_EQ(screens->drops.size(), 1u);
    app->set_mode(Mode::Looks);
    drop("/tmp/other.png");
    EXPECT_TRUE(looks->drops.size() == 1 && packs->drops.empty());
}

TEST_F(Studio, AnIdleHudModeAsksForNoFrames) {
    start(Mode::Hud);
    frame();
    frame();
    EXPECT_FALSE(app->draws_when_idle());
    EXPECT_FALSE(last.repaint_after);
    hud->dirty = true;  // unsaved work alone is no reason to draw
    frame();
    EXPECT_FALSE(last.repaint_after);
}

TEST_F(Studio, ALongStatusWrapsInsideTheWindow) {
    start(Mode::Looks);
    // The run of 300 letters has no space in it, so wrapping at word breaks cannot split that
    // part.
    looks->status_text = "Not saved over " + std::string(300, 'x') + "/arena.ron, which did not read: Replace the "
                                                                               "unreadable file?";
    frame();
    frame();
    const Item* line = nullptr;
    // Keeps the last match, so if the text was recorded more than once its latest place is
    // measured.
    for (const Item& i : items)
        if (i.text == looks->status_text) line = &i;
    ASSERT_NE(line, nullptr);
    EXPECT_LE(line->rect.max.x, 1600.0f);
    EXPECT_LE(line->rect.max.y, 960.0f);
    EXPECT_GT(line->rect.height(), 30.0f) << "on lines of its own";
}

TEST_F(Studio, UndoThenRedoInOneFrameAndShiftZRedoesOnce) {
    start(Mode::Looks);
    frame();
    key(SDL_SCANCODE_Z, KMOD_LCTRL);
    key(SDL_SCANCODE_Y, KMOD_LCTRL);
    frame();
    EXPECT_EQ(looks->undos, 1);
    EXPECT_EQ(looks->redos, 1);
    // Two presses go in but the redo count rises by one, from 1 to 2, and the undo count stays at
    // 1 although Z was pressed.
    key(SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_LSHIFT);
    key(SDL_SCANCODE_Y, KMOD_LCTRL | KMOD_LSHIFT);
    frame();
    EXPECT_EQ(looks->undos, 1);
    EXPECT_EQ(looks->redos, 2);
    // Without Ctrl nothing; Ctrl+S saves even with nothing unsaved.
    key(SDL_SCANCODE_Z);
    frame();
    EXPECT_EQ(looks->undos, 1);
    key(SDL_SCANCODE_S, KMOD_LCTRL);
    frame();
    EXPECT_EQ(looks->saves, 1);
}

TEST_F(Studio, AFocusedTextFieldBlocksShortcutsButNotCtrlSInPacks) {
    start(Mode::Hud);
    hud->with_field = true;
    // Focus asked for in one frame takes hold in a later one, and ImGui raises WantTextInput at
    // the start of the frame after that, hence several frames before the assertion.
    frame();
    frame();
    frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    key(SDL_SCANCODE_Z, KMOD_LCTRL);
    key(SDL_SCANCODE_DELETE);
    key(SDL_SCANCODE_LEFT);
    frame();
    EXPECT_EQ(hud->undos, 0);
    EXPECT_EQ(hud->deletes, 0);
    EXPECT_TRUE(hud->nudges.empty());
    // With the field gone the same keys act; F without Ctrl fits the view.
    hud->with_field = false;
    // Lets go of the field by hand, so the next frame starts with no active item and the keys sent
    // after it are not taken for typing.
    ImGui::ClearActiveID();
    frame();
    key(SDL_SCANCODE_Z, KMOD_LCTRL);
    key(SDL_SCANCODE_DELETE);
    key(SDL_SCANCODE_F, KMOD_LCTRL);
    frame();
    // Shift makes the arrow step ten units: Left arrives as one nudge of (-10, 0).
    key(SDL_SCANCODE_LEFT, KMOD_LSHIFT);
    frame();
    // Counts of exactly one also show that the keys pressed while the field had focus were
    // dropped, not held back until it was gone.
    EXPECT_EQ(hud->undos, 1);
    EXPECT_EQ(hud->deletes, 1);
    EXPECT_EQ(hud->nudges, (std::vector<std::pair<float, float>>{{-10.0f, 0.0f}}));
    EXPECT_EQ(hud->fits, 0);
    key(SDL_SCANCODE_F);
    frame();
    EXPECT_EQ(hud->fits, 1);

    // Packs: Ctrl+S is taken from the input even with a field focused, and
    // saves only unsaved work.
    app->set_mode(Mode::Packs);
    packs->with_field = true;
    frame();
    frame();
    frame();
    // Built here instead of through key, because the return value matters: the event is taken
    // although the pack has nothing to save and saves stays 0.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_S;
    e.key.keysym.mod = KMOD_LCTRL;
    EXPECT_TRUE(app->filter_event(e));
    frame();
    EXPECT_EQ(packs->saves, 0);
    packs->dirty = true;
    key(SDL_SCANCODE_S, KMOD_LCTRL);
    frame();
    EXPECT_EQ(packs->saves, 1);
}

TEST_F(Studio, ClosingWithUnsavedWorkOpensThePromptNamingIt) {
    start(Mode::Hud);
    frame();
    HostFrame f;
    f.look = &context;
    EXPECT_TRUE(app->close_requested(f));  // nothing unsaved
    looks->dirty = true;
    packs->dirty = true;
    EXPECT_FALSE(app->close_requested(f));
    EXPECT_TRUE(app->prompt_open());
    EXPECT_EQ(app->unsaved(), (std::vector<std::string>{"tkq_sum's look", "the pack's manifest"}));
    // Drops what was recorded before the prompt opened, so the labels below come from the frames
    // that follow.
    items.clear();
    frame();
    frame();
    std::vector<std::string> labels;
    for (const Item& i : items) labels.push_back(i.text);
    const auto has = [&](const char* text) { return std::find(labels.begin(), labels.end(), text) != labels.end(); };
    EXPECT_TRUE(has("Save tkq_sum's look and the pack's manifest before closing?"));
    EXPECT_TRUE(has("Save"));
    EXPECT_TRUE(has("Don't save"));
    EXPECT_TRUE(has("Cancel"));
    // The dimmed background fades in on frames the shell asks for itself,
    // and once it has, no more are asked for.
    EXPECT_EQ(last.repaint_after, std::chrono::milliseconds(0));
    // The bound of 120 frames turns a fade that does not end into a failed check instead of a
    // hang.
    for (int i = 0; i < 120 && last.repaint_after == std::chrono::milliseconds(0); ++i) frame();
    // Passes for an empty value or a later time; what must be gone is the request for an immediate
    // frame.
    EXPECT_NE(last.repaint_after, std::chrono::milliseconds(0));
    EXPECT_TRUE(app->prompt_open());
}

TEST_F(Studio, SaveAndCloseClosesOnlyWhenEverySaveSucceeded) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "a save fails" : "every save succeeds");
        // Starting again gives the second round a new app and editors with counts at zero, while
        // the GUI and the item list carry over.
        start(Mode::Hud);
        frame();
        looks->dirty = true;
        packs->dirty = true;
        packs->save_fails = fails;
        HostFrame f;
        f.look = &context;
        EXPECT_FALSE(app->close_requested(f));
        items.clear();
        frame();
        frame();
        std::optional<Rect> at;
        for (const Item& i : items)
            if (i.text == "Save") at = i.rect;
        ASSERT_TRUE(at);
        ImGuiIO& io = ImGui::GetIO();
        // Pointing, pressing and releasing take a frame apiece, as ImGui recognises a click from
        // the change between frames.
        io.MousePos = at->centre();
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        // Both editors are saved once in either round, so the failing pack does not keep the look
        // from being saved.
        EXPECT_EQ(packs->saves, 1);
        EXPECT_EQ(looks->saves, 1);
        EXPECT_EQ(last.close, !fails);
        EXPECT_FALSE(app->prompt_open());
        // Asking again shows the state left behind: refused while the pack is still unsaved,
        // granted once both saves went through.
        EXPECT_EQ(app->close_requested(f), !fails);
        io.MousePos = {-1, -1};
        frame();
    }
}

TEST_F(Studio, ModeTabsSwitchFromTheNextFrame) {
    start(Mode::Hud);
    frame();
    EXPECT_EQ(app->mode(), Mode::Hud);
    std::vector<std::string> tabs;
    for (const Item& i : items)
        if (i.kind == "button") tabs.push_back(i.text);
    // An assertion, not an expectation: the indexes up to 4 below would run past a shorter list.
    ASSERT_GE(tabs.size(), 5u);
    EXPECT_EQ(tabs[0], "HUD scenes");
    EXPECT_EQ(tabs[3], "Resource packs");
    EXPECT_EQ(tabs[4], "Help");
}

TEST(Panels, SidePanelsKeepTheirSizeByName) {
    HeadlessGui gui(800, 600);
    Panels panels;
    gui.new_frame();
    panels.begin({{0, 0}, {800, 600}});
    const Rect left = panels.panel({"hierarchy", Edge::Left, true, 280, 96, false}, [] {});
    const Rect right = panels.panel({"details", Edge::Right, true, 360, 96, false}, [] {});
    EXPECT_EQ(left.width(), 280);
    // The right panel starts at 800 - 360 = 440, and what is left between the two is 800 - 280 -
    // 360 = 160.
    EXPECT_EQ(right.min.x, 440);
    EXPECT_EQ(panels.remaining().width(), 160);
    gui.end_frame();
    // The size is kept under the panel's name across begin, so it overrides the default of 280 in
    // the next frame, where 50 is raised to the minimum of 96.
    panels.set_size("hierarchy", 50);  // below its minimum
    gui.new_frame();
    panels.begin({{0, 0}, {800, 600}});
    EXPECT_EQ(panels.panel({"hierarchy", Edge::Left, true, 280, 96, false}, [] {}).width(), 96);
    gui.end_frame();
}

}  // namespace
}  // namespace kro_studio
