/*
 * Runs the Online page's logic against a shell script installed as kro-game in a temporary folder,
 * so that starting, pipes, signals and exit codes are real. start_online_match fills
 * app.online_process, online_punch writes to the game's input, and watch_online_process has to be
 * called again and again to notice the end, clear the process and leave the closing lines in
 * app.online_lines. The script waits for one line of input before it ends, so the tests send a
 * punch first. The window tests go the same way through drawn frames and clicks.
 */
#include "kro_launcher/pages/online_page.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/online_page_logic.hpp"
#include "kro_launcher/pages/pages.hpp"
#include "temp_dir.hpp"
#include "kro_launcher/widgets/choice_lists.hpp"
#include "window_fixture.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A stand-in for kro-game's online mode: it prints "@online" lines (the
// port it was given, a line that is not UTF-8, plain noise), echoes the
// first line of its input as "@online echo ...", and ends as KRO_FAKE_END
// says: "code N", "signal NAME", "error" (reports an error, exits 1) or
// "wait" (until it is killed, at most 20 s) or "deaf" (the same, with
// SIGTERM ignored).
constexpr std::string_view FAKE_ONLINE =
    "#!/bin/sh\n"
    "[ \"$KRO_FAKE_END\" = deaf ] && trap '' TERM\n"
    "port=\"\"; while [ $# -gt 0 ]; do [ \"$1\" = --port ] && port=\"$2\"; shift; done\n"
    "echo \"@online hosting $port\"\n"
    "echo \"@online address 192.168.1.20\"\n"
    "printf '@online bad \\377 text\\n'\n"
    "echo 'not for the launcher'\n"
    "if read -r line; then echo \"@online echo $line\"; fi\n"
    "set -- $KRO_FAKE_END\n"
    "case \"$1\" in\n"
    "  signal) kill -$2 $$ ;;\n"
    "  error) echo '@online error the port is taken'; exit 1 ;;\n"
    "  wait) exec sleep 20 ;;\n"
    "  deaf) exec sleep 20 ;;\n"
    "  code) exit $2 ;;\n"
    "esac\n";

// Sets a variable for one scope. It must be alive when the game is started, because the script
// reads KRO_FAKE_END from the environment it inherits. The destructor removes the variable and
// does not bring back an earlier value.
struct Env {
    std::string name;
    Env(std::string n, const char* value) : name(std::move(n)) { ::setenv(name.c_str(), value, 1); }
    ~Env() { ::unsetenv(name.c_str()); }
};

class OnlinePage : public ::testing::Test {
protected:
    void SetUp() override {
        // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the
        // process, and a punch may meet a game that has already exited.
        ignore_sigpipe();
        write_file(bin.path() / "kro-game", FAKE_ONLINE);
        ::chmod((bin.path() / "kro-game").c_str(), 0755);
        app.library = lib.path();
        // The launcher starts kro-game from this folder, so it finds the script and no real game.
        app.programs_folder = bin.path();
    }

    // Polls until the condition holds, at most 10 s.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Looks for a line with exactly this text. Having no lines yet counts as not found, so the
    // polling goes on.
    bool shows(const std::string& text) {
        return eventually([&] {
            auto lines = running_online_lines(app);
            return lines && std::ranges::any_of(*lines, [&](const StatusLine& l) { return l.text == text; });
        });
    }
    // Waiting alone would not do: it is the call to watch_online_process that clears
    // online_process. The 10 s limit is shorter than the script's sleep of 20 s, so a game that
    // was not stopped fails the test and cannot pass by ending on its own.
    bool ends() {
        return eventually([&] {
            watch_online_process(app);
            return !app.online_process;
        });
    }

    // Members are destroyed in reverse order, so the app goes before the folders it uses.
    TempDir bin, lib;
    App app;
};

TEST_F(OnlinePage, HostingLetsAPlayerInAndReportsTheExit) {
    Env end("KRO_FAKE_END", "code 1");
    online_first_visit(app);
    EXPECT_EQ(app.choices, Choices{});
    app.choices = {"France", "france", 20031, ""};
    // A leftover from an earlier game, to show that a new start clears it.
    app.online_lines = {{RED, "an old game"}};
    start_online_match(app, true, host_args(app.choices), nullptr);
    ASSERT_TRUE(app.online_process);
    EXPECT_TRUE(app.online_lines.empty());
    // Starting a match also saves the choices, with no separate call to write them.
    EXPECT_EQ(read_file(lib.path() / "online.ron"), "(team:\"France\",stadium:\"france\",port:20031,address:\"\")");
    EXPECT_TRUE(shows("Waiting for a player to join, on UDP port 20031."));

    // A let-in address that would smuggle a second line is refused.
    online_punch(app, "1.2.3.4\nquit");
    // The script echoes only the first line it gets. The echo found below is that of the second
    // punch, which proves that this refused one was never sent.
    ASSERT_TRUE(app.punch_error);
    online_punch(app, "  10.0.0.2:20030 ");
    // A good address also clears the error left by the bad one.
    EXPECT_FALSE(app.punch_error);
    // The raw log is searched because "echo" is no keyword of the status lines and would not show
    // there.
    EXPECT_TRUE(eventually([&] {
        const auto lines = app.online_process->log->copy();
        return std::ranges::find(lines, "echo punch 10.0.0.2:20030") != lines.end();
    }));
    ASSERT_TRUE(ends());
    ASSERT_GE(app.online_lines.size(), 3u);
    EXPECT_EQ(app.online_lines[0].text, "Waiting for a player to join, on UDP port 20031.");
    const auto& last = app.online_lines;
    // The lines of the game are kept after its end, followed by the reason for the exit and then
    // the closing line, so the reason is the last but one.
    EXPECT_EQ(last[last.size() - 2],
              (StatusLine{RED, fmt::format("The game stopped (exit code: 1). Its log: {}",
                                                  (lib.path() / "logs/online.log").string())}));
    EXPECT_EQ(last.back(), (StatusLine{MUTED, "The game has closed."}));
    // A punch with no game is nothing.
    online_punch(app, "10.0.0.2");
}

TEST_F(OnlinePage, SignalsErrorsAndStop) {
    {
        Env end("KRO_FAKE_END", "signal TERM");
        start_online_match(app, false, join_args({"England", "england", 20030, " 1.2.3.4 "}), nullptr);
        ASSERT_TRUE(app.online_process);
        // This punch ends the script's wait for input, and only then does it send itself the
        // signal.
        online_punch(app, "5.5.5.5");
        ASSERT_TRUE(ends());
        EXPECT_TRUE(app.online_lines[app.online_lines.size() - 2].text.starts_with(
            "The game stopped (exit code: signal 15)."));
    }
    {
        Env end("KRO_FAKE_END", "error");
        start_online_match(app, true, host_args(app.choices), nullptr);
        online_punch(app, "5.5.5.5");
        ASSERT_TRUE(ends());
        ASSERT_GE(app.online_lines.size(), 2u);
        // The script exits with code 1 here too, but it has reported an error, so that error
        // stands where "The game stopped" would be.
        EXPECT_EQ(app.online_lines[app.online_lines.size() - 2], (StatusLine{RED, "the port is taken"}));
    }
    {
        Env end("KRO_FAKE_END", "wait");
        start_online_match(app, true, host_args(app.choices), nullptr);
        // A second start while one runs does nothing.
        start_online_match(app, true, host_args(app.choices), nullptr);
        online_punch(app, "5.5.5.5");
        // By the time this line shows, the shell is past its start, so the game is running when it
        // is asked to stop.
        EXPECT_TRUE(shows("Waiting for a player to join, on UDP port 20030."));
        // The game no longer reads its input: once the pipe is full, lines
        // are dropped and the window never waits.
        const std::string far_host(250, 'h');
        // Each line is "punch ", 250 characters and a line break, 257 bytes, so 2000 of them make
        // 514,000 bytes, far more than the 64 KiB a Linux pipe holds by default.
        for (int i = 0; i < 2000; ++i) online_punch(app, far_host);
        EXPECT_FALSE(app.punch_error);
        // Stop asks the game to end first.
        online_stop(app);
        // The script replaced itself with sleep through exec, so the signal reaches the very
        // process that the launcher started.
        ASSERT_TRUE(ends());
        EXPECT_TRUE(app.online_lines[app.online_lines.size() - 2].text.starts_with(
            "The game stopped (exit code: signal 15)."));
    }
    {
        // A game that does not end when asked is killed once its time is up.
        Env end("KRO_FAKE_END", "deaf");
        // A signal that the shell ignores stays ignored after exec, so the sleep is deaf to
        // SIGTERM as well.
        start_online_match(app, true, host_args(app.choices), nullptr);
        online_punch(app, "5.5.5.5");
        // The script sets its trap before it prints anything, so this line proves that SIGTERM is
        // already ignored when the stop comes.
        EXPECT_TRUE(shows("Waiting for a player to join, on UDP port 20030."));
        online_stop(app);
        ASSERT_TRUE(app.online_process->stop_asked);
        // A check straight after the stop must not kill yet: the game first gets some time to end
        // by itself. The later checks inside ends() reach that limit, and signal 9 cannot be
        // ignored.
        watch_online_process(app);
        EXPECT_FALSE(app.online_process->killed);
        ASSERT_TRUE(ends());
        EXPECT_TRUE(app.online_lines[app.online_lines.size() - 2].text.starts_with(
            "The game stopped (exit code: signal 9)."));
    }
}

TEST_F(OnlinePage, StartFailures) {
    // With the program gone the start fails at once: no process is kept, and one red line takes
    // the place of the game's output.
    fs::remove(bin.path() / "kro-game");
    start_online_match(app, true, host_args(app.choices), nullptr);
    EXPECT_FALSE(app.online_process);
    ASSERT_EQ(app.online_lines.size(), 1u);
    EXPECT_EQ(app.online_lines[0].colour, RED);
    app.library.reset();
    start_online_match(app, true, host_args(app.choices), nullptr);
    EXPECT_EQ(app.online_lines, (std::vector<StatusLine>{{RED, "no library folder"}}));
}

TEST_F(OnlinePage, ChoicesAreReadOnce) {
    write_file(lib.path() / "online.ron", "Choices(address: \"host.example\", port: 20040)");
    online_first_visit(app);
    EXPECT_EQ(app.choices, (Choices{"England", "england", 20040, "host.example"}));
    // The file now says port 1, but a second visit keeps the choices in memory, so what the player
    // has changed on the page is not overwritten.
    write_file(lib.path() / "online.ron", "(port: 1)");
    online_first_visit(app);
    EXPECT_EQ(app.choices.port, 20040);
    // A joiner passes only the address and the team, as the stadium and the port are the host's to
    // choose.
    EXPECT_EQ(join_args(app.choices), (std::vector<std::string>{"join", "host.example", "England"}));
    EXPECT_EQ(host_args(app.choices),
              (std::vector<std::string>{"host", "England", "--stadium", "england", "--port", "20040"}));
}

// Headless frames of the window on the Online page.
struct OnlineWindow : OnlinePage, testing::HeadlessWindow {
    testing::ScriptedDialogs dialogs;

    // The folders of the base class exist by now, so App::make can use them. SetUp runs after this
    // constructor and sets the library and programs folder on the new app.
    OnlineWindow() : HeadlessWindow(1400) {
        app = App::make(bin.path(), lib.path(), std::make_shared<MemoryCredentials>(), lib.path() / "none");
    }
    void frame() override { page_frame(app, dialogs.shown); }
    // Draws as it waits, since these tests never call watch_online_process themselves: the frames
    // must take in the game's lines and notice its end.
    bool frames_until(std::string_view kind, std::string_view id) {
        for (int i = 0; i < 1000; ++i) {
            frame();
            if (find(kind, id)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST_F(OnlineWindow, TheDropDownsDrawTheChoiceLists) {
    app.page = LauncherPage::Online;
    frame();
    // The label beside each drop-down sits level with the drop-down's text.
    for (const auto& [text, combo] : {std::pair{"Your team", "##host team"}, std::pair{"Stadium", "##host stadium"}}) {
        const kro_style::Item* l = find("label", text);
        const kro_style::Item* c = find("combo", combo);
        ASSERT_TRUE(l && c) << text;
        // The centres may differ by up to one and a half pixels.
        EXPECT_NEAR(l->rect.centre().y, c->rect.centre().y, 1.5f) << text;
    }
    // So does the label beside each text field, level with the field's text.
    for (const auto& [text, field] : {std::pair{"Port", "port"}, std::pair{"The host's address", "host address"}}) {
        const kro_style::Item* l = find("label", text);
        const kro_style::Item* f = find("field", field);
        ASSERT_TRUE(l && f) << text;
        EXPECT_NEAR(l->rect.centre().y, f->rect.centre().y, 1.5f) << text;
    }
    click("combo", "##host stadium");
    std::vector<std::string> rows;
    // The rows of a list share one id and differ in their text, so they are gathered by kind and
    // id.
    for (const kro_style::Item& i : items)
        if (i.kind == "choice" && i.id == "stadium") rows.push_back(i.text);
    ASSERT_EQ(rows.size(), STADIUM_CHOICES.size());
    EXPECT_EQ(rows.back(), "Dazar Aro final");
    // The index counts from 0 among the rows with this id, so 1 is the second row. The choice
    // stores the word "france", while the drop-down shows "France".
    click("choice", "stadium", 1);  // the list scrolls past its first rows
    EXPECT_EQ(app.choices.stadium, "france");
    // The drop-down takes its text from the choices when it is drawn, so another frame is needed
    // to see the new one.
    frame();
    EXPECT_EQ(find("combo", "##host stadium")->text, "France");
    click("combo", "##host team");
    std::size_t teams = 0;
    for (const kro_style::Item& i : items) teams += i.kind == "choice" && i.id == "team";
    EXPECT_EQ(teams, TEAM_CHOICES.size());
}

TEST_F(OnlineWindow, HostLetInAndTheLastGame) {
    Env end("KRO_FAKE_END", "code 1");
    app.page = LauncherPage::Online;
    frame();
    ASSERT_TRUE(find("combo", "##host team"));
    EXPECT_EQ(find("combo", "##host team")->text, "England");
    // Without a host's address there is nothing to join.
    EXPECT_FALSE(find("button", "Join")->enabled);
    EXPECT_FALSE(find("label", "The last game"));
    click("button", "Host");
    ASSERT_TRUE(app.online_process);
    ASSERT_TRUE(frames_until("label", "Waiting for a player to join, on UDP port 20030."));
    // Only one game may run at a time, so Host is greyed until this one ends.
    EXPECT_FALSE(find("button", "Host")->enabled);
    // The address is the game's next line; it may come a frame later.
    ASSERT_TRUE(frames_until("label", "192.168.1.20"));
    app.punch_address = " 10.0.0.9:20030 ";
    // The address was set behind the page's back, so a frame is drawn for the button to see it
    // before the click.
    frame();
    // This sends the line the script is waiting for, so the game then ends with code 1 and the
    // page moves on to "The last game".
    click("button", "Let in");
    ASSERT_TRUE(frames_until("label", "The game has closed."));
    EXPECT_TRUE(find("label", "The last game"));
    const std::string exit_line =
        fmt::format("The game stopped (exit code: 1). Its log: {}", (lib.path() / "logs/online.log").string());
    EXPECT_TRUE(find("label", exit_line));
    EXPECT_TRUE(app.online_lines.size() >= 3);
    EXPECT_TRUE(find("label", "Connecting"));
    EXPECT_TRUE(find("button", "Check my connection"));
}

}  // namespace
}  // namespace kro_launcher
