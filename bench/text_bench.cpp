// The text layer: a warm frame of 50 texts of 40 characters at 1920 x 1080,
// the cold cost of a kerning pair not asked for before, and the shadow
// picture at blur radii 0, 2 and 10 (its cost should not follow the radius).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kro_text/text_layer.hpp"

using namespace kro_text;

namespace {

const std::filesystem::path DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::optional<VectorFont> sans(FaceCache& cache, std::string_view name, Shadow shadow = {}) {
    FontList list;
    list.fonts["Sans"] = FontFiles{DEJAVU_SANS, std::nullopt};
    list.shadow = shadow;
    auto font = VectorFont::load(list, cache, name, 24);
    if (!font || !*font) return std::nullopt;
    return std::move(**font);
}

std::vector<std::u16string> texts() {
    static constexpr std::u16string_view WORDS[] = {u"Match", u"Options", u"Team", u"Players", u"Sound",
                                                    u"Controls", u"Replay", u"Load", u"Save", u"Profile",
                                                    u"Back", u"Start", u"Tournament", u"League", u"Friendly"};
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < 50; ++i) {
        std::u16string t;
        for (std::size_t w = i; t.size() < 40; ++w) {
            if (!t.empty()) t += u' ';
            t += WORDS[(w * 7 + i) % std::size(WORDS)];
        }
        t.resize(40);
        out.push_back(std::move(t));
    }
    return out;
}

std::span<const std::uint16_t> units(const std::u16string& s) {
    return {reinterpret_cast<const std::uint16_t*>(s.data()), s.size()};
}

void BM_TextLayerRenderWarm(benchmark::State& state) {
    FaceCache cache;
    auto font = sans(cache, state.range(0) ? "Sans24_ds.ffn" : "Sans12.ffn");
    if (!font) {
        state.SkipWithError("DejaVu Sans is not installed (scripts/install-deps.sh)");
        return;
    }
    TextLayer layer;
    const auto items = texts();
    const auto frame = [&] {
        std::size_t placed = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            placed += layer.render(*font, units(items[i]), 8.0f + (i % 2) * 250.0f, 8.0f + (i / 2) * 20.0f, 1920,
                                   1080)
                          .size();
        }
        return placed;
    };
    frame();  // fills the caches
    std::size_t placed = 0;
    for (auto _ : state) {
        placed = frame();
        benchmark::DoNotOptimize(placed);
    }
    state.counters["glyphs"] = static_cast<double>(placed);
    state.counters["pictures"] = static_cast<double>(layer.cache_size());
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_TextLayerRenderWarm)->ArgName("shadow")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Each iteration asks for one pair never asked before (a shaping run with
// its own context); the caches are emptied, untimed, when the pairs run out.
void BM_KerningColdPair(benchmark::State& state) {
    FaceCache cache;
    auto font = sans(cache, "Sans12.ffn");
    if (!font) {
        state.SkipWithError("DejaVu Sans is not installed (scripts/install-deps.sh)");
        return;
    }
    std::uint32_t next = 0;
    bool wide = false;
    font->set_target_size(1920, 1080);
    for (auto _ : state) {
        if (next == 58 * 58) {
            state.PauseTiming();
            wide = !wide;
            font->set_target_size(wide ? 1921 : 1920, 1080);
            next = 0;
            state.ResumeTiming();
        }
        const auto a = static_cast<std::uint16_t>('A' + next / 58), b = static_cast<std::uint16_t>('A' + next % 58);
        benchmark::DoNotOptimize(font->kerning(b, a));
        ++next;
    }
}
BENCHMARK(BM_KerningColdPair)->Unit(benchmark::kMicrosecond);

// The shadow picture of a capital at 40 pixels with the blur radius r.
void BM_ShadowPicture(benchmark::State& state) {
    const float r = static_cast<float>(state.range(0));
    FaceCache cache;
    auto font = sans(cache, "Sans12_ds.ffn", Shadow{0.05f, 0.05f, 0.85f, r / 40.0f});
    if (!font) {
        state.SkipWithError("DejaVu Sans is not installed (scripts/install-deps.sh)");
        return;
    }
    ScaleContext context;
    const auto glyph = font->find_glyph('W');
    for (auto _ : state) {
        GlyphImage im = render_glyph_image(context, *font, font->face(), glyph->glyph, 40.0f, 0, 1);
        benchmark::DoNotOptimize(im.pixels.data());
    }
}
BENCHMARK(BM_ShadowPicture)->ArgName("r")->Arg(0)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
