// The packs mode drawn in headless frames: the pack panel with the manifest
// form, the new-pack dialog and the textures list.
#include "kro_studio/pack_mode.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "kro_assets/vfs.hpp"
#include "kro_os/file.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_style/host.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "fake_dialog.hpp"

namespace kro_studio {
namespace {

using kro_style::Item;

// Fixture that draws the mode in a headless window and reads the result back as text. Drawing
// through `look` records items into `items`; tests look them up by text with `find` and press them
// with `click`, so no image is compared. The mode under test is made inside each test and points
// into `data`, which therefore has to be filled first and outlive it.
struct PacksFrames : ::testing::Test {
    fs::path root;
    kro_style::HeadlessGui gui{1600, 960};
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    std::vector<Item> items;
    Panels panels;
    std::optional<kro_assets::GameData> data;

    void SetUp() override {
        std::random_device rd;
        // The process id and a random number keep runs going on at the same time out of each
        // other's folder, which TearDown deletes whole.
        root = fs::temp_directory_path() / fmt::format("kro-studio-packs-ui-{}-{}", ::getpid(), rd());
        fs::create_directories(root / "data" / "fe");
        using namespace kro_testkit;
        // Sixteen equal pixels make the 4 x 4 picture whose size the textures panel is expected to
        // name later.
        std::vector<std::array<std::uint8_t, 4>> px(16, {200, 10, 10, 255});
        const auto fsh = write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, 4, 4, {fsh_pixels_32bit(px)})}}}});
        std::ofstream(root / "data" / "fe" / "menu.fsh", std::ios::binary)
            .write(reinterpret_cast<const char*>(fsh.data()), static_cast<std::streamsize>(fsh.size()));
        // Has the name of a texture but not its contents: it is counted in the list, and exporting
        // it has to fail.
        std::ofstream(root / "data" / "fe" / "other.fsh") << "not a picture";
        data.emplace(kro_assets::GameData::open(root / "data").value());
        look.textures = &textures;
        look.recorder = &items;
    }
    void TearDown() override {
        // With an error code a failed clean-up is ignored instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The library and the profile are pointed into the temporary folder, so a pack made from the
    // dialog lands under `root` and not in the user's own library. Call it after SetUp, since the
    // editor keeps the address of `data`'s value.
    PackMode mode() {
        PackEditor e = PackEditor::make(&*data);
        e.library = LibraryPaths{root / "packs", root / "profile.ron"};
        return PackMode(std::move(e), std::nullopt);
    }
    void frame(PackMode& m) {
        // Without this, texts of earlier frames would still be found and the checks that something
        // is gone would fail. It also ends the life of pointers that `find` gave out.
        items.clear();
        gui.new_frame();
        panels.begin({{0, 0}, ImGui::GetIO().DisplaySize});
        m.draw(look, panels);
        gui.end_frame();
    }
    // Gives the first item with exactly this text, spaces included, or null when the last frame
    // drew none. The pointer holds only until the next `frame`.
    const Item* find(std::string_view text) const {
        for (const Item& i : items)
            if (i.text == text) return &i;
        return nullptr;
    }
    bool answered(PackMode& m) {
        return testing::dialog_answered(m, [&] { frame(m); });
    }
    // Plays a whole mouse click over several frames: draw to find the item, hover, press, release,
    // move away. ImGui compares the mouse button between frames, so a press and release within one
    // frame would go unseen. A missing text ends only this helper, not the test that called it.
    void click(PackMode& m, std::string_view text) {
        frame(m);
        const Item* at = find(text);
        ASSERT_NE(at, nullptr) << text;
        ImGuiIO& io = ImGui::GetIO();
        // The position is taken before the next frame, because drawing clears the list that `at`
        // points into.
        io.MousePos = at->rect.centre();
        frame(m);
        io.MouseDown[0] = true;
        frame(m);
        io.MouseDown[0] = false;
        frame(m);
        // Moved off the window so that no later frame has something hovered by accident.
        io.MousePos = {-1, -1};
        frame(m);
    }
};

TEST_F(PacksFrames, TheNewPackDialogChecksTheIdAndMakesThePackInTheLibrary) {
    PackMode m = mode();
    frame(m);
    EXPECT_NE(find("No pack open"), nullptr);
    EXPECT_EQ(find("Save    Ctrl+S"), nullptr) << "no manifest form without a pack";
    click(m, "New pack...");
    ASSERT_TRUE(m.editor().new_pack);
    // The library is the preset, so the "Make it" below needs no folder dialog.
    EXPECT_TRUE(m.editor().new_pack->in_library);
    // The rule line and the button are checked apart because they don't go together: an empty id
    // disables the button without showing the rule, and so does a name of blanks beside a good id.
    struct Case {
        const char* id;
        const char* name;
        bool rule_line, make_enabled;
    };
    const Case cases[] = {
        {"", "A", false, false},          {"maker", "A", true, false},      {"maker.", "A", true, false},
        {".pack", "A", true, false},      {"Maker.pack", "A", true, false}, {"maker.my pack", "A", true, false},
        {"maker.stadium-pack", "   ", false, false}, {"a.b.c_1", "A", false, true},
    };
    for (const Case& c : cases) {
        // The form's fields are set directly instead of being typed; the next frame has to draw
        // what follows from them.
        m.editor().new_pack->id = c.id;
        m.editor().new_pack->name = c.name;
        frame(m);
        EXPECT_EQ(find(ID_RULE_TEXT) != nullptr, c.rule_line) << c.id;
        const Item* make = find("Make it");
        ASSERT_NE(make, nullptr);
        EXPECT_EQ(make->enabled, c.make_enabled) << c.id << " / " << c.name;
    }
    m.editor().new_pack->id = "maker.stadium-pack";
    // The blanks around the name are there to be trimmed: the pack's name is expected to be
    // "Stadiums".
    m.editor().new_pack->name = "  Stadiums ";
    click(m, "Make it");
    EXPECT_FALSE(m.editor().new_pack);
    const fs::path made = root / "packs" / "maker.stadium-pack";
    // Stops here with the status as the reason, since the lines below look inside the open pack.
    ASSERT_TRUE(m.editor().open_pack) << m.editor().status;
    EXPECT_EQ(m.editor().open_pack->folder, made);
    EXPECT_EQ(m.editor().open_pack->pack.name, "Stadiums");
    EXPECT_TRUE(fs::is_regular_file(made / "pack.ron"));
    // The open pack's panel: its form, the check and the changes line.
    frame(m);
    EXPECT_NE(find("Changes: nothing yet"), nullptr);
    ASSERT_NE(find("Save    Ctrl+S"), nullptr);
    // Nothing differs from the manifest just written, so there is nothing to save or to take back.
    EXPECT_FALSE(find("Save    Ctrl+S")->enabled);
    EXPECT_FALSE(find("Revert")->enabled);
}

TEST_F(PacksFrames, CancelMakesNothingAndEditsSaveAndRevertFromThePanel) {
    PackMode m = mode();
    click(m, "New pack...");
    m.editor().new_pack->id = "you.x";
    m.editor().new_pack->name = "X";
    click(m, "Cancel");
    EXPECT_FALSE(m.editor().new_pack);
    EXPECT_FALSE(fs::exists(root / "packs" / "you.x"));

    // This pack lies outside the library folder and is reached by its typed path.
    const fs::path dir = root / "mine" / "me.pack";
    ASSERT_TRUE(create_pack(dir, kro_packs::new_manifest("me.pack", "Mine")));
    m.editor().open_text = dir.string();
    click(m, "Open");
    ASSERT_TRUE(m.editor().open_pack);
    m.editor().manifest_form.name = "Renamed";
    // A source made of blanks only must neither stop the save nor leave the mode dirty after it.
    m.editor().source_text = "   ";
    frame(m);
    EXPECT_TRUE(find("Save    Ctrl+S")->enabled);
    click(m, "Save    Ctrl+S");
    EXPECT_FALSE(m.is_dirty());
    // Read from the disk again, so the form's own copy can't make this pass.
    EXPECT_EQ(kro_packs::read_manifest(dir)->pack.name, "Renamed");
    m.editor().manifest_form.name = "Again";
    click(m, "Revert");
    // Revert goes back to the last save, "Renamed", and not to "Mine", the name the pack was
    // opened with.
    EXPECT_EQ(m.editor().manifest_form.name, "Renamed");
    EXPECT_FALSE(m.is_dirty());
    // A declaration with only the recipes tick is not ready for the store.
    m.editor().manifest_form.declaration = kro_packs::Declaration{false, true, "", ""};
    frame(m);
    EXPECT_NE(find("Not ready for the store: the statement that everything in it is the authors' own work is "
                   "not ticked."),
              nullptr);
}

TEST_F(PacksFrames, TexturesAreExportedIntoThePackAndTakenOut) {
    PackMode m = mode();
    std::vector<fs::path> shown;
    // Takes the place of the mode's own way to show a file and notes the path, so the test can
    // count the calls.
    m.show = [&](const fs::path& p) { shown.push_back(p); };
    const fs::path dir = root / "me.tex";
    ASSERT_TRUE(create_pack(dir, kro_packs::new_manifest("me.tex", "Tex")));
    m.editor().open(dir);
    m.editor().tab = PackTab::Textures;
    frame(m);
    // Both files are counted, also the one that is no picture.
    EXPECT_NE(find("2 textures"), nullptr);
    EXPECT_NE(find("No problems found."), nullptr);
    // Two blanks stand before a texture that isn't in the pack, and "* " before one that is, so
    // the text to look for changes with the export below.
    click(m, "  fe/menu.fsh");
    click(m, "Export into the pack to paint");
    const fs::path png = dir / "textures" / "fe" / "menu.png";
    EXPECT_EQ(m.editor().status, fmt::format("Exported {}: paint it, it is shown here as it changes.", png.string()));
    EXPECT_TRUE(fs::is_regular_file(png));
    EXPECT_NE(kro_os::read_text(texture_list_path(dir)).value()->find("fe/menu.png = fe/menu.fsh"), std::string::npos);
    frame(m);
    EXPECT_NE(find("* fe/menu.fsh"), nullptr);
    EXPECT_NE(find("1 in the pack"), nullptr);
    EXPECT_NE(find("The game's: 4 x 4"), nullptr);
    EXPECT_NE(find("The pack's: 4 x 4"), nullptr);
    EXPECT_EQ(find("Its proportions differ from the game's: it is drawn fitted inside the original's area."), nullptr);
    // A PNG painted over outside the studio, of other proportions, shows.
    std::vector<std::uint8_t> wide(8 * 2 * 4, 255);
    ASSERT_TRUE(write_png_file(png, 8, 2, wide));
    // Two seconds are added so the file's time surely differs from the export's, even where the
    // file system keeps coarse times.
    fs::last_write_time(png, fs::last_write_time(png) + std::chrono::seconds(2));
    frame(m);
    EXPECT_NE(find("The pack's: 8 x 2"), nullptr);
    EXPECT_NE(find("Its proportions differ from the game's: it is drawn fitted inside the original's area."), nullptr);
    click(m, "Show it in its folder");
    ASSERT_EQ(shown.size(), 1u);
    click(m, "Take it out of the pack");
    EXPECT_EQ(m.editor().status, "fe/menu.fsh is the game's again.");
    // Taking the texture out deletes its PNG as well as its line, because no other line names that
    // PNG.
    EXPECT_FALSE(fs::exists(png));

    // A PNG picked in the system's dialog replaces it; cancelling does nothing.
    auto dialog = testing::fake_dialog(m);
    ASSERT_TRUE(write_png_file(root / "painted.png", 4, 4, std::vector<std::uint8_t>(64, 9)));
    m.editor().status.clear();
    // The fake dialog's answer is set before the click that asks for it, here and in the steps
    // below.
    dialog->cancel();
    click(m, "Replace with a PNG...");
    ASSERT_TRUE(answered(m));
    EXPECT_EQ(m.editor().status, "");
    EXPECT_FALSE(fs::exists(png));
    dialog->answer({root / "painted.png"});
    click(m, "Replace with a PNG...");
    ASSERT_TRUE(answered(m));
    EXPECT_EQ(m.editor().status, fmt::format("{} replaces fe/menu.fsh.", png.string()));
    // The bytes are equal, not just the pixels: the picked file is copied as it is.
    EXPECT_EQ(kro_os::read_text(png).value(), kro_os::read_text(root / "painted.png").value());
    frame(m);
    EXPECT_NE(find("* fe/menu.fsh"), nullptr) << "the list is read again";
    EXPECT_EQ(dialog->asked, (std::vector<std::string>{"file PNG | png", "file PNG | png"}));
    click(m, "Take it out of the pack");

    // A PNG at the texture's place that no line names (another texture's,
    // or one put there outside the studio) is written over by an export or
    // a replacement only once the author chose to; it was replaced unasked.
    std::vector<std::uint8_t> theirs(4 * 4 * 4, 77);
    // Written straight to the texture's place, without a line in the list.
    ASSERT_TRUE(write_png_file(png, 4, 4, theirs));
    const std::string before = kro_os::read_text(png).value().value();
    click(m, "Export into the pack to paint");
    EXPECT_EQ(m.editor().status, fmt::format("{} is there already: replace it?", png.string()));
    frame(m);
    EXPECT_NE(find("Replace the file?"), nullptr);
    click(m, "Cancel");
    EXPECT_EQ(m.editor().status, fmt::format("Not written: {} is kept.", png.string()));
    // Neither the file nor the list may have changed after Cancel.
    EXPECT_EQ(kro_os::read_text(png).value(), before);
    EXPECT_EQ(kro_os::read_text(texture_list_path(dir)).value()->find("fe/menu.png = fe/menu.fsh"), std::string::npos);
    dialog->answer({root / "painted.png"});
    click(m, "Replace with a PNG...");
    ASSERT_TRUE(answered(m));
    EXPECT_EQ(m.editor().status, fmt::format("{} is there already: replace it?", png.string()));
    EXPECT_EQ(kro_os::read_text(png).value(), before);
    // The file picked before the question is still remembered: it is copied now without asking the
    // dialog again.
    click(m, "Replace it");
    EXPECT_EQ(m.editor().status, fmt::format("{} replaces fe/menu.fsh.", png.string()));
    EXPECT_EQ(kro_os::read_text(png).value(), kro_os::read_text(root / "painted.png").value());
    click(m, "Take it out of the pack");
    ASSERT_TRUE(write_png_file(png, 4, 4, theirs));
    click(m, "Export into the pack to paint");
    click(m, "Replace it");
    EXPECT_EQ(m.editor().status, fmt::format("Exported {}: paint it, it is shown here as it changes.", png.string()));
    // The exported picture differs from the grey one put there, which shows that the file was
    // really written over.
    EXPECT_NE(kro_os::read_text(png).value(), before);
    click(m, "Take it out of the pack");

    // A texture the game data cannot read reports its error and writes nothing.
    click(m, "  fe/other.fsh");
    click(m, "Export into the pack to paint");
    EXPECT_FALSE(fs::exists(dir / "textures" / "fe" / "other.png"));
    // The error's wording is left open; only the message of a successful export is ruled out.
    EXPECT_FALSE(m.editor().status.starts_with("Exported")) << m.editor().status;
}

// "Open a folder..." and a new pack outside the library pick their folder in
// the system's dialog; cancelling does nothing, a failure says why and the
// typed folder still works.
TEST_F(PacksFrames, FoldersArePickedInTheSystemsDialog) {
    PackMode m = mode();
    auto dialog = testing::fake_dialog(m);
    const fs::path dir = root / "mine" / "me.pick";
    ASSERT_TRUE(create_pack(dir, kro_packs::new_manifest("me.pick", "Picked")));
    dialog->cancel();
    click(m, "Open a folder...");
    ASSERT_TRUE(answered(m));
    EXPECT_FALSE(m.editor().open_pack);
    dialog->answer({dir});
    click(m, "Open a folder...");
    ASSERT_TRUE(answered(m));
    ASSERT_TRUE(m.editor().open_pack) << m.editor().status;
    EXPECT_EQ(m.editor().open_pack->folder, dir);

    // The dialog's own message has to reach the status unchanged.
    dialog->fail("The file dialog didn't open (zenity is not installed).");
    click(m, "Open a folder...");
    ASSERT_TRUE(answered(m));
    EXPECT_EQ(m.editor().status, "The file dialog didn't open (zenity is not installed).");
    const fs::path other = root / "mine" / "me.typed";
    ASSERT_TRUE(create_pack(other, kro_packs::new_manifest("me.typed", "Typed")));
    m.editor().open_text = other.string();
    click(m, "Open");
    ASSERT_TRUE(m.editor().open_pack);
    EXPECT_EQ(m.editor().open_pack->folder, other);

    // A new pack outside the library: "Make it" closes the form and asks for
    // the folder to make it in.
    const auto new_outside = [&](std::string id) {
        click(m, "New pack...");
        ASSERT_TRUE(m.editor().new_pack);
        m.editor().new_pack->id = id;
        m.editor().new_pack->name = "Outside";
        m.editor().new_pack->in_library = false;
        click(m, "Make it");
        EXPECT_FALSE(m.editor().new_pack);
        ASSERT_TRUE(answered(m));
    };
    fs::create_directories(root / "elsewhere");
    dialog->cancel();
    new_outside("me.cancelled");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    // A cancelled new pack leaves the one that was open before in place.
    EXPECT_EQ(m.editor().open_pack->folder, other);
    dialog->answer({root / "elsewhere"});
    new_outside("me.outside");
    ASSERT_TRUE(m.editor().open_pack) << m.editor().status;
    // The folder picked is the parent: the pack gets a folder of its own in it, named by its id.
    EXPECT_EQ(m.editor().open_pack->folder, root / "elsewhere" / "me.outside");
    EXPECT_EQ(m.editor().open_pack->pack.name, "Outside");
    EXPECT_TRUE(fs::is_regular_file(root / "elsewhere" / "me.outside" / "pack.ron"));
    // Three from "Open a folder..." (cancelled, answered, failed) and two from new packs; opening
    // the typed path asked for none.
    EXPECT_EQ(dialog->asked, std::vector<std::string>(5, "folder"));
}

}  // namespace
}  // namespace kro_studio
