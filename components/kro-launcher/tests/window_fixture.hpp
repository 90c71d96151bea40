#pragma once
// Headless frames of the launcher window for the page tests: the look with
// the default faces and theme, the items each frame records, the pointer
// pressed and released over them, and scripted file dialogs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/window/file_dialog.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/pages.hpp"
#include "kro_style/fonts.hpp"
#include "kro_style/host.hpp"
#include "kro_style/theme.hpp"

namespace kro_launcher::testing {

// Scripted dialog answers, taken in order; cancelled when the script ran out.
struct ScriptedDialog final : FileDialog {
    std::deque<DialogAnswer> files;
    std::deque<DialogAnswer> folders;
    std::vector<std::vector<FileFilter>> filters;
    DialogAnswer open_file(const std::vector<FileFilter>& f) override {
        filters.push_back(f);
        return next(files);
    }
    DialogAnswer pick_folder() override { return next(folders); }
    static DialogAnswer next(std::deque<DialogAnswer>& q) {
        if (q.empty()) return std::optional<std::filesystem::path>();
        DialogAnswer a = std::move(q.front());
        q.pop_front();
        return a;
    }
};

// The scripted answers shown as the window shows its dialogs: beside it,
// on a thread of their own, each answer carried out in a later frame.
struct ScriptedDialogs {
    std::shared_ptr<ScriptedDialog> script = std::make_shared<ScriptedDialog>();
    kro_style::AsyncDialog shown{script};
};

// A dialog that stays open until the test closes it with an answer.
struct HeldDialog final : FileDialog {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<DialogAnswer> answer;
    int opened = 0;
    DialogAnswer open_file(const std::vector<FileFilter>&) override { return held(); }
    DialogAnswer pick_folder() override { return held(); }
    DialogAnswer held() {
        std::unique_lock hold(lock);
        ++opened;
        changed.notify_all();
        changed.wait(hold, [&] { return answer.has_value(); });
        DialogAnswer a = std::move(*answer);
        answer.reset();
        return a;
    }
    // Waits (at most ten seconds) until the dialog has opened `n` times.
    bool wait_opened(int n) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return opened >= n; });
    }
    void close(DialogAnswer a) {
        const std::scoped_lock hold(lock);
        answer = std::move(a);
        changed.notify_all();
    }
};

// A test's window: `frame` draws one frame of what the test shows.
struct HeadlessWindow {
    kro_style::HeadlessGui gui;
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    std::vector<kro_style::Item> items;
    kro_style::HostFrame host;

    explicit HeadlessWindow(int height, int width = 1360) : gui(width, height) {
        look.textures = &textures;
        look.recorder = &items;
        look.look.fonts = kro_style::FontBook::install(ImGui::GetIO(), kro_style::FontDefinitions::defaults());
        look.look.theme = kro_style::theme_values(false);
        kro_style::apply_theme(look.look.theme, ImGui::GetStyle());
    }
    virtual ~HeadlessWindow() {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = false;
        io.MousePos = {-1, -1};
    }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    virtual void frame() = 0;

    // One frame of the App's pages, with these dialogs.
    void page_frame(App& app, kro_style::AsyncDialog& dialogs) {
        begin_frame();
        PageFrame pf{look, nullptr, dialogs, host};
        frame_update(app, pf);
        gui.end_frame();
    }
    // Items cleared, a fresh host frame and the toolkit's frame begun.
    void begin_frame() {
        items.clear();
        host = {};
        host.look = &look;
        gui.new_frame();
    }

    const kro_style::Item* find(std::string_view kind, std::string_view id) const {
        for (const kro_style::Item& i : items)
            if (i.kind == kind && i.id == id) return &i;
        return nullptr;
    }
    std::vector<const kro_style::Item*> all(std::string_view kind, std::string_view id) const {
        std::vector<const kro_style::Item*> out;
        for (const kro_style::Item& i : items)
            if (i.kind == kind && i.id == id) out.push_back(&i);
        return out;
    }
    std::size_t count(std::string_view kind) const {
        return static_cast<std::size_t>(
            std::count_if(items.begin(), items.end(), [&](const kro_style::Item& i) { return i.kind == kind; }));
    }

    // Hover, press and release the pointer at a point (with the Escape key
    // down in the frame of the release when asked), then a frame with the
    // pointer gone.
    void press_at(ImVec2 at, bool escape_on_release = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        if (escape_on_release) io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = true;
        frame();
        if (escape_on_release) io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = false;
        io.MousePos = {-1, -1};
        frame();
    }
    // The same over a widget of the last frame (the nth of its kind and id).
    void click(std::string_view kind, std::string_view id, std::size_t nth = 0) {
        const auto found = all(kind, id);
        ASSERT_GT(found.size(), nth) << kind << " " << id;
        press_at(found[nth]->rect.centre());
    }

    // Frames until the condition holds (jobs run on their own threads), at
    // most about ten seconds.
    template <class Done>
    void frames_until(Done done) {
        using namespace std::chrono_literals;
        for (int i = 0; i < 2000 && !done(); ++i) {
            frame();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(done());
    }
};

}  // namespace kro_launcher::testing
