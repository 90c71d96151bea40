// The packs mode's tabs drawn in headless frames over the demo data: each
// tab's main action, clicked as the author clicks it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "gpu_fixture.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/archive.hpp"
#include "kro_packs/layout.hpp"
#include "kro_packs/library_lock.hpp"
#include "kro_packs/profile.hpp"
#include "kro_packs/shaders.hpp"
#include "kro_studio/pack_mode.hpp"
#include "kro_studio/packs_models.hpp"
#include "kro_style/host.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "fake_dialog.hpp"

#ifdef KRO_DEMODATA_PATH

namespace kro_studio {
namespace {

using kro_style::Item;

// Drives the packs mode through drawn frames, without a window. Each test gets a PackMode from
// mode(), and frame() draws it while look records each item's text, id, rectangle, colour and
// enabled state in items. The find functions search that record, and click() moves ImGui's mouse
// to an item's centre and presses it, so a test reads results from the record, the editor's fields
// and the files on disk. The demo data is made once for the suite and shared; packs, library and
// profile live under each test's own root. Long work is finished by drawing frames until it is
// done.
struct PackTabs : ::testing::Test {
    static inline fs::path demo;  // the demo data and its pack, made once
    fs::path root;
    kro_style::HeadlessGui gui{1800, 1000};
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    std::vector<Item> items;
    Panels panels;
    // Optional because it is opened in SetUp, once the demo data exists. The editor made by mode()
    // is handed a pointer to it, so it has to outlive each PackMode; those are locals of the tests
    // and go first.
    std::optional<kro_assets::GameData> data;

    static void SetUpTestSuite() {
        // A model's preview makes the studio's own device.
        kro_render_test::keep_cpu_device_loaded();
        std::random_device rd;
        demo = fs::temp_directory_path() / fmt::format("kro-studio-pack-tabs-demo-{}-{}", ::getpid(), rd());
        // Runs the demo data program through the shell, with quotes round the paths in case they
        // hold blanks. It writes both the game data and a pack for it, and a nonzero exit fails
        // the suite's set-up.
        const std::string command = fmt::format("'{}' '{}' --pack '{}' > /dev/null", KRO_DEMODATA_PATH,
                                                (demo / "data").string(), (demo / "pack").string());
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(demo, ec);
    }
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-studio-pack-tabs-{}-{}", ::getpid(), rd());
        fs::create_directories(root);
        data.emplace(kro_assets::GameData::open(demo / "data").value());
        look.textures = &textures;
        // From here on, drawing through look fills items. It is the link between frame() and the
        // find functions.
        look.recorder = &items;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Builds a mode as the studio would, then points what it writes at the test's root. The paths
    // are set before the pack is opened, so no step of the opening sees a library other than
    // root/packs and root/profile.ron.
    PackMode mode(const fs::path& pack) {
        PackEditor e = PackEditor::make(&*data);
        e.library = LibraryPaths{root / "packs", root / "profile.ron"};
        // No such program has to exist: the path matters because the game is looked for beside it.
        // Tests that start a game put a script at root/bin/kro-game.
        e.studio_program = root / "bin" / "kro-studio";
        PackMode m(std::move(e), std::nullopt);
        // The show hook is replaced by one that does nothing, so that no click acts on the desktop
        // of the machine running the tests.
        m.show = [](const fs::path&) {};
        m.editor().open(pack);
        return m;
    }
    // Packs are made under root/mine, which is outside the library in root/packs. The install
    // tests depend on that difference.
    fs::path new_pack(std::string_view id) {
        const fs::path dir = root / "mine" / std::string(id);
        EXPECT_TRUE(create_pack(dir, kro_packs::new_manifest(std::string(id), "Mine")));
        return dir;
    }
    // The record is cleared first, so items describes the latest frame alone. A pointer from a
    // find function therefore goes stale with the next call, and a test must look the item up
    // again after drawing.
    void frame(PackMode& m) {
        items.clear();
        gui.new_frame();
        panels.begin({{0, 0}, ImGui::GetIO().DisplaySize});
        m.draw(look, panels);
        gui.end_frame();
    }
    // Gives the first item with exactly this text, or with last set the one drawn last, for texts
    // that appear more than once in a frame. Null means that the text was not drawn, which many
    // tests check for.
    const Item* find(std::string_view text, bool last = false) const {
        const Item* found = nullptr;
        for (const Item& i : items)
            if (i.text == text) {
                found = &i;
                if (!last) break;
            }
        return found;
    }
    // For items whose text changes while they are used, such as a value being dragged; the id
    // stays the same.
    const Item* find_id(std::string_view id) const {
        for (const Item& i : items)
            if (i.id == id) return &i;
        return nullptr;
    }
    const Item* find_start(std::string_view start) const {
        for (const Item& i : items)
            if (i.text.starts_with(start)) return &i;
        return nullptr;
    }
    void click_at(PackMode& m, const Item* at) {
        ImGuiIO& io = ImGui::GetIO();
        // The centre is read before the first frame is drawn, since that frame clears the record
        // which at points into. One frame then lets ImGui see the mouse over the item, one the
        // press and one the release. Setting them all within a single frame would not register as
        // a click.
        io.MousePos = at->rect.centre();
        frame(m);
        io.MouseDown[0] = true;
        frame(m);
        io.MouseDown[0] = false;
        frame(m);
        // Parks the mouse outside the window, so the next frames show no item as hovered.
        io.MousePos = {-1, -1};
        frame(m);
    }
    void click(PackMode& m, std::string_view text, bool last = false) {
        // A frame is drawn first so that fields the test has just set are taken into account, such
        // as a name that enables a button.
        frame(m);
        const Item* at = find(text, last);
        // An assertion in a helper returns from the helper only; the test itself goes on with the
        // failure noted.
        ASSERT_NE(at, nullptr) << text;
        ASSERT_TRUE(at->enabled) << text;
        click_at(m, at);
    }
    void show(PackMode& m, PackTab tab) {
        // The tab texts are indexed by the enum's value, so the two have to stay in the same
        // order. The check after the click would catch a mismatch.
        click(m, PACK_TAB_TEXTS[static_cast<std::size_t>(tab)]);
        ASSERT_EQ(m.editor().tab, tab);
    }
    std::string read(const fs::path& p) { return kro_os::read_text(p).value().value_or("<missing>"); }
    // The fake game beside the studio: it writes its arguments down.
    fs::path fake_game() {
        fs::create_directories(root / "bin");
        const fs::path game = root / "bin" / "kro-game";
        kro_os::save(game, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.part\"\n"
                           "mv \"$(dirname \"$0\")/args.part\" \"$(dirname \"$0\")/args.txt\"\n")
            .value();
        fs::permissions(game, fs::perms::owner_all);
        return root / "bin" / "args.txt";
    }
    // Waits for the file, a minute at most: long enough for any machine's pace.
    std::string wait_for(const fs::path& file) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read(file);
    }
};

TEST_F(PackTabs, TheStripShowsEveryTabAndContentsGroupsThePartsByKind) {
    PackMode m = mode(demo / "pack");
    frame(m);
    for (const char* text : PACK_TAB_TEXTS) EXPECT_NE(find(text), nullptr) << text;
    EXPECT_NE(find("What the pack fills, by kind. The game reads these when the pack is on."), nullptr);
    const auto groups = contents_grouping(m.editor().parts);
    ASSERT_FALSE(groups.empty());
    // The expected heading is built from the same grouping, so this follows the demo pack when its
    // contents change.
    for (const auto& [kind, entries] : groups)
        EXPECT_NE(find(fmt::format("{} ({})", kind, entries.size())), nullptr) << kind;
    // Kinds in byte order; an entry without "/" is a kind of its own.
    const std::vector<std::string> parts = {"textures/a.png", "Hud/x", "fonts.txt", "textures/b/c.png", "hud/y"};
    const auto g = contents_grouping(parts);
    std::vector<std::string> kinds;
    for (const auto& [k, v] : g) kinds.push_back(k);
    // Capitals sort before small letters in byte order, so Hud comes before fonts.txt, and Hud and
    // hud stay two kinds. The split is at the first slash: textures/b/c.png is the entry b/c.png
    // of textures, and fonts.txt gets one empty entry.
    EXPECT_EQ(kinds, (std::vector<std::string>{"Hud", "fonts.txt", "hud", "textures"}));
    EXPECT_EQ(g.at("textures"), (std::vector<std::string>{"a.png", "b/c.png"}));
    EXPECT_EQ(g.at("fonts.txt"), (std::vector<std::string>{""}));

    const fs::path empty = new_pack("me.empty");
    m.editor().open(empty);
    frame(m);
    EXPECT_NE(find("Nothing yet: add textures, movies or stadiums in the other tabs, or files in the pack's folder."),
              nullptr);
    // Resetting the optional closes the pack, which is enough for the next frame to draw the empty
    // state.
    m.editor().open_pack.reset();
    frame(m);
    EXPECT_NE(find("No pack open"), nullptr);
    EXPECT_EQ(find("Contents"), nullptr) << "no tab strip without a pack";
}

TEST_F(PackTabs, BuildWritesAnArchiveThatTheGamesPackCheckAccepts) {
    PackMode m = mode(demo / "pack");
    show(m, PackTab::Build);
    ASSERT_EQ(problem_count(m.editor().findings), 0u) << m.editor().findings.front().text;
    fs::create_directories(root / "out");
    // The blanks round the path stand for careless typing; the archive must still end up in out.
    m.editor().build_into = fmt::format("  {}  ", (root / "out").string());
    click(m, "Build");
    // The build runs beside the frames, and drawing a frame is what lets the mode pick up its
    // result and empty the slot. 3000 rounds of 10 ms allow about 30 seconds before the assertion
    // below fails.
    for (int i = 0; i < 3000 && m.editor().build_slot; ++i) {
        frame(m);
        if (m.editor().build_slot) {
            EXPECT_FALSE(find("Build")->enabled) << "one build at a time";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_FALSE(m.editor().build_slot);
    // last_build has two layers: the optional says whether a build has finished, and the result
    // inside it holds either the archive or an error text.
    ASSERT_TRUE(m.editor().last_build);
    ASSERT_TRUE(*m.editor().last_build) << m.editor().last_build->error();
    const fs::path archive = (*m.editor().last_build)->archive;
    // build_into named a folder, so the archive was given a name of its own in it. When a file is
    // named instead, that path is used as it is, as the replace test further down shows.
    EXPECT_EQ(archive.parent_path(), root / "out");
    EXPECT_EQ(archive.extension(), ".kropack");
    EXPECT_EQ(m.editor().status, fmt::format("Built {}.", archive.string()));
    frame(m);
    EXPECT_NE(find_start(archive.string() + " ("), nullptr);

    auto installed = kro_packs::install_archive(archive, root / "unpacked");
    ASSERT_TRUE(installed) << installed.error();
#ifdef KRO_GAME_PATH
    // The real game, where the build provides it, checks the unpacked folder. --no-packs keeps the
    // packs of the machine's user out of the check, and the output goes to a file that is printed
    // only on failure.
    const std::string command = fmt::format("'{}' --data '{}' --no-packs pack check '{}' > '{}' 2>&1", KRO_GAME_PATH,
                                            (demo / "data").string(), installed->folder.string(),
                                            (root / "check.txt").string());
    EXPECT_EQ(std::system(command.c_str()), 0) << read(root / "check.txt");
#endif

    // Unsaved changes hold the build back.
    m.editor().manifest_form.name = "Changed";
    frame(m);
    EXPECT_FALSE(find("Build")->enabled);
    EXPECT_NE(find("Save first (Ctrl+S)."), nullptr);
}

TEST_F(PackTabs, InstallAndPlayStartsTheGameOnTheProfileAndLeavesNoWorkFolder) {
    const fs::path args = fake_game();
    const fs::path tmp = root / "tmp";
    fs::create_directories(tmp);
    const char* old_tmp = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may no longer be good once setenv has
    // changed the variable.
    const std::string saved_tmp = old_tmp ? old_tmp : "";
    // The system's temporary folder is taken from TMPDIR, so the install's work folder is made
    // inside tmp. That folder holds nothing else, and finding it empty later proves the clean-up.
    setenv("TMPDIR", tmp.c_str(), 1);
    PackMode m = mode(new_pack("me.play"));
    show(m, PackTab::Build);
    EXPECT_NE(find("This pack is outside your library: build and install it to play it, or make new packs in the "
                   "library."),
              nullptr);
    EXPECT_EQ(find("Turn it on, at the top, and play"), nullptr);
    click(m, "Install into my library and play");
    // Put back straight after the click: the install is done within it, as the status read next
    // shows, and the rest of the process should see its usual folder again.
    if (old_tmp) setenv("TMPDIR", saved_tmp.c_str(), 1); else unsetenv("TMPDIR");
    const fs::path installed = root / "packs" / "me.play";
    EXPECT_EQ(m.editor().status, fmt::format("Installed in {} and on; the game is starting.", installed.string()));
    // The script writes one argument per line. No data or mods folders are set on this editor, so
    // the profile is the only option passed before "frontend" and "boot".
    EXPECT_EQ(wait_for(args), fmt::format("--profile\n{}\nfrontend\nboot\n", (root / "profile.ron").string()));
    EXPECT_TRUE(fs::is_regular_file(installed / "pack.ron"));
    const kro_packs::Profile profile = kro_packs::read_profile(root / "profile.ron").value();
    ASSERT_FALSE(profile.packs.empty());
    // The front of the list is the top place, which is what turning a pack on in this way
    // promises.
    EXPECT_EQ(profile.packs.front().id, "me.play");
    EXPECT_TRUE(fs::is_empty(tmp)) << "the work folder is removed";
    ASSERT_EQ(m.editor().installed.size(), 1u);
    EXPECT_EQ(m.editor().installed[0].id, "me.play");

    // The installed pack, opened, plays as it is.
    fs::remove(args);
    m.editor().open(installed);
    frame(m);
    click(m, "Turn it on, at the top, and play");
    EXPECT_EQ(m.editor().status, "The game is starting.");
    EXPECT_FALSE(wait_for(args).empty());
    // Installing the installed folder itself only plays it: nothing the
    // build leaves out (dot names) is lost, and no prompt asks to replace it.
    fs::remove(args);
    kro_os::save(installed / ".notes.txt", "mine").value();
    m.editor().install_and_play();
    EXPECT_EQ(m.editor().status, fmt::format("{} is the installed pack itself: nothing to install; the game is "
                                             "starting.",
                                             installed.string()));
    EXPECT_FALSE(m.editor().replace_prompt);
    EXPECT_FALSE(wait_for(args).empty());
    EXPECT_EQ(read(installed / ".notes.txt"), "mine");

    // Without the game program beside the studio.
    m.editor().studio_program = root / "nowhere" / "kro-studio";
    // The play button stays usable without a game; the status then names the path where it was
    // looked for.
    click(m, "Turn it on, at the top, and play");
    EXPECT_TRUE(m.editor().status.starts_with(fmt::format("{} is not built (", (root / "nowhere" / "kro-game").string())))
        << m.editor().status;
}

// While another program holds the library (a launcher window), neither the
// install nor turning a pack on writes it; the status names the holder.
TEST_F(PackTabs, InstallAndPlayWaitForTheLibrarysHold) {
    const fs::path args = fake_game();
    PackMode m = mode(new_pack("me.held"));
    show(m, PackTab::Build);
    // The hold is on root, the folder that contains both packs and profile.ron, and it is the
    // test's own process that takes it. So the name and number expected in the message are those
    // of this process.
    auto held = kro_packs::hold_folder(root);
    ASSERT_TRUE(held) << held.error();
    // The kernel ends comm with a newline, which has to be trimmed off before it can be part of a
    // one-line status.
    const std::string comm(kro_formats::text::ascii_trim(read(fmt::format("/proc/{}/comm", ::getpid()))));
    const std::string in_use = fmt::format("the library {} is in use by {} (process {})", root.string(), comm, ::getpid());
    click(m, "Install into my library and play");
    EXPECT_EQ(m.editor().status, in_use);
    EXPECT_FALSE(fs::exists(root / "packs" / "me.held"));
    EXPECT_FALSE(fs::exists(root / "profile.ron"));
    // Called directly, since turning a pack on is a second way to write the profile. It must meet
    // the same hold and must not start the game either.
    m.editor().play_in_library();
    EXPECT_EQ(m.editor().status, in_use);
    EXPECT_FALSE(fs::exists(root / "profile.ron"));
    EXPECT_FALSE(fs::exists(args));
    // Let go, the install goes ahead.
    held = std::unexpected(std::string("let go"));
    click(m, "Install into my library and play");
    EXPECT_TRUE(fs::is_regular_file(root / "packs" / "me.held" / "pack.ron")) << m.editor().status;
    EXPECT_FALSE(wait_for(args).empty());
}

// An installed pack of the same id is replaced only once the author chose
// to; the game gets the studio's game data and mods, and when it fails its
// last line reaches the status line.
TEST_F(PackTabs, InstallAsksBeforeReplacingAndTheGameGetsTheStudiosFolders) {
    fs::create_directories(root / "bin");
    const fs::path game = root / "bin" / "kro-game", args = root / "bin" / "args.txt";
    // The stand-in game stops at once, unless bin/hold is there: then it
    // waits (a minute at most) until the test takes the file away.
    kro_os::save(game, "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nprintf '%s\\n' \"$@\" > \"$d/args.part\"\n"
                       "mv \"$d/args.part\" \"$d/args.txt\"\n"
                       "i=0; while [ -e \"$d/hold\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                       "echo 'starting' >&2\necho 'original/cd_files: No such file or directory' >&2\nexit 1\n")
        .value();
    fs::permissions(game, fs::perms::owner_all);
    PackMode m = mode(new_pack("me.play"));
    m.editor().game_folders = GameFolders{root / "data", {root / "mods1", root / "mods2"}};
    show(m, PackTab::Build);
    click(m, "Install into my library and play");
    const fs::path installed = root / "packs" / "me.play";
    // Each mods folder gets its own --mods, in the order of the list, after the profile and the
    // data folder.
    EXPECT_EQ(wait_for(args), fmt::format("--profile\n{}\n--data\n{}\n--mods\n{}\n--mods\n{}\nfrontend\nboot\n",
                                          (root / "profile.ron").string(), (root / "data").string(),
                                          (root / "mods1").string(), (root / "mods2").string()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The mode notices the end of the game while frames are drawn, so waiting without frame()
    // would never change the status. Of the two error lines, only the last one belongs in it.
    while (!m.editor().status.starts_with("The game stopped") && std::chrono::steady_clock::now() < until) {
        frame(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m.editor().status, "The game stopped: original/cd_files: No such file or directory");

    // A scene saved into the installed pack: kept until Replace is chosen.
    fs::create_directories(installed / "hud");
    // The file is put into the installed copy and not into the pack under root/mine. Its presence
    // afterwards tells whether the installed folder was kept or replaced.
    kro_os::save(installed / "hud" / "match.ron", "(design: (640.0, 480.0))").value();
    fs::remove(args);
    // This click only asks: the status is the question, and neither the folder nor the game is
    // touched. The choices can be clicked once a further frame has drawn the prompt.
    click(m, "Install into my library and play");
    EXPECT_EQ(m.editor().status, fmt::format("{} is installed already: replace it?", installed.string()));
    frame(m);
    EXPECT_NE(find("Replace the installed pack?"), nullptr);
    click(m, "Cancel");
    EXPECT_EQ(m.editor().status, "Not installed: the installed pack is kept.");
    EXPECT_TRUE(fs::exists(installed / "hud" / "match.ron"));
    EXPECT_FALSE(fs::exists(args));

    // The game is held running while the status is read, so its stop
    // cannot overwrite the status first.
    kro_os::save(root / "bin" / "hold", "").value();
    click(m, "Install into my library and play");
    click(m, "Replace it");
    EXPECT_EQ(m.editor().status, fmt::format("Installed in {} and on; the game is starting.", installed.string()));
    // Replacing swaps the whole folder and does not merge, so a file that the open pack lacks is
    // gone afterwards.
    EXPECT_FALSE(fs::exists(installed / "hud" / "match.ron"));
    EXPECT_FALSE(wait_for(args).empty());
    // Lets the script's loop end, so that it does not wait out its minute after the test.
    fs::remove(root / "bin" / "hold");
}

// An install or a build that would write over or remove the open pack is
// refused with one line, asked or not; a build over another file asks first.
TEST_F(PackTabs, NoInstallOrBuildWritesIntoTheOpenPack) {
    const fs::path args = fake_game();
    // A pack of the library's id, opened from a folder inside its installed place.
    const fs::path installed = root / "packs" / "rv.demo", src = installed / "src";
    ASSERT_TRUE(create_pack(src, kro_packs::new_manifest("rv.demo", "Demo")));
    kro_os::save(src / ".notes.txt", "mine").value();
    PackMode m = mode(src);
    show(m, PackTab::Build);
    click(m, "Install into my library and play");
    EXPECT_EQ(m.editor().status, fmt::format("Not installed: {} holds the open pack {}", installed.string(),
                                             src.string()));
    EXPECT_FALSE(m.editor().replace_prompt) << "no question that could remove it";
    EXPECT_EQ(read(src / ".notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(args));
    // The worker's own path refuses it too.
    EXPECT_FALSE(install_pack(src, root / "x.kropack", root / "packs", "rv.demo"));

    struct Case {
        fs::path into;
        std::string status;
    };
    const fs::path scene = src / ".notes.txt";
    // Three ways into the open pack: an existing file, the pack's folder itself, where the archive
    // would be named id-version.kropack, and a path through a folder "new" that does not exist.
    // The last one needs its .. worked out without help from the disk, while the message repeats
    // the path as typed.
    const Case cases[] = {
        {scene, fmt::format("Not built: {} lies inside the open pack {}", scene.string(), src.string())},
        {src, fmt::format("Not built: {} lies inside the open pack {}", (src / "rv.demo-0.1.0.kropack").string(),
                          src.string())},
        {src / "new" / ".." / "new.kropack",
         fmt::format("Not built: {} lies inside the open pack {}", (src / "new" / ".." / "new.kropack").string(),
                     src.string())},
    };
    // No build may start and no question may come up, since an answer of yes would lead to the
    // write that has to be prevented.
    for (const Case& c : cases) {
        m.editor().build_into = c.into.string();
        click(m, "Build");
        EXPECT_EQ(m.editor().status, c.status);
        EXPECT_FALSE(m.editor().build_slot);
        EXPECT_FALSE(m.editor().build_replace_prompt);
    }
    EXPECT_EQ(read(scene), "mine");
    EXPECT_FALSE(fs::exists(src / "rv.demo-0.1.0.kropack"));
    EXPECT_FALSE(fs::exists(src / "new.kropack"));

    // An existing file outside the pack: replaced only once chosen.
    const fs::path other = root / "other.kropack";
    kro_os::save(other, "keep me").value();
    // build_into is left as it is after Cancel, so the second Build further down asks about the
    // same file again.
    m.editor().build_into = other.string();
    click(m, "Build");
    EXPECT_EQ(m.editor().status, fmt::format("{} is there already: replace it?", other.string()));
    EXPECT_FALSE(m.editor().build_slot);
    frame(m);
    EXPECT_NE(find("Replace the file?"), nullptr);
    click(m, "Cancel");
    EXPECT_EQ(m.editor().status, "Not built: the file is kept.");
    EXPECT_EQ(read(other), "keep me");
    click(m, "Build");
    click(m, "Replace it");
    // The same wait as in the first build test: frames are drawn until the slot is empty, for
    // about 30 seconds at most.
    for (int i = 0; i < 3000 && m.editor().build_slot; ++i) {
        frame(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m.editor().status, fmt::format("Built {}.", other.string()));
    EXPECT_NE(read(other), "keep me");
}

// Mended: the install goes where the archive's own pack.ron says, so a
// pack.ron changed on disk since the pack was read (an id that is now the
// folder holding the open pack) is refused as the read id would be.
TEST_F(PackTabs, AnInstallIsCheckedByTheIdTheArchiveGives) {
    const fs::path installed = root / "packs" / "rv.demo", src = installed / "src";
    ASSERT_TRUE(create_pack(src, kro_packs::new_manifest("rv.demo", "Demo")));
    kro_os::save(src / ".notes.txt", "mine").value();
    auto built = kro_packs::build_archive(src, root / "out.kropack");
    ASSERT_TRUE(built) << built.error();
    // The last argument is the id as it was read earlier, rv.draft, whose folder would be free.
    // The archive itself says rv.demo, whose folder holds src. Checking only the id passed in
    // would let the install remove the open pack.
    auto refused = install_pack(src, built->archive, root / "packs", "rv.draft");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              fmt::format("Not installed: {} holds the open pack {}", installed.string(), src.string()));
    EXPECT_EQ(read(src / ".notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(root / "packs" / "rv.draft"));
}

// A save runs the pack check again, and Build runs the full check itself:
// a tuning line the game refuses stops it.
TEST_F(PackTabs, ASavedTuningProblemStopsTheBuild) {
    PackMode m = mode(new_pack("me.tune"));
    // Tuning is offered for Gameplay packs only, so the kind comes first. Saving it puts it on
    // disk, where the pack check reads it.
    m.editor().manifest_form.kind = kro_packs::Kind::Gameplay;
    m.save();
    show(m, PackTab::Tuning);
    m.editor().tuning.new_file_name = "tuning/match.cli";
    click(m, "Make it");
    ASSERT_TRUE(m.editor().tuning.file);
    m.editor().tuning.text += "Pitch.Nonsense 4\n";
    // The bad line is only in the editor so far. The findings describe the files on disk, so the
    // count stays 0 until the save below.
    ASSERT_EQ(problem_count(m.editor().findings), 0u);
    m.save();  // Ctrl+S
    EXPECT_GT(problem_count(m.editor().findings), 0u);
    show(m, PackTab::Build);
    EXPECT_FALSE(find("Build")->enabled);
    // Called past the disabled button, because start_build is expected to run the check itself and
    // not to rely on the button's state.
    m.editor().start_build();
    EXPECT_FALSE(m.editor().build_slot);
    EXPECT_TRUE(m.editor().status.starts_with("Not built: ")) << m.editor().status;
}

TEST_F(PackTabs, TuningMarksTheLinesTheConsoleRefusesAndRowsAddLines) {
    PackMode m = mode(new_pack("me.tune"));
    show(m, PackTab::Tuning);
    EXPECT_NE(find_start("Tuning changes how the game plays, so it is for Gameplay packs only"), nullptr);
    // Changing the form is enough here: the tab follows the kind shown in the form, saved or not.
    m.editor().manifest_form.kind = kro_packs::Kind::Gameplay;
    frame(m);
    EXPECT_NE(find("Open a script above, or make one."), nullptr);
    m.editor().tuning.new_file_name = "tuning/match.cli";
    click(m, "Make it");
    const fs::path script = m.editor().open_pack->folder / "tuning" / "match.cli";
    ASSERT_EQ(m.editor().tuning.file, script);
    // The line that a new script starts with must itself pass the check, or each new script would
    // open with an error.
    EXPECT_NE(find("Every line reads."), nullptr);
    EXPECT_NE(find("tuning/match.cli"), nullptr);
    m.editor().tuning.text += "Pitch.GoalHeight 40\nNope.Nothing 3\n";
    frame(m);
    const Item* bad = find("unknown console entry Nope.Nothing");
    ASSERT_NE(bad, nullptr);
    // The message is compared with its colour, since the colour is what sets a refused line apart
    // from plain text.
    EXPECT_EQ(bad->colour, kro_style::opaque(227, 108, 92));
    EXPECT_EQ(find("Every line reads."), nullptr);
    EXPECT_NE(find("603 entries; click one to add its line"), nullptr);
    // The list is long, so the filter brings the wanted row into view before it is clicked. The
    // capitals also show that letter case does not matter.
    m.editor().tuning.filter = "STREAMBUFFER";
    frame(m);
    click(m, "Anim.StreamBufferSize (int = 384)");
    // A row's line goes to the end of the script, and a bad line above it does not prevent that.
    EXPECT_TRUE(m.editor().tuning.text.ends_with("Nope.Nothing 3\nAnim.StreamBufferSize 384\n"));
    EXPECT_TRUE(m.is_dirty());
    click(m, "Save the script");
    EXPECT_EQ(read(script), m.editor().tuning.text);
    EXPECT_EQ(m.editor().status, fmt::format("Saved {}.", script.string()));
}

TEST_F(PackTabs, ShadersReportTheBadLineOfThePackAndWriteShadersRon) {
    KRO_REQUIRE_GPU(gpu);
    PackMode m = mode(new_pack("me.shade"));
    m.editor().gpu = &gpu;
    show(m, PackTab::Shaders);
    EXPECT_NE(find("Open a shader above, or make one."), nullptr);
    // The blanks round the name are trimmed, so the file becomes post/glow.wgsl. Making a pass
    // writes both its file and the list at once, as the next comparison shows.
    m.editor().shaders.new_name = " glow ";
    click(m, "Post pass");
    const fs::path folder = m.editor().open_pack->folder / "shaders";
    EXPECT_EQ(read(folder / "shaders.ron"),
              "(\r\n    materials: [],\r\n    post: [\r\n        (\r\n            file: \"post/glow.wgsl\",\r\n"
              "            params: [],\r\n        ),\r\n    ],\r\n)\n");
    frame(m);
    EXPECT_NE(find("It compiles."), nullptr);
    EXPECT_NE(find("1. post/glow.wgsl  []"), nullptr);
    // The unknown name stands on the third line of this text. PostIn is not declared here, so it
    // has to be supplied from elsewhere, and the reported line must still be counted from the
    // author's own first line.
    m.editor().shaders.text =
        "// a pass\n@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> { return nowhere(in.uv); }\n";
    frame(m);
    const Item* error = find_start("line 3:");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->colour, kro_style::opaque(227, 108, 92));
    m.editor().shaders.numbers_text = "0.5, 1";
    // The numbers belong to shaders.ron and are written right away. The shader's text belongs to
    // its own file and waits for the save button, so the two are checked separately.
    m.editor().shaders.edit_numbers();
    EXPECT_NE(read(folder / "shaders.ron").find("0.5,\r\n                1.0,\r\n"), std::string::npos);
    click(m, "Save the shader");
    EXPECT_EQ(read(folder / "post" / "glow.wgsl"), m.editor().shaders.text);

    // A shaders.ron that does not parse: its error, and no list write.
    kro_os::save(folder / "shaders.ron", "(post: [").value();
    // The tab keeps the list it has loaded for a folder. Clearing this makes the next frame read
    // shaders.ron again, as it would for a newly opened pack.
    m.editor().shaders.loaded_folder.reset();
    m.editor().shaders.new_name = "other";
    frame(m);
    EXPECT_NE(find_start((folder / "shaders.ron").string()), nullptr);
    EXPECT_FALSE(find("Post pass")->enabled);
    EXPECT_EQ(read(folder / "shaders.ron"), "(post: [");
}

TEST_F(PackTabs, MoviesAndStadiumsPutFilesInAndTheSettingsAreWrittenOnce) {
    PackMode m = mode(new_pack("me.scene"));
    const fs::path pack = m.editor().open_pack->folder;
    // Just under one and a half million bytes, which has to show as 1 MB and not as 2.
    kro_os::save(root / "clip.mp4", std::string(1'499'999, 'x')).value();
    show(m, PackTab::Movies);
    EXPECT_NE(find("the game's"), nullptr);
    m.editor().movie_file_text = (root / "clip.mp4").string();
    click(m, "Add the MP4");
    const fs::path mp4 = pack / "movies" / "demo.mp4";
    EXPECT_EQ(m.editor().status, fmt::format("{} plays in place of demo.", mp4.string()));
    frame(m);
    EXPECT_NE(find("demo.mp4 (1 MB)"), nullptr);
    click(m, "Take it out");
    EXPECT_FALSE(fs::exists(mp4));
    EXPECT_EQ(m.editor().status, "demo: the game's again.");

    // Scenery: two good GLB files and a bad one between them.
    ASSERT_TRUE(export_game_model(*data, "root/balls/pellock.fpm", root / "a.glb").starts_with("Exported"));
    fs::copy_file(root / "a.glb", root / "stadium.glb");
    kro_os::save(root / "bad.glb", "not a glb").value();
    show(m, PackTab::Stadiums);
    // Paths are split at semicolons and trimmed, with uneven blanks to show it. The files are
    // handled one at a time: the bad one in the middle gets its reason in the status, and the
    // third is still added.
    m.editor().scenery_files_text = fmt::format("{}; {} ;{}", (root / "stadium.glb").string(),
                                                (root / "bad.glb").string(), (root / "a.glb").string());
    click(m, "Add the GLB files");
    const std::string& status = m.editor().status;
    EXPECT_TRUE(status.starts_with("stadium.glb added; bad.glb: ")) << status;
    EXPECT_TRUE(status.ends_with("; a.glb added")) << status;
    const fs::path arena = pack / "stadiums" / m.editor().lists.stadiums.front();
    EXPECT_TRUE(fs::is_regular_file(arena / "a.glb"));
    EXPECT_FALSE(fs::exists(arena / "bad.glb"));
    frame(m);
    // The list is in name order, not in the order of adding, which was stadium.glb first.
    EXPECT_NE(find("a.glb, stadium.glb"), nullptr);
    // A file of a name the stadium's folder holds already is replaced only
    // once the author chose to (it was replaced unasked); Cancel keeps it.
    const std::string kept = read(arena / "a.glb");
    fs::create_directories(root / "other");
    // This file is not a GLB either, yet the question comes up: a name already taken is looked at
    // before the contents.
    kro_os::save(root / "other" / "a.glb", read(root / "bad.glb") + " (another)").value();
    m.editor().scenery_files_text = (root / "other" / "a.glb").string();
    click(m, "Add the GLB files");
    EXPECT_EQ(m.editor().status, fmt::format("a.glb in stadiums/{}/ already: replace?", arena.filename().string()));
    frame(m);
    EXPECT_NE(find("Replace the files?"), nullptr);
    click(m, "Cancel");
    EXPECT_EQ(m.editor().status, "Not added: the stadium's files are kept.");
    EXPECT_EQ(read(arena / "a.glb"), kept);
    // Puts a good file in place of the bad one at the same path. scenery_files_text still holds
    // that path after Cancel, so the next click asks about the same file.
    fs::copy_file(root / "stadium.glb", root / "other" / "a.glb", fs::copy_options::overwrite_existing);
    click(m, "Add the GLB files");
    click(m, "Replace it");
    EXPECT_EQ(m.editor().status, "a.glb added");
    EXPECT_EQ(read(arena / "a.glb"), read(root / "stadium.glb"));
    frame(m);
    EXPECT_FALSE(fs::exists(arena / "stadium.ron")) << "nothing written until a setting changes";
    // One changed setting writes the whole file, the other three with their defaults, since there
    // was no stadium.ron to take them from.
    click(m, "the game's hoops too");
    EXPECT_EQ(read(arena / "stadium.ron"),
              "Stadium(\r\n    hoops: true,\r\n    flags: false,\r\n    sky_scale: 6.0,\r\n    far: 8000.0,\r\n)\n");

    // A drag shows its value as it goes and is written once, when it ends.
    frame(m);
    const Item* sky = find_id("sky x");
    ASSERT_NE(sky, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = sky->rect.centre();
    frame(m);
    io.MouseDown[0] = true;
    frame(m);
    // Ten steps of 10 pixels with the button held down. The file must keep 6.0 at each step,
    // because a write per frame would rewrite it all through the drag.
    for (int step = 1; step <= 10; ++step) {
        io.MousePos.x += 10;
        frame(m);
        EXPECT_NE(read(arena / "stadium.ron").find("sky_scale: 6.0,"), std::string::npos) << "step " << step;
        // Another program's change in the drag's middle is kept by its write.
        if (step == 5)
            kro_os::save(arena / "stadium.ron",
                         "Stadium(\r\n    hoops: true,\r\n    flags: true,\r\n    sky_scale: 6.0,\r\n    far: 9000.0,\r\n)\n")
                .value();
    }
    // The item is looked up by its id, as its text is now the new value. The screen follows the
    // drag although the file does not.
    EXPECT_GT(std::stof(find_id("sky x")->text), 6.5f);
    io.MouseDown[0] = false;
    frame(m);
    frame(m);
    io.MousePos = {-1, -1};
    const kro_packs::Stadium written = kro_packs::read_stadium(arena).value();
    // Only the dragged value comes from the editor. The others come from the file as it is when
    // the button is let go, so flags is true and far is 9000, not the false and 8000 that were
    // there when the drag began.
    EXPECT_GT(written.sky_scale, 6.5f);
    EXPECT_TRUE(written.hoops);
    EXPECT_TRUE(written.flags);
    EXPECT_EQ(written.far, 9000.0f);

    // A stadium file that does not read is named, and no setting is offered
    // that would write the defaults over it.
    kro_os::save(arena / "stadium.ron", "Stadium(sky_scale: \"big\")").value();
    frame(m);
    EXPECT_NE(find_start((arena / "stadium.ron").string() + ": "), nullptr);
    EXPECT_EQ(find("the game's hoops too"), nullptr);
    EXPECT_EQ(read(arena / "stadium.ron"), "Stadium(sky_scale: \"big\")");

    show(m, PackTab::Contents);
    // The stadium counts as one entry, although its folder holds two models and a settings file.
    EXPECT_NE(find("stadium (1)"), nullptr);
    show(m, PackTab::Stadiums);
    // Removes the stadium's whole folder, with the settings file that could not be read.
    click(m, "Take them out");
    EXPECT_FALSE(fs::exists(arena));
}

// Mended: a model is exported into the pack only, never through a link out
// of it on the way to its slot.
TEST_F(PackTabs, AModelIsNotExportedThroughALinkOutOfThePack) {
    PackMode m = mode(new_pack("me.linked"));
    const fs::path pack = m.editor().open_pack->folder;
    show(m, PackTab::Models);
    std::string keeper;
    // Found by its ending, in small letters, so the test does not depend on how the demo data
    // spells the folders before it.
    for (const std::string& k : m.editor().lists.models)
        if (kro_formats::text::ascii_lower(k).ends_with("keeper/keeper.fpm")) keeper = k;
    ASSERT_FALSE(keeper.empty());
    // The first part of the model's place in the pack is the folder to swap for a link. An export
    // that only joined paths would then write into away without noticing.
    const fs::path first = *fs::path(kro_packs::model_slot(keeper)).begin();
    const fs::path away = root / "away";
    fs::create_directories(away);
    fs::remove_all(pack / first);
    fs::create_directory_symlink(away, pack / first);
    m.editor().model_filter = "KEEPER/KEEPER";
    // A row for a model that is not in the pack starts with two blanks; one that is in the pack
    // starts with a star and a blank.
    click(m, "  " + keeper);
    click(m, "Export into the pack to edit");
    EXPECT_FALSE(m.editor().status.starts_with("Exported")) << m.editor().status;
    EXPECT_TRUE(fs::is_empty(away)) << m.editor().status;
}

// A preview's model, skeleton and pictures are one load: five big pictures
// pass its texels, and the preview stops at the one past them with the
// load's line, where it held them all.
TEST_F(PackTabs, APreviewsPicturesAreOneLoad) {
    KRO_REQUIRE_GPU(gpu);
    const fs::path walls = root / "walls";
    fs::create_directories(walls);
    kro_os::save(walls / "walls.fpm", kro_testkit::fpm_quads({"w0", "w1", "w2", "w3", "w4"})).value();
    // Each picture is 4096 by 4096, or 16,777,216 texels. Four come to 67,108,864 and still fit,
    // while the fifth passes the limit, so the error names w4. A change of MAX_LOAD_TEXELS may
    // need another number of pictures here.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(kro_testkit::write_sparse_fsh(walls / fmt::format("w{}.fsh", i), 4096, 4096));
    const kro_assets::GameData walls_data = kro_assets::GameData::open(walls).value();
    const auto pixels = render_model_preview(&gpu, walls_data, "walls.fpm", std::nullopt, 0.0f);
    ASSERT_FALSE(pixels);
    EXPECT_EQ(pixels.error(),
              fmt::format("w4.fsh: left out: the preview holds more than {} texels of pictures", kro_formats::MAX_LOAD_TEXELS));
}

TEST_F(PackTabs, ModelsAreExportedReplacedAndPreviewedOnTheDevice) {
    KRO_REQUIRE_GPU(gpu);
    PackMode m = mode(new_pack("me.model"));
    m.editor().gpu = &gpu;
    const fs::path pack = m.editor().open_pack->folder;
    show(m, PackTab::Models);
    std::string keeper;
    for (const std::string& k : m.editor().lists.models)
        if (kro_formats::text::ascii_lower(k).ends_with("keeper/keeper.fpm")) keeper = k;
    ASSERT_FALSE(keeper.empty());
    m.editor().model_filter = "KEEPER/KEEPER";
    click(m, "  " + keeper);
    EXPECT_NE(find("The game's own."), nullptr);
    // The filter leaves a single row, and the count is of the rows shown, not of the models in the
    // game data.
    EXPECT_NE(find("1 models"), nullptr);
    click(m, "Export into the pack to edit");
    const auto file = kro_packs::pack_model_file(pack, keeper);
    ASSERT_TRUE(file) << m.editor().status;
    EXPECT_TRUE(m.editor().status.starts_with(fmt::format("Exported {} (", file->string()))) << m.editor().status;
    frame(m);
    EXPECT_NE(find("* " + keeper), nullptr);
    EXPECT_NE(find_start("The pack's: "), nullptr) << "the exported file reads back";
    const auto& pixels = m.preview_pixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 420u);
    EXPECT_NE(find_id(fmt::format("preview {}", keeper)), nullptr);
    // The picture, written for the eye: the model on the preview's blue-grey.
    ASSERT_TRUE(kro_assets::remaster::write_png(fs::path(KRO_STUDIO_TEST_OUT) / "packs_model_preview.png",
                                                pixels->width, pixels->height, pixels->rgba));
    std::size_t model_pixels = 0;
    // The picture's first pixel is taken as the background colour, which needs the model to stay
    // clear of that corner.
    const std::uint8_t* first = pixels->rgba.data();
    for (std::size_t i = 0; i < pixels->rgba.size(); i += 4)
        if (std::abs(pixels->rgba[i] - first[0]) + std::abs(pixels->rgba[i + 1] - first[1]) +
                std::abs(pixels->rgba[i + 2] - first[2]) > 24)
            ++model_pixels;
    EXPECT_GT(model_pixels, 420u * 420u / 100) << "the model covers part of the picture";

    // Re-import: the exported file put back through Replace; a bad one refused.
    fs::copy_file(*file, root / "edited.glb");
    m.editor().model_file_text = (root / "edited.glb").string();
    click(m, "Replace with this GLB");
    EXPECT_TRUE(m.editor().status.starts_with(fmt::format("{} stands in for {}: ", file->string(), keeper)))
        << m.editor().status;
    kro_os::save(root / "bad.glb", "glTF?").value();
    m.editor().model_file_text = (root / "bad.glb").string();
    click(m, "Replace with this GLB");
    EXPECT_TRUE(m.editor().status.starts_with("Not added: ")) << m.editor().status;
    // Nothing is written until the new file has been read successfully, so the model put in before
    // is still there byte for byte.
    EXPECT_EQ(read(*file), read(root / "edited.glb")) << "a refused file changes nothing";
    // The same through the system's dialog: cancelled, then a bad file, then the good one.
    auto dialog = testing::fake_dialog(m);
    // Draws frames until the dialog's answer has been taken in. The answer is set before each
    // click, since the click is what opens the dialog.
    const auto answered = [&] { return testing::dialog_answered(m, [&] { frame(m); }); };
    // A marker text: if it is still there afterwards, the cancelled dialog did not even change the
    // status.
    m.editor().status = "before";
    dialog->cancel();
    click(m, "Replace with a GLB...");
    ASSERT_TRUE(answered());
    EXPECT_EQ(m.editor().status, "before");
    dialog->answer({root / "bad.glb"});
    click(m, "Replace with a GLB...");
    ASSERT_TRUE(answered());
    EXPECT_TRUE(m.editor().status.starts_with("Not added: ")) << m.editor().status;
    dialog->answer({root / "edited.glb"});
    click(m, "Replace with a GLB...");
    ASSERT_TRUE(answered());
    EXPECT_TRUE(m.editor().status.starts_with(fmt::format("{} stands in for {}: ", file->string(), keeper)))
        << m.editor().status;
    // The cancelled call counts as well, so there are three requests, each with the same filter.
    EXPECT_EQ(dialog->asked, std::vector<std::string>(3, "file glTF binary | glb"));
    click(m, "Take it out of the pack");
    EXPECT_EQ(m.editor().status, fmt::format("{} is the game's again.", keeper));
    frame(m);
    EXPECT_NE(find("The game's own."), nullptr);
}

// Each Browse button asks the system's dialog for what its tab needs and
// carries the answer out; a cancelled dialog changes nothing, and one that
// did not open says why while the typed fields still work.
TEST_F(PackTabs, TheBrowseButtonsCarryOutTheDialogsAnswer) {
    PackMode m = mode(new_pack("me.browse"));
    const fs::path pack = m.editor().open_pack->folder;
    auto dialog = testing::fake_dialog(m);
    const auto answered = [&] { return testing::dialog_answered(m, [&] { frame(m); }); };

    show(m, PackTab::Build);
    // A typed value is in place before the first dialog, so a cancel that cleared the field would
    // be seen.
    m.editor().build_into = "typed";
    dialog->cancel();
    click(m, "Browse...");
    ASSERT_TRUE(answered());
    EXPECT_EQ(m.editor().build_into, "typed");
    dialog->answer({root / "out"});
    click(m, "Browse...");
    ASSERT_TRUE(answered());
    EXPECT_EQ(m.editor().build_into, (root / "out").string());
    const std::string missing = "The file dialog didn't open (zenity is not installed).";
    // The failure's text goes to the status line word for word, and the folder chosen before stays
    // in the field.
    dialog->fail(missing);
    click(m, "Browse...");
    ASSERT_TRUE(answered());
    EXPECT_EQ(m.editor().status, missing);
    EXPECT_EQ(m.editor().build_into, (root / "out").string());

    kro_os::save(root / "clip.mp4", "an mp4").value();
    show(m, PackTab::Movies);
    dialog->cancel();
    click(m, "Add an MP4...");
    ASSERT_TRUE(answered());
    // The movies folder does not exist yet either: it is made when a file goes in, not when the
    // button is clicked.
    EXPECT_FALSE(fs::exists(pack / "movies"));
    dialog->fail(missing);
    click(m, "Add an MP4...");
    ASSERT_TRUE(answered());
    EXPECT_EQ(m.editor().status, missing);
    dialog->answer({root / "clip.mp4"});
    click(m, "Add an MP4...");
    ASSERT_TRUE(answered());
    const fs::path mp4 = pack / "movies" / "demo.mp4";
    EXPECT_EQ(m.editor().status, fmt::format("{} plays in place of demo.", mp4.string()));
    EXPECT_EQ(read(mp4), "an mp4");
    frame(m);
    EXPECT_NE(find("demo.mp4 (0 MB)"), nullptr) << "the pack is read again";

    // Several GLB files, in the dialog's order; a bad one is not copied.
    ASSERT_TRUE(export_game_model(*data, "root/balls/pellock.fpm", root / "a.glb").starts_with("Exported"));
    kro_os::save(root / "bad.glb", "not a glb").value();
    show(m, PackTab::Stadiums);
    // The bad file comes first this time, which shows that a failure at the start does not stop
    // the files after it.
    dialog->answer({root / "bad.glb", root / "a.glb"});
    click(m, "Add GLB files...");
    ASSERT_TRUE(answered());
    const std::string& status = m.editor().status;
    EXPECT_TRUE(status.starts_with("bad.glb: ")) << status;
    EXPECT_TRUE(status.ends_with("; a.glb added")) << status;
    const fs::path arena = pack / "stadiums" / m.editor().lists.stadiums.front();
    EXPECT_TRUE(fs::is_regular_file(arena / "a.glb"));
    EXPECT_FALSE(fs::exists(arena / "bad.glb"));
    frame(m);
    EXPECT_NE(find("a.glb"), nullptr);

    // The record covers all seven dialogs in order: three for the build folder, three for the
    // movie and one for the scenery. "files" in the last one asks for several at once, where
    // "file" asks for one.
    EXPECT_EQ(dialog->asked, (std::vector<std::string>{"folder", "folder", "folder", "file MP4 | mp4", "file MP4 | mp4",
                                                       "file MP4 | mp4", "files glTF binary | glb"}));
}

}  // namespace
}  // namespace kro_studio

#endif
