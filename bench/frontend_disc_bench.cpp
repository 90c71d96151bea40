// The front-end disc: the per-tick load-set pass over a large replacement
// list, and decoding pack pictures on 1 to 8 workers.

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "kro_frontend/disc.hpp"
#include "kro_testkit/png_writer.hpp"

namespace fs = std::filesystem;
using namespace kro_frontend;

namespace {

// Times two disc jobs: a repeated load-set pass over a list of 10000 keys, and reading 64
// generated PNG files through decode_parallel. Each works in a scratch folder of this type, which
// gets a random name and is deleted by its destructor. List building and picture writing happen
// before the timed loops, so they stay out of the figures.
struct Folder {
    fs::path root;
    Folder() {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-fe-bench-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_ApplyLoadSetsNothingToDecode(benchmark::State& state) {
    Folder folder;
    auto data = kro_assets::GameData::open(folder.root);
    if (!data) {
        state.SkipWithError("no game data");
        return;
    }
    TextureList list;
    // The keys spread over 100 folders of 100 keys each: i = 1234 gives
    // stadium/set34/gfx/tex1234.fsh. They share one target path, and no file is written there.
    for (int i = 0; i < 10000; ++i)
        list.set(fmt::format("stadium/set{}/gfx/tex{}.fsh", i % 100, i), folder.root / "r.png");
    Disc disc(*data, {}, std::move(list));
    kro_formats::LoadSetTable table;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t s = 0; s < 8; ++s) {
        // The sets name Other0 to Other7 and screen0 to screen7, so no key of the list lies in
        // their folders.
        table.sets.push_back({fmt::format("s{}", s), {{"Stadium", fmt::format("STADIUM\\Other{}\\GFX", s)},
                                                     {"textures", fmt::format("frontend/screen{}", s)}}, s, 0});
        ids.push_back(s);
    }
    for (auto _ : state) {
        disc.apply_load_sets(ids, table);
        benchmark::DoNotOptimize(disc.stadium_folders());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ApplyLoadSetsNothingToDecode);

// 64 PNG files of 1024 x 1024, written once.
const std::vector<std::string>& pictures() {
    // Declared before the keys so that it exists when their initialiser writes into it. Being
    // static, it outlives every benchmark run.
    static Folder folder;
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        std::vector<std::uint8_t> rgba(std::size_t{1024} * 1024 * 4);
        std::mt19937 rng(7);
        for (int n = 0; n < 64; ++n) {
            // The column plus the picture number plus noise of 0 to 15, cut to a byte: column 300
            // in picture 3 gives 303 to 318, stored as 47 to 62.
            for (std::size_t i = 0; i < rgba.size(); ++i)
                rgba[i] = static_cast<std::uint8_t>(((i / 4) % 1024) + n + (rng() & 15));
            const auto bytes = kro_testkit::write_png_rgba(1024, 1024, rgba);
            const fs::path path = folder.root / fmt::format("p{:02}.png", n);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            out.push_back(path.string());
        }
        return out;
    }();
    return keys;
}

void BM_DecodeParallel64Pictures(benchmark::State& state) {
    const auto& keys = pictures();
    const auto workers = static_cast<std::size_t>(state.range(0));
    std::size_t loaded = 0;
    for (auto _ : state) {
        const auto out = decode_parallel(keys, workers, [](std::string_view k) { return read_picture(fs::path(k)); });
        // Reset each round, so the check after the loop compares one round's count with the number
        // of keys.
        loaded = 0;
        for (const auto& [key, image] : out) loaded += image.has_value();
        benchmark::DoNotOptimize(out.data());
    }
    if (loaded != keys.size()) state.SkipWithError("a picture did not decode");
    state.counters["threads"] = static_cast<double>(decode_threads(keys.size(), workers));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(BM_DecodeParallel64Pictures)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
