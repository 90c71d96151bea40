#pragma once
// The GPU the tests share: made once per test program. Without an adapter
// the GPU tests skip, except under CI, where a missing adapter fails them
// (the test kit's device guard).

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kro_testkit/device_guard.hpp"

#include "kro_render/lib.hpp"

namespace kro_render {
inline std::ostream& operator<<(std::ostream& out, const RenderError& e) { return out << e.message; }
}  // namespace kro_render

namespace kro_render_test {

struct SharedGpu {
    std::optional<kro_render::Gpu> gpu;
    std::string error;
};

// Mesa's CPU device keeps some allocations until the process ends,
// reachable only while it is loaded: it stays loaded, so that the leak
// checker does not count them. Tests whose code makes its own device (not
// the shared one) call this first.
inline void keep_cpu_device_loaded() {
    static void* const kept = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)kept;
}

inline SharedGpu& shared_gpu() {
    static SharedGpu shared = [] {
        keep_cpu_device_loaded();
        SharedGpu s;
        auto gpu = kro_render::Gpu::headless();
        if (gpu)
            s.gpu.emplace(std::move(*gpu));
        else
            s.error = gpu.error().to_string();
        return s;
    }();
    return shared;
}

}  // namespace kro_render_test

// Binds `gpu` to the shared Gpu, or skips (fails under CI) without one.
#define KRO_REQUIRE_GPU(name_)                                                      \
    auto& kro_shared_gpu_ = ::kro_render_test::shared_gpu();                      \
    KRO_REQUIRE_DEVICE(kro_shared_gpu_.gpu.has_value(), kro_shared_gpu_.error);   \
    const kro_render::Gpu& name_ = *kro_shared_gpu_.gpu
