#pragma once
// Background jobs of the launcher window: one detached worker thread per
// job, which makes one call, puts its single result in a cell shared with
// the window, asks for a repaint and ends. The window looks at the cell once
// a frame and takes the result on the first frame after it arrived.
//
// Threads: spawn_job, take_job, job_has_result, finished_job_names and
// request_stop are called on the window thread only; the worker touches only
// its own Progress, its result cell and its copy of the waker.
//
// Every worker is counted while it runs, so that the program can wait for
// them before it ends: one left running while the process tears down what it
// uses (the network code's state, the standard streams) may crash it.

#include <chrono>
#include <concepts>
#include <exception>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kro_launcher/game/game_check.hpp"  // Progress

namespace kro_launcher {

// Asks the window for a new frame; callable from any thread. Shared by the
// window and every worker, so a worker that ends after the window closed
// still holds a live one.
class Waker {
public:
    virtual ~Waker() = default;
    virtual void request_repaint() = 0;
};
using WakerHandle = std::shared_ptr<Waker>;

// A mutex around the single result of one job. A cell whose worker failed
// without a result it can carry is poisoned: it never finishes.
template <class T>
struct ResultCell {
    std::mutex mutex;
    std::optional<T> value;
    bool poisoned = false;
};

template <class T>
struct JobSlot {
    std::shared_ptr<Progress> progress;
    std::shared_ptr<ResultCell<T>> result;
};

// Ends the program with "failed to spawn thread: {error}".
[[noreturn]] void spawn_failed(const std::system_error& error);

// One counted worker: counted from its making (before the thread starts)
// until end() or its destruction, whichever comes first.
class WorkerTicket {
public:
    WorkerTicket();
    WorkerTicket(WorkerTicket&& other) noexcept : live_(std::exchange(other.live_, false)) {}
    WorkerTicket& operator=(WorkerTicket&&) = delete;
    ~WorkerTicket() { end(); }
    void end();

private:
    bool live_ = true;
};

// Waits up to limit for every counted worker to end; whether they all did.
bool wait_for_workers(std::chrono::milliseconds limit);

// Runs work on a detached, counted thread whose outcome nobody looks at.
template <class Work>
void fire_and_forget(Work work) {
    try {
        std::thread([ticket = WorkerTicket(), work = std::move(work)]() mutable {
            {
                Work w = std::move(work);
                w();
            }
            ticket.end();
        }).detach();
    } catch (const std::system_error& e) {
        spawn_failed(e);
    }
}

namespace detail {
template <class T>
constexpr bool carries_error_text = std::is_constructible_v<T, std::unexpected<std::string>>;
// A one-of whose text alternative is its failure.
template <class T>
constexpr bool has_text_alternative =
    !carries_error_text<T> && std::is_constructible_v<T, std::in_place_type_t<std::string>, std::string>;
// A record with a `failure` text of its own.
template <class T>
constexpr bool has_failure_field =
    std::is_default_constructible_v<T> && requires(T& t) { t.failure = std::string(); };

template <class T, class Work>
void run_job(Work& work, Progress& progress, ResultCell<T>& cell) {
    std::optional<T> result;
    std::optional<std::string> failure;
    try {
        if constexpr (std::is_invocable_v<Work&, Progress&>) {
            result.emplace(work(progress));
        } else {
            result.emplace(work());
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    std::lock_guard lock(cell.mutex);
    if (result) {
        cell.value = std::move(result);
    } else if constexpr (carries_error_text<T>) {
        cell.value.emplace(std::unexpected(std::move(*failure)));
    } else if constexpr (has_text_alternative<T>) {
        cell.value.emplace(std::in_place_type<std::string>, std::move(*failure));
    } else if constexpr (has_failure_field<T>) {
        cell.value.emplace();
        cell.value->failure = std::move(*failure);
    } else {
        cell.poisoned = true;
    }
}
}  // namespace detail

// Starts `work` (called with the job's Progress when it takes one) on a new
// detached thread and returns its slot at once. A failure of the call that
// escapes as an exception becomes its error text when T carries one (an
// error value, a text alternative or a `failure` field).
template <class T, class Work>
JobSlot<T> spawn_job(WakerHandle waker, Work work) {
    JobSlot<T> slot{std::make_shared<Progress>(), std::make_shared<ResultCell<T>>()};
    try {
        std::thread([ticket = WorkerTicket(), progress = slot.progress, cell = slot.result,
                     waker = std::move(waker), work = std::move(work)]() mutable {
            {
                Work w = std::move(work);
                detail::run_job<T>(w, *progress, *cell);
            }
            if (waker) waker->request_repaint();
            // Release in this order: the progress, the cell, the waker.
            progress.reset();
            cell.reset();
            waker.reset();
            ticket.end();
        }).detach();
    } catch (const std::system_error& e) {
        spawn_failed(e);
    }
    return slot;
}

// The result cell holds a value (and is not poisoned).
template <class T>
bool job_has_result(const JobSlot<T>& slot) {
    std::lock_guard lock(slot.result->mutex);
    return !slot.result->poisoned && slot.result->value.has_value();
}

// Moves a finished job's value out and empties the slot; nothing while the
// job runs (or its cell is poisoned).
template <class T>
std::optional<T> take_job(std::optional<JobSlot<T>>& slot) {
    if (!slot) return std::nullopt;
    std::optional<T> value;
    {
        std::lock_guard lock(slot->result->mutex);
        if (slot->result->poisoned || !slot->result->value) return std::nullopt;
        value = std::move(slot->result->value);
        slot->result->value.reset();
    }
    slot.reset();
    return value;
}

// The same for one entry of a map of jobs; the entry is removed when taken.
template <class K, class T, class Key>
std::optional<T> take_job(std::map<K, JobSlot<T>>& jobs, const Key& key) {
    auto it = jobs.find(key);
    if (it == jobs.end()) return std::nullopt;
    std::optional<JobSlot<T>> slot = it->second;
    auto value = take_job(slot);
    if (value) jobs.erase(it);
    return value;
}

// The keys whose jobs have finished, in key order.
template <class K, class T>
std::vector<K> finished_job_names(const std::map<K, JobSlot<T>>& jobs) {
    std::vector<K> names;
    for (const auto& [key, slot] : jobs)
        if (job_has_result(slot)) names.push_back(key);
    return names;
}

// Sets the job's stop flag; never waits. The call ends with "stopped".
template <class T>
void request_stop(const JobSlot<T>& slot) {
    slot.progress->stop.store(true);
}

}  // namespace kro_launcher
