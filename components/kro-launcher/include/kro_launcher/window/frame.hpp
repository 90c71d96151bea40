#pragma once
// The launcher window's frame: the looks on the first frame, the start-up
// requests, the finished jobs' results, the polling rule and the window's
// layout; and the application object the windowing host runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/window/file_dialog.hpp"
#include "kro_launcher/pages/pages.hpp"
#include "kro_style/host.hpp"

namespace kro_launcher {

// While this work is in flight the window asks for a frame within 100 ms.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{100};
// While the dim behind a newly opened dialog fades in, a frame this often.
inline constexpr std::chrono::milliseconds DIM_FADE_FRAME{16};
bool wants_polling(const App& app);

// One frame of the window (App::update): everything but the window shape.
void frame_update(App& app, PageFrame& frame);

// Asks the host's window for a frame from any thread.
class RepaintWaker final : public Waker {
public:
    explicit RepaintWaker(kro_style::Repaint repaint) : repaint_(repaint) {}
    void request_repaint() override { repaint_.request(); }

private:
    kro_style::Repaint repaint_;
};

// The App as the host runs it: the window shape, then the frame. The
// system's file dialogs open beside the window over `dialogs`.
class LauncherApp final : public kro_style::HostApp {
public:
    LauncherApp(kro_style::HostFrame& first, App app, std::shared_ptr<FileDialog> dialogs);
    ~LauncherApp() override;
    void update(kro_style::HostFrame& frame) override;
    // Files dropped on the window wait in the App for the next frame.
    bool filter_event(const SDL_Event& e) override;
    bool draws_when_idle() const override { return false; }

    App& app() { return app_; }
    const AsyncDialog& dialogs() const { return dialogs_; }
    std::uint64_t frames() const { return frames_; }

private:
    App app_;
    // Dropped before the App its answers go to; a dialog still open then
    // closes by itself and its answer goes nowhere.
    AsyncDialog dialogs_;
    WakerHandle waker_;
    std::uint64_t frames_ = 0;
};

// The window's options: "KRO Remastered", 1360 x 860 (at least 1120 x 720),
// no system frame, the logo as its icon.
kro_style::WindowOptions launcher_window_options();

// The creator the host calls once the window exists: the App over the
// library folder of the environment.
// save_holds: the descriptors of the launcher's holds (lock_library), handed
// to the games it starts.
kro_style::AppCreator create_app(std::filesystem::path install_root, std::shared_ptr<FileDialog> dialogs,
                                 std::vector<int> save_holds = {});

}  // namespace kro_launcher
