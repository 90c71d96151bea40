// The HUD mode's window in headless frames of the whole studio: the title,
// the menus and toolbar, dropped files, the close prompt and the background.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_testkit/jpeg_writer.hpp"
#include "kro_testkit/png_writer.hpp"
#include "kro_studio/app.hpp"
#include "kro_studio/hud_editor.hpp"
#include "kro_studio/pack_textures.hpp"
#include "gpu_fixture.hpp"
#include "kro_style/host.hpp"

namespace kro_studio {
namespace {

using kro_style::Item;

// Runs the studio with one HUD editor on scene "match", without a real window. Tests put input in
// through filter_event or ImGui's mouse state, run frame(), then read what was drawn from items
// and the editor's state through hud. The scene folder is a new temporary one and starts empty, so
// a match.ron found there was written by the test.
struct HudWindow : ::testing::Test {
    fs::path root;
    kro_style::HeadlessGui gui{1600, 960};
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    std::vector<Item> items;
    HudEditor* hud = nullptr;
    std::unique_ptr<StudioApp> app;
    kro_style::HostFrame last;

    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-studio-hudwin-{}-{}", ::getpid(), rd());
        fs::create_directories(root / "hud");
        // Both pointers refer to members of the fixture and are set before the app is built, since
        // its first frame already carries this look.
        look.textures = &textures;
        look.recorder = &items;
        kro_style::HostFrame first;
        first.look = &look;
        std::array<std::unique_ptr<Editor>, 4> editors;
        auto h = std::make_unique<HudEditor>("match", root / "hud");
        h->document().pack_file = nullptr;
        // Taken before ownership moves on to the app, so hud is valid only as long as app is. The
        // other three editor slots stay null.
        hud = h.get();
        editors[0] = std::move(h);
        app = std::make_unique<StudioApp>(first, StudioStart{"match", std::nullopt, Mode::Hud}, std::move(editors));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Delivers the event without running a frame, so a test calls frame() before it looks at the
    // title or at what is drawn.
    void key(SDL_Scancode sc, Uint16 mods = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mods;
        app->filter_event(e);
    }
    // Draws one whole frame. Clearing items first means they describe this frame alone, and it
    // leaves every pointer find() returned earlier dangling. A new HostFrame likewise makes
    // last.close speak for this frame only.
    void frame() {
        items.clear();
        gui.new_frame();
        last = kro_style::HostFrame{};
        last.look = &look;
        app->update(last);
        gui.end_frame();
    }
    // Matches the whole text exactly and returns the first item in recorded order, or null. The
    // pointer is good only until the next frame().
    const Item* find(std::string_view text) const {
        for (const Item& i : items)
            if (i.text == text) return &i;
        return nullptr;
    }
    // Clicks in steps of one frame each: find the item, hover, press, release. The position is
    // copied out before the next frame clears items. With release_away false the pointer stays on
    // the item, as the tests do for menus whose entries they use next. A failed ASSERT here leaves
    // only this helper, not the test that called it.
    void click(std::string_view text, bool release_away = true) {
        frame();
        const Item* at = find(text);
        ASSERT_NE(at, nullptr) << text;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at->rect.centre();
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        if (release_away) io.MousePos = {-1, -1};
    }
};

TEST_F(HudWindow, TheTitleMarksAnArrowNudgeAndLosesTheMarkOnCtrlS) {
    frame();
    EXPECT_EQ(app->last_title(), "KRO HUD editor: match.ron");
    // The selection is set directly in the document; the path {0} is the first top-level element,
    // which the arrow key then moves.
    hud->document().selection = kro_hud::ElementPath{0};
    key(SDL_SCANCODE_RIGHT);
    frame();
    EXPECT_EQ(app->last_title(), "KRO HUD editor: match.ron *");
    key(SDL_SCANCODE_S, KMOD_LCTRL);
    frame();
    EXPECT_EQ(app->last_title(), "KRO HUD editor: match.ron");
    // The mark could go without a save, so the file itself is checked too.
    EXPECT_TRUE(fs::is_regular_file(root / "hud" / "match.ron"));
}

// The hierarchy lays out only the rows in view, however many elements.
TEST_F(HudWindow, TheHierarchyOfALargeSceneLaysOutOnlyTheRowsInView) {
    kro_hud::Scene scene;
    scene.elements.assign(20000, kro_hud::Element{});
    for (std::size_t i = 0; i < scene.elements.size(); ++i) scene.elements[i].name = fmt::format("e{}", i);
    hud->document().set_scene("big", scene);
    frame();
    frame();
    std::size_t rows = 0;
    // Each comparison adds 0 or 1. The "e" keeps the count to this scene's elements, named e0 to
    // e19999.
    for (const Item& i : items) rows += i.kind == "row" && i.text.starts_with("e");
    // The lower bound catches an empty hierarchy, which would pass the upper one.
    EXPECT_GT(rows, 5u);
    EXPECT_LT(rows, 200u);
}

// A scene's names are shown in the hierarchy one line each, controls
// escaped and a long name cut: rows of names of many lines, or of a
// megabyte, left room for one or two rows in view.
TEST_F(HudWindow, TheHierarchyShowsEachNameOnOneLine) {
    // Three kinds of bad name: over 40 line breaks and an escape sequence, a megabyte of one
    // letter, and an escape sequence with a bell, a carriage return and the byte 0x85.
    for (const std::string& name : {std::string("e\n") + std::string(40, '\n') + "\x1b[2J", "e" + std::string(1 << 20, 'w'),
                                    std::string("e\x1b]0;t\x07\r\x85")}) {
        kro_hud::Scene scene;
        scene.elements.assign(100, kro_hud::Element{});
        for (kro_hud::Element& e : scene.elements) e.name = name;
        hud->document().set_scene("names", scene);
        frame();
        frame();
        std::size_t rows = 0;
        for (const Item& i : items) rows += i.kind == "row";
        // Only the first 20 bytes go into the failure message, escaped, since a name may be a
        // megabyte long or hold controls.
        EXPECT_GT(rows, 5u) << kro_formats::text::escape_controls(name.substr(0, 20));
        const ImGuiWindow* tree = nullptr;
        // ImGui puts a child window's own name after its parent's and a slash, so the tree is
        // found by a part of the name.
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("/tree") != std::string_view::npos) tree = w;
        ASSERT_NE(tree, nullptr);
        EXPECT_LT(tree->ContentSize.x, 10000.0f) << "as wide as the longest name shown";
    }
}

// The canvas of a scene past kro-hud's frame caps lays out no more than
// them, and its status line says so once.
TEST_F(HudWindow, ALargeSceneIsDrawnUpToTheFrameCapsAndTheCutToldOnce) {
    kro_hud::Scene scene;
    kro_hud::Element picture;
    picture.kind = kro_hud::Image{.texture = "KRO_GUI_Glimlet"};
    picture.size = {4, 4};
    // Three times the cap, so the cut is certain. Boxes must then reach the cap exactly, while
    // items may stay below it.
    scene.elements.assign(3 * kro_hud::MAX_FRAME_ITEMS, picture);
    hud->document().set_scene("big", scene);
    frame();
    const kro_hud::SceneFrame& drawn = hud->canvas().frame;
    EXPECT_EQ(drawn.boxes.size(), kro_hud::MAX_FRAME_ITEMS);
    EXPECT_LE(drawn.items.size(), kro_hud::MAX_FRAME_ITEMS);
    const std::string told = "The canvas shows part of the scene: " + drawn.cut;
    EXPECT_FALSE(drawn.cut.empty());
    EXPECT_EQ(hud->status(), told);
    // Another message takes the line while the same scene stays cut. Telling the cut in every
    // frame would overwrite it in the next.
    hud->document().status = "later news";
    frame();
    EXPECT_EQ(hud->status(), "later news") << "told once";
    // A scene that fits is drawn in between, so that the big one counts as a new cut though its
    // text is the same.
    hud->document().set_scene("small", kro_hud::Scene{});
    frame();
    hud->document().set_scene("big", scene);
    frame();
    EXPECT_EQ(hud->status(), told) << "a new cut is told again";
}

// The title's mark follows every kind of edit, in place or by the
// document's operations, and goes when the scene is back as saved.
TEST_F(HudWindow, TheTitleMarkFollowsEditsInPlaceAndGoesWhenTheSceneIsAsSaved) {
    const std::string clean = "KRO HUD editor: match.ron", marked = clean + " *";
    HudDocument& d = hud->document();
    frame();
    ASSERT_EQ(app->last_title(), clean);
    d.selection = kro_hud::ElementPath{0};
    frame();
    // Each case pairs an edit with the step that takes it back. The steps run in or just before a
    // frame, and the title is read after it.
    struct Case {
        const char* what;
        std::function<void()> change, back;
    };
    // Copied before the first edit, since the way back needs the values as they were loaded.
    const std::string name = d.scene.elements[0].name;
    const kro_hud::Pair design = d.scene.design;
    const Case cases[] = {
        {"the selection's field, as the details panel edits it", [&] { d.scene.elements[0].name += " renamed"; },
         [&] { d.scene.elements[0].name = name; }},
        {"the scene's design size", [&] { d.scene.design[0] += 1.0f; }, [&] { d.scene.design = design; }},
        {"a param", [&] { d.scene.params.push_back(kro_hud::Param{.name = "added"}); },
         [&] { d.scene.params.pop_back(); }},
        {"a nudge, undone", [&] { key(SDL_SCANCODE_RIGHT); }, [&] { key(SDL_SCANCODE_Z, KMOD_LCTRL); }},
        {"a copy, deleted", [&] { key(SDL_SCANCODE_D, KMOD_LCTRL); }, [&] { key(SDL_SCANCODE_DELETE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        frame();
        EXPECT_EQ(app->last_title(), marked);
        // A second frame without an edit: the mark must last, not just flash in the frame that saw
        // the change.
        frame();
        EXPECT_EQ(app->last_title(), marked);
        c.back();
        frame();
        EXPECT_EQ(app->last_title(), clean);
        // The key cases act on the selection, and a case may leave another one or none behind, so
        // the first element is selected again for the next.
        d.selection = kro_hud::ElementPath{0};
        frame();
    }
    // The hierarchy's eye of an element that is not selected.
    d.selection.reset();
    // find() takes the first "eye" recorded, which is the first element's, as the hidden flag
    // below confirms.
    click("eye");
    EXPECT_EQ(app->last_title(), marked);
    EXPECT_TRUE(d.scene.elements[0].hidden);
}

// Saves first, so there is a file to compare the clipboard with, byte for byte.
TEST_F(HudWindow, CopyAsRonPutsTheSavedBytesOnTheClipboard) {
    hud->save();
    frame();
    const Item* scene = nullptr;
    // The pointer stays on the menu's title, and the entry is looked up in the frame that click
    // drew last.
    click("Scene", false);
    scene = find("Copy as RON");
    ASSERT_NE(scene, nullptr) << "the Scene menu is open";
    click("Copy as RON");
    const auto saved = kro_os::read_text(root / "hud" / "match.ron");
    // Two checks in one: the outer value is whether reading worked, the inner one whether there
    // was a file.
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), **saved);
    EXPECT_EQ(hud->status(), "Copied the scene as RON");
}

TEST_F(HudWindow, ADroppedCapitalRonOpensMarkedAndAClosePromptHoldsTheWindow) {
    const auto text = hud->document().scene.to_ron();
    ASSERT_TRUE(text);
    const fs::path file = root / "Dropped.RON";
    ASSERT_TRUE(kro_os::save(file, *text));
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // SDL's drop events carry a string from SDL's own allocator, which the receiver releases with
    // SDL_free, so a pointer into the path would not do.
    e.drop.file = SDL_strdup(file.c_str());
    EXPECT_TRUE(app->filter_event(e));
    frame();
    // The title takes the file's name and puts its own ".ron" after it, whatever the case of the
    // dropped extension. The scene is marked before any edit is made.
    EXPECT_EQ(app->last_title(), "KRO HUD editor: Dropped.ron *");

    kro_style::HostFrame f;
    f.look = &look;
    // A close request only opens the prompt and returns false; the question itself is drawn by the
    // frames that follow.
    EXPECT_FALSE(app->close_requested(f)) << "unsaved work keeps the window open";
    EXPECT_TRUE(app->prompt_open());
    frame();
    frame();
    EXPECT_NE(find("Save Dropped.ron before closing?"), nullptr);
    click("Cancel");
    EXPECT_FALSE(app->prompt_open());
    // Cancel must do more than hide the prompt: the frame it was clicked in may not ask the host
    // to close.
    EXPECT_FALSE(last.close);
    EXPECT_FALSE(app->close_requested(f)) << "the next close asks again";
}

// Every way another scene takes the place of one with unsaved edits asks
// the close prompt's question once: Cancel keeps the edits, Don't save
// opens the other, Save writes the edits first. Of many scene files
// dropped at once only the last is asked about and opened.
TEST_F(HudWindow, AnotherSceneOverUnsavedEditsAsksFirst) {
    // Runs each way of opening a scene against each of the three answers, twelve rounds in all,
    // every one starting from a newly edited match scene.
    const auto text = hud->document().scene.to_ron();
    ASSERT_TRUE(text);
    for (const char* name : {"first.ron", "second.ron", "third.ron"}) ASSERT_TRUE(kro_os::save(root / name, *text));
    const auto drop = [&](const fs::path& path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());
        EXPECT_TRUE(app->filter_event(e));
    };
    HudDocument& d = hud->document();
    // The open scene, edited: its first element nudged.
    const auto edit = [&] {
        // Loads match again, because the round before may have left another scene open. It returns
        // a copy of the edited scene, which later checks compare with what was kept or written.
        d.load("match");
        d.selection = kro_hud::ElementPath{0};
        frame();
        key(SDL_SCANCODE_RIGHT);
        frame();
        EXPECT_TRUE(hud->is_dirty());
        return d.scene;
    };
    struct Case {
        const char* what;
        std::function<void()> ask;
        std::string opens;
    };
    const Case cases[] = {
        {"a dropped scene file", [&] { drop(root / "first.ron"); }, "first"},
        {"three dropped at once", [&] {
             // No frame runs between the three drops, so they all wait together and only the third
             // may be asked about.
             drop(root / "first.ron");
             drop(root / "second.ron");
             drop(root / "third.ron");
         }, "third"},
        {"Scene > Open", [&] {
             click("Scene", false);
             click("Open", false);
             click("challenge");
         }, "challenge"},
        {"Scene > New...", [&] {
             // The name dialog is opened through the document rather than the menu; its OK button
             // then asks for the new scene.
             d.name_prompt = std::pair(std::string("fresh"), true);
             frame();
             click("OK");
         }, "fresh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string question = fmt::format("Save match.ron before opening {}.ron?", c.opens);
        for (const char* answer : {"Cancel", "Don't save", "Save"}) {
            SCOPED_TRACE(answer);
            std::error_code ec;
            // Removed before every answer, so that a match.ron found afterwards can only come from
            // this round's Save.
            fs::remove(root / "hud" / "match.ron", ec);
            const kro_hud::Scene edited = edit();
            c.ask();
            frame();
            frame();
            std::size_t asked = 0;
            // Counted by the part of the question all scenes share, so a second question about
            // another file would be counted as well.
            for (const Item& i : items) asked += i.text.starts_with("Save match.ron before opening");
            EXPECT_EQ(asked, 1u);
            EXPECT_NE(find(question), nullptr);
            // The open scene is still the edited one while the question stands, whichever way the
            // other was asked for.
            EXPECT_EQ(hud->subject(), "match") << "nothing opens before the answer";
            click(answer);
            frame();
            EXPECT_EQ(find(question), nullptr) << "asked once";
            if (std::string_view(answer) == "Cancel") {
                EXPECT_EQ(hud->subject(), "match");
                EXPECT_TRUE(hud->is_dirty());
                EXPECT_TRUE(d.scene == edited) << "the edits are kept";
                // Cancel also says in the status line which scene was not opened, so the request
                // does not vanish silently.
                EXPECT_EQ(hud->status(), fmt::format("{}.ron not opened: match.ron keeps its edits", c.opens));
            } else {
                EXPECT_EQ(hud->subject(), c.opens);
            }
            // Reading a missing file is no error: the outer value is set and the inner one empty,
            // which is what Cancel and Don't save must leave.
            const auto saved = kro_os::read_text(root / "hud" / "match.ron");
            ASSERT_TRUE(saved);
            if (std::string_view(answer) == "Save") {
                ASSERT_TRUE(*saved);
                // The file is read back and parsed, so this checks the edit itself was written and
                // not merely that some file appeared.
                const auto back = kro_hud::Scene::parse(**saved);
                ASSERT_TRUE(back);
                EXPECT_TRUE(same_scene(*back, edited)) << "the edits are saved first";
            } else {
                EXPECT_FALSE(*saved) << "nothing is written";
            }
        }
    }
    // With nothing unsaved, a scene opens at once; of many, the last.
    d.load("match");
    // Both drops wait for the same frame, and the scene was just loaded, so the second opens with
    // no question.
    drop(root / "first.ron");
    drop(root / "second.ron");
    frame();
    frame();
    EXPECT_EQ(hud->subject(), "second");
    EXPECT_EQ(find("Save match.ron before opening second.ron?"), nullptr);
}

TEST_F(HudWindow, ToolbarSwapsTheScreenAndTogglesRecordKeys) {
    frame();
    EXPECT_EQ(hud->canvas().screen, (Pair{1920, 1080}));
    EXPECT_TRUE(hud->canvas().every_box);
    // Turned off first, so that the check after Swap shows Swap turning it on again.
    hud->canvas().fit = false;
    click("Swap");
    EXPECT_EQ(hud->canvas().screen, (Pair{1080, 1920}));
    EXPECT_TRUE(hud->canvas().fit);
    // Found by its exact text, so the spaces in front of the words belong to it.
    click("     Record keys");
    EXPECT_TRUE(hud->canvas().record_keys);
    click("1:1");
    // The label must be looked up in a frame drawn after the click took effect.
    frame();
    EXPECT_NE(find("Zoom 100%"), nullptr);
}

TEST_F(HudWindow, TheSceneNameDialogTrimsAndMakesTheScene) {
    struct Case {
        const char* name;
        bool valid;
    };
    // Spaces at the ends are trimmed and spaces inside are kept, but nothing may be left empty. A
    // dot or either slash is refused, as the name becomes a file name with ".ron" put after it.
    const Case cases[] = {{" plain ", true}, {"", false}, {"   ", false}, {"a.b", false}, {"a/b", false},
                          {"a\\b", false}, {"two words", true}};
    for (const Case& c : cases) EXPECT_EQ(scene_name_valid(c.name), c.valid) << c.name;
    hud->document().name_prompt = std::pair(std::string("  fresh "), true);
    frame();
    // One frame with the dialog open is enough to trim the text in the prompt itself, before OK is
    // clicked.
    ASSERT_TRUE(hud->document().name_prompt);
    EXPECT_EQ(hud->document().name_prompt->first, "fresh");
    // The dialog also tells which folder the scene goes to.
    EXPECT_NE(find("<name>.ron in " + (root / "hud").string()), nullptr);
    click("OK");
    EXPECT_EQ(hud->subject(), "fresh");
    EXPECT_EQ(hud->status(), "New scene fresh: Save writes it");
    EXPECT_FALSE(hud->document().name_prompt);
}

TEST_F(HudWindow, ABackgroundPictureSetsTheScreenAndATextFileIsRefused) {
    std::vector<std::uint8_t> px(300 * 200 * 4, 128);
    ASSERT_TRUE(write_png_file(root / "bg.png", 300, 200, px));
    // Takes effect at once, without a frame, whereas the dropped files below are checked after
    // one.
    hud->load_background(look, root / "bg.png");
    EXPECT_EQ(hud->status(), "Background bg.png (300 x 200); the screen is now 300 x 200");
    EXPECT_EQ(hud->canvas().screen, (Pair{300, 200}));
    EXPECT_TRUE(hud->background().picture);
    // The extension says PNG, but the contents decide.
    std::ofstream(root / "fake.png") << "just text";
    hud->dropped((root / "fake.png").string());
    frame();
    EXPECT_EQ(hud->status(), fmt::format("{}: not a PNG or JPEG", (root / "fake.png").string()));
    // A refused file leaves the screen at the size the last good background gave it.
    EXPECT_EQ(hud->canvas().screen, (Pair{300, 200}));
    // A PNG past the pixels a background takes is told so.
    // Its file as long as such a picture's data could be, so the size is what refuses it.
    std::vector<std::uint8_t> huge = kro_testkit::write_png_claiming(30000, 30000);
    // Eight megabytes of zeros are put after a picture that claims 30000 x 30000, or 900 million
    // pixels.
    huge.resize(huge.size() + (8u << 20), 0);
    ASSERT_TRUE(kro_os::save(root / "huge.png", std::span<const std::uint8_t>(huge)));
    hud->dropped((root / "huge.png").string());
    frame();
    EXPECT_EQ(hud->status(), fmt::format("{}: too large", (root / "huge.png").string()));
    EXPECT_EQ(hud->canvas().screen, (Pair{300, 200}));
}

// Drops of what is no picture file, of names no status line could hold as
// they are, and of many files at once: each tells one line naming what
// was dropped, and of many the last is the background.
TEST_F(HudWindow, DropsOfOddFilesAndOfManyTellOneLine) {
    namespace tx = kro_formats::text;
    const auto drop = [&](const std::string& path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());
        app->filter_event(e);
    };
    // A folder and a FIFO, both named like pictures. Opening a FIFO for reading normally waits for
    // a writer, and none comes here, so a plain open would hang the test.
    fs::create_directories(root / "a folder.png");
    ::mkfifo((root / "fifo.png").c_str(), 0600);
    // No file of this name is made, so the reason is a missing file, and the name puts line
    // breaks, an escape and a bell into the status.
    const std::string odd = std::string("line\nbreak\r\x1b[2Jbell\a.png");
    struct Case {
        std::string path;
        std::string reason;
    };
    // An empty reason means that only the path in front is checked, not the words after it. The
    // last name is 4096 letters long, more than the 255 bytes common file systems allow.
    const Case cases[] = {
        {"/proc/self/mem", ""},
        {"/dev/stdin", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {(root / "fifo.png").string(), "not a regular file"},
        {(root / "a folder.png").string(), ""},
        {(root / odd).string(), "no such file"},
        {(root / std::string(4096, 'n')).string() + ".png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 200));
        drop(c.path);
        frame();
        frame();
        // The status keeps the path as it was dropped, controls included; they are escaped only
        // when it is drawn.
        EXPECT_TRUE(hud->status().starts_with(c.path + ": ")) << hud->status().substr(0, 300);
        if (!c.reason.empty()) EXPECT_EQ(hud->status(), c.path + ": " + c.reason);
        EXPECT_FALSE(hud->background().picture);
        // The status line as drawn holds no control.
        bool drawn = false;
        // The line is looked for in its escaped form, so finding it shows both that it was drawn
        // and how.
        for (const Item& i : items)
            if (i.text == tx::escape_controls(hud->status())) {
                drawn = true;
                EXPECT_EQ(i.text.find_first_of("\n\r\x1b\a"), std::string::npos);
            }
        EXPECT_TRUE(drawn);
    }
    // 100000 files dropped at once: the last is the background.
    std::vector<std::uint8_t> px(30 * 20 * 4, 128);
    ASSERT_TRUE(write_png_file(root / "last.png", 30, 20, px));
    // None of these files exists. They all wait for the one frame below, whose status must speak
    // of the picture dropped last and not of a missing file.
    for (int i = 0; i < 100000; ++i) drop((root / fmt::format("gone{}.png", i)).string());
    drop((root / "last.png").string());
    frame();
    EXPECT_EQ(hud->status(), "Background last.png (30 x 20); the screen is now 30 x 20");
    EXPECT_TRUE(hud->background().picture);
}

// On a 1024 x 600 display the values header wraps and a long status line
// wraps into the bar: every control of the header, and the whole status
// line, are drawn inside the window.
TEST_F(HudWindow, TheValuesHeaderAndTheStatusLineFitASmallDisplay) {
    ImGui::GetIO().DisplaySize = {1024, 600};
    std::string longest;
    // Forty words with spaces between them, far wider than the window but with many places to
    // wrap.
    for (int i = 0; i < 40; ++i) longest += fmt::format("word{} ", i);
    hud->document().status = longest;
    for (int i = 0; i < 3; ++i) frame();
    // Left, right and bottom edges are checked, as a header that does not wrap would run out on
    // the right.
    for (const char* name : {"Reset", "Keep as the scene's", "Sweep all numbers", "Edit the list"}) {
        const Item* at = find(name);
        ASSERT_NE(at, nullptr) << name;
        EXPECT_GE(at->rect.min.x, 0.0f) << name;
        EXPECT_LE(at->rect.max.x, 1024.0f) << name;
        EXPECT_LE(at->rect.max.y, 600.0f) << name;
    }
    // Found by the full text, so the status was recorded as one item and its rectangle covers
    // every wrapped line.
    const Item* status = find(longest);
    ASSERT_NE(status, nullptr);
    EXPECT_LE(status->rect.max.y, 600.0f);
    EXPECT_LE(status->rect.max.x, 1024.0f);
    EXPECT_LT(status->rect.height(), 120.0f) << "a few full lines, not a column of words";
}

// A one-colour RGB JPEG at libjpeg's default quality.
std::vector<std::uint8_t> jpeg_bytes(std::uint32_t w, std::uint32_t h) {
    return kro_testkit::write_jpeg(w, h, kro_testkit::JpegColour::Rgb, {90, 90, 90}, 75);
}

TEST_F(HudWindow, JpegBackgroundsDecodeAndABrokenOneIsRefused) {
    ASSERT_TRUE(kro_os::save(root / "bg.jpg", std::span<const std::uint8_t>(jpeg_bytes(40, 30))));
    const auto picture = read_picture_file(root / "bg.jpg");
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(std::pair(picture->width, picture->height), std::pair(40u, 30u));
    // Four bytes a pixel, 4800 in all. JPEG has no alpha, so the reader fills it in as 255.
    EXPECT_EQ(picture->rgba.size(), 40u * 30u * 4u);
    EXPECT_EQ(picture->rgba[3], 255);
    const std::vector<std::uint8_t> broken = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x13, 0x37};
    ASSERT_TRUE(kro_os::save(root / "broken.jpg", std::span<const std::uint8_t>(broken)));
    EXPECT_FALSE(read_picture_file(root / "broken.jpg"));
    hud->load_background(look, root / "bg.jpg");
    // Before a frame the screen has the picture's own size, 40 x 30. The frame then raises both
    // sides to the toolbar's least, 64.
    EXPECT_EQ(hud->canvas().screen, (Pair{40, 30}));
    frame();
    EXPECT_EQ(hud->canvas().screen, (Pair{64, 64})) << "the toolbar brings the size into 64 to 8192";
}

// The pointer, through the toolkit's mouse state: a press on an element
// selects it, a drag moves it across (its other values as read), and the
// release leaves one undo step.
TEST_F(HudWindow, ThePointerDragsAnElementThroughTheToolkit) {
    ImGuiIO& io = ImGui::GetIO();
    // Two probes inside the canvas give its mapping from points to screen pixels.
    const auto probe = [&](ImVec2 at) {
        io.MousePos = at;
        frame();
        frame();
        return hud->canvas().pointer;
    };
    const ImVec2 p1{700, 400}, p2{900, 500};
    const auto s1 = probe(p1), s2 = probe(p2);
    ASSERT_TRUE(s1 && s2) << "the probes are not over the canvas";
    // Points per screen pixel on each axis, from two probes 200 points apart across and 100 down.
    // If those 200 points cover 400 pixels, kx is 0.5.
    const float kx = (p2.x - p1.x) / ((*s2)[0] - (*s1)[0]), ky = (p2.y - p1.y) / ((*s2)[1] - (*s1)[1]);
    // The inverse of what the canvas reports: from a screen pixel to the point where the mouse
    // must be. It holds only while the canvas keeps its place and zoom.
    const auto to_points = [&](float x, float y) {
        return ImVec2{p1.x + (x - (*s1)[0]) * kx, p1.y + (y - (*s1)[1]) * ky};
    };
    // The first Glimlet-sized box the stock scene draws on the screen.
    const kro_hud::ElementBox* target = nullptr;
    // Takes a box more than 20 pixels wide and high, with its left edge inside the screen, so that
    // the press at its centre is clear of the edges.
    for (const auto& b : hud->canvas().frame.boxes)
        if (b.visible && b.rect[2] - b.rect[0] > 20 && b.rect[3] - b.rect[1] > 20 && b.rect[0] > 0) {
            target = &b;
            break;
        }
    ASSERT_NE(target, nullptr);
    const ImVec2 start = to_points((target->rect[0] + target->rect[2]) / 2, (target->rect[1] + target->rect[3]) / 2);
    // A copy, since the drag changes the document's own scene.
    const kro_hud::Scene before = hud->document().scene;
    const std::size_t steps = hud->document().undo_stack.size();

    io.MousePos = start;
    frame();
    io.MouseDown[0] = true;
    frame();
    // The press alone selects, before any movement or release.
    ASSERT_TRUE(hud->document().selection);
    // What was really picked is followed from here on, as another element may lie over the
    // target's centre. Path and rectangle are copied because later frames rebuild the boxes.
    const kro_hud::ElementPath picked = *hud->document().selection;
    const kro_hud::ElementBox* pressed = find_box(hud->canvas().frame, picked);
    ASSERT_NE(pressed, nullptr);
    const kro_hud::Rect box_before = pressed->rect;
    // Six steps of five points, 30 in all and only across, each with its own frame as a real drag
    // would have.
    for (int k = 1; k <= 6; ++k) {
        io.MousePos = {start.x + 5.0f * static_cast<float>(k), start.y};
        frame();
    }
    io.MouseDown[0] = false;
    frame();
    frame();
    io.MousePos = {-1, -1};
    frame();

    const kro_hud::Element* was = before.element(picked);
    const kro_hud::Element* now = hud->document().scene.element(picked);
    ASSERT_TRUE(was && now);
    // The vertical position, height, anchors and children must be exactly equal, not just close: a
    // drag across may not write them anew with rounding.
    EXPECT_EQ(now->position[1], was->position[1]);
    EXPECT_EQ(now->size[1], was->size[1]);
    EXPECT_EQ(now->anchors, was->anchors);
    EXPECT_EQ(now->children, was->children);
    // Its box went right on the screen by the 30 points, kept its width and row.
    const kro_hud::ElementBox* moved = find_box(hud->canvas().frame, picked);
    ASSERT_NE(moved, nullptr);
    // 30 points over kx points a pixel gives the distance in pixels; with a kx of 0.5 that is 60.
    // Half a pixel is allowed for rounding.
    EXPECT_NEAR(moved->rect[0] - box_before[0], 30.0f / kx, 0.5f);
    EXPECT_NEAR(moved->rect[2] - moved->rect[0], box_before[2] - box_before[0], 0.01f);
    EXPECT_EQ(moved->rect[1], box_before[1]);
    // Six moves make one undo step, not six.
    EXPECT_EQ(hud->document().undo_stack.size(), steps + 1);
    EXPECT_EQ(app->last_title(), "KRO HUD editor: match.ron *");

    // A group goes with its children, which stay as they were.
    kro_hud::Element group;
    group.position = {100, 100};
    group.size = {200, 150};
    for (int i = 0; i < 3; ++i) {
        kro_hud::Element child;
        child.name = fmt::format("child {}", i);
        // The children are 10 x 10 in a group of 200 x 150, placed 12 apart. The selection checked
        // after the press shows that the group was hit and not a child.
        child.position = {static_cast<float>(i) * 12.0f, 0.0f};
        child.size = {10, 10};
        group.children.push_back(child);
    }
    kro_hud::Scene grouped;
    grouped.elements = {group};
    hud->document().set_scene("grouped", grouped);
    frame();
    const kro_hud::ElementBox* group_box = find_box(hud->canvas().frame, {0});
    ASSERT_NE(group_box, nullptr);
    const kro_hud::Rect g = group_box->rect;
    // Uses the mapping from the first probes again, as the canvas has not been moved or zoomed
    // since.
    const ImVec2 at = to_points((g[0] + g[2]) / 2, (g[1] + g[3]) / 2);
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    ASSERT_EQ(hud->document().selection, kro_hud::ElementPath{0});
    for (int k = 1; k <= 6; ++k) {
        io.MousePos = {at.x + 5.0f * static_cast<float>(k), at.y};
        frame();
    }
    io.MouseDown[0] = false;
    frame();
    io.MousePos = {-1, -1};
    frame();
    const kro_hud::Element& dragged = hud->document().scene.elements.at(0);
    EXPECT_GT(dragged.position[0], group.position[0]);
    // Children keep their own values when the group moves; only the group's position is written.
    EXPECT_EQ(dragged.children, group.children);
}

// A scene of 620 elements draws, on the GPU, more than one 16-bit index
// range of vertices in a list: the frame is drawn whole, the hierarchy's
// rows and the canvas's boxes included.
TEST(HudWindowOnTheGpu, ASceneOfSixHundredElementsIsDrawn) {
    KRO_REQUIRE_GPU(gpu);
    (void)gpu;
    const fs::path root = fs::temp_directory_path() / fmt::format("kro-studio-big-{}", ::getpid());
    fs::create_directories(root / "hud");
    kro_hud::Scene scene;
    for (int i = 0; i < 620; ++i) {
        kro_hud::Element e;
        e.name = fmt::format("Element {}", i);
        // No such textures exist, so each element is drawn as a missing one, in the magenta
        // counted at the end.
        e.kind = kro_hud::Image{.texture = fmt::format("missing/texture_{}", i)};
        // A grid of 31 columns and 20 rows, 620 in all, with cells of 20 and boxes of 18. Element
        // 32 is in column 1 of row 1, at (20, 20).
        e.position = {static_cast<float>(i % 31) * 20.0f, static_cast<float>(i / 31) * 20.0f};
        e.size = {18.0f, 18.0f};
        scene.elements.push_back(std::move(e));
    }
    // value() throws when writing fails, which ends the test here rather than letting it draw
    // another scene.
    kro_os::save(root / "hud" / "big.ron", scene.to_ron().value()).value();
    int vertices = 0;
    auto pixels = kro_style::render_offscreen(1600, 960, 3, [&](kro_style::HostFrame& first) {
        std::array<std::unique_ptr<Editor>, 4> editors;
        auto h = std::make_unique<HudEditor>("big", root / "hud");
        h->document().pack_file = nullptr;
        editors[0] = std::move(h);
        return std::make_unique<StudioApp>(first, StudioStart{"big", std::nullopt, Mode::Hud}, std::move(editors));
    }, [&](int) {
        // Keeps the largest count over the frames drawn, since the first may hold less than the
        // later ones.
        if (const ImDrawData* d = ImGui::GetDrawData(); d != nullptr) vertices = std::max(vertices, d->TotalVtxCount);
    });
    std::error_code ec;
    // Cleaned up before the checks, as a failed ASSERT would return and leave the folder behind.
    fs::remove_all(root, ec);
    ASSERT_TRUE(pixels) << pixels.error().message;
    // A 16-bit index reaches 65536 vertices, so a higher total is what makes this scene a test of
    // drawing past that range.
    EXPECT_GT(vertices, 65536);
    // The canvas shows the missing textures' boxes in magenta.
    std::size_t magenta = 0;
    // Four bytes a pixel. High red and blue with low green count as magenta, with some room for
    // blending.
    for (std::size_t i = 0; i + 3 < pixels->size(); i += 4)
        if ((*pixels)[i] > 200 && (*pixels)[i + 1] < 60 && (*pixels)[i + 2] > 150) ++magenta;
    EXPECT_GT(magenta, 1000u);
}

}  // namespace
}  // namespace kro_studio
