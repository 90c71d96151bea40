// Start-up of `kro-game list` over a synthetic game data folder of 50,000
// loose files in 1,300 folders with up to six --mods folders laid over it,
// each mirroring the data's folders: wall time and the child's peak memory,
// and the same start-up against `find` over the same folders.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
constexpr int TOP = 50, SUB = 25;  // data/FolderA/SubB, 40 files in each
constexpr int PER_FOLDER = KEYS / (TOP * SUB);

// The folder of key i (keys past the data's fall into the same folders).
std::string folder_of(int key, bool lower) {
    const int f = (key % KEYS) / PER_FOLDER;
    return (lower ? "folder" : "Folder") + std::to_string(f / SUB) + (lower ? "/sub" : "/Sub") + std::to_string(f % SUB);
}

void touch(const fs::path& path) { std::ofstream(path, std::ios::binary) << 'x'; }

struct Fixture {
    fs::path root = fs::temp_directory_path() / ("kro-game-startup-bench-" + std::to_string(getpid()));
    Fixture() {
        for (int i = 0; i < KEYS; ++i) {
            const fs::path dir = root / "data" / folder_of(i, false);
            if (i % PER_FOLDER == 0) fs::create_directories(dir);
            touch(dir / ("File" + std::to_string(i) + ".dat"));
        }
        for (int m = 0; m < MODS; ++m) {
            const fs::path mod = root / ("mod" + std::to_string(m));
            for (int f = 0; f < TOP * SUB; ++f) fs::create_directories(mod / folder_of(f * PER_FOLDER, true));
            for (int i = 0; i < MOD_FILES; ++i) {
                const int key = i < MOD_FILES / 2 ? (m * 7919 + i * 13) % KEYS : KEYS + m * MOD_FILES + i;
                touch(mod / folder_of(key, true) / ("file" + std::to_string(key) + ".DAT"));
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

// Runs a program once; returns its peak resident memory in KiB, or -1.
long run_program(std::vector<std::string> argv_text) {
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

long run_once(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text{KRO_GAME_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    return run_program(argv_text);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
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

// The start-up with six mods folders and `find` over the same seven folders,
// interleaved; medians of each, and their ratio.
void BM_GameListStartupAgainstFind(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Fixture& f = fixture();
    std::vector<std::string> game{"--no-packs", "--data", (f.root / "data").string()};
    std::vector<std::string> find{"/usr/bin/find", (f.root / "data").string()};
    for (int m = 0; m < MODS; ++m) {
        game.push_back("--mods");
        game.push_back((f.root / ("mod" + std::to_string(m))).string());
        find.push_back((f.root / ("mod" + std::to_string(m))).string());
    }
    game.push_back("list");
    game.push_back("none");
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const long a = run_once(game);
        const auto t1 = Clock::now();
        const long b = run_program(find);
        const auto t2 = Clock::now();
        if (a < 0 || b < 0) {
            state.SkipWithError("a program failed");
            return;
        }
        ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(ours.back());
    }
    state.counters["kro_game_s"] = median(ours);
    state.counters["find_s"] = median(theirs);
    state.counters["of_find"] = median(ours) / median(theirs);
}
BENCHMARK(BM_GameListStartupAgainstFind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace
