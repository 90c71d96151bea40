/*
 * Checks where the settings file is looked for, and how it is read, loaded and saved on a real
 * disk. The fixture gives each of its tests a fresh folder, which put and get fill and inspect as
 * raw bytes without going through the code under test. read_settings reports a fault as an error,
 * while load_settings_at turns the same fault into default settings plus a warning. The saving
 * tests compare the file with settings_text and count folder entries, so that a temporary file
 * left behind shows up as one too many. mkdtemp, mkfifo and /dev/zero tie the tests to a POSIX
 * system.
 */
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kro_os/file.hpp"
#include "kro_settings/file.hpp"

namespace {

namespace fs = std::filesystem;
using kro_settings::Environment;
using kro_settings::Settings;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable string, and the finished
        // name is read back from the same buffer.
        std::string tmpl = (fs::temp_directory_path() / "kro-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // Set only after the folder exists: TearDown also runs when SetUp fails, and must not
        // remove a folder this test did not make.
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void put(const fs::path& p, std::string_view bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

TEST(SettingsPath, EnvironmentOrder) {
    struct Case {
        Environment env;
        std::optional<fs::path> path;
    };
    // The first value wins as it stands, even when empty; then come the second, the third and the
    // fourth, each with its own subfolder. An empty or relative third value is passed over, so
    // "relative" with "/home/u" gives the path under /home/u. An empty fourth value gives no path
    // at all.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"/x/my.cfg", "/appdata", "/xdg", "/home/u"}, "/x/my.cfg"},
        {{"", "/appdata", std::nullopt, std::nullopt}, ""},
        {{std::nullopt, "/appdata", "/xdg", "/home/u"}, "/appdata/KRORemastered/settings.ron"},
        {{std::nullopt, std::nullopt, "/xdg", "/home/u"}, "/xdg/kro-remastered/settings.ron"},
        {{std::nullopt, std::nullopt, "", "/home/u"},
         "/home/u/.local/share/kro-remastered/settings.ron"},
        {{std::nullopt, std::nullopt, "relative", "/home/u"},
         "/home/u/.local/share/kro-remastered/settings.ron"},
        {{std::nullopt, std::nullopt, std::nullopt, ""}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(kro_settings::settings_path(c.env), c.path);
}

TEST_F(SettingsFile, MissingFileGivesDefaultsSilently) {
    const fs::path p = dir_ / "no" / "such" / "settings.ron";
    auto s = kro_settings::read_settings(p);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(*s, Settings{});
    auto loaded = kro_settings::load_settings_at(p);
    EXPECT_EQ(loaded.settings, Settings{});
    EXPECT_FALSE(loaded.warning.has_value());
    EXPECT_FALSE(kro_settings::load_settings_at(std::nullopt).warning.has_value());
    // Reading must not create the missing parent folders; that is left to saving.
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(SettingsFile, UnreadableFilesGiveTheDefaultsAndStayUntouched) {
    const fs::path p = dir_ / "settings.ron";
    struct Case {
        std::string bytes;
        std::string error;  // after "{path}: "
    };
    // Each text holds a valid width of 800 before its fault, so a reader that kept what it had
    // parsed so far would fail the comparison with Settings{}. In the second text the open quote
    // is at column 55 and the last character at 57; the stretch ends one past it, at 58.
    const Case cases[] = {
        {"Settings(display: Display(width: 800))\xff", "stream did not contain valid UTF-8"},
        {"Settings(display: Display(width: 800), language: Some(\"x)",
         "1:55-1:58: Expected end of string"},
        {"Settings(display: Display(width: 800),\n  updates: Updates(check_on_start: 2))",
         "2:36: Expected boolean"},
    };
    for (const Case& c : cases) {
        put(p, c.bytes);
        auto s = kro_settings::read_settings(p);
        ASSERT_FALSE(s.has_value()) << c.bytes;
        EXPECT_EQ(s.error(), p.string() + ": " + c.error);
        auto loaded = kro_settings::load_settings_at(p);
        EXPECT_EQ(loaded.settings, Settings{});
        EXPECT_EQ(loaded.warning, p.string() + ": " + c.error + "; the default settings are used");
        EXPECT_EQ(get(p), c.bytes);
    }
    // The same path was rewritten for each case, so a second entry could only be a backup or
    // temporary file made by the reading.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);

    fs::create_directory(dir_ / "folder.ron");
    auto s = kro_settings::read_settings(dir_ / "folder.ron");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), (dir_ / "folder.ron").string() + ": Is a directory");
    // Neither a FIFO nor a device blocks or streams for ever.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.ron").c_str(), 0600), 0);
    EXPECT_EQ(kro_settings::read_settings(dir_ / "fifo.ron").error(),
              (dir_ / "fifo.ron").string() + ": not a regular file");
    EXPECT_EQ(kro_settings::read_settings("/dev/zero").error(), "/dev/zero: not a regular file");
}

TEST_F(SettingsFile, SaveCreatesFoldersAndReadsBack) {
    const fs::path p = dir_ / "KRORemastered" / "deeper" / "settings.ron";
    Settings s;
    s.display.width = 1920;
    // The literal is split because a hex escape takes as many hex digits as follow: unsplit, the
    // "a" of "ais" would become part of \xa7.
    s.language = "Fran\xc3\xa7" "ais";
    ASSERT_TRUE(kro_settings::write_settings(p, s).has_value());
    EXPECT_EQ(get(p), kro_settings::settings_text(s));
    // One entry means that the save left no temporary file beside its target.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator{}), 1);
    EXPECT_EQ(kro_settings::read_settings(p).value(), s);
    // A second save of the same record writes the same bytes.
    ASSERT_TRUE(kro_settings::write_settings(p, s).has_value());
    EXPECT_EQ(get(p), kro_settings::settings_text(s));
}

TEST_F(SettingsFile, SaveDropsCommentsAndUnknownKeys) {
    const fs::path p = dir_ / "settings.ron";
    // The comments, the unknown key colour and the missing sections all vanish on saving, because
    // the file is written from the record and not edited in place.
    put(p, "// mine\nSettings(colour: [1], sound: Sound(master: 0.25)) /* end */");
    auto s = kro_settings::read_settings(p);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->sound.master, 0.25f);
    ASSERT_TRUE(kro_settings::write_settings(p, *s).has_value());
    EXPECT_EQ(get(p), kro_settings::settings_text(*s));
}

TEST_F(SettingsFile, AnotherWritersLeftoverIsNeitherReadNorTouched) {
    const fs::path p = dir_ / "settings.ron";
    Settings old_settings;
    old_settings.sound.music = 0.5f;
    ASSERT_TRUE(kro_settings::write_settings(p, old_settings).has_value());
    const std::string old_text = get(p);

    // What a writer stopped before its rename left beside the file.
    const fs::path leftover = kro_os::temporary_path(dir_ / "settings.ron", 4242, 0);
    // Cut off in the middle of a name, so this text could not be parsed if a reader picked it up
    // by mistake.
    put(leftover, "Settings(sound: Sou");
    EXPECT_EQ(kro_settings::read_settings(p).value(), old_settings);

    Settings new_settings;
    new_settings.sound.music = 0.25f;
    ASSERT_TRUE(kro_settings::write_settings(p, new_settings).has_value());
    EXPECT_EQ(kro_settings::read_settings(p).value(), new_settings);
    EXPECT_EQ(get(leftover), "Settings(sound: Sou");
    // The settings file and the leftover; the second save's own temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);
}

TEST_F(SettingsFile, FailedRenameKeepsTargetAndRemovesOnlyItsOwnTemporaryFile) {
    // A folder that holds a file cannot be replaced by a rename.
    const fs::path p = dir_ / "settings.ron";
    fs::create_directory(p);
    put(p / "inside", "old");
    // A plausible temporary name that belongs to someone else: the clean-up after the failed
    // rename may delete just the file that this save created.
    put(dir_ / "settings.ron.part", "someone else's");
    Settings s;
    s.display.vsync = false;
    auto w = kro_settings::write_settings(p, s);
    ASSERT_FALSE(w.has_value());
    // The message must start with the target's path, which the user knows, and not with that of
    // the temporary file.
    EXPECT_TRUE(w.error().starts_with(p.string() + ": ")) << w.error();
    EXPECT_EQ(get(p / "inside"), "old");
    EXPECT_EQ(get(dir_ / "settings.ron.part"), "someone else's");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);
}

TEST_F(SettingsFile, TwoWritersAtOnceAlwaysLeaveAReadableFile) {
    const fs::path p = dir_ / "settings.ron";
    // Both records differ from the defaults. A missing file reads as defaults, so even a moment
    // without a file between two saves would count as a bad read, just like a half-written one.
    Settings a, b;
    a.sound.music = 0.25f;
    b.display.width = 1920;
    b.language = "Deutsch";
    // The file has to exist before the reader starts, or its first reads would give the defaults
    // and be counted as bad.
    ASSERT_TRUE(kro_settings::write_settings(p, a).has_value());
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0}, failed_writes{0};
    std::thread reader([&] {
        while (!stop) {
            auto got = kro_settings::read_settings(p);
            if (!got || !(*got == a || *got == b)) ++bad_reads;
        }
    });
    std::vector<std::thread> writers;
    for (const Settings* s : {&a, &b}) {
        // The pointer s is captured by value, since the loop variable changes and ends while the
        // threads still run. Both writers share one process, so their temporary files must differ
        // by more than the process.
        writers.emplace_back([&, s] {
            for (int round = 0; round < 300; ++round) {
                if (!kro_settings::write_settings(p, *s)) ++failed_writes;
            }
        });
    }
    for (auto& t : writers) t.join();
    // Set after the writers are joined, so that the reader covers all 600 saves; the counters are
    // checked once no thread is left.
    stop = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(SettingsFile, EmptyPathWritesNothing) {
    const fs::path cwd = fs::current_path();
    // A stray file made from an empty path would land in the current folder, so the test moves
    // into its own empty one, where it would be seen.
    fs::current_path(dir_);
    auto w = kro_settings::write_settings("", Settings{});
    // Restored before the assertions, because a fatal one returns at once and would leave the
    // process in a folder that TearDown deletes.
    fs::current_path(cwd);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error(), ": No such file or directory");
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SettingsFile, ParentThatCannotBeMadeWritesNothing) {
    put(dir_ / "file", "x");
    const fs::path p = dir_ / "file" / "sub" / "settings.ron";
    auto w = kro_settings::write_settings(p, Settings{});
    ASSERT_FALSE(w.has_value());
    // A regular file stands where a folder is needed. The error names the folder that could not be
    // made, not the settings file below it.
    EXPECT_TRUE(w.error().starts_with((dir_ / "file" / "sub").string() + ": ")) << w.error();
    EXPECT_EQ(get(dir_ / "file"), "x");
}

}  // namespace
