// One frame of a launcher page of 30 cards, each with a gold heading, a line
// of text and a gold button, built on the CPU side (toolkit frame, painters
// and draw lists; no GPU). Arg 0: the plain look, 1: the gold-line look.

#include <benchmark/benchmark.h>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_style/frames.hpp"
#include "kro_style/host.hpp"

namespace {

using namespace kro_style;

void BM_PageOfThirtyCards(benchmark::State& state) {
    HeadlessGui gui(1280, 4000);
    RecordingTextures textures;
    Context context;
    context.textures = &textures;
    context.look.fonts = FontBook::install(ImGui::GetIO(), FontDefinitions::defaults());
    context.look.theme = theme_values(false);
    apply_theme(context.look.theme, ImGui::GetStyle());
    Art art;
    if (state.range(0) == 1)
        for (const char* name : {"corner_simple", "corner", "gold_line"})
            art.insert(name, textures.upload(name, 64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 200), {}));
    std::size_t vertices = 0;
    for (auto _ : state) {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1280, 4000});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        for (int i = 0; i < 30; ++i) {
            kro_launcher::show_card(context, art, [&] {
                label(context, kro_launcher::gold_heading("Host a match", 23));
                label(context, {"Your team and the stadium are remembered.", PROPORTIONAL, 17, std::nullopt});
                add_button(context, gold_button("Host", 16), true, nullptr, "Host##" + std::to_string(i));
            });
            ImGui::Dummy({0, 6});
        }
        ImGui::End();
        ImDrawData* data = gui.end_frame();
        vertices = static_cast<std::size_t>(data->TotalVtxCount);
        benchmark::DoNotOptimize(data);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_PageOfThirtyCards)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
