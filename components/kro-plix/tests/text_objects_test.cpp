// Text objects: shared texts, replacement texts and their layout.

#include <gtest/gtest.h>

#include "kro_plix/frontend.hpp"

using namespace kro_plix;

namespace {

class FixedFont : public FontMetrics {
public:
    std::int32_t advance(std::uint16_t) const override { return 10; }
    std::int32_t kerning(std::uint16_t, std::uint16_t) const override { return 0; }
    std::int32_t line_height() const override { return 12; }
};

class FontDisc : public DiscResources {
public:
    FixedFont font_;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef&) override { return {}; }
    const FontMetrics* font(std::uint32_t id) const override { return id == 3 ? &font_ : nullptr; }
    bool model(const Chooser&) override { return false; }
};

std::vector<std::uint16_t> units(std::string_view s) { return {s.begin(), s.end()}; }

// String list 100 holds two strings (entries 0 and 1); a parent (object 0)
// and a text object (object 1) in one layer.
struct Texts {
    Vm vm;
    FrontEnd fe;
    Texts() {
        kro_formats::SdxIndex sdx;
        sdx.entries = {{{100, 1, 0, 0}}, {{101, 1, 0, 1}}};
        kro_formats::StsTable table;
        table.table = 1;
        table.strings = {{1, units("thirty characters of text here"), {}}, {2, units("two"), {}}};
        fe.text_state.emplace(sdx, table);
        ScreenLayer l;
        l.name_hash = 0x44;
        l.objects = {0, 1};
        fe.layers.push_back(l);
        LayerObject parent;
        parent.width = 200;
        fe.objects.push_back(parent);
        LayerObject text;
        text.kind = 3;
        text.id = 9;
        text.parent = 0;
        text.properties[188] = 100;
        text.properties[192] = 3;
        fe.objects.push_back(text);
    }
    std::uint32_t prop(std::uint16_t key) const { return fe.objects[1].property(key); }
};

}  // namespace

TEST(TextObjects, FormattingTakesAndGivesBackSharedTexts) {
    Texts t;
    t.fe.format_layer_texts(t.vm, 0);
    ASSERT_EQ(t.prop(196), 1u);
    EXPECT_EQ(t.fe.object_text(1), units("thirty characters of text here"));
    t.fe.format_text_object(t.vm, 1);  // the first text is released first
    EXPECT_EQ(t.fe.text_state->cache[0].uses, 1u);
    t.fe.objects[1].properties[232] = 1;  // the next string of the list
    t.fe.format_text_object(t.vm, 1);
    EXPECT_EQ(t.fe.object_text(1), units("two"));
    EXPECT_FALSE(t.fe.text_state->cache[0].text.has_value());
    t.fe.release_layer_texts(0);
    EXPECT_EQ(t.prop(196), 0u);
    EXPECT_FALSE(t.fe.object_text(1).has_value());

    // Unknown lists and indices past the table give no text.
    for (const auto& [list, index] : {std::pair{555u, 0u}, std::pair{101u, 5u}}) {
        t.fe.objects[1].properties[188] = list;
        t.fe.objects[1].properties[232] = index;
        t.fe.format_text_object(t.vm, 1);
        EXPECT_EQ(t.prop(196), 0u) << list;
    }
    t.fe.objects[1].properties[188] = 0;  // no list: never formatted
    t.fe.format_layer_texts(t.vm, 0);
    EXPECT_EQ(t.prop(196), 0u);
    // A replacement text wins, also without a text of its own.
    t.fe.text_overrides[{0x44, 9}] = u"pack";
    EXPECT_EQ(t.fe.object_text(1), units("pack"));
}

TEST(TextObjects, OwnTextIgnoresReplacements) {
    Texts t;
    EXPECT_FALSE(t.fe.own_object_text(1).has_value());  // key 196 is 0
    t.fe.format_text_object(t.vm, 1);
    t.fe.text_overrides[{0x44, 9}] = u"pack";
    EXPECT_EQ(t.fe.object_text(1), units("pack"));
    EXPECT_EQ(t.fe.own_object_text(1), units("thirty characters of text here"));
    EXPECT_FALSE(t.fe.own_object_text(0).has_value());
    EXPECT_FALSE(t.fe.own_object_text(7).has_value());  // no such object
    t.fe.objects[1].properties[196] = 40;                // past the table's end
    EXPECT_FALSE(t.fe.own_object_text(1).has_value());
    t.fe.objects[1].properties[196] = 1;
    t.fe.text_state.reset();
    EXPECT_FALSE(t.fe.own_object_text(1).has_value());
}

TEST(TextObjects, LaidOutWithinTheSizedAncestor) {
    Texts t;
    t.fe.format_text_object(t.vm, 1);
    const FixedFont font;
    EXPECT_EQ(t.fe.text_lines(1, font, {})->height, 12);  // no sized ancestor: 512
    t.fe.objects[0].flags = 0x1'0000;
    EXPECT_EQ(t.fe.text_lines(1, font, {})->height, 24);  // within 200
    EXPECT_FALSE(t.fe.text_lines(0, font, {}).has_value());

    // With the disc's font the laid-out size is kept in keys 212 and 214.
    t.fe.disc = std::make_shared<FontDisc>();
    t.fe.format_text_object(t.vm, 1);
    EXPECT_EQ(t.prop(212), 170u);  // "thirty characters" on the first line
    EXPECT_EQ(t.prop(214), 24u);
}
