// Every command that writes a file, pointed at something that is not a
// regular file (a FIFO, a character device, a folder) or into a folder that
// does not exist, and every command that writes into a folder, pointed at
// something that is not one: status 1, one line naming the path as given,
// and the thing at the path left as it was, with nothing written beside it.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kro_game/base/picture_size.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/textures.hpp"
#include "kro_testkit/device_guard.hpp"
#include "mp4_writer.hpp"
#include "program.hpp"

#ifdef KRO_DEMODATA_PATH
namespace kro_game_test {
namespace {

struct Writer {
    const char* name;
    const char* ext;  // the end of the target's name
    // The command line; "@" stands for the target, "%" for a further file
    // the command writes beside it, "$pack" and "$mp4" for the demo's pack
    // folder and a remastered movie.
    std::vector<std::string> args;
    const char* env = nullptr;  // the variable that names the target instead
    bool gpu = false;
    bool folder_is_a_place = false;  // a folder names where the file goes
};

const Writer WRITERS[] = {
    {"sim", ".json", {"sim", "TEAM_A.cli", "TEAM_B.cli", "--time", "1", "--out", "@"}},
    {"challenge", ".png", {"challenge", "cpass", "--time", "1", "--size", "32x32", "--out", "@"}, nullptr, true},
    {"sound", ".wav", {"sound", "event", "Audio/cats/gui.map", "1", "--out", "@"}},
    {"music", ".wav", {"music", "fe", "--time", "0.5", "--out", "@"}},
    {"movie_png", ".png", {"movie", "root/movies/demo.tgq", "--out", "@"}},
    {"movie_yuv", ".yuv", {"movie", "root/movies/demo.tgq", "--out", "@"}},
    {"movie_wav", ".wav", {"movie", "$mp4", "--out", "@"}},
    {"play", ".png", {"play", "--time", "0.2", "--size", "32x32", "--out", "@"}, nullptr, true},
    {"shot", ".png", {"shot", "root/Balls/pellock.fpm", "--size", "32x32", "--out", "@"}, nullptr, true},
    {"cutscene_png", ".png", {"cutscene", "DemoGoal", "vorne", "quell", "--time", "1", "--size", "32x32", "--out", "@"},
     nullptr, true},
    {"cutscene_wav", ".wav",
     {"cutscene", "DemoGoal", "vorne", "quell", "--time", "1", "--size", "32x32", "--out", "%"}, "KRO_CS_WAV", true},
    {"fe", ".png", {"fe", "title_menu.vso", "--size", "32x32", "--out", "@"}, nullptr, true},
    {"screen_png", ".png", {"screen", "boot", "--time", "0.5", "--size", "32x32", "--out", "@"}, nullptr, true},
    {"screen_wav", ".wav", {"screen", "boot", "--time", "0.5", "--size", "32x32", "--out", "%"}, "KRO_FE_WAV", true},
    {"frontend_screenshot", ".png",
     {"frontend", "boot", "--time", "0.5", "--size", "64x36", "--out", "@"}, nullptr, true},
    {"pack_build", ".kropack", {"pack", "build", "$pack", "--out", "@"}, nullptr, false, true},
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

enum class Target { Fifo, Device, Folder, MissingFolder };

// The demo's game data and pack, written once for each suite of commands.
template <class Param>
class DemoData : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() {
        tmp_ = new TempDir;
        const std::string demo = fmt::format("'{}' '{}' --pack '{}' > /dev/null", KRO_DEMODATA_PATH,
                                             (tmp_->path / "data").string(), (tmp_->path / "pack").string());
        ASSERT_EQ(std::system(demo.c_str()), 0);
        // The demo's disc movie has no sound; a remastered one has.
        ASSERT_EQ(kro_video_test::write_test_mp4(tmp_->path / "Intro.mp4", {}, nullptr), "");
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    static inline TempDir* tmp_ = nullptr;

    Outcome run(const Writer& w, const fs::path& target, const fs::path& folder) {
        std::vector<std::string> args = {"--data", (tmp_->path / "data").string(), "--no-packs"};
        for (const std::string& a : w.args) {
            if (a == "@") args.push_back(target.string());
            else if (a == "%") args.push_back((folder / "other.png").string());
            else if (a == "$pack") args.push_back((tmp_->path / "pack").string());
            else if (a == "$mp4") args.push_back((tmp_->path / "Intro.mp4").string());
            else args.push_back(a);
        }
        std::map<std::string, std::string> env{{"HOME", tmp_->path.string()},
                                               {"KRO_LIBRARY", (tmp_->path / "lib").string()},
                                               {"KRO_SETTINGS", (tmp_->path / "settings.ron").string()},
                                               {"KRO_NO_SAVE", ""},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}};
        for (const char* name : {"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "LD_LIBRARY_PATH"})
            if (const char* v = std::getenv(name)) env[name] = v;
        if (w.env) env[w.env] = target.string();
        return run_game(args, env, folder);
    }
};

class EveryWriter : public DemoData<Writer> {};

std::string target_name(Target t) {
    switch (t) {
        case Target::Fifo: return "fifo";
        case Target::Device: return "device";
        case Target::Folder: return "folder";
        case Target::MissingFolder: return "missing folder";
    }
    return "";
}

TEST_P(EveryWriter, RefusesWhatIsNotARegularFileAndNamesThePathGiven) {
    const Writer& w = GetParam();
    for (const Target kind : {Target::Fifo, Target::Device, Target::Folder, Target::MissingFolder}) {
        if (kind == Target::Folder && w.folder_is_a_place) continue;
        SCOPED_TRACE(target_name(kind));
        const fs::path folder = tmp_->path / fmt::format("{}-{}", w.name, static_cast<int>(kind));
        fs::create_directories(folder);
        const fs::path target =
            kind == Target::MissingFolder ? folder / "none" / fmt::format("t{}", w.ext) : folder / fmt::format("t{}", w.ext);
        if (kind == Target::Fifo) ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        // Our own node, in our own folder, with the numbers of the null device.
        if (kind == Target::Device && ::mknod(target.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) continue;
        if (kind == Target::Folder) fs::create_directory(target);
        struct stat before {};
        const bool present = kind != Target::MissingFolder;
        if (present) ASSERT_EQ(::lstat(target.c_str(), &before), 0);

        const Outcome r = run(w, target, folder);
        if (w.gpu && r.status == 1) KRO_REQUIRE_DEVICE(r.err.find("no graphics ") == std::string::npos, r.err);
        EXPECT_EQ(r.status, 1) << r.err;
        const auto lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        const std::string reason = present ? "not a regular file" : "No such file or directory";
        EXPECT_EQ(lines.back(), fmt::format("kro-game: {}: {}", target.string(), reason)) << r.err;
        const auto naming = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(target.string()) != std::string::npos;
        });
        EXPECT_EQ(naming, 1) << r.err;
        for (const std::string& l : lines) {
            EXPECT_FALSE(l.starts_with("wrote ") || l.starts_with("saved ") || l.find("; wrote ") != std::string::npos)
                << l;
        }
        // The FIFO, device or folder is the one that was there; nothing
        // else is in the folder (no picture beside it, no temporary file).
        if (present) {
            struct stat after {};
            ASSERT_EQ(::lstat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            if (kind == Target::Folder) EXPECT_TRUE(fs::is_empty(target));
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, present ? std::vector<std::string>{target.filename().string()} : std::vector<std::string>{})
            << fmt::format("{}", fmt::join(left, " "));
    }
}

// Every command drawing a picture of --size: no area is a usage error, and
// a picture larger than the device draws or reads back is refused by the
// one check of the size, with its line, before anything is drawn or
// written; dropping the check from any command fails its case.
TEST_P(EveryWriter, ASizeBeyondTheDeviceIsRefusedFirst) {
    Writer w = GetParam();
    const auto size = std::find(w.args.begin(), w.args.end(), "--size");
    if (!w.gpu || size == w.args.end()) return;
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    kro_render::DeviceLimits limits;
    {
        auto gpu = kro_render::Gpu::headless();
        KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
        limits = kro_render::device_limits(gpu->device());
    }
    struct Case {
        std::uint32_t w, h;
    };
    const Case cases[] = {{0, 0}, {100000, 100000}, {limits.max_side + 1, 1}, {1, limits.max_side + 1}, {16384, 16384}};
    for (const Case& c : cases) {
        const std::string given = fmt::format("{}x{}", c.w, c.h);
        SCOPED_TRACE(given);
        const auto refusal = kro_game::picture_size_error(c.w, c.h, limits.max_side, limits.max_buffer);
        if (c.w > 0 && !refusal) continue;  // the device draws it
        *(size + 1) = given;
        const fs::path folder = tmp_->path / fmt::format("{}-{}", w.name, given);
        fs::create_directories(folder);
        const Outcome r = run(w, folder / fmt::format("t{}", w.ext), folder);
        KRO_REQUIRE_DEVICE(!kro_testkit::says_no_adapter(r.err), r.err);
        const auto lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        if (c.w == 0) {
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(lines.front(), "kro-game: --size 0x0: wants WIDTHxHEIGHT, both above 0") << r.err;
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(lines.back(), "kro-game: " + *refusal) << r.err;
            // The check's line is the only one about the size.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(given) != std::string::npos; }),
                      1)
                << r.err;
        }
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryWriter, ::testing::ValuesIn(WRITERS),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

// Every command that writes into a folder it is given, pointed at a FIFO,
// a device or a file, or at a folder under a file: status 1, one line naming
// the folder as given and why, the thing there left as it was and nothing
// written beside it.
struct FolderWriter {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the folder
};

const FolderWriter FOLDER_WRITERS[] = {
    {"export", {"export", "root/Balls/pellock.fpm", "--out", "@"}},
    {"textures", {"textures", "--stadium", "arena", "--out", "@"}},
    {"pack_new", {"pack", "new", "@", "demo.new", "New"}},
};

void PrintTo(const FolderWriter& w, std::ostream* os) { *os << w.name; }

class EveryFolderWriter : public DemoData<FolderWriter> {};

TEST_P(EveryFolderWriter, RefusesWhatIsNotAFolderAndNamesTheFolderGiven) {
    const FolderWriter& fw = GetParam();
    const Writer w{fw.name, "", fw.args};
    enum class Kind { Fifo, Device, File, FileAbove };
    for (const Kind kind : {Kind::Fifo, Kind::Device, Kind::File, Kind::FileAbove}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const fs::path folder = tmp_->path / fmt::format("{}-folder-{}", fw.name, static_cast<int>(kind));
        fs::create_directories(folder);
        const fs::path there = folder / "out";
        if (kind == Kind::Fifo) ASSERT_EQ(::mkfifo(there.c_str(), 0600), 0);
        if (kind == Kind::Device && ::mknod(there.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) continue;
        if (kind == Kind::File || kind == Kind::FileAbove) write_text(there, "kept");
        const fs::path target = kind == Kind::FileAbove ? there / "deeper" : there;
        struct stat before {};
        ASSERT_EQ(::lstat(there.c_str(), &before), 0);

        const Outcome r = run(w, target, folder);
        EXPECT_EQ(r.status, 1) << r.err;
        const auto lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        const std::string why = kind == Kind::FileAbove ? there.string() + " is not a folder" : "not a folder";
        EXPECT_EQ(lines.back(), fmt::format("kro-game: {}: {}", target.string(), why)) << r.err;
        EXPECT_EQ(r.out, "");
        struct stat after {};
        ASSERT_EQ(::lstat(there.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"out"}) << fmt::format("{}", fmt::join(left, " "));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryFolderWriter, ::testing::ValuesIn(FOLDER_WRITERS),
                         [](const ::testing::TestParamInfo<FolderWriter>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro_game_test
#endif
