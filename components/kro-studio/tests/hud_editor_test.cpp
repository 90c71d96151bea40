/*
 * Drives a HudEditor through its calls and reads the outcome from its document, subject, dirty
 * state and status. The document is reached by reference, so the tests put a scene, a selection or
 * value states straight into it before they call nudge or step_values. The drop test also needs a
 * headless GUI, because a dropped file is opened while the editor draws.
 */
#include <gtest/gtest.h>

#include "kro_studio/hud_editor.hpp"
#include "kro_style/host.hpp"

#include <cstdio>

namespace kro_studio {
namespace {

TEST(HudEditor, NudgesTheSelectionUnlessLocked) {
    HudEditor ed("match");
    HudDocument& d = ed.document();
    d.pack_file = nullptr;
    kro_hud::Element wide;
    // On x the anchors span 0 to 1, so the element stretches, and its position and size act as the
    // margins on the left and right. Nudging by 10 has to shift both edges: the left margin goes
    // from 20 to 30 and the right one from 30 to 20. On y the anchors coincide, so the 7 is a
    // plain size and stays.
    wide.anchors = {{0.0f, 0.0f}, {1.0f, 0.0f}};
    wide.position = {20, 5};
    wide.size = {30, 7};
    kro_hud::Scene s;
    s.elements = {wide};
    d.set_scene("t", s);
    ed.nudge(10, 0);  // nothing selected
    EXPECT_FALSE(ed.is_dirty());
    d.selection = kro_hud::ElementPath{0};
    ed.nudge(10, 0);
    EXPECT_EQ(d.scene.elements[0].position, (kro_hud::Pair{30, 5}));
    EXPECT_EQ(d.scene.elements[0].size, (kro_hud::Pair{20, 7}));
    EXPECT_TRUE(ed.is_dirty());
    EXPECT_EQ(ed.subject(), "t");
    d.scene.elements[0].locked = true;
    ed.nudge(0, 10);
    EXPECT_EQ(d.scene.elements[0].position, (kro_hud::Pair{30, 5}));
    ed.undo();
}

TEST(HudEditor, OpensTheBuiltInScene) {
    HudEditor ed("match");
    EXPECT_EQ(ed.subject(), "match");
    EXPECT_FALSE(ed.document().scene.elements.empty());
    EXPECT_FALSE(ed.is_dirty());
}

TEST(HudEditor, ADroppedRonOpensUnsaved) {
    const fs::path dir = fs::temp_directory_path() / "kro_hud_editor_drop";
    fs::create_directories(dir);
    // The capitals check that the extension is matched whatever its case. The subject is then the
    // file name without it.
    const fs::path file = dir / "Mine.RON";
    HudEditor ed("match");
    const auto text = ed.document().scene.to_ron();
    // The text is dereferenced below, so the test has to stop here if the scene could not be
    // written.
    ASSERT_TRUE(text);
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text->data(), 1, text->size(), f);
        std::fclose(f);
    }
    // A drop opens at the next frame.
    kro_style::HeadlessGui gui{1280, 720};
    kro_style::Context look;
    Panels panels;
    const auto frame = [&] {
        gui.new_frame();
        panels.begin({{0, 0}, {1280, 720}});
        ed.draw(look, panels);
        gui.end_frame();
    };
    ed.dropped(file.string());
    frame();
    EXPECT_EQ(ed.subject(), "Mine");
    EXPECT_TRUE(ed.is_dirty());
    EXPECT_TRUE(ed.status().starts_with("Opened "));
    ed.dropped((dir / "nothing.txt").string());
    frame();
    EXPECT_EQ(ed.subject(), "Mine") << "other files are tried as the background";
    fs::remove_all(dir);
}

TEST(HudEditor, ValuesTakeDefaultsAndSweep) {
    HudEditor ed("match");
    HudDocument& d = ed.document();
    kro_hud::Scene s;
    s.params = {kro_hud::Param{.name = "p", .value = kro_hud::Value::scalar(0.25f), .range = {0, 1}},
                kro_hud::Param{.name = "f", .value = kro_hud::Value::flag(false)},
                kro_hud::Param{.name = "q", .value = kro_hud::Value::scalar(3.0f)}};
    d.set_scene("t", s);
    // With the values emptied, q can only read 3 if step_values fills in the scene's defaults.
    d.values = {};
    // Both sweeps start at time 10. The name q has no state and so keeps its default, while gone
    // matches no parameter and its state must survive the steps.
    d.value_states = {{"p", 10.0}, {"f", 10.0}, {"gone", 10.0}};
    // The sweep climbs across p's range in two time units and falls back in two more, replacing
    // the default of 0.25. The flag is true only above the midpoint, so of these five steps it is
    // set at t = 12 alone.
    const float phases[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        ed.step_values(10.0 + i);
        EXPECT_FLOAT_EQ(d.values.number("p"), phases[i]) << "t = " << 10 + i;
        EXPECT_EQ(d.values.find("f")->truth(), phases[i] > 0.5f);
        EXPECT_FLOAT_EQ(d.values.number("q"), 3.0f);
    }
    EXPECT_TRUE(d.value_states.contains("gone"));
}

}  // namespace
}  // namespace kro_studio
