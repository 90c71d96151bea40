/*
 * Exercises the screens editor from plain arithmetic up to whole application frames. The first
 * tests call geometry, colour, snapping and naming functions on literal values. The later ones use
 * a fixture that writes a small front end into a temporary folder and ticks an editor until
 * sprites exist; its frame() runs one canvas frame and returns hit rectangles in drawing order.
 * Edits show on the canvas at once, enter the frame at the next tick, and become one history step
 * through record_undo_step. Dropped pictures are copied off the window thread, so their outcome is
 * read after settle().
 */
#include "kro_studio/screens_mode.hpp"
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kro_frontend/layout_limits.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_frontend/session.hpp"
#include "kro_style/host.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/pe_writer.hpp"
#include "kro_testkit/png_writer.hpp"
#include "kro_testkit/sparse_file.hpp"
#include "kro_frontend/layout_writer.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_os/file.hpp"
#include "kro_studio/screens_exact.hpp"
#include "kro_studio/screens_edits.hpp"

namespace kro_studio {
namespace {

namespace fs = std::filesystem;
namespace fe = kro_frontend;
using kro_style::Rect;
using K = fe::Edge::Kind;

// ---- geometry, colours and drags without a front end ----

TEST(ScreensCanvasGeometry, ZoomViewAndDesignSquare) {
    const Rect panel{{0, 0}, {1000, 600}};
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> res;
        bool stretched;
        Rect panel;
        float zoom;
        std::array<float, 4> view;
        bool square_is_preview;
    };
    // The automatic zoom is the smaller of the two ratios after 20 points of margin on each side:
    // 960/1280 = 0.75 beats 560/720, while 640 x 480 is limited by its height at 560/480. A
    // 30-point panel leaves nothing after the margins, and the zoom stops at 0.01 instead of going
    // negative. Unstretched 16:9 widens the 512-unit view to 682.67 units, so 85.33 show on either
    // side.
    const Case cases[] = {
        {{1280, 720}, false, panel, 0.75f, {-85.333336f, 0, 597.33333f, 512}, false},
        {{1280, 720}, true, panel, 0.75f, {0, 0, 512, 512}, true},
        {{640, 480}, false, panel, 560.0f / 480.0f, {0, 0, 512, 512}, true},
        {{1280, 720}, false, Rect{{0, 0}, {30, 30}}, 0.01f, {-85.333336f, 0, 597.33333f, 512}, false},
    };
    for (const Case& c : cases) {
        const CanvasGeometry g = canvas_geometry(c.panel, c.res, c.stretched, std::nullopt, {0, 0});
        SCOPED_TRACE(fmt::format("{}x{} stretched {}", c.res.first, c.res.second, c.stretched));
        EXPECT_FLOAT_EQ(g.zoom, c.zoom);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.view[i], c.view[i], 1e-3);
        // The 4:3 square and the preview coincide when the picture is stretched or the resolution
        // is 4:3 itself; in the other cases the square is narrower than the preview.
        EXPECT_EQ(g.design_square() == g.preview(), c.square_is_preview);
        // The round trip of a screen point.
        const auto back = g.to_screen(g.to_canvas({100.0f, 200.0f}));
        EXPECT_NEAR(back[0], 100.0f, 1e-3);
        EXPECT_NEAR(back[1], 200.0f, 1e-3);
    }
    const CanvasGeometry g = canvas_geometry(panel, {1280, 720}, false, std::nullopt, {0, 0});
    // Centred: 960 x 540 in 1000 x 600; the 4:3 middle is 75 % of the width.
    EXPECT_FLOAT_EQ(g.top_left.x, 20.0f);
    EXPECT_FLOAT_EQ(g.top_left.y, 30.0f);
    // The preview is 540 points high, so its 4:3 part is 720 wide, which is 0.75 of 960. The
    // remaining 240 points split evenly, and the square begins 120 points in, at x = 140.
    EXPECT_NEAR(g.design_square().width(), 0.75f * g.size.x, 1e-3);
    EXPECT_NEAR(g.design_square().min.x, 20.0f + 0.125f * 960.0f, 1e-3);
    // A set zoom and a pan move the preview.
    const CanvasGeometry z = canvas_geometry(panel, {1280, 720}, false, 0.5f, {10, -5});
    EXPECT_FLOAT_EQ(z.size.x, 640.0f);
    EXPECT_FLOAT_EQ(z.top_left.x, 500.0f - 320.0f + 10.0f);
    EXPECT_FLOAT_EQ(z.top_left.y, 300.0f - 180.0f - 5.0f);
}

TEST(ScreensCanvasGeometry, PinsSnapAtTheEdgesAndTheMiddle) {
    struct Case {
        float f;
        bool alt;
        K kind;
        float at;
    };
    // Near an edge the pin becomes that edge, and near the middle it is removed altogether, since
    // None is the unpinned state. Elsewhere the fraction is rounded to thousandths, 0.12345 to
    // 0.123. Alt turns the snapping off, so 0.01 and 0.5 stay as they are. Fractions beyond the
    // preview, such as -0.5 and 1.5, end at the nearer edge.
    const Case cases[] = {
        {0.01f, false, K::Start, 0}, {0.49f, false, K::None, 0},  {0.75f, false, K::At, 0.75f},
        {0.99f, false, K::End, 0},   {0.01f, true, K::At, 0.01f}, {0.5f, true, K::At, 0.5f},
        {0.12345f, false, K::At, 0.123f}, {-0.5f, false, K::Start, 0}, {1.5f, false, K::End, 0},
    };
    for (const Case& c : cases) {
        const fe::Edge e = pin_at_fraction(c.f, c.alt);
        EXPECT_EQ(e.kind, c.kind) << c.f << " alt " << c.alt;
        if (c.kind == K::At) EXPECT_FLOAT_EQ(e.at, c.at) << c.f;
    }
    EXPECT_FLOAT_EQ(pin_fraction({K::Start, 0}), 0.0f);
    EXPECT_FLOAT_EQ(pin_fraction({K::End, 0}), 1.0f);
    EXPECT_FLOAT_EQ(pin_fraction({K::At, 0.3f}), 0.3f);
    // Stretch and None have no place of their own along the axis, so both report the middle. A
    // fraction of 0.5 therefore can't be turned back into the pin it came from.
    EXPECT_FLOAT_EQ(pin_fraction({K::Stretch, 0}), 0.5f);
    EXPECT_FLOAT_EQ(pin_fraction({K::None, 0}), 0.5f);
}

TEST(ScreensCanvasGeometry, MoveDragsRoundAndShiftKeepsTheLargerAxis) {
    // k is the number of canvas points in one layout unit, so a pointer distance is divided by it:
    // 20.008 points become 10.004 units and are rounded to 10.
    const ImVec2 k{2.0f, 2.0f};
    auto o = dragged_offset({0, 0}, {20.008f, 6.0f}, k, false);
    EXPECT_FLOAT_EQ(o[0], 10.0f);
    EXPECT_FLOAT_EQ(o[1], 3.0f);
    o = dragged_offset({0, 0}, {10, 10}, k, true);  // a tie keeps the vertical
    EXPECT_FLOAT_EQ(o[0], 0.0f);
    EXPECT_FLOAT_EQ(o[1], 5.0f);
    // The pointer went further sideways, so x takes 1.5 - 30/2 = -13.5 and the vertical part is
    // dropped. y stays at its starting 2, not at zero: Shift freezes the smaller axis where the
    // drag found it.
    o = dragged_offset({1.5f, 2}, {-30, 4}, k, true);
    EXPECT_FLOAT_EQ(o[0], -13.5f);
    EXPECT_FLOAT_EQ(o[1], 2.0f);
    // 0.125 is exact in binary, so this is a true tie, and it is rounded up to 0.13.
    EXPECT_FLOAT_EQ(round_to(0.125f, 2), 0.13f);
    EXPECT_FLOAT_EQ(round_to(-3.3333f, 2), -3.33f);
    // A drag at a tiny zoom stops where a layout file stops.
    o = dragged_offset({99'990, -99'990}, {1e6f, -1e6f}, {1e-3f, 1e-3f}, false);
    EXPECT_EQ(o[0], fe::MAX_LAYOUT_COORDINATE);
    EXPECT_EQ(o[1], -fe::MAX_LAYOUT_COORDINATE);
}

TEST(ScreensCanvasColours, PremultipliedPerBlendClass) {
    using C = std::array<std::uint8_t, 4>;
    // The word holds alpha, red, green and blue from the high byte down, and 0x80 means full
    // strength for a colour but about half for alpha. Normal doubles the colour to 255 and
    // multiplies it by 128/255, giving 128. Additive keeps those colours with alpha 0, so
    // premultiplied blending takes nothing away from what lies below. Opaque ignores the alpha of
    // the word and writes 255.
    EXPECT_EQ(canvas_colour(0x80808080u, BlendClass::Normal), (C{128, 128, 128, 128}));
    EXPECT_EQ(canvas_colour(0x80808080u, BlendClass::Additive), (C{128, 128, 128, 0}));
    EXPECT_EQ(canvas_colour(0x80808080u, BlendClass::Opaque), (C{255, 255, 255, 255}));
    EXPECT_EQ(canvas_colour(0x00FF40FFu, BlendClass::Normal), (C{0, 0, 0, 0}));
    // With alpha 0xFF the doubled colours pass unchanged: 0x40, 0x20 and 0x10 become 128, 64 and
    // 32. Their order in the result shows that red comes first.
    EXPECT_EQ(canvas_colour(0xFF402010u, BlendClass::Normal), (C{128, 64, 32, 255}));
    struct Case {
        std::uint8_t b;
        BlendClass c;
    };
    for (const Case c : {Case{7, BlendClass::Additive}, Case{13, BlendClass::Additive}, Case{0, BlendClass::Opaque},
                         Case{14, BlendClass::Opaque}, Case{9, BlendClass::NotDrawn}, Case{19, BlendClass::NotDrawn},
                         Case{2, BlendClass::Normal}, Case{20, BlendClass::Normal}, Case{255, BlendClass::Normal}})
        EXPECT_EQ(blend_class(c.b), c.c) << int(c.b);
}

TEST(ScreensCanvasColours, AdditiveQuadsSwitchTheRenderersBlending) {
    kro_style::HeadlessGui gui(200, 200);
    gui.new_frame();
    ImGui::Begin("w");
    CanvasQuad q;
    q.blend = BlendClass::Additive;
    q.colours.fill({128, 128, 128, 0});
    // The additive quad needs premultiplied blending while the rest of the interface uses straight
    // alpha. The draw list therefore carries two renderer callbacks, one before and one after the
    // quad. Without the second, whatever is drawn later in the list would blend the wrong way.
    paint_quads(ImGui::GetWindowDrawList(), {q});
    std::vector<ImDrawCallback> callbacks;
    for (const ImDrawCmd& cmd : ImGui::GetWindowDrawList()->CmdBuffer)
        if (cmd.UserCallback) callbacks.push_back(cmd.UserCallback);
    ImGui::End();
    gui.end_frame();
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0], &kro_style::GuiRenderer::blend_premultiplied);
    EXPECT_EQ(callbacks[1], &kro_style::GuiRenderer::blend_straight);
}

TEST(ScreensCanvasGeometry, HitRectanglesIgnoreCornersThatAreNoNumbers) {
    CanvasQuad q;
    // A corner with one NaN is dropped whole. Had the 0 beside the NaN been used, the rectangle
    // would begin at y = 0 rather than at 20. With no usable corner left there is no rectangle at
    // all, so callers have to expect an empty result.
    q.corners = {ImVec2{10, 20}, ImVec2{-30, 25}, ImVec2{NAN, 0}, ImVec2{5, 900}};
    const auto r = hit_rect(q);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Rect{{-30, 20}, {10, 900}}));
    q.corners.fill(ImVec2{NAN, NAN});
    EXPECT_FALSE(hit_rect(q));
}

TEST(ScreensMode, ResolutionLabelsAndPinTexts) {
    EXPECT_EQ(resolution_label({1280, 720}), "1280 x 720 (16:9)");
    EXPECT_EQ(resolution_label({640, 480}), "640 x 480 (4:3, the original's)");
    // 2:1 has no name in the label, so the size stands alone without brackets.
    EXPECT_EQ(resolution_label({1000, 500}), "1000 x 500");
    EXPECT_STREQ(pin_choice_text(K::Start, 0), "Left edge");
    // The second argument is the axis, 0 across and 1 down, and it decides whether the end of the
    // range reads as right or bottom.
    EXPECT_STREQ(pin_choice_text(K::End, 1), "Bottom edge");
    EXPECT_EQ(object_kind_name(11), "Page menu");
    EXPECT_EQ(object_kind_name(40), "Null");
}

TEST(CropWindow, CornersSnapToTheTexturesPointsElseToWholePixels) {
    // A 100 x 50 texture at 2 points a pixel from (10, 10).
    const auto at = [](float x, float y, bool shift = false, bool alt = false) {
        // Takes a position in texture pixels and builds the pointer position the snapping expects:
        // pixel (1.5, 1) lies at (13, 12) on the canvas, 3 points right of and 2 below the
        // texture's corner, hence the 3.6 points in the first case.
        return SnapInput{{10 + 2 * x, 10 + 2 * y}, {10, 10}, 2.0f, 100, 50, shift, alt};
    };
    using P = std::array<float, 2>;
    struct Case {
        SnapInput in;
        std::optional<P> previous;
        P want;
    };
    // The snap distance is measured in canvas points, not texture pixels, so zooming in makes it
    // finer. On the diagonal, (30, 28) is 20 across and 18 down from (10, 10); the two are evened
    // out to 19, which gives (29, 29). With Alt the position is rounded to hundredths, 30.337 to
    // 30.34, but is still held inside the 100 x 50 texture.
    const Case cases[] = {
        {at(1.5f, 1.0f), std::nullopt, {0, 0}},             // 3.6 points from the corner
        {at(51.0f, 25.5f), std::nullopt, {50, 25}},         // the centre
        {at(30.3f, 12.6f), std::nullopt, {30, 13}},         // far from all: whole pixels
        {at(30.337f, 12.6f, false, true), std::nullopt, {30.34f, 12.6f}},  // Alt: anywhere
        {at(130.0f, -20.0f, false, true), std::nullopt, {100, 0}},          // held to the texture
        {at(40.0f, 3.0f, true), P{10, 10}, {40, 10}},       // Shift: a horizontal side
        {at(30.0f, 28.0f, true), P{10, 10}, {29, 29}},      // Shift: the diagonal
        {at(1.5f, 1.0f, true), std::nullopt, {0, 0}},       // Shift with no corner before snaps as usual
    };
    for (const Case& c : cases) {
        const P got = snap_corner(c.in, c.previous);
        EXPECT_FLOAT_EQ(got[0], c.want[0]) << c.in.pointer.x << "," << c.in.pointer.y;
        EXPECT_FLOAT_EQ(got[1], c.want[1]) << c.in.pointer.x << "," << c.in.pointer.y;
    }
}

TEST(CropWindow, NewCropNamesComeFromTheTexturesStem) {
    // The name is the lower-case stem of the path. Title.FSH from another folder thus collides
    // with title, and counting starts at 2 and goes on past names already taken. A path without an
    // extension is kept whole, folder included, as frontend/nodot shows.
    fe::Crops crops;
    EXPECT_EQ(new_crop_name(crops, "frontend/menus/title.fsh"), "title");
    crops["title"] = {};
    EXPECT_EQ(new_crop_name(crops, "frontend/menus/title.fsh"), "title_2");
    crops["title_2"] = {};
    EXPECT_EQ(new_crop_name(crops, "frontend/other/Title.FSH"), "title_3");
    EXPECT_EQ(new_crop_name(crops, "Frontend/X.FSH"), "x");
    EXPECT_EQ(new_crop_name(crops, "Frontend/NoDot"), "frontend/nodot");
}

TEST(CropWindow, ClicksPlaceCornersAndRightClicksTakeThemOut) {
    CropEditor e;
    std::vector<std::array<float, 2>> corners;
    const ImVec2 origin{0, 0};
    // With the origin at zero and one point a pixel, canvas points and texture pixels are the same
    // numbers here. The editor state e carries over from call to call, as it does between frames
    // in the window.
    const auto click = [&](float x, float y, bool right = false) {
        CropCanvasInput in;
        in.hovered = true;
        in.pointer = ImVec2{x, y};
        in.clicked = !right;
        in.right_clicked = right;
        crop_canvas_input(e, corners, origin, 1.0f, 100, 100, in);
    };
    click(30, 30);
    click(32, 33);  // within 7 points of a corner: nothing
    EXPECT_EQ(corners.size(), 1u);
    click(70, 30);
    click(70, 70);
    ASSERT_EQ(corners.size(), 3u);
    click(90, 10, true);  // away from every corner
    EXPECT_EQ(corners.size(), 3u);
    // (71, 31) is 1.4 points from the second corner, which is taken out. The corner after it moves
    // down one index, so (70, 70) is now at 1 and the outline keeps its order.
    click(71, 31, true);
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_EQ(corners[1], (std::array<float, 2>{70, 70}));
    // A drag moves the corner it began on.
    CropCanvasInput in;
    in.hovered = in.drag_started = in.dragging = true;
    // The press position picks the corner, not the pointer, which may already have moved away by
    // the time the drag is recognised. The corner then goes to the pointer, rounded to whole
    // pixels: (40.4, 20.2) becomes (40, 20).
    in.press = ImVec2{30, 30};
    in.pointer = ImVec2{40.4f, 20.2f};
    crop_canvas_input(e, corners, origin, 1.0f, 100, 100, in);
    EXPECT_EQ(corners[0], (std::array<float, 2>{40, 20}));
}

// ---- over the synthetic front end with its pictures ----

class ScreensModeHarness : public ::testing::Test {
protected:
    void SetUp() override {
        // 64 random bits in the folder's name keep tests that run at the same time out of each
        // other's files.
        std::random_device rd;
        root_ = fs::temp_directory_path() / fmt::format("kro-screens-mode-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        for (auto [path, bytes] : kro_testkit::synthetic_front_end(true)) {
            if (path == "frontend/ScrnLst/Screens.lst") {
                std::string text(bytes.begin(), bytes.end());
                // The screen list and the flow must agree on a name, so the list's Title entry
                // becomes StartScreen, the name the first flow node uses. If the synthetic list
                // ever lost the text "Title {", find would return npos and replace would throw,
                // failing the set-up instead of testing the wrong screen.
                text.replace(text.find("Title {"), 7, "StartScreen {");
                bytes.assign(text.begin(), text.end());
            } else if (path == "frontend/ScrnLst/game.flo") {
                // The two nodes link to each other by index, 0 to 1 and back, so the little flow
                // has no dead end.
                kro_testkit::FlowBuilder flow;
                flow.open_group("Front");
                flow.node("StartScreen", "StartScreen");
                flow.link_node(1);
                flow.node("Options", "Options");
                flow.link_node(0);
                flow.close_group();
                bytes = kro_testkit::write_flow(flow.flow());
            }
            write(root_ / "data" / path, bytes);
        }
        // The front end's button picture is written apart from the generated files: one 160 x 40
        // image of a single opaque colour. The crop test below relies on these dimensions.
        kro_testkit::FshArchivePlan plan;
        plan.images = {{"dbtn", {kro_testkit::fsh_image_block(
                                    0x7D, 160, 40,
                                    {kro_testkit::fsh_pixels_32bit(std::vector<std::array<std::uint8_t, 4>>(
                                        160 * 40, {200, 160, 40, 255}))})}}};
        write(root_ / "data" / "frontend/Title/demobutton.fsh", kro_testkit::write_fsh(plan));
        kro_testkit::ExeTablesWriter exe;
        exe.add_load_set(1, "boot", {{"frontend", "root"}});
        write(root_ / "KRO.exe", exe.build());
        auto data = kro_assets::GameData::open(root_ / "data");
        ASSERT_TRUE(data.has_value());
        data_ = std::make_shared<const kro_assets::GameData>(std::move(*data));
    }
    void TearDown() override {
        // The error code overload keeps a failed clean-up from throwing out of the tear-down.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        // Making the parent folders first lets a test put a file straight into the pack's images
        // folder, which SetUp doesn't create.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Just the path: SetUp creates nothing there. That is why one test can put a link in its place
    // before the editor starts, and why saving and exporting have to make their folders
    // themselves.
    fs::path pack() const { return root_ / "pack" / "screens"; }
    // Returns an editor whose runner has drawn something. The loading status is set by hand before
    // start_runner. A function with a return value can't use ASSERT, so a failed start is recorded
    // but still returned, and each caller has to check ed.runner before it goes through it. The
    // loop gives up after 48 ticks if no sprite appears.
    ScreensEditor started() {
        ScreensEditor ed(data_, {root_ / "KRO.exe"}, pack(), {}, std::nullopt);
        ed.status = std::string(SCREENS_LOADING);
        ed.start_runner();
        EXPECT_TRUE(ed.runner.has_value()) << ed.status;
        // The screen's layers are built by the first ticks.
        for (int i = 0; i < 48 && ed.runner && ed.runner->frame.sprites.empty(); ++i) ed.tick(1280, 720);
        return ed;
    }
    // One canvas frame over a 1000 x 600 panel.
    static std::vector<CanvasHit> frame(ScreensEditor& ed, kro_style::Textures& t, const CanvasInput& in = {}) {
        // Passes no draw list, so the frame handles input and pictures but paints nothing. The
        // quads are then built again after the input was handled, which means the returned
        // rectangles already include that frame's edits. They come in drawing order, so
        // hits.back() is the topmost one. The geometry here assumes no pan.
        canvas_frame(ed, t, PANEL, in, nullptr);
        const CanvasGeometry g = canvas_geometry(PANEL, ed.resolution, ed.stretched, ed.canvas_zoom, {0, 0});
        std::vector<CanvasHit> hits;
        for (const CanvasQuad& q : build_canvas_quads(*ed.runner, g, ed.resolution, *ed.canvas_textures))
            if (auto r = hit_rect(q)) hits.push_back({q.object, *r});
        return hits;
    }
    static inline const Rect PANEL{{0, 0}, {1000, 600}};

    // Headless frames of the details panel, its widgets recorded.
    struct Details {
        kro_style::HeadlessGui gui{400, 1600};
        kro_style::Context look;
        std::vector<kro_style::Item> items;
        // The recorder points at this object's own vector, so a Details has to stay where it was
        // built; a copy would go on recording into the first one.
        Details() { look.recorder = &items; }
        // Draws the panel once and replaces the recorded items. The items are cleared first,
        // otherwise a button that has vanished from the panel would still be found from an earlier
        // frame.
        void frame(ScreensEditor& ed) {
            items.clear();
            gui.new_frame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 1600});
            ImGui::Begin("details", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            details_panel(ed, look);
            ImGui::End();
            gui.end_frame();
        }
        // The pointer leads into items and is good until the next frame() clears them. Callers
        // look an item up again after each frame.
        const kro_style::Item* find(std::string_view id, std::string_view kind = "button") const {
            for (const auto& i : items)
                if (i.id == id && i.kind == kind) return &i;
            return nullptr;
        }
        // Presses a button the way the toolkit sees a real click: one frame to lay the panel out,
        // one with the pointer resting on the button, one pressed and one released. ImGui's
        // buttons act on the release, so leaving out the last frame would do nothing. The item's
        // centre is read before the next frame invalidates it, and the pointer is moved away at
        // the end so that no later frame finds the button hovered.
        void click(ScreensEditor& ed, std::string_view id) {
            frame(ed);
            const kro_style::Item* at = find(id);
            ASSERT_NE(at, nullptr) << id;
            ASSERT_TRUE(at->enabled) << id;
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = at->rect.centre();
            frame(ed);
            io.MouseDown[0] = true;
            frame(ed);
            io.MouseDown[0] = false;
            frame(ed);
            io.MousePos = {-1, -1};
        }
    };
    // Edits are keyed by the layer's name hash, while objects store an index into the layers,
    // hence the step from one to the other. The object index must be valid.
    static std::uint32_t layer_hash(const ScreensEditor& ed, std::size_t object) {
        const auto& front = ed.runner->session.front_end;
        return front.layers[front.objects[object].layer].name_hash;
    }
    // Searches by id alone and returns the first match, whatever its layer. The index is needed
    // where a function takes a position in the object list instead of an id.
    static std::optional<std::size_t> index_of(const ScreensEditor& ed, std::uint32_t id) {
        const auto& objects = ed.runner->session.front_end.objects;
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects[i].id == id) return i;
        return std::nullopt;
    }
    // Looks at the frame of the last tick, so an added or deleted sprite shows here after a tick,
    // not straight after the edit.
    static bool drawn(const ScreensEditor& ed, std::uint32_t id) {
        for (const auto& sprite : ed.runner->frame.sprites)
            if (sprite.id == id) return true;
        return false;
    }

    fs::path root_;
    std::shared_ptr<const kro_assets::GameData> data_;
};

TEST_F(ScreensModeHarness, ADragMovesTheObjectAndTheChangesListSaysSo) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    EXPECT_FALSE(ed.runner->sprite_names.empty());
    // The topmost quad is the one a press at its centre will pick; a lower one could be covered by
    // another object.
    const CanvasHit target = hits.back();
    const ImVec2 at = target.rect.centre();
    const CanvasGeometry g = canvas_geometry(PANEL, ed.resolution, false, std::nullopt, {0, 0});

    CanvasInput in;
    // The press and the start of the drag arrive in one frame with the pointer still in place.
    // This frame settles what is being dragged, and the later ones move it.
    in.hovered = in.any_down = in.drag_started = in.dragging = true;
    in.pointer = in.press = at;
    frame(ed, textures, in);
    ASSERT_EQ(ed.canvas_drag.kind, ScreensDrag::Kind::Object);
    in.drag_started = false;
    // g.scale is points per layout unit, so this is a movement of exactly 10 units, which the
    // changes list later prints as +10.0.
    in.pointer = ImVec2{at.x + 10.0f * g.scale.x, at.y};
    frame(ed, textures, in);
    // Paused or not, the quads follow the edits before the next tick.
    const auto moved = frame(ed, textures, in);
    in.dragging = in.any_down = false;
    in.drag_stopped = true;
    frame(ed, textures, in);
    EXPECT_EQ(ed.canvas_drag.kind, ScreensDrag::Kind::None);
    // The step is recorded after the release, when the whole drag is one finished change. Three
    // frames of dragging therefore leave one entry in the history, not three.
    ed.record_undo_step(false, false);

    const auto& front = ed.runner->session.front_end;
    ASSERT_TRUE(ed.runner->selection);
    EXPECT_EQ(ed.runner->selection->second, front.objects[target.object].id);
    const auto rows = change_rows(ed.runner->edits);
    // Two rows: the layer's heading and the moved object below it.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1].text.find("moved +10.0, +0.0"), std::string::npos) << rows[1].text;
    EXPECT_EQ(ed.runner->undo.size(), 1u);
    // The moved quads of the object lie 10 units further right.
    bool found = false;
    for (const CanvasHit& h : moved)
        if (h.object == target.object) {
            EXPECT_NEAR(h.rect.min.x, target.rect.min.x + 10.0f * g.scale.x, 0.05f);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(ScreensModeHarness, TexturedItemsAreDrawnAboveTheLayersAndFollowTheirObject) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::RecordingTextures textures;
    const auto plain = frame(ed, textures);
    ASSERT_FALSE(plain.empty());
    const CanvasHit target = plain.back();
    // Keeps the last sprite of the object, because one object may own several in a frame.
    const kro_plix::FrameSprite* sprite = nullptr;
    for (const kro_plix::FrameSprite& s : ed.runner->frame.sprites)
        if (s.object == target.object) sprite = &s;
    ASSERT_NE(sprite, nullptr);
    // A 40-unit square of the object's own picture, emitted by the object.
    const auto item = [&](std::uint8_t blend) {
        kro_plix::FrameParticle p;
        p.object = target.object;
        p.texture_id = sprite->texture_id;
        p.texture_bank = sprite->texture_kind;
        p.variant = static_cast<std::uint8_t>(sprite->texture_extra);
        p.colour_bytes = 0x80808000u | blend;
        const float x = sprite->position[0], y = sprite->position[1];
        p.vertices = {kro_plix::QuadVertex{x, y, 0, 0, 0, 0x80808080u},
                      kro_plix::QuadVertex{x + 40, y, 0, 4096, 0, 0x80808080u},
                      kro_plix::QuadVertex{x, y + 40, 0, 0, 4096, 0x80808080u},
                      kro_plix::QuadVertex{x + 40, y + 40, 0, 4096, 4096, 0x80808080u}};
        return p;
    };
    const CanvasGeometry g = canvas_geometry(PANEL, ed.resolution, false, std::nullopt, {0, 0});
    const auto quads = [&] { return build_canvas_quads(*ed.runner, g, ed.resolution, *ed.canvas_textures); };

    struct Case {
        std::uint8_t blend;
        std::size_t extra;
    };
    // Blends 2 and 7 add one quad each to the plain frame, while 4 and 19 add none: an item with a
    // blend that isn't drawn is left out, not drawn as if it were normal.
    for (const Case c : {Case{2, 1}, Case{7, 1}, Case{4, 0}, Case{19, 0}}) {
        ed.runner->frame.particles = {item(c.blend)};
        const auto all = quads();
        EXPECT_EQ(all.size(), plain.size() + c.extra) << int(c.blend);
        if (c.extra == 0) continue;
        // Last in drawing order, of the object, naming no sprite anew.
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().object, target.object);
        EXPECT_EQ(all.back().blend, blend_class(c.blend));
        EXPECT_GT(all.back().order, all.front().order);
    }

    // A move of the object moves its items at once, before any tick.
    ed.runner->frame.particles = {item(2)};
    const auto before = hit_rect(quads().back());
    ASSERT_TRUE(before);
    const ImVec2 at = target.rect.centre();
    CanvasInput in;
    in.hovered = in.any_down = in.drag_started = in.dragging = true;
    in.pointer = in.press = at;
    frame(ed, textures, in);
    ASSERT_EQ(ed.canvas_drag.kind, ScreensDrag::Kind::Object);
    in.drag_started = false;
    in.pointer = ImVec2{at.x + 10.0f * g.scale.x, at.y};
    frame(ed, textures, in);
    // The hand-made particle survives because no tick has run. It also proves that the shift below
    // comes from applying the edits while the quads are built, as the stored vertices haven't
    // moved.
    ASSERT_FALSE(ed.runner->frame.particles.empty()) << "a tick replaced the frame";
    const auto after = hit_rect(quads().back());
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->min.x, before->min.x + 10.0f * g.scale.x, 0.05f);
    EXPECT_NEAR(after->min.y, before->min.y, 0.05f);
}

TEST_F(ScreensModeHarness, ThePointerDragsAnObjectThroughTheToolkit) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const ImVec2 at = hits.back().rect.centre();
    kro_style::HeadlessGui gui(1000, 600);
    kro_style::Context look;
    look.textures = &textures;
    // Down on the object, six steps of 3 points to the right, up.
    for (int f = 0; f < 10; ++f) {
        // Input is set before new_frame, since that is where the toolkit reads it. Frame 0 just
        // hovers, frame 1 presses in place, frames 2 to 7 move by 3 points each up to 18, frame 8
        // holds still and frame 9 releases.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2{at.x + 3.0f * static_cast<float>(std::clamp(f - 1, 0, 6)), at.y};
        io.MouseDown[0] = f >= 1 && f <= 8;
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1000, 600});
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        screens_canvas(ed, look, PANEL);
        ImGui::End();
        gui.end_frame();
    }
    EXPECT_EQ(ed.canvas_drag.kind, ScreensDrag::Kind::None);
    const auto& front = ed.runner->session.front_end;
    const std::size_t object = hits.back().object;
    const auto moved = object_layout(*ed.runner, front.layers[front.objects[object].layer].name_hash, front.objects[object].id);
    const CanvasGeometry g = canvas_geometry(PANEL, ed.resolution, false, std::nullopt, {0, 0});
    // The offset counts all 18 points from the press, including those before ImGui's drag
    // threshold was passed. Measuring from the point where the drag was recognised would come out
    // short.
    EXPECT_NEAR(moved.offset[0], 18.0f / g.scale.x, 0.01f);
    EXPECT_FLOAT_EQ(moved.offset[1], 0.0f);
}

TEST_F(ScreensModeHarness, APinDragFromTheMarkerSnapsAcrossThePreview) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const auto& front = ed.runner->session.front_end;
    const std::size_t object = hits.back().object;
    const std::uint32_t layer = front.layers[front.objects[object].layer].name_hash;
    ed.runner->selection = ObjectSelection{layer, front.objects[object].id};
    const CanvasGeometry g = canvas_geometry(PANEL, ed.resolution, false, std::nullopt, {0, 0});
    // The marker of an unpinned object is in the middle of the preview.
    const ImVec2 marker{g.top_left.x + g.size.x / 2, g.top_left.y + g.size.y / 2};
    struct Case {
        float fx;
        K kind;
    };
    for (const Case c : {Case{0.01f, K::Start}, Case{0.49f, K::None}, Case{0.75f, K::At}, Case{0.99f, K::End}}) {
        // The cases build on each other: each drag starts where the pin of the case before left
        // the marker, so its place is worked out afresh. After Start the marker is at the left
        // edge, and after None it is back in the middle.
        const fe::ObjectLayout before = object_layout(*ed.runner, layer, front.objects[object].id);
        const ImVec2 m{g.top_left.x + pin_fraction(before.pin_x) * g.size.x,
                       g.top_left.y + pin_fraction(before.pin_y) * g.size.y};
        CanvasInput in;
        in.hovered = in.any_down = in.drag_started = in.dragging = true;
        in.press = ImVec2{m.x + 9.0f, m.y};  // exactly 9 points away still grabs it
        // The pin follows the pointer itself and ignores the 9 points between press and marker. On
        // a preview 960 points wide that difference would be 0.009, and the third case would miss
        // 0.75.
        in.pointer = ImVec2{g.top_left.x + c.fx * g.size.x, marker.y};
        frame(ed, textures, in);
        in.drag_started = in.dragging = in.any_down = false;
        in.drag_stopped = true;
        frame(ed, textures, in);
        const fe::ObjectLayout o = object_layout(*ed.runner, layer, front.objects[object].id);
        EXPECT_EQ(o.pin_x.kind, c.kind) << c.fx;
        if (c.kind == K::At) EXPECT_FLOAT_EQ(o.pin_x.at, 0.75f);
        EXPECT_EQ(o.pin_y.kind, K::None);
        // Dragging the marker changes the pin alone; the object under it must not be moved as
        // well.
        EXPECT_EQ(o.offset, (std::array<float, 2>{0, 0}));
    }
}

TEST_F(ScreensModeHarness, TypedTextIsOneUndoStepOnceTheFieldLosesFocus) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    const auto& front = ed.runner->session.front_end;
    // The synthetic screens hold no Text object: the override of any object
    // goes the same way through the edits and their history.
    std::optional<std::size_t> text;
    // Takes the first object in an active layer. The layer index is checked before it is used, so
    // an object whose index points past the layers is skipped.
    for (std::size_t i = 0; i < front.objects.size() && !text; ++i)
        if (front.objects[i].layer < front.layers.size() && front.layers[front.objects[i].layer].active) text = i;
    ASSERT_TRUE(text);
    const std::uint32_t layer = front.layers[front.objects[*text].layer].name_hash;
    const std::uint32_t id = front.objects[*text].id;
    // A key a frame while the field holds the focus.
    std::string typed;
    for (const char c : std::string("PLAY")) {
        typed += c;
        ed.object_layout_mut(layer, id).text = typed;
        ed.apply_edits();
        // The second argument says that a text field has the focus. While it does, changes are
        // applied and visible but no step is recorded, so four keys don't become four undo steps.
        ed.record_undo_step(false, true);
    }
    EXPECT_TRUE(ed.runner->undo.empty());
    ed.record_undo_step(false, false);
    EXPECT_EQ(ed.runner->undo.size(), 1u);
    EXPECT_EQ(object_layout(*ed.runner, layer, id).text, "PLAY");
    // Nothing has changed since the last step, so a second call adds none. It can therefore run in
    // each frame.
    ed.record_undo_step(false, false);
    EXPECT_EQ(ed.runner->undo.size(), 1u);
    ed.undo();
    EXPECT_FALSE(object_layout(*ed.runner, layer, id).text);
}

TEST_F(ScreensModeHarness, ExportPngWritesTheShownPictureIntoThePack) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::RecordingTextures textures;
    // No canvas frame has run yet, so no picture has been loaded and there is nothing to export.
    EXPECT_EQ(export_picture(ed, 0), "Its texture is not loaded");
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const auto name = ed.runner->sprite_names.at(hits.back().object);
    const std::string message = export_picture(ed, hits.back().object);
    const fs::path file = pack() / "images" / fmt::format("{}.png", name_stem(name));
    EXPECT_EQ(message, fmt::format("Wrote {}", file.string()));
    EXPECT_TRUE(fs::is_regular_file(file));
    // Again over the file it wrote (painted since, say): asked first, the
    // file kept until the author chose to replace it; it was replaced unasked.
    write(file, {'p', 'a', 'i', 'n', 't'});
    EXPECT_EQ(export_picture(ed, hits.back().object),
              fmt::format("{} in {} already: replace?", file.filename().string(), file.parent_path().string()));
    ASSERT_TRUE(ed.export_replace);
    EXPECT_EQ(ed.export_replace->object, hits.back().object);
    EXPECT_EQ(fs::file_size(file), 5u);
    // The third argument is the answer to the question and lets the file be replaced. The size
    // tells the outcomes apart: the five bytes of "paint" stayed after the first call and are gone
    // after this one.
    EXPECT_EQ(export_picture(ed, hits.back().object, true), fmt::format("Wrote {}", file.string()));
    EXPECT_GT(fs::file_size(file), 5u);
    // Without a pack folder the export is refused with advice, even though the picture itself is
    // loaded.
    ed.pack_folder.reset();
    EXPECT_EQ(export_picture(ed, hits.back().object),
              "No pack is on to save into: turn one on, or make one, in the Packs mode");
}

TEST_F(ScreensModeHarness, APackScreensFolderThatIsALinkIsNeitherReadNorWritten) {
    // Writing pack.ron also creates the pack folder, which has to exist before a link can be made
    // inside it.
    write(root_ / "pack" / "pack.ron", {'(', ')'});
    // The folder behind the link already has an images folder, so a write that followed the link
    // would succeed and be noticed by the emptiness check at the end.
    fs::create_directories(root_ / "outside" / "screens" / "images");
    fs::create_directory_symlink(root_ / "outside" / "screens", pack());
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    const std::string link = pack().string() + ": a link, not followed";
    EXPECT_TRUE(ed.status.ends_with("; not read: " + link)) << ed.status;
    EXPECT_EQ(ed.save(), "Not saved: " + link);
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(export_picture(ed, hits.back().object), "Not written: " + link);
    const auto& front = ed.runner->session.front_end;
    const std::size_t object = hits.front().object;
    ed.runner->selection = ObjectSelection{front.layers[front.objects[object].layer].name_hash, front.objects[object].id};
    // These three bytes are no PNG, yet the status speaks of the link: the folder is refused
    // before the contents of the file matter. The answer is there at once, with no copy to wait
    // for.
    write(root_ / "logo.png", {1, 2, 3});
    drop_picture(ed, root_ / "logo.png");
    EXPECT_EQ(ed.status, "Not copied: " + link);
    EXPECT_TRUE(fs::is_empty(root_ / "outside" / "screens" / "images"));
}

std::vector<std::uint8_t> png_claiming(std::uint32_t w, std::uint32_t h) { return kro_testkit::write_png_claiming(w, h); }

// The copy of a dropped picture runs off the window thread: its outcome
// shows once a frame collects it (a minute at most, whatever the pace).
void settle(ScreensEditor& ed) {
    // The steady clock keeps the deadline right if the system time is changed. When the minute
    // runs out the function just returns, and the caller's check of the status fails instead of
    // the test hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ed.drop_copy && std::chrono::steady_clock::now() < until) {
        poll_dropped_picture(ed);
        if (ed.drop_copy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(DroppedPng, SizeAndHeaderAreCheckedBeforeAnythingIsCopied) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("kro-studio-drop-{}-{}", ::getpid(), std::random_device{}());
    fs::create_directories(dir);
    const auto put = [&](const char* name, const std::vector<std::uint8_t>& b) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return dir / name;
    };
    // A sparse file claims 1 GiB while taking hardly any disk space. The check has to go by the
    // file's size, since reading it first would cost the full gigabyte.
    ASSERT_TRUE(kro_testkit::write_sparse(dir / "bomb.png", std::uint64_t{1} << 30, "tail"));
    ::mkfifo((dir / "fifo.png").c_str(), 0600);
    struct Case {
        fs::path file;
        std::string problem;  // empty: none
    };
    // The limit on the picture lies in the number of pixels as well as the sides: 8192 x 2048
    // passes, while 8192 x 4096, with the same width, is refused. A side of zero gets the same
    // wording as one too large. The named pipe has no writer, so an ordinary blocking open for
    // reading would wait on it for good; it has to be reported as no regular file.
    const Case cases[] = {
        {put("small.png", kro_testkit::write_png_rgba(2, 2, std::vector<std::uint8_t>(16, 9))), ""},
        {put("wide.png", png_claiming(8192, 2048)), ""},
        {dir / "bomb.png", fmt::format("{}: 1073741824 bytes, larger than a picture may be ({} bytes)",
                                       (dir / "bomb.png").string(), fe::MAX_PICTURE_FILE)},
        {put("huge.png", png_claiming(30000, 30000)), "30000x30000 is larger than a picture may be"},
        {put("big.png", png_claiming(16384, 16384)), "16384x16384 is larger than a picture may be"},
        {put("many.png", png_claiming(8192, 4096)), "8192x4096 is larger than a picture may be"},
        {put("empty.png", png_claiming(0, 5)), "0x5 is larger than a picture may be"},
        {put("text.png", {'h', 'i'}), "not a PNG file"},
        {dir / "fifo.png", "not a regular file"},
        {dir / "missing.png", "No such file or directory"},
    };
    for (const Case& c : cases) {
        const auto problem = dropped_png_problem(c.file);
        if (c.problem.empty()) {
            EXPECT_FALSE(problem) << c.file << ": " << *problem;
        } else {
            ASSERT_TRUE(problem) << c.file;
            // Each refusal begins with the file's path, so the status line makes sense without
            // knowing what was dropped.
            EXPECT_TRUE(problem->starts_with(c.file.string() + ": ")) << *problem;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A drop is checked and copied from one opened file: another file put at
// its path between the check and the copy, or the checked file grown past
// the bound, is not what lands in the pack.
TEST(DroppedPng, WhatIsCopiedIsTheFileThatWasChecked) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("kro-studio-swap-{}-{}", ::getpid(), std::random_device{}());
    const fs::path pack = dir / "pack", dropped = dir / "logo.png";
    fs::create_directories(pack);
    const std::vector<std::uint8_t> png = kro_testkit::write_png_rgba(2, 2, std::vector<std::uint8_t>(16, 9));
    const std::string png_text(png.begin(), png.end());
    ASSERT_TRUE(kro_os::save(dropped, png_text));
    struct Case {
        std::string name;
        std::function<void()> meanwhile;
        std::string problem;  // empty: the checked bytes are copied
    };
    // The first two cases put another file at the path, which leaves the opened one untouched, so
    // the checked bytes are still what is copied. /dev/zero has no end, so a copy that went back
    // to the path would show at once. The third grows the very file that is open, one byte past
    // the limit, and the copy has to notice that itself because the check came before. An ASSERT
    // in these lambdas leaves the lambda, not the test.
    const Case cases[] = {
        {"swapped", [&] { ASSERT_TRUE(kro_os::save(dropped, std::string(1000, 'x'))); }, ""},
        {"swapped for a link", [&] {
             fs::remove(dropped);
             fs::create_symlink("/dev/zero", dropped);
         }, ""},
        {"grown", [&] { ASSERT_EQ(::truncate(dropped.c_str(), static_cast<off_t>(fe::MAX_PICTURE_FILE + 1)), 0); },
         "file is larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Each case leaves the path in another state, so it is rebuilt here. remove takes away the
        // link itself and not what it points to.
        fs::remove(dropped, ec);
        fs::remove_all(pack / "images", ec);
        ASSERT_TRUE(kro_os::save(dropped, png_text));
        // Opened once, and the same handle goes to the check and to the copy. From here on the
        // path serves for messages only.
        auto opened = kro_os::open_regular(dropped);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(dropped_png_problem(*opened, dropped), std::nullopt);
        c.meanwhile();
        const auto copied = copy_into_pack(pack, "images/logo.png", *opened, dropped, fe::MAX_PICTURE_FILE);
        if (c.problem.empty()) {
            ASSERT_TRUE(copied) << copied.error();
            EXPECT_EQ(kro_os::read_text(pack / "images" / "logo.png").value(), png_text);
        } else {
            ASSERT_FALSE(copied);
            EXPECT_TRUE(copied.error().starts_with(dropped.string() + ": ")) << copied.error();
            EXPECT_NE(copied.error().find(c.problem), std::string::npos) << copied.error();
            // A copy that is refused for its size leaves nothing in the pack, not even a shortened
            // file.
            EXPECT_FALSE(fs::exists(pack / "images" / "logo.png"));
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(ScreensModeHarness, DroppedFilesTellTheirOutcome) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    // Neither file exists yet, which shows the order of the checks: first the extension, whatever
    // its case, then the selection, and the file itself last.
    drop_picture(ed, root_ / "shot.jpg");
    EXPECT_EQ(ed.status, fmt::format("{}: only a PNG goes on a sprite", (root_ / "shot.jpg").string()));
    drop_picture(ed, root_ / "logo.PNG");
    EXPECT_EQ(ed.status, "Select a sprite first, then drop its PNG");
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const auto& front = ed.runner->session.front_end;
    const std::size_t object = hits.front().object;
    ed.runner->selection = ObjectSelection{front.layers[front.objects[object].layer].name_hash, front.objects[object].id};
    const std::vector<std::uint8_t> png = kro_testkit::write_png_rgba(2, 2, std::vector<std::uint8_t>(16, 200));
    write(root_ / "logo.PNG", png);
    write(root_ / "logo.2.png", png);
    drop_picture(ed, root_ / "logo.PNG");
    // A second drop while the first is copied is told, not queued.
    drop_picture(ed, root_ / "logo.2.png");
    if (ed.drop_copy)
        EXPECT_EQ(ed.status, "logo.2.png: not copied; the picture dropped before is still being copied");
    // The status after the wait belongs to the first picture, so the second drop neither replaced
    // it nor was copied afterwards.
    settle(ed);
    EXPECT_EQ(ed.status, "logo.PNG: the sprite's picture");
    EXPECT_TRUE(fs::is_regular_file(pack() / "images" / "logo.PNG"));
    EXPECT_EQ(object_layout(*ed.runner, ed.runner->selection->first, ed.runner->selection->second).image, "logo.PNG");
    // A number before the extension marks a frame of an animation. logo.2.png is copied beside its
    // base, and the sprite goes on naming logo.PNG as its picture.
    drop_picture(ed, root_ / "logo.2.png");
    settle(ed);
    EXPECT_EQ(ed.status, "logo.2.png: a frame beside its base picture");
    EXPECT_EQ(object_layout(*ed.runner, ed.runner->selection->first, ed.runner->selection->second).image, "logo.PNG");

    // What the front end would not draw is refused with one line and not copied.
    write(root_ / "huge.png", png_claiming(30000, 30000));
    ASSERT_TRUE(kro_testkit::write_sparse(root_ / "bomb.png", std::uint64_t{1} << 30, "tail"));
    write(root_ / "fake.png", {1, 2, 3});
    // The three are refused for different reasons: too many pixels, too many bytes, and no PNG at
    // all. In each case the pack gets no file, and the sprite keeps the picture it had.
    for (const char* name : {"huge.png", "bomb.png", "fake.png"}) {
        drop_picture(ed, root_ / name);
        settle(ed);
        EXPECT_TRUE(ed.status.starts_with((root_ / name).string() + ": ")) << ed.status;
        EXPECT_EQ(ed.status.find('\n'), std::string::npos) << ed.status;
        EXPECT_FALSE(fs::exists(pack() / "images" / name)) << name;
    }
    EXPECT_EQ(object_layout(*ed.runner, ed.runner->selection->first, ed.runner->selection->second).image, "logo.PNG");
}

// A picture dropped in the window whose name is taken in the pack's images
// folder is copied only after the replace question: Cancel keeps the file
// there, Replace puts the dropped one in its place.
TEST_F(ScreensModeHarness, ADropOverAPictureOfThePackAsksBeforeReplacingIt) {
    kro_style::HeadlessGui gui{1600, 960};
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    look.textures = &textures;
    std::vector<kro_style::Item> items;
    look.recorder = &items;
    kro_style::HostFrame first;
    first.look = &look;
    std::array<std::unique_ptr<Editor>, 4> editors;
    auto mode = std::make_unique<ScreensMode>(started());
    // The reference stays good after the mode moves into the array below, because the unique_ptr
    // changes hands while the object it owns stays put.
    ScreensEditor& ed = mode->editor();
    ASSERT_TRUE(ed.runner);
    editors[1] = std::move(mode);
    StudioApp app(first, StudioStart{"match", std::nullopt, Mode::Screens}, std::move(editors));
    const auto frame = [&] {
        items.clear();
        gui.new_frame();
        kro_style::HostFrame f;
        f.look = &look;
        app.update(f);
        gui.end_frame();
    };
    const auto find = [&](std::string_view text) -> const kro_style::Item* {
        for (const auto& i : items)
            if (i.text == text) return &i;
        return nullptr;
    };
    // Draws a frame before looking for the text, so a question raised since the last frame is
    // found. The pointer into items is used before the next frame clears them.
    const auto click = [&](std::string_view text) {
        frame();
        const kro_style::Item* at = find(text);
        ASSERT_NE(at, nullptr) << text;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at->rect.centre();
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = {-1, -1};
    };
    const auto drop = [&](const fs::path& path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        // SDL hands over the dropped path as memory that the receiver frees with SDL_free, so the
        // made-up event needs its own SDL copy and not the path's buffer.
        e.drop.file = SDL_strdup(path.c_str());
        EXPECT_TRUE(app.filter_event(e));
    };
    // this-> is needed because the lambda above has the same name as the fixture's frame. The
    // canvas frame gives a hit, from which the sprite to drop on is selected.
    const auto hits = this->frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const auto& front = ed.runner->session.front_end;
    const std::size_t object = hits.front().object;
    ed.runner->selection = ObjectSelection{front.layers[front.objects[object].layer].name_hash, front.objects[object].id};

    const fs::path kept = pack() / "images" / "logo.png";
    const std::vector<std::uint8_t> old_png = kro_testkit::write_png_rgba(2, 2, std::vector<std::uint8_t>(16, 7));
    const std::vector<std::uint8_t> new_png = kro_testkit::write_png_rgba(2, 2, std::vector<std::uint8_t>(16, 200));
    write(kept, old_png);
    write(root_ / "logo.png", new_png);
    const auto bytes = [](const fs::path& p) {
        // A file that is missing or can't be read gives an empty vector, which equals neither
        // picture, so the comparisons below fail instead of throwing.
        auto read = kro_os::read_regular(p, 1 << 20);
        return read && *read ? **read : std::vector<std::uint8_t>{};
    };
    const std::string question = fmt::format("{} is there already: the dropped picture goes in its place.", kept.string());

    // The event is just taken in here; the frames that follow draw the question. Until it is
    // answered drop_copy stays empty and the file in the pack is untouched.
    drop(root_ / "logo.png");
    frame();
    frame();
    EXPECT_NE(find(question), nullptr);
    EXPECT_FALSE(ed.drop_copy) << "nothing is copied before the answer";
    click("Cancel");
    frame();
    EXPECT_EQ(find(question), nullptr);
    EXPECT_EQ(ed.status, fmt::format("Not copied: {} is kept.", kept.string()));
    EXPECT_EQ(bytes(kept), old_png);

    drop(root_ / "logo.png");
    // click draws its own frame first, which brings up the question for this second drop. The copy
    // then starts from the answer, so its result has to be waited for.
    click("Replace it");
    settle(ed);
    EXPECT_EQ(ed.status, "logo.png: the sprite's picture");
    EXPECT_EQ(bytes(kept), new_png);
    EXPECT_EQ(object_layout(*ed.runner, ed.runner->selection->first, ed.runner->selection->second).image, "logo.png");

    // A name not taken is copied without a question.
    write(root_ / "fresh.png", new_png);
    drop(root_ / "fresh.png");
    frame();
    settle(ed);
    EXPECT_EQ(ed.status, "fresh.png: the sprite's picture");
    EXPECT_EQ(bytes(pack() / "images" / "fresh.png"), new_png);
}

// On a 1024 x 600 display the transport row wraps: every control of it,
// the pad buttons and the flow node last, is drawn inside the window.
TEST_F(ScreensModeHarness, TheTransportRowFitsASmallDisplay) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::HeadlessGui gui{1024, 600};
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    look.textures = &textures;
    std::vector<kro_style::Item> items;
    look.recorder = &items;
    Panels panels;
    // Several frames with the same Panels, so that a layout which depends on sizes from the frame
    // before has settled by the time the items are checked.
    for (int i = 0; i < 3; ++i) {
        items.clear();
        gui.new_frame();
        panels.begin({{0, 0}, {1024, 600}});
        screens_mode(ed, look, panels);
        gui.end_frame();
    }
    // The names are the texts the row shows now: the play button reads Pause while the runner
    // plays, and the last entry carries the name of the current flow node.
    std::vector<std::string> names = {"Restart", "Stretched", ed.runner->playing ? "Pause" : "Play", "Step"};
    for (const PadButton& b : PAD_BUTTONS) names.emplace_back(b.label);
    const auto& s = ed.runner->session;
    names.push_back(fmt::format("at {}", s.node_name(s.screens.current_node)));
    float lowest = 0;
    for (const std::string& name : names) {
        const kro_style::Item* found = nullptr;
        for (const auto& item : items)
            if (item.text == name) found = &item;
        ASSERT_NE(found, nullptr) << name;
        EXPECT_GE(found->rect.min.x, 0.0f) << name;
        EXPECT_LE(found->rect.max.x, 1024.0f) << name;
        EXPECT_LE(found->rect.max.y, 600.0f) << name;
        lowest = std::max(lowest, found->rect.max.y);
    }
    // Checking the bounds alone would also pass for a single row that happened to fit, so the
    // lowest control has to lie below the first line.
    EXPECT_GT(lowest, 40.0f) << "the row wrapped onto a second line";
}

// The Move drags take only what a layout file holds: typed past the
// reader's limits, an offset stops at them, and what is set there saves
// into a file that reads again.
TEST_F(ScreensModeHarness, TheMoveDragsStopWhereALayoutFileStops) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const auto& front = ed.runner->session.front_end;
    const std::size_t object = hits.front().object;
    const std::uint32_t layer = layer_hash(ed, object), id = front.objects[object].id;
    ed.runner->selection = ObjectSelection{layer, id};
    Details d;
    struct Case {
        const char* drag;
        const char* typed;
        std::size_t axis;
        float offset;
    };
    // The cases run on one object and add up: x ends at the limit and y at -99999.5, the two
    // values expected in the saved file. 3e38 is close to the largest float, so arithmetic on it
    // could overflow before the limit is applied, and -99999.5 lies inside the limit and has to
    // come through unrounded.
    const Case cases[] = {
        {"move x", "1e6", 0, fe::MAX_LAYOUT_COORDINATE},   {"move y", "-1e9", 1, -fe::MAX_LAYOUT_COORDINATE},
        {"move x", "3e38", 0, fe::MAX_LAYOUT_COORDINATE},  {"move y", "-99999.5", 1, -99999.5f},
        {"move x", "100000.01", 0, fe::MAX_LAYOUT_COORDINATE},
    };
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} typed {}", c.drag, c.typed));
        d.frame(ed);
        const kro_style::Item* at = d.find(c.drag, "drag");
        ASSERT_NE(at, nullptr);
        // A ctrl-click makes the drag a text field.
        io.MousePos = at->rect.centre();
        io.KeyCtrl = true;
        d.frame(ed);
        io.MouseDown[0] = true;
        d.frame(ed);
        io.MouseDown[0] = false;
        // Ctrl is let go before the text arrives, so that the characters are typed into the field
        // and not taken as shortcuts.
        io.KeyCtrl = false;
        d.frame(ed);
        io.AddInputCharactersUTF8(c.typed);
        d.frame(ed);
        d.frame(ed);
        // Taking the active item away ends the text field as a loss of focus would, which leaves
        // the next case with a plain drag to click on.
        ImGui::ClearActiveID();
        d.frame(ed);
        io.MousePos = {-1, -1};
        EXPECT_EQ(object_layout(*ed.runner, layer, id).offset[c.axis], c.offset);
    }
    const std::string saved = ed.save();
    EXPECT_TRUE(saved.starts_with("Saved ")) << saved;
    std::size_t read_again = 0;
    for (const auto& entry : fs::directory_iterator(pack())) {
        // The pack folder also holds the crops file, which has the same extension but isn't a
        // layer and wouldn't parse as one.
        if (entry.path().extension() != ".ron" || entry.path().filename() == fe::crops::FILE_NAME) continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto parsed = fe::layouts::parse_layer(text);
        ASSERT_TRUE(parsed) << entry.path() << ": " << parsed.error().to_string();
        for (const fe::ObjectLayout& o : parsed->objects)
            if (o.id == id) {
                EXPECT_EQ(o.offset[0], fe::MAX_LAYOUT_COORDINATE);
                EXPECT_EQ(o.offset[1], -99999.5f);
                ++read_again;
            }
    }
    // The object must turn up exactly once. Zero would mean that the loop compared nothing and the
    // checks inside it had passed unseen.
    EXPECT_EQ(read_again, 1u);
}

TEST_F(ScreensModeHarness, ACropOfThreeClicksKeptOutsideIsSavedIntoThePack) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const auto& front = ed.runner->session.front_end;
    const std::size_t object = hits.back().object;
    const std::uint32_t layer = front.layers[front.objects[object].layer].name_hash;
    // Opens the crop window on the sprite's picture and selects a crop for it, so the name used
    // below is the editor's choice and not a literal.
    crop_sprite_picture(ed, layer, front.objects[object].id);
    ASSERT_TRUE(ed.crop.open);
    ASSERT_FALSE(ed.crop.selected.empty()) << ed.crop.status;
    // The corners are placed on a copy that is written back afterwards, so the crops in use don't
    // change until all three corners and the outside flag are set.
    fe::Crop copy = ed.runner->crops.at(ed.crop.selected);
    for (const ImVec2 p : {ImVec2{20, 5}, ImVec2{120, 20}, ImVec2{60, 35}}) {
        // The three points lie inside the 160 x 40 picture and well over 7 points apart, so each
        // click adds a corner and none is swallowed as being on an earlier one.
        CropCanvasInput in;
        in.hovered = in.clicked = true;
        in.pointer = p;
        crop_canvas_input(ed.crop, copy.points, {0, 0}, 1.0f, 160, 40, in);
    }
    ASSERT_EQ(copy.points.size(), 3u);
    copy.outside = true;  // "Keep outside"
    ed.runner->crops[ed.crop.selected] = copy;
    ed.apply_edits();
    EXPECT_TRUE(ed.has_unsaved_changes());
    ed.save();  // Ctrl+S
    std::ifstream file(pack() / "crops.ron");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("outside: true"), std::string::npos) << text;
    EXPECT_NE(text.find(ed.crop.selected), std::string::npos) << text;
}

TEST_F(ScreensModeHarness, DuplicateAddsASelectedCopyAndDeleteTakesItAway) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    ed.runner->playing = false;
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const std::size_t object = hits.back().object;
    const std::uint32_t layer = layer_hash(ed, object);
    // Held by value, because the object list is changed by the ticks and copies below while the
    // original's numbers are still needed.
    const kro_plix::LayerObject original = ed.runner->session.front_end.objects[object];
    ASSERT_TRUE(original.parent);
    const std::uint32_t parent_id = ed.runner->session.front_end.objects[*original.parent].id;
    const std::string shown = ed.runner->sprite_names.at(object);
    ed.runner->selection = ObjectSelection{layer, original.id};

    Details details;
    details.frame(ed);
    EXPECT_EQ(details.find("Delete this added sprite"), nullptr);  // a scripted sprite
    details.click(ed, "Duplicate");
    const std::string name = fmt::format("{} copy", name_stem(shown));
    // An added sprite's id is the hash of its name. That is how the copy can be found before any
    // tick has created an object for it.
    const std::uint32_t copy = fe::name_hash_string(name);
    EXPECT_EQ(ed.status, fmt::format("Added {}: drawn from the next tick; drag it, pin it, or drop its own PNG", name));
    EXPECT_EQ(ed.runner->selection, (ObjectSelection{layer, copy}));
    EXPECT_EQ(ed.runner->names.at(copy), name);
    const fe::AddLayout* add = added_sprite(ed.runner->edits, layer, copy);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->image, shown);
    // The copy starts in the original's place with the same parent and drawing order. The parent
    // is stored as an id, not as the index that the object itself holds, since an index means
    // nothing in a saved layout.
    EXPECT_EQ(add->pos, (std::array<float, 2>{original.position[0], original.position[1]}));
    EXPECT_EQ(add->parent, parent_id);
    EXPECT_EQ(add->order, original.resource);
    EXPECT_EQ(add->animate, 0u);
    ed.record_undo_step(false, false);
    EXPECT_EQ(ed.runner->undo.size(), 1u);
    // The added sprite becomes an object of the front end at the tick, and duplicating the copy
    // below needs its index there.
    ed.tick(1280, 720);
    EXPECT_TRUE(drawn(ed, copy));

    // Copies of the copy keep its picture and parent; names count up.
    EXPECT_TRUE(duplicate_object(ed, *index_of(ed, copy)).starts_with(fmt::format("Added {} copy:", name)));
    // Once the object has a name of its own, that name is the base for copies. "B copy" and "B
    // copy 2" are taken by hand, so the next one has to be "B copy 3"; an equal name would give an
    // equal id.
    ed.runner->names[original.id] = "B";
    ed.runner->edits[layer].adds.push_back({"B copy", "x.png"});
    ed.runner->edits[layer].adds.push_back({"B copy 2", "x.png"});
    duplicate_object(ed, object);
    EXPECT_EQ(ed.runner->selection, (ObjectSelection{layer, fe::name_hash_string("B copy 3")}));
    const fe::AddLayout* again = added_sprite(ed.runner->edits, layer, fe::name_hash_string(fmt::format("{} copy", name)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->image, shown);
    EXPECT_EQ(again->parent, parent_id);

    // The copy with a change of its own: deleting it takes both.
    ed.runner->selection = ObjectSelection{layer, copy};
    // The nudge gives the copy an entry among the changed objects besides the one among the added
    // sprites. Deleting has to remove both, or the layout would keep a change for an object that
    // no longer exists.
    ed.nudge_selected(4, 0);
    ed.record_undo_step(false, false);
    details.frame(ed);
    ASSERT_NE(details.find("Delete this added sprite"), nullptr);
    EXPECT_EQ(details.find("Its own"), nullptr);
    details.click(ed, "Delete this added sprite");
    EXPECT_EQ(added_sprite(ed.runner->edits, layer, copy), nullptr);
    for (const fe::ObjectLayout& o : ed.runner->edits[layer].objects) EXPECT_NE(o.id, copy);
    EXPECT_FALSE(ed.runner->selection);
    ed.tick(1280, 720);
    EXPECT_FALSE(drawn(ed, copy));
    ed.record_undo_step(false, false);
    // Both removals belong to the same step, so a single undo restores the sprite, and the tick
    // after it draws the sprite again.
    ed.undo();  // one step brings it back
    EXPECT_NE(added_sprite(ed.runner->edits, layer, copy), nullptr);
    ed.tick(1280, 720);
    EXPECT_TRUE(drawn(ed, copy));
}

TEST_F(ScreensModeHarness, ExportPngWritesEveryFrameOfAnAnimation) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    ed.runner->playing = false;
    kro_style::RecordingTextures textures;
    const auto hits = frame(ed, textures);
    ASSERT_FALSE(hits.empty());
    const std::size_t object = hits.back().object;
    const std::uint32_t layer = layer_hash(ed, object);
    const fs::path images = pack() / "images";
    const auto picture = [&](const char* file, std::uint8_t red) {
        // Eight pixels make a 4 x 2 picture. The red value is all that differs between the frames,
        // and it is what makes their files differ.
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 8; ++i) rgba.insert(rgba.end(), {red, 20, 30, 255});
        write(images / file, kro_testkit::write_png_rgba(4, 2, rgba));
    };
    // Frames 1 and 3 have pictures of their own; 2 shows the base.
    picture("anim.png", 10);
    picture("anim.1.png", 110);
    picture("anim.3.png", 210);
    // The object is turned into an animation by hand. Playing is off and no tick runs in this
    // test, so the scripts don't write over the changed properties.
    kro_plix::LayerObject& o = ed.runner->session.front_end.objects[object];
    o.kind = 7;
    o.properties[196] = 0x504;  // four frames in the low byte
    ed.set_picture(layer, o.id, "anim.png");
    // The frames' files there already are replaced only once chosen.
    EXPECT_EQ(export_picture(ed, object),
              fmt::format("anim.png, anim.1.png, anim.3.png in {} already: replace?", images.string()));
    EXPECT_FALSE(fs::exists(images / "anim.2.png"));
    const std::string message = export_picture(ed, object, true);
    EXPECT_EQ(message, fmt::format("Wrote 4 frames of anim to {}", images.string()));
    for (const char* f : {"anim.png", "anim.1.png", "anim.2.png", "anim.3.png"})
        EXPECT_TRUE(fs::is_regular_file(images / f)) << f;
    const auto bytes = [&](const char* f) {
        std::ifstream in(images / f, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Frame 2 falls back to the base picture, so its exported file is byte for byte the same as
    // anim.png.
    EXPECT_EQ(bytes("anim.2.png"), bytes("anim.png"));
    EXPECT_NE(bytes("anim.1.png"), bytes("anim.png"));
    o.properties[196] = 0x500;  // none counted: one frame
    EXPECT_EQ(export_picture(ed, object, true), fmt::format("Wrote 1 frame of anim to {}", images.string()));
    // Without the picture from the pack the object depends on its own resource again, and that now
    // leads nowhere.
    ed.set_picture(layer, o.id, std::nullopt);
    o.properties[192] = 0xDEAD;  // resolves to nothing
    EXPECT_EQ(export_picture(ed, object), "Its texture is not loaded");
}

TEST_F(ScreensModeHarness, PinsAndScalesShowBeforeTheNextTick) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    ed.runner->playing = false;
    kro_style::RecordingTextures textures;
    const auto before = frame(ed, textures);
    ASSERT_FALSE(before.empty());
    const std::size_t object = before.back().object;
    const auto& front = ed.runner->session.front_end;
    // The parent is read without a check, so the topmost sprite of the synthetic screen must have
    // one.
    const std::size_t parent = *front.objects[object].parent;
    const std::uint32_t layer = layer_hash(ed, object);
    const CanvasGeometry g = canvas_geometry(PANEL, ed.resolution, false, std::nullopt, {0, 0});
    const auto rect_of = [&](const std::vector<CanvasHit>& hits) {
        for (const CanvasHit& h : hits)
            if (h.object == object) return h.rect;
        ADD_FAILURE() << "no hit";
        return Rect{};
    };
    const Rect was = rect_of(before);

    // The parent twice its size and the sprite pinned to the right edge: the
    // quads show both at once, the frame unchanged.
    ed.object_layout_mut(layer, front.objects[parent].id).scale = 2.0f;
    ed.object_layout_mut(layer, front.objects[object].id).pin_x = {K::End, 0};
    ed.apply_edits();
    const Rect now = rect_of(frame(ed, textures));
    EXPECT_NEAR(now.width(), 2.0f * was.width(), 0.05f);
    // Scaled about the parent's place, then 85.33 units further right.
    const float px = front.objects[parent].position[0];
    // In layout units: with the parent at 100 and the sprite's edge at 130, doubling moves the
    // edge to 160, and the pin adds half of the extra width of a 16:9 view, (682.67 - 512) / 2 =
    // 85.33, giving 245.33.
    const float scaled = px + 2.0f * (g.to_screen(was.min)[0] - px);
    EXPECT_NEAR(now.min.x, g.to_canvas({scaled + 85.333336f, 0}).x, 0.05f);
    // The exact preview gets its own copy of the frame with the pending edits worked in, so both
    // ways of showing the screen agree before the tick.
    const kro_plix::ScreenFrame copy = exact_frame_copy(*ed.runner);
    EXPECT_NEAR(copy.uv_transform(object)[0], 2.0f, 1e-5);
    // After the tick the frame holds them; nothing is applied twice.
    ed.tick(1280, 720);
    const Rect ticked = rect_of(frame(ed, textures));
    EXPECT_NEAR(ticked.min.x, now.min.x, 0.05f);
    EXPECT_NEAR(ticked.width(), now.width(), 0.05f);
    // Stretched, the pin changes nothing.
    ed.stretched = true;
    ed.update_view_rect();
    const CanvasGeometry s = canvas_geometry(PANEL, ed.resolution, true, std::nullopt, {0, 0});
    EXPECT_NEAR(rect_of(frame(ed, textures)).min.x, s.to_canvas({scaled, 0}).x, 0.05f);
}

TEST_F(ScreensModeHarness, TheTextFieldShowsTheScriptsOwnTextUntilAnOverride) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    ed.runner->playing = false;
    kro_plix::FrontEnd& front = ed.runner->session.front_end;
    std::optional<std::size_t> menu;
    for (std::size_t i = 0; i < front.objects.size() && !menu; ++i)
        if (front.objects[i].kind == 1) menu = i;
    ASSERT_TRUE(menu);
    // The menu made a Text object whose string is a slot of its own.
    if (!front.text_state) front.text_state.emplace(kro_formats::SdxIndex{}, kro_formats::StsTable{});
    auto& cache = front.text_state->cache;
    cache.push_back(kro_plix::CachedText{std::vector<std::uint16_t>{'T', 'i', 't', 'l', 'e', 0}, 1});
    front.objects[*menu].kind = 3;
    // The size after the push is the new entry's index plus one, so slot numbers count from 1. The
    // string itself is 16-bit characters ending in a zero that the field must not show.
    front.objects[*menu].properties[196] = static_cast<std::uint32_t>(cache.size());
    const std::uint32_t layer = layer_hash(ed, *menu), id = front.objects[*menu].id;
    ed.runner->selection = ObjectSelection{layer, id};
    Details details;
    details.frame(ed);
    // Looks the field up again on each call, because every frame of the panel replaces the
    // recorded items.
    const auto field = [&] { return details.find("object text", "field"); };
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->text, "Title");
    EXPECT_EQ(details.find("The scripts' own"), nullptr);
    ed.object_layout_mut(layer, id).text = "PLAY";
    ed.apply_edits();
    details.frame(ed);
    EXPECT_EQ(field()->text, "PLAY");
    // The button exists only while there is an override, and pressing it removes the override
    // instead of copying the scripts' text into the edits. The field then shows the scripts'
    // string again.
    details.click(ed, "The scripts' own");
    EXPECT_FALSE(object_layout(*ed.runner, layer, id).text);
    details.frame(ed);
    EXPECT_EQ(field()->text, "Title");
}

// The menu strip's one menu, "Screens": Save while there are unsaved
// changes, Undo and Redo always, each acting on the editor.
TEST_F(ScreensModeHarness, TheScreensMenuSavesUndoesAndRedoes) {
    ScreensMode m(started());
    ScreensEditor& ed = m.editor();
    kro_style::HeadlessGui gui(800, 600);
    kro_style::Context look;
    std::vector<kro_style::Item> items;
    look.recorder = &items;
    const auto frame = [&] {
        items.clear();
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 600});
        ImGui::Begin("menus", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        m.menus(look);
        ImGui::End();
        gui.end_frame();
    };
    const auto find = [&](std::string_view text) -> const kro_style::Item* {
        for (const auto& i : items)
            if (i.text == text) return &i;
        return nullptr;
    };
    // Unlike the fixture's click, this one draws no frame first: it uses the items of the last
    // frame, so the text must already be on screen. open_menu draws that frame before it clicks.
    const auto click = [&](std::string_view text) {
        const kro_style::Item* at = find(text);
        ASSERT_NE(at, nullptr) << text;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at->rect.centre();
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    };
    const auto open_menu = [&] {
        frame();
        click("Screens");
        ASSERT_NE(find("Undo    Ctrl+Z"), nullptr) << "the menu did not open";
    };

    open_menu();
    // An empty history doesn't grey out Undo and Redo; Save is the one entry that depends on the
    // state of the edits.
    EXPECT_FALSE(find("Save    Ctrl+S")->enabled);
    EXPECT_TRUE(find("Undo    Ctrl+Z")->enabled);
    EXPECT_TRUE(find("Redo    Ctrl+Y")->enabled);

    ed.runner->selection = ObjectSelection{kro_formats::name_hash("title_buttons"), 11};
    ed.nudge_selected(5, 0);
    // Undo from the menu works on recorded steps, so the nudge has to be recorded before the menu
    // can take it back.
    ed.record_undo_step(false, false);
    ASSERT_TRUE(ed.has_unsaved_changes());
    open_menu();
    click("Undo    Ctrl+Z");
    // After the undo the edits equal the saved ones again, so nothing counts as unsaved; the redo
    // below brings the difference back.
    EXPECT_FALSE(ed.has_unsaved_changes());
    frame();
    EXPECT_EQ(find("Undo    Ctrl+Z"), nullptr) << "an entry closes the menu";
    open_menu();
    click("Redo    Ctrl+Y");
    EXPECT_TRUE(ed.has_unsaved_changes());
    open_menu();
    ASSERT_TRUE(find("Save    Ctrl+S")->enabled);
    click("Save    Ctrl+S");
    EXPECT_TRUE(ed.status.starts_with("Saved ")) << ed.status;
    EXPECT_FALSE(ed.has_unsaved_changes());
}

// While the exact preview shows the frame with its own host's copies, the
// canvas keeps none of the pictures (each is on the GPU once); its quads are
// placed all the same, for the pointer to hit. Back on the canvas they are
// uploaded again.
TEST_F(ScreensModeHarness, TheCanvasKeepsNoCopiesOfThePicturesWhileTheExactPreviewShowsThem) {
    ScreensEditor ed = started();
    ASSERT_TRUE(ed.runner);
    kro_style::RecordingTextures textures;
    ASSERT_FALSE(frame(ed, textures).empty());
    const CanvasGeometry g = canvas_geometry(PANEL, ed.resolution, false, std::nullopt, {0, 0});
    const auto quads = [&] { return build_canvas_quads(*ed.runner, g, ed.resolution, *ed.canvas_textures); };
    const std::vector<CanvasQuad> drawn = quads();
    ASSERT_FALSE(drawn.empty());
    // The number of uploads after one full frame is the measure for the rest: it must stay the
    // same while the pictures are hidden and double when they return.
    const std::size_t uploads = textures.uploads.size();
    ASSERT_GT(uploads, 0u);
    // Reduces the quads to object and first corner. Textures are left out on purpose, since those
    // are what differs between the hidden and the shown state.
    const auto placed = [](const std::vector<CanvasQuad>& qs) {
        std::vector<std::pair<std::size_t, std::array<float, 2>>> out;
        for (const CanvasQuad& q : qs) out.push_back({q.object, {q.corners[0].x, q.corners[0].y}});
        return out;
    };

    show_pictures(*ed.canvas_textures, false);
    const std::vector<CanvasQuad> hidden = quads();
    EXPECT_EQ(textures.uploads.size(), uploads);
    EXPECT_EQ(placed(hidden), placed(drawn));
    // A hidden quad carries the null texture and not its former id, which would name a picture
    // that has been given up.
    for (const CanvasQuad& q : hidden) EXPECT_EQ(q.texture, ImTextureID{});

    show_pictures(*ed.canvas_textures, true);
    const std::vector<CanvasQuad> again = quads();
    // Twice the count means that each picture was uploaded again, so the earlier copies had really
    // been dropped and not just left unused.
    EXPECT_EQ(textures.uploads.size(), 2 * uploads);
    EXPECT_EQ(placed(again), placed(drawn));
    for (const CanvasQuad& q : again) EXPECT_NE(q.texture, ImTextureID{});
}

}  // namespace
}  // namespace kro_studio
