/*
 * Tests how a pack's material shaders are chosen and checked. Glob patterns decide which list
 * entry claims a texture or source file, a text scan looks for the fragment entry point, and a
 * trial compile on the shared GPU turns compiler errors into messages that count lines from the
 * start of the pack's own text.
 */
#include "kro_render/custom.hpp"

#include <string>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"

namespace {

using namespace kro_render;

// Matching ignores case and covers the whole text. `?` takes one character, not one byte, so the
// two-byte é fits `a?c`. `*a*a` fails on `aaaab` because the last `a` must end the text, however
// the stars stretch.
TEST(Custom, GlobTable) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"grass*", "GRASS_01", true},     {"grass*", "Grass", true},      {"grass*", "gras", false},
        {"*", "", true},                  {"a*b", "abc", false},          {"a*b", "axxb", true},
        {"a?c", "abc", true},             {"a?c", "a\xc3\xa9" "c", true}, {"a?c", "ac", false},
        {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9", true},                  {"*.fsh", "tex/Pitch.FSH", true},
        {"\xd0\x94*", "\xd0\xb4\xd0\xbe\xd0\xbc", true},                   {"", "", true},
        {"", "a", false},                 {"a**", "a", true},             {"*a*a", "aaaab", false},
        // Full lower-casing of each character: Greek capitals match, a final
        // sigma stays its own letter, a dotted capital I is two characters.
        {"ΧΟΡΤΟΣ*", "χορτοσ_01", true},   {"*ς", "ΧΟΡΤΟΣ", false},        {"*σ", "ΧΟΡΤΟΣ", true},
        {"i?", "İ", true},                {"?", "İ", false},              {"ǅ*", "ǆungla", true},
    };
    for (const Case& c : cases) EXPECT_EQ(custom::glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

// The result counts from 1, so that 0 can mean no claim. The first match wins: `Water_1` also fits
// the `*` of entry 3 but gets 1.
TEST(Custom, MaterialForTakesTheFirstClaim) {
    std::vector<PackMaterialShader> list(3);
    list[0].texture_patterns = {"water*"};
    list[1].source_patterns = {"stadium/*/gfx/*.fsh"};
    list[2].texture_patterns = {"*"};
    EXPECT_EQ(custom::material_for(list, "Water_1", std::nullopt), 1);
    // Backslashes in the source path match the slashes of the pattern.
    EXPECT_EQ(custom::material_for(list, "stands", "stadium\\demo\\gfx\\stands.fsh"), 2);
    EXPECT_EQ(custom::material_for(list, "stands", std::nullopt), 3);
    list.pop_back();
    EXPECT_EQ(custom::material_for(list, "stands", "teams/one.fsh"), 0);
    EXPECT_EQ(custom::material_for({}, "water", std::nullopt), 0);
}

TEST(Custom, FragmentEntryScan) {
    EXPECT_TRUE(custom::has_fragment_main("@fragment fn fs_main() {}"));
    EXPECT_TRUE(custom::has_fragment_main("@fragment\n// note\n@must_use /* x */ fn  fs_main(@builtin(position) p: vec4<f32>) {}"));
    EXPECT_FALSE(custom::has_fragment_main("@vertex fn fs_main() {}"));
    // The attribute and the name must belong to one function: here the first pair is commented out
    // and the real `@fragment` marks `other`.
    EXPECT_FALSE(custom::has_fragment_main("// @fragment fn fs_main\n@fragment fn other() {}"));
    EXPECT_FALSE(custom::has_fragment_main("/* @fragment /* nested */ fn fs_main */ fn fs_main() {}"));
    EXPECT_FALSE(custom::has_fragment_main(""));
}

TEST(Custom, CheckMessagesCountThePackLines) {
    KRO_REQUIRE_GPU(gpu);
    // `VsOut`, `FsOut`, `shade` and `material_texel` are not declared here, so the check has to
    // supply them.
    const std::string good =
        "@fragment\nfn fs_main(in: VsOut, @builtin(front_facing) front: bool) -> FsOut {\n"
        "    return shade(in, front, material_texel(in.uv));\n}\n";
    EXPECT_TRUE(custom::check_lighting_shader(gpu, good).has_value());

    // The unknown name is on the pack's third line; whatever is put ahead of the pack must not be
    // counted.
    const std::string bad_third = "@fragment\nfn fs_main(in: VsOut) -> FsOut {\n    return no_such_thing;\n}\n";
    const auto third = custom::check_lighting_shader(gpu, bad_third);
    ASSERT_FALSE(third.has_value());
    EXPECT_TRUE(third.error().starts_with("line 3:")) << third.error();

    EXPECT_EQ(custom::check_lighting_shader(gpu, "").error(), "no `@fragment fn fs_main`");
    EXPECT_EQ(custom::check_lighting_shader(gpu, "@fragment fn other() -> FsOut { return FsOut(); }\n").error(),
              "no `@fragment fn fs_main`");

    const auto engine = custom::check_shader(gpu, "const a: u32 = 1u;\r\nconst b: u32 = 1.5;\r\n", "");
    ASSERT_FALSE(engine.has_value());
    EXPECT_TRUE(engine.error().starts_with("(the engine's interface, line 2) ")) << engine.error();
    // The checks leave no fault behind on the device.
    EXPECT_FALSE(gpu.fault().has_value()) << gpu.fault().value_or("");
}

}  // namespace
