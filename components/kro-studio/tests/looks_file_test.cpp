/*
 * Checks how a look becomes text, how single values are compared, and where a stadium's look file
 * is found, written and read. The text tests need no disk and compare the whole output, starting
 * from HEAD. The others build a small tree of folders and packs in Temp and describe it with
 * LookPlaces, in which a looks folder goes before the packs. Reading gives the default look when
 * the file can't be used, while saving returns either the path written or the text of the failure.
 */
#include "kro_studio/looks_file.hpp"

#include <unistd.h>

#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kro_studio {
namespace {

using kro_render::remaster::Settings;

// Tests make one as a local, so the tree goes away at the end of the test, also when an ASSERT
// leaves it early.
struct Temp {
    fs::path path;
    Temp() {
        std::random_device rd;
        path = fs::temp_directory_path() / fmt::format("kro-looks-test-{}-{}", ::getpid(), rd());
        fs::create_directories(path);
    }
    ~Temp() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Makes the parent folders first, since opening a stream does not. Binary mode keeps line ends as
// given, so texts can be compared byte for byte.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as empty text, not as an error.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A pack made by hand with only its folder and id filled in; the id is the folder's last part, so
// t.path / "one" gives "one".
kro_packs::InstalledPack pack_at(const fs::path& folder) {
    fs::create_directories(folder);
    kro_packs::InstalledPack p;
    p.folder = folder;
    p.pack.id = folder.filename().string();
    return p;
}

// How each written look file begins; a test adds the expected setting lines and the closing
// bracket.
const std::string HEAD = std::string(LOOK_FILE_COMMENT) + "\n(\n";

TEST(LookFile, DefaultLookIsThreeLines) {
    EXPECT_EQ(write_look_file(Settings{}), HEAD + ")\n");
    Settings ao;
    ao.view = kro_render::remaster::View::Ao;  // the view is never written
    EXPECT_EQ(write_look_file(ao), HEAD + ")\n");
}

// Each case changes a default look and gives the exact lines expected between the brackets. An
// empty string means the change must leave no trace in the file.
TEST(LookFile, WritesOnlyTheSettingsThatDifferInTheirCompactForm) {
    struct Case {
        const char* what;
        void (*change)(Settings&);
        const char* lines;
    };
    // The expected lines fix the number form: floats keep a decimal point (400.0) and no exponent,
    // while the integer ao_samples has none (16). A colour is written whole even if one channel
    // changed. For fog_density, 0.0008000001 counts as the default 0.0008 and is left out, but
    // 0.0009 is written.
    const Case cases[] = {
        {"sun", [](Settings& s) { s.sun = 1.2f; }, "    sun: 1.2,\n"},
        {"whole number", [](Settings& s) { s.shadow_distance = 400.0f; }, "    shadow_distance: 400.0,\n"},
        {"within 1e-5 of the default", [](Settings& s) { s.fog_density = 0.0008000001f; }, ""},
        {"small number without exponent", [](Settings& s) { s.fog_density = 0.0009f; }, "    fog_density: 0.0009,\n"},
        {"one channel writes the colour", [](Settings& s) { s.sky[0] = 0.5f; }, "    sky: (0.5,0.4,0.5),\n"},
        {"default samples", [](Settings& s) { s.ao_samples = 12; }, ""},
        {"samples", [](Settings& s) { s.ao_samples = 16; }, "    ao_samples: 16,\n"},
        {"two in file order",
         [](Settings& s) {
             // Set in the opposite order to the expected lines: the order in the file is fixed and
             // does not follow the edits.
             s.probes = 0.5f;
             s.sun_turn = -30.0f;
         },
         "    sun_turn: -30.0,\n    probes: 0.5,\n"},
    };
    for (const Case& c : cases) {
        Settings s;
        c.change(s);
        EXPECT_EQ(write_look_file(s), HEAD + c.lines + ")\n") << c.what;
    }
}

TEST(LookFile, ReadsBackAsTheSameLook) {
    Settings s;
    s.sun = 2.5f;
    s.lift = {0.1f, 0.0f, -0.1f};
    s.fog_density = 0.00123f;
    s.ao_samples = 20;
    s.exposure = 1.0e-3f;
    // Read by the renderer's own reader, and compared exactly below: the short number form has to
    // keep enough digits to give back the same float.
    auto back = kro_render::remaster::read_look_settings(write_look_file(s));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, s);
}

TEST(LookFile, FieldsAreSplitAtTopLevelCommas) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Commas inside round or square brackets belong to the value, so "(1,2,3)" and the nested
    // "[4,(5,6)]" stay whole.
    EXPECT_EQ(look_fields(" (a:1.0,b:(1,2,3),c:[4,(5,6)],d:7) "),
              (Fields{{"a", "1.0"}, {"b", "(1,2,3)"}, {"c", "[4,(5,6)]"}, {"d", "7"}}));
    // An empty field and one without a colon are dropped. Only the first colon splits, so "b:x:y"
    // gives the name b and the value "x:y".
    EXPECT_EQ(look_fields("(a:1,,nocolon,b:x:y)"), (Fields{{"a", "1"}, {"b", "x:y"}}));
    EXPECT_TRUE(look_fields("()").empty());
}

TEST(LookFile, ValuesMatchWithinARelativeTolerance) {
    struct Case {
        const char* d;
        const char* v;
        bool match;
    };
    // The two 800 cases enclose the tolerance of 1e-5 of the value: 800.005 is off by about 0.6e-5
    // and matches, 800.01 by about 1.25e-5 and does not. Tuples are compared number by number and
    // need the same count; words have to be equal.
    const Case cases[] = {
        {"0.0008", "0.0008000001", true},   {"0.0008", "0.000812", false}, {"800.0", "800.005", true},
        {"800.0", "800.01", false},         {"(1.0,1.0,1.0)", "(1.0,1.0,1.000005)", true},
        {"(1.0,1.0,1.0)", "(1.0,1.0,1.1)", false}, {"(1.0,1.0,1.0)", "(1.0,1.0)", false},
        {"Picture", "Picture", true},       {"Picture", "Ao", false},     {"12", "12", true},
        // Numbers read by the shared float grammar: beyond the range they are
        // no numbers (the texts are compared), below it they are zero.
        {"1e999", "1e999", true},           {"1e999", "2e999", false},    {"1e-400", "0.0", true},
    };
    for (const Case& c : cases) EXPECT_EQ(look_values_match(c.d, c.v), c.match) << c.d << " " << c.v;
}

TEST(LookFile, FoundInTheLooksFolderElseThePackThatHasItElseTheFirstPack) {
    Temp t;
    kro_packs::ActivePacks packs;
    packs.packs = {pack_at(t.path / "one"), pack_at(t.path / "two")};
    LookPlaces places{&packs, std::nullopt};
    // No pack has the file yet, so the answer is a path in the first pack where nothing exists. A
    // found path is therefore no promise that the file is there.
    EXPECT_EQ(find_look_file("England", places), t.path / "one" / "looks" / "england.ron");
    write(t.path / "two" / "looks" / "england.ron", "()");
    // A pack that has the file wins over an earlier one that lacks it.
    EXPECT_EQ(find_look_file("England", places), t.path / "two" / "looks" / "england.ron");
    places.looks_folder = t.path / "mine";
    // The looks folder wins even though it was never made and a pack does have the file.
    EXPECT_EQ(find_look_file("England", places), t.path / "mine" / "england.ron");
    EXPECT_FALSE(find_look_file("England", LookPlaces{nullptr, std::nullopt}));
    kro_packs::ActivePacks none;
    // A list without packs gives no path, just like a null pointer to one.
    EXPECT_FALSE(find_look_file("England", LookPlaces{&none, std::nullopt}));
}

TEST(LookFile, StadiumNameThatIsNoPlainFolderWordFindsNothingAndSavesNothing) {
    Temp t;
    kro_packs::ActivePacks packs;
    packs.packs = {pack_at(t.path / "pack")};
    // Both kinds of place are tried, since the name becomes part of a path in either.
    for (const LookPlaces& places : {LookPlaces{&packs, std::nullopt}, LookPlaces{&packs, t.path / "looks"}}) {
        for (const char* name : {"", ".", "..", "../../x", "a/b", "a\\b", "/etc/x"}) {
            EXPECT_FALSE(find_look_file(name, places)) << name;
            auto saved = save_look(name, Settings{}, places);
            EXPECT_FALSE(saved) << name;
        }
    }
    // Not even an empty folder may be left behind: the name has to be refused before anything is
    // made.
    EXPECT_FALSE(fs::exists(t.path / "looks"));
    EXPECT_FALSE(fs::exists(t.path / "pack" / "looks"));
    // From pack/looks, the name "../../x" would climb two folders and land exactly here.
    EXPECT_FALSE(fs::exists(t.path / "x.ron"));
}

TEST(LookFile, SaveMakesTheFolderAndReplacesTheWholeFile) {
    Temp t;
    LookPlaces places{nullptr, t.path / "deep" / "looks"};
    Settings s;
    s.sun = 1.2f;
    auto saved = save_look("England", s, places);
    ASSERT_TRUE(saved) << saved.error();
    // The file name is in lower case, whatever the case of the stadium's name.
    EXPECT_EQ(*saved, t.path / "deep" / "looks" / "england.ron");
    EXPECT_EQ(read(*saved), HEAD + "    sun: 1.2,\n)\n");
    ASSERT_TRUE(save_look("England", Settings{}, places));
    // Back at the defaults, the sun line is gone: a save does not merge with the settings already
    // in the file.
    EXPECT_EQ(read(*saved), HEAD + ")\n");
    // Written old-or-new: nothing but the look file is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(saved->parent_path())) ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(read_stadium_look("england", places), Settings{});
}

TEST(LookFile, SaveFailuresAreTheirText) {
    Temp t;
    kro_packs::ActivePacks none;
    auto no_pack = save_look("england", Settings{}, LookPlaces{&none, std::nullopt});
    ASSERT_FALSE(no_pack);
    EXPECT_EQ(no_pack.error(), NO_PACK_FOR_LOOK);
    // A plain file in the folder's place makes the save fail on disk, whereas the case above fails
    // for want of any place.
    write(t.path / "blocked", "a file where the folder should be");
    auto blocked = save_look("england", Settings{}, LookPlaces{nullptr, t.path / "blocked"});
    ASSERT_FALSE(blocked);
    // The rest of the message comes from the system and may vary, so only the path in front is
    // checked.
    EXPECT_TRUE(blocked.error().starts_with((t.path / "blocked" / "england.ron").string() + ": ")) << blocked.error();
}

TEST(LookFile, APackLooksFolderThatIsALinkIsNeitherReadNorWritten) {
    Temp t;
    kro_packs::ActivePacks packs;
    packs.packs = {pack_at(t.path / "pack")};
    write(t.path / "pack" / "pack.ron", "()");
    // A readable look with a sun unlike the default: if the link were followed, the comparison
    // with Settings{} below would fail.
    write(t.path / "outside" / "looks" / "arena.ron", "(sun: 2.0)");
    fs::create_directory_symlink(t.path / "outside" / "looks", t.path / "pack" / "looks");
    const LookPlaces places{&packs, std::nullopt};
    const fs::path file = t.path / "pack" / "looks" / "arena.ron";
    const LookRead got = read_look_file("arena", places);
    EXPECT_EQ(got.look, Settings{});
    // The look file is the one marked unreadable, while the error names the linked folder that
    // caused it.
    EXPECT_EQ(got.unreadable, file);
    EXPECT_EQ(got.error, (t.path / "pack" / "looks").string() + ": a link, not followed");
    auto saved = save_look("arena", Settings{}, places);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Not saved: " + (t.path / "pack" / "looks").string() + ": a link, not followed");
    // The save must not have reached through the link either.
    EXPECT_EQ(read(t.path / "outside" / "looks" / "arena.ron"), "(sun: 2.0)");
}

TEST(LookFile, UnreadableLookFileGivesTheDefaultLook) {
    Temp t;
    LookPlaces places{nullptr, t.path};
    EXPECT_EQ(read_stadium_look("arena", places), Settings{});  // no file
    // Cut off before the closing bracket. The sun was already given, yet no part of a broken file
    // is used.
    write(t.path / "arena.ron", "(sun: 2.0,");
    EXPECT_EQ(read_stadium_look("arena", places), Settings{});
    // A folder bearing the look file's name can't be read as text and also gives the defaults.
    fs::create_directories(t.path / "demo.ron");
    EXPECT_EQ(read_stadium_look("demo", places), Settings{});
    // The same file with its bracket closed is read, so the default above came from the broken
    // text and not from a wrong path.
    write(t.path / "arena.ron", "(sun: 2.0)");
    EXPECT_EQ(read_stadium_look("Arena", places).sun, 2.0f);
}

}  // namespace
}  // namespace kro_studio
