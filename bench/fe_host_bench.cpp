// The front-end host: a warm frame of 1000 sprites over 10 pictures and 200
// texts of the packs' vector font at 1280 x 720, drawn through FeHost::draw
// on the headless GPU (CPU time per call, overlay uploads per warm frame,
// which should be 0), and the screen's quad building alone.

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "kro_game/frontend/fe_draw.hpp"
#include "kro_game/frontend/fe_host.hpp"

namespace {

using namespace kro_game;

// Without this file the font of Sources stays empty and both benchmarks are skipped.
const std::filesystem::path DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Serves pictures, texts and a font from memory, so a frame's cost holds no file reading. Picture
// i is named names[i] and stored as images[i]; resolve and image rely on that match. Texts are
// found by object numbers 0 to 199, the ones busy_frame uses.
class Sources final : public fe::FrameSources {
public:
    std::map<std::uint32_t, kro_frontend::DiscImage> images;
    std::map<std::uint64_t, std::vector<std::uint16_t>> texts;
    std::optional<kro_text::VectorFont> font;
    std::vector<std::string> names;

    Sources() {
        for (std::uint32_t i = 0; i < 10; ++i) {
            kro_frontend::DiscImage d;
            d.texture.width = d.texture.height = 64;
            // All four channels of picture i hold 20 * i, from 0 to 180, so the pictures differ in
            // content.
            d.texture.levels = {std::vector<std::uint8_t>(64 * 64 * 4, static_cast<std::uint8_t>(20 * i))};
            d.disc_width = d.disc_height = 64;
            images[i] = std::move(d);
            names.push_back(fmt::format("pic{}", i));
        }
        static constexpr std::u16string_view WORDS[] = {u"Friendly", u"League", u"Options", u"Controls",
                                                        u"Tournament", u"Back"};
        for (std::uint64_t t = 0; t < 200; ++t) {
            const std::u16string_view w = WORDS[t % std::size(WORDS)];
            texts[t] = std::vector<std::uint16_t>(w.begin(), w.end());
        }
        // Static, so later Sources objects use the same cache and it lives until the program
        // exits.
        static kro_text::FaceCache cache;
        kro_text::FontList list;
        list.fonts["Sans"] = kro_text::FontFiles{DEJAVU_SANS, std::nullopt};
        // There are two ways to get no font, a failed load and a load that yields nothing. Both
        // leave font empty.
        if (auto f = kro_text::VectorFont::load(list, cache, "Sans24.ffn", 20); f && *f) font = std::move(**f);
    }
    std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> resolve(
        const kro_plix::TextureRef& ref) override {
        // The id is an index into names. An unknown one gives no picture instead of reading past
        // the end.
        if (ref.id >= names.size()) return std::nullopt;
        // The size repeats the 64 x 64 set in the constructor; the two must change together.
        return std::pair{names[ref.id], std::pair<std::uint16_t, std::uint16_t>{64, 64}};
    }
    const kro_frontend::DiscImage* image(std::string_view name) override {
        // The pointer stays valid as long as this object lives, since map entries don't move. The
        // lookup can't add an entry, because each index of names has its picture.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return &images[static_cast<std::uint32_t>(i)];
        return nullptr;
    }
    std::pair<std::vector<std::string>, std::size_t> changed_images_since(std::size_t count) override {
        // Reports no changed picture and hands the caller's count back, so no change is ever
        // announced between frames.
        return {{}, count};
    }
    std::optional<std::vector<std::uint16_t>> object_text(std::uint64_t object) override {
        const auto it = texts.find(object);
        return it == texts.end() ? std::nullopt : std::optional(it->second);
    }
    // Any font number gives the one vector font, and disc_font always gives null, so texts can
    // only be drawn with the vector font.
    kro_text::VectorFont* vector_font(std::uint32_t) override { return font ? &*font : nullptr; }
    const kro_formats::FfnFont* disc_font(std::uint32_t) override { return nullptr; }
};

// Stands in for the GPU overlay: it throws the pixels away, remembers which keys were set and
// counts the uploads. Since has_texture then answers true, a caller can tell that a texture needs
// no second upload. Only the presence of a key in held counts, not its value.
class Counting final : public fe::OverlaySink {
public:
    std::map<std::uint64_t, bool> held;
    std::uint64_t uploads = 0;
    bool has_texture(std::uint64_t key) const override { return held.contains(key); }
    std::expected<void, std::string> set_texture(std::uint64_t key, std::uint32_t, std::uint32_t,
                                                 std::span<const std::uint8_t>, std::string_view) override {
        held[key] = true;
        ++uploads;
        return {};
    }
    std::expected<void, std::string> set_texture_mips(std::uint64_t key, std::uint32_t, std::uint32_t,
                                                      std::span<const std::vector<std::uint8_t>>, std::string_view) override {
        held[key] = true;
        // A whole mip chain counts as one upload, whatever its number of levels.
        ++uploads;
        return {};
    }
    void remove_texture(std::uint64_t key) override { held.erase(key); }
};

// Lays out a fixed frame that draws on the pictures and texts of Sources. Sprites stand 40 to a
// row, 12 apart across and 20 down, so sprite 41 is at (12, 20). Being 24 wide, neighbours in a
// row overlap by half.
kro_plix::ScreenFrame busy_frame() {
    kro_plix::ScreenFrame f;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        kro_plix::FrameSprite s;
        // Stays below 10, the number of pictures in Sources; a higher id would not resolve.
        s.texture_id = i % 10;
        s.position = {static_cast<float>(i % 40) * 12.0f, static_cast<float>(i / 40) * 20.0f, 0, 0};
        s.size = {24, 16};
        // Splits the sprites into layers 0 to 3 of 250 each; the texts below all go to layer 4.
        s.layer_hash = i / 250;
        f.sprites.push_back(s);
    }
    for (std::uint64_t t = 0; t < 200; ++t) {
        kro_plix::FrameText x;
        x.object = t;
        x.font = 1;
        // Five columns and 40 rows: text 7 is at (200, 12).
        x.position = {static_cast<float>(t % 5) * 100.0f, static_cast<float>(t / 5) * 12.0f, 0, 0};
        x.count = 0xFFFF;
        x.layer_hash = 4;
        f.texts.push_back(x);
    }
    return f;
}

void BM_FeScreenBuildWarm(benchmark::State& state) {
    Sources src;
    if (!src.font) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    Counting overlay;
    kro_text::TextLayer text;
    fe::ScreenState screen;
    const kro_plix::ScreenFrame frame = busy_frame();
    (void)fe::build_screen(frame, 1280, 720, src, overlay, text, screen);
    // The build just above fills the overlay, so its uploads are noted here and taken off below.
    // The counter then shows only what the warm frames upload, averaged per iteration. The
    // overlay, text layer and screen state must be the same objects in all builds for the frame to
    // be warm.
    const std::uint64_t cold = overlay.uploads;
    std::size_t quads = 0;
    for (auto _ : state) {
        auto s = fe::build_screen(frame, 1280, 720, src, overlay, text, screen);
        quads = s.quads.size();
        benchmark::DoNotOptimize(s);
    }
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["uploads/frame"] =
        benchmark::Counter(static_cast<double>(overlay.uploads - cold), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FeScreenBuildWarm)->Unit(benchmark::kMicrosecond);

void BM_FeHostDrawWarm(benchmark::State& state) {
    // Loads Mesa's software Vulkan driver and keeps it mapped even if its handle is closed later.
    // Where the library is missing, the call returns null, which is ignored, and the search for a
    // GPU goes on.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    if (!gpu) {
        state.SkipWithError(gpu.error().to_string().c_str());
        return;
    }
    Sources src;
    if (!src.font) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    // The host needs a GameData, but the pictures and texts come from Sources, so the folder gets
    // no files.
    const auto folder = std::filesystem::temp_directory_path() / "kro-fe-host-bench";
    std::filesystem::create_directories(folder);
    auto data = kro_assets::GameData::open(folder);
    if (!data) {
        state.SkipWithError(data.error().to_string().c_str());
        return;
    }
    FeHost host = FeHost::create(*gpu, WGPUTextureFormat_RGBA8Unorm, *data);
    const kro_render::OverlayTarget target = kro_render::OverlayTarget::create(gpu->device(), 1280, 720);
    // The size must agree with the target made above.
    const FeTarget t{target.view.get(), target.view.get(), nullptr, 1280, 720};
    kro_plix::FrontEnd fe;
    const kro_plix::ScreenFrame frame = busy_frame();
    (void)host.draw(*gpu, t, frame, fe, src, nullptr, {});
    (void)gpu->wait_idle();
    // Taken after a first draw and a wait for the GPU, so the uploads of the cold frame stay out
    // of the counter.
    const std::uint64_t cold = host.uploads();
    std::size_t quads = 0;
    for (auto _ : state) {
        quads = host.draw(*gpu, t, frame, fe, src, nullptr, {});
        // The GPU's work is waited for outside the timing.
        state.PauseTiming();
        (void)gpu->wait_idle();
        // The wait on each pass also keeps unfinished GPU work from piling up and slowing later
        // draws.
        state.ResumeTiming();
    }
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["uploads/frame"] =
        benchmark::Counter(static_cast<double>(host.uploads() - cold), benchmark::Counter::kAvgIterations);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FeHostDrawWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
