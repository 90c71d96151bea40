/*
 * Checks the zenity dialogs in three layers: the functions that build argument lists and read exit
 * status and output, ZenityDialog running a shell script found on PATH, and AsyncDialog working
 * while a dialog blocks elsewhere. An asynchronous request goes through start, then repeated poll
 * calls until one returns true, by which time the callback has run. The scripted and held dialogs
 * let a test choose what is answered and when, so nothing here needs a display.
 */
#include "kro_style/file_dialog.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace kro_style {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh folder, removed when dropped.
struct TempDir {
    fs::path path_;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // string, and it becomes the path only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "kro-style-dialog-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload reports filesystem failures here instead of throwing them out of
        // a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
};

TEST(Zenity, CommandLinesNameTheFilters) {
    EXPECT_EQ(zenity_open_file_words({{"KRO.exe", {"exe"}}}),
              (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=KRO.exe | *.exe"}));
    EXPECT_EQ(zenity_open_file_words({{"Picture", {"png", "jpg"}}}),
              (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=Picture | *.png *.jpg"}));
    EXPECT_EQ(zenity_pick_folder_words(), (std::vector<std::string>{"zenity", "--file-selection", "--directory"}));
    // Newline replaces zenity's default "|" separator, because a file name may contain "|";
    // "/a|b.glb" below depends on this.
    EXPECT_EQ(zenity_open_files_words({{"glTF binary", {"glb"}}}),
              (std::vector<std::string>{"zenity", "--file-selection", "--multiple", "--separator=\n",
                                        "--file-filter=glTF binary | *.glb"}));
}

TEST(Zenity, AnswersFromStatusAndOutput) {
    struct Case {
        int status;
        std::string output;
        // Empty with error false means the user chose nothing, which is not a failure.
        std::optional<fs::path> path;
        bool error;
    } cases[] = {
        {0, "/games/my copy/KRO.exe\n", fs::path("/games/my copy/KRO.exe"), false},
        {0, "/a\r\n/b\n", fs::path("/a"), false},
        {0, "", std::nullopt, false},
        {1, "", std::nullopt, false},   // cancelled
        {-1, "", std::nullopt, false},  // closed by a signal
        {255, "", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // For "/a\r\n/b\n" the single-file reader keeps the first line and strips its carriage
        // return, giving "/a".
        const DialogAnswer a = zenity_answer(c.status, c.output);
        ASSERT_EQ(!a, c.error) << c.status << " " << c.output;
        if (a) {
            // This compares the inner optional, so cancelled rows must match as nullopt too.
            EXPECT_EQ(*a, c.path) << c.output;
        }
    }
    // Several files: one a line, blank lines dropped; cancel is none.
    EXPECT_EQ(zenity_answers(0, "/a|b.glb\n\n/c d.glb\r\n").value(),
              (std::vector<fs::path>{"/a|b.glb", "/c d.glb"}));
    EXPECT_TRUE(zenity_answers(1, "").value().empty());
    EXPECT_FALSE(zenity_answers(5, ""));
}

// A stand-in zenity on PATH that prints the filter word it was given (its second argument): the
// words reach it as arguments, never through a shell.
struct FakeZenity : ::testing::Test {
    TempDir bin;
    // Copied before install replaces PATH; the check is needed because a std::string can't be
    // built from the null that getenv returns for an unset variable.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    void install(const std::string& script) {
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run. PATH then holds only this folder, so scripts must keep to shell
        // builtins such as printf, read and echo.
        std::ofstream(bin.path() / "zenity") << "#!/bin/sh\n" << script;
        ::chmod((bin.path() / "zenity").c_str(), 0755);
        ::setenv("PATH", bin.path().c_str(), 1);
    }
    ~FakeZenity() override { ::setenv("PATH", saved_path.c_str(), 1); }
};

TEST_F(FakeZenity, RunsTheProgramWithItsWords) {
    install("printf '%s\\n' \"$2\"\n");
    ZenityDialog dialog;
    auto a = dialog.open_file({{"$(touch pwned); KRO.exe", {"exe"}}});
    ASSERT_TRUE(a) << a.error();
    // The outer check rules out an error, this one a cancel; only then is the double dereference
    // valid.
    ASSERT_TRUE(*a);
    EXPECT_EQ(**a, fs::path("--file-filter=$(touch pwned); KRO.exe | *.exe"));
    // A shell expanding the filter name would have created this file in the working directory.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(FakeZenity, CancelAndMissingProgram) {
    install("exit 1\n");
    ZenityDialog dialog;
    auto a = dialog.pick_folder();
    ASSERT_TRUE(a);
    EXPECT_FALSE(*a);
    ::setenv("PATH", (bin.path() / "none").c_str(), 1);
    // PATH now names a folder that doesn't exist, so the same dialog object has to look the
    // program up again on this call.
    a = dialog.pick_folder();
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "The file dialog didn't open (zenity is not installed).");
}

// Scripted answers, each given once a test lets the dialog close.
struct ScriptedDialog final : FileDialog {
    std::vector<DialogAnswer> answers;
    std::vector<std::string> asked;
    // Needs an answer left for every call, since front on an empty vector is undefined.
    DialogAnswer next(std::string what) {
        asked.push_back(std::move(what));
        DialogAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    DialogAnswer open_file(const std::vector<FileFilter>& f) override { return next("file " + f.at(0).name); }
    DialogAnswer pick_folder() override { return next("folder"); }
};

// Polls like a window's frames until the dialog's answer was handed over.
bool answered(AsyncDialog& d) {
    // Gives up after 1000 polls, at least 5 seconds of sleeping, so a lost answer fails the test
    // instead of hanging it.
    for (int i = 0; i < 1000; ++i) {
        if (d.poll()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(AsyncDialog, HandsEachAnswerToItsRequestOneDialogAtATime) {
    auto fake = std::make_shared<ScriptedDialog>();
    fake->answers = {std::optional<fs::path>("/x/a.png"), std::optional<fs::path>(),
                     std::unexpected(std::string("no display")), std::optional<fs::path>("/y")};
    AsyncDialog d(fake);
    std::vector<std::string> got;
    const auto keep = [&](std::string tag) {
        // The tag is copied because the callback outlives this call to keep; got outlives both and
        // is held by reference.
        return [&got, tag](DialogPaths p) {
            if (!p) return got.push_back(tag + ": " + p.error());
            got.push_back(tag + ": " + (p->empty() ? std::string("cancelled") : p->front().string()));
        };
    };
    EXPECT_FALSE(d.poll());
    ASSERT_TRUE(d.start({DialogKind::OpenFile, {{"PNG", {"png"}}}}, keep("png")));
    // Refused even if the scripted answer is already in, since the request stays open until poll
    // delivers it. The refusal uses up no answer and runs no callback: "second" never appears in
    // got.
    EXPECT_FALSE(d.start({DialogKind::PickFolder, {}}, keep("second"))) << "one dialog at a time";
    ASSERT_TRUE(answered(d));
    EXPECT_FALSE(d.open());
    // ScriptedDialog defines no multi-file method, yet asked shows this request reaching
    // open_file; its empty optional arrives as an empty list.
    ASSERT_TRUE(d.start({DialogKind::OpenFiles, {{"glTF binary", {"glb"}}}}, keep("glb")));
    ASSERT_TRUE(answered(d));
    ASSERT_TRUE(d.start({DialogKind::PickFolder, {}}, keep("folder")));
    ASSERT_TRUE(answered(d));
    ASSERT_TRUE(d.start({DialogKind::PickFolder, {}}, keep("folder")));
    ASSERT_TRUE(answered(d));
    EXPECT_EQ(got, (std::vector<std::string>{"png: /x/a.png", "glb: cancelled", "folder: no display", "folder: /y"}));
    EXPECT_EQ(fake->asked, (std::vector<std::string>{"file PNG", "file glTF binary", "folder", "folder"}));
}

// A folder dialog that stays open until the test closes it, and says when
// it is gone (the dialog's thread holds it to the end).
struct HeldDialog final : FileDialog {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    std::promise<void> gone;
    // Fulfilled on destruction, so the future tells the test when the last owner let go.
    ~HeldDialog() override { gone.set_value(); }
    DialogAnswer open_file(const std::vector<FileFilter>&) override { return pick_folder(); }
    DialogAnswer pick_folder() override {
        std::unique_lock hold(lock);
        // The predicate covers a close that comes before this wait begins.
        changed.wait(hold, [&] { return closed; });
        return std::optional<fs::path>("/held");
    }
    void close() {
        // Notifying under the lock keeps the waiter from returning, and perhaps releasing the last
        // reference, while changed is still in use.
        const std::scoped_lock hold(lock);
        closed = true;
        changed.notify_all();
    }
};

TEST(AsyncDialog, WakesTheWindowOnceTheAnswerWaitsButNotOnceDropped) {
    auto wakes = std::make_shared<std::atomic<int>>(0);
    const auto waker = [wakes] { ++*wakes; };
    {
        auto held = std::make_shared<HeldDialog>();
        AsyncDialog d(held);
        d.set_waker(waker);
        std::optional<DialogPaths> got;
        ASSERT_TRUE(d.start({DialogKind::PickFolder, {}}, [&](DialogPaths p) { got = std::move(p); }));
        EXPECT_EQ(*wakes, 0);
        held->close();
        ASSERT_TRUE(answered(d));
        EXPECT_EQ(*wakes, 1);
        ASSERT_TRUE(got && *got);
        EXPECT_EQ(**got, (std::vector<fs::path>{"/held"}));
    }
    auto held = std::make_shared<HeldDialog>();
    // Taken now because the promise lives inside the dialog, which the test is about to give up.
    std::future<void> gone = held->gone.get_future();
    bool ran = false;
    {
        AsyncDialog d(held);
        d.set_waker(waker);
        ASSERT_TRUE(d.start({DialogKind::PickFolder, {}}, [&](DialogPaths) { ran = true; }));
    }
    // Dropped while open: the dialog closes later, on its own thread.
    HeldDialog& still_open = *held;
    // With d gone too, only the dialog's thread owns the object. The plain reference stays valid
    // because pick_folder can't return before close.
    held.reset();
    still_open.close();
    ASSERT_EQ(gone.wait_for(10s), std::future_status::ready);
    // Still the single wake from the first half: the dropped request added none.
    EXPECT_EQ(*wakes, 1);
    EXPECT_FALSE(ran);
}

// The window keeps drawing while the dialog is open: nothing waits for it.
TEST_F(FakeZenity, TheWindowThreadDoesNotWaitForTheDialog) {
    // $0 is the script's own path, so it reads zenity.go beside itself; opening that FIFO blocks
    // until a writer appears, which holds the dialog open.
    install("read line < \"$0.go\"; echo /chosen\n");
    ::mkfifo((bin.path() / "zenity.go").c_str(), 0600);
    AsyncDialog d;
    std::optional<DialogPaths> got;
    ASSERT_TRUE(d.start({DialogKind::PickFolder, {}}, [&](DialogPaths p) { got = std::move(p); }));
    for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(d.poll());
    EXPECT_TRUE(d.open());
    // Opening the FIFO for writing waits for the script to open its end, so this works however
    // late the script starts.
    std::ofstream(bin.path() / "zenity.go") << "close\n";
    ASSERT_TRUE(answered(d));
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, (std::vector<fs::path>{"/chosen"}));
}

}  // namespace
}  // namespace kro_style
