// The tick and the state hash allocate nothing: heap allocations of this
// test program are counted while a whole match is played.

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"
#include "stadium_fixture.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// The replaced pair allocates with malloc and frees with free; the compiler
// sees only the free side of that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace kro_sim;

// Every tick of a whole match allocates nothing, apart from the event log
// growing (amortised, never cleared during a match) and the one tick that
// starts the Seekers' race.
TEST(Allocations, LiveTicksOfAWholeMatchAllocateNothing) {
    for (const bool primed : {false, true}) {
        SCOPED_TRACE(primed ? "primed" : "whole match");
        World w = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 1);
        if (primed) prime_power_bars(w);
        std::size_t counted_ticks = 0;
        std::size_t stray = 0;
        std::uint32_t first_stray = 0;
        while (!w.over && w.tick < 40000) {
            const std::size_t capacity = w.events.capacity();
            const bool racing = w.race.has_value();
            const std::size_t before = allocations.load();
            w.step();
            const std::size_t n = allocations.load() - before;
            if (w.events.capacity() != capacity || w.race.has_value() != racing) continue;
            ++counted_ticks;
            if (n && !stray) first_stray = w.tick - 1;
            stray += n;
        }
        EXPECT_TRUE(w.over);
        EXPECT_GT(counted_ticks, 1000u);
        EXPECT_EQ(stray, 0u) << "first at tick " << first_stray;
    }
}

TEST(Allocations, StateHashOfAMidMatchWorldAllocatesNothing) {
    World w = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 1);
    for (int i = 0; i < 3000; ++i) w.step();
    prime_power_bars(w);
    for (int i = 0; i < 200; ++i) w.step();
    ASSERT_TRUE(w.race);
    const std::size_t before = allocations.load();
    const std::uint64_t h = w.state_hash();
    EXPECT_EQ(allocations.load() - before, 0u);
    EXPECT_EQ(h, fnv1a64(w.state_text()));
}

}  // namespace
