#pragma once
// A stand-in for the system's file dialogs: it answers each request with
// the next scripted answer (paths, none for cancel, or a failure) and
// writes down what it was asked, "file NAME" / "files NAME" / "folder".

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kro_studio/pack_mode.hpp"
#include "kro_style/file_dialog.hpp"

namespace kro_studio::testing {

struct FakeDialog final : kro_style::FileDialog {
    std::mutex lock;
    std::deque<kro_style::DialogPaths> answers;
    std::vector<std::string> asked;

    kro_style::DialogPaths next(std::string what) {
        const std::scoped_lock hold(lock);
        asked.push_back(std::move(what));
        if (answers.empty()) return std::vector<std::filesystem::path>();
        kro_style::DialogPaths a = std::move(answers.front());
        answers.pop_front();
        return a;
    }
    static kro_style::DialogAnswer one(kro_style::DialogPaths p) {
        if (!p) return std::unexpected(p.error());
        if (p->empty()) return std::optional<std::filesystem::path>();
        return std::optional<std::filesystem::path>(p->front());
    }
    static std::string filter(const std::vector<kro_style::FileFilter>& f) {
        std::string out;
        for (const auto& one : f) {
            out += one.name + " |";
            for (const auto& e : one.extensions) out += " " + e;
        }
        return out;
    }
    kro_style::DialogAnswer open_file(const std::vector<kro_style::FileFilter>& f) override {
        return one(next("file " + filter(f)));
    }
    kro_style::DialogAnswer pick_folder() override { return one(next("folder")); }
    kro_style::DialogPaths open_files(const std::vector<kro_style::FileFilter>& f) override {
        return next("files " + filter(f));
    }

    void answer(std::vector<std::filesystem::path> paths) {
        const std::scoped_lock hold(lock);
        answers.emplace_back(std::move(paths));
    }
    void cancel() { answer({}); }
    void fail(std::string why) {
        const std::scoped_lock hold(lock);
        answers.emplace_back(std::unexpected(std::move(why)));
    }
};

// Puts a fake dialog into the mode.
inline std::shared_ptr<FakeDialog> fake_dialog(PackMode& m) {
    auto fake = std::make_shared<FakeDialog>();
    m.dialogs.set_dialog(fake);
    return fake;
}

// Draws frames until the open dialog's answer was carried out (at most 5 s).
template <typename Frame>
bool dialog_answered(PackMode& m, Frame frame) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 1000 && m.dialogs.open(); ++i) {
        std::this_thread::sleep_for(5ms);
        frame();
    }
    return !m.dialogs.open();
}

}  // namespace kro_studio::testing
