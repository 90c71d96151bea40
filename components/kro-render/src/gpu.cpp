// The GPU context: adapter and device requests, fault callbacks, waits,
// depth targets, offscreen targets and read-back.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/setup.hpp"
#include "kro_os/print.hpp"

namespace kro_render {

namespace {

using Clock = std::chrono::steady_clock;
// No GPU wait of these tools runs for longer than this.
constexpr auto WAIT_LIMIT = std::chrono::seconds(120);

// Copies the text, so the result outlives the callback or info struct that lent it. A null pointer
// gives an empty string, and the length WGPU_STRLEN means the text ends at its first zero byte.
std::string text_of(WGPUStringView s) {
    if (s.data == nullptr) return {};
    if (s.length == WGPU_STRLEN) return std::string(s.data);
    return std::string(s.data, s.length);
}

// Runs the instance's events until done() holds, the wait limit passes or
// the thread's WaitCheck asks to stop (looked at every WAIT_SLICE).
template <typename Done>
WaitEnd block_on(WGPUInstance instance, Done done, Clock::duration limit = WAIT_LIMIT) {
    const auto deadline = Clock::now() + limit;
    auto next_look = Clock::now() + WaitCheck::WAIT_SLICE;
    for (int spins = 0; !done(); ++spins) {
        const auto now = Clock::now();
        if (now > deadline) return WaitEnd::TimedOut;
        if (now >= next_look) {
            // The check is the caller's own code and may take time, so the next look is counted
            // from after its return.
            if (!keep_waiting()) return WaitEnd::Stopped;
            next_look = Clock::now() + WaitCheck::WAIT_SLICE;
        }
        wgpuInstanceProcessEvents(instance);
        if (done()) break;
        // The first 65 rounds (spins 0 to 64) poll without sleeping, so short waits end quickly.
        // After that a sleep of 100 microseconds per round keeps a long wait from using up a core.
        if (spins > 64) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return WaitEnd::Done;
}

// The answer of a callback that may come after its wait gave up: the
// callback holds a share of it (userdata1 is a new shared_ptr it deletes).
template <typename Answer>
void* share_with_callback(const std::shared_ptr<Answer>& answer) {
    // The share sits on the heap because userdata is a bare pointer. It is freed by take_share, so
    // a request whose callback never runs keeps its share.
    return new std::shared_ptr<Answer>(answer);
}
template <typename Answer>
std::shared_ptr<Answer> take_share(void* userdata) {
    // The unique_ptr frees the heap share on return, after the returned copy is made. A callback
    // must therefore call this exactly once; a second call would read freed memory.
    const std::unique_ptr<std::shared_ptr<Answer>> held(static_cast<std::shared_ptr<Answer>*>(userdata));
    return *held;
}

// Shared by Gpu::create and the adapter callback. The waiter sets abandoned when it gives up, and
// the callback sets done as its last step, after the other fields are filled. The adapter is a raw
// handle here until the waiter, or a late callback, takes charge of it.
struct AdapterAnswer {
    bool done = false;
    bool abandoned = false;
    WGPURequestAdapterStatus status{};
    WGPUAdapter adapter = nullptr;
    std::string message;
};

// The same hand-over as AdapterAnswer, for the device request.
struct DeviceAnswer {
    bool done = false;
    bool abandoned = false;
    WGPURequestDeviceStatus status{};
    WGPUDevice device = nullptr;
    std::string message;
};

// The value by which a limit is left unspecified in webgpu.h. A zero would instead be taken as a
// real number.
constexpr std::uint32_t LIMIT_U32_UNDEFINED = UINT32_MAX;

// The GPU library writes its own warnings on standard error while it looks
// for adapters (a machine without a Vulkan driver gives several), before the
// program's one line. While one of these lives, standard error goes to a
// temporary file; the lines the library wrote there ("Warning: ..." and its
// other levels) are dropped, any other line is passed on. With KRO_GPU_DEBUG
// set nothing is held back.
class LibraryLines {
public:
    LibraryLines() {
        // An empty value counts as not set. On return both fields keep their defaults, so the
        // destructor does nothing.
        if (const char* debug = std::getenv("KRO_GPU_DEBUG"); debug != nullptr && *debug != '\0') return;
        file_ = std::tmpfile();
        // Without a temporary file nothing is redirected, and the library's lines go straight to
        // standard error.
        if (file_ == nullptr) return;
        saved_ = ::dup(2);
        // A copy of the old standard error must exist before descriptor 2 is replaced, or there
        // would be no way back. If either step fails, restore() undoes whatever was done and
        // closes the file.
        if (saved_ < 0 || ::dup2(::fileno(file_), 2) < 0) restore();
    }
    LibraryLines(const LibraryLines&) = delete;
    LibraryLines& operator=(const LibraryLines&) = delete;
    ~LibraryLines() { restore(); }

private:
    // Ends the redirection and then sorts through the held lines. Both parts reset their field, so
    // a second call, from the destructor after a failed constructor, finds nothing to do.
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            // The redirected descriptor shares its file position with file_, so the position
            // stands at the end of what was written and must go back to the start.
            std::rewind(file_);
            static constexpr std::string_view LEVELS[] = {"Warning: ", "Error: ", "Info: ", "Debug: "};
            char part[4096];
            std::string line;  // one whole line, read in parts
            bool keep = true;
            // Decides on one whole line. The variable keep carries the last decision over to
            // continuation lines: after "Warning: a" is dropped, "  more" is dropped too, while
            // "hello" starts afresh and is passed on, as is an indented line that follows it.
            const auto pass = [&] {
                const std::string_view text(line);
                // A message of the library may go on over indented and blank lines.
                keep = std::none_of(std::begin(LEVELS), std::end(LEVELS),
                                    [&](std::string_view level) { return text.starts_with(level); }) &&
                       (keep || !(text.empty() || text.starts_with(' ') || text.starts_with('\t')));
                if (keep) kro_os::print::err("{}", text);
                line.clear();
            };
            // fgets returns at most 4095 characters at a time, so a longer line comes in several
            // parts. Only a part that ends in a newline completes the line.
            while (std::fgets(part, sizeof part, file_) != nullptr) {
                std::string_view text(part);
                const bool ends = text.ends_with('\n');
                if (ends) text.remove_suffix(1);
                // Past the writer's cut the rest of a line is not kept.
                if (line.size() < 4 * kro_os::print::LINE_CAP) line += text;
                if (ends) pass();
            }
            // The last line may lack its newline, in which case the loop has not passed it on.
            if (!line.empty()) pass();
        }
        if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
    }

    std::FILE* file_ = nullptr;
    // The copy of the old standard error; -1 while nothing is redirected.
    int saved_ = -1;
};

// The innermost WaitCheck of this thread. The others are reached through outer_, so each thread
// has its own stack of checks.
thread_local WaitCheck* current_check = nullptr;
// True while this thread is inside a check's function, so that a GPU wait started from there does
// not call the function again.
thread_local bool checking = false;

}  // namespace

// The previous check is saved in outer_ before the body replaces it, so nested checks form a chain
// that the destructors unwind.
WaitCheck::WaitCheck(std::function<bool()> keep_waiting)
    : keep_waiting_(std::move(keep_waiting)), outer_(current_check) {
    current_check = this;
}

WaitCheck::~WaitCheck() {
    // Checks end in the order they were made (they live on the stack).
    current_check = outer_;
}

// Asks only the innermost check of the calling thread. With no check, with an empty function, or
// from inside a running check, the answer is true, and block_on then ends only by its answer or
// its limit.
bool keep_waiting() {
    if (current_check == nullptr || checking || !current_check->keep_waiting_) return true;
    checking = true;
    const bool keep = current_check->keep_waiting_();
    checking = false;
    return keep;
}

// What the device's callbacks report; any thread may write it.
struct GpuFaults {
    std::mutex lock;
    std::optional<std::string> first;
    std::atomic<bool> any{false};

    void record(std::string text) {
        std::lock_guard guard(lock);
        // Later faults are often consequences of the first, so only the first text is kept. The
        // flag is raised after the text is stored, which lets Gpu::fault() test it without taking
        // the lock.
        if (!first) first = std::move(text);
        any = true;
    }
};

// The watchdog of a Gpu's steps: a thread, started with the first step,
// that ends the process when a step outlives GPU_STEP_SECONDS. The
// device's threads cannot be stopped, nor the device released while they
// spin, so the process cannot go on.
class GpuWatch {
public:
    ~GpuWatch() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        // The thread uses the other members, so it must have ended before they are destroyed. It
        // was never started if no step was opened.
        if (thread_.joinable()) thread_.join();
    }

    // Registers a step and returns the id that close() needs. Ids start at 1 and only grow, so the
    // map's order is the order of opening.
    std::uint64_t open(std::string what) {
        std::lock_guard guard(lock_);
        // The new thread first waits for lock_, which is held here until the step is in the map,
        // so it finds the step on its first look.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        const std::uint64_t id = ++next_;
        open_.emplace(id, Open{Clock::now() + std::chrono::seconds(GPU_STEP_SECONDS), std::move(what)});
        // Needed when the thread sleeps without a deadline because no step was open.
        wake_.notify_all();
        return id;
    }
    void close(std::uint64_t id) {
        std::lock_guard guard(lock_);
        // The thread is not woken. It sleeps on to the old deadline at most, then looks at the map
        // again and finds this step gone.
        open_.erase(id);
    }
    // Replaces the earlier text instead of adding to it; an empty text means no work is pending.
    void set_pending(std::string what) {
        std::lock_guard guard(lock_);
        pending_ = std::move(what);
    }
    std::string pending() {
        std::lock_guard guard(lock_);
        return pending_;
    }

private:
    struct Open {
        Clock::time_point deadline;
        std::string what;
    };

    // Holds the lock except while sleeping. Every wake-up, a spurious one too, goes back to the
    // top and judges the map afresh.
    void run() {
        std::unique_lock guard(lock_);
        while (!stop_) {
            if (open_.empty()) {
                wake_.wait(guard);
                continue;
            }
            // Steps open in order, each with the same bound: the first ends first.
            const Open& first = open_.begin()->second;
            if (Clock::now() >= first.deadline) {
                const std::string shown = kro_formats::text::escape_controls(first.what);
                kro_os::print::err("{}: the GPU did not finish within {} s", shown, GPU_STEP_SECONDS);
                // Ends at once, without running destructors or exit handlers: ~GpuWatch would try
                // to join this very thread, and a release of the device could hang.
                std::_Exit(1);
            }
            // A copy: close() may erase the step while this waits.
            const Clock::time_point deadline = first.deadline;
            wake_.wait_until(guard, deadline);
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, Open> open_;
    std::string pending_;  // the pack shaders of work submitted and not yet waited for
    std::thread thread_;
};

// An unwatched step has a null watch_ and nothing to close.
Gpu::Step::~Step() {
    if (watch_ != nullptr) watch_->close(id_);
}

// Returns a guard that keeps the step open for as long as it lives. An empty text gives an
// unwatched step, which the callers use to switch the watchdog off. The guard holds a raw pointer
// to the watch, so it must not outlive the Gpu.
Gpu::Step Gpu::step(std::string what) const {
    if (what.empty() || !watch_) return Step(nullptr, 0);
    return Step(watch_.get(), watch_->open(std::move(what)));
}

void Gpu::note_pack_work(std::string what) const {
    if (watch_) watch_->set_pending(std::move(what));
}

std::string Gpu::pending_pack_work() const { return watch_ ? watch_->pending() : std::string(); }

Instance instance() { return Instance(wgpuCreateInstance(nullptr)); }

// Surface creation takes its platform data as a chained struct, which the library recognises by
// sType. Both structs live on this stack frame, which is enough for the length of the call.
Surface xlib_surface(const Instance& instance, void* display, std::uint64_t window, std::string_view label) {
    WGPUSurfaceSourceXlibWindow xlib{};
    xlib.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
    xlib.display = display;
    xlib.window = window;
    WGPUSurfaceDescriptor desc{};
    desc.nextInChain = &xlib.chain;
    desc.label = string_view(label);
    return Surface(wgpuInstanceCreateSurface(instance.get(), &desc));
}

// The moves and the destructor are defined here, where GpuFaults and GpuWatch are complete types,
// because unique_ptr must be able to delete them.
Gpu::Gpu(Gpu&&) noexcept = default;
Gpu& Gpu::operator=(Gpu&&) noexcept = default;
Gpu::~Gpu() = default;

// Goes from instance to adapter to device to queue, and each stage needs the one before. Backends
// are tried in the order of the list and the first fitting adapter wins. A null surface, as
// headless() passes, puts no condition on the adapter.
std::expected<Gpu, RenderError> Gpu::create(Instance inst, WGPUSurface surface) {
    if (!inst) return std::unexpected(RenderError{"no graphics adapter: no GPU instance"});
    Gpu gpu;
    gpu.faults_ = std::make_unique<GpuFaults>();
    gpu.watch_ = std::make_unique<GpuWatch>();
    gpu.instance_ = std::move(inst);

    // One request per allowed backend: a request for any backend may answer
    // with the library's null device, which draws nothing.
    std::string cause = "no Vulkan, Metal, Direct3D 12 or WebGPU adapter";
    // An optional, so that the hold on standard error can end right after the adapter search. An
    // early return inside the loop ends it too, through the destructor.
    std::optional<LibraryLines> quiet(std::in_place);
    for (WGPUBackendType backend :
         {WGPUBackendType_Vulkan, WGPUBackendType_Metal, WGPUBackendType_D3D12, WGPUBackendType_WebGPU}) {
        WGPURequestAdapterOptions options{};
        options.featureLevel = WGPUFeatureLevel_Core;
        options.powerPreference = WGPUPowerPreference_HighPerformance;
        options.forceFallbackAdapter = 0;
        options.backendType = backend;
        options.compatibleSurface = surface;
        const auto answer = std::make_shared<AdapterAnswer>();
        WGPURequestAdapterCallbackInfo info{};
        info.mode = WGPUCallbackMode_AllowProcessEvents;
        info.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* a,
                           void*) {
            const auto out = take_share<AdapterAnswer>(a);
            // An adapter that comes after its wait gave up is nobody's.
            if (out->abandoned) {
                // The callback is handed a reference of its own, so a late adapter has to be
                // released here or it would leak.
                if (adapter != nullptr) wgpuAdapterRelease(adapter);
                return;
            }
            out->status = status;
            out->adapter = adapter;
            out->message = text_of(message);
            out->done = true;
        };
        info.userdata1 = share_with_callback(answer);
        wgpuInstanceRequestAdapter(gpu.instance_.get(), &options, info);
        if (const WaitEnd end = block_on(gpu.instance_.get(), [&] { return answer->done; }); end != WaitEnd::Done) {
            // Set before returning, because the callback may still run in a later round of
            // instance events and must then see that nobody waits.
            answer->abandoned = true;
            return std::unexpected(RenderError{end == WaitEnd::Stopped
                                                   ? "no graphics adapter: the adapter request was stopped"
                                                   : "no graphics adapter: the adapter request timed out"});
        }
        // Takes over the handle before the status is tested, so that every path below releases it.
        Adapter adapter(answer->adapter);
        if (answer->status != WGPURequestAdapterStatus_Success || !adapter) {
            // Only Vulkan's message replaces the general text, so a failure on a later backend
            // does not hide it.
            if (backend == WGPUBackendType_Vulkan && !answer->message.empty()) cause = answer->message;
            continue;
        }
        WGPUAdapterInfo about{};
        if (wgpuAdapterGetInfo(adapter.get(), &about) != WGPUStatus_Success) continue;
        const WGPUBackendType got = about.backendType;
        // The description is preferred and the device name is the fallback. Both are copied out
        // before the next call frees the strings they point to.
        gpu.adapter_name_ = text_of(about.description).empty() ? text_of(about.device) : text_of(about.description);
        wgpuAdapterInfoFreeMembers(about);
        // The library may answer with another backend than the one asked for; such an adapter is
        // passed over and the next backend is tried.
        if (got != backend) continue;
        gpu.adapter_ = std::move(adapter);
        break;
    }
    // Standard error is restored here, and held lines that are not the library's come out before
    // any error is returned.
    quiet.reset();
    if (!gpu.adapter_) return std::unexpected(RenderError{"no graphics adapter: " + cause});

    WGPULimits adapter_limits{};
    if (wgpuAdapterGetLimits(gpu.adapter_.get(), &adapter_limits) != WGPUStatus_Success)
        return std::unexpected(RenderError{"no graphics device: the adapter gave no limits"});

    // The downlevel defaults, with the adapter's texture sizes.
    WGPULimits limits{};
    // Taken from the adapter because a device request fails when it asks for more than the adapter
    // offers. The fixed numbers below carry the same condition: an adapter that offers less gives
    // no device.
    limits.maxTextureDimension1D = adapter_limits.maxTextureDimension1D;
    limits.maxTextureDimension2D = adapter_limits.maxTextureDimension2D;
    limits.maxTextureDimension3D = adapter_limits.maxTextureDimension3D;
    limits.maxTextureArrayLayers = 256;
    limits.maxBindGroups = 4;
    limits.maxBindGroupsPlusVertexBuffers = 24;
    limits.maxBindingsPerBindGroup = 1000;
    limits.maxDynamicUniformBuffersPerPipelineLayout = 8;
    limits.maxDynamicStorageBuffersPerPipelineLayout = 4;
    limits.maxSampledTexturesPerShaderStage = 16;
    limits.maxSamplersPerShaderStage = 16;
    limits.maxStorageBuffersPerShaderStage = 4;
    limits.maxStorageTexturesPerShaderStage = 4;
    limits.maxUniformBuffersPerShaderStage = 12;
    limits.maxUniformBufferBindingSize = 16384;
    limits.maxStorageBufferBindingSize = 134217728;
    // Dynamic uniform offsets have to be multiples of this: 0, 256, 512 and so on.
    limits.minUniformBufferOffsetAlignment = 256;
    limits.minStorageBufferOffsetAlignment = 256;
    limits.maxVertexBuffers = 8;
    // This also bounds read_texture(): 8192x8192 needs 32768 x 8192 = 268435456 bytes, exactly
    // this limit, and one more row would pass it.
    limits.maxBufferSize = 268435456;
    limits.maxVertexAttributes = 16;
    limits.maxVertexBufferArrayStride = 2048;
    limits.maxInterStageShaderVariables = 15;
    limits.maxColorAttachments = 4;
    limits.maxColorAttachmentBytesPerSample = 32;
    limits.maxComputeWorkgroupStorageSize = 16352;
    limits.maxComputeInvocationsPerWorkgroup = 256;
    limits.maxComputeWorkgroupSizeX = 256;
    limits.maxComputeWorkgroupSizeY = 256;
    limits.maxComputeWorkgroupSizeZ = 64;
    limits.maxComputeWorkgroupsPerDimension = 65535;
    limits.maxImmediateSize = 0;
    limits.maxStorageBuffersInVertexStage = LIMIT_U32_UNDEFINED;
    limits.maxStorageTexturesInVertexStage = LIMIT_U32_UNDEFINED;
    limits.maxStorageBuffersInFragmentStage = LIMIT_U32_UNDEFINED;
    limits.maxStorageTexturesInFragmentStage = LIMIT_U32_UNDEFINED;

    // A named variable because the descriptor below stores its address; it must live until the
    // device request is made.
    const WGPUFeatureName bc = WGPUFeatureName_TextureCompressionBC;
    const bool offers_bc = wgpuAdapterHasFeature(gpu.adapter_.get(), bc) != 0;

    WGPUDeviceDescriptor desc{};
    desc.label = string_view("kro");
    // Asking for a feature the adapter lacks would fail the whole request, so BC compression is
    // asked for only when offered, and bc_ records the result.
    desc.requiredFeatureCount = offers_bc ? 1 : 0;
    desc.requiredFeatures = offers_bc ? &bc : nullptr;
    desc.requiredLimits = &limits;
    desc.defaultQueue.label = string_view("");
    // Spontaneous callbacks may come on any thread and at any time, not only inside block_on,
    // which is why GpuFaults has a lock.
    desc.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
    desc.deviceLostCallbackInfo.callback = [](const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message,
                                              void* f, void*) {
        // Our own release of the device is no fault.
        if (reason == WGPUDeviceLostReason_Destroyed || reason == WGPUDeviceLostReason_CallbackCancelled) return;
        static_cast<GpuFaults*>(f)->record("GPU device lost: " + text_of(message));
    };
    desc.deviceLostCallbackInfo.userdata1 = gpu.faults_.get();
    // Receives the errors that no error scope caught; those inside a scope go to pop_error_scope()
    // instead.
    desc.uncapturedErrorCallbackInfo.callback = [](const WGPUDevice*, WGPUErrorType, WGPUStringView message, void* f,
                                                   void*) {
        static_cast<GpuFaults*>(f)->record("GPU error: " + text_of(message));
    };
    desc.uncapturedErrorCallbackInfo.userdata1 = gpu.faults_.get();

    const auto answer = std::make_shared<DeviceAnswer>();
    WGPURequestDeviceCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* a, void*) {
        const auto out = take_share<DeviceAnswer>(a);
        // A device that comes after its wait gave up is nobody's.
        if (out->abandoned) {
            if (device != nullptr) wgpuDeviceRelease(device);
            return;
        }
        out->status = status;
        out->device = device;
        out->message = text_of(message);
        out->done = true;
    };
    info.userdata1 = share_with_callback(answer);
    wgpuAdapterRequestDevice(gpu.adapter_.get(), &desc, info);
    if (const WaitEnd end = block_on(gpu.instance_.get(), [&] { return answer->done; }); end != WaitEnd::Done) {
        // The device's own callbacks point at faults_: it stays with the
        // abandoned answer's share, never freed while they may come.
        answer->abandoned = true;
        static_cast<void>(gpu.faults_.release());
        return std::unexpected(RenderError{end == WaitEnd::Stopped
                                               ? "no graphics device: the device request was stopped"
                                               : "no graphics device: the device request timed out"});
    }
    Device device(answer->device);
    if (answer->status != WGPURequestDeviceStatus_Success || !device)
        return std::unexpected(RenderError{"no graphics device: " + answer->message});
    gpu.device_ = std::move(device);
    gpu.queue_ = Queue(wgpuDeviceGetQueue(gpu.device_.get()));
    gpu.bc_ = offers_bc;
    return gpu;
}

std::expected<Gpu, RenderError> Gpu::headless() { return create(kro_render::instance(), nullptr); }

// Gives the first fault recorded since the device was made. It is never cleared, so once there is
// a fault, each later call reports it too.
std::optional<std::string> Gpu::fault() const {
    if (!faults_ || !faults_->any) return std::nullopt;
    std::lock_guard guard(faults_->lock);
    return faults_->first;
}

// Waits up to 120 s for the submitted work, watched under the name of the pending pack work, or
// unwatched if there is none. The name is cleared only on success; after a failed wait the work
// may still be running and later steps must still be watched.
bool Gpu::wait_idle() const {
    const Step step = this->step(pending_pack_work());
    const bool done = wait_idle(std::chrono::duration_cast<std::chrono::milliseconds>(WAIT_LIMIT)) == WaitEnd::Done;
    if (done && watch_) watch_->set_pending({});
    return done;
}

// Asks the queue to report when the work submitted so far is done, then runs events until it does.
// This overload neither opens a watched step nor touches the pending text.
WaitEnd Gpu::wait_idle(std::chrono::milliseconds limit) const {
    struct Answer {
        bool done = false;
        WGPUQueueWorkDoneStatus status{};
    };
    // The callback may come after the wait gave up: it holds a share of the answer.
    const auto answer = std::make_shared<Answer>();
    WGPUQueueWorkDoneCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* a, void*) {
        const auto out = take_share<Answer>(a);
        out->status = status;
        out->done = true;
    };
    info.userdata1 = share_with_callback(answer);
    wgpuQueueOnSubmittedWorkDone(queue_.get(), info);
    const WaitEnd end = block_on(instance_.get(), [&] { return answer->done; }, limit);
    // Work the device gave up on counts as not done.
    if (end == WaitEnd::Done && answer->status != WGPUQueueWorkDoneStatus_Success) return WaitEnd::TimedOut;
    return end;
}

// Scopes form a stack: each push needs one pop_error_scope(), which closes the latest one.
void Gpu::push_error_scope(WGPUErrorFilter filter) const { wgpuDevicePushErrorScope(device_.get(), filter); }

// Returns the text of the error the latest scope caught. A wait that ends without an answer also
// returns a text, so callers treat it as an error and not as success.
std::optional<std::string> Gpu::pop_error_scope() const {
    struct Answer {
        bool done = false;
        WGPUPopErrorScopeStatus status{};
        WGPUErrorType type{};
        std::string message;
    };
    // The callback may come after the wait gave up: it holds a share of the answer.
    const auto answer = std::make_shared<Answer>();
    WGPUPopErrorScopeCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* a, void*) {
        const auto out = take_share<Answer>(a);
        out->status = status;
        out->type = type;
        out->message = text_of(message);
        out->done = true;
    };
    info.userdata1 = share_with_callback(answer);
    wgpuDevicePopErrorScope(device_.get(), info);
    switch (block_on(instance_.get(), [&] { return answer->done; })) {
        case WaitEnd::Done: break;
        case WaitEnd::TimedOut: return std::string("the GPU did not answer");
        case WaitEnd::Stopped: return std::string("the wait for the GPU was stopped");
    }
    if (answer->status != WGPUPopErrorScopeStatus_Success) return std::nullopt;
    if (answer->type == WGPUErrorType_NoError) return std::nullopt;
    // An error without a message still needs a text that says something went wrong.
    return answer->message.empty() ? std::string("GPU error") : answer->message;
}

// Calls each once per message, on the way through block_on. It has to happen inside the callback
// because the library's message list is valid only there. True means the list was obtained, even
// if it was empty, and says nothing about whether the shader compiled.
bool Gpu::compilation_messages(WGPUShaderModule module,
                               const std::function<void(const WGPUCompilationMessage&)>& each) const {
    struct Answer {
        bool done = false;
        bool ok = false;
        // The caller's; none once its wait gave up.
        const std::function<void(const WGPUCompilationMessage&)>* each = nullptr;
    };
    // The callback may come after the wait gave up: it holds a share of the answer.
    const auto answer = std::make_shared<Answer>();
    answer->each = &each;
    WGPUCompilationInfoCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [](WGPUCompilationInfoRequestStatus status, const WGPUCompilationInfo* result, void* a, void*) {
        const auto out = take_share<Answer>(a);
        out->done = true;
        out->ok = status == WGPUCompilationInfoRequestStatus_Success && result != nullptr && out->each != nullptr;
        if (!out->ok) return;
        for (std::size_t i = 0; i < result->messageCount; ++i) (*out->each)(result->messages[i]);
    };
    info.userdata1 = share_with_callback(answer);
    wgpuShaderModuleGetCompilationInfo(module, info);
    const bool done = block_on(instance_.get(), [&] { return answer->done; }) == WaitEnd::Done;
    // The pointer refers to the caller's function, which may be gone after this returns. A late
    // callback finds null here and leaves without calling it.
    answer->each = nullptr;
    return done && answer->ok;
}

// Copies from a texture to a buffer need rows whose byte length is a multiple of 256. A width of
// 64 gives 256, which stays; a width of 100 gives 400, which becomes 256 + 256 = 512.
std::uint32_t readback_row_pitch(std::uint32_t width) {
    const std::uint32_t row = width * 4;
    return row % 256 == 0 ? row : row / 256 * 256 + 256;
}

// Copies the texture into a buffer, maps the buffer and returns the rows without padding, width *
// 4 bytes each. The texture must have four bytes per pixel and the CopySrc usage.
std::expected<std::vector<std::uint8_t>, RenderError> Gpu::read_texture(WGPUTexture texture, std::uint32_t width,
                                                                        std::uint32_t height) const {
    // The copy waits for the frames before it.
    const Step step = this->step(pending_pack_work());
    const std::uint32_t pitch = readback_row_pitch(width);
    // Widened before multiplying, since pitch times height can pass 32 bits for large images.
    const std::uint64_t size = static_cast<std::uint64_t>(pitch) * height;
    Buffer buffer = readback_buffer(device_.get(), "readback", size);
    if (!buffer)
        return std::unexpected(RenderError{
            fmt::format("GPU readback failed: {}x{} is more than the device's buffers take", width, height)});

    const CommandEncoder encoder = command_encoder(device_.get());
    WGPUTexelCopyTextureInfo source{};
    source.texture = texture;
    source.mipLevel = 0;
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo target{};
    target.layout.offset = 0;
    target.layout.bytesPerRow = pitch;
    target.layout.rowsPerImage = height;
    target.buffer = buffer.get();
    const WGPUExtent3D extent{width, height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &target, &extent);
    submit(queue_.get(), encoder.get());

    struct Answer {
        bool done = false;
        WGPUMapAsyncStatus status{};
        std::string message;
    };
    // The callback may come after the wait gave up (the buffer's release
    // cancels the map): it holds a share of the answer.
    const auto answer = std::make_shared<Answer>();
    WGPUBufferMapCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* a, void*) {
        const auto out = take_share<Answer>(a);
        out->status = status;
        out->message = text_of(message);
        out->done = true;
    };
    info.userdata1 = share_with_callback(answer);
    // The map is requested after the submit, so it completes only once the copy is done.
    wgpuBufferMapAsync(buffer.get(), WGPUMapMode_Read, 0, static_cast<std::size_t>(size), info);
    switch (block_on(instance_.get(), [&] { return answer->done; })) {
        case WaitEnd::Done: break;
        case WaitEnd::TimedOut: return std::unexpected(RenderError{"GPU readback failed: timed out"});
        case WaitEnd::Stopped: return std::unexpected(RenderError{"GPU readback failed: the wait was stopped"});
    }
    // A map that succeeds comes after the copy, and the copy after the work queued before it, so
    // the pending text no longer names running work.
    if (watch_) watch_->set_pending({});
    if (answer->status != WGPUMapAsyncStatus_Success)
        return std::unexpected(RenderError{"GPU readback failed: " + answer->message});
    const auto* mapped =
        static_cast<const std::uint8_t*>(wgpuBufferGetConstMappedRange(buffer.get(), 0, static_cast<std::size_t>(size)));
    if (mapped == nullptr) return std::unexpected(RenderError{"GPU readback failed: the buffer could not be mapped"});
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(row * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Source rows are a pitch apart but only row bytes are taken. At width 100, row 2 starts
        // at byte 1024 and gives 400 bytes; the other 112 are padding.
        const std::uint8_t* start = mapped + static_cast<std::size_t>(y) * pitch;
        pixels.insert(pixels.end(), start, start + row);
    }
    // The mapped pointer ends with this call, so the pixels must have been copied out by now.
    wgpuBufferUnmap(buffer.get());
    return pixels;
}

std::optional<Texture> Gpu::acquire_frame(WGPUSurface surface) const {
    // Watched only while pack shaders may run: a window the desk holds back
    // (hidden, minimised) may wait here as long as it likes.
    const Step step = this->step(pending_pack_work().empty() ? std::string() : "acquiring the window's frame");
    WGPUSurfaceTexture got{};
    wgpuSurfaceGetCurrentTexture(surface, &got);
    // Takes over the handle before the status is tested, so a texture that came with a bad status
    // is released. A suboptimal frame can still be drawn and is accepted; anything else gives
    // nullopt.
    Texture texture(got.texture);
    if (!texture || (got.status != WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal &&
                     got.status != WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal))
        return std::nullopt;
    return texture;
}

void Gpu::present_frame(WGPUSurface surface) const {
    // Watched on the same terms as acquire_frame(): an empty text leaves the step without a
    // deadline.
    const Step step = this->step(pending_pack_work().empty() ? std::string() : "presenting the window's frame");
    wgpuSurfacePresent(surface);
}

// A texture may not have a zero side, so a 0x0 window gets a 1x1 depth target. The local texture
// handle is released on return; the view holds its own reference and keeps the texture alive.
TextureView depth_view(WGPUDevice device, std::uint32_t width, std::uint32_t height) {
    const Texture texture = texture_2d(device, "depth", WGPUTextureFormat_Depth32Float,
                                       {std::max(width, 1u), std::max(height, 1u), 1},
                                       WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
    return TextureView(wgpuTextureCreateView(texture.get(), nullptr));
}

// The format must be the texture's own or one listed as a view format when the texture was made,
// as Offscreen::create does. The view covers the first mip level and the first layer only.
TextureView format_view(WGPUTexture texture, WGPUTextureFormat format) {
    WGPUTextureViewDescriptor desc{};
    desc.label = string_view("plain");
    desc.format = format;
    desc.dimension = WGPUTextureViewDimension_2D;
    desc.baseMipLevel = 0;
    desc.mipLevelCount = 1;
    desc.baseArrayLayer = 0;
    desc.arrayLayerCount = 1;
    desc.aspect = WGPUTextureAspect_All;
    return TextureView(wgpuTextureCreateView(texture, &desc));
}

// Drops the sRGB encoding but keeps the channel order. Drawing through a view of the plain format
// stores the shader's values as they are. Other formats come back unchanged.
WGPUTextureFormat plain_format(WGPUTextureFormat format) {
    switch (format) {
    case WGPUTextureFormat_RGBA8UnormSrgb: return WGPUTextureFormat_RGBA8Unorm;
    case WGPUTextureFormat_BGRA8UnormSrgb: return WGPUTextureFormat_BGRA8Unorm;
    default: return format;
    }
}

// The two colour views share one texture: view encodes to sRGB on writing, plain_view does not.
// Width and height must be above zero, as only the depth target raises them to 1.
Offscreen Offscreen::create(WGPUDevice device, std::uint32_t width, std::uint32_t height) {
    Offscreen out;
    out.width = width;
    out.height = height;
    const WGPUTextureFormat plain = WGPUTextureFormat_RGBA8Unorm;
    // CopySrc is what lets read() copy the texture out, and the plain format has to be listed here
    // for plain_view to be allowed.
    out.texture = texture_2d(device, "offscreen", WGPUTextureFormat_RGBA8UnormSrgb, {width, height, 1},
                             WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, 1, {&plain, 1});
    out.view = TextureView(wgpuTextureCreateView(out.texture.get(), nullptr));
    out.plain_view = format_view(out.texture.get(), plain);
    out.depth = depth_view(device, width, height);
    return out;
}

void Offscreen::render(Renderer& renderer, const Gpu& gpu, std::span<const GpuModel* const> models,
                       const Camera& camera) const {
    // Draws through the sRGB view over the whole target, with the depth view made for the same
    // size.
    renderer.render_to(gpu, view.get(), depth.get(), {width, height}, {0, 0, width, height}, true, models, camera);
}

std::expected<std::vector<std::uint8_t>, RenderError> Offscreen::read(const Gpu& gpu) const {
    // A copy converts nothing, so the bytes are RGBA as stored, with colours sRGB-encoded when
    // drawn through view. The read waits for the drawing submitted before it.
    return gpu.read_texture(texture.get(), width, height);
}

}  // namespace kro_render
