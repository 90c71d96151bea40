#include "kro_launcher/jobs/jobs.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <kro_os/print.hpp>

namespace kro_launcher {

namespace {

struct Workers {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t live = 0;
};

// Never destroyed: a worker may still end while the process exits.
Workers& workers() {
    static Workers* w = new Workers;
    return *w;
}

}  // namespace

WorkerTicket::WorkerTicket() {
    const std::lock_guard lock(workers().mutex);
    ++workers().live;
}

void WorkerTicket::end() {
    if (!std::exchange(live_, false)) return;
    Workers& w = workers();
    const std::lock_guard lock(w.mutex);
    if (--w.live == 0) w.ended.notify_all();
}

bool wait_for_workers(std::chrono::milliseconds limit) {
    Workers& w = workers();
    std::unique_lock lock(w.mutex);
    return w.ended.wait_for(lock, limit, [&] { return w.live == 0; });
}

void spawn_failed(const std::system_error& error) {
    // The launcher cannot run its window without workers.
    kro_os::print::err("failed to spawn thread: {}", error.what());
    std::_Exit(1);
}

}  // namespace kro_launcher
