// One warm frame of the launcher window (CPU side: frame update, pages,
// cards and draw lists; no GPU) on the Packs page with 200 packs in the
// profile and the overlap section open on 200 overlaps, and on the Store
// tab with 100 listed packs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/pages.hpp"
#include "kro_style/host.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kro_launcher;

// Times whole launcher frames without a display. A Window owns a headless GUI and an App over an
// empty temporary folder, and each benchmark fills the app's pack state by hand before it starts
// drawing frames. The item recorder is switched on only to find widgets and count labels during
// set-up, so timed frames run without it. File dialogs are answered by this type, which returns an
// empty choice at once.
struct NoDialog final : FileDialog {
    DialogAnswer open_file(const std::vector<FileFilter>&) override { return std::optional<fs::path>(); }
    DialogAnswer pick_folder() override { return std::optional<fs::path>(); }
};

// The look holds a pointer to the textures member, so a Window must stay where it was built. The
// GUI is declared first because the constructor body already uses ImGui's IO and style, which need
// a current context.
struct Window {
    kro_style::HeadlessGui gui{1360, 860};
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    std::vector<kro_style::Item> items;
    AsyncDialog dialogs{std::make_shared<NoDialog>()};
    fs::path library;
    App app;

    Window() {
        look.textures = &textures;
        look.look.fonts = kro_style::FontBook::install(ImGui::GetIO(), kro_style::FontDefinitions::defaults());
        look.look.theme = kro_style::theme_values(false);
        kro_style::apply_theme(look.look.theme, ImGui::GetStyle());
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and tmpl holds the
        // real folder name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "kro-packs-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        library = tmpl;
        app = App::make(library, library, std::make_shared<MemoryCredentials>(), library / "none");
        app.page = LauncherPage::Packs;
    }
    ~Window() {
        std::error_code ec;
        fs::remove_all(library, ec);
    }
    // Runs one full frame. The draw data belongs to ImGui and holds only until the next frame
    // begins, so read it before calling this again.
    ImDrawData* frame() {
        kro_style::HostFrame host;
        host.look = &look;
        gui.new_frame();
        PageFrame pf{look, nullptr, dialogs, host};
        frame_update(app, pf);
        return gui.end_frame();
    }
    // Draws one extra frame with the recorder on, then counts the labels by their ending. The
    // items are cleared first so that an earlier recording is not counted too.
    std::size_t count_labels(std::string_view ending) {
        look.recorder = &items;
        items.clear();
        frame();
        look.recorder = nullptr;
        return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [&](const auto& i) {
            return i.kind == "label" && i.text.ends_with(ending);
        }));
    }
    // Scrolls the page to its end, then presses and releases the pointer
    // over the first widget of that kind and text.
    void scroll_and_click(std::string_view kind, std::string_view id) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = {600, 400};
        // The wheel scrolls what lies under the pointer, hence the position set above. The large
        // negative value goes past the end of the page.
        for (int i = 0; i < 4; ++i) {
            io.MouseWheel = -10000;
            frame();
        }
        io.MouseWheel = 0;
        // Recorded only after the wheel is back at 0, so the rectangles match the scrolled page.
        look.recorder = &items;
        items.clear();
        frame();
        look.recorder = nullptr;
        for (const auto& i : items)
            if (i.kind == kind && i.id == id) {
                // Move, press and release each get their own frame, because ImGui compares the
                // button with its state in the previous frame and would miss a press undone before
                // the next one.
                io.MousePos = i.rect.centre();
                frame();
                io.MouseDown[0] = true;
                frame();
                io.MouseDown[0] = false;
                frame();
                // Takes the pointer off the window so that no widget is drawn as hovered in the
                // timed frames.
                io.MousePos = {-1, -1};
                return;
            }
        // Without the widget the benchmark would measure a different page, so a missing one ends
        // the program.
        std::abort();
    }
};

void BM_PacksPage(benchmark::State& state) {
    Window w;
    PacksState& p = w.app.packs;
    // Every fifth pack is of the Gameplay kind, 40 in all, and every third has its profile flag
    // off, leaving it on for 133. Each overlap pairs its pack with maker.pack000, which is what
    // the label count below looks for.
    for (int i = 0; i < 200; ++i) {
        const std::string id = fmt::format("maker.pack{:03}", i);
        kro_packs::InstalledPack pack;
        pack.folder = w.library / "packs" / id;
        pack.pack.id = id;
        pack.pack.name = fmt::format("Pack {}", i);
        pack.pack.version = "1.2.0";
        pack.pack.authors = {"Ann", "Bo"};
        pack.pack.description = "Greener grass and brighter hoops for every stadium.";
        if (i % 5 == 0) pack.pack.kind = kro_packs::Kind::Gameplay;
        p.installed.packs.emplace(id, std::move(pack));
        p.pack_summaries.emplace(id, "disc, fonts, textures");
        w.app.profile.packs.push_back({id, i % 3 != 0});
        p.overlaps.push_back({fmt::format("disc/data/file{:03}.bin", i), {id, "maker.pack000"}});
    }
    p.profile_warnings = {"maker.other: listed in the profile but not installed"};
    p.packs_read = true;
    // Copies the profile's list, so this has to come after the loop that fills it.
    w.app.profile.loadouts.push_back({"Mine", w.app.profile.packs});
    // The number in the title is the count of overlaps, so it must change together with the loop
    // above.
    w.scroll_and_click("section", "Where packs overlap (200)");
    // The section is open: its 200 lines are laid out every frame.
    if (w.count_labels(" over Pack 0") != 200) std::abort();
    std::size_t vertices = 0;
    for (auto _ : state) {
        ImDrawData* data = w.frame();
        vertices = static_cast<std::size_t>(data->TotalVtxCount);
        benchmark::DoNotOptimize(data);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_PacksPage)->Unit(benchmark::kMillisecond);

void BM_StorePage(benchmark::State& state) {
    Window w;
    PacksState& p = w.app.packs;
    p.packs_read = true;
    p.store_tab = true;
    p.store_started = true;
    p.more_listings = true;
    // Every fourth listing is Gameplay, 25 against 75 Visual, and the listing numbers run from
    // 1000 to 1099 without repeats.
    for (int i = 0; i < 100; ++i) {
        Listed l;
        l.id = fmt::format("ann.pack{:03}", i);
        l.name = fmt::format("Pack {}", i);
        l.version = "1.0.0";
        l.kind = i % 4 == 0 ? "Gameplay" : "Visual";
        l.description = "A reviewed pack from the store with a line of description that wraps in the card.";
        l.author = {"u1", "Ann"};
        l.listing = 1000 + static_cast<std::uint64_t>(i);
        l.size = 3'400'000;
        l.rating = {4.5f, 12};
        l.installs = 40;
        p.listings.push_back(std::move(l));
    }
    std::size_t vertices = 0;
    for (auto _ : state) {
        ImDrawData* data = w.frame();
        vertices = static_cast<std::size_t>(data->TotalVtxCount);
        benchmark::DoNotOptimize(data);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_StorePage)->Unit(benchmark::kMillisecond);

}  // namespace
