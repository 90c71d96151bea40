/*
 * Checks the two halves of front-end file lookup. The first half turns a package name, a file stem
 * and a resource kind into a path by searching a temporary folder: listed package folders come
 * first, then the folder spelled by the package name, then an index of file names. The second half
 * uses catalogues built by hand, without a disk, and follows an id and an index through remapping,
 * selection and entry records to a path. A lookup that finds nothing, or cannot decide between
 * files, gives an empty optional.
 */
#include "kro_assets/frontend.hpp"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

using namespace kro_assets;
using namespace kro_assets::frontend;

namespace {

// Game data over a fresh temporary folder holding empty files.
class FrontendData : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / fmt::format("kro-frontend-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Every file gets the same one-byte content, because these lookups go by name and do not read
    // it. Earlier files stay in the folder, so a test that calls this repeatedly has to clear the
    // root itself.
    GameData with(std::initializer_list<std::string_view> files) {
        for (std::string_view f : files) {
            const fs::path path = root_ / fs::path(f);
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << "x";
        }
        auto data = GameData::open(root_);
        EXPECT_TRUE(data.has_value()) << data.error().to_string();
        return std::move(*data);
    }
    // Builds the file name index anew from the same data on each call, so it cannot lag behind the
    // folder. Without folders given, the search starts at the package's own front-end folder.
    ResolvedResource resolve(const GameData& data, std::string_view package, std::string_view stem,
                             ResourceKind kind, const PackageFolders& folders = {}) {
        return resolve_resources(data, folders, files_by_name(data), package, stem, kind);
    }

    fs::path root_;
};

}  // namespace

// "FE_Common_Misc" becomes frontend/Common/Misc. The file there wins over other/button.fsh, which
// has the same name, and the key keeps the spelling built from the package name instead of the one
// on disk.
TEST_F(FrontendData, TextureInTheFrontEndFolderOfItsPackage) {
    const GameData data = with({"FrontEnd/Common/Misc/Button.fsh", "other/button.fsh"});
    const auto r = resolve(data, "FE_Common_Misc", "button", KIND_TEXTURE);
    EXPECT_EQ(r.key, "frontend/Common/Misc/button.fsh");  // the formatted path, read through its normal form
    EXPECT_TRUE(r.alternatives.empty());
}

TEST_F(FrontendData, FileNameIndexDecidesWhenTheFolderLacksTheFile) {
    struct Case {
        const char* what;
        std::initializer_list<std::string_view> files;
        std::optional<std::string> key;
    };
    // All cases ask for a texture "button" of FE_Common_Menu, whose own folder lacks it. A single
    // file of that name is taken wherever it lies. Among several, one has to stand out by its
    // folder: Menu3 does, while a file one level deeper or under differently cased folders does
    // not. MenuA and CommonB/Menu both qualify, so neither is taken. The last case has a model,
    // which is no texture.
    const Case cases[] = {
        {"one file of the name", {"elsewhere/Deep/button.fsh"}, "elsewhere/Deep/button.fsh"},
        {"one file directly in the package's folder",
         {"FrontEnd/Common/Menu2/button.fsh", "frontend/Common/Menu3/button.fsh", "frontend/Other/Menu/button.fsh",
          "frontend/Common/Menu/x/button.fsh"},
         "frontend/Common/Menu3/button.fsh"},
        {"letter case counts", {"frontend/common/Menu3/button.fsh", "frontend/Other/Menu/button.fsh"}, std::nullopt},
        {"two in the package's folder", {"frontend/Common/MenuA/button.fsh", "frontend/CommonB/Menu/button.fsh"},
         std::nullopt},
        {"no file", {"frontend/Common/Menu/button.fpm"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The index covers the whole tree, so a file left from the previous case could turn a
        // unique name into an ambiguous one.
        fs::remove_all(root_);
        fs::create_directories(root_);
        const GameData data = with(c.files);
        EXPECT_EQ(resolve(data, "FE_Common_Menu", "button", KIND_TEXTURE).key, c.key) << c.what;
    }
}

TEST_F(FrontendData, PackageFoldersComeFirstAndKeepAlternatives) {
    const GameData data = with({"Stadium/A/ball.fpm", "Stadium/B/ball.fpm", "frontend/Common/Misc/ball.fpm"});
    // The order of the list decides: Stadium/C holds no ball, so Stadium/A supplies the key.
    const PackageFolders folders = {{"FE_Common_Misc", {"Stadium/C", "Stadium/A", "Stadium/B"}},
                                    {"Single", {"Stadium/B"}}};
    auto r = resolve(data, "FE_Common_Misc", "ball", KIND_MODEL, folders);
    EXPECT_EQ(r.key, "Stadium/A/ball.fpm");
    // The alternatives include the file chosen as key and leave out both the empty folder and the
    // front-end copy, which was not listed. With a single hit, as in the next call, the list stays
    // empty.
    EXPECT_EQ(r.alternatives, (Alternatives{{"Stadium/A", "Stadium/A/ball.fpm"}, {"Stadium/B", "Stadium/B/ball.fpm"}}));
    r = resolve(data, "Single", "ball", KIND_MODEL, folders);
    EXPECT_EQ(r.key, "Stadium/B/ball.fpm");
    EXPECT_TRUE(r.alternatives.empty());
    // Folders that hold nothing fall through to the front-end folder.
    r = resolve(data, "FE_Common_Misc", "ball", KIND_MODEL, {{"FE_Common_Misc", {"Stadium/C"}}});
    EXPECT_EQ(r.key, "frontend/Common/Misc/ball.fpm");
}

TEST_F(FrontendData, KindsChooseTheFileNames) {
    const GameData data = with({"frontend/Misc/runner.fpm", "frontend/Misc/runner.fas", "frontend/Misc/jump.fas",
                                "frontend/Misc/wipe", "frontend/Misc/wipe.fsh"});
    struct Case {
        const char* stem;
        ResourceKind kind;
        std::optional<std::string> key;
    };
    // The kind decides which names are tried. An animated model takes the .fpm and falls back to
    // the .fas, a plain model does not, and a plain file has no extension. Kinds 2, 3 and 7 find
    // nothing although files with the stem exist.
    const Case cases[] = {
        {"runner", KIND_ANIMATED_MODEL, "frontend/Misc/runner.fpm"},  // the .fas is never looked at
        {"jump", KIND_ANIMATED_MODEL, "frontend/Misc/jump.fas"},
        {"jump", KIND_MODEL, std::nullopt},
        {"wipe", KIND_PLAIN_FILE, "frontend/Misc/wipe"},
        {"wipe", KIND_TEXTURE, "frontend/Misc/wipe.fsh"},
        {"wipe", 2, std::nullopt},
        {"wipe", 3, std::nullopt},
        {"wipe", 7, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve(data, "FE_Misc", c.stem, c.kind).key, c.key) << c.stem << " " << c.kind;
}

TEST_F(FrontendData, FontSetFromThePackageName) {
    const GameData data = with({"frontend/Common/Fonts/Latin/title.ffn", "frontend/Common/Fonts/Japanese/title.ffn"});
    struct Case {
        const char* package;
        std::optional<std::string> key;
    };
    // A package name such as "JapaneseFonts" selects the folder by the part before "Fonts". Names
    // that give no such set end in the Latin folder. "KoreanFonts" does name a set, so its missing
    // folder yields nothing instead of falling back to Latin.
    const Case cases[] = {
        {"JapaneseFonts", "frontend/Common/Fonts/Japanese/title.ffn"},
        {"Fonts", "frontend/Common/Fonts/Latin/title.ffn"},
        {"My_Fonts", "frontend/Common/Fonts/Latin/title.ffn"},
        {"Latin", "frontend/Common/Fonts/Latin/title.ffn"},
        {"KoreanFonts", std::nullopt},  // nothing else is tried
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(data, c.package, "title", KIND_FONT).key, c.key) << c.package;
}

TEST_F(FrontendData, FileNameIndexAndScreenResources) {
    const GameData data = with({"b/Button.FSH", "a/button.fsh", "z/button.fpm", "w/Fade.wpe", "q/x.txt"});
    const FilesByName index = files_by_name(data);
    // Keys are lower-cased while the paths keep their spelling, and files that differ in case
    // share one sorted list. The text file is left out because of its extension.
    EXPECT_EQ(index.at("button.fsh"), (std::vector<std::string>{"a/button.fsh", "b/Button.FSH"}));
    EXPECT_EQ(index.at("fade.wpe"), std::vector<std::string>{"w/Fade.wpe"});
    EXPECT_TRUE(index.contains("button.fpm"));
    EXPECT_FALSE(index.contains("x.txt"));

    FrontendCatalogue catalogue;
    catalogue.files_by_name = index;
    catalogue.package_folders = {{"Pkg", {"z", "q"}}};
    EXPECT_EQ(screen_resources(catalogue, data, "Pkg", "x"), std::nullopt);  // a texture: x.fsh
    // The stem alone is asked for as a texture, fade.fsh, so the existing Fade.wpe does not
    // answer.
    EXPECT_EQ(screen_resources(catalogue, data, "Nowhere", "fade"), std::nullopt);
    // This path is in the catalogue's index but not on disk. Finding it shows that the lookup
    // trusts the index it is given and does not scan the folder again.
    catalogue.files_by_name["only.fsh"] = {"c/Only.fsh"};
    EXPECT_EQ(screen_resources(catalogue, data, "Nowhere", "only"), "c/Only.fsh");
}

// ---- catalogue lookups ----

namespace {

FrontendCatalogue sample_catalogue() {
    FrontendCatalogue c;
    // File numbers lead to paths here, and the variants below lead from an id to a list of such
    // numbers. Id 4 points to number 99, which has no path, to cover a dangling reference.
    c.keys = {{10, "frontend/a/tex.fsh"}, {11, "frontend/a/Button.FSH"}, {12, "frontend/a/buttons.fsh"}};
    c.variants = {{1, {10, 11}}, {2, {11}}, {3, {12}}, {4, {99}}};
    c.alternatives = {{10, {{"stadium/x", "stadium/x/tex.fsh"}, {"stadium/y", "stadium/y/tex.fsh"}}}};
    return c;
}

// The returned test keeps a view and not a copy of the text, so the argument has to outlive it.
// The string literals passed in this file do.
FolderTest accepts(std::string_view folder) {
    return [folder](std::string_view f) { return f == folder; };
}

}  // namespace

TEST(FrontendCatalogue, FileAndFileMatching) {
    const FrontendCatalogue c = sample_catalogue();
    EXPECT_EQ(c.file(1, 0), "frontend/a/tex.fsh");
    EXPECT_EQ(c.file(1, 1), "frontend/a/Button.FSH");
    EXPECT_EQ(c.file(1, 2), std::nullopt);
    EXPECT_EQ(c.file(7, 0), std::nullopt);
    EXPECT_EQ(c.file(4, 0), std::nullopt);  // number without a key
    // Id 1 at index 0 is number 10, which has two alternatives. The one whose folder passes the
    // test replaces the key. When none passes, as in the next check, the key itself is returned.
    EXPECT_EQ(c.file_matching(1, 0, accepts("stadium/y")), "stadium/y/tex.fsh");
    EXPECT_EQ(c.file_matching(1, 0, accepts("stadium/z")), "frontend/a/tex.fsh");
    // An index past the list gives nothing, even though the folder test would accept an
    // alternative of another index.
    EXPECT_EQ(c.file_matching(1, 2, accepts("stadium/y")), std::nullopt);
}

TEST(FrontendCatalogue, ResourceFollowsRemapSelectionAndEntries) {
    FrontendCatalogue c = sample_catalogue();
    ResolvedResource chosen;
    chosen.key = "frontend/b/chosen.fsh";
    chosen.alternatives = {{"stadium/x", "stadium/x/chosen.fsh"}, {"stadium/y", "stadium/y/chosen.fsh"}};
    ResolvedResource plain;
    plain.key = "frontend/b/plain.fsh";
    // The remap turns the pair (5, 100) and an index into a new id: index 0 gives 200, 1 gives 1,
    // 2 gives 300. The records below are then looked up under 5 and that new id.
    c.remap = {{{5, 100}, {200, 1, 300}}, {{5, 101}, {}}};
    c.entry_lists = {{{5, 200}, {plain, chosen}}};
    c.entries = {{{5, 200}, plain}};
    const FolderTest none = [](std::string_view) { return false; };

    // Without a remap entry: the id's own file.
    EXPECT_EQ(c.resource(5, 1, 1, none), "frontend/a/Button.FSH");
    // There is no remap for 6, so id 1 is used directly, and its alternatives still go through the
    // folder test.
    EXPECT_EQ(c.resource(6, 1, 0, accepts("stadium/x")), "stadium/x/tex.fsh");
    // Index at or beyond the remap list.
    EXPECT_EQ(c.resource(5, 100, 3, none), std::nullopt);
    // An empty remap list is not the same as a missing one: it leaves no index in range, so the
    // result is empty and the id's own files are not tried.
    EXPECT_EQ(c.resource(5, 101, 0, none), std::nullopt);
    // No selection: the entries record.
    EXPECT_EQ(c.resource(5, 100, 0, none), "frontend/b/plain.fsh");
    // A selection picks from the entry list; an index past it falls back to entries.
    (*c.selection)[{5, 200}] = 1;
    EXPECT_EQ(c.resource(5, 100, 0, none), "frontend/b/chosen.fsh");
    // The folder test also applies to the alternatives of the selected record, not just to those
    // of the catalogue.
    EXPECT_EQ(c.resource(5, 100, 0, accepts("stadium/y")), "stadium/y/chosen.fsh");
    // The handle takes no folder test, so it gives the record's own key where the call above gave
    // the stadium file.
    EXPECT_EQ(resource_handle(c, 5, 100, 0), "frontend/b/chosen.fsh");
    (*c.selection)[{5, 200}] = 2;
    // The list has two records, so selection 2 is out of range and counts as no selection.
    EXPECT_EQ(c.resource(5, 100, 0, none), "frontend/b/plain.fsh");
    // Neither record: the remapped id's first file.
    EXPECT_EQ(c.resource(5, 100, 1, accepts("stadium/x")), "stadium/x/tex.fsh");
    // The same lookup as above without a folder test: id 1 at its first file gives the plain key
    // instead of the stadium/x alternative.
    EXPECT_EQ(resource_handle(c, 5, 100, 1), "frontend/a/tex.fsh");
    // Index 2 leads to id 300, which has neither a record nor files of its own.
    EXPECT_EQ(c.resource(5, 100, 2, none), std::nullopt);
}

TEST(FrontendCatalogue, RecordWithoutKeyTakesAFileOfItsStem) {
    struct Case {
        std::uint32_t id;  // remapped resource id, whose first file is tried
        const char* stem;
        std::optional<std::string> key;
    };
    // The file name has to begin with the stem, compared in lower case, and must not go on with a
    // letter. "Button.FSH" fits "button" because a dot follows, "buttons.fsh" does not because of
    // the "s". A stem equal to the whole name also fits.
    const Case cases[] = {
        {2, "button", "frontend/a/Button.FSH"},  // compared lower-cased
        {3, "button", std::nullopt},             // "buttons.fsh" continues with a letter
        {3, "buttons.fsh", "frontend/a/buttons.fsh"},
        {3, "", std::nullopt},  // an empty stem needs a name beginning with "."
        {4, "button", std::nullopt},  // no key for the number
    };
    for (const Case& k : cases) {
        FrontendCatalogue c = sample_catalogue();
        // The record has a stem but no key, which sends the lookup to the first file of the
        // remapped id.
        ResolvedResource unresolved;
        unresolved.stem = k.stem;
        c.remap = {{{1, 1}, {k.id}}};
        c.entries = {{{1, k.id}, unresolved}};
        // The test accepts every folder, but the files used here have no alternatives, so the
        // outcome depends on the stem alone.
        EXPECT_EQ(c.resource(1, 1, 0, [](std::string_view) { return true; }), k.key) << k.id << " " << k.stem;
    }
}
