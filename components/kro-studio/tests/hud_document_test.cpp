// The HUD scene document: opening by name, saving, the history with its
// commit step and limit, and the list of scene names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "kro_studio/hud_document.hpp"

namespace kro_studio {
namespace {

struct Folder {
    fs::path path;
    Folder() {
        std::random_device rd;
        path = fs::temp_directory_path() / fmt::format("kro-studio-test-{}", rd());
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const fs::path& relative, std::string_view text) const {
        fs::create_directories((path / relative).parent_path());
        std::ofstream(path / relative, std::ios::binary) << text;
    }
};

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

HudDocument document(std::optional<fs::path> scenes = std::nullopt, std::optional<fs::path> pack = std::nullopt) {
    HudDocument d;
    d.scenes_folder = std::move(scenes);
    d.pack_file = [pack](std::string_view file) -> std::optional<fs::path> {
        if (!pack) return std::nullopt;
        std::error_code ec;
        return fs::exists(*pack / file, ec) ? std::optional(*pack / file) : std::nullopt;
    };
    return d;
}

TEST(HudDocument, LoadPrecedenceAndMessages) {
    HudDocument stock = document();
    stock.load("match");
    EXPECT_EQ(stock.status, fmt::format("Opened the stock match (Save writes it to {})", NO_PACK));
    EXPECT_EQ(stock.scene.params.size(), 24u);
    EXPECT_FALSE(stock.is_dirty());

    stock.load("brand_new");
    EXPECT_EQ(stock.status, fmt::format("New scene (Save writes it to {})", NO_PACK));
    EXPECT_EQ(stock.scene, kro_hud::Scene{});
    EXPECT_EQ(stock.name, "brand_new");

    Folder f;
    f.write("scenes/match.ron", "(params: [(name: \"from the folder\")])");
    f.write("pack/match.ron", "(params: [(name: \"from the pack\")])");
    f.write("pack/challenge.ron", "(params: [(name: \"pack challenge\")])");
    HudDocument d = document(f.path / "scenes", f.path / "pack");
    d.load("match");
    ASSERT_EQ(d.scene.params.size(), 1u);
    EXPECT_EQ(d.scene.params[0].name, "from the folder");
    EXPECT_EQ(d.status, fmt::format("Opened {} (Save writes it to {})", (f.path / "scenes/match.ron").string(),
                                    (f.path / "scenes").string()));
    d.load("challenge");
    EXPECT_EQ(d.scene.params[0].name, "pack challenge");

    // A file that does not parse leaves everything as it was.
    f.write("scenes/broken.ron", "(design: (1.0))");
    d.selection = kro_hud::ElementPath{};
    d.scene.design = {3, 3};
    d.commit(false, false);
    const HudDocument before = d;
    d.load("broken");
    EXPECT_EQ(d.status, fmt::format("{}: 1:14-1:15: Expected an array of length 2 but found one element instead",
                                    (f.path / "scenes/broken.ron").string()));
    EXPECT_EQ(d.scene, before.scene);
    EXPECT_EQ(d.undo_stack.size(), before.undo_stack.size());
    EXPECT_EQ(d.selection, before.selection);
}

TEST(HudDocument, SaveRefusesWithoutFolderAndWritesOldOrNew) {
    HudDocument d = document();
    d.load("challenge");
    d.scene.design = {320, 240};
    d.save();
    EXPECT_EQ(d.status, fmt::format("Not saved: {}", NO_PACK));
    EXPECT_EQ(d.title_update(), "KRO HUD editor: challenge.ron *");
    EXPECT_EQ(d.title_update(), std::nullopt);

    Folder f;
    d.scenes_folder = f.path / "made" / "here";
    d.save();
    const fs::path file = f.path / "made/here/challenge.ron";
    EXPECT_EQ(d.status, fmt::format("Saved {}", file.string()));
    EXPECT_FALSE(d.is_dirty());
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, *d.scene.to_ron());
    EXPECT_EQ(d.title_update(), "KRO HUD editor: challenge.ron");
    for (const auto& entry : fs::directory_iterator(f.path / "made/here")) EXPECT_EQ(entry.path(), file);

    // A scene past the writer's nesting budget is refused; the file stays.
    kro_hud::Element e;
    for (int i = 0; i < 70; ++i) {
        kro_hud::Element parent;
        parent.children = {std::move(e)};
        e = std::move(parent);
    }
    d.scene.elements = {e};
    d.save();
    EXPECT_EQ(d.status, "Not saved: the scene nests deeper than 128 levels");
    EXPECT_TRUE(d.is_dirty());
    std::ifstream again(file, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, text);

    // Nor is a scene larger than a scene file may be when read again.
    d.scene.elements.assign(60000, kro_hud::Element{});
    for (std::size_t i = 0; i < d.scene.elements.size(); ++i) d.scene.elements[i].name = fmt::format("element {}", i);
    const std::size_t size = d.scene.to_ron()->size();
    ASSERT_GT(size, 16u << 20);
    d.save();
    EXPECT_EQ(d.status, fmt::format("Not saved: the scene's text is {} bytes, more than the 16777216 a scene file "
                                    "may hold",
                                    size));
    std::ifstream third(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(third), {}), text);
}

// A scene the reader would refuse is not written: the file stays as it was.
TEST(HudDocument, ASceneThatWouldNotOpenAgainIsNotSaved) {
    struct Case {
        const char* what;
        std::function<void(kro_hud::Scene&)> make;
        const char* reason;  // part of the status line
    };
    const Case cases[] = {
        {"more elements than a scene holds",
         [](kro_hud::Scene& s) { s.elements.assign(kro_hud::MAX_SCENE_ELEMENTS + 1, kro_hud::Element{}); },
         "elements in one scene"},
        {"more params than a scene holds",
         [](kro_hud::Scene& s) {
             for (std::size_t i = 0; i <= kro_hud::MAX_SCENE_PARAMS; ++i)
                 s.params.push_back(kro_hud::Param{.name = fmt::format("p{}", i)});
         },
         "params"},
        {"a design past the canvas's bounds", [](kro_hud::Scene& s) { s.design = {1.0e6f, 480.0f}; }, "design"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        f.write("match.ron", "(design: (640.0, 480.0))");
        HudDocument d = document(f.path);
        d.load("match");
        c.make(d.scene);
        d.save();
        EXPECT_TRUE(d.status.starts_with("Not saved: the scene would not open again: ")) << d.status;
        EXPECT_NE(d.status.find(c.reason), std::string::npos) << d.status;
        EXPECT_TRUE(d.is_dirty());
        EXPECT_EQ(file_text(f.path / "match.ron"), "(design: (640.0, 480.0))");
    }
}

TEST(HudDocument, CommitUndoRedoAndTheLimit) {
    HudDocument d = document();
    d.new_scene("s");
    EXPECT_EQ(d.status, "New scene s: Save writes it");
    // A drag over many frames is one step.
    for (int frame = 0; frame < 10; ++frame) {
        d.scene.design[0] += 1.0f;
        d.commit(true, false);
    }
    d.commit(false, false);
    EXPECT_EQ(d.undo_stack.size(), 1u);
    // An uncommitted change is undone and comes back with redo.
    d.scene.design[1] = 7.0f;
    d.undo();
    EXPECT_EQ(d.scene.design, (kro_hud::Pair{650.0f, 480.0f}));
    d.redo();
    EXPECT_EQ(d.scene.design, (kro_hud::Pair{650.0f, 7.0f}));
    d.undo();
    d.undo();
    EXPECT_EQ(d.scene, kro_hud::Scene{});
    EXPECT_EQ(d.redo_stack.size(), 2u);
    d.scene.scale = kro_hud::ScaleRule::Fit;
    d.commit(false, false);
    EXPECT_TRUE(d.redo_stack.empty()) << "a new change empties redo";

    HudDocument h = document();
    h.new_scene("h");
    for (int i = 1; i <= 501; ++i) {
        h.scene.design[0] = static_cast<float>(i);
        h.commit(false, false);
    }
    EXPECT_EQ(h.undo_stack.size(), 500u);
    EXPECT_EQ(h.undo_stack.front().design[0], 1.0f) << "the state before the first change is gone";
    while (!h.undo_stack.empty()) h.undo();
    EXPECT_EQ(h.redo_stack.size(), 500u);
    h.redo();
    h.scene.design[1] = 1.0f;
    h.undo();  // pushes the uncommitted change's baseline, kept under the limit too
    EXPECT_LE(h.undo_stack.size(), 500u);
}

// The history of a large scene holds what its element budget allows, the
// latest steps, each undone to its own state.
TEST(HudDocument, TheHistoryOfALargeSceneKeepsTheLatestStepsWithinItsElementBudget) {
    HudDocument d = document();
    kro_hud::Scene big;
    big.elements.assign(HISTORY_ELEMENTS / 4, kro_hud::Element{});
    d.set_scene("big", big);
    for (int i = 1; i <= 8; ++i) {
        d.scene.design[0] = static_cast<float>(i);
        d.commit(false, false);
    }
    ASSERT_EQ(d.undo_stack.size(), 4u);
    for (int i = 7; i >= 4; --i) {
        d.undo();
        EXPECT_EQ(d.scene.design[0], static_cast<float>(i));
    }
    d.undo();
    EXPECT_EQ(d.scene.design[0], 4.0f) << "the older steps are gone";
    EXPECT_EQ(d.redo_stack.size(), 4u);
    d.redo();
    EXPECT_EQ(d.scene.design[0], 5.0f);
}

TEST(HudDocument, UndoKeepsOnlyASelectionThatStillResolves) {
    HudDocument d = document();
    d.new_scene("s");
    d.scene.elements = {kro_hud::Element{}};
    d.commit(false, false);
    d.scene.elements.push_back(kro_hud::Element{});
    d.commit(false, false);
    d.selection = kro_hud::ElementPath{1};
    d.undo();
    EXPECT_EQ(d.selection, std::nullopt);
    d.redo();
    d.selection = kro_hud::ElementPath{0};
    d.undo();
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{0}));
}

TEST(HudDocument, DroppedFileAndSceneNames) {
    Folder f;
    f.write("drop/odd.scene.ron", "(design: (320.0, 240.0))");
    f.write("scenes/match.ron", "()");
    f.write("scenes/zeta.ron", "()");
    f.write("scenes/LOUD.RON", "()");
    f.write("scenes/notes.txt", "");
    // Offered only as regular files: a folder, a FIFO and a link are not.
    fs::create_directories(f.path / "scenes/folder.ron");
    ASSERT_EQ(::mkfifo((f.path / "scenes/pipe.ron").c_str(), 0600), 0);
    fs::create_symlink(f.path / "scenes/zeta.ron", f.path / "scenes/link.ron");
    HudDocument d = document(f.path / "scenes");
    d.open_file(f.path / "drop/odd.scene.ron");
    EXPECT_EQ(d.name, "odd.scene");
    EXPECT_TRUE(d.is_dirty());
    d.open_file(f.path / "drop/missing.ron");
    EXPECT_EQ(d.status, fmt::format("{}: No such file or directory", (f.path / "drop/missing.ron").string()));
    EXPECT_EQ(d.scene_names(), (std::vector<std::string>{"challenge", "match", "zeta"}));
    EXPECT_EQ(document().scene_names(), (std::vector<std::string>{"challenge", "match"}));
    d.load("match");
    EXPECT_EQ(number_param_names(*kro_hud::Scene::parse(*kro_hud::scene_text("challenge"))),
              (std::vector<std::string>{"passes", "clock", "countdown"}));
    EXPECT_EQ(text_param_names(*kro_hud::Scene::parse(*kro_hud::scene_text("match"))).size(), 10u);
}

// A scene file that does not read opens as an empty scene under the name
// asked for; a save does not write over the file until Replace is chosen.
TEST(HudDocument, AnUnreadableSceneKeepsItsNameAndItsFileUntilReplaced) {
    std::string nested;
    for (int i = 0; i < 400; ++i) nested += "(children: [";
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // part of the status
    };
    const Case cases[] = {
        {"truncated", "(design: (640.0, 48", "1:20"},
        {"wrong-typed", "(design: \"wide\")", "1:"},
        {"not a number", "(design: (NaN, 480.0))", "`design` takes finite numbers, not NaN"},
        {"absurd size", "(elements: [(size: (1e30, 10.0))])", "size (1e+30, 10)"},
        {"two values of one name",
         "(params: [(name: \"mid\", value: Scalar(5.0)), (name: \"mid\", value: Text(\"x\"))])",
         "two values are named \"mid\""},
        {"deeply nested", "(elements: [" + nested, ""},
        {"huge", std::string(17u << 20, ' '), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        f.write("scenes/match.ron", c.text);
        const fs::path file = f.path / "scenes/match.ron";
        HudDocument d = document(f.path / "scenes");
        d.load("match");
        EXPECT_EQ(d.name, "match");
        EXPECT_EQ(d.title_update(), "KRO HUD editor: match.ron");
        EXPECT_TRUE(d.status.starts_with(file.string() + ": ")) << d.status;
        EXPECT_NE(d.status.find(c.error), std::string::npos) << d.status;
        EXPECT_EQ(d.scene, kro_hud::Scene{});

        d.scene.design = {320, 240};
        d.save();
        EXPECT_TRUE(d.status.starts_with("Not saved over " + file.string())) << d.status;
        EXPECT_TRUE(d.status.ends_with(REPLACE_UNREADABLE)) << d.status;
        EXPECT_EQ(d.unreadable.asking, file);
        EXPECT_TRUE(d.is_dirty());
        EXPECT_EQ(file_text(file), c.text);
        EXPECT_FALSE(fs::exists(f.path / "scenes/.ron"));

        d.unreadable.replace_chosen.insert(file);  // the prompt's Replace
        d.save();
        EXPECT_EQ(d.status, fmt::format("Saved {}", file.string()));
        EXPECT_FALSE(d.is_dirty());
        EXPECT_NE(file_text(file), c.text);
        EXPECT_FALSE(d.unreadable.contains(file));
    }
}

// A scene read with a NaN in a value (its range, a scalar, a colour) is the
// scene as read: the title is unmarked, nothing is undoable and closing
// does not ask, until an edit changes it.
TEST(HudDocument, ASceneWithNaNValuesOpensUnchanged) {
    Folder f;
    f.write("scenes/rnan.ron",
            "(params: [(name: \"a\", value: Scalar(NaN), range: (NaN, NaN)), "
            "(name: \"b\", value: Colour((NaN, 1.0, 1.0, 1.0)), range: (0.0, NaN))])");
    HudDocument d = document(f.path / "scenes");
    d.load("rnan");
    ASSERT_EQ(d.scene.params.size(), 2u) << d.status;
    EXPECT_FALSE(d.is_dirty());
    EXPECT_EQ(d.title_update(), "KRO HUD editor: rnan.ron");
    d.commit(false, false);
    EXPECT_TRUE(d.undo_stack.empty());
    d.scene.params[0].range[1] = 1.0f;
    EXPECT_TRUE(d.is_dirty());
    EXPECT_EQ(d.title_update(), "KRO HUD editor: rnan.ron *");
    d.commit(false, false);
    EXPECT_EQ(d.undo_stack.size(), 1u);
    d.commit(false, false);
    EXPECT_EQ(d.undo_stack.size(), 1u) << "one edit, one step";
}

// Two editors on one scene: the second save asks before replacing the
// first's, also for a file that was not there when the scene was opened.
TEST(HudDocument, AFileChangedOnDiskSinceItWasReadIsAskedAboutBeforeASave) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed);
        Folder f;
        if (existed) f.write("scenes/match.ron", "(design: (640.0, 480.0))");
        const fs::path file = f.path / "scenes/match.ron";
        HudDocument a = document(f.path / "scenes"), b = document(f.path / "scenes");
        a.load("match");
        b.load("match");
        a.scene.design = {320, 240};
        a.save();
        EXPECT_EQ(a.status, fmt::format("Saved {}", file.string()));
        const std::string theirs = file_text(file);
        b.scene.design = {100, 100};
        b.save();
        EXPECT_EQ(b.status, fmt::format("Not saved: {} {}", file.string(), CHANGED_ON_DISK));
        EXPECT_EQ(b.unreadable.asking, file);
        EXPECT_TRUE(b.is_dirty());
        EXPECT_EQ(file_text(file), theirs);
        b.unreadable.replace_chosen.insert(file);  // the prompt's Replace
        b.save();
        EXPECT_EQ(b.status, fmt::format("Saved {}", file.string()));
        // Its own save is no change on disk: the next save just writes.
        b.scene.design = {200, 100};
        b.save();
        EXPECT_EQ(b.status, fmt::format("Saved {}", file.string()));
    }
}

// A new scene, or one dropped from elsewhere, given the name of a scene
// already in the folder is no copy of that file: its save asks first.
TEST(HudDocument, ANewOrDroppedSceneOverAnExistingFileIsAskedAbout) {
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped);
        Folder f;
        f.write("scenes/match.ron", "(design: (640.0, 480.0))");
        f.write("elsewhere/match.ron", "(design: (320.0, 240.0))");
        const fs::path file = f.path / "scenes/match.ron";
        HudDocument d = document(f.path / "scenes");
        d.load("match");
        if (dropped) d.open_file(f.path / "elsewhere/match.ron");
        else d.new_scene("match");
        d.save();
        EXPECT_EQ(d.status, fmt::format("Not saved: {} {}", file.string(), CHANGED_ON_DISK));
        EXPECT_EQ(file_text(file), "(design: (640.0, 480.0))");
    }
}

// "Save as" a name whose file is there already (another scene of the pack)
// asks before replacing it, as a new scene of that name does; it replaced
// the other scene unasked. A name with no file, or the scene's own, saves.
TEST(HudDocument, SaveAsOverAnotherScenesFileIsAskedAboutMended) {
    Folder f;
    f.write("scenes/match.ron", "(design: (640.0, 480.0))");
    f.write("scenes/challenge.ron", "(design: (320.0, 240.0))");
    const fs::path challenge = f.path / "scenes/challenge.ron";
    HudDocument d = document(f.path / "scenes");
    d.load("challenge");
    d.load("match");
    d.scene.design = {100, 100};
    d.save_as("challenge");
    EXPECT_EQ(d.status, fmt::format("Not saved: {} {}", challenge.string(), CHANGED_ON_DISK));
    EXPECT_EQ(d.unreadable.asking, challenge);
    EXPECT_EQ(file_text(challenge), "(design: (320.0, 240.0))");
    d.unreadable.replace_chosen.insert(challenge);  // the prompt's Replace
    d.save();
    EXPECT_EQ(d.status, fmt::format("Saved {}", challenge.string()));
    EXPECT_NE(file_text(challenge), "(design: (320.0, 240.0))");
    // Its own file again, and a name that has no file yet: saved at once.
    d.save_as("challenge");
    EXPECT_EQ(d.status, fmt::format("Saved {}", challenge.string()));
    d.save_as("fresh");
    EXPECT_EQ(d.status, fmt::format("Saved {}", (f.path / "scenes/fresh.ron").string()));
    EXPECT_EQ(file_text(f.path / "scenes/match.ron"), "(design: (640.0, 480.0))");
}

TEST(HudDocument, AFileThatIsNoRegularFileIsNamedOnceInEachLine) {
    Folder f;
    fs::create_directories(f.path / "scenes");
    const fs::path file = f.path / "scenes/match.ron";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    HudDocument d = document(f.path / "scenes");
    d.load("match");
    EXPECT_EQ(d.status, file.string() + ": not a regular file");
    d.scene.design = {100, 100};
    d.save();
    EXPECT_EQ(d.status, fmt::format("Not saved over {}, which did not read (not a regular file): {}", file.string(),
                                    REPLACE_UNREADABLE));
}

TEST(HudDocument, APackHudFolderThatIsALinkIsNeitherReadNorWritten) {
    Folder f;
    f.write("pack/pack.ron", "()");
    f.write("outside/hud/match.ron", "(design: (320.0, 240.0))");
    fs::create_directory_symlink(f.path / "outside/hud", f.path / "pack/hud");
    HudDocument d = document(f.path / "pack/hud");
    d.load("match");
    const std::string link = (f.path / "pack/hud").string() + ": a link, not followed";
    EXPECT_EQ(d.status, (f.path / "pack/hud/match.ron").string() + ": " + link);
    EXPECT_EQ(d.scene_names(), (std::vector<std::string>{"challenge", "match"}));
    d.scene.design = {100, 100};
    d.save();
    EXPECT_EQ(d.status, "Not saved: " + link);
    EXPECT_EQ(file_text(f.path / "outside/hud/match.ron"), "(design: (320.0, 240.0))");
    // A folder that is no pack's (no pack.ron above it) is the author's own.
    fs::remove(f.path / "pack/pack.ron");
    d.load("match");
    EXPECT_EQ(d.scene.design, (kro_hud::Pair{320, 240}));
}

TEST(HudDocument, ALinkedSceneFileIsNotReadNorWrittenThrough) {
    Folder f;
    f.write("elsewhere/match.ron", "(design: (320.0, 240.0))");
    fs::create_directories(f.path / "scenes");
    fs::create_symlink(f.path / "elsewhere/match.ron", f.path / "scenes/match.ron");
    HudDocument d = document(f.path / "scenes");
    d.load("match");
    EXPECT_EQ(d.name, "match");
    EXPECT_EQ(d.status, (f.path / "scenes/match.ron").string() + ": a link, not followed");
    d.scene.design = {100, 100};
    d.save();
    EXPECT_TRUE(d.status.starts_with("Not saved over")) << d.status;
    EXPECT_EQ(file_text(f.path / "elsewhere/match.ron"), "(design: (320.0, 240.0))");
}

}  // namespace
}  // namespace kro_studio
