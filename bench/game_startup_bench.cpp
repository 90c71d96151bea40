// Start-up of `kro-game list` over a synthetic game data folder of 50,000
// loose files with up to six --mods folders laid over it: wall time and the
// child's peak memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;

constexpr int KEYS = 50'000;
constexpr int MODS = 6;
constexpr int MOD_FILES = 2'000;  // half replace keys of the data, half are new

void touch(const fs::path& path) { std::ofstream(path, std::ios::binary) << 'x'; }

struct Fixture {
    fs::path root = fs::temp_directory_path() / ("kro-game-startup-bench-" + std::to_string(getpid()));
    Fixture() {
        for (int i = 0; i < KEYS; ++i) {
            const fs::path dir = root / "data" / ("Folder" + std::to_string(i / 500));
            if (i % 500 == 0) fs::create_directories(dir);
            touch(dir / ("File" + std::to_string(i) + ".dat"));
        }
        for (int m = 0; m < MODS; ++m) {
            for (int i = 0; i < MOD_FILES; ++i) {
                const int key = i < MOD_FILES / 2 ? (m * 7919 + i * 13) % KEYS : KEYS + m * MOD_FILES + i;
                const fs::path dir = root / ("mod" + std::to_string(m)) / ("folder" + std::to_string(key / 500));
                fs::create_directories(dir);
                touch(dir / ("file" + std::to_string(key) + ".DAT"));
            }
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Runs the program once; returns its peak resident memory in KiB, or -1.
long run_once(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text{KRO_GAME_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Output is not what is measured.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        static char lib[] = "KRO_LIBRARY=/nonexistent-kro-bench-library";
        static char* envp[] = {lib, nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void BM_GameListStartup(benchmark::State& state) {
    const Fixture& f = fixture();
    const int layers = static_cast<int>(state.range(0));
    std::vector<std::string> args{"--no-packs", "--data", (f.root / "data").string()};
    for (int m = 0; m < layers; ++m) {
        args.push_back("--mods");
        args.push_back((f.root / ("mod" + std::to_string(m))).string());
    }
    args.push_back("list");
    args.push_back("none");  // matches no key: start-up alone
    long peak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const long kib = run_once(args);
        const auto end = std::chrono::steady_clock::now();
        if (kib < 0) {
            state.SkipWithError("kro-game failed");
            return;
        }
        peak = std::max(peak, kib);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["keys"] = KEYS + layers * MOD_FILES / 2;
}
BENCHMARK(BM_GameListStartup)->Arg(0)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
