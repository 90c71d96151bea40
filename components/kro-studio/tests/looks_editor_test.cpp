/*
 * Drives the looks editor without a window or a stadium: each test starts an editor on a temporary
 * looks folder, or on none, and checks its look, undo and redo stacks, pending stadium and status
 * text. Edits mostly run through frame, since record_edits works out the undo steps from what
 * changed after begin_frame. Loading is stepped by hand with load_pending, and a builder that
 * fails on purpose counts how often a preview is asked for. Saves are judged by the status line,
 * by is_dirty and, in some tests, by the file left on disk.
 */
#include "kro_studio/looks_editor.hpp"

#include <unistd.h>

#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_os/file.hpp"

namespace kro_studio {
namespace {

// The process id and a random number name the folder, so test programs running side by side do not
// share look files.
struct Temp {
    fs::path path;
    Temp() {
        std::random_device rd;
        path = fs::temp_directory_path() / fmt::format("kro-looks-editor-{}-{}", ::getpid(), rd());
        fs::create_directories(path);
    }
    ~Temp() {
        // The error_code form of remove_all does not throw; an exception leaving a destructor
        // would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The editor is given a pointer to no_packs and its builder captures this, so e is declared after
// the members it refers to and is destroyed before them.
struct Editor : ::testing::Test {
    Temp temp;
    kro_packs::ActivePacks no_packs;
    LooksEditor e;
    int builds = 0;

    // Without a looks folder there is nowhere to save, as no_packs stays empty; the failed-save
    // tests rely on that. A null stadium lets make choose its own default.
    void start(std::optional<fs::path> looks_folder, std::optional<std::string> stadium = "arena") {
        e = LooksEditor::make(nullptr, std::nullopt, std::move(stadium), LookPlaces{&no_packs, looks_folder});
        // Set after make, because the assignment above replaces the whole editor, builder
        // included.
        e.builder = [this](const std::string& name) -> std::expected<std::unique_ptr<ExactPreview>, std::string> {
            ++builds;
            return std::unexpected(fmt::format("stadium/{}: no stadium", name));
        };
    }
    // One frame of the mode: the look changed by edit, a button held or not.
    void frame(const std::function<void(LookSettings&)>& edit, bool held) {
        // begin_frame has to come before the edit: a look changed earlier than that counts as the
        // frame's starting point and makes no undo step.
        e.begin_frame();
        if (edit) edit(e.look);
        e.record_edits(held);
    }
};

TEST_F(Editor, StartsOnEnglandWithItsLookLoadedAndPending) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // editor reads it.
    std::ofstream(temp.path / "england.ron") << "(sun: 2.0)";
    start(temp.path, std::nullopt);
    EXPECT_EQ(e.stadium, "england");
    EXPECT_EQ(e.look.sun, 2.0f);
    // The loaded look is also the saved one. Were saved left at the defaults, a freshly opened
    // stadium would already count as edited.
    EXPECT_EQ(e.saved, e.look);
    EXPECT_EQ(e.pending, "england");
    EXPECT_FALSE(e.is_dirty());
}

// Undo steps are cut by the mouse button: changes in held frames gather into one gesture, which is
// compared with its starting look when the button is up.
TEST_F(Editor, ADragIsOneUndoStepTakenAtTheReleaseAndADragBackIsNone) {
    start(temp.path);
    const LookSettings first = e.look;
    e.redo_stack.push_back(first);  // a redo left from before
    frame([](LookSettings& l) { l.sun = 2.0f; }, true);
    frame([](LookSettings& l) { l.sun = 2.5f; }, true);
    EXPECT_TRUE(e.undo_stack.empty());
    EXPECT_EQ(e.redo_stack.size(), 1u);  // emptied at the release, not the first change
    frame([](LookSettings& l) { l.sun = 3.0f; }, false);
    ASSERT_EQ(e.undo_stack.size(), 1u);
    // The step holds the look from before the drag, so one undo skips 2.0 and 2.5 as well as the
    // final 3.0.
    EXPECT_EQ(e.undo_stack.back(), first);
    EXPECT_TRUE(e.redo_stack.empty());

    const float at = e.look.sun;
    frame([](LookSettings& l) { l.sun = 0.5f; }, true);
    frame([at](LookSettings& l) { l.sun = at; }, true);
    // The look is back at sun 3.0, where this gesture began, so the release adds nothing and the
    // stack stays at the one step of the first drag.
    frame({}, false);
    EXPECT_EQ(e.undo_stack.size(), 1u);
    EXPECT_FALSE(e.gesture_open);
}

TEST_F(Editor, AChangeWithoutAButtonHeldIsAStepAtOnce) {
    start(temp.path);
    frame([](LookSettings& l) { l.view = LookView::Ao; }, false);
    EXPECT_EQ(e.undo_stack.size(), 1u);
    EXPECT_TRUE(e.is_dirty());  // the view is part of the look
}

TEST_F(Editor, UndoAndRedoWalkWholeLooks) {
    start(temp.path);
    // Both stacks are empty here; undo and redo must then leave the look alone.
    e.undo();
    e.redo();
    EXPECT_FALSE(e.is_dirty());
    frame([](LookSettings& l) { l.sun = 2.0f; }, false);
    frame([](LookSettings& l) { l.fog_max = 0.2f; }, false);
    const LookSettings second = e.look;
    e.undo();
    e.undo();
    // Two edits and two undos move both steps to the redo stack and bring back the look as loaded,
    // which is why it equals saved again.
    EXPECT_EQ(e.redo_stack.size(), 2u);
    EXPECT_EQ(e.look, e.saved);
    e.redo();
    e.redo();
    EXPECT_EQ(e.look, second);
    // Leaves one look to redo, so that the new edit below has something to throw away.
    e.undo();
    frame([](LookSettings& l) { l.exposure = 3.0f; }, false);
    EXPECT_TRUE(e.redo_stack.empty());
    // Undo changes the look before the frame begins: no gesture, no step.
    const std::size_t steps = e.undo_stack.size();
    // There are two steps at this point, sun and exposure. The undo takes one off, and the empty
    // frame after it must not put one back.
    e.undo();
    frame({}, false);
    EXPECT_EQ(e.undo_stack.size(), steps - 1);
}

TEST_F(Editor, SaveWritesTheFileAndKeepsTheHistory) {
    // This folder does not exist yet, so the save has to make it.
    start(temp.path / "looks");
    frame([](LookSettings& l) { l.sun = 1.2f; }, false);
    e.save();
    EXPECT_EQ(e.status, fmt::format("Saved {}", (temp.path / "looks" / "arena.ron").string()));
    EXPECT_FALSE(e.is_dirty());
    EXPECT_EQ(e.undo_stack.size(), 1u);
    // The saved look now has sun 1.2, so going back to the look from before the edit makes the
    // editor differ from its file.
    e.undo();
    EXPECT_TRUE(e.is_dirty());
}

TEST_F(Editor, FailedSaveSaysWhyAndLeavesTheLookUnsaved) {
    start(std::nullopt);
    frame([](LookSettings& l) { l.sun = 1.2f; }, false);
    e.save();
    EXPECT_EQ(e.status, NO_PACK_FOR_LOOK);
    // A failed save must not move the saved look forward, or the edits would pass for written and
    // a later switch could drop them.
    EXPECT_TRUE(e.is_dirty());
    EXPECT_EQ(e.undo_stack.size(), 1u);
}

TEST_F(Editor, ChoosingAStadiumSavesFirstThenLoadsItsLookWithAFreshHistory) {
    start(temp.path);
    e.choose_stadium("arena");  // the one being edited: nothing
    EXPECT_EQ(e.status, "");
    // Written after start, so 0.3 can only show up below if the switch itself reads the file.
    std::ofstream(temp.path / "demo.ron") << "(fog_max: 0.3)";
    frame([](LookSettings& l) { l.sun = 1.2f; }, false);
    e.choose_stadium("demo");
    // The switch wrote the edited arena look before loading the other one.
    EXPECT_TRUE(fs::exists(temp.path / "arena.ron"));
    EXPECT_EQ(e.stadium, "demo");
    EXPECT_EQ(e.look.fog_max, 0.3f);
    EXPECT_FALSE(e.is_dirty());
    EXPECT_TRUE(e.undo_stack.empty() && e.redo_stack.empty());
    EXPECT_EQ(e.pending, "demo");
    EXPECT_EQ(e.status, "Loading demo...");
    // With the history emptied this does nothing; a step left over would put arena's look into
    // demo.
    e.undo();
    EXPECT_EQ(e.look.fog_max, 0.3f);
}

TEST_F(Editor, FailedSaveBeforeASwitchKeepsTheStadiumAndItsEdits) {
    start(std::nullopt);
    frame([](LookSettings& l) { l.sun = 1.2f; }, false);
    e.choose_stadium("demo");
    EXPECT_EQ(e.stadium, "arena");
    EXPECT_EQ(e.look.sun, 1.2f);
    EXPECT_EQ(e.undo_stack.size(), 1u);
    EXPECT_TRUE(e.status.starts_with(NO_PACK_FOR_LOOK)) << e.status;
    // The message names the stadium that could not be saved, besides the reason.
    EXPECT_NE(e.status.find("arena"), std::string::npos) << e.status;
}

TEST_F(Editor, PendingPreviewIsBuiltOneFrameAfterItsLoadingMessage) {
    start(temp.path);
    // The first call only sets the message and asks for another frame, so that the text can be
    // drawn before the build takes its time.
    e.load_pending();
    EXPECT_EQ(e.status, "Loading arena...");
    EXPECT_TRUE(e.frame_requested);
    EXPECT_EQ(builds, 0);
    e.load_pending();
    EXPECT_EQ(builds, 1);
    // Pending is cleared although the build failed; otherwise every later frame would try the same
    // build again.
    EXPECT_FALSE(e.pending);
    EXPECT_EQ(e.status, "stadium/arena: no stadium");
    EXPECT_EQ(e.preview, nullptr);
    // A click on a stadium leaves the loading message: built in that frame.
    e.choose_stadium("demo");
    e.load_pending();
    EXPECT_EQ(builds, 2);
    e.load_pending();
    EXPECT_EQ(builds, 2);
}

TEST_F(Editor, WithoutTheGpuRendererThereIsNoPreviewAndTheStatusSaysSo) {
    start(temp.path);
    // An empty builder stands for a program without that renderer.
    e.builder = nullptr;
    e.load_pending();
    e.load_pending();
    EXPECT_EQ(e.preview, nullptr);
    EXPECT_NE(e.status.find("GPU renderer"), std::string::npos) << e.status;
}

TEST(LookLighting, OnlyTheBakedFieldsAskForANewBake) {
    LookSettings a;
    LookSettings b = a;
    b.exposure = 2.0f;
    b.fog_max = 0.1f;
    b.view = LookView::Share;
    EXPECT_FALSE(lighting_differs(a, b));
    // The plus turns each lambda into a plain function pointer, which gives the list one element
    // type. Each change is applied to its own fresh copy, so a single field missing from
    // lighting_differs is noticed.
    for (auto change : {+[](LookSettings& l) { l.sun = 0.1f; }, +[](LookSettings& l) { l.sun_tint[2] = 0.1f; },
                        +[](LookSettings& l) { l.sun_turn = 10; }, +[](LookSettings& l) { l.sun_raise = 10; },
                        +[](LookSettings& l) { l.baked = 0.1f; }, +[](LookSettings& l) { l.baked_sun = 0.1f; },
                        +[](LookSettings& l) { l.sky_gain = 0.1f; }, +[](LookSettings& l) { l.lightmaps = 0.1f; },
                        +[](LookSettings& l) { l.shadow_strength = 0.1f; }}) {
        LookSettings c = a;
        change(c);
        EXPECT_TRUE(lighting_differs(a, c));
    }
}

TEST_F(Editor, ALookFileChangedOnDiskSinceItWasReadIsAskedAboutBeforeASave) {
    const fs::path file = temp.path / "arena.ron";
    std::ofstream(file) << "(sun: 2.0)";
    start(temp.path);
    e.load_pending();
    e.load_pending();
    EXPECT_EQ(e.look.sun, 2.0f);
    // The file now holds 3.0 while the editor still remembers reading 2.0, as if another program
    // had written it.
    ASSERT_TRUE(kro_os::save(file, "(sun: 3.0)"));
    e.look.sun = 4.0f;
    e.save();
    EXPECT_EQ(e.status, fmt::format("Not saved: {} {}", file.string(), CHANGED_ON_DISK));
    EXPECT_TRUE(e.is_dirty());
    // Stands for the author agreeing to replace the file; the same save then goes through.
    e.unreadable.replace_chosen.insert(file);
    e.save();
    EXPECT_EQ(e.status, fmt::format("Saved {}", file.string()));
}

// A look that would draw black or white is refused on reading, with its line.
TEST_F(Editor, ANonFiniteLookValueIsRefusedOnReading) {
    const fs::path file = temp.path / "arena.ron";
    std::ofstream(file) << "(exposure: NaN, sun: inf, fog_density: -inf)";
    start(temp.path);
    // One bad value refuses the whole file, so every setting stays at its default.
    EXPECT_EQ(e.look, LookSettings{});
    e.load_pending();
    e.load_pending();
    EXPECT_EQ(e.status, "stadium/arena: no stadium; " + file.string() + ": 1:12-1:15: `exposure` is not a finite number");
    EXPECT_FALSE(e.is_dirty());
}

// A look file that does not read is named on the status line through the
// load, and neither Save nor a switch of stadium writes over it until the
// author chose to replace it.
TEST_F(Editor, AnUnreadableLookFileIsShownAndKeptUntilReplaced) {
    const fs::path file = temp.path / "arena.ron";
    // Well-formed text with a string where a number belongs.
    const std::string text = "(exposure: \"bright\")";
    std::ofstream(file) << text;
    start(temp.path);
    EXPECT_EQ(e.look, LookSettings{});
    e.load_pending();
    e.load_pending();
    EXPECT_TRUE(e.status.starts_with("stadium/arena: no stadium; " + file.string() + ": ")) << e.status;

    e.look.sun = 3.0f;
    e.save();
    EXPECT_TRUE(e.status.starts_with("Not saved over " + file.string())) << e.status;
    EXPECT_EQ(e.unreadable.asking, file);
    e.choose_stadium("demo");  // the switch saves first: refused, so it stays
    EXPECT_EQ(e.stadium, "arena");
    // Neither the refused save nor the refused switch may have touched the author's text.
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

    e.unreadable.replace_chosen.insert(file);  // the prompt's Replace
    e.save();
    EXPECT_EQ(e.status, fmt::format("Saved {}", file.string()));
    EXPECT_FALSE(e.is_dirty());
}

}  // namespace
}  // namespace kro_studio
