// Text layout with a font of fixed advances.

#include <gtest/gtest.h>

#include "kro_plix/text.hpp"

using namespace kro_plix;
using namespace std::literals;

namespace {

// Every character 10 wide, the space ('s') 5, lines 12 high; "ab" kerns by -2.
class FixedFont : public FontMetrics {
public:
    std::int32_t advance(std::uint16_t code) const override { return code == 's' ? 5 : 10; }
    std::int32_t kerning(std::uint16_t code, std::uint16_t previous) const override {
        return previous == 'a' && code == 'b' ? -2 : 0;
    }
    std::int32_t line_height() const override { return 12; }
};

std::vector<std::uint16_t> units(std::u16string_view s) { return {s.begin(), s.end()}; }

TextLayout lay(std::u16string_view text, std::uint16_t wrap = 512, std::uint32_t flags = 0,
               const PictureSize& pictures = {}) {
    TextLayoutOptions o;
    o.wrap_right = wrap;
    o.flags = flags;
    o.tab_stops = {25, 60, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const FixedFont font;
    return layout_text(units(text), font, pictures, o);
}

TextSegment seg(float x, float y, std::uint16_t first, std::uint16_t count) {
    TextSegment s;
    s.x = x, s.y = y, s.first = first, s.count = count;
    return s;
}

}  // namespace

TEST(TextLayout, EmptyTextIsOneEmptyLine) {
    const TextLayout l = lay(u"");
    EXPECT_EQ(l.segments, (std::vector<TextSegment>{seg(0, 0, 0, 0)}));
    EXPECT_EQ(l.width, 0);
    EXPECT_EQ(l.height, 12);
}

TEST(TextLayout, WrappingAtSpacesAndInsideWords) {
    // a, space, b wrapped after the a: the space is on neither line.
    const TextLayout l = lay(u"a b", 18);
    EXPECT_EQ(l.segments, (std::vector<TextSegment>{seg(0, 0, 0, 1), seg(0, 12, 2, 1)}));
    EXPECT_EQ(l.height, 24);
    // A word longer than the line breaks before the first character that does not fit.
    const TextLayout w = lay(u"xxxxx", 35);
    EXPECT_EQ(w.segments, (std::vector<TextSegment>{seg(0, 0, 0, 3), seg(0, 12, 3, 2)}));
    EXPECT_EQ(w.width, 30);
    EXPECT_EQ(lay(u"ab").width, 18);  // kerning
}

TEST(TextLayout, AlignmentTabsAndNewlines) {
    EXPECT_EQ(lay(u"xx", 100, 2).segments[0].x, 40.0f);
    EXPECT_EQ(lay(u"xxx", 100, 2).segments[0].x, 35.0f);  // half of 70
    EXPECT_EQ(lay(u"xx", 100, 6).segments[0].x, 80.0f);   // right wins over centre
    EXPECT_EQ(lay(u"xxxxxxxxx", 91, 2).segments[0].x, 0.0f);  // as full as a line gets

    // A centred newline starts a new centred segment; a left one does not.
    const TextLayout c = lay(u"x\nxx", 100, 2);
    EXPECT_EQ(c.segments, (std::vector<TextSegment>{seg(45, 0, 0, 1), seg(40, 12, 2, 2)}));
    const TextLayout left = lay(u"xxx\nx");
    EXPECT_EQ(left.segments, (std::vector<TextSegment>{seg(0, 0, 0, 5)}));
    EXPECT_EQ(left.width, 30);
    EXPECT_EQ(left.height, 24);

    // Tabs go to the next stop, or stay where they are past the last one.
    const TextLayout t = lay(u"x\tx\tx\tx");
    ASSERT_EQ(t.segments.size(), 4u);
    EXPECT_EQ(t.segments[1].x, 25.0f);
    EXPECT_EQ(t.segments[2].x, 60.0f);
    EXPECT_EQ(t.segments[3].x, 70.0f);
    EXPECT_EQ(t.segments[3].first, 6);
}

TEST(TextLayout, ColourAndPictureRuns) {
    // A colour at the start colours the segment; one inside splits it.
    const std::u16string text = u"\x08\xFF\x00\x00\xFFxx\x08\x00\xFF\x00\xFFyy"s;
    const TextLayout l = lay(text);
    ASSERT_EQ(l.segments.size(), 2u);
    EXPECT_EQ(l.segments[0].first, 5);
    EXPECT_EQ(l.segments[0].count, 2);
    EXPECT_EQ(l.segments[0].colour, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(l.segments[1].first, 12);
    EXPECT_EQ(l.segments[1].count, 2);
    EXPECT_EQ(l.segments[1].x, 20.0f);
    EXPECT_EQ(l.segments[1].colour, (std::array<float, 4>{0, 1, 0, 1}));

    // A picture of id 0x00010002 and width 16 inside the text; one without a size adds nothing.
    const PictureSize sizes = [](std::uint32_t id) -> std::optional<std::pair<std::uint16_t, std::uint16_t>> {
        if (id == 0x0001'0002) return std::pair<std::uint16_t, std::uint16_t>{16, 8};
        return std::nullopt;
    };
    const TextLayout p = lay(u"x\x0B\x01\x02x\x0B\x00\x09x"sv, 512, 0, sizes);
    ASSERT_EQ(p.pictures.size(), 1u);
    EXPECT_EQ(p.pictures[0], (TextPicture{0x0001'0002, 10, 0}));
    ASSERT_EQ(p.segments.size(), 2u);
    EXPECT_EQ(p.segments[0].count, 1);
    EXPECT_EQ(p.segments[1].x, 26.0f);
    EXPECT_EQ(p.segments[1].first, 4);
    EXPECT_EQ(p.segments[1].count, 5);  // the unsized picture's units stay inside
    EXPECT_EQ(p.width, 46);

    // Past sixteen runs a colour records nothing but still colours later segments.
    std::u16string many;
    for (int k = 0; k < 17; ++k) many += u"x\x08\x01\x02\x03\x04";
    many += u"\nx";
    const TextLayout m = lay(many, 512, 2);
    EXPECT_EQ(m.segments.size(), 17u + 1u);
    EXPECT_EQ(m.segments.back().first, many.size() - 1);
    EXPECT_EQ(m.segments.back().has_colour, 1u);
}
