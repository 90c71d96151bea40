#pragma once
// Headless toolkit frames for painter and widget tests: a context with the
// default face, anti-aliasing off so shapes emit exactly their geometry,
// and an atlas of fake textures of chosen sizes.

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kro_style/art.hpp"
#include "kro_style/host.hpp"

namespace kro_style::testing {

struct GuiFixture : ::testing::Test {
    HeadlessGui gui{800, 600};
    RecordingTextures textures;
    Context context;
    std::vector<Item> items;

    GuiFixture() {
        context.textures = &textures;
        context.recorder = &items;
        context.look.fonts = FontBook::install(ImGui::GetIO(), FontDefinitions::defaults());
        context.look.theme = theme_values(false);
        apply_theme(context.look.theme, ImGui::GetStyle());
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        style.AntiAliasedFill = false;
    }

    TextureRef texture(std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 255);
        return textures.upload("test", w, h, px, {});
    }
    void add_art(Art& art, std::string_view name, std::uint32_t w, std::uint32_t h) { art.insert(name, texture(w, h)); }

    // Begins a frame with one window; painters draw into its list.
    ImDrawList* begin() {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 600});
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        return ImGui::GetWindowDrawList();
    }
    void end() {
        ImGui::End();
        gui.end_frame();
    }
    Painter painter(ImDrawList* list) { return {list, &context}; }
};

// The vertices a painter added after `from`.
inline std::vector<ImDrawVert> vertices_since(const ImDrawList* list, int from) {
    return {list->VtxBuffer.begin() + from, list->VtxBuffer.end()};
}

}  // namespace kro_style::testing
