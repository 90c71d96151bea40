// Building and installing a .kropack archive of a 200 MB synthetic pack:
// 160 MB of compressible text in deflated files, 40 MB of random bytes in
// stored ones. Peak memory is the process's ru_maxrss, so run one benchmark
// per process (--benchmark_filter) to see each one's own peak.

#include <sys/resource.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_packs/archive.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FILE_SIZE = 5u << 20;
constexpr int TEXT_FILES = 32;
constexpr int RANDOM_FILES = 8;
constexpr std::uint64_t PACK_BYTES = std::uint64_t{FILE_SIZE} * (TEXT_FILES + RANDOM_FILES);

// Generates the pack on the first call, which both benchmarks make before their timed loops, and
// returns the same folder afterwards. The process id in the name keeps parallel runs apart and
// lets Cleanup work out the path again.
const fs::path& bench_root() {
    static const fs::path root = [] {
        const fs::path r = fs::temp_directory_path() / fmt::format("kro-pack-bench-{}", ::getpid());
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(r);
        const fs::path pack = r / "pack";
        fs::create_directories(pack / "disc" / "data");
        fs::create_directories(pack / "textures");
        std::ofstream(pack / "pack.ron") << R"((id: "bench.pack", name: "Bench", version: "1.0.0"))";
        std::ofstream(pack / "textures" / "textures.txt") << "t0.png = t0\n";
        // The fixed seed gives the same bytes in every run, so sizes and times can be compared.
        std::mt19937_64 rng(42);
        std::string data;
        for (int f = 0; f < TEXT_FILES; ++f) {
            data.clear();
            for (std::uint64_t line = 0; data.size() < FILE_SIZE; ++line) {
                data += fmt::format("{} {:08x} pitch {} seeker {} keeper {}\n", f, rng() & 0xffff, line % 97,
                                    (line * 7) % 13, line);
            }
            // The last line usually overshoots, so the text is cut to exactly FILE_SIZE, which
            // PACK_BYTES relies on.
            data.resize(FILE_SIZE);
            std::ofstream(pack / "disc" / "data" / fmt::format("file{:02}.txt", f), std::ios::binary) << data;
        }
        for (int f = 0; f < RANDOM_FILES; ++f) {
            data.resize(FILE_SIZE);
            // FILE_SIZE is a multiple of 8, so the last copy ends exactly at the end of the
            // buffer. Another size would need its tail handled.
            for (std::size_t i = 0; i < FILE_SIZE; i += 8) {
                const std::uint64_t v = rng();
                std::memcpy(data.data() + i, &v, 8);
            }
            std::ofstream(pack / "textures" / fmt::format("t{}.png", f), std::ios::binary) << data;
        }
        return r;
    }();
    return root;
}

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // This is a high-water mark that never falls, so it includes generating the pack when that
    // happened in this process.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

void BM_BuildArchive(benchmark::State& state) {
    const fs::path& root = bench_root();
    for (auto _ : state) {
        auto built = kro_packs::build_archive(root / "pack", root);
        if (!built) state.SkipWithError(built.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PACK_BYTES));
    state.counters["peak_rss_MB"] = peak_rss_mb();
    // The file name is made of the id and version written to pack.ron in bench_root, so a change
    // there must be repeated here.
    state.counters["archive_MB"] =
        static_cast<double>(fs::file_size(root / "bench.pack-1.0.0.kropack")) / (1 << 20);
}
BENCHMARK(BM_BuildArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InstallArchive(benchmark::State& state) {
    const fs::path& root = bench_root();
    const fs::path archive = root / "install.kropack";
    // The archive is built once, outside the timed loop, and reused if the function runs again.
    if (!fs::exists(archive)) {
        auto built = kro_packs::build_archive(root / "pack", archive);
        if (!built) {
            state.SkipWithError(built.error().c_str());
            return;
        }
    }
    for (auto _ : state) {
        // Every iteration installs into the same folder, so those after the first start with what
        // the previous one left there.
        auto installed = kro_packs::install_archive(archive, root / "packs");
        if (!installed) state.SkipWithError(installed.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PACK_BYTES));
    state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_InstallArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

// Removes the generated pack when the program ends.
struct Cleanup {
    // Works out the path afresh instead of calling bench_root, which would generate the whole pack
    // if no benchmark had used it. Its static path is also created after this object and so
    // destroyed before it. The error code keeps the destructor from throwing, and a folder that
    // does not exist is no error.
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / fmt::format("kro-pack-bench-{}", ::getpid()), ec);
    }
} cleanup;

}  // namespace
