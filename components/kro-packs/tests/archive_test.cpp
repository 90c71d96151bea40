/*
 * Tests the way of a pack from folder to archive and back: building, installing, reading the
 * manifest inside an archive, and mapping entry names to paths. The tests make pack folders or
 * hand-built zip files in a TempDir. Many of them compare the whole tree of files before and
 * after, so that leftovers and damage show as a difference. Size limits are tried with sparse
 * files and a child process short of memory, and interrupted installs by killing a forked child at
 * chosen steps.
 */
#include "kro_packs/archive.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_testkit/limited_child.hpp"
#include "kro_testkit/sparse_file.hpp"
#include "kro_testkit/zip_writer.hpp"
#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::TempDir;
using kro_testkit::write_zip;
using kro_testkit::ZipEntryPlan;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Its id and version also make up the name an archive gets by default,
// first.sharp-pitch-1.0.2.kropack.
const std::string MANIFEST = R"((id: "first.sharp-pitch", name: "Sharp", version: "1.0.2"))";

// A file that can't be opened reads as empty and raises no failure here.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file under a folder, by relative path, with its content.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        // Folders get a marker as their content, so an empty folder counts in a comparison too. A
        // link to a folder gets the marker as well but isn't entered, and a link without a target
        // reads as empty.
        out[rel] = it->is_directory() ? "<dir>" : slurp(it->path());
    }
    return out;
}

// Whether a temporary file of a build is left anywhere under the folder.
bool has_part_file(const fs::path& root) {
    for (const auto& [rel, content] : tree(root)) {
        if (rel.ends_with(".part")) return true;
    }
    return false;
}

// Names in the order in which the archive lists them, since several tests check that order. An
// archive that can't be opened fails the test and gives an empty list.
std::vector<std::string> entry_names(const fs::path& archive) {
    auto zip = kro_zip::ZipReader::open(archive);
    EXPECT_TRUE(zip);
    std::vector<std::string> out;
    if (zip) {
        for (const auto& e : zip->entries()) out.push_back(e.name);
    }
    return out;
}

fs::path put(const TempDir& dir, std::string_view name, const std::vector<std::uint8_t>& bytes) {
    return dir.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(BuildArchive, RefusesPacksWithErrorFindings) {
    TempDir dir;
    // The engine range that isn't met and the two unknown files are no reason to refuse the pack:
    // the message below holds nothing but the line for scripts/.
    dir.write("pack/pack.ron", R"((id: "a.b", name: "N", version: "1.0.0", engine: ">=9"))");
    dir.write("pack/notes.txt", "");
    dir.write("pack/extra", "");
    dir.mkdir("pack/scripts");
    auto one = build_archive(dir / "pack", dir.root());
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), "scripts/ is reserved for scripted mechanics, which this version cannot run");
    // A second error finding: both must be in the message, one to a line, so that a pack can be
    // mended in one go.
    dir.mkdir("pack/textures");
    auto two = build_archive(dir / "pack", dir.root());
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(),
              "scripts/ is reserved for scripted mechanics, which this version cannot run\n"
              "textures/ without textures.txt (the list of what each PNG replaces)");
    EXPECT_FALSE(has_part_file(dir.root()));
    // The name the archive would have had by default, made from the id and the version.
    EXPECT_EQ(tree(dir.root()).count("a.b-1.0.0.kropack"), 0u);

    // A folder that doesn't exist shows up as a pack.ron that can't be read, with its path.
    auto unreadable = build_archive(dir / "nothing", dir.root());
    ASSERT_FALSE(unreadable);
    EXPECT_THAT(unreadable.error(), ::testing::StartsWith((dir / "nothing" / "pack.ron").string() + ": "));
}

TEST(BuildArchive, EntriesOrderMethodsAndNames) {
    TempDir dir;
    dir.write("pack/pack.ron", MANIFEST);
    // These names pin the order. Capitals come before small letters, and sorting goes name by name
    // along the path: the folder sub comes before sub-a.png, although by whole paths "sub-a.png"
    // would come before "sub/x.png", since a hyphen sorts before a slash.
    dir.write("pack/disc/sub/x.png", "x");
    dir.write("pack/disc/sub-a.png", "a");
    dir.write("pack/disc/B.png", "B");
    dir.write("pack/disc/a.png", "a");
    dir.write("pack/disc/notes", "notes notes notes notes");
    dir.write("pack/disc/model.gltf", "{}");
    // The capital extension checks that the choice of the method doesn't depend on case.
    dir.write("pack/icon.PNG", "png");
    // Files and folders whose names start with a dot stay out at any depth.
    dir.write("pack/.git/config", "");
    dir.write("pack/disc/.hidden", "");
    dir.write("pack/disc/.cache/f", "");
    // The archive holds no entries for folders: one that is empty, or that holds just hidden
    // files, leaves no trace in it.
    dir.mkdir("pack/disc/empty");
    dir.write("pack/disc/onlyhidden/.keep", "");
    // An archive of an older version lies in the pack. It isn't the file being written, so it goes
    // in like any other file, with a warning.
    dir.write("pack/first.sharp-pitch-0.9.0.kropack", "old archive");

    // Into the pack's own folder: the new archive and its temporary file stay out.
    auto built = build_archive(dir / "pack", dir / "pack");
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->archive, dir / "pack" / "first.sharp-pitch-1.0.2.kropack");
    EXPECT_THAT(built->warnings,
                ElementsAre("first.sharp-pitch-0.9.0.kropack: not a part the remaster reads (it is left alone)"));
    EXPECT_THAT(entry_names(built->archive),
                ElementsAre("disc/B.png", "disc/a.png", "disc/model.gltf", "disc/notes", "disc/sub/x.png",
                            "disc/sub-a.png", "first.sharp-pitch-0.9.0.kropack", "icon.PNG", "pack.ron"));
    auto zip = kro_zip::ZipReader::open(built->archive);
    ASSERT_TRUE(zip);
    std::map<std::string, int> methods;
    for (const auto& e : zip->entries()) methods[e.name] = e.method;
    // In the zip format method 0 is stored and 8 is deflated: the image and the old archive go in
    // as they are, and the text and the model are compressed.
    EXPECT_EQ(methods["icon.PNG"], 0);
    EXPECT_EQ(methods["first.sharp-pitch-0.9.0.kropack"], 0);
    EXPECT_EQ(methods["disc/notes"], 8);
    EXPECT_EQ(methods["disc/model.gltf"], 8);
    EXPECT_FALSE(has_part_file(dir / "pack"));

    // A second build, of files with other times, gives the same bytes.
    const std::string first = slurp(built->archive);
    fs::last_write_time(dir / "pack/disc/a.png", fs::file_time_type::clock::now() - std::chrono::hours(100));
    // The first archive now lies in the pack under the very name being written. If it were taken
    // in, or if file times were recorded, the bytes would differ.
    auto again = build_archive(dir / "pack", dir / "pack");
    ASSERT_TRUE(again);
    EXPECT_EQ(slurp(again->archive), first);
}

TEST(BuildArchive, OutputPathAndWarnings) {
    TempDir dir;
    dir.write("pack/pack.ron", MANIFEST);
    dir.write("pack/notes.txt", "n");
    // An output that isn't an existing folder is the archive's own path, and its extension is kept
    // as given.
    auto built = build_archive(dir / "pack", dir / "mypack.zip");
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->archive, dir / "mypack.zip");
    EXPECT_THAT(built->warnings, ElementsAre("notes.txt: not a part the remaster reads (it is left alone)"));
    EXPECT_FALSE(has_part_file(dir.root()));
    EXPECT_THAT(entry_names(dir / "mypack.zip"), ElementsAre("notes.txt", "pack.ron"));

    std::error_code ec;
    // A link without a target is met while the pack is being read, so the build fails on that
    // file.
    fs::create_symlink(dir / "missing-target", dir / "pack/dangling", ec);
    if (ec) GTEST_SKIP() << "no links here";
    // Taken with the link in place and after the first archive was made, so the failed build must
    // leave exactly this state.
    const auto before = tree(dir.root());
    auto broken = build_archive(dir / "pack", dir / "other.kropack");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), (dir / "pack/dangling").string() + ": No such file or directory");
    // The failed build removed its own temporary file and made no archive.
    EXPECT_EQ(tree(dir.root()), before);
}

// The large file is sparse, so it costs no disk; the memory limit is far
// below its size.
TEST(BuildArchive, FilesAreStreamedInWhateverTheirSize) {
    TempDir dir;
    const std::uint64_t huge_size = std::uint64_t{256} << 20;
    // More than two stream chunks long, so the content can't go through in a single piece.
    std::string big(kro_zip::ZipWriter::STREAM_CHUNK * 2 + 777, '\0');
    // The bytes vary with their position, so that a chunk that is lost, repeated or out of place
    // would show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    dir.write("pack/pack.ron", MANIFEST);
    dir.write("pack/empty.txt", "");
    dir.write("pack/small.txt", "small");
    dir.write("pack/big.bin", big);
    dir.write("pack/big.png", big);
    ASSERT_TRUE(kro_testkit::write_sparse(dir / "pack/huge.bin", huge_size, "end"));
    const fs::path archive = dir / "out.kropack";
    // This runs in the child under limits, where it reports by exit code: 1 for a failed build, 2
    // for an archive that doesn't open, 3 for a small file that reads back wrong and 4 for the
    // huge one. The text on stderr says more.
    auto run = [&]() -> int {
        auto built = build_archive(dir / "pack", archive);
        if (!built) {
            std::fprintf(stderr, "%s\n", built.error().c_str());
            return 1;
        }
        auto zip = kro_zip::ZipReader::open(archive);
        if (!zip) return 2;
        const std::map<std::string, std::string> small{
            {"pack.ron", MANIFEST}, {"empty.txt", ""}, {"small.txt", "small"}, {"big.bin", big}, {"big.png", big}};
        for (const auto& [name, content] : small) {
            const auto i = zip->find(name);
            // The small files are read whole, with 16 MiB as the most that read may return.
            auto got = i ? zip->read(*i, 16 << 20) : std::unexpected(kro_zip::ZipError{"missing"});
            if (!got || std::string(got->begin(), got->end()) != content) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), got ? "other bytes" : got.error().message.c_str());
                return 3;
            }
        }
        // The huge file can't be read into memory here, so it is unpacked piece by piece into a
        // checker that compares as it goes and says at the end whether all of it came.
        kro_testkit::SparseContent content(huge_size, "end");
        const auto huge = zip->find("huge.bin");
        if (!huge || !zip->extract(*huge, [&](auto b) { return content.take(b); }) || !content.whole()) {
            std::fprintf(stderr, "huge.bin: not read back whole\n");
            return 4;
        }
        return 0;
    };
    // The child gets 96 MiB of address space for a file of 256 MiB, so a build or an unpacking
    // that held the file whole would run out of memory.
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 96u << 20, .cpu_seconds = 120}, run),
                ::testing::ExitedWithCode(0), "");
    // The child is gone, but its archive is still on disk and is looked at from here.
    EXPECT_THAT(entry_names(archive), ElementsAre("big.bin", "big.png", "empty.txt", "huge.bin", "pack.ron", "small.txt"));
    const auto system = kro_testkit::system_zip_test(archive);
    // Without a result there is nothing to check, so the test doesn't depend on the tool being
    // there.
    if (system) {
        EXPECT_TRUE(*system) << "the system's zip tool refuses the archive";
    }
}

TEST(BuildArchive, SizeAndCountLimitsAreTheInstallsOnes) {
    // One limit to be passed: make adds to a pack that is otherwise good, and error builds the
    // message expected, which depends on the temporary path.
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
        std::function<std::string(const TempDir&)> error;
    };
    const Case cases[] = {
        {"one file too large",
         [](const TempDir& d) { ASSERT_TRUE(kro_testkit::write_sparse(d / "pack/a.bin", MAX_ARCHIVE_TOTAL + 1, "")); },
         [](const TempDir& d) {
             // The file is one byte larger than the limit, and the message gives the limit itself.
             return (d / "pack/a.bin").string() + ": file is larger than 4294967296 bytes";
         }},
        // Sorted after pack.ron, so refused before any of it is read.
        {"all files too large",
         [](const TempDir& d) { ASSERT_TRUE(kro_testkit::write_sparse(d / "pack/z.bin", MAX_ARCHIVE_TOTAL, "")); },
         [](const TempDir& d) {
             // The large file has exactly the size allowed for one file; the few bytes of pack.ron
             // push the sum past it.
             return (d / "pack").string() + ": the files come to more than 4294967296 bytes in all";
         }},
        {"too many files",
         [](const TempDir& d) {
             const fs::path many = d.mkdir("pack/many");
             // As many files as are allowed, so that pack.ron is the one too many.
             for (std::uint64_t i = 0; i < MAX_ARCHIVE_ENTRIES; ++i) {
                 kro_os::Fd fd(::open((many / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                 ASSERT_GE(fd.get(), 0);
             }
         },
         [](const TempDir& d) { return (d / "pack").string() + ": more than 100000 files"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("pack/pack.ron", MANIFEST);
        c.make(dir);
        auto built = build_archive(dir / "pack", dir / "out.kropack");
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), c.error(dir));
        // Only the pack's own files are left (its files are too large to read back).
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator{}), 1);
    }
}

TEST(BuildArchive, OnlyRegularFilesInsideThePackGoIn) {
    TempDir dir;
    dir.write("pack/pack.ron", MANIFEST);
    dir.write("pack/disc/a.bin", "a");
    // The folder is hidden and stays out under its own name, but the link made below leads to it.
    dir.write("pack/.store/s.bin", "s");
    // A writer's leftover stays out; a file of another program's that looks
    // like one goes in.
    dir.write(kro_os::temporary_path("pack/disc/b.bin", 4242, 7).string(), "half written");
    dir.write("pack/disc/b.bin.4242-7.part", "someone else's");
    dir.write("private/id_key", "secret");
    std::error_code ec;
    // A link whose target is inside the pack is followed: s.bin goes in under the name of the
    // link, disc/inside/s.bin.
    fs::create_directory_symlink(dir / "pack/.store", dir / "pack/disc/inside", ec);
    if (ec) GTEST_SKIP() << "no links here";
    // A link to a file of the pack goes in as an entry of its own.
    fs::create_symlink(dir / "pack/disc/a.bin", dir / "pack/disc/same.bin");
    auto built = build_archive(dir / "pack", dir / "ok.kropack");
    ASSERT_TRUE(built) << built.error();
    EXPECT_THAT(entry_names(dir / "ok.kropack"),
                ElementsAre("disc/a.bin", "disc/b.bin.4242-7.part", "disc/inside/s.bin", "disc/same.bin", "pack.ron"));

    // One thing that must not get into an archive, made at the path given, with the reason the
    // build must report.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;  // given the link's path
        std::string error;                          // after "{link}: "
    };
    const Case cases[] = {
        {"folder out", [&](const fs::path& p) { fs::create_directory_symlink(dir / "private", p); },
         "a link to a place outside the pack"},
        {"file out", [&](const fs::path& p) { fs::create_symlink(dir / "private/id_key", p); },
         "a link to a place outside the pack"},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "a link to a place outside the pack"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses the same name, so the one before must be removed first.
        const fs::path link = dir / "pack/disc/stuff";
        c.make(link);
        auto refused = build_archive(dir / "pack", dir / "out.kropack");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), link.string() + ": " + c.error);
        EXPECT_FALSE(fs::exists(dir / "out.kropack"));
        // The folders pack and private and the earlier ok.kropack: neither an archive nor a
        // temporary file was added.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator{}), 3);
        // Removes the link itself and not what it points to, so private/id_key is still there for
        // the next case.
        fs::remove(link);
    }
}

TEST(BuildArchive, TheArchiveIsLeftOutWhateverPathLeadsToIt) {
    TempDir dir;
    dir.write("pack/pack.ron", MANIFEST);
    dir.write("pack/icon.png", "png");
    std::error_code ec;
    fs::create_directory_symlink(dir / "pack", dir / "via", ec);
    if (ec) GTEST_SKIP() << "no links here";
    // The relative paths below need the temporary folder as working folder. That setting belongs
    // to the whole process, so it is put back at the end.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.root());
    // A relative output into the pack, the pack named absolutely; an output
    // through a link into the pack; the pack named through that link.
    const std::pair<fs::path, fs::path> cases[] = {
        {dir / "pack", "pack"},
        {dir / "pack", dir / "via" / "x.kropack"},
        {"via", fs::path("pack") / "y.kropack"},
    };
    for (const auto& [folder, out] : cases) {
        SCOPED_TRACE(out.string());
        auto built = build_archive(folder, out);
        ASSERT_TRUE(built) << built.error();
        // If the archive or its temporary file were taken for part of the pack, a third name would
        // be here.
        EXPECT_THAT(entry_names(built->archive), ElementsAre("icon.png", "pack.ron"));
        // The next case must start without this archive, which would otherwise be an ordinary file
        // of the pack under another name.
        fs::remove(built->archive);
    }
    fs::current_path(cwd);
}

TEST(InstallArchive, RoundTripsAPackFolderAndReplacesTheOldOne) {
    TempDir dir;
    dir.write("pack/pack.ron", MANIFEST);
    dir.write("pack/disc/data/file.bin", std::string(100000, 'z'));
    dir.write("pack/textures/textures.txt", "grass.png = grass\n");
    dir.write("pack/textures/grass.png", "\x89PNG");
    dir.write("pack/README.md", "read me");
    auto built = build_archive(dir / "pack", dir.root());
    ASSERT_TRUE(built) << built.error();

    // A file that just the old version has: it must be gone afterwards, as an install replaces the
    // folder and doesn't merge into it.
    dir.write("packs/first.sharp-pitch/old-only.txt", "old");
    // A work folder left by an install that was cut short. Its content must not get into the new
    // pack, and the folder must be gone at the end.
    dir.write("packs/.first.sharp-pitch.installing/stale.txt", "stale");
    auto installed = install_archive(built->archive, dir / "packs");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->folder, dir / "packs" / "first.sharp-pitch");
    EXPECT_EQ(installed->pack.version, "1.0.2");
    // Names, folders and contents must come back exactly as they were packed.
    EXPECT_EQ(tree(dir / "packs" / "first.sharp-pitch"), tree(dir / "pack"));
    EXPECT_THAT(tree(dir / "packs").count(".first.sharp-pitch.installing"), 0u);

    // A folder of another name holding the same id is left alone.
    dir.write("packs/renamed/pack.ron", MANIFEST);
    // Installing the same version over itself works as well.
    ASSERT_TRUE(install_archive(built->archive, dir / "packs"));
    EXPECT_TRUE(fs::exists(dir / "packs/renamed/pack.ron"));
}

TEST(InstallArchive, OddButEnclosedNamesUnpackInside) {
    TempDir dir;
    // Names that look absolute or foreign but stay within the pack: a leading slash, a drive, a
    // network share, a device prefix, a step up that is balanced by a folder before it, and the
    // same folder twice. The last name is a single byte 0x81 before "ber", which is the letter ü
    // in code page 437.
    const auto bytes = write_zip({
        ZipEntryPlan::file("pack.ron", MANIFEST, true),
        ZipEntryPlan::file("/textures/a.png", "a"),
        ZipEntryPlan::file("C:\\textures\\b.png", "b"),
        ZipEntryPlan::file("x/../c.txt", "c"),
        ZipEntryPlan::file("\\\\server\\share\\d.txt", "d"),
        ZipEntryPlan::file("\\\\?\\C:\\e.txt", "e"),
        ZipEntryPlan::folder("empty/"),
        ZipEntryPlan::folder("empty/"),
        ZipEntryPlan::file("\x81" "ber.txt", "cp437"),
    });
    auto installed = install_archive(put(dir, "odd.kropack", bytes), dir / "packs");
    ASSERT_TRUE(installed) << installed.error();
    // The prefixes are gone and both kinds of separator made folders. No folder x was created for
    // "x/../c.txt", and the last name comes out in UTF-8.
    EXPECT_EQ(tree(installed->folder),
              (std::map<std::string, std::string>{{"c.txt", "c"},
                                                  {"d.txt", "d"},
                                                  {"e.txt", "e"},
                                                  {"empty", "<dir>"},
                                                  {"pack.ron", MANIFEST},
                                                  {"textures", "<dir>"},
                                                  {"textures/a.png", "a"},
                                                  {"textures/b.png", "b"},
                                                  {"\xc3\xbc" "ber.txt", "cp437"}}));
}

// A valid manifest of another pack: if the second pack.ron of an archive were the one used, the
// pack would change its identity.
const std::string OTHER = R"((id: "other.pack", name: "Other", version: "2.0.0"))";

TEST(InstallArchive, HostileArchivesAreRefusedAndLeaveNothing) {
    // One MiB of zeros, which deflates to very little; the cases below use it to declare a wrong
    // size and to share one packed body.
    std::vector<std::uint8_t> zeros(1 << 20, 0);
    struct Case {
        const char* what;
        std::vector<ZipEntryPlan> entries;  // after a good pack.ron and a good file
        std::string error;                  // after "{archive}: "
    };
    // The index 2 in the shared bodies case is z0, as the two good entries come first. The huge
    // total declares 2 to the power of 40 bytes with one byte of data, so it is refused for what
    // it declares. The bomb declares its 80 MiB truthfully and stays below the total, so it takes
    // the limit on the ratio to refuse it.
    const std::vector<Case> cases = {
        {"parent", {ZipEntryPlan::file("../evil.txt", "x")}, "../evil.txt points outside the pack"},
        {"parent later", {ZipEntryPlan::file("a/../../b.png", "x")}, "a/../../b.png points outside the pack"},
        {"windows parent", {ZipEntryPlan::file("..\\evil.txt", "x")}, "..\\evil.txt points outside the pack"},
        {"rooted parent", {ZipEntryPlan::file("/../evil.txt", "x")}, "/../evil.txt points outside the pack"},
        {"drive parent", {ZipEntryPlan::file("C:..\\evil.txt", "x")}, "C:..\\evil.txt points outside the pack"},
        {"share parent", {ZipEntryPlan::file("//srv/share/../evil", "x")}, "//srv/share/../evil points outside the pack"},
        {"device parent", {ZipEntryPlan::file("\\\\.\\dev\\..\\evil", "x")},
         "\\\\.\\dev\\..\\evil points outside the pack"},
        {"folder entry", {ZipEntryPlan::folder("../up/")}, "../up/ points outside the pack"},
        {"nul", {ZipEntryPlan::file(std::string("a\0b\n", 4), "x")}, "a\\x00b\\x0a points outside the pack"},
        {"cp437 parent", {ZipEntryPlan::file("\x81/../../x", "x")}, "\xc3\xbc/../../x points outside the pack"},
        {"wrong crc", {{.name = "bad.bin", .data = {1, 2, 3}, .crc = 7}}, "Invalid checksum"},
        {"understated size", {{.name = "bomb.bin", .data = zeros, .deflate = true, .declared_size = 1000}},
         "File is larger than its declared uncompressed size"},
        {"shared bodies",
         {{.name = "z0", .data = zeros, .deflate = true}, {.name = "z1", .share_body_of = 2},
          {.name = "z2", .share_body_of = 2}},
         "entries overlap"},
        {"huge total",
         {{.name = "big", .data = {1}, .declared_size = std::uint64_t{1} << 40, .zip64 = true}},
         "entries declare more than 4294967296 bytes in all"},
        {"bomb", {{.name = "zeros", .data = std::vector<std::uint8_t>(std::size_t{80} << 20, 0), .deflate = true}},
         "entries expand to more than 100 times their packed size"},
        {"pack.ron again", {ZipEntryPlan::file("pack.ron", OTHER)}, "pack.ron and pack.ron are the same file"},
        {"pack.ron through a folder", {ZipEntryPlan::file("x/../pack.ron", "garbage")},
         "pack.ron and x/../pack.ron are the same file"},
        {"pack.ron in capitals", {ZipEntryPlan::file("PACK.RON", OTHER)}, "pack.ron and PACK.RON are the same file"},
        {"a file twice", {ZipEntryPlan::file("textures\\OK.png", "x")},
         "textures/ok.png and textures\\OK.png are the same file"},
        // A file and a file under it: the entries are named as the archive
        // names them, not by the folder they are unpacked into.
        {"a file under a file", {ZipEntryPlan::file("disc/x", "x"), ZipEntryPlan::file("disc/x/y", "y")},
         "disc/x: Not a directory"},
        {"a folder under a file", {ZipEntryPlan::file("disc/x", "x"), ZipEntryPlan::folder("disc/x/y/")},
         "disc/x/y: Not a directory"},
        {"a file where a folder is", {ZipEntryPlan::folder("disc/x/"), ZipEntryPlan::file("disc/x", "x")},
         "disc/x: File exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The pack is installed already, and a failed install must leave that copy as it is.
        dir.write("packs/first.sharp-pitch/pack.ron", MANIFEST);
        dir.write("packs/first.sharp-pitch/keep.txt", "old");
        const auto before = tree(dir.root());
        // Good entries come first, so a check made entry by entry during unpacking would already
        // have written something that must be cleaned away.
        std::vector<ZipEntryPlan> entries{ZipEntryPlan::file("pack.ron", MANIFEST),
                                          ZipEntryPlan::file("textures/ok.png", "ok")};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const fs::path archive = put(dir, "hostile.kropack", write_zip(entries));
        auto installed = install_archive(archive, dir / "packs");
        ASSERT_FALSE(installed);
        // The message names the archive and the entry as written in it, not the folder being
        // unpacked into.
        EXPECT_EQ(installed.error(), archive.string() + ": " + c.error);
        auto after = tree(dir.root());
        // The archive was put there by the test after the first look, so it is taken out before
        // comparing.
        after.erase("hostile.kropack");
        EXPECT_EQ(after, before);
        // The tree covers the temporary folder alone, so the place just above it is looked at
        // separately.
        EXPECT_FALSE(fs::exists(dir.root().parent_path() / "evil.txt"));
    }
}

TEST(InstallArchive, TooManyEntriesAreRefusedBeforeAnyIsRead) {
    TempDir dir;
    dir.write("packs/first.sharp-pitch/pack.ron", MANIFEST);
    const auto before = tree(dir.root());
    const fs::path archive = dir / "many.kropack";
    auto writer = kro_zip::ZipWriter::create(archive);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> manifest(MANIFEST.begin(), MANIFEST.end());
    // With pack.ron the archive has 100001 entries, one more than allowed.
    ASSERT_TRUE(writer->add("pack.ron", kro_zip::Method::Stored, false, manifest));
    for (std::uint64_t i = 0; i < MAX_ARCHIVE_ENTRIES; ++i) {
        // The entries are empty, so their number is the one limit that is passed.
        ASSERT_TRUE(writer->add(fmt::format("e/{}", i), kro_zip::Method::Stored, false, {}));
    }
    ASSERT_TRUE(writer->finish());
    auto installed = install_archive(archive, dir / "packs");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), archive.string() + ": more than 100000 entries");
    auto after = tree(dir.root());
    after.erase("many.kropack");
    EXPECT_EQ(after, before);
}

TEST(InstallArchive, OnlyARegularFileIsOpened) {
    TempDir dir;
    const fs::path fifo = dir / "pack.kropack";
    // Opening a named pipe for reading normally waits for a writer, and none comes here: an
    // install that did so would hang and not fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto installed = install_archive(fifo, dir / "packs");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), fifo.string() + ": not a regular file");
    // This device can be read without end, so its kind must be checked before its content.
    EXPECT_EQ(install_archive("/dev/zero", dir / "packs").error(), "/dev/zero: not a regular file");
    // The refusal comes before the packs folder is created.
    EXPECT_FALSE(fs::exists(dir / "packs"));
}

TEST(InstallArchive, OneInstallAtATimePerPacksFolder) {
    TempDir dir;
    const fs::path archive =
        put(dir, "a.kropack", write_zip({ZipEntryPlan::file("pack.ron", MANIFEST), ZipEntryPlan::file("x", "x")}));
    dir.mkdir("packs");
    // Stands in for another install. The lock is held by this same process and must keep the
    // install out all the same.
    auto held = kro_os::try_lock_folder(dir / "packs");
    ASSERT_TRUE(held && *held);
    auto busy = install_archive(archive, dir / "packs");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), (dir / "packs").string() + ": another install is under way");
    // The refused install wrote nothing into the folder, and holding the lock puts no file there
    // either.
    EXPECT_TRUE(fs::is_empty(dir / "packs"));
    // Gives the lock back, after which the same call succeeds.
    held->reset();
    EXPECT_TRUE(install_archive(archive, dir / "packs"));
}

// A pack of many files, so that an install has many steps to be stopped at.
std::map<std::string, std::string> large_pack(const TempDir& dir, std::string_view folder, std::string_view manifest,
                                              char fill) {
    // Makes the manifest and 200 files over seven folders, with sizes from 20000 to 20199 bytes.
    // The fill character tells the files of one version from those of the other, so a mixture of
    // two packs would be noticed in the tree that is returned.
    dir.write(fmt::format("{}/pack.ron", folder), manifest);
    for (int i = 0; i < 200; ++i) {
        dir.write(fmt::format("{}/disc/d{}/f{:03}.bin", folder, i % 7, i), std::string(20000 + i, fill));
    }
    return tree(dir / folder);
}

TEST(InstallArchive, AKillAtAnyStepLeavesTheOldPackOrTheNewOne) {
    const std::string v2 = R"((id: "first.sharp-pitch", name: "Sharp", version: "2.0.0"))";
    // Where the install is killed and what must be found afterwards.
    struct Case {
        const char* what;
        bool old_installed;
        InstallStep at;
        int nth;        // stop at the nth time the step is reached
        bool new_wins;  // what the next start must show
    };
    // The turning point is the moving aside of the old pack: a kill before it keeps the old
    // version, and one after it ends with the new. Without an old pack a complete unpacking is
    // enough for the new one to win, while a partial one leaves no pack at all. The 100th file is
    // about halfway through the 201 of the pack.
    const Case cases[] = {
        {"while unpacking", true, InstallStep::FileUnpacked, 100, false},
        {"unpacked", true, InstallStep::Unpacked, 1, false},
        {"old aside", true, InstallStep::OldAside, 1, true},
        {"new in", true, InstallStep::NewIn, 1, true},
        {"first install unpacked", false, InstallStep::Unpacked, 1, true},
        {"first install while unpacking", false, InstallStep::FileUnpacked, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto old_tree = large_pack(dir, "old", MANIFEST, 'o');
        const auto new_tree = large_pack(dir, "new", v2, 'n');
        auto built = build_archive(dir / "new", dir / "new.kropack");
        ASSERT_TRUE(built) << built.error();
        dir.mkdir("packs");
        // A copy, so that the folder old stays outside the packs folder and can be compared at the
        // end.
        if (c.old_installed) fs::copy(dir / "old", dir / "packs/first.sharp-pitch", fs::copy_options::recursive);
        auto outside_before = tree(dir.root());
        // The packs folder is expected to change, so it is left out of this comparison.
        std::erase_if(outside_before, [](const auto& kv) { return kv.first.starts_with("packs"); });

        // The install runs in a child so that the kill ends it and not the test.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            auto r = install_archive(built->archive, dir / "packs", [&](InstallStep s) {
                // SIGKILL can't be caught, so no destructor or other cleanup runs, as in a sudden
                // end of the program. The counter moves just when the wanted step is reached.
                if (s == c.at && ++seen == c.nth) ::raise(SIGKILL);
            });
            ::_exit(r ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Also shows that the step was reached: otherwise the child would have ended with an exit
        // code of its own.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // The next start: a scan of the packs folder.
        Profile profile;
        profile.packs_dir = dir / "packs";
        // The scan is what puts an interrupted install right, so the folder is listed after it and
        // not before.
        const InstalledPacks scanned = installed_packs(profile, Environment{});
        EXPECT_THAT(scanned.warnings, IsEmpty());
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "packs")) names.push_back(e.path().filename().string());
        if (c.new_wins || c.old_installed) {
            // Exactly one folder under the proper name: neither a work folder nor the old pack set
            // aside may remain.
            EXPECT_THAT(names, ElementsAre("first.sharp-pitch"));
            ASSERT_EQ(scanned.packs.size(), 1u);
            EXPECT_EQ(scanned.packs.begin()->second.pack.version, c.new_wins ? "2.0.0" : "1.0.2");
            // The whole content is compared, as a right version number alone could hide a
            // half-filled folder.
            EXPECT_EQ(tree(dir / "packs/first.sharp-pitch"), c.new_wins ? new_tree : old_tree);
        } else {
            // An unfinished first install has no old pack to go back to, so its remains are
            // removed and the folder is empty.
            EXPECT_THAT(names, IsEmpty());
            EXPECT_TRUE(scanned.packs.empty());
        }
        // Nothing changed outside the packs folder.
        auto outside_after = tree(dir.root());
        std::erase_if(outside_after, [](const auto& kv) { return kv.first.starts_with("packs"); });
        EXPECT_EQ(outside_after, outside_before);
    }
}

TEST(ReadArchiveManifest, NeedsAnExactTopPackRon) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<ZipEntryPlan> entries;
        std::string error;  // after "{archive}: "
    };
    // The name must be exactly pack.ron with nothing before it: other capitals or an enclosing
    // folder don't count. The other cases find the entry but fail on its checksum, its encoding or
    // its content.
    const std::vector<Case> cases = {
        {"case differs", {ZipEntryPlan::file("Pack.ron", MANIFEST)}, "no pack.ron at the top"},
        {"in a folder", {ZipEntryPlan::file("mypack/pack.ron", MANIFEST)}, "no pack.ron at the top"},
        {"wrong crc", {{.name = "pack.ron", .data = {'(', ')'}, .crc = 1}}, "Invalid checksum"},
        {"not utf-8", {ZipEntryPlan::file("pack.ron", "(id: \"\xff\")")}, "stream did not contain valid UTF-8"},
        {"bad manifest", {ZipEntryPlan::file("pack.ron", R"((id: "Bad", name: "N", version: "1.0.0"))")},
         "id Bad is not author.name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes over the same archive file, so the reader opened below sees just the
        // entries of that case.
        const fs::path archive = put(dir, "m.kropack", write_zip(c.entries));
        auto zip = kro_zip::ZipReader::open(archive);
        ASSERT_TRUE(zip);
        auto pack = read_archive_manifest(*zip, archive);
        ASSERT_FALSE(pack);
        // Compared by its start, since the message about the id goes on with the rule for ids.
        EXPECT_THAT(pack.error(), ::testing::StartsWith(archive.string() + ": " + c.error));
        auto installed = install_archive(archive, dir / "packs");
        ASSERT_FALSE(installed);
        // The install gives the very message of the manifest reader, with the archive named once.
        EXPECT_EQ(installed.error(), pack.error());
    }
    // None of these archives got far enough for the packs folder to be created.
    EXPECT_FALSE(fs::exists(dir / "packs"));
    auto not_zip = install_archive(dir.write("junk.kropack", "not a zip at all, not even close"), dir / "packs");
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error(), (dir / "junk.kropack").string() + ": not a zip archive: no end of central directory");
}

TEST(EnclosedPath, WindowsAndPosixNames) {
    // An entry name and the path expected within the pack, or nothing where the name must be
    // refused.
    struct Case {
        const char* name;
        std::optional<const char*> path;
    };
    // Drive, share and device prefixes are dropped and both separators count, so "\\srv\share\a"
    // gives "a". A step up is fine as long as it stays inside: "a/../b" gives "b". In
    // "a/./../../b" the single dot adds no depth, so the second step up leaves the pack and the
    // name is refused, even though it goes down again afterwards.
    const Case cases[] = {
        {"a/b.png", "a/b.png"},       {"a\\b.png", "a/b.png"},       {"./a//b", "a/b"},
        {"/a", "a"},                  {"\\a", "a"},                  {"C:\\a", "a"},
        {"c:a", "a"},                 {"\\\\srv\\share\\a", "a"},    {"//srv/share/a", "a"},
        {"\\\\?\\C:\\a", "a"},        {"\\\\?\\UNC\\s\\sh\\a", "a"}, {"\\\\.\\COM1\\a", "a"},
        {"a/../b", "b"},              {"..", std::nullopt},          {"a/../..", std::nullopt},
        {"\\\\?\\C:\\..", std::nullopt}, {"C:/../a", std::nullopt},  {"a/./../../b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = enclosed_path(c.name);
        if (c.path) {
            ASSERT_TRUE(got);
            // Compared in the form with forward slashes, so the expected text is the same on each
            // platform.
            EXPECT_EQ(got->generic_string(), *c.path);
        } else {
            EXPECT_FALSE(got);
        }
    }
}

}  // namespace
