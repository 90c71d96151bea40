// The simulation's reproducible maths routines against the C library's.
#include "kro_sim/fmath.hpp"

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Gives 1024 evenly spaced values that include lo but stop one step short of hi: for -1 to 1 the
// last is 0.998046875. The product is formed before the division, so 1023 times the range must
// still fit in T.
template <class T>
std::vector<T> inputs(T lo, T hi) {
    std::vector<T> v(1024);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = lo + (hi - lo) * static_cast<T>(i) / static_cast<T>(v.size());
    return v;
}

// F is a template argument, so each instantiation calls one fixed function. An iteration makes
// 1024 calls, and the inverted rate turns that into time per call: 10.24 us an iteration shows as
// 10 ns.
template <class T, T (*F)(T)>
void run(benchmark::State& state, T lo, T hi) {
    const std::vector<T> xs = inputs<T>(lo, hi);
    for (auto _ : state) {
        // Each result is consumed, otherwise the compiler could drop a call whose value is unused.
        for (T x : xs) benchmark::DoNotOptimize(F(x));
    }
    // Seconds per call (shown with an SI prefix, "n" for nanoseconds).
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(xs.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }
double c_acos(double x) { return std::acos(x); }
double c_exp(double x) { return std::exp(x); }
// With a float argument std::sin picks its float overload, so nothing is widened to double.
float c_sinf(float x) { return std::sin(x); }

// Slightly more than one full turn to either side of zero.
void BM_sin_small(benchmark::State& s) { run<double, kro_sim::fmath::sin>(s, -6.3, 6.3); }
void BM_libc_sin_small(benchmark::State& s) { run<double, c_sin>(s, -6.3, 6.3); }
// Even spacing puts every input but the first above 1e296, so this measures the reduction of huge
// arguments.
void BM_sin_huge(benchmark::State& s) { run<double, kro_sim::fmath::sin>(s, 1e10, 1e300); }
void BM_libc_sin_huge(benchmark::State& s) { run<double, c_sin>(s, 1e10, 1e300); }
void BM_cos_small(benchmark::State& s) { run<double, kro_sim::fmath::cos>(s, -6.3, 6.3); }
void BM_libc_cos_small(benchmark::State& s) { run<double, c_cos>(s, -6.3, 6.3); }
void BM_acos(benchmark::State& s) { run<double, kro_sim::fmath::acos>(s, -1.0, 1.0); }
void BM_libc_acos(benchmark::State& s) { run<double, c_acos>(s, -1.0, 1.0); }
void BM_exp(benchmark::State& s) { run<double, kro_sim::fmath::exp>(s, -20.0, 20.0); }
void BM_libc_exp(benchmark::State& s) { run<double, c_exp>(s, -20.0, 20.0); }
void BM_sinf(benchmark::State& s) { run<float, kro_sim::fmath::sinf>(s, -6.3f, 6.3f); }
void BM_libc_sinf(benchmark::State& s) { run<float, c_sinf>(s, -6.3f, 6.3f); }

}  // namespace

BENCHMARK(BM_sin_small);
BENCHMARK(BM_libc_sin_small);
BENCHMARK(BM_sin_huge);
BENCHMARK(BM_libc_sin_huge);
BENCHMARK(BM_cos_small);
BENCHMARK(BM_libc_cos_small);
BENCHMARK(BM_acos);
BENCHMARK(BM_libc_acos);
BENCHMARK(BM_exp);
BENCHMARK(BM_libc_exp);
BENCHMARK(BM_sinf);
BENCHMARK(BM_libc_sinf);
