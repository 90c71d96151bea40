/*
 * Measures two groundwork tasks of loading: unpacking RefPack data and scanning a game folder with
 * archives. The unpacking benchmarks share one generated 8 MiB buffer, made on first use and
 * compressed before the timed loops; one measures RefPack alone, the other takes turns with memcpy
 * and LZ4 so that all three meet the same machine conditions. The scan works on a temporary tree
 * that is written once and deleted at exit. The loops check their results, so a failure is
 * reported as an error and not as a fast time.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include <lz4.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_formats/refpack.hpp"
#include "kro_testkit/fknl_writer.hpp"
#include "kro_testkit/refpack_writer.hpp"

namespace fs = std::filesystem;

namespace {

// 8 MiB of mixed content: random stretches, runs, repeated phrases and long
// copies from far back.
std::vector<std::uint8_t> mixed_data(std::size_t size) {
    // The fixed seed gives the same data on each run of a build, so times and ratios can be
    // compared.
    std::mt19937 rng(2024);
    std::vector<std::uint8_t> d;
    d.reserve(size);
    const std::string words[] = {"broom ", "seeker ", "keeper ", "chaser ", "ring ", "stadium ", "\x01\x02\x03\x04"};
    while (d.size() < size) {
        switch (rng() % 4) {
            case 0:
                // The length is drawn once, in the loop's start, and gives 16 to 215 random bytes.
                for (unsigned i = 0, n = 16 + rng() % 200; i < n; ++i) d.push_back(static_cast<std::uint8_t>(rng()));
                break;
            case 1:
                d.insert(d.end(), 8 + rng() % 300, static_cast<std::uint8_t>(rng()));
                break;
            case 2:
                for (unsigned i = 0, n = 2 + rng() % 20; i < n; ++i) {
                    // The 7 must match the number of words above.
                    const auto& w = words[rng() % 7];
                    d.insert(d.end(), w.begin(), w.end());
                }
                break;
            default:
                // Until there are 200,000 bytes this case adds nothing and the loop draws again.
                // The margin also keeps the start of the copy, up to 130,000 bytes back, inside
                // the data.
                if (d.size() > 200000) {
                    const std::size_t from = d.size() - 1 - rng() % 130000;
                    const std::size_t n = 20 + rng() % 1000;
                    // Copies byte by byte because source and end may overlap: from one byte back,
                    // the last byte is repeated n times. Distances up to 130,000 fit RefPack's
                    // reach of 128 KiB, while those above 64 KiB are out of reach for LZ4.
                    for (std::size_t i = 0; i < n; ++i) d.push_back(d[from + i]);
                }
        }
    }
    // The last piece may run over the wanted size, so the surplus is cut off.
    d.resize(size);
    return d;
}

const std::vector<std::uint8_t>& bench_data() {
    static const auto data = mixed_data(8 << 20);
    return data;
}

void BM_RefpackDecompress(benchmark::State& state) {
    const auto& data = bench_data();
    const auto packed = kro_testkit::refpack_compress(data);
    for (auto _ : state) {
        auto out = kro_formats::refpack::decompress(packed);
        if (!out || out->size() != data.size()) state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(packed.size());
}
BENCHMARK(BM_RefpackDecompress)->Unit(benchmark::kMillisecond);

// Takes a copy, as sorting would disturb the caller's order. The 41 iterations below give index
// 20, the true middle; an even count would give the upper of the two middle values, and an empty
// list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The same 8 MiB unpacked by RefPack, copied by memcpy (into a buffer in
// use) and unpacked by LZ4 (default, fast mode; into a new buffer, as
// RefPack's result is), interleaved; GB/s of each are medians, and the
// RefPack rate is also given as a share of the other two.
void BM_RefpackAgainstMemcpyAndLz4(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& data = bench_data();
    const auto packed = kro_testkit::refpack_compress(data);
    // The worst-case size leaves LZ4 room even for data that doesn't shrink. The buffer is not
    // trimmed afterwards, so lz4_size, not lz4.size(), is the length of the packed data.
    std::vector<char> lz4(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(data.size()))));
    const int lz4_size = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), lz4.data(),
                                              static_cast<int>(data.size()), static_cast<int>(lz4.size()));
    // Filling it touches its pages beforehand, so memcpy's time holds no first-use page faults.
    std::vector<std::uint8_t> target(data.size(), 1);
    std::vector<double> refpack_s, memcpy_s, lz4_s;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    for (auto _ : state) {
        // One result alive at a time, so each side gets the memory the other freed.
        auto t0 = Clock::now();
        bool ok = false;
        {
            // The block ends before t1 is read, so freeing the result counts towards RefPack's
            // time. The LZ4 block below is timed in the same way.
            auto out = kro_formats::refpack::decompress(packed);
            benchmark::DoNotOptimize(out);
            ok = out && out->size() == data.size();
        }
        const auto t1 = Clock::now();
        std::memcpy(target.data(), data.data(), data.size());
        // Keeps the compiler from dropping the copy, since nothing reads target.
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        {
            // Left uninitialised, so LZ4 isn't charged for zeroing a buffer it then overwrites.
            auto fresh = std::make_unique_for_overwrite<char[]>(data.size());
            const int got = LZ4_decompress_safe(lz4.data(), fresh.get(), lz4_size, static_cast<int>(data.size()));
            benchmark::DoNotOptimize(fresh.get());
            benchmark::ClobberMemory();
            // LZ4 returns the number of bytes written, or a negative number on an error, so this
            // one comparison catches both bad and short output.
            ok = ok && got == static_cast<int>(data.size());
        }
        const auto t3 = Clock::now();
        if (!ok) {
            state.SkipWithError("decompression failed");
            return;
        }
        refpack_s.push_back(seconds(t0, t1));
        memcpy_s.push_back(seconds(t1, t2));
        lz4_s.push_back(seconds(t2, t3));
        // Only RefPack's share is reported as the iteration time; memcpy and LZ4 show up in the
        // counters alone.
        state.SetIterationTime(seconds(t0, t1));
    }
    // With 8,388,608 bytes this is about 0.0084, so a median of 10 ms would mean 0.84 GB/s.
    const double gb = static_cast<double>(data.size()) / 1e9;
    const double refpack = gb / median(refpack_s), copy = gb / median(memcpy_s), lz = gb / median(lz4_s);
    state.counters["refpack_GB/s"] = refpack;
    state.counters["memcpy_GB/s"] = copy;
    state.counters["lz4_GB/s"] = lz;
    state.counters["of_memcpy"] = refpack / copy;
    state.counters["of_lz4"] = refpack / lz;
    state.counters["refpack_ratio"] = static_cast<double>(data.size()) / static_cast<double>(packed.size());
    state.counters["lz4_ratio"] = static_cast<double>(data.size()) / lz4_size;
}
BENCHMARK(BM_RefpackAgainstMemcpyAndLz4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

// 5,000 loose files and 50 archives of 500 members, written once.
class ScanTree {
public:
    ScanTree() {
        std::random_device rd;
        root_ = fs::temp_directory_path() / fmt::format("kro-bench-scan-{:08x}", rd());
        auto put = [](const fs::path& p, std::span<const std::uint8_t> bytes) {
            fs::create_directories(p.parent_path());
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement.
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        };
        const std::uint8_t small[] = {'d', 'a', 't', 'a'};
        // The running number keeps the paths apart: file 123 becomes
        // Data/Folder23/Sub4/File0123.TXT.
        for (int i = 0; i < 5000; ++i)
            put(root_ / fmt::format("Data/Folder{:02}/Sub{}/File{:04}.TXT", i % 50, i % 7, i), small);
        for (int a = 0; a < 50; ++a) {
            std::vector<kro_testkit::FknlMemberPlan> members(500);
            for (int m = 0; m < 500; ++m) {
                // Member 123 goes to Group3. The archives all use the same member names, so only
                // the archive tells two such members apart.
                members[m].name = fmt::format("Models\\Group{}\\Member{:03}.FPM", m % 10, m);
                members[m].bytes.assign(16, static_cast<std::uint8_t>(m));
            }
            put(root_ / fmt::format("Data/Archive{:02}.CCD", a), kro_testkit::build_fknl(members));
        }
    }
    ~ScanTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

void BM_GameDataScan(benchmark::State& state) {
    // Static, because the benchmark function may be called several times while the iteration count
    // is sought. The tree is then written only once, before the first timed loop, and removed at
    // exit.
    static const ScanTree tree;
    for (auto _ : state) {
        auto gd = kro_assets::GameData::open(tree.root());
        // Expects 30,000 entries: the loose files and the archive members, with members of the
        // same name in different archives counted separately and the archives themselves not
        // counted.
        if (!gd || gd->entries().size() != 5000 + 50 * 500) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(gd);
    }
}
BENCHMARK(BM_GameDataScan)->Unit(benchmark::kMillisecond);

}  // namespace
