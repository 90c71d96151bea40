// glTF export and skinned import of a 100k-vertex model with a 2048 x 2048
// texture and a 40-bone skeleton.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_assets/glb.hpp"
#include "kro_assets/gltf_out.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kro_assets;
using namespace kro_testkit;

// Times writing a skinned model to GLB bytes and importing such a file again. A shared fixture
// builds the skeleton, texture and mesh in a temporary folder on first use and exports the model
// once, so the import benchmark has its input whichever benchmark runs first. Both loops then
// reuse the same game data and model.
constexpr std::size_t VERTICES = 100'000;
constexpr std::uint32_t BONES = 40;
constexpr std::uint32_t TEXTURE = 2048;

// The game data and texture library sit behind pointers because they can only be made once the
// folder and skeleton file exist. The library is declared after the data it was loaded from, so it
// is destroyed first.
struct Fixture {
    fs::path root;
    std::unique_ptr<GameData> data;
    std::unique_ptr<TextureLibrary> library;
    Model model;
    fs::path glb;

    Fixture() {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-gltf-bench-{:08x}", rd());
        fs::create_directories(root / "m");
        SklPlan plan;
        for (std::uint32_t i = 0; i < BONES; ++i) {
            SklBonePlan b;
            b.name = fmt::format("bone{:02}", i);
            // The comma puts both assignments under the if. Bone 0 stays the root and each later
            // bone hangs 0.1 from the one before it, forming a single chain.
            if (i > 0) b.parent = i - 1, b.local = translation4(0, 0.1f, 0);
            plan.bones.push_back(b);
        }
        const auto skl = build_skl(plan);
        std::ofstream(root / "m/rig.skl", std::ios::binary)
            .write(reinterpret_cast<const char*>(skl.data()), static_cast<std::streamsize>(skl.size()));
        data = std::make_unique<GameData>(std::move(*GameData::open(root)));
        library = std::make_unique<TextureLibrary>(TextureLibrary::load(*data));

        model.key = "m/model.fpm";
        model.skin = ModelSkin{"m/rig.skl", *kro_formats::Skl::parse(skl)};
        auto picture = std::make_shared<TextureImage>();
        picture->width = picture->height = TEXTURE;
        std::vector<std::uint8_t> texels(std::size_t{TEXTURE} * TEXTURE * 4);
        std::mt19937 rng(7);
        // Steps one pixel at a time. At x = 5, y = 3 red is 5 ^ 3 = 6 and green (15 + 3) >> 2 = 4;
        // blue is noise of 0 to 15 from a fixed seed, so runs use the same picture.
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            const std::size_t x = (i / 4) % TEXTURE, y = (i / 4) / TEXTURE;
            texels[i] = static_cast<std::uint8_t>(x ^ y);
            texels[i + 1] = static_cast<std::uint8_t>((x * 3 + y) >> 2);
            texels[i + 2] = static_cast<std::uint8_t>(rng() & 0x0F);
            texels[i + 3] = 255;
        }
        picture->levels = {std::move(texels)};
        model.materials.push_back({.name = "skin", .picture = picture});
        Mesh mesh;
        // Normals and bones are optional, so they must be given a value before the loop can append
        // to them.
        mesh.normals.emplace();
        mesh.bones.emplace();
        for (std::size_t v = 0; v < VERTICES; ++v) {
            // The vertices climb a spiral of radius 1: 100 radians in all, about 16 turns, rising
            // to nearly 10. The normals point straight outwards with length 1.
            const float a = 0.001f * static_cast<float>(v);
            mesh.positions.push_back({std::cos(a), 0.0001f * static_cast<float>(v), std::sin(a)});
            mesh.normals->push_back({std::cos(a), 0, std::sin(a)});
            // Keeps only the fraction, so u stays within one texture width: a = 2.25 gives 0.25.
            mesh.uvs.push_back({a - std::floor(a), 0.5f});
            // Gives each bone 2500 vertices in a row. The last vertex, 99999, gets 3999960 /
            // 100000 = 39, so the index stays below BONES.
            mesh.bones->push_back(static_cast<std::uint16_t>(v * BONES / VERTICES));
        }
        // Neighbouring triangles share two vertices, giving 99998 triangles. The v + 2 bound keeps
        // the last index inside the mesh.
        for (std::uint32_t v = 0; v + 2 < VERTICES; ++v) mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + 2});
        // Moves every tenth vertex, 10000 in all, by 0.01 along x.
        for (std::uint32_t v = 0; v < VERTICES; v += 10) mesh.morphs[3].push_back({v, {0.01f, 0, 0}});
        model.meshes.push_back(std::move(mesh));

        const auto exported = gltf_out::export_glb(*data, model);
        glb = root / "model.glb";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an import opens it.
        std::ofstream(glb, std::ios::binary)
            .write(reinterpret_cast<const char*>(exported.bytes.data()), static_cast<std::streamsize>(exported.bytes.size()));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ExportSkinned100k(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = gltf_out::export_glb(*f.data, f.model);
        bytes = out.bytes.size();
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ExportSkinned100k)->Unit(benchmark::kMillisecond);

void BM_ImportSkinned100k(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t vertices = 0;
    for (auto _ : state) {
        auto imported = import_glb_skinned(*f.data, *f.library, f.glb, "m/rig.skl", "m/model.fpm", true);
        if (!imported) {
            state.SkipWithError(imported.error().to_string().c_str());
            break;
        }
        vertices = imported->vertex_count;
        benchmark::DoNotOptimize(imported->model.meshes.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_ImportSkinned100k)->Unit(benchmark::kMillisecond);

}  // namespace
