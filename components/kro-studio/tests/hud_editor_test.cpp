#include <gtest/gtest.h>

#include "kro_studio/hud_editor.hpp"

namespace kro_studio {
namespace {

TEST(HudEditor, NudgesTheSelectionUnlessLocked) {
    HudEditor ed("match");
    HudDocument& d = ed.document();
    d.pack_file = nullptr;
    kro_hud::Element wide;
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

}  // namespace
}  // namespace kro_studio
