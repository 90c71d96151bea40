/*
 * Runs the looks mode in a GUI without a window and works it with a simulated mouse. Each frame
 * draws the mode once and records what was drawn as items; a test looks up an item by kind and id,
 * moves the mouse to its rectangle, and checks the editor or the next frame's items. Input set in
 * ImGui's IO takes effect only in the frames drawn after it, so the number and order of frames
 * matter. The preview builder fails on purpose, so no stadium data is needed.
 */
#include "kro_studio/looks_mode.hpp"

#include <unistd.h>

#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kro_style/host.hpp"

namespace kro_studio {
namespace {

using namespace kro_style;

struct Temp {
    fs::path path;
    Temp() {
        std::random_device rd;
        path = fs::temp_directory_path() / fmt::format("kro-looks-mode-{}-{}", ::getpid(), rd());
        fs::create_directories(path);
    }
    ~Temp() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The GUI is declared first, so it is made before the other members and destroyed after them.
struct Mode : ::testing::Test {
    HeadlessGui gui{1600, 960};
    RecordingTextures textures;
    Context context;
    std::vector<Item> items;
    Panels panels;
    Temp temp;
    kro_packs::ActivePacks no_packs;
    LooksEditor e;

    // May be called again within a test: it replaces the editor but keeps the GUI. The stadium
    // list is set after make, which would otherwise overwrite it, and gives the rows known names.
    void start(std::optional<fs::path> looks_folder, std::string stadium = "arena") {
        context.textures = &textures;
        context.recorder = &items;
        e = LooksEditor::make(nullptr, std::nullopt, stadium, LookPlaces{&no_packs, looks_folder});
        e.stadiums = {"arena", "demo", "england"};
        e.builder = [](const std::string& name) -> std::expected<std::unique_ptr<ExactPreview>, std::string> {
            return std::unexpected(fmt::format("stadium/{}: no stadium", name));
        };
    }
    // The items are cleared first, so they describe this frame alone. Pointers got from find or
    // all must not be used after the next call.
    void frame() {
        items.clear();
        gui.new_frame();
        panels.begin({{0, 0}, ImGui::GetIO().DisplaySize});
        looks_mode(e, context, panels);
        gui.end_frame();
    }
    // Gives the first match in the order drawn, or null. The kind is needed because one id can be
    // drawn in several ways: "arena" is both a label and a row.
    const Item* find(std::string_view kind, std::string_view id) const {
        for (const Item& i : items)
            if (i.kind == kind && i.id == id) return &i;
        return nullptr;
    }
    // For ids that repeat, such as the Reset of each row; the order is that of drawing.
    std::vector<const Item*> all(std::string_view id) const {
        std::vector<const Item*> out;
        for (const Item& i : items)
            if (i.id == id) out.push_back(&i);
        return out;
    }
    // Takes three frames: ImGui first has to see the mouse over the item, then the press, then the
    // release. The point is passed by value because the first frame already clears the items it
    // was read from.
    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
    // Draws a frame of its own, so a look set directly by the test is already reflected in which
    // buttons are on. A failed ASSERT leaves only this helper, and the calling test goes on.
    void click_button(std::string_view text) {
        frame();
        const Item* b = find("button", text);
        ASSERT_NE(b, nullptr) << text;
        click(b->rect.centre());
    }
};

TEST_F(Mode, FreshDefaultLookHasEveryResetAndSaveOff) {
    start(std::nullopt);
    frame();
    frame();
    const auto resets = all("Reset");
    EXPECT_GT(resets.size(), 20u);
    for (const Item* r : resets) EXPECT_FALSE(r->enabled);
    EXPECT_FALSE(find("button", "Save")->enabled);
    EXPECT_FALSE(find("button", "Revert")->enabled);
    // Defaults stays on even when there is nothing to reset, unlike Save and Revert.
    EXPECT_TRUE(find("button", "Defaults")->enabled);
    EXPECT_NE(find("label", "arena"), nullptr);
    EXPECT_NE(find("label", "No pack is on to save into: turn one on, or make one, in the Packs mode"), nullptr);
    // Closed at first: Characters and Ambient occlusion.
    EXPECT_FALSE(find("group", "Characters")->enabled);
    // For a group, the recorded enabled flag tells whether it is open.
    EXPECT_FALSE(find("group", "Ambient occlusion")->enabled);
    EXPECT_TRUE(find("group", "Grade")->enabled);
}

TEST_F(Mode, DraggingASliderIsOneUndoStepAndResetIsAnother) {
    start(temp.path);
    frame();
    frame();
    const Item* slider = find("slider", "Grade/Exposure");
    ASSERT_NE(slider, nullptr);
    // Copied, since the slider pointer is no longer valid after the next frame.
    const Rect r = slider->rect;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {r.min.x + r.width() * 0.5f, r.centre().y};
    frame();
    io.MouseDown[0] = true;
    for (int i = 1; i <= 5; ++i) {
        // Moves from 55% to 75% of the slider's width with the button down, so that the look
        // changes over several frames.
        io.MousePos.x = r.min.x + r.width() * (0.5f + 0.05f * static_cast<float>(i));
        frame();
    }
    // Five changed frames and no step yet: the step is taken at the release.
    EXPECT_TRUE(e.undo_stack.empty());
    io.MouseDown[0] = false;
    frame();
    ASSERT_EQ(e.undo_stack.size(), 1u);
    EXPECT_EQ(e.undo_stack.back().exposure, 1.0f);
    EXPECT_GT(e.look.exposure, 2.0f);
    EXPECT_TRUE(e.is_dirty());
    frame();
    EXPECT_NE(find("label", "arena *"), nullptr);

    // The Exposure row's Reset is the first enabled one.
    const Item* reset = nullptr;
    // A row's Reset is on only while its value differs from the default. Exposure alone was
    // changed, so the first enabled one belongs to it.
    for (const Item* i : all("Reset"))
        if (i->enabled && reset == nullptr) reset = i;
    ASSERT_NE(reset, nullptr);
    click(reset->rect.centre());
    EXPECT_EQ(e.look.exposure, 1.0f);
    EXPECT_FALSE(e.is_dirty());
    // The reset is a step of its own, although the look is now equal to the saved one again.
    EXPECT_EQ(e.undo_stack.size(), 2u);
    io.MousePos = {-1, -1};
}

TEST_F(Mode, HoldToCompareSwapsOnlyWhileHeld) {
    start(temp.path);
    frame();
    const Item* hold = find("button", "Hold to compare");
    ASSERT_NE(hold, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = hold->rect.centre();
    frame();
    // Resting the mouse on the button is not enough; it has to be pressed.
    EXPECT_FALSE(e.comparing);
    io.MouseDown[0] = true;
    frame();
    frame();
    EXPECT_TRUE(e.comparing);
    frame();
    EXPECT_TRUE(e.comparing);
    io.MouseDown[0] = false;
    frame();
    EXPECT_FALSE(e.comparing);
    EXPECT_TRUE(e.undo_stack.empty());  // no edit
    io.MousePos = {-1, -1};

    // Comparing shows the opposite of the chosen look, whichever that is.
    EXPECT_TRUE(remastered_shown(PreviewLook::Remastered, false));
    EXPECT_FALSE(remastered_shown(PreviewLook::Remastered, true));
    EXPECT_FALSE(remastered_shown(PreviewLook::Original, false));
    EXPECT_TRUE(remastered_shown(PreviewLook::Original, true));
}

TEST_F(Mode, ValuesOutsideTheRangesAreKeptAsRead) {
    std::ofstream(temp.path / "arena.ron") << "(exposure: 9.0, lift: (0.5, 0.5, 0.5), fog_density: -1.0)";
    start(temp.path);
    // Drawing alone must not pull a value into its slider's range: that would change the look
    // without any input, mark it as edited and add an undo step.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(e.look.exposure, 9.0f);
    EXPECT_EQ(e.look.lift[0], 0.5f);
    EXPECT_EQ(e.look.fog_density, -1.0f);
    EXPECT_FALSE(e.is_dirty());
    EXPECT_TRUE(e.undo_stack.empty());
}

TEST_F(Mode, DefaultsKeepsTheViewAndRevertBringsBackTheSavedOne) {
    start(temp.path);
    e.look.sun = 3.0f;
    e.look.view = LookView::Ao;
    click_button("Defaults");
    EXPECT_EQ(e.look.sun, LookSettings{}.sun);
    EXPECT_EQ(e.look.view, LookView::Ao);
    // The sun is back at its default and equal to the file, so the view that Defaults kept is what
    // still differs from the saved look.
    EXPECT_TRUE(e.is_dirty());
    click_button("Revert");
    EXPECT_EQ(e.look, e.saved);
    // Revert takes the whole saved look, the view included.
    EXPECT_EQ(e.look.view, LookView::Picture);
}

TEST_F(Mode, SaveButtonWritesTheLookAndItsRowTurnsBold) {
    start(temp.path);
    frame();
    EXPECT_NE(find("row", "arena"), nullptr);
    e.look.sun = 1.2f;
    click_button("Save");
    EXPECT_FALSE(e.is_dirty());
    EXPECT_TRUE(fs::is_regular_file(temp.path / "arena.ron"));
    // Draws the list again now that the look file exists; the row's recorded kind changes with it.
    frame();
    EXPECT_NE(find("strong row", "arena"), nullptr);
    EXPECT_NE(find("row", "demo"), nullptr);
}

// A stadium's name (a folder's) is drawn in the list as one printed line:
// the same vertices as the plain text beside it.
TEST_F(Mode, AStadiumRowShowsItsNameAsAPrintedLine) {
    // Draws a list with this one name and returns the number of vertices in its window. Equal
    // counts mean that the raw name took as much drawing as its printed form; the shapes
    // themselves are not compared.
    const auto row_vertices = [&](const std::string& name) {
        start(temp.path, name);
        e.stadiums = {name};
        frame();
        // ImGui puts the parent's name in front of a child window's and an id after it, so the
        // name is searched for and not compared whole.
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("/stadium rows") != std::string_view::npos) return w->DrawList->VtxBuffer.Size;
        // Fails the check for more than 0 below, so a window that was not found can't pass as two
        // equal counts.
        return -1;
    };
    const struct {
        std::string name;
        std::string drawn_as;
    } cases[] = {
        {"arena\x1b[2J\x07", "arena\\x1b[2J\\x07"},
        {"two\nlines\r", "two\\x0alines\\x0d"},
        {"\xe2\x80\xae" "anera \xff", "\\u{202e}anera \\xff"},
    };
    for (const auto& c : cases) {
        const int drawn = row_vertices(c.name);
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(drawn, row_vertices(c.drawn_as)) << c.drawn_as;
    }
}

TEST_F(Mode, ClickingAStadiumRowSwitchesAndTheFirstFrameBuildsAtOnce) {
    start(temp.path);
    frame();  // "Loading arena..."
    frame();  // the build fails
    EXPECT_EQ(e.status, "stadium/arena: no stadium");
    const Item* demo = find("row", "demo");
    ASSERT_NE(demo, nullptr);
    click(demo->rect.centre());
    // One frame after the click is enough for the build, since choosing the stadium has already
    // set the loading message.
    frame();
    EXPECT_EQ(e.stadium, "demo");
    EXPECT_EQ(e.status, "stadium/demo: no stadium");
    ImGui::GetIO().MousePos = {-1, -1};
}

TEST_F(Mode, TheWheelMovesOnlyTheFreeCamera) {
    start(temp.path);
    frame();
    const Item* area = find("preview", "preview");
    ASSERT_NE(area, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = area->rect.centre();
    // Lets ImGui see the mouse over the preview before the wheel turns.
    frame();
    io.MouseWheel = 3.0f;
    frame();
    // Still the starting distance: the camera is not the free one yet.
    EXPECT_EQ(e.free_camera.distance, 160.0f);
    e.camera = PreviewCamera::Free;
    // Far more turning than needed, to show that the distance stops at 2.0. The wheel is set again
    // each time because ImGui clears it at the end of a frame.
    for (int i = 0; i < 200; ++i) {
        io.MouseWheel = 10.0f;
        frame();
    }
    EXPECT_EQ(e.free_camera.distance, 2.0f);
    io.MouseWheel = 0.0f;
    io.MousePos = {-1, -1};
    frame();
}

TEST(LookChannels, TheMeanSliderMovesEveryChannelAlike) {
    kro_render::remaster::Colour lift = {0.1f, 0.0f, -0.1f};
    // The mean of the three channels is 0, so asking for 0.05 adds 0.05 to each and keeps the
    // differences between them.
    set_channel_mean(lift, 0.05f);
    EXPECT_FLOAT_EQ(lift[0], 0.15f);
    EXPECT_FLOAT_EQ(lift[1], 0.05f);
    EXPECT_FLOAT_EQ(lift[2], -0.05f);
}

TEST(LookPreviewSize, PixelsAreRoundedAndAtLeastSixteen) {
    EXPECT_EQ(preview_pixels(10.0f, 800.0f, 1.0f), (std::array<std::uint32_t, 2>{16, 800}));
    // The third argument scales both sides before rounding: 100.4 becomes 200.8 and then 201, 50.6
    // becomes 101.2 and then 101.
    EXPECT_EQ(preview_pixels(100.4f, 50.6f, 2.0f), (std::array<std::uint32_t, 2>{201, 101}));
    // Zero and negative sizes also end at 16; a negative float turned straight into an unsigned
    // number would have no defined value.
    EXPECT_EQ(preview_pixels(-5.0f, 0.0f, 1.0f), (std::array<std::uint32_t, 2>{16, 16}));
}

}  // namespace
}  // namespace kro_studio
