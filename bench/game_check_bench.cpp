// The game-folder check (walk and SHA-256 of every file) over a synthetic
// tree, against sha256sum over the same files. KRO_BENCH_GAME_MB sets the
// tree's size (default 1024 MiB); the tree is made once under the temporary
// folder and removed at exit.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kro_launcher/game/game_check.hpp"

namespace {

namespace fs = std::filesystem;

// Times check_game against a shell pipeline that hashes the same folder. Both benchmarks reach the
// files through tree(), whose static object writes them on the first call and deletes them when it
// is destroyed. The byte total gathered while writing gives both their throughput, so the two
// rates can be compared directly.
struct Tree {
    fs::path dir;
    std::uint64_t bytes = 0;

    Tree() {
        std::uint64_t mib = 1024;
        // Text that is not a number reads as 0, and the max below then still makes one file.
        if (const char* env = std::getenv("KRO_BENCH_GAME_MB")) mib = std::strtoull(env, nullptr, 10);
        dir = fs::temp_directory_path() / fmt::format("kro-game-check-bench-{}", ::getpid());
        const char* entries[] = {"Audio", "frontend", "language", "match", "movies", "root", "stadium", "teams"};
        std::string chunk(1 << 20, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
        // Files of 8 MiB spread over the entries, plus the two top-level files.
        const std::uint64_t files = std::max<std::uint64_t>(1, mib / 8);
        for (std::uint64_t f = 0; f < files; ++f) {
            // Files go round the eight folders in turn: f = 10 becomes language/file0010.bin. The
            // default 1024 MiB gives 128 files, 16 in each folder.
            const fs::path p = dir / entries[f % 8] / fmt::format("file{:04}.bin", f);
            fs::create_directories(p.parent_path());
            std::ofstream out(p, std::ios::binary);
            for (int k = 0; k < 8; ++k) {
                // Changes the first byte so that the chunks of a file, and neighbouring files, do
                // not have identical contents.
                chunk[0] = static_cast<char>(f + k);
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            }
            bytes += 8u << 20;
        }
        // Relies on the loop above having created dir, which holds because at least one file is
        // written. These few bytes are not in the total.
        for (const char* name : {"datastr.ccd", "language.ccd"}) std::ofstream(dir / name) << name;
        // Needed for small trees: 16 MiB makes two files, which would leave six of the folders
        // missing.
        for (const char* name : entries) fs::create_directories(dir / name);
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

void BM_CheckGame(benchmark::State& state) {
    Tree& t = tree();
    for (auto _ : state) {
        kro_launcher::Progress progress;
        auto v = kro_launcher::check_game(t.dir, progress, {});
        if (!v) state.SkipWithError(v.error().c_str());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}
BENCHMARK(BM_CheckGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sum(benchmark::State& state) {
    Tree& t = tree();
    // Names are passed separated by null bytes, so spaces in them do no harm. The hashing runs in
    // child processes, which is why the benchmark is timed by the wall clock.
    const std::string command = fmt::format("find '{}' -type f -print0 | xargs -0 sha256sum >/dev/null", t.dir.string());
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
