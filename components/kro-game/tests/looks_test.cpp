/*
 * Checks how a stadium's look file is found, read and watched, and how the shaders of packs are
 * gathered. Files go into a temporary folder, KRO_LOOKS is set or cleared for the length of a
 * scope, and what is printed to stderr is compared as well as the result. LookWatch runs on a
 * clock the test moves by hand, so its checking period is covered without sleeping.
 */
#include "kro_game/match/looks.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "program.hpp"

namespace {

using namespace kro_game;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs f with stderr redirected and returns what was written, so an empty string means f printed
// nothing. GoogleTest allows one stderr capture at a time: f must not start another.
std::string captured(const std::function<void()>& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

// Holds an environment variable at a value, or unset for nullopt, until the scope ends, then puts
// back what was there. The environment belongs to the whole process, so a KRO_LOOKS left behind
// would reach the next test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied into a string before the change, because setenv and unsetenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The list's order is kept, and the tests rely on it: the first pack is searched first and its
// shaders come first.
kro_packs::ActivePacks packs_of(std::initializer_list<std::pair<std::string, fs::path>> packs) {
    kro_packs::ActivePacks out;
    for (const auto& [id, folder] : packs) {
        kro_packs::InstalledPack p;
        p.folder = folder;
        p.pack.id = id;
        out.packs.push_back(std::move(p));
    }
    return out;
}

// A clock the test moves by hand.
struct HandClock {
    // Shared, so that the function given to LookWatch and this struct see the same time; a plain
    // copy in the function would stand still while advance moves on.
    std::shared_ptr<Clock::time_point> now = std::make_shared<Clock::time_point>(Clock::time_point{} + std::chrono::hours(1));
    LookWatch::Clock clock() const {
        return [n = now] { return *n; };
    }
    void advance(std::chrono::milliseconds ms) const { *now += ms; }
};

// Writes the text and moves the file's time on, so a change is seen whatever
// the file system's time resolution.
void write_look(const fs::path& path, std::string_view text, int step) {
    kro_game_test::write_text(path, text);
    // Set after the write, which would itself put the time back to now. Growing steps (10, 20, 30)
    // give later times to edits made within the same moment.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(step));
}

}  // namespace

TEST(Looks, LookFileIsFoundInTheFolderThePacksOrWhereTheStudioSavesIt) {
    kro_game_test::TempDir tmp;
    const fs::path a = tmp.path / "a", b = tmp.path / "b";
    kro_game_test::write_text(b / "looks/england.ron", "()");
    const auto two = packs_of({{"a", a}, {"b", b}});
    const auto none = packs_of({});
    {
        ScopedEnv env("KRO_LOOKS", std::nullopt);
        EXPECT_EQ(find_look_file("England", two), b / "looks/england.ron");  // the first pack that has it
        // No pack has sum_fe.ron, so the path is made from the first pack's folder and the
        // lower-cased name; the file need not exist.
        EXPECT_EQ(find_look_file("Sum_FE", two), a / "looks" / "sum_fe.ron");  // where the studio would save it
        EXPECT_EQ(find_look_file("england", none), std::nullopt);
        // Names that are empty, are dots or hold a slash of either kind give no path, so these
        // names cannot lead out of the looks folder.
        for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) EXPECT_EQ(find_look_file(bad, two), std::nullopt);
    }
    {
        ScopedEnv env("KRO_LOOKS", (tmp.path / "looks").string());
        EXPECT_EQ(find_look_file("England", two), tmp.path / "looks" / "england.ron");
        // The folder wins even without a file there: the default look.
        kro_game_test::write_text(b / "looks/england.ron", "(sun: 7)");
        EXPECT_EQ(stadium_look("england", two), kro_render::remaster::Settings{});
    }
}

TEST(Looks, LookThatDoesNotParseGivesTheDefaultWithOneLine) {
    kro_game_test::TempDir tmp;
    ScopedEnv env("KRO_LOOKS", tmp.path.string());
    kro_game_test::write_text(tmp.path / "bad.ron", "(sun: ");
    kro_render::remaster::Settings look;
    // A value other than the default, so the comparison below fails if the default settings are
    // not what comes back.
    look.sun = 9.0f;
    const std::string err = captured([&] { look = stadium_look("BAD", packs_of({})); });
    EXPECT_EQ(look, kro_render::remaster::Settings{});
    EXPECT_TRUE(err.starts_with((tmp.path / "bad.ron").string() + ": ")) << err;
    EXPECT_TRUE(err.ends_with("; the default look is drawn\n")) << err;
    // Not UTF-8, or missing: the default without a word.
    kro_game_test::write_bytes(tmp.path / "latin.ron", {'(', 0xE9, ')'});
    EXPECT_EQ(captured([&] { look = stadium_look("latin", packs_of({})); }), "");
    EXPECT_EQ(captured([&] { look = stadium_look("gone", packs_of({})); }), "");
    kro_game_test::write_text(tmp.path / "good.ron", "(sun: 2.5)");
    EXPECT_EQ(stadium_look("good", packs_of({})).sun, 2.5f);
    // A sun of NaN or an infinite exposure would draw a black or white
    // picture: the file is refused with its one line.
    kro_game_test::write_text(tmp.path / "white.ron", "(sun: 2.5, exposure: inf)");
    look.sun = 9.0f;
    EXPECT_EQ(captured([&] { look = stadium_look("white", packs_of({})); }),
              (tmp.path / "white.ron").string() +
                  ": 1:22-1:25: `exposure` is not a finite number; the default look is drawn\n");
    EXPECT_EQ(look, kro_render::remaster::Settings{});
}

TEST(Looks, EditedLookIsPickedUpWithinHalfASecondOfTheLastCheck) {
    kro_game_test::TempDir tmp;
    ScopedEnv env("KRO_LOOKS", tmp.path.string());
    HandClock hand;
    const fs::path file = tmp.path / "sum_fe.ron";
    // The file does not exist yet: the watch still gets its path, lower-cased from SUM_FE, and can
    // pick the file up once it is written.
    LookWatch watch = LookWatch::create("SUM_FE", packs_of({}), hand.clock());
    ASSERT_EQ(watch.file(), file);
    const std::uint64_t at_start = watch.checks();

    // Within the period nothing is touched.
    write_look(file, "(sun: 3)", 10);
    hand.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(watch.poll(), std::nullopt);
    EXPECT_EQ(watch.checks(), at_start);
    // 499 + 1 = 500 ms: the period counts as over when it is reached, not when it is passed.
    hand.advance(std::chrono::milliseconds(1));
    const auto first = watch.poll();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sun, 3.0f);
    // Unchanged: nothing, one check per period.
    hand.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(watch.poll(), std::nullopt);
    // A second poll at the same time makes no check. The total is two: the one that found the look
    // and the one that found it unchanged.
    EXPECT_EQ(watch.poll(), std::nullopt);
    EXPECT_EQ(watch.checks(), at_start + 2);

    // A broken edit is reported and keeps the look; its fix is applied.
    write_look(file, "(sun: ", 20);
    hand.advance(std::chrono::milliseconds(500));
    std::optional<kro_render::remaster::Settings> polled;
    std::string err = captured([&] { polled = watch.poll(); });
    EXPECT_EQ(polled, std::nullopt);
    EXPECT_TRUE(err.starts_with(file.string() + ": ")) << err;
    write_look(file, "(sun: 4)", 30);
    hand.advance(std::chrono::milliseconds(500));
    polled = watch.poll();
    ASSERT_TRUE(polled);
    EXPECT_EQ(polled->sun, 4.0f);

    // Deleted: reported once, then quiet.
    fs::remove(file);
    hand.advance(std::chrono::milliseconds(500));
    err = captured([&] { polled = watch.poll(); });
    EXPECT_EQ(polled, std::nullopt);
    EXPECT_FALSE(err.empty());
    hand.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(captured([&] { polled = watch.poll(); }), "");
}

TEST(Looks, WatchWithoutAFileNeverAnswers) {
    ScopedEnv env("KRO_LOOKS", std::nullopt);
    HandClock hand;
    LookWatch watch = LookWatch::create("sum_fe", packs_of({}), hand.clock());
    EXPECT_EQ(watch.file(), std::nullopt);
    hand.advance(std::chrono::seconds(5));
    EXPECT_EQ(watch.poll(), std::nullopt);
    EXPECT_EQ(watch.checks(), 0u);
}

TEST(PackShaders, MissingFilesAreLeftOutWithTheirLabelAndParamsAreEight) {
    kro_game_test::TempDir tmp;
    const fs::path a = tmp.path / "pa", b = tmp.path / "pb";
    // Names are matched on disk without regard to case: Water.wgsl finds water.wgsl and sub/ finds
    // SUB/, while the label keeps the spelling written here.
    kro_game_test::write_text(a / "shaders/shaders.ron",
                              R"((materials: [(file: "Water.wgsl", materials: ["water*"], textures: ["*/pond.fsh"]),
                                  (file: "x.wgsl"), (file: "../../escape.wgsl"), (file: "sub/glow.wgsl")],
                                  post: [(file: "ten.wgsl", params: [1,2,3,4,5,6,7,8,9,10]),
                                         (file: "two.wgsl", params: [1, 2])]))");
    kro_game_test::write_text(a / "shaders/water.wgsl", "// water");
    kro_game_test::write_text(a / "shaders/SUB/glow.wgsl", "// glow");
    kro_game_test::write_text(a / "shaders/ten.wgsl", "// ten");
    kro_game_test::write_text(a / "shaders/two.wgsl", "// two");
    // pa/shaders/../../escape.wgsl leads exactly here, so the refusal is due to the path and not
    // to a missing file.
    kro_game_test::write_text(tmp.path / "escape.wgsl", "// outside the pack");
    kro_game_test::write_text(b / "shaders/shaders.ron", R"((materials: [(file: "b.wgsl")]))");
    kro_game_test::write_text(b / "shaders/b.wgsl", "// b");

    kro_render::PackShaders shaders;
    const std::string err = captured([&] { shaders = pack_shaders(packs_of({{"pack", a}, {"other", b}})); });
    EXPECT_NE(err.find("pack:shaders/x.wgsl: no such file\n"), std::string::npos) << err;
    EXPECT_NE(err.find("pack:shaders/../../escape.wgsl: outside shaders/ (an absolute name, or one with ..): not read\n"),
              std::string::npos)
        << err;
    // Five materials are listed in the two packs; x.wgsl and escape.wgsl drop out, and the rest
    // keep pack order, then list order.
    ASSERT_EQ(shaders.materials.size(), 3u);
    EXPECT_EQ(shaders.materials[0].name, "pack:shaders/Water.wgsl");
    EXPECT_EQ(shaders.materials[0].wgsl, "// water");
    // The names cross over: the materials list fills texture_patterns and the textures list fills
    // source_patterns.
    EXPECT_EQ(shaders.materials[0].texture_patterns, std::vector<std::string>{"water*"});
    EXPECT_EQ(shaders.materials[0].source_patterns, std::vector<std::string>{"*/pond.fsh"});
    EXPECT_EQ(shaders.materials[1].name, "pack:shaders/sub/glow.wgsl");
    EXPECT_EQ(shaders.materials[2].name, "other:shaders/b.wgsl");
    ASSERT_EQ(shaders.posts.size(), 2u);
    // Past eight the params are cut, so 9 and 10 go; a shorter list is filled up with zeros.
    EXPECT_EQ(shaders.posts[0].params, (std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(shaders.posts[1].params, (std::array<float, 8>{1, 2, 0, 0, 0, 0, 0, 0}));
}

// A shader that is a FIFO or a folder is no file that is missing; one behind
// a link out of the pack is not read; a pass with a non-finite param is left
// out; each with one line.
TEST(PackShaders, SpecialFilesLinksOutAndNonFiniteParamsAreLeftOutWithOneLine) {
    kro_game_test::TempDir tmp;
    const fs::path a = tmp.path / "pa";
    kro_game_test::write_text(a / "shaders/shaders.ron",
                              R"((materials: [(file: "fifo.wgsl"), (file: "dir"), (file: "out.wgsl"), (file: "in.wgsl")],
                                  post: [(file: "in.wgsl", params: [1, NaN]), (file: "in.wgsl", params: [inf]),
                                         (file: "in.wgsl", params: [0.5])]))");
    kro_game_test::write_text(a / "shaders/real.wgsl", "// real");
    kro_game_test::write_text(tmp.path / "secret.wgsl", "// outside the pack");
    fs::create_directories(a / "shaders/dir");
    // Opening a FIFO to read waits for a writer, so a loader that did not check the file type
    // first would hang here.
    ASSERT_EQ(::mkfifo((a / "shaders/fifo.wgsl").c_str(), 0600), 0);
    fs::create_symlink(tmp.path / "secret.wgsl", a / "shaders/out.wgsl");
    // The target is relative to the link's folder and stays inside the pack, so this link is
    // followed.
    fs::create_symlink("real.wgsl", a / "shaders/in.wgsl");

    kro_render::PackShaders shaders;
    const std::string err = captured([&] { shaders = pack_shaders(packs_of({{"pack", a}})); });
    // The whole text is compared, so entries that are kept must print nothing. Materials come
    // before posts, and params count from 0: in [1, NaN] the bad one is param 1.
    EXPECT_EQ(err,
              "pack:shaders/fifo.wgsl: not a regular file\n"
              "pack:shaders/dir: not a regular file\n"
              "pack:shaders/out.wgsl: a link to a place outside the pack\n"
              "pack:shaders/in.wgsl: param 1 is NaN, not a finite number; the pass is left out\n"
              "pack:shaders/in.wgsl: param 0 is infinite or past the float range (3.4028235e38 in size), not a finite "
              "number; the pass is left out\n");
    ASSERT_EQ(shaders.materials.size(), 1u);
    EXPECT_EQ(shaders.materials[0].wgsl, "// real");
    ASSERT_EQ(shaders.posts.size(), 1u);
    EXPECT_EQ(shaders.posts[0].params[0], 0.5f);
}

TEST(PackShaders, SharedShadersAreMadeOnceForTheProcess) {
    const auto first = shared_pack_shaders();
    const auto second = shared_pack_shaders();
    EXPECT_EQ(first.get(), second.get());
}
