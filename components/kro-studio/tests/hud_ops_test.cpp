// Element operations: delete, duplicate and the mirrored copy, grouping,
// moving and adding.
#include <gtest/gtest.h>

#include "kro_studio/hud_document.hpp"

namespace kro_studio {
namespace {

kro_hud::Element named(std::string name, kro_hud::Kind kind = kro_hud::Group{}) {
    kro_hud::Element e;
    e.name = std::move(name);
    e.kind = std::move(kind);
    return e;
}

// The elements go in after set_scene, since that call installs a scene of its own and would
// replace them.
HudDocument with(std::vector<kro_hud::Element> elements) {
    HudDocument d;
    d.pack_file = nullptr;
    d.set_scene("t", kro_hud::Scene{});
    d.scene.elements = std::move(elements);
    return d;
}

// Lists one level only: children do not appear, so the tests call it again on a group's own list.
std::string names(const std::vector<kro_hud::Element>& list) {
    std::string out;
    for (const auto& e : list) out += e.name + ";";
    return out;
}

TEST(SwapLeftRight, WholeTextLowerCaseOnly) {
    // Both words must be swapped in a single pass. Replacing left first would give "rightright",
    // and replacing right next would then give "leftleft".
    EXPECT_EQ(swap_left_right("leftright"), "rightleft");
    // There is no check for word boundaries, so a match inside a longer word is swapped too.
    EXPECT_EQ(swap_left_right("bright"), "bleft");
    EXPECT_EQ(swap_left_right("Left"), "Left");
    EXPECT_EQ(swap_left_right("power.left"), "power.right");
    // A control byte must come through untouched, which a swap using it as a temporary marker
    // would break.
    EXPECT_EQ(swap_left_right("a\x01"), "a\x01");
}

TEST(ElementOps, DeleteAndDuplicate) {
    kro_hud::Element group = named("G");
    group.children = {named("child")};
    HudDocument d = with({group, named("B"), named("C")});
    d.selection = kro_hud::ElementPath{0};
    d.duplicate_selected(false);
    EXPECT_EQ(names(d.scene.elements), "G;G copy;B;C;");
    // The selection moves to the copy, which sits directly after the original and brings its
    // children along.
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{1}));
    EXPECT_EQ(d.scene.elements[1].children.size(), 1u);
    d.selection = kro_hud::ElementPath{0};
    d.delete_selected();
    EXPECT_EQ(names(d.scene.elements), "G copy;B;C;");
    EXPECT_EQ(d.selection, std::nullopt);
    // A path past the end removes nothing, but the stale selection is still cleared.
    d.selection = kro_hud::ElementPath{9};
    d.delete_selected();
    EXPECT_EQ(d.selection, std::nullopt);
    EXPECT_EQ(d.scene.elements.size(), 3u);
}

TEST(ElementOps, MirroredCopy) {
    kro_hud::Element point = named("Tip");
    // Equal anchors pin the element to a point. Mirroring turns x = 0.1 into 1 - 0.1 = 0.9 and
    // negates the x offset, while y is left alone.
    point.anchors = {{0.1f, 0.1f}, {0.1f, 0.1f}};
    point.position = {20, 30};
    point.drivers = {kro_hud::Driver{"power.left", kro_hud::Property::X, {}}};
    point.show_if = "power.right";
    kro_hud::Element stretch = named("Bar");
    // A stretched element has its anchors reflected and exchanged: the new minimum is 1 - 0.7 =
    // 0.3 and the new maximum 1 - 0.2 = 0.8. Its x position and size are side margins, so 5 and 15
    // trade places instead of changing sign.
    stretch.anchors = {{0.2f, 0.0f}, {0.7f, 1.0f}};
    stretch.position = {5, 1};
    stretch.size = {15, 2};
    kro_hud::Image img;
    // Only the value name within braces is swapped. The folder and the ending are part of a file
    // name, and swapping them would point at another texture.
    img.texture = "left/{team.left}_{x}left";
    kro_hud::Element pic = named("Pic", img);
    stretch.children = {pic};
    HudDocument d = with({point, stretch});
    d.selection = kro_hud::ElementPath{0};
    d.duplicate_selected(true);
    // This reference points into the element vector, so it must be read before the next duplicate
    // inserts there and may move the elements.
    const kro_hud::Element& m = d.scene.elements[1];
    EXPECT_EQ(m.name, "Tip (mirrored)");
    EXPECT_FLOAT_EQ(m.anchors.min[0], 0.9f);
    EXPECT_FLOAT_EQ(m.anchors.max[0], 0.9f);
    EXPECT_EQ(m.anchors.min[1], 0.1f);
    EXPECT_EQ(m.position, (kro_hud::Pair{-20, 30}));
    EXPECT_EQ(m.alignment, (kro_hud::Pair{1, 0}));
    EXPECT_EQ(m.scale, (kro_hud::Pair{-1, 1}));
    EXPECT_EQ(m.drivers[0].value, "power.right");
    EXPECT_EQ(m.show_if, "power.left");

    // The first copy was inserted at index 1, which pushed the stretched element from 1 to 2; its
    // own copy lands at 3.
    d.selection = kro_hud::ElementPath{2};
    d.duplicate_selected(true);
    const kro_hud::Element& s = d.scene.elements[3];
    EXPECT_FLOAT_EQ(s.anchors.min[0], 0.3f);
    EXPECT_FLOAT_EQ(s.anchors.max[0], 0.8f);
    EXPECT_EQ(s.position, (kro_hud::Pair{15, 1}));
    EXPECT_EQ(s.size, (kro_hud::Pair{5, 2}));
    EXPECT_EQ(s.scale[0], -1.0f);
    EXPECT_EQ(std::get<kro_hud::Image>(s.children[0].kind).texture, "left/{team.right}_{x}left");
    EXPECT_EQ(s.children[0].name, "Pic");
}

TEST(ElementOps, GroupingMovingAndAdding) {
    kro_hud::Element group = named("G");
    group.children = {named("g0")};
    kro_hud::Image img;
    HudDocument d = with({named("pic", img), group, named("X", img)});
    d.selection = kro_hud::ElementPath{0};
    d.move_into_group_above();
    EXPECT_EQ(d.status, "Only a group just above takes an element in");
    // Cleared so that the next check cannot pass on the message left by the first attempt.
    d.status.clear();
    d.selection = kro_hud::ElementPath{1};
    d.move_into_group_above();
    EXPECT_EQ(d.status, "Only a group just above takes an element in") << "a non-group just above";
    d.selection = kro_hud::ElementPath{2};
    d.move_into_group_above();
    EXPECT_EQ(names(d.scene.elements), "pic;G;");
    EXPECT_EQ(names(d.scene.elements[1].children), "g0;X;");
    // X joins at the end of the group and the selection follows it. Moving out places it right
    // after the group it left.
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{1, 1}));
    d.move_out_of_group();
    EXPECT_EQ(names(d.scene.elements), "pic;G;X;");
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{2}));
    d.move_out_of_group();
    EXPECT_EQ(names(d.scene.elements), "pic;G;X;") << "a top-level element stays";
    d.move_among_siblings(+1);
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{2}));
    d.move_among_siblings(-1);
    EXPECT_EQ(names(d.scene.elements), "pic;X;G;");
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{1}));

    // The selected X is an image and cannot hold children, so the new element becomes its next
    // sibling. Elements made by named are groups by default, which is why the following one goes
    // inside.
    d.add_element(named("after image"));
    EXPECT_EQ(names(d.scene.elements), "pic;X;after image;G;");
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{2}));
    d.add_element(named("into group"));
    EXPECT_EQ(names(d.scene.elements[2].children), "into group;");
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{2, 0}));
    // Without a selection the element is appended at the top level, here at index 4 after the four
    // already there.
    d.selection.reset();
    d.add_element(named("top"));
    EXPECT_EQ(d.scene.elements.back().name, "top");
    EXPECT_EQ(d.selection, (kro_hud::ElementPath{4}));
}

}  // namespace
}  // namespace kro_studio
