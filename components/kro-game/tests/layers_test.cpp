// Pack disc folders and --mods folders laid over the game data: the order,
// the counts of the layer lines, and what list then prints.
#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "kro_game/base/game_data.hpp"
#include "kro_testkit/fknl_writer.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"
#include "program.hpp"

namespace kro_game_test {
namespace {

// Writes the manifest alone; a pack's disc folder is added by the caller.
void make_pack(const fs::path& folder, const std::string& id) {
    write_text(folder / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest(id, "Pack " + id)));
}

// A small library with one disc folder of game data, three packs and two mods folders, which
// mostly fight over one key. The temporary folder is declared first because the other paths are
// built from it, and so it is also removed last. The environment keeps the home, library and
// settings of a run inside it.
struct Layers {
    TempDir tmp;
    fs::path data = tmp.path / "data";
    fs::path lib = tmp.path / "lib";
    fs::path packs = lib / "packs";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", lib.string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    Layers() {
        write_text(data / "Data/Common.txt", "disc");
        write_text(data / "Data/Only.txt", "disc");
        make_pack(packs / "demo.a", "demo.a");
        make_pack(packs / "demo.b", "demo.b");
        make_pack(packs / "demo.empty", "demo.empty");
        write_text(packs / "demo.a/disc/data/common.txt", "a");
        // On Linux the backslash is an ordinary character, so this is one file directly in disc
        // with a backslash in its name. It must still land on the key data/common.txt.
        write_text(packs / "demo.b/disc/DATA\\COMMON.TXT", "b");  // the same key
        write_text(packs / "demo.b/disc/data/b.txt", "b");
        // An empty layer is still mounted and reported, with a count of 0.
        fs::create_directories(packs / "demo.empty/disc");
        write_text(tmp.path / "m1/data/common.txt", "m1");
        write_text(tmp.path / "m2/Data/Common.txt", "m2");
        kro_packs::Profile profile;
        profile.packs = {{"demo.a", true}, {"demo.b", true}, {"demo.empty", true}};
        EXPECT_TRUE(kro_packs::write_profile(profile, lib / "profile.ron").has_value());
    }
};

// Later layers win, and packs are laid from the end of the profile, so demo.a covers demo.b and
// both mods folders cover the packs. The --mods given before and after the list command add up in
// the order written.
TEST(Layers, PacksLastFirstThenModsInOrderWithCounts) {
    Layers w;
    const fs::path m1 = w.tmp.path / "m1";
    const fs::path m2 = w.tmp.path / "m2";
    const Outcome r = run_game({"--data", w.data.string(), "--mods", m1.string(), "list", "txt", "--mods", m2.string()},
                               w.env);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto a = (w.packs / "demo.a/disc").string();
    const auto b = (w.packs / "demo.b/disc").string();
    const auto empty = (w.packs / "demo.empty/disc").string();
    EXPECT_EQ(r.err, empty + ": 0 files over the game data\n" + b + ": 2 files over the game data\n" + a +
                         ": 1 files over the game data\n" + m1.string() + ": 1 files over the game data\n" +
                         m2.string() + ": 1 files over the game data\n");
    // The file in all four comes from the last mods folder, under its own name.
    EXPECT_EQ(r.out, "data/b.txt\nData/Common.txt\nData/Only.txt\n");
}

TEST(Layers, NoPacksLaysOnlyTheMods) {
    Layers w;
    const fs::path m1 = w.tmp.path / "m1";
    // The extension may carry a dot and capitals: .TXT lists the same files as txt. The common
    // file now shows m1's spelling.
    const Outcome r = run_game({"--no-packs", "--data", w.data.string(), "--mods", m1.string(), "list", ".TXT"}, w.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, m1.string() + ": 1 files over the game data\n");
    EXPECT_EQ(r.out, "data/common.txt\nData/Only.txt\n");
}

TEST(Layers, MountCountsNewAndChangedKeysOnly) {
    TempDir tmp;
    write_text(tmp.path / "data/a.txt", "a");
    write_text(tmp.path / "data/b.txt", "b");
    write_text(tmp.path / "mod/A.TXT", "a2");
    write_text(tmp.path / "mod/new.txt", "n");
    kro_game::Args args;
    args.data = tmp.path / "data";
    auto data = kro_game::open_game_data(args);
    ASSERT_TRUE(data.has_value());
    // A.TXT replaces a.txt and new.txt is added, which makes 2; the untouched b.txt is not
    // counted.
    EXPECT_EQ(kro_game::mount_mods(*data, tmp.path / "mod"), 2u);
    // The same folder again changes no entry.
    EXPECT_EQ(kro_game::mount_mods(*data, tmp.path / "mod"), 0u);
    // A folder that is not there gives an error, which stays distinct from a count of 0.
    EXPECT_FALSE(kro_game::mount_mods(*data, tmp.path / "none").has_value());
}

#ifdef __linux__
// Opens of files directly inside a watched folder, by name ("" for the folder itself).
struct OpenWatch {
    // Non-blocking, so that opens() ends when the queue is empty instead of waiting for another
    // event.
    int fd = inotify_init1(IN_NONBLOCK);
    explicit OpenWatch(const fs::path& folder) { inotify_add_watch(fd, folder.c_str(), IN_OPEN); }
    ~OpenWatch() { close(fd); }
    // Reading takes the events out of the queue, so a second call counts only what was opened
    // since the first.
    std::map<std::string, int> opens() const {
        std::map<std::string, int> seen;
        // Aligned for the event records that are read in place from it.
        alignas(inotify_event) char buf[1 << 16];
        for (;;) {
            const ssize_t got = read(fd, buf, sizeof buf);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // The kernel sends no name, and a length of 0, when the watched folder itself was
                // opened.
                ++seen[e->len != 0 ? std::string(e->name) : std::string()];
                // Records vary in size: e->len counts the name with its padding, so header plus
                // e->len leads to the next one.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return seen;
    }
};

TEST(Layers, MountReadsEachFileAndFolderOfTheModOnce) {
    TempDir tmp;
    write_text(tmp.path / "data/a.txt", "a");
    write_text(tmp.path / "mod/A.TXT", "a2");
    std::vector<kro_testkit::FknlMemberPlan> members(2);
    members[0].name = "x.txt";
    members[0].bytes = {1, 2};
    members[1].name = "a.txt";
    members[1].bytes = {3};
    write_bytes(tmp.path / "mod/Pack.ccd", kro_testkit::build_fknl(members));
    kro_game::Args args;
    args.data = tmp.path / "data";
    auto data = kro_game::open_game_data(args);
    ASSERT_TRUE(data.has_value());
    // Set up after the files are written and the game data is opened, so that only the opens made
    // by mount_mods are counted.
    const OpenWatch watch(tmp.path / "mod");
    ASSERT_GE(watch.fd, 0);
    EXPECT_EQ(kro_game::mount_mods(*data, tmp.path / "mod"), 3u);  // a.txt, pack/x.txt, pack/a.txt
    // A.TXT is absent on purpose: a loose file is entered without being opened. The folder is
    // listed once and the archive opened once, although it yields two entries.
    const std::map<std::string, int> once{{"", 1}, {"Pack.ccd", 1}};
    EXPECT_EQ(watch.opens(), once);
}
#endif

TEST(List, ExtensionsInOrderEachInKeyOrder) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    write_text(data / "b/Two.FSH", "");
    write_text(data / "a/one.fsh", "");
    write_text(data / "c/x.fpm", "");
    write_text(data / "c/x.fpmx", "");
    const std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                                 {"KRO_LIBRARY", (tmp.path / "lib").string()}};
    // Results follow the arguments, and within one extension the key order, so a/one.fsh comes
    // before b/Two.FSH. Extensions match whole, which keeps x.fpmx out of fpm; leading dots and
    // case do not count; a repeated extension lists its files again, and one without files is no
    // error.
    const Outcome r = run_game({"--data", data.string(), "list", "fpm", "..FsH", "fsh", "wav"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "c/x.fpm\na/one.fsh\nb/Two.FSH\na/one.fsh\nb/Two.FSH\n");
}

}  // namespace
}  // namespace kro_game_test
