/*
 * Times loading one skinned model from a game data folder that holds a varying number of skeleton
 * files next to it. The model and skeletons are first built as byte buffers from plans, then
 * written to a temporary folder, which is opened as game data. Only the load call sits in the
 * timed loop; generating files, opening the folder and loading the texture library come before it.
 * The folder is removed once the objects reading from it are gone.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_assets/model.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kro_testkit;

constexpr int GRID = 48;    // vertices per side of the skinned sheet
constexpr int BONES = 40;   // bones per skeleton
constexpr int BANDS = 8;    // bone bands across the sheet

// A skinned sheet of GRID x GRID vertices in BANDS bands of bones, one strip
// per row pair, with a face morph.
std::vector<std::uint8_t> skinned_model() {
    FpmPlan plan;
    plan.materials = {{"skin"}};
    FpmLevelPlan level;
    // Each mesh takes nine rows but the next starts eight further on, so neighbours both hold the
    // row on their seam. The six meshes cover rows 0-8, 8-16 and so on to 40-47, the last with
    // eight rows.
    for (int row = 0; row + 1 < GRID; row += 8) {
        FpmMeshPlan m;
        m.format = FPM_FORMAT_SKINNED;
        m.palette = std::vector<std::uint8_t>();
        // Entries are bones 0, 4, up to 28, which stay below BONES; raising BANDS past 10 would
        // break that.
        for (int b = 0; b < BANDS; ++b) m.palette->push_back(static_cast<std::uint8_t>(b * 4));
        for (int r = row; r < std::min(row + 9, GRID); ++r)
            for (int c = 0; c < GRID; ++c) {
                FpmVertex v;
                v.position = {static_cast<float>(c % (GRID / BANDS)), static_cast<float>(r), 0};
                v.normal = {0, 0, -1};
                v.uv = {c / float(GRID), r / float(GRID)};
                // Maps the column to a palette entry: columns 0 to 5 give 0 and column 47 gives 7,
                // so the slot stays below BANDS.
                v.slot = static_cast<std::uint8_t>(c * BANDS / GRID);
                m.vertices.push_back(v);
            }
        const int rows = std::min(row + 9, GRID) - row;
        for (int r = 0; r + 1 < rows; ++r) {
            for (int c = 0; c < GRID; ++c) {
                // Indices count from the mesh's own first vertex, not from the sheet's.
                m.strip.push_back(static_cast<std::uint16_t>(r * GRID + c));
                m.strip.push_back(static_cast<std::uint16_t>((r + 1) * GRID + c));
            }
            // After row pair 0 the strip runs 47, 95, 95, 48, 48, 96: the repeated indices make
            // triangles without area, so nothing is drawn across the sheet.
            m.strip.push_back(m.strip.back());  // degenerate joins between rows
            m.strip.push_back(static_cast<std::uint16_t>((r + 1) * GRID));
        }
        m.morphs = FpmMorphPlan{0, {FpmMorphSlotPlan{true, {FpmMorphRun{3, {{0, 0.1f, 0}, {0, 0.1f, 0}}, std::nullopt}}, std::nullopt}}};
        level.meshes.push_back(std::move(m));
    }
    plan.parts = {{{level}}};
    return build_fpm(plan);
}

// Builds a single chain in which each bone hangs from the one before it. Bone 0 is the root and
// keeps the plan's default parent and transform.
std::vector<std::uint8_t> skeleton(float bend) {
    SklPlan plan;
    for (int i = 0; i < BONES; ++i) {
        SklBonePlan b;
        b.name = fmt::format("bone{}", i);
        if (i > 0) {
            b.parent = static_cast<std::uint32_t>(i - 1);
            b.local = rotation_y4(bend, 1.5f, 0, 0);
        }
        plan.bones.push_back(b);
    }
    return build_skl(plan);
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void BM_LoadModel(benchmark::State& state) {
    const int candidates = static_cast<int>(state.range(0));
    std::random_device rd;
    // The benchmark runs once or more per argument, and a random name gives each run its own
    // folder.
    const fs::path root = fs::temp_directory_path() / fmt::format("kro-model-bench-{:08x}", rd());
    write(root / "Players/Bench/Bench.fpm", skinned_model());
    for (int i = 0; i < candidates; ++i) write(root / fmt::format("Players/Bench/Bench_{}.skl", i), skeleton(5.0f * i));
    {
        // Lives in an inner block so that the data and library are destroyed before the folder is
        // deleted.
        auto data = kro_assets::GameData::open(root);
        if (!data) {
            state.SkipWithError(data.error().to_string().c_str());
            return;
        }
        const auto library = kro_assets::TextureLibrary::load(*data);
        for (auto _ : state) {
            auto model = kro_assets::load_model(*data, library, "Players/Bench/Bench.fpm");
            if (!model) {
                state.SkipWithError(model.error().to_string().c_str());
                // Leaves the loop rather than the function, so the folder is still removed.
                break;
            }
            benchmark::DoNotOptimize(model);
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_LoadModel)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace
