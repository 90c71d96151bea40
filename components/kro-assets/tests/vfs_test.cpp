/*
 * Checks the game data index against real files on disk. Most tests write a small tree of loose
 * files and FKNL archives into a fresh temporary folder, open GameData on it, and compare keys,
 * bytes and exact error texts. Results pass through two helpers that turn a success or a failure
 * into a string, so one table can hold both. Tests of limits put a LoadBudget in scope first;
 * reads made while the Scope lives are charged to it without being handed it.
 */
#include "kro_assets/vfs.hpp"

#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "kro_formats/load_budget.hpp"
#include "kro_testkit/fknl_writer.hpp"

using namespace kro_assets;
using kro_testkit::build_fknl;
using kro_testkit::bytes_of;
using kro_testkit::FknlMemberPlan;

namespace {

using Buf = std::vector<std::uint8_t>;

// The name goes in as written, with its backslashes and capitals, so that the index has something
// to normalise.
FknlMemberPlan plan(std::string name, std::string_view bytes) {
    FknlMemberPlan m;
    m.name = std::move(name);
    m.bytes = bytes_of(bytes);
    return m;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two draws fill the upper and lower halves of a 64-bit number, printed as 16 hex digits,
        // so that runs at the same time do not meet in one folder. The first draw is widened
        // before the shift, since shifting a 32-bit value by 32 is undefined.
        root_ = fs::temp_directory_path() / fmt::format("kro-vfs-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload taking an error code reports a failed removal there instead of throwing out
        // of the teardown.
        fs::remove_all(root_, ec);
    }
    fs::path write(std::string_view relative, std::span<const std::uint8_t> bytes) {
        const fs::path path = root_ / fs::path(relative);
        fs::create_directories(path.parent_path());
        // Truncating lets a test write the same path again to replace a file under an open index.
        // The stream closes when the function returns, so the bytes are handed to the system
        // before the caller goes on.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // What bytes_of returns lives until the inner write is done, so the span made from it stays
    // valid for the call.
    fs::path write(std::string_view relative, std::string_view text) { return write(relative, bytes_of(text)); }
    fs::path archive(std::string_view relative, const std::vector<FknlMemberPlan>& members) {
        return write(relative, build_fknl(members));
    }

    fs::path root_;
};

// Gives the file's bytes, or the error text behind "error: ", so that a table of cases can expect
// either in one string column.
std::string text(const DataResult<FileBytes>& r) {
    if (!r) return "error: " + r.error().to_string();
    auto b = r->bytes();
    return std::string(b.begin(), b.end());
}

// A success becomes "ok", so a read that was meant to fail shows up as a mismatch rather than as
// access to an absent error.
std::string error(const DataResult<FileBytes>& r) { return r ? "ok" : r.error().to_string(); }

}  // namespace

TEST(NormaliseKey, Forms) {
    struct Case {
        std::string_view name;
        std::string_view key;
    };
    // Backslashes become slashes, ASCII letters are lowered, and empty and "." components drop
    // out. ".." is kept, so "a/../b" is not resolved to "b", and a component that merely begins
    // with a dot stays whole. In the row with bytes above 0x7F only the T changes.
    const Case cases[] = {
        {"Data\\Models\\Seeker.FPM", "data/models/seeker.fpm"},
        {"./././data//x/./y.txt", "data/x/y.txt"},
        {"/.//data/", "data"},
        {"", ""},
        {"/", ""},
        {".", ""},
        {"a/../b", "a/../b"},
        {"..\\X", "../x"},
        {"\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // no Unicode case folding
        {".hidden/.x", ".hidden/.x"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_key(c.name), c.key) << c.name;
}

TEST(DataEntryEquality, ComparesLocationsNotNames) {
    const DataEntry a{"A", DataEntry::Loose{"/x/y/z"}};
    // Neither the different name nor the doubled separator matters: the two locations are the same
    // path.
    EXPECT_EQ(a, (DataEntry{"b", DataEntry::Loose{"/x//y/z"}}));
    EXPECT_NE(a, (DataEntry{"A", DataEntry::Loose{"/x/y/w"}}));
    const DataEntry m{"m", DataEntry::Member{1, 2, 3}};
    EXPECT_EQ(m, (DataEntry{"n", DataEntry::Member{1, 2, 3}}));
    EXPECT_NE(m, (DataEntry{"m", DataEntry::Member{0, 2, 3}}));
    EXPECT_NE(m, (DataEntry{"m", DataEntry::Member{1, 2, 4}}));
    EXPECT_NE(a, m);
}

TEST_F(TempTree, IndexesLooseFilesAndArchiveMembers) {
    write("Data/ReadMe.TXT", "hello");
    write("Data/Sub/Deep.txt", "deep");
    write("top.bin", "t");
    // Members are keyed under the archive's path without its extension, as if Common were a
    // folder: Data/Common.CCD with Models\Seeker.FPM gives data/common/models/seeker.fpm.
    archive("Data/Common.CCD", {plan("Models\\Seeker.FPM", "seeker"), plan("sky.FSH", "sky!")});
    auto gd = GameData::open(root_);
    ASSERT_TRUE(gd.has_value()) << gd.error().to_string();
    EXPECT_EQ(gd->root(), root_);
    ASSERT_EQ(gd->archives().size(), 1u);
    EXPECT_EQ(gd->archives()[0].path, root_ / "Data" / "Common.CCD");

    std::vector<std::string> keys;
    // Joins each key with the name kept beside it. The key is lowered while the name keeps its
    // capitals, with slashes for backslashes. The expected list is in key order, so this also pins
    // the order in which entries are walked.
    for (const auto& [k, e] : gd->entries()) keys.push_back(k + " = " + e.name);
    const std::vector<std::string> expect = {
        "data/common/models/seeker.fpm = Data/Common/Models/Seeker.FPM",
        "data/common/sky.fsh = Data/Common/sky.FSH",
        "data/readme.txt = Data/ReadMe.TXT",
        "data/sub/deep.txt = Data/Sub/Deep.txt",
        "top.bin = top.bin",
    };
    EXPECT_EQ(keys, expect);

    for (const char* name : {"data/readme.txt", "DATA\\README.TXT", "./data//ReadMe.txt", "/Data/./readme.txt"})
        EXPECT_EQ(text(gd->read(name)), "hello") << name;
    EXPECT_EQ(text(gd->read("Data\\Common\\Models\\SEEKER.fpm")), "seeker");
    EXPECT_EQ(text(gd->read("data/common/sky.fsh")), "sky!");
    // The error repeats the name as it was asked for, not its key.
    EXPECT_EQ(error(gd->read("Data\\Nope.TXT")), "Data\\Nope.TXT: not found in the game data");
    // The archive file itself has no key.
    EXPECT_FALSE(gd->contains("data/common.ccd"));
    EXPECT_TRUE(gd->contains("DATA/COMMON/SKY.FSH"));

    // Listing gives the files directly in a folder and does not descend: "DATA" leaves out
    // Sub/Deep.txt and the members under Common. The empty name is the top folder.
    EXPECT_EQ(gd->list(""), std::vector<std::string>{"top.bin"});
    EXPECT_EQ(gd->list("DATA"), (std::vector<std::string>{"Data/ReadMe.TXT"}));
    EXPECT_EQ(gd->list("data/common/"), (std::vector<std::string>{"Data/Common/sky.FSH"}));
    EXPECT_TRUE(gd->list("nothing").empty());

    // The extension is given without its dot, matches in either case and must match whole: "fs"
    // does not find sky.FSH.
    auto fsh = gd->files_with_extension("FSH");
    ASSERT_EQ(fsh.size(), 1u);
    EXPECT_EQ(fsh[0].first, "data/common/sky.fsh");
    EXPECT_EQ(fsh[0].second.name, "Data/Common/sky.FSH");
    EXPECT_EQ(gd->files_with_extension("txt").size(), 2u);
    EXPECT_TRUE(gd->files_with_extension("fs").empty());
}

TEST_F(TempTree, MembersShareOneBlockThatOutlivesTheIndex) {
    archive("a.ccd", {plan("one", "11"), plan("two", "222")});
    // Declared outside the block so that they outlive the index. Each holds a share of the
    // unpacked block, which must keep the bytes alive once the index and its cache are gone.
    FileBytes one;
    FileBytes two;
    {
        auto gd = GameData::open(root_).value();
        one = gd.read("a/one").value();
        two = gd.read("a/two").value();
        EXPECT_EQ(one.buffer.get(), two.buffer.get());
        EXPECT_EQ(gd.archive_data(0).value().get(), one.buffer.get());
        EXPECT_EQ(one.start, 0u);
        // Members lie one after the other in the block and the end is exclusive: "11" takes 0 to
        // 2, so "222" takes 2 to 5.
        EXPECT_EQ(two.start, 2u);
        EXPECT_EQ(two.end, 5u);
        // There is one archive, so number 1 is out of range and must give an error. The error is
        // wrapped again because archive_data has another result type than the helper takes.
        EXPECT_EQ(error(DataResult<FileBytes>(std::unexpected(gd.archive_data(1).error()))),
                  "archive 1: not found in the game data");
    }
    EXPECT_EQ(std::string(one.bytes().begin(), one.bytes().end()), "11");
    EXPECT_EQ(std::string(two.bytes().begin(), two.bytes().end()), "222");
}

// Indexes that share their archive cache unpack an archive once between
// them, however each numbers it: the game data with a folder laid over it,
// and that folder alone.
TEST_F(TempTree, IndexesSharingTheCacheUnpackAnArchiveOnce) {
    archive("game/g.ccd", {plan("g", "game")});
    archive("disc/d.ccd", {plan("m", "disc member")});
    auto game = GameData::open(root_ / "game").value();
    auto disc = GameData::open(root_ / "disc").value();
    auto layered = GameData::open(root_ / "game").value();
    ASSERT_TRUE(layered.scan_layer(root_ / "disc"));
    // The caches are joined before the first read, so whatever is unpacked below lands in the
    // shared one.
    disc.share_archive_cache(game);
    layered.share_archive_cache(game);
    kro_formats::LoadBudget load("the check", kro_formats::LoadLimits::game(), [](std::string_view) {});
    // From here until the scope ends, unpacking draws on this load.
    const kro_formats::LoadBudget::Scope in_load(load);
    const FileBytes alone = disc.read("d/m").value();
    const std::uint64_t block = alone.buffer->size();
    const FileBytes over = layered.read("d/m").value();
    EXPECT_EQ(alone.buffer.get(), over.buffer.get());
    // Two indexes read the member, yet the load paid for one block: the second read found the
    // block already unpacked and already drawn by this load.
    EXPECT_EQ(load.used(kro_formats::LoadCost::Bytes), block);
    // The game's own archive, numbered 0 in two of them, is not the disc's.
    EXPECT_EQ(text(game.read("g/g")), "game");
    EXPECT_EQ(text(layered.read("g/g")), "game");
    EXPECT_EQ(text(disc.read("d/m")), "disc member");
    // A later load that uses the block kept draws it too.
    kro_formats::LoadBudget later("the check", kro_formats::LoadLimits::game(), [](std::string_view) {});
    // The newer scope lies inside the older one and takes the draws while it lives.
    const kro_formats::LoadBudget::Scope in_later(later);
    EXPECT_EQ(text(layered.read("d/m")), "disc member");
    EXPECT_EQ(later.used(kro_formats::LoadCost::Bytes), block);
}

TEST_F(TempTree, LaterFilesReplaceEarlierKeys) {
    // Inside one scan the archive sorts after the folder of the same name.
    write("Pack/x.txt", "loose");
    write("Pack/only.txt", "only");
    archive("Pack.ccd", {plan("X.TXT", "member")});
    // Duplicate member names: the later record wins.
    archive("dup.ccd", {plan("a", "first"), plan("a", "second")});
    auto gd = GameData::open(root_).value();
    EXPECT_EQ(text(gd.read("pack/x.txt")), "member");
    EXPECT_EQ(text(gd.read("pack/only.txt")), "only");
    EXPECT_EQ(text(gd.read("dup/a")), "second");
}

TEST_F(TempTree, OverlayScanReplacesAndCountsChanges) {
    write("base/Data/A.txt", "base a");
    write("base/Data/B.txt", "base b");
    archive("base/m.ccd", {plan("x", "base x")});
    write("mods/data/a.TXT", "mod a");
    auto gd = GameData::open(root_ / "base").value();

    // Scans a folder over the index and counts the keys that are new or now point elsewhere. The
    // entries are copied first because the scan changes them in place. Since entries compare by
    // location, a change of name alone would not count.
    auto count_changes = [&](const fs::path& folder) {
        const auto before = gd.entries();
        EXPECT_TRUE(gd.scan(folder).has_value());
        std::size_t changed = 0;
        for (const auto& [k, e] : gd.entries()) {
            auto it = before.find(k);
            if (it == before.end() || !(it->second == e)) ++changed;
        }
        return changed;
    };
    EXPECT_EQ(count_changes(root_ / "mods"), 1u);
    EXPECT_EQ(text(gd.read("data/a.txt")), "mod a");
    // The replaced entry takes the spelling of the file that replaced it.
    EXPECT_EQ(gd.entries().at("data/a.txt").name, "data/a.TXT");
    EXPECT_EQ(text(gd.read("data/b.txt")), "base b");
    // Loose files scanned again change nothing; archives come back as new ones.
    EXPECT_EQ(count_changes(root_ / "mods"), 0u);
    // data/a.txt points back from mods to base, and m/x counts because the archive scanned again
    // gets a new number, although it is the same file. data/b.txt has the same path as before, so
    // it does not count.
    EXPECT_EQ(count_changes(root_ / "base"), 2u);  // data/a.txt and m/x
    EXPECT_EQ(gd.archives().size(), 2u);
    EXPECT_EQ(text(gd.read("data/a.txt")), "base a");
    EXPECT_EQ(text(gd.read("m/x")), "base x");
}

TEST_F(TempTree, SymbolicLinksAreSkipped) {
    const auto target = write("real/file.txt", "real");
    fs::create_symlink(target, root_ / "link.txt");
    fs::create_directory_symlink(root_ / "real", root_ / "linked");
    // Its target does not exist but it bears the archive extension, so following it would make the
    // scan try to open an archive that is not there.
    fs::create_symlink(root_ / "missing", root_ / "dangling.ccd");
    auto gd = GameData::open(root_);
    ASSERT_TRUE(gd.has_value()) << gd.error().to_string();
    ASSERT_EQ(gd->entries().size(), 1u);
    EXPECT_TRUE(gd->contains("real/file.txt"));
}

TEST_F(TempTree, EmptyAndMissingFolders) {
    auto empty = GameData::open(root_);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->entries().empty());
    EXPECT_TRUE(empty->list("").empty());

    auto missing = GameData::open(root_ / "nope");
    ASSERT_FALSE(missing.has_value());
    // Checks the kind of error as well as its text, so that callers can tell a failure of the file
    // system from a bad archive and get the path from it.
    const auto* io = std::get_if<GameDataError::Io>(&missing.error().value);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, root_ / "nope");
    EXPECT_EQ(missing.error().to_string(), (root_ / "nope").string() + ": No such file or directory");
}

TEST_F(TempTree, BrokenArchiveFailsTheScan) {
    write("a.txt", "a");
    // The right letters in the wrong order. The path sorts after a.txt, which the last check
    // needs: a.txt must be indexed before the scan reaches the archive.
    const auto bad = write("z/Bad.CCD", "LNKF");
    auto gd = GameData::open(root_);
    ASSERT_FALSE(gd.has_value());
    EXPECT_EQ(gd.error().to_string(), bad.string() + ": not an FKNL archive");
    ASSERT_TRUE(std::holds_alternative<GameDataError::Archive>(gd.error().value));

    // A failed scan keeps what it inserted before the failure.
    fs::create_directory(root_ / "empty");
    // A failed open hands back no index to look into, so an empty folder is opened first and the
    // failing scan is run on that index.
    auto partial = GameData::open(root_ / "empty").value();
    EXPECT_FALSE(partial.scan(root_).has_value());
    EXPECT_TRUE(partial.contains("a.txt"));
}

TEST_F(TempTree, FailedUnpackingIsNotCached) {
    const std::vector<FknlMemberPlan> members = {plan("m", "member bytes")};
    const auto good = build_fknl(members);
    auto bad = good;
    // Parsed only to find where the packed data begins. Changing its second byte leaves the header
    // whole, so the archive still opens and the failure comes at the first read, when the block is
    // unpacked.
    const auto fknl = kro_formats::Fknl::parse(good).value();
    bad[fknl.data_offset + 1] = 0x00;  // not the RefPack marker; same header
    const auto path = write("x.ccd", bad);
    auto gd = GameData::open(root_).value();
    EXPECT_EQ(error(gd.read("x/m")), path.string() + ": not RefPack (header [10, 00])");
    // Written under the same open index. The header is identical, so the indexed entry still fits,
    // and a success now proves that the failure was not remembered.
    write("x.ccd", good);
    EXPECT_EQ(text(gd.read("x/m")), "member bytes");
    fs::remove(path);
    EXPECT_EQ(text(gd.read("x/m")), "member bytes");  // cached now
}

// Unpacking an archive draws its block's size from the load's bytes: past
// them the block is not unpacked, and the budget says the line; one kept is
// given without drawing again.
TEST_F(TempTree, UnpackingDrawsTheBlockFromTheLoadsBytes) {
    const std::vector<FknlMemberPlan> members = {plan("m", "member bytes")};
    const auto path = archive("x.ccd", members);
    const std::uint64_t block = kro_formats::Fknl::parse(build_fknl(members)).value().unpacked_size;
    // One byte short of the block and exactly the block: the limit itself is still allowed.
    for (const std::uint64_t limit : {block - 1, block}) {
        // A fresh index for each limit, so that no block unpacked in another round can be served
        // from its cache.
        auto gd = GameData::open(root_).value();
        kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
        limits[kro_formats::LoadCost::Bytes] = limit;
        std::vector<std::string> lines;
        kro_formats::LoadBudget load("the match", limits, [&](std::string_view line) { lines.emplace_back(line); });
        const kro_formats::LoadBudget::Scope in_load(load);
        if (limit < block) {
            EXPECT_EQ(error(gd.read("x/m")), path.string() + ": not unpacked: past the load's bytes");
            EXPECT_EQ(lines, std::vector<std::string>{
                                 fmt::format("{}: left out: the match reads more than {} bytes", path.string(), limit)});
        } else {
            EXPECT_EQ(text(gd.read("x/m")), "member bytes");
            // The second read is served from the kept block, so the bytes used below remain one
            // block, not two.
            EXPECT_EQ(text(gd.read("x/m")), "member bytes");
            EXPECT_EQ(load.used(kro_formats::LoadCost::Bytes), block);
            EXPECT_TRUE(lines.empty());
        }
    }
}

// A read drawn from the load: one file and its length each, refused past
// either limit with the budget's line; without a load, a plain read.
TEST_F(TempTree, DrawnReadsTakeTheFileAndItsBytesFromTheLoad) {
    write("a.txt", "12345");
    write("b.txt", "123");
    auto gd = GameData::open(root_).value();
    // No load is in scope yet, so nothing is drawn and only the bound of 100 bytes applies.
    EXPECT_EQ(text(gd.read_drawn("a.txt", 100)), "12345");
    struct Case {
        kro_formats::LoadCost cost;
        std::uint64_t limit;
        std::string line;  // said at the second read
    };
    // a.txt has 5 bytes and b.txt has 3. Together they need 8, so a limit of 7 bytes refuses the
    // second read and a limit of 8 lets it through; a limit of 1 file refuses it whatever its
    // length.
    const Case cases[] = {
        {kro_formats::LoadCost::Files, 1, "b.txt: left out: the cutscene opens more than 1 files"},
        {kro_formats::LoadCost::Bytes, 7, "b.txt: left out: the cutscene reads more than 7 bytes"},
        {kro_formats::LoadCost::Bytes, 8, ""},
    };
    for (const Case& c : cases) {
        kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
        limits[c.cost] = c.limit;
        std::vector<std::string> lines;
        kro_formats::LoadBudget load("the cutscene", limits, [&](std::string_view line) { lines.emplace_back(line); });
        const kro_formats::LoadBudget::Scope in_load(load);
        EXPECT_EQ(text(gd.read_drawn("A.TXT", 100)), "12345") << c.line;
        if (c.line.empty()) {
            EXPECT_EQ(text(gd.read_drawn("b.txt", 100)), "123");
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(load.used(kro_formats::LoadCost::Files), 2u);
        } else {
            const auto refused = gd.read_drawn("b.txt", 100);
            EXPECT_EQ(error(refused), "b.txt: not read: past the load");
            // past_the_load lets a caller tell this refusal from other failures. The result is
            // tested first because error() may only be called when there is no value.
            EXPECT_TRUE(!refused && GameData::past_the_load(refused.error()));
            EXPECT_EQ(lines, std::vector<std::string>{c.line});
        }
    }
    // A file past the reader's own bound is refused by the read, not the load.
    kro_formats::LoadBudget load("the cutscene", kro_formats::LoadLimits::game(), [](std::string_view) {});
    const kro_formats::LoadBudget::Scope in_load(load);
    // The bound of 4 is below the file's 5 bytes. The checks after it pin that such a refusal is
    // not taken for an exhausted load and leaves the load's bytes undrawn.
    const auto long_file = gd.read_drawn("a.txt", 4);
    EXPECT_EQ(error(long_file), (root_ / "a.txt").string() + ": file is larger than 4 bytes");
    EXPECT_FALSE(!long_file && GameData::past_the_load(long_file.error()));
    EXPECT_EQ(load.used(kro_formats::LoadCost::Bytes), 0u);
}

TEST_F(TempTree, LooseFilesAreReadFreshEachTime) {
    const auto path = write("f.txt", "one");
    auto gd = GameData::open(root_).value();
    EXPECT_EQ(text(gd.read("f.txt")), "one");
    // One byte longer than before, so a length remembered from the scan would cut it short.
    write("f.txt", "two!");
    EXPECT_EQ(text(gd.read("f.txt")), "two!");
    fs::remove(path);
    // The entry is still in the index after the file is gone, so the error is the system's and
    // names the path on disk, not "not found in the game data".
    EXPECT_EQ(error(gd.read("F.TXT")), path.string() + ": No such file or directory");
}

TEST_F(TempTree, ReadRange) {
    write("loose.bin", "0123456789");
    // The member sits between two others in the block, so a range that runs over its end would
    // reach the bytes of "after" unless it is checked against the member's own length.
    const auto arc = archive("arc.ccd", {plan("pad", "xx"), plan("m", "abcdef"), plan("after", "yy")});
    auto gd = GameData::open(root_).value();
    const std::string loose = (root_ / "loose.bin").string();
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t len;
        std::string result;
    };
    // A range must lie whole within the file: at offset 9 of 10 bytes only one is left, so 2 are
    // refused rather than cut short. Loose files and members differ past the end: an empty range
    // at 11 of the loose file gives nothing, while one at 7 of the 6-byte member is an error. The
    // member row with the largest offset guards the sum: adding 2 to it wraps round to 1, which
    // would look in range.
    const Case cases[] = {
        {"LOOSE.BIN", 2, 3, "234"},
        {"loose.bin", 0, 10, "0123456789"},
        {"loose.bin", 10, 0, ""},
        {"loose.bin", 9, 2, "error: " + loose + ": no 2 bytes at 0x9"},
        {"loose.bin", 11, 0, ""},  // nothing to read past the end
        {"loose.bin", 0x100000000, 1 << 30, "error: " + loose + ": no 1073741824 bytes at 0x100000000"},
        {"loose.bin", ~0ull, 1, "error: " + loose + ": Invalid argument"},
        {"arc/m", 0, 6, "abcdef"},
        {"arc/m", 2, 4, "cdef"},
        {"arc/m", 6, 0, ""},
        {"arc/m", 2, 5, "error: " + arc.string() + ": no 5 bytes at 0x2"},
        {"arc/m", 7, 0, "error: " + arc.string() + ": no 0 bytes at 0x7"},
        {"arc/m", ~0ull, 2, "error: " + arc.string() + ": no 2 bytes at 0xffffffffffffffff"},
        {"Arc\\Nope", 0, 0, "error: Arc\\Nope: not found in the game data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(gd.read_range(c.name, c.offset, c.len)), c.result) << c.name << " " << c.offset;
}

// A read with a bound refuses a longer file before reading any of it: a
// loose file by its size on disk (a sparse one too), a member by its length.
TEST_F(TempTree, ReadWithABoundRefusesLongerFiles) {
    write("loose.bin", "0123456789");
    const fs::path sparse = write("sparse.bin", "x");
    // Sets the length to 3 GiB without writing that much data, where the file system supports
    // sparse files.
    fs::resize_file(sparse, std::uint64_t{3} << 30);
    archive("arc.ccd", {plan("m", "abcdef")});
    auto gd = GameData::open(root_).value();
    const std::string loose = (root_ / "loose.bin").string();
    struct Case {
        const char* name;
        std::uint64_t most;
        std::string result;
    };
    // The bound is inclusive: 10 bytes pass a bound of 10 and fail one of 9. A member that is too
    // long is reported by its indexed name, arc/m, even when asked for as ARC/M, while a loose
    // file is reported by its path on disk.
    const Case cases[] = {
        {"loose.bin", 10, "0123456789"},
        {"loose.bin", 9, "error: " + loose + ": file is larger than 9 bytes"},
        {"sparse.bin", 1 << 20, "error: " + sparse.string() + ": file is larger than 1048576 bytes"},
        {"arc/m", 6, "abcdef"},
        {"ARC/M", 5, "error: arc/m: file is larger than 5 bytes"},
        {"nope", 5, "error: nope: not found in the game data"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(gd.read(c.name, c.most)), c.result) << c.name << " " << c.most;
    // Without a bound of its own a read takes at most MAX_READ_BYTES.
    EXPECT_EQ(text(gd.read("sparse.bin")),
              fmt::format("error: {}: file is larger than {} bytes", sparse.string(), MAX_READ_BYTES));
}

// The index holds at most 2^19 files and archive members: archives whose
// members pass it fail the scan with one line, not the memory of millions
// of keys; up to it they are indexed.
TEST_F(TempTree, MembersPastTheIndexsBoundFailTheScan) {
    const std::size_t most = std::size_t{1} << 19;
    // Makes n records under just two names, so the index gets few keys. The bound therefore has to
    // count the records, not the keys they leave. n must be at least 1, since the first record is
    // overwritten.
    const auto members = [](std::size_t n) {
        std::vector<FknlMemberPlan> out(n, plan("same.txt", "x"));
        out[0] = plan("first.txt", "x");
        return out;
    };
    // 524287 members and the one archive file make 524288, exactly the bound. The second archive
    // then takes the total past it.
    archive("a.ccd", members(most - 1));
    auto gd = GameData::open(root_);
    ASSERT_TRUE(gd) << gd.error().to_string();
    EXPECT_TRUE(gd->contains("a/first.txt"));
    archive("b.ccd", members(2));
    gd = GameData::open(root_);
    ASSERT_FALSE(gd);
    EXPECT_EQ(gd.error().to_string(), fmt::format("{}: more than {} files and archive members", root_.string(), most));
}

// An archive is indexed and unpacked within its bound: a sparse one of
// gigabytes fails the scan with one line, not the memory of its size.
TEST_F(TempTree, AnArchivePastItsBoundFailsTheScan) {
    // Begins with the FKNL letters, so that the size is what gets refused. The bound in the
    // message, 536870912 bytes, is 512 MiB.
    const fs::path big = write("Big.ccd", "FKNL");
    fs::resize_file(big, std::uint64_t{3} << 30);
    auto gd = GameData::open(root_);
    ASSERT_FALSE(gd);
    EXPECT_EQ(gd.error().to_string(), big.string() + ": file is larger than 536870912 bytes");
}

TEST_F(TempTree, RangeErrorOfAMemberLoadsNothing) {
    const auto arc = archive("arc.ccd", {plan("m", "abc")});
    auto gd = GameData::open(root_).value();
    // Removed before anything was unpacked, so whatever still answers does so from the index
    // alone. For 3 bytes at 1 the end would be 4 in a member of 3, which is refused without the
    // archive. For 2 bytes at 1 the range fits, so the archive is needed and the system's error
    // appears.
    fs::remove(arc);
    EXPECT_EQ(error(gd.read_range("arc/m", 1, 3)), arc.string() + ": no 3 bytes at 0x1");
    EXPECT_EQ(error(gd.read_range("arc/m", 1, 2)), arc.string() + ": No such file or directory");
}

TEST_F(TempTree, TwoThreadsUnpackAnArchiveOnce) {
    std::vector<FknlMemberPlan> members;
    // Each member is one letter repeated, so a slice from the wrong place shows at once: m3 is all
    // 'd', and m40 is all 'o' because 40 modulo 26 is 14.
    for (int i = 0; i < 64; ++i) members.push_back(plan(fmt::format("m{}", i), std::string(4096, static_cast<char>('a' + i % 26))));
    archive("big.ccd", members);
    // Each round opens a new index with nothing unpacked, giving the two first reads another
    // chance to meet.
    for (int round = 0; round < 20; ++round) {
        auto gd = GameData::open(root_).value();
        FileBytes a;
        FileBytes b;
        std::thread ta([&] { a = gd.read("big/m3").value(); });
        std::thread tb([&] { b = gd.read("big/m40").value(); });
        // Both joins come before the results are looked at, since each thread writes one of them.
        ta.join();
        tb.join();
        EXPECT_EQ(a.buffer.get(), b.buffer.get());
        EXPECT_EQ(gd.archive_data(0).value().get(), a.buffer.get());
        EXPECT_EQ(std::string(a.bytes().begin(), a.bytes().end()), std::string(4096, 'd'));
        EXPECT_EQ(std::string(b.bytes().begin(), b.bytes().end()), std::string(4096, 'o'));
    }
}

TEST_F(TempTree, NamesThatAreNotUtf8GetReplacementCharacters) {
    write("Bad\xFF\xE2\x82Name.txt", "x");  // an invalid byte, then a cut 3-byte sequence
    write("caf\xC3\xA9.txt", "y");
    auto gd = GameData::open(root_).value();
    // Two replacement characters, not three: one for the invalid byte and one for the whole cut
    // sequence of two bytes. The name with a valid accented letter is left as it is.
    EXPECT_EQ(text(gd.read("bad\xEF\xBF\xBD\xEF\xBF\xBDname.txt")), "x");
    EXPECT_EQ(text(gd.read("CAF\xC3\xA9.TXT")), "y");
}

TEST_F(TempTree, LaterFilesInComponentOrderWinTheirKey) {
    // Files sort by their relative paths, byte by byte, with the separator
    // lowest: a folder's files come before a name that extends the folder's.
    write("Data/x.txt", "upper folder");
    write("data/x.txt", "lower folder");
    write("m/k.txt", "loose");
    archive("m.ccd", {plan("k.txt", "member")});
    write("n/k.txt", "folder");
    // Where the backslash is not a separator this is one file name in the top folder, but its key
    // is n/k.txt, the same as that of the file in folder n.
    write("n\\k.txt", "backslash name");
    write("n-k/z.txt", "z");
    write("N.TXT", "upper name");
    write("n.txt", "lower name");
    auto gd = GameData::open(root_);
    ASSERT_TRUE(gd.has_value()) << gd.error().to_string();
    const std::pair<const char*, const char*> cases[] = {
        {"data/x.txt", "lower folder"}, {"m/k.txt", "member"}, {"n/k.txt", "backslash name"}, {"n.txt", "lower name"}};
    for (auto [key, want] : cases) EXPECT_EQ(text(gd->read(key)), want) << key;
    // Four keys were fought over by two files each, and n-k/z.txt stands alone.
    EXPECT_EQ(gd->entries().size(), 5u);
}

// One file reached by many names has one key: spellings of a loose file, its
// hard links, a member named twice, and the members of one archive through
// its hard links; other files keep keys of their own.
TEST_F(TempTree, FileKeyIsTheFileANameResolvesTo) {
    write("Data/Pic.fsh", "picture");
    fs::create_hard_link(root_ / "Data" / "Pic.fsh", root_ / "Data" / "Other.fsh");
    // The same bytes as Pic.fsh in a file of its own: the key follows the file, not its content.
    write("Data/copy.fsh", "picture");
    archive("a.ccd", {plan("x.fsh", "member"), plan("y.fsh", "other")});
    fs::create_hard_link(root_ / "a.ccd", root_ / "b.ccd");
    archive("c.ccd", {plan("x.fsh", "member")});
    auto gd = GameData::open(root_).value();
    // Kept as strings for the whole test because the cases below hold views into them.
    const std::string pic = gd.file_key("data/pic.fsh");
    const std::string member = gd.file_key("a/x.fsh");
    struct Case {
        std::string_view name;
        std::string_view same_as;
        bool same;
    };
    const Case cases[] = {
        {"DATA\\PIC.FSH", pic, true},  {"Data//./Pic.fsh", pic, true}, {"data/other.fsh", pic, true},
        {"data/copy.fsh", pic, false}, {"A/X.FSH", member, true},      {"b/x.fsh", member, true},
        {"a/y.fsh", member, false},    {"c/x.fsh", member, false},
    };
    // Compares the outcome with the expected one, so a row can demand that two keys differ as well
    // as that they agree.
    for (const auto& c : cases) EXPECT_EQ(gd.file_key(c.name) == c.same_as, c.same) << c.name;
}
