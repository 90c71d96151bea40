/*
 * Builds small pack folders on disk, runs check_pack on them and compares the exact list of
 * findings, order and wording included. Most situations are rows of one table, and a single loop
 * gives each row a fresh temporary folder. The kind and the engine requirement are set straight on
 * the InstalledPack, while pack.ron is written empty, so a row controls them without manifest
 * text. Separate tests cover what the table cannot describe: a FIFO, symbolic links and a pack
 * folder that does not exist.
 */
#include "kro_packs/check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kro_packs/layout.hpp"

#include "temp_dir.hpp"

namespace kro_packs {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Finding. Without it a failed match would not show the level word and text in this form.
void PrintTo(const Finding& f, std::ostream* os) { *os << level_word(f.level) << ": " << f.text; }
}  // namespace kro_packs

namespace {

using namespace kro_packs;
using kro_packs_test::TempDir;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr auto W = FindingLevel::Warning;
constexpr auto E = FindingLevel::Error;

// An aggregate filled by position. The two fields with defaults come last so that a row can stop
// after its expected findings.
struct Case {
    const char* what;
    // Entries are created in the order given. A row such as tuning/a.cli lists no folder first, so
    // it counts on TempDir::write to make the parent.
    std::vector<std::pair<std::string, std::string>> files;  // a path ending "/" is a folder
    std::vector<Finding> expected;                          // "{dir}" stands for the pack folder
    Kind kind = Kind::Visual;
    // The default is met by 0.1.4, the version the expected texts name, so rows that leave it
    // alone get no engine warning.
    std::string engine = ">=0.1";
};

std::string subst(std::string text, const fs::path& dir) {
    if (auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.string());
    return text;
}

// The last row fixes the order between rules: unknown parts, tuning, scripts, shaders, engine,
// textures. Within shaders, the lookup errors for both lists come first, then the remarks on
// textures and params in list order, which is why shaders/dir appears twice.
TEST(CheckPack, FindingsInRuleOrder) {
    const std::string one_material = R"((materials: [(file: "water.wgsl", textures: ["*"])]))";
    // Byte order puts capitals first, so Notes.txt and Readm precede crops.ron. That row also
    // needs a case-sensitive file system, since notes.txt and Notes.txt must be two files. In the
    // malformed shaders.ron, 1:21 is the column of the number 1, where a string was due. Params
    // count from 0, so [1, NaN] blames param 1; eight params pass and nine warn; 1e39 is a valid
    // double but exceeds the float limit of about 3.4e38.
    const Case cases[] = {
        {"only pack.ron", {}, {}},
        {"parts and notes in byte order",
         {{"README.md", ""}, {"readme", ""}, {"ReadMe.txt", ""}, {"LICENSE", ""}, {"Licence.txt", ""},
          {"OFL.txt", ""}, {"CHANGELOG.md", ""}, {".git/", ""}, {".DS_Store", ""}, {"Disc/", ""},
          {"TEXTURES/textures.txt", ""}, {"notes.txt", ""}, {"crops.ron", ""}, {"teams/", ""},
          {"Readm", ""}, {"Notes.txt", ""}, {"extra", ""}, {"disc", ""}},
         {{W, "Notes.txt: not a part the remaster reads (it is left alone)"},
          {W, "Readm: not a part the remaster reads (it is left alone)"},
          {W, "crops.ron: not a part the remaster reads (it is left alone)"},
          {W, "extra: not a part the remaster reads (it is left alone)"},
          {W, "notes.txt: not a part the remaster reads (it is left alone)"},
          {W, "teams: not a part the remaster reads (it is left alone)"}}},
        {"tuning file and scripts in a visual pack",
         {{"tuning", ""}, {"scripts/", ""}},
         {{E, "tuning/ changes how the game plays: the manifest's kind must be Gameplay"},
          {E, "scripts/ is reserved for scripted mechanics, which this version cannot run"}}},
        {"gameplay pack may tune",
         {{"tuning/a.cli", ""}, {"scripts/", ""}},
         {{E, "scripts/ is reserved for scripted mechanics, which this version cannot run"}},
         Kind::Gameplay},
        {"shaders without shaders.ron",
         {{"shaders/", ""}},
         {{W, "shaders/: shaders.ron lists no shaders, so none are drawn"}}},
        {"empty lists beside shader files",
         {{"shaders/shaders.ron", "(materials: [], post: [])"}, {"shaders/a.wgsl", ""}},
         {{W, "shaders/: shaders.ron lists no shaders, so none are drawn"}}},
        {"malformed shaders.ron",
         {{"shaders/shaders.ron", "(materials: [(file: 1)])"}, {"shaders/a.wgsl", ""}},
         {{E, "{dir}/shaders/shaders.ron: 1:21: Expected string"}}},
        {"shader lookups and warnings",
         {{"shaders/shaders.ron",
           R"((materials: [(file: "Water.WGSL"), (file: "gone.wgsl", materials: ["x"]), (file: "sub/w.wgsl", textures: ["t"]),
                           (file: "dir")],
               post: [(file: "nine.wgsl", params: [1,2,3,4,5,6,7,8,9]), (file: "eight.wgsl", params: [1,2,3,4,5,6,7,8]),
                      (file: "lost.wgsl"), (file: "nan.wgsl", params: [1, NaN]), (file: "inf.wgsl", params: [-inf]),
                      (file: "big.wgsl", params: [1e39]), (file: "../pack.ron"), (file: "/etc/hostname")]))"},
          {"shaders/water.wgsl", ""}, {"shaders/sub/w.wgsl", ""}, {"shaders/dir/", ""},
          {"shaders/nine.wgsl", ""}, {"shaders/eight.wgsl", ""}, {"shaders/nan.wgsl", ""}, {"shaders/inf.wgsl", ""}, {"shaders/big.wgsl", ""}},
         {{E, "shaders/shaders.ron names gone.wgsl, which is not there"},
          {E, "shaders/dir: not a regular file"},
          {E, "shaders/shaders.ron names lost.wgsl, which is not there"},
          // Refused as names outside the folder, even where such a file exists.
          {E, "shaders/shaders.ron names ../pack.ron, which is outside shaders/ (an absolute name, or one with ..): not read"},
          {E, "shaders/shaders.ron names /etc/hostname, which is outside shaders/ (an absolute name, or one with ..): not "
              "read"},
          {W, "shaders/Water.WGSL: names no textures or materials"},
          {W, "shaders/dir: names no textures or materials"},
          {W, "shaders/nine.wgsl: only 8 params are passed"},
          {E, "shaders/nan.wgsl: param 1 is NaN, not a finite number"},
          {E, "shaders/inf.wgsl: param 0 is minus infinite or past the float range (3.4028235e38 in size), not a "
              "finite number"},
          {E, "shaders/big.wgsl: param 0 is infinite or past the float range (3.4028235e38 in size), not a finite "
              "number"}}},
        {"engine too new", {}, {{W, "made for remaster >=0.2, this is 0.1.4"}}, Kind::Visual, ">=0.2"},
        {"blank engine", {}, {}, Kind::Visual, "  "},
        {"textures without a list", {{"textures/a.png", ""}},
         {{E, "textures/ without textures.txt (the list of what each PNG replaces)"}}},
        {"bad list line", {{"textures/textures.txt", "a.png = x\nnothing here\n"}},
         {{E, "{dir}/textures/textures.txt: line 2: no `=`"}}},
        {"list of missing pictures parses", {{"textures/textures.txt", "gone.png = x\n"}}, {}},
        {"everything at once",
         {{"zz", ""}, {"tuning/", ""}, {"scripts/", ""}, {"shaders/", ""}, {"textures/", ""}},
         {{W, "zz: not a part the remaster reads (it is left alone)"},
          {E, "tuning/ changes how the game plays: the manifest's kind must be Gameplay"},
          {E, "scripts/ is reserved for scripted mechanics, which this version cannot run"},
          {W, "shaders/: shaders.ron lists no shaders, so none are drawn"},
          {W, "made for remaster 2, this is 0.1.4"},
          {E, "textures/ without textures.txt (the list of what each PNG replaces)"}},
         Kind::Visual, "2"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as all rows share the one EXPECT_THAT below.
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("pack.ron", "");
        for (const auto& [path, text] : c.files) {
            // The trailing slash is the only thing that tells a folder from a file: "tuning/"
            // makes a folder, "tuning" an empty file.
            if (path.ends_with('/')) dir.mkdir(path);
            else dir.write(path, text);
        }
        InstalledPack pack{dir.root(), {}};
        pack.pack.kind = c.kind;
        pack.pack.engine = c.engine;
        // The table is const, so the placeholders are filled in on a copy.
        std::vector<Finding> expected = c.expected;
        for (Finding& f : expected) f.text = subst(f.text, dir.root());
        // Matches count and order as well as content. Being an EXPECT, a failing row does not keep
        // the later ones from running.
        EXPECT_THAT(check_pack(pack), ElementsAreArray(expected));
    }
}

// A shader that is a FIFO is told from one that is not there, and one
// reached through a link out of the pack is not taken as the pack's. A
// caller that tells each link of the pack itself is left the links.
TEST(CheckPack, ShaderThatIsAFifoOrALinkOutOfThePack) {
    TempDir outside;
    outside.write("elsewhere.wgsl", "");
    TempDir dir;
    dir.write("pack.ron", "");
    dir.write("shaders/shaders.ron",
              R"((post: [(file: "fifo.wgsl"), (file: "out.wgsl"), (file: "in.wgsl"), (file: "GONE.wgsl")]))");
    dir.write("shaders/real.wgsl", "");
    // Opening a FIFO for reading normally blocks until a writer appears, so the file type has to
    // be known before any read. ASSERT stops the test here because without the FIFO the name would
    // merely be missing.
    ASSERT_EQ(::mkfifo((dir.root() / "shaders/fifo.wgsl").c_str(), 0600), 0);
    fs::create_symlink(outside.root() / "elsewhere.wgsl", dir.root() / "shaders/out.wgsl");
    // A relative target resolves from the folder of the link, so this one leads to
    // shaders/real.wgsl, stays inside the pack and yields no finding.
    fs::create_symlink("real.wgsl", dir.root() / "shaders/in.wgsl");
    // A dangling link. The list asks for it as GONE.wgsl, and the finding keeps that spelling.
    fs::create_symlink("nowhere.wgsl", dir.root() / "shaders/gone.wgsl");
    InstalledPack pack{dir.root(), {}};
    pack.pack.engine = ">=0.1";
    EXPECT_THAT(check_pack(pack), ElementsAreArray({Finding{E, "shaders/fifo.wgsl: not a regular file"},
                                                    Finding{E, "shaders/out.wgsl: a link to a place outside the pack"},
                                                    Finding{E, "shaders/shaders.ron names GONE.wgsl, which is not there"}}));
    // Both out.wgsl and gone.wgsl are links, so both of their findings drop out; the FIFO is no
    // link and is still reported.
    EXPECT_THAT(check_pack(pack, LinkTelling::ByCaller),
                ElementsAreArray({Finding{E, "shaders/fifo.wgsl: not a regular file"}}));
    // The lookup ignores case but returns the name as it is spelled on disk.
    EXPECT_EQ(pack_part_file(dir.root(), dir.root() / "shaders", "IN.wgsl"), dir.root() / "shaders/in.wgsl");
    // Here the spelling matches exactly, so Missing comes from the absent target of the link and
    // not from the name.
    EXPECT_EQ(pack_part_file(dir.root(), dir.root() / "shaders", "gone.wgsl"), std::unexpected(PartFileFault::Missing));
}

// A folder that cannot be found adds no finding of its own. The engine rule needs only the
// manifest fields, so it still runs, and a requirement that does not parse is quoted as written in
// the warning.
TEST(CheckPack, VanishedFolderGivesAtMostTheEngineWarning) {
    InstalledPack pack{"/nonexistent/kro/pack", {}};
    EXPECT_THAT(check_pack(pack), IsEmpty());
    pack.pack.engine = "not a requirement";
    EXPECT_THAT(check_pack(pack), ElementsAreArray({Finding{W, "made for remaster not a requirement, this is 0.1.4"}}));
    EXPECT_EQ(fmt::format("{}", E), "error");
}

}  // namespace
