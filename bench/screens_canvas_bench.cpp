// One frame of the screens canvas (quads built, hits, outlines, drawn into
// a headless draw list) over a front-end screen of 300 sprite objects.

#include <benchmark/benchmark.h>

#include <fstream>

#include <unistd.h>

#include <fmt/format.h>

#include "kro_studio/screens_mode.hpp"
#include "kro_style/host.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/pe_writer.hpp"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BM_ScreensCanvasFrame(benchmark::State& state) {
    // The process id in the name keeps runs at the same time apart.
    const fs::path root = fs::temp_directory_path() / fmt::format("kro-screens-bench-{}", ::getpid());
    // Everything under data, and the executable beside it, is written before GameData::open and
    // the editor look at the folder.
    for (const auto& [path, bytes] : kro_testkit::synthetic_front_end(true)) write(root / "data" / path, bytes);
    kro_testkit::FshArchivePlan plan;
    plan.images = {{"dbtn", {kro_testkit::fsh_image_block(
                                0x7D, 160, 40,
                                {kro_testkit::fsh_pixels_32bit(std::vector<std::array<std::uint8_t, 4>>(
                                    160 * 40, {200, 160, 40, 255}))})}}};
    write(root / "data" / "frontend/Title/demobutton.fsh", kro_testkit::write_fsh(plan));
    kro_testkit::ExeTablesWriter exe;
    exe.add_load_set(1, "boot", {{"frontend", "root"}});
    write(root / "KRO.exe", exe.build());
    auto data = kro_assets::GameData::open(root / "data");
    if (!data) {
        state.SkipWithError("no game data");
        return;
    }
    // The opened data is moved, not copied, into a shared const object, which the editor is given
    // shared ownership of.
    auto shared = std::make_shared<const kro_assets::GameData>(std::move(*data));
    kro_studio::ScreensEditor ed(shared, {root / "KRO.exe"}, root / "pack", {}, std::string("Title"));
    ed.status = "Loading";
    ed.start_runner();
    // Ticks until the first sprites appear, for at most 48 ticks, and stops early if the runner
    // goes away. The check below tells those outcomes apart.
    for (int i = 0; i < 48 && ed.runner && ed.runner->frame.sprites.empty(); ++i) ed.tick(1280, 720);
    if (!ed.runner || ed.runner->frame.sprites.empty()) {
        state.SkipWithError("the screen did not start");
        return;
    }
    // 300 sprites, each on an object of its own.
    auto& r = *ed.runner;
    // A copy, not a reference, because the frame's own list is cleared before the loop reads from
    // this one. It cannot be empty after the check above, so the modulo is valid.
    const auto base = r.frame.sprites;
    auto& objects = r.session.front_end.objects;
    r.frame.sprites.clear();
    for (std::size_t i = 0; r.frame.sprites.size() < 300; ++i) {
        kro_plix::FrameSprite s = base[i % base.size()];
        // Copied by value, since the push_back below may move the objects and leave a reference
        // dangling. New objects are only appended, so the indices held by the sprites in base stay
        // right.
        kro_plix::LayerObject o = objects[s.object];
        o.id = 0x10000 + static_cast<std::uint32_t>(i);
        // Without this the copies would all claim the children of the object they were made from.
        o.children.clear();
        objects.push_back(o);
        s.object = objects.size() - 1;
        // Spreads the copies over 20 columns and 15 rows: number 45 lands in column 5, row 2,
        // moved by (100, 50).
        s.position[0] += static_cast<float>(i % 20) * 20.0f;
        s.position[1] += static_cast<float>(i / 20) * 25.0f;
        r.frame.sprites.push_back(s);
    }
    kro_style::HeadlessGui gui(1600, 960);
    kro_style::RecordingTextures textures;
    const kro_style::Rect panel{{0, 0}, {1000, 700}};
    kro_studio::CanvasInput in;
    in.hovered = true;
    // The middle of the 1000 x 700 panel, so hit testing has a pointer to work with in every
    // frame.
    in.pointer = ImVec2{500, 350};
    for (auto _ : state) {
        // The whole GUI frame is timed, from new_frame to end_frame, not just the canvas call.
        // Begin and End must stay paired within it.
        gui.new_frame();
        ImGui::Begin("canvas");
        kro_studio::canvas_frame(ed, textures, panel, in, ImGui::GetWindowDrawList());
        ImGui::End();
        benchmark::DoNotOptimize(gui.end_frame());
    }
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing, so leftover
    // files cannot end the run.
    fs::remove_all(root, ec);
}
BENCHMARK(BM_ScreensCanvasFrame)->Unit(benchmark::kMillisecond);

}  // namespace
