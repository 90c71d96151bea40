#include "kro_packs/archive.hpp"

#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kro_packs/active.hpp"
#include "kro_testkit/zip_writer.hpp"
#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::TempDir;
using kro_testkit::write_zip;
using kro_testkit::ZipEntryPlan;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string MANIFEST = R"((id: "first.sharp-pitch", name: "Sharp", version: "1.0.2"))";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file under a folder, by relative path, with its content.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        out[rel] = it->is_directory() ? "<dir>" : slurp(it->path());
    }
    return out;
}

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
    dir.write("pack/pack.ron", R"((id: "a.b", name: "N", version: "1.0.0", engine: ">=9"))");
    dir.write("pack/notes.txt", "");
    dir.write("pack/extra", "");
    dir.mkdir("pack/scripts");
    auto one = build_archive(dir / "pack", dir.root());
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), "scripts/ is reserved for scripted mechanics, which this version cannot run");
    dir.mkdir("pack/textures");
    auto two = build_archive(dir / "pack", dir.root());
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(),
              "scripts/ is reserved for scripted mechanics, which this version cannot run\n"
              "textures/ without textures.txt (the list of what each PNG replaces)");
    EXPECT_THAT(tree(dir.root()).count("a.b-1.0.0.kropack.part"), 0u);
    EXPECT_EQ(tree(dir.root()).count("a.b-1.0.0.kropack"), 0u);

    auto unreadable = build_archive(dir / "nothing", dir.root());
    ASSERT_FALSE(unreadable);
    EXPECT_THAT(unreadable.error(), ::testing::StartsWith((dir / "nothing" / "pack.ron").string() + ": "));
}

TEST(BuildArchive, EntriesOrderMethodsAndNames) {
    TempDir dir;
    dir.write("pack/pack.ron", MANIFEST);
    dir.write("pack/disc/sub/x.png", "x");
    dir.write("pack/disc/sub-a.png", "a");
    dir.write("pack/disc/B.png", "B");
    dir.write("pack/disc/a.png", "a");
    dir.write("pack/disc/notes", "notes notes notes notes");
    dir.write("pack/disc/model.gltf", "{}");
    dir.write("pack/icon.PNG", "png");
    dir.write("pack/.git/config", "");
    dir.write("pack/disc/.hidden", "");
    dir.write("pack/disc/.cache/f", "");
    dir.mkdir("pack/disc/empty");
    dir.write("pack/disc/onlyhidden/.keep", "");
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
    EXPECT_EQ(methods["icon.PNG"], 0);
    EXPECT_EQ(methods["first.sharp-pitch-0.9.0.kropack"], 0);
    EXPECT_EQ(methods["disc/notes"], 8);
    EXPECT_EQ(methods["disc/model.gltf"], 8);
    EXPECT_FALSE(fs::exists(dir / "pack" / "first.sharp-pitch-1.0.2.kropack.part"));

    // A second build, of files with other times, gives the same bytes.
    const std::string first = slurp(built->archive);
    fs::last_write_time(dir / "pack/disc/a.png", fs::file_time_type::clock::now() - std::chrono::hours(100));
    auto again = build_archive(dir / "pack", dir / "pack");
    ASSERT_TRUE(again);
    EXPECT_EQ(slurp(again->archive), first);
}

TEST(BuildArchive, OutputPathAndWarnings) {
    TempDir dir;
    dir.write("pack/pack.ron", MANIFEST);
    dir.write("pack/notes.txt", "n");
    auto built = build_archive(dir / "pack", dir / "mypack.zip");
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->archive, dir / "mypack.zip");
    EXPECT_THAT(built->warnings, ElementsAre("notes.txt: not a part the remaster reads (it is left alone)"));
    EXPECT_FALSE(fs::exists(dir / "mypack.kropack.part"));
    EXPECT_THAT(entry_names(dir / "mypack.zip"), ElementsAre("notes.txt", "pack.ron"));

    std::error_code ec;
    fs::create_symlink(dir / "missing-target", dir / "pack/dangling", ec);
    if (ec) GTEST_SKIP() << "no links here";
    auto broken = build_archive(dir / "pack", dir / "other.kropack");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), (dir / "pack/dangling").string() + ": No such file or directory");
    EXPECT_TRUE(fs::exists(dir / "other.kropack.part"));
    EXPECT_FALSE(fs::exists(dir / "other.kropack"));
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

    dir.write("packs/first.sharp-pitch/old-only.txt", "old");
    dir.write("packs/.first.sharp-pitch.installing/stale.txt", "stale");
    auto installed = install_archive(built->archive, dir / "packs");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->folder, dir / "packs" / "first.sharp-pitch");
    EXPECT_EQ(installed->pack.version, "1.0.2");
    EXPECT_EQ(tree(dir / "packs" / "first.sharp-pitch"), tree(dir / "pack"));
    EXPECT_THAT(tree(dir / "packs").count(".first.sharp-pitch.installing"), 0u);

    // A folder of another name holding the same id is left alone.
    dir.write("packs/renamed/pack.ron", MANIFEST);
    ASSERT_TRUE(install_archive(built->archive, dir / "packs"));
    EXPECT_TRUE(fs::exists(dir / "packs/renamed/pack.ron"));
}

TEST(InstallArchive, OddButEnclosedNamesUnpackInside) {
    TempDir dir;
    const auto bytes = write_zip({
        ZipEntryPlan::file("pack.ron", MANIFEST, true),
        ZipEntryPlan::file("/textures/a.png", "a"),
        ZipEntryPlan::file("C:\\textures\\b.png", "b"),
        ZipEntryPlan::file("x/../c.txt", "c"),
        ZipEntryPlan::file("\\\\server\\share\\d.txt", "d"),
        ZipEntryPlan::file("\\\\?\\C:\\e.txt", "e"),
        ZipEntryPlan::folder("empty/"),
        ZipEntryPlan::file("dup.txt", "first"),
        ZipEntryPlan::file("dup.txt", "second"),
        ZipEntryPlan::file("\x81" "ber.txt", "cp437"),
    });
    auto installed = install_archive(put(dir, "odd.kropack", bytes), dir / "packs");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(tree(installed->folder),
              (std::map<std::string, std::string>{{"c.txt", "c"},
                                                  {"d.txt", "d"},
                                                  {"dup.txt", "second"},
                                                  {"e.txt", "e"},
                                                  {"empty", "<dir>"},
                                                  {"pack.ron", MANIFEST},
                                                  {"textures", "<dir>"},
                                                  {"textures/a.png", "a"},
                                                  {"textures/b.png", "b"},
                                                  {"\xc3\xbc" "ber.txt", "cp437"}}));
}

TEST(InstallArchive, HostileArchivesAreRefusedAndLeaveNothing) {
    std::vector<std::uint8_t> zeros(1 << 20, 0);
    struct Case {
        const char* what;
        std::vector<ZipEntryPlan> entries;  // after a good pack.ron and a good file
        std::string error;                  // after "{archive}: "
    };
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
        {"nul", {ZipEntryPlan::file(std::string("a\0b", 3), "x")}, std::string("a\0b", 3) + " points outside the pack"},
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
         "entries declare more than 17179869184 bytes in all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("packs/first.sharp-pitch/pack.ron", MANIFEST);
        dir.write("packs/first.sharp-pitch/keep.txt", "old");
        const auto before = tree(dir.root());
        std::vector<ZipEntryPlan> entries{ZipEntryPlan::file("pack.ron", MANIFEST),
                                          ZipEntryPlan::file("textures/ok.png", "ok")};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const fs::path archive = put(dir, "hostile.kropack", write_zip(entries));
        auto installed = install_archive(archive, dir / "packs");
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), archive.string() + ": " + c.error);
        auto after = tree(dir.root());
        after.erase("hostile.kropack");
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists(dir.root().parent_path() / "evil.txt"));
    }
}

TEST(ReadArchiveManifest, NeedsAnExactTopPackRon) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<ZipEntryPlan> entries;
        std::string error;  // after "{archive}: "
    };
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
        const fs::path archive = put(dir, "m.kropack", write_zip(c.entries));
        auto zip = kro_zip::ZipReader::open(archive);
        ASSERT_TRUE(zip);
        auto pack = read_archive_manifest(*zip, archive);
        ASSERT_FALSE(pack);
        EXPECT_THAT(pack.error(), ::testing::StartsWith(archive.string() + ": " + c.error));
        auto installed = install_archive(archive, dir / "packs");
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), pack.error());
    }
    EXPECT_FALSE(fs::exists(dir / "packs"));
    auto not_zip = install_archive(dir.write("junk.kropack", "not a zip at all, not even close"), dir / "packs");
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error(), (dir / "junk.kropack").string() + ": not a zip archive: no end of central directory");
}

TEST(EnclosedPath, WindowsAndPosixNames) {
    struct Case {
        const char* name;
        std::optional<const char*> path;
    };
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
            EXPECT_EQ(got->generic_string(), *c.path);
        } else {
            EXPECT_FALSE(got);
        }
    }
}

}  // namespace
