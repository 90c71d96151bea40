#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "kro_studio/hud_panels.hpp"
#include "kro_studio/hud_values.hpp"
#include "kro_studio/panels.hpp"
#include "kro_style/host.hpp"

namespace kro_studio {
namespace {

namespace fs = std::filesystem;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr double P30D = 1073741824.0;
constexpr float P30 = 1073741824.0f, P31 = 2147483648.0f, BELOW_P30 = 1073741760.0f;

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(NumberWidgets, BoundsASliderCannotTakeAreBroughtInOrRefused) {
    struct Case {
        float lo, hi;
        std::optional<std::pair<float, float>> slider;
        bool whole;
    };
    const Case cases[] = {
        {0, 1, {{0, 1}}, true},
        {0, 1.2e9f, {{0, 1.2e9f}}, false},  // past half the int range: a float slider
        {0, 2e9f, {{0, 2e9f}}, false},
        {-1e30f, 1e30f, {{-1e30f, 1e30f}}, false},
        {0, INF, {{0, FLT_MAX / 2}}, false},
        {-INF, 0, {{-FLT_MAX / 2, 0}}, false},
        {-FLT_MAX, FLT_MAX, {{-FLT_MAX / 2, FLT_MAX / 2}}, false},
        {NaN, 1, std::nullopt, false},
        {NaN, INF, std::nullopt, false},
        {0, NaN, std::nullopt, false},
        {1, 1, std::nullopt, false},
        {5, -5, std::nullopt, false},
        {INF, INF, std::nullopt, false},
        {0.5f, 20, {{0.5f, 20}}, false},
        // About half the int range, where the toolkit's whole-number slider
        // stops: 2^30 - 1 and 2^30 + 1 are 2^30 as floats.
        {0, P30, {{0, P30}}, false},
        {0, static_cast<float>(P30D - 1), {{0, P30}}, false},
        {0, static_cast<float>(P30D + 1), {{0, P30}}, false},
        {0, P31, {{0, P31}}, false},
        {0, BELOW_P30, {{0, BELOW_P30}}, true},  // the largest float below 2^30
        {-P30, 0, {{-P30, 0}}, true},            // INT_MIN / 2 itself
        {static_cast<float>(-P30D - 1), 0, {{-P30, 0}}, true},
        {static_cast<float>(-P30D + 1), 0, {{-P30, 0}}, true},
        {-P31, 0, {{-P31, 0}}, false},
        {-P30, P30, {{-P30, P30}}, false},
        {-P31, P31, {{-P31, P31}}, false},
        {-BELOW_P30, BELOW_P30, {{-BELOW_P30, BELOW_P30}}, true},
        {-P30 - 128, 0, {{-P30 - 128, 0}}, false},  // the next float below -2^30
    };
    for (const Case& c : cases) {
        const auto b = slider_bounds(c.lo, c.hi);
        ASSERT_EQ(b.has_value(), c.slider.has_value()) << c.lo << " " << c.hi;
        if (b) {
            EXPECT_EQ(b->lo, c.slider->first) << c.lo << " " << c.hi;
            EXPECT_EQ(b->hi, c.slider->second) << c.lo << " " << c.hi;
        }
        const auto w = whole_slider_bounds(c.lo, c.hi);
        EXPECT_EQ(w.has_value(), c.whole) << c.lo << " " << c.hi;
        // What the toolkit's whole-number slider asserts on.
        if (w) EXPECT_TRUE((*w)[0] >= INT_MIN / 2 && (*w)[1] <= INT_MAX / 2) << c.lo << " " << c.hi;
    }
}

TEST(NumberWidgets, AValueOutsideTheBoundsShowsAsRead) {
    struct Case {
        float v;
        SliderBounds b;
        const char* format;
        std::string shown;
    };
    const Case cases[] = {
        {1e30f, {0, 1e30f}, "%.6g", "%.6g"},  // within: the slider draws it
        {1e30f, {0, 4}, "%.4g", "1e+30"},
        {-5, {0, 2}, "%.3g", "-5"},
        {NaN, {0, 1}, "%.3f", "nan"},
        {150, {0, 100}, "%.0f%%", "150%%"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_format(c.v, c.b, c.format), c.shown) << c.v;
}

// Every number widget over extreme bounds and values, shown and then typed
// into: no abort, a value not moved is kept as it is, and a typed number
// is refused or lands within the bounds, never an infinity.
struct Widgets : ::testing::Test {
    kro_style::HeadlessGui gui{800, 600};

    void frame(const std::function<void()>& body, bool focus = false) {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 400});
        ImGui::Begin("widgets");
        if (focus) ImGui::SetKeyboardFocusHere();
        body();
        ImGui::End();
        gui.end_frame();
    }
    // Focuses the widget (its text input), replaces its text and leaves it.
    void type(const std::function<void()>& body, const char* text) {
        frame(body, true);
        frame(body);
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame(body);
        frame(body);
        ImGui::ClearActiveID();
        frame(body);
    }
};

TEST_F(Widgets, ExtremeBoundsAndValuesDrawAndTypedNumbersStayFinite) {
    const float bounds[][2] = {{0, 1},          {0, 1.2e9f},       {0, 2e9f},       {NaN, 1},
                               {NaN, INF},      {0, 1e30f},        {-INF, INF},     {1, 1},
                               {5, -5},         {-FLT_MAX, FLT_MAX}, {-5, 5},       {0, P30},
                               {0, P31},        {-P30, 0},         {-P31, 0},       {-P30, P30},
                               {-P31, P31},     {0, BELOW_P30},    {-P30 - 128, 0}, {-BELOW_P30, BELOW_P30}};
    const float values[] = {5, NaN, INF, -INF, 1e30f, -1e30f, 2e9f, 0, P30, -P30, P31, -P31};
    using Widget = std::function<bool(float&, float, float)>;
    const std::vector<std::pair<const char*, Widget>> widgets = {
        {"slider", [](float& v, float lo, float hi) { return number_slider("##w", v, lo, hi); }},
        {"whole", [](float& v, float lo, float hi) { return whole_number_slider("##w", v, lo, hi); }},
        {"drag", [](float& v, float lo, float hi) { return number_drag("##w", v, 0.1f, lo, hi); }},
    };
    for (const auto& [kind, widget] : widgets)
        for (const auto& b : bounds)
            for (const float value : values) {
                float v = value;
                bool changed = false;
                const auto body = [&] { changed = widget(v, b[0], b[1]) || changed; };
                frame(body);
                frame(body);
                EXPECT_FALSE(changed) << kind << " " << b[0] << " " << b[1] << " " << value;
                EXPECT_TRUE(same(v, value)) << kind << " " << b[0] << " " << b[1] << " " << value << " -> " << v;
                // Past the float range (an infinity once read), and the
                // widest finite numbers: kept out, or brought into the bounds.
                const auto bounds_of = slider_bounds(b[0], b[1]);
                for (const char* text : {"1e39", "-1e39", "3e38", "-3e38", "nan", "inf", "-inf", "-0", "1e-45",
                                         "-1e-39", "2147483648", "-2147483649"}) {
                    const float before = v;
                    type(body, text);
                    const bool inside = std::isfinite(v) && (!bounds_of || (v >= bounds_of->lo && v <= bounds_of->hi));
                    EXPECT_TRUE(same(v, before) || inside)
                        << kind << " typed " << text << " over " << b[0] << " " << b[1] << " -> " << v;
                }
            }
}

TEST_F(Widgets, ATypedValueLandsInTheBoundsAndAHugeOneShowsAsItIs) {
    float v = 0;
    const auto slider = [&] { number_slider("##w", v, 0, 1e30f, "%.4g"); };
    type(slider, "1e30");
    EXPECT_EQ(v, 1e30f);
    type(slider, "-3");
    EXPECT_EQ(v, 0.0f);
    float d = 0.5f;
    const auto drag = [&] { number_drag("##w", d, 0.1f, 0, 1); };
    type(drag, "7");
    EXPECT_EQ(d, 1.0f);
    // A whole-number slider over (0, 1.2e9) is a float slider and keeps 1e9.
    float w = 5;
    const auto whole = [&] { whole_number_slider("##w", w, 0, 1.2e9f); };
    type(whole, "1000000000");
    EXPECT_EQ(w, 1e9f);
}

// What a typed number leaves in a value is written and read again as it is:
// negative zero and the smallest floats too.
TEST_F(Widgets, TypedTinyAndSignedZeroValuesSaveAsTheyRead) {
    const std::pair<const char*, float> typed[] = {{"-0", -0.0f}, {"1e-45", 1e-45f}, {"-1.2e-38", -1.2e-38f},
                                                   {"1e-40", 1e-40f}, {"0.7", 0.7f}};
    for (const auto& [text, want] : typed) {
        float v = 0.5f;
        const auto slider = [&] { number_slider("##w", v, -1, 1, "%.3g"); };
        type(slider, text);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(want)) << text << " -> " << v;
        kro_hud::Scene scene;
        kro_hud::Param p;
        p.name = "v";
        p.value = kro_hud::Value::scalar(v);
        p.range = {-1, 1};
        scene.params.push_back(p);
        const auto ron = scene.to_ron();
        ASSERT_TRUE(ron) << ron.error();
        const auto back = kro_hud::Scene::parse(*ron);
        ASSERT_TRUE(back) << text << ": " << back.error() << "\n" << *ron;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->params.at(0).value.number()), std::bit_cast<std::uint32_t>(want))
            << text;
    }
}

// The values panel over a scene whose values have every kind of range, in
// its preview and its list editor, swept: no abort, and the values stay.
TEST_F(Widgets, TheValuesPanelTakesAnyRangeInItsPreviewAndItsList) {
    const float ranges[][2] = {{0, 1.2e9f}, {0, 2e9f}, {NaN, 1},    {NaN, INF},  {0, 1e30f},  {3, 3},
                               {9, 1},      {0, 100},  {0, P30},    {-P30, P30}, {0, P31},    {-P31, 0},
                               {-P30, 0},   {0, BELOW_P30}};
    HudDocument doc;
    doc.pack_file = nullptr;
    kro_hud::Scene scene;
    for (std::size_t i = 0; i < std::size(ranges); ++i) {
        kro_hud::Param p;
        p.name = "v" + std::to_string(i);
        p.value = kro_hud::Value::scalar(i % 2 == 0 ? 5.0f : 1e30f);
        p.range = {ranges[i][0], ranges[i][1]};
        scene.params.push_back(p);
    }
    doc.set_scene("t", scene);
    kro_style::Context look;
    const std::vector<std::string> teams;
    for (const bool editing : {false, true}) {
        doc.editing_values = editing;
        for (const auto& p : scene.params) doc.value_states[p.name] = 0.0;
        for (const double now : {0.5, 1.0, 3.0}) {
            apply_sweeps(doc.scene, doc.value_states, now, doc.values);
            frame([&] { values_panel(look, doc, teams, now); });
        }
    }
    ASSERT_EQ(doc.scene.params.size(), scene.params.size());
    for (std::size_t i = 0; i < scene.params.size(); ++i) {
        EXPECT_EQ(doc.scene.params[i].name, scene.params[i].name);
        EXPECT_EQ(doc.scene.params[i].value, scene.params[i].value);
        EXPECT_TRUE(same(doc.scene.params[i].range[0], scene.params[i].range[0]));
        EXPECT_TRUE(same(doc.scene.params[i].range[1], scene.params[i].range[1]));
    }
    // A swept value moves only over a range a slider shows.
    EXPECT_FLOAT_EQ(doc.values.get("v7")->number(), 50.0f);
    EXPECT_EQ(doc.values.get("v2")->number(), 5.0f);
    EXPECT_EQ(doc.values.get("v5")->number(), 1e30f);
}

#ifdef KRO_STUDIO_SOURCE_DIR
// Every slider and drag of the studio is one of the number widgets above,
// which hold the toolkit's bounds: a direct call elsewhere could pass it a
// range it aborts on.
TEST(NumberWidgets, NoStudioSourceCallsTheToolkitsNumberWidgetsItself) {
    const fs::path top = KRO_STUDIO_SOURCE_DIR;
    std::size_t looked = 0;
    for (const char* part : {"src", "include", "app"}) {
        std::error_code ec;
        if (!fs::is_directory(top / part, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top / part)) {
            const fs::path& p = entry.path();
            if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".hpp")) continue;
            if (p.filename() == "panels.cpp") continue;
            ++looked;
            std::ifstream in(p);
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            for (const char* direct : {"ImGui::Slider", "ImGui::VSlider", "ImGui::Drag", "ImGui::InputInt",
                                       "ImGui::InputFloat", "ImGui::InputDouble", "ImGui::InputScalar"})
                EXPECT_EQ(s.find(direct), std::string::npos) << p << " calls " << direct;
        }
    }
    EXPECT_GT(looked, 20u);
}
#endif

}  // namespace
}  // namespace kro_studio
