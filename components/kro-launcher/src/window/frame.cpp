/*
 * Runs the launcher's frames and builds the app object that the host drives. Each update wraps the
 * host's data in a PageFrame for frame_update, which first takes in dialog answers and job
 * results, then draws the backdrop, bar, page and dialogs. Requests go back through the host: when
 * to repaint, and whether to close. Frames are drawn on demand, so anything that changes without
 * input has to ask for its next frame. Dropped files collect in filter_event and last until the
 * end of the following frame.
 */
#include "kro_launcher/window/frame.hpp"

#include "kro_launcher/pages/account_pages.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_launcher/jobs/job_results.hpp"
#include "kro_launcher/pages/online_page.hpp"
#include "kro_launcher/files/saves.hpp"
#include "kro_launcher/window/window_frame.hpp"
#include "kro_os/print.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

constexpr float BAR_HEIGHT = 84.0f;
// Without a background of their own, the panels let the painted backdrop show through.
constexpr ImGuiWindowFlags PANEL = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;

// The flag is set before the textures are checked, so the body runs once even when the host has
// none, and the art is not loaded again on every frame.
void install_looks(App& app, Context& look) {
    if (app.looks_installed) return;
    app.looks_installed = true;
    if (look.textures == nullptr) return;
    app.logo = logo_texture(*look.textures);
    app.art = Art::load(*look.textures, app.install_root / "crates" / "kro-launcher" / "art");
}

}  // namespace

// True while a job or process is held whose progress must be noticed without input. A new kind of
// job belongs in this list if its result is to be picked up on time. The submit and report jobs
// count only while their forms are open too.
bool wants_polling(const App& app) {
    const PacksState& p = app.packs;
    return p.install_job || app.installer_job || app.releases_job || app.avatar_upload_job || app.account_job ||
           app.sign_in_job || app.resume_job || p.collections_job || p.collection_install_job ||
           p.collection_delete_job || app.my_submissions_job || app.my_ratings_job || app.rating_job ||
           app.review_queue_job || app.open_reports_job || p.rescan_job || app.review_download_job || app.review_decision_job ||
           app.game_check_job || app.import_job || !p.collection_detail_jobs.empty() ||
           (p.collection_share && (p.collection_share->check_job || p.collection_share->create_job)) ||
           (app.submit_form && app.submit_job) || (app.report_form && app.report_job) || app.game_process ||
           app.online_process || app.probe_job || app.connection_job || app.matches_job;
}

void frame_update(App& app, PageFrame& frame) {
    install_looks(app, frame.look);
    // A closed file dialog's answer is carried out in the frame it arrives in.
    frame.dialogs.poll();
    // The flag is cleared before the check starts, so one request starts one check. The start
    // waits for a frame because it needs the frame's waker.
    if (app.check_game_next_frame) {
        app.check_game_next_frame = false;
        app.start_game_check(frame.waker);
    }
    if (app.check_updates_next_frame) {
        app.check_updates_next_frame = false;
        app.check_updates(frame.waker);
    }
    apply_job_results(app, frame.waker);
    apply_online_results(app);
    watch_online_process(app);
    watch_game_process(app);
    // Decided after the results are applied, so it reflects the jobs and processes still held at
    // this point in the frame.
    if (wants_polling(app)) frame.host.repaint_after = POLL_INTERVAL;

    paint_backdrop(frame.look, app.art);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({display.x, BAR_HEIGHT});
    if (ImGui::Begin("bar", nullptr, PANEL)) title_bar_ui(app, frame, {{0, 0}, {display.x, BAR_HEIGHT}});
    // End pairs with Begin whatever Begin returned, unlike EndPopup, which is called only for a
    // popup that is shown.
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {22, 18});
    ImGui::SetNextWindowPos({0, BAR_HEIGHT});
    // The page takes what the bar leaves: 860 high gives 776. The floor of 1 matters for a very
    // low window, since a display height of 84 would give 0, which ImGui reads as a request to
    // auto-fit.
    ImGui::SetNextWindowSize({display.x, std::max(display.y - BAR_HEIGHT, 1.0f)});
    if (ImGui::Begin("page", nullptr, PANEL | ImGuiWindowFlags_NoScrollbar)) page_area_ui(app, frame);
    // The dialogs are submitted inside the page's window but outside its condition, so they run
    // even when Begin returns false.
    submit_dialog_ui(app, frame);
    report_dialog_ui(app, frame);
    ImGui::End();
    // Two entries remain on the style stack here: the page's padding and the zero border pushed
    // before the bar. The bar's own padding was popped earlier.
    ImGui::PopStyleVar(2);
    // The dim behind a dialog fades in on its own clock, not only as input comes.
    if (ImGui::GetTopMostPopupModal() != nullptr && ImGui::GetCurrentContext()->DimBgRatio < 1.0f)
        frame.host.repaint_after = std::min(frame.host.repaint_after.value_or(DIM_FADE_FRAME), DIM_FADE_FRAME);
    window_frame_layer(frame.look, app.art, frame.host);
    if (app.close_requested) frame.host.close = true;
    // Dropped files count for the frame they arrived before.
    app.dropped_files.clear();
}

// The dialog's callback holds its own share of the waker rather than a pointer to this object, so
// it does not depend on the app's lifetime.
LauncherApp::LauncherApp(HostFrame& first, App app, std::shared_ptr<FileDialog> dialogs)
    : app_(std::move(app)), dialogs_(std::move(dialogs)), waker_(std::make_shared<RepaintWaker>(first.repaint)) {
    // A dialog's answer asks for the frame that carries it out.
    dialogs_.set_waker([waker = waker_] { waker->request_repaint(); });
    // The faces go into the toolkit's atlas before its first frame begins.
    if (first.look != nullptr && ImGui::GetCurrentContext() != nullptr)
        first.look->look = install_fonts(*ImGui::GetCurrentContext(), app_.install_root, false);
}

// The variable only has to exist; an empty value also prints the count.
LauncherApp::~LauncherApp() {
    // A diagnostic for the idle rule: how many frames the window drew.
    if (std::getenv("KRO_FRAME_STATS") != nullptr) kro_os::print::err("frames: {}", frames_);
}

void LauncherApp::update(HostFrame& host) {
    ++frames_;
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    // A display scale of 0 falls back to 1, so the window shape gets a positive factor. It is
    // applied before the frame is drawn.
    app_.window_shape.apply(host.window, host.maximised, scale > 0.0f ? scale : 1.0f);
    PageFrame frame{*host.look, waker_, dialogs_, host};
    frame_update(app_, frame);
}

// Takes only file drops that carry a name and returns false for everything else. SDL leaves
// freeing that name to the application, so it is stored first and then released.
bool LauncherApp::filter_event(const SDL_Event& e) {
    if (e.type != SDL_DROPFILE || e.drop.file == nullptr) return false;
    app_.dropped_files.emplace_back(e.drop.file);
    SDL_free(e.drop.file);
    return true;
}

WindowOptions launcher_window_options() {
    WindowOptions o;
    o.title = "KRO Remastered";
    o.width = 1360;
    o.height = 860;
    o.min_width = 1120;
    o.min_height = 720;
    // With no system title bar, the bar and the window's frame are drawn in frame_update.
    o.borderless = true;
    o.icon = logo_image();
    return o;
}

AppCreator create_app(std::filesystem::path install_root, std::shared_ptr<FileDialog> dialogs,
                      std::vector<int> save_holds) {
    // Nothing is built until the host calls this with its first frame. The captured values are
    // passed on as copies, not moved, so they stay intact in the creator.
    return [root = std::move(install_root), dialogs = std::move(dialogs),
            holds = std::move(save_holds)](HostFrame& first) -> std::unique_ptr<HostApp> {
        App app = App::make(root, kro_packs::library_dir(), nullptr);
        app.save_holds = holds;
        return std::make_unique<LauncherApp>(first, std::move(app), dialogs);
    };
}

}  // namespace kro_launcher
