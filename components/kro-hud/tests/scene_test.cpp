/*
 * Describes the scene reader from the outside: which texts it accepts, which defaults it fills in,
 * and the exact message and position it gives when it refuses. Most tests pass a short RON text
 * through `parse_error` or `one_element`, which wrap `Scene::parse`, and compare the message or
 * the resulting element. The built-in scenes are then read whole and held to fixed counts. The
 * last test covers the archive path of a HUD texture and the colour stored in its bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"

namespace kro_hud {
namespace {

constexpr std::string_view UNWRAP = "#![enable(unwrap_variant_newtypes)]\n";

// Gives the reader's message, or `(read)` when the text was accepted. Messages begin with a
// position, so the marker can't be mistaken for one, and a single comparison covers both outcomes.
std::string parse_error(std::string_view text) {
    auto s = Scene::parse(text);
    return s ? std::string("(read)") : s.error();
}

// Wraps the body in a scene with the extension on and returns its first element. A failed read is
// recorded with `EXPECT`, because gtest's `ASSERT` can't be used in a function that returns a
// value; the default element returned then lets the caller carry on.
Element one_element(std::string_view body) {
    auto s = Scene::parse(std::string(UNWRAP) + "(elements: [" + std::string(body) + "])");
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s && !s->elements.empty() ? s->elements[0] : Element{};
}

TEST(SceneParse, EveryMessageOfTheReader) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Positions count from 1. A message carries either one point or a span whose end is one past
    // the last character: `Driver` fills columns 11 to 16 and is reported as 1:11-1:17. A missing
    // field or array entry is reported at the closing parenthesis, where its absence becomes
    // known, and a duplicate at the second name. A tuple that is too long fails as a missing `)`,
    // at the first surplus value.
    const Case cases[] = {
        {"(scale: ", "1:9: Unexpected end of RON"},
        {"", "1:1: Expected opening `(` for struct `Scene`"},
        {"(params: [Driver()])", "1:11-1:17: Expected struct `Param` but found `Driver`"},
        {"(params: [(value: Scalar 1.0)])", "1:26: Expected opening `(`"},
        {"(design: (1.0, 2.0, 3.0))", "1:21: Expected closing `)`"},
        {"(params: ())", "1:10: Expected opening `[`"},
        {"(params: [(name: \"a\") (name: \"b\")])", "1:23: Expected comma"},
        {"(design (1.0, 2.0))", "1:9: Expected colon"},
        {"(scale: 5)", "1:9: Expected identifier"},
        {"(design: (\"a\", 1.0))", "1:11: Expected float"},
        {"(params: [(name: 5)])", "1:18: Expected string"},
        {"(elements: [(hidden: 1)])", "1:22: Expected boolean"},
        {"(elements: [(layer: -1)])", "1:21-1:23: Integer is out of bounds"},
        {"(design: (1.0))", "1:14-1:15: Expected an array of length 2 but found one element instead"},
        {"(elements: [(layer: 1, layer: 2)])", "1:24-1:29: Unexpected duplicate field named `layer` in `Element`"},
        {"(elements: [(anchors: (min: (0.0, 0.0)))])", "1:39-1:40: Unexpected missing field named `max` in `Anchors`"},
        {"(scale: Opacity)",
         "1:9-1:16: Unexpected variant named `Opacity` in enum `ScaleRule`, expected one of `ShortestSide`, "
         "`LongestSide`, `Width`, `Height`, `Fit`, `Fill`, or `Stretch` instead"},
        {"() ()", "1:4: Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// A number that places, sizes or colours what is drawn must be finite: NaN,
// inf and a literal past the f32 range fail the read over that number,
// wherever it stands; a param's value (a Scalar, a Colour) reads as written.
TEST(SceneParse, NonFiniteNumbersThatPlaceOrColourAreRefused) {
    struct Case {
        std::string_view field;
        std::string element;  // an element's fields, the number as {}
    };
    // `field` is the name the message must give, which is the innermost one: `min` rather than
    // `anchors`, `keys` rather than `drivers`. The element texts are format strings, so `{}` must
    // stand in each exactly once and no other brace may appear.
    const Case cases[] = {
        {"position", "position: ({}, 0.0)"},
        {"size", "size: (1.0, {})"},
        {"alignment", "alignment: ({}, 0.0)"},
        {"pivot", "pivot: (0.0, {})"},
        {"scale", "scale: ({}, 1.0)"},
        {"colour", "colour: (1.0, 1.0, {}, 1.0)"},
        {"opacity", "opacity: {}"},
        {"min", "anchors: (min: ({}, 0.0), max: (1.0, 1.0))"},
        {"max", "anchors: (min: (0.0, 0.0), max: (1.0, {}))"},
        {"step", "repeat: (count: \"n\", step: ({}, 0.0))"},
        {"keys", "drivers: [(value: \"v\", keys: [(0.0, 0.0), ({}, 1.0)])]"},
        {"keys", "drivers: [(value: \"v\", keys: [(0.0, {})])]"},
        {"fill", "kind: Image(texture: \"t\", fill: {})"},
        {"uv", "kind: Image(texture: \"t\", uv: (0.0, 0.0, {}, 1.0))"},
        {"glyph", "kind: Number(value: \"v\", glyph: ({}, 1.0))"},
        {"step", "kind: Number(value: \"v\", step: {})"},
        {"justify", "kind: Number(value: \"v\", justify: {})"},
    };
    for (const Case& c : cases) {
        for (std::string_view number : {"NaN", "inf", "-inf", "1e39", "-3.5e38"}) {
            // The inner pattern is chosen at run time, which fmt accepts only through
            // `fmt::runtime`. The filled-in element then goes into the scene text.
            const std::string text = fmt::format("{}(elements: [({})])", UNWRAP,
                                                 fmt::format(fmt::runtime(c.element), number));
            const std::string error = parse_error(text);
            // A literal such as 1e39 overflows to infinity while being read, so it shares the
            // message of `inf`. The sign is dropped: `-inf` and -3.5e38 are reported as `inf` too.
            const std::string reading = number == "NaN" ? "NaN" : "inf (a number past 3.4028235e38 in size reads as inf)";
            EXPECT_TRUE(error.ends_with(fmt::format(": `{}` takes finite numbers, not {}", c.field, reading)))
                << text << "\n" << error;
            // The position is the number's own.
            const std::size_t at = text.find(number) - UNWRAP.size() + 1;
            EXPECT_TRUE(error.starts_with(fmt::format("2:{}-", at))) << text << "\n" << error;
        }
        // The largest finite numbers read.
        const std::string text = fmt::format("{}(elements: [({})])", UNWRAP,
                                             fmt::format(fmt::runtime(c.element), "-3.4028235e38"));
        // Only finiteness is tested: the lowest finite float passes in each field, even as an
        // opacity or a colour channel.
        EXPECT_EQ(parse_error(text), "(read)") << text;
    }
    EXPECT_EQ(parse_error("(design: (640.0, NaN))"), "1:18-1:21: `design` takes finite numbers, not NaN");
    EXPECT_EQ(parse_error(std::string(UNWRAP) + "(params: [(name: \"c\", value: Colour(1.0, inf, 1.0, 1.0))])"), "(read)");
    // The `range` of a param isn't held to the finite rule either. The value is checked with
    // `isnan`, as a comparison with NaN would fail.
    auto scalar = Scene::parse(std::string(UNWRAP) + "(params: [(name: \"s\", value: Scalar(NaN), range: (0.0, inf))])");
    ASSERT_TRUE(scalar) << scalar.error();
    EXPECT_TRUE(std::isnan(scalar->params[0].value.number()));
}

TEST(SceneParse, EmptyTextsTakeTheDefaults) {
    // The second text ends its lines with CRLF, which the reader must take just like LF.
    for (std::string_view text : {std::string_view("()"), std::string_view("#![enable(unwrap_variant_newtypes)]\r\n()\r\n")}) {
        auto s = Scene::parse(text);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(*s, Scene{});
    }
    const Element e = one_element("()");
    EXPECT_EQ(e, Element{});
    // These are the values an omitted field stands for. Since the writer leaves some fields out at
    // their defaults, changing one also changes what existing scene texts mean.
    EXPECT_EQ(e.name, "Element");
    EXPECT_EQ(e.layer, 52u);
    EXPECT_EQ(e.size, (Pair{100.0f, 100.0f}));
    EXPECT_EQ(e.pivot, (Pair{0.5f, 0.5f}));
    EXPECT_TRUE(std::holds_alternative<Group>(e.kind));
}

TEST(SceneParse, UnknownFieldsAreSkippedAndRecordsMayComeNamed) {
    // The value of an unknown field still has to be well-formed enough to step over, here an
    // option holding a record with a list and a map. `layer` before it is kept.
    EXPECT_EQ(one_element("(layer: 3, wobble: Some((a: [1, 2], b: {\"x\": 1})))").layer, 3u);
    // `layer` takes the full unsigned 32-bit range; one more is refused rather than wrapped to 0.
    EXPECT_EQ(one_element("(layer: 4294967295)").layer, 4294967295u);
    EXPECT_EQ(parse_error("(elements: [(layer: 4294967296)])"), "1:21-1:31: Integer is out of bounds");
    // A record may be written bare or with its type name in front. Both forms give the default
    // driver, whose two keys have output 0, so it samples to 0 at any input between them.
    const Element e = one_element("(drivers: [(), Driver()])");
    ASSERT_EQ(e.drivers.size(), 2u);
    for (const Driver& d : e.drivers) {
        EXPECT_EQ(d.property, Property::X);
        EXPECT_EQ(d.keys, (std::vector<Pair>{{0.0f, 0.0f}, {1.0f, 0.0f}}));
        EXPECT_EQ(d.sample(0.7f), 0.0f);
    }
    // Unlike an element, `Anchors` has no defaults for its fields. With both absent, `min` is the
    // one reported.
    EXPECT_EQ(parse_error("(elements: [(anchors: ())])"), "1:24-1:25: Unexpected missing field named `min` in `Anchors`");
    // Fixed-length values such as `uv` are tuples in parentheses; square brackets are kept for
    // lists.
    EXPECT_EQ(parse_error(std::string(UNWRAP) + "(elements: [(kind: Image(uv: [0.0, 0.0, 1.0, 1.0]))])"),
              "2:30: Expected opening `(`");
    EXPECT_EQ(parse_error("(params: [(value: None)])"),
              "1:19-1:23: Unexpected variant named `None` in enum `Value`, expected one of `Scalar`, `Flag`, "
              "`Colour`, or `Text` instead");
    EXPECT_EQ(parse_error("(elements: [(drivers: [(property: Spin)])])"),
              "1:35-1:39: Unexpected variant named `Spin` in enum `Property`, expected one of `X`, `Y`, `Width`, "
              "`Height`, `AnchorX`, `AnchorY`, `Scale`, `ScaleX`, `ScaleY`, `Opacity`, or `Fill` instead");
    // Comments may follow the closing parenthesis, though any other text there is an error.
    EXPECT_EQ(parse_error("() // done\n/* and */"), "(read)");
}

TEST(SceneParse, PayloadsFollowTheUnwrapExtension) {
    // With the extension a variant's payload drops its own pair of parentheses; without it both
    // pairs are needed. Each spelling is refused under the other setting, so a text can't be moved
    // between the two by changing its first line alone.
    const std::string unwrapped = "(params: [(value: Colour(0.5, 0.25, 1.0, 1.0))])";
    const std::string full = "(params: [(value: Colour((0.5, 0.25, 1.0, 1.0)))])";
    auto a = Scene::parse(std::string(UNWRAP) + unwrapped);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->params[0].value, Value::colour({0.5f, 0.25f, 1.0f, 1.0f}));
    EXPECT_NE(parse_error(unwrapped), "(read)");
    auto b = Scene::parse(full);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->params, a->params);
    EXPECT_NE(parse_error(std::string(UNWRAP) + full), "(read)");

    // An image's fields inside the variant, or a record of its own without the extension.
    const Element image = one_element("(kind: Image(texture: \"topbar\", fill: 0.5, crop: false, fill_from: Bottom))");
    const auto* img = std::get_if<Image>(&image.kind);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->texture, "topbar");
    EXPECT_EQ(img->fill, 0.5f);
    EXPECT_FALSE(img->crop);
    EXPECT_EQ(img->fill_from, Edge::Bottom);
    // Without the extension the payload is a whole record, here with its optional type name, hence
    // `Image` twice.
    auto plain = Scene::parse("(elements: [(kind: Image(Image(texture: \"topbar\")))])");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(std::get<Image>(plain->elements[0].kind).texture, "topbar");
    // Duplicates are caught among the fields inside a variant too, and named after the payload
    // type.
    EXPECT_EQ(parse_error(std::string(UNWRAP) + "(elements: [(kind: Image(fill: 1.0, fill: 0.0))])"),
              "2:37-2:41: Unexpected duplicate field named `fill` in `Image`");
    EXPECT_EQ(parse_error(std::string(UNWRAP) + "(params: [(hint: TeamColour(\"team.left\"), value: Text(\"x\"))])"),
              "(read)");
}

TEST(SceneParse, NestingPastTheBudgetFails) {
    std::string deep;
    // Each round opens a record and a list inside it, so 100 rounds go far past the limit. The
    // second loop closes them all, which leaves the depth as the only thing wrong with the text.
    for (int i = 0; i < 100; ++i) deep += "(children: [";
    for (int i = 0; i < 100; ++i) deep += "])";
    const std::string err = parse_error("(elements: [" + deep + "])");
    EXPECT_NE(err.find("Exceeded recursion limit"), std::string::npos) << err;
}

TEST(BuiltinScenes, TextsAndTheirCounts) {
    // Counts elements at all depths: each adds 1 plus its descendants. A lambda can't refer to
    // itself by name in its own initialiser, so it is passed in as `self`.
    auto count = [](const std::vector<Element>& list, auto&& self) -> std::size_t {
        std::size_t n = 0;
        for (const Element& e : list) n += 1 + self(e.children, self);
        return n;
    };
    auto match = Scene::parse(*scene_text("match"));
    ASSERT_TRUE(match) << match.error();
    EXPECT_EQ(match->design, (Pair{640.0f, 480.0f}));
    EXPECT_EQ(match->scale, ScaleRule::ShortestSide);
    // These totals are tied to the built-in texts and must be updated whenever a param or element
    // is added there. `match` has 3 elements at the top and 31 in all.
    EXPECT_EQ(match->params.size(), 24u);
    EXPECT_EQ(match->elements.size(), 3u);
    EXPECT_EQ(count(match->elements, count), 31u);
    auto challenge = Scene::parse(*scene_text("challenge"));
    ASSERT_TRUE(challenge) << challenge.error();
    EXPECT_EQ(challenge->params.size(), 16u);
    EXPECT_EQ(count(challenge->elements, count), 3u);
    // The size is in bytes and includes the carriage returns, so saving the text with other line
    // ends breaks it.
    EXPECT_EQ(scene_text("challenge")->size(), 5118u);
    // Names are matched exactly, with case and without a file extension.
    for (std::string_view name : {"Match", "match.ron", ""}) EXPECT_FALSE(scene_text(name)) << name;
    for (std::string_view text : {*scene_text("match"), *scene_text("challenge")}) {
        EXPECT_TRUE(text.starts_with("#![enable(unwrap_variant_newtypes)]\r\n"));
        EXPECT_TRUE(text.ends_with(")\r\n"));
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Looks at each line feed on its own, since a single bare one in the middle would slip
            // past the checks on the start and end.
            if (text[i] == '\n') ASSERT_EQ(text[i - 1], '\r') << i;
        }
    }
    const ParamValues values(*match);
    // `England` comes from the scene's own declared value of `team.left`; nothing has been set on
    // the table.
    EXPECT_EQ(values.expand("teams/{team.left}/KRO_GUI_GlimletBar"), "teams/England/KRO_GUI_GlimletBar");
    // Finds the param by its place in the list, so reordering the params in the scene text breaks
    // this line.
    EXPECT_EQ(match->params[7].hint, (Hint{Hint::Kind::TeamColour, "team.left"}));
}

TEST(HudTextures, ArchivePathsAndColours) {
    // A bare name goes under `root/HUD/`. Any slash, even a leading one, makes the name a path of
    // its own that only gains the extension.
    EXPECT_EQ(hud_fsh_path("topbar_white_alpha"), "root/HUD/topbar_white_alpha.fsh");
    EXPECT_EQ(hud_fsh_path("teams/England/KRO_GUI_GlimletBar"), "teams/England/KRO_GUI_GlimletBar.fsh");
    EXPECT_EQ(hud_fsh_path("/x"), "/x.fsh");
    // 383 bytes is the shortest input that holds the colour at index 0, whose three channels sit
    // at 380 to 382. Each is divided by 255, so 51 gives 0.2. With one byte fewer the last channel
    // is gone and no colour is returned.
    std::vector<std::uint8_t> bytes(383, 0);
    bytes[380] = 255;
    bytes[381] = 51;
    bytes[382] = 0;
    EXPECT_EQ(fsh_colour(bytes, 0), (std::array<float, 3>{1.0f, 0.2f, 0.0f}));
    EXPECT_FALSE(fsh_colour(std::span(bytes).first(382), 0));
    EXPECT_FALSE(fsh_colour(bytes, 1));
    // An index whose offset wraps in 32 bits must not land inside the bytes.
    EXPECT_FALSE(fsh_colour(bytes, 134217716u)) << "offset computed in 64 bits";
}

}  // namespace
}  // namespace kro_hud
