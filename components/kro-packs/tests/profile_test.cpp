/*
 * Exercises the profile code from folder lookup to the file on disk. An Environment is turned into
 * library, profile and packs paths; a Profile is written as RON text, parsed back and compared as
 * a whole; and the list edits behind enabling a pack are checked entry by entry. Fallible calls
 * return a result that is tested before its value or error is used, so ASSERT guards the lines
 * that dereference it. Tests that touch the disk each own a TempDir, which lets them count
 * directory entries to find leftover temporary files.
 */
#include "kro_packs/profile.hpp"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::crlf_but_last;
using kro_packs_test::TempDir;
using ::testing::EndsWith;

// Binary mode keeps carriage returns as they are on disk, so a comparison with the result also
// covers line endings. A file that cannot be opened gives an empty string, the same as an empty
// file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Order and duplicate ids are kept exactly as listed; the tests of list edits depend on both.
std::vector<Entry> entries(std::initializer_list<std::pair<const char*, bool>> list) {
    std::vector<Entry> out;
    for (auto [id, on] : list) out.push_back(Entry{id, on});
    return out;
}

TEST(Library, FolderFromTheEnvironment) {
    struct Case {
        Environment env;
        std::optional<fs::path> library;
    };
    // Rows run in order of precedence. A kro_library that is set wins even when empty or relative,
    // then comes appdata, then xdg_data_home, then home. An empty or relative xdg_data_home is
    // passed over, so "rel" with home "/home/u" ends at /home/u/.local/share/kro-remastered. An
    // empty home counts as no home, which leaves no library at all.
    const Case cases[] = {
        {{.kro_library = "/lib", .appdata = "/app", .home = "/home/u"}, fs::path("/lib")},
        {{.kro_library = "", .appdata = "/app"}, fs::path("")},
        {{.kro_library = "rel/lib"}, fs::path("rel/lib")},
        {{.appdata = "/app", .xdg_data_home = "/xdg"}, fs::path("/app/KRORemastered")},
        {{.xdg_data_home = "/xdg", .home = "/home/u"}, fs::path("/xdg/kro-remastered")},
        {{.xdg_data_home = "", .home = "/home/u"}, fs::path("/home/u/.local/share/kro-remastered")},
        {{.xdg_data_home = "rel", .home = "/home/u"}, fs::path("/home/u/.local/share/kro-remastered")},
        {{.home = ""}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library_dir(c.env), c.library);
        // The profile path exists exactly when the library does. Joining an empty library path
        // adds no separator, so that row expects plain "profile.ron".
        EXPECT_EQ(profile_path(c.env),
                  c.library ? std::optional<fs::path>(*c.library / "profile.ron") : std::nullopt);
    }
    EXPECT_EQ(profile_path(Environment{.kro_library = ""}), fs::path("profile.ron"));
    // A packs_dir in the profile wins and needs no environment; otherwise the folder is "packs"
    // under the library, or nothing when there is no library.
    Profile own;
    own.packs_dir = "/own/packs";
    EXPECT_EQ(packs_dir(own, Environment{}), fs::path("/own/packs"));
    EXPECT_EQ(packs_dir(Profile{}, Environment{}), std::nullopt);
    EXPECT_EQ(packs_dir(Profile{}, Environment{.kro_library = "/lib"}), fs::path("/lib/packs"));
}

TEST(Profile, WrittenInTheFixedLayout) {
    Profile p;
    // This literal holds single backslashes, while the raw string below holds doubled ones, so the
    // comparison also checks that the writer escapes them.
    p.data = fs::path("D:\\Games\\cd_files");
    p.packs = entries({{"first.sharp-pitch", true}, {"second.slow-balls", false}});
    p.loadouts.push_back(Loadout{"Cup night", entries({{"first.sharp-pitch", true}})});
    const std::string expected = crlf_but_last(R"(Profile(
    data: Some("D:\\Games\\cd_files"),
    exe: None,
    packs_dir: None,
    packs: [
        Entry(
            id: "first.sharp-pitch",
            enabled: true,
        ),
        Entry(
            id: "second.slow-balls",
            enabled: false,
        ),
    ],
    loadouts: [
        Loadout(
            name: "Cup night",
            packs: [
                Entry(
                    id: "first.sharp-pitch",
                    enabled: true,
                ),
            ],
        ),
    ],
)
)");
    TempDir dir;
    // Neither "a" nor "b" exists yet, so the write has to create the whole chain of parent
    // folders.
    const fs::path file = dir / "a/b/profile.ron";
    ASSERT_TRUE(write_profile(p, file));
    EXPECT_EQ(slurp(file), expected);
    EXPECT_FALSE(fs::exists(dir / "a/b/profile.ron.part"));
    // Parsing takes text alone and knows no folder, so the data path must come back as it was
    // stored, without being joined to anything.
    auto back = parse_profile(expected);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p);

    // Writing over the existing file must replace it completely, leaving nothing of the longer
    // text. An empty packs list is still written as [], but an empty loadouts list is left out.
    ASSERT_TRUE(write_profile(Profile{}, file));
    EXPECT_EQ(slurp(file), crlf_but_last("Profile(\n    data: None,\n    exe: None,\n"
                                         "    packs_dir: None,\n    packs: [],\n)\n"));
}

TEST(Profile, PathThatIsNotUtf8IsNotWritten) {
    TempDir dir;
    Profile p;
    // The byte 0xff cannot occur in UTF-8, so this path has no faithful form in the text file.
    p.exe = fs::path("/games/\xff.exe");
    const fs::path file = dir / "sub/profile.ron";
    auto r = write_profile(p, file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
    // The refusal has to come before any folder is created, so a profile that cannot be expressed
    // leaves the disk untouched.
    EXPECT_FALSE(fs::exists(dir / "sub"));
}

TEST(Profile, WriteFailuresNameTheFolderOrFile) {
    TempDir dir;
    // A regular file stands where the parent folder should be, so the error names that folder and
    // not the profile inside it.
    dir.write("plain", "x");
    auto r = write_profile(Profile{}, dir / "plain/profile.ron");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), ::testing::StartsWith((dir / "plain").string() + ": "));
    // A directory sits at the profile's own path, so the parent folder is fine and the failure is
    // reported against the file.
    dir.mkdir("taken/profile.ron");
    // A failing write removes its own temporary file, not another writer's.
    dir.write("taken/profile.ron.part", "someone else's");
    r = write_profile(Profile{}, dir / "taken/profile.ron");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), ::testing::StartsWith((dir / "taken/profile.ron").string() + ": "));
    EXPECT_EQ(slurp(dir / "taken/profile.ron.part"), "someone else's");
    // The two entries are the profile.ron directory and the other writer's .part file; a third
    // would be a temporary file left behind by the failed write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "taken"), fs::directory_iterator{}), 2);
}

TEST(Profile, TwoWritersAtOnceAlwaysLeaveAReadableFile) {
    TempDir dir;
    const fs::path file = dir / "profile.ron";
    Profile a, b;
    a.packs = entries({{"first.sharp-pitch", true}});
    b.packs = entries({{"second.slow-balls", false}, {"third.x", true}});
    b.loadouts.push_back(Loadout{"Cup night", a.packs});
    // The file must exist before the reader starts, or its first reads could fail for a missing
    // file and be counted as bad.
    ASSERT_TRUE(write_profile(a, file));
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0}, failed_writes{0};
    std::thread reader([&] {
        while (!stop) {
            auto got = read_profile(file);
            // A read has to yield one whole profile. A parse error counts as bad, and so does a
            // mix such as the packs of b without its loadout.
            if (!got || !(*got == a || *got == b)) ++bad_reads;
        }
    });
    std::vector<std::thread> writers;
    for (const Profile* p : {&a, &b}) {
        // The pointer p is captured by value because the loop variable changes and ends while the
        // threads run. The profiles are only read by the threads, so sharing them needs no lock.
        writers.emplace_back([&, p] {
            for (int round = 0; round < 300; ++round) {
                if (!write_profile(*p, file)) ++failed_writes;
            }
        });
    }
    for (auto& t : writers) t.join();
    // Stopping the reader after the writers have joined keeps it reading through all 600
    // concurrent writes. Joining it before the checks makes the counters final.
    stop = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(failed_writes, 0);
    // Just profile.ron may remain, so every write must have cleared away its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator{}), 1);
}

TEST(Profile, ReadingAcceptsMoreThanIsWritten) {
    struct Case {
        const char* text;
        Profile expected;
    };
    Profile one;
    one.packs = entries({{"a.b", true}, {"c.d", false}});
    Profile loadout;
    loadout.loadouts.push_back(Loadout{"x", {}});
    // The struct name may be left out, fields may come in either order, unknown fields are skipped
    // and a trailing comma is allowed. An entry without "enabled" counts as enabled, which is why
    // "a.b" is expected to be true.
    const Case cases[] = {
        {"Profile()", Profile{}},
        {"()", Profile{}},
        {"/* c */ ( ) // end", Profile{}},
        {R"((packs: [(id: "a.b"), Entry(enabled: false, id: "c.d",)], extra: [1, 2], rec: X(y: 1)))",
         one},
        {R"((loadouts: [Loadout(packs: [], name: "x")]))", loadout},
    };
    for (const Case& c : cases) {
        auto p = parse_profile(c.text);
        ASSERT_TRUE(p) << c.text << ": " << p.error();
        EXPECT_EQ(*p, c.expected) << c.text;
    }
}

TEST(Profile, ReadingRefusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Profile fields may be absent, but an Entry needs its id and a Loadout needs both name and
    // packs, even if packs is empty. Paths are options, so a bare string is refused and Some("/x")
    // is the accepted form.
    const Case cases[] = {
        {R"((packs: [(enabled: true)]))", "Unexpected missing field named `id` in `Entry`"},
        {R"((loadouts: [(packs: [])]))", "Unexpected missing field named `name` in `Loadout`"},
        {R"((loadouts: [(name: "x")]))", "Unexpected missing field named `packs` in `Loadout`"},
        {R"((packs: [], packs: []))", "Unexpected duplicate field named `packs` in `Profile`"},
        {R"(Settings())", "Expected struct `Profile` but found `Settings`"},
        {R"((packs: [Loadout(id: "a.b")]))", "Expected struct `Entry` but found `Loadout`"},
        {R"(() ())", "Non-whitespace trailing characters"},
        {R"((data: "/x"))", "Expected option"},
    };
    for (const Case& c : cases) {
        auto p = parse_profile(c.text);
        ASSERT_FALSE(p) << c.text;
        // Matching the end leaves out whatever precedes the message, so these rows do not pin the
        // reported position.
        EXPECT_THAT(p.error(), EndsWith(std::string(": ") + c.message)) << c.text;
    }
}

TEST(Profile, RelativePathsJoinTheProfileFolder) {
    TempDir dir;
    const fs::path file = dir.write("lib/profile.ron",
                                    R"((data: Some("cd_files"), exe: Some("/abs/game.exe"),
                                        packs_dir: Some("../packs")))");
    auto p = read_profile(file);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->data, dir / "lib/cd_files");
    EXPECT_EQ(p->exe, fs::path("/abs/game.exe"));
    // The path is joined but not normalised: path equality compares element by element, so the
    // ".." must still be there.
    EXPECT_EQ(p->packs_dir, dir / "lib/../packs");

    // Written back, the paths stay joined.
    ASSERT_TRUE(write_profile(*p, file));
    // A second read must not put the folder in front again, or the paths would grow with each
    // save.
    auto again = read_profile(file);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *p);
}

TEST(Profile, ReadFailuresNameThePath) {
    TempDir dir;
    const fs::path missing = dir / "none.ron";
    auto p = read_profile(missing);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), missing.string() + ": No such file or directory");
    const fs::path bad = dir.write("bad.ron", "(packs: [(id: \"a.b\", enabled: yes)])");
    p = read_profile(bad);
    ASSERT_FALSE(p);
    EXPECT_THAT(p.error(), ::testing::StartsWith(bad.string() + ": 1:"));
    // The byte 0xe9 opens a multi-byte UTF-8 sequence, but a quote follows it, so the file is
    // refused for its encoding and no position is given.
    const fs::path latin = dir.write("latin.ron", "(packs: [(id: \"\xe9\")])");
    p = read_profile(latin);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), latin.string() + ": stream did not contain valid UTF-8");
}

// A profile file past the cap is refused by its size alone; a large profile
// the programs write reads back, and one that could not is not written.
TEST(Profile, SizeCapHoldsForReadingAndWriting) {
    TempDir dir;
    // One byte past the cap is enough. The content is no profile either, so getting the size
    // message shows that the size is checked before parsing.
    const fs::path huge = dir.write("huge.ron", std::string(PROFILE_MAX_BYTES + 1, 'w'));
    auto p = read_profile(huge);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), fmt::format("{}: file is larger than {} bytes", huge.string(), PROFILE_MAX_BYTES));

    Profile big;
    for (int i = 0; i < 10'000; ++i) big.packs.push_back(Entry{fmt::format("author.pack-{:05}", i), i % 2 == 0});
    big.loadouts.push_back(Loadout{"all", big.packs});
    ASSERT_TRUE(write_profile(big, dir / "big.ron").has_value());
    p = read_profile(dir / "big.ron");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, big);

    Profile past;
    // An entry takes at least 90 bytes in the written layout, so 80,000 of them come to more than
    // 7 million bytes.
    for (int i = 0; i < 80'000; ++i) past.packs.push_back(Entry{fmt::format("author.pack-{:05}", i), true});
    const auto r = write_profile(past, dir / "big.ron");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("{}: the profile would be larger than {} bytes", (dir / "big.ron").string(),
                                     PROFILE_MAX_BYTES));
    // The refused write was aimed at the file holding the earlier profile, which must still read
    // back unchanged.
    p = read_profile(dir / "big.ron");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, big);
}

TEST(Profile, EnableFirstAndSetEnabled) {
    struct Case {
        bool first;  // enable_first, else set_enabled
        const char* id;
        bool value;
        std::vector<Entry> before;
        std::vector<Entry> after;
    };
    // Enabling "a" first in [a, b, a] drops both copies and puts one enabled "a" in front, while
    // other entries keep their order and duplicates. Setting a value changes a known entry where
    // it stands and puts an unknown id in front. Ids are case-sensitive, so "A" is new beside "a".
    // Rows for enable_first do not use value.
    const Case cases[] = {
        {true, "a", true, entries({{"a", false}, {"b", true}, {"a", true}}),
         entries({{"a", true}, {"b", true}})},
        {true, "c", true, entries({{"a", false}, {"b", true}, {"a", true}}),
         entries({{"c", true}, {"a", false}, {"b", true}, {"a", true}})},
        {true, "A", true, entries({{"a", false}}), entries({{"A", true}, {"a", false}})},
        {false, "a", false, entries({{"a", true}, {"b", false}, {"a", false}}),
         entries({{"a", false}, {"b", false}, {"a", false}})},
        {false, "c", false, entries({{"a", true}, {"b", false}, {"a", false}}),
         entries({{"c", false}, {"a", true}, {"b", false}, {"a", false}})},
        {false, "b", true, entries({{"a", true}, {"b", false}}), entries({{"a", true}, {"b", true}})},
        {false, "B", true, entries({{"b", false}}), entries({{"B", true}, {"b", false}})},
    };
    for (const Case& c : cases) {
        Profile p;
        p.packs = c.before;
        if (c.first) enable_first(p, c.id);
        else set_enabled(p, c.id, c.value);
        EXPECT_EQ(p.packs, c.after) << c.id;
    }
}

}  // namespace
