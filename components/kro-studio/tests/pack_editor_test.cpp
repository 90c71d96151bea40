/*
 * Checks the pack editor from its plain functions to its use as a mode of the studio. The first
 * tests cover the picker lists, the new-pack form and the version numbers without touching the
 * disk. The rest work on real pack folders below a temporary root: a pack is made, opened into the
 * editor's form and text fields, changed, and saved or refused. Much of what they check is the
 * relation between three copies of a pack, namely the form, the open pack and pack.ron on the
 * disk, because the form counts as dirty until a save has reached the disk.
 */
#include "kro_studio/pack_editor.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "kro_os/file.hpp"
#include "kro_packs/profile.hpp"
#include "kro_studio/pack_textures.hpp"

namespace kro_studio {
namespace {

using Names = std::vector<std::string>;
using kro_packs::Pack;

TEST(PickerLists, FromGameDataKeys) {
    const Names keys = {
        "fe/Menu.fsh", "fe/menu.FSH", "a.fsh",  "movies/intro.tgq", "movies/x.y.tgq", "Outro.TGQ",
        "stadium/ARENA/gfx/stadium.fpm", "Stadium/park/GFX/Stadium.FPM", "stadium/deep/x/gfx/stadium.fpm",
        "stadium/arena/gfx/stadium.fpm", "models/b.fpm", "stadium/../gfx/stadium.fpm", "x/../evil.fsh",
    };
    // Names that differ only in case count as one, and the first spelling is kept, so fe/Menu.fsh
    // stays and fe/menu.FSH goes. Sorting ignores case too, which puts Outro between intro and
    // x.y. Keys with a ".." part are left out.
    const PickerLists l = picker_lists(keys);
    EXPECT_EQ(l.texture_archives, (Names{"a.fsh", "fe/Menu.fsh"}));
    // A movie is named without its folder and its last extension only, so movies/x.y.tgq is x.y.
    EXPECT_EQ(l.movies, (Names{"intro", "Outro", "x.y"}));
    // Only the form stadium/name/gfx/stadium.fpm counts, and the name is put in lower case. The
    // "deep" key has a folder too many: it is no stadium but still a model below.
    EXPECT_EQ(l.stadiums, (Names{"arena", "park"}));
    EXPECT_EQ(l.models, (Names{"models/b.fpm", "stadium/ARENA/gfx/stadium.fpm", "stadium/deep/x/gfx/stadium.fpm",
                               "Stadium/park/GFX/Stadium.FPM"}));
}

TEST(NewPackForm, IdRuleNameAndRequest) {
    struct Case {
        std::string_view id;
        bool valid;
    };
    // An id needs parts on both sides of a dot, in lower case and without spaces. The name is good
    // in each case, so the form's validity hangs on the id alone.
    const Case cases[] = {{"maker.stadium-pack", true}, {"a.b.c_1", true}, {"maker", false},
                          {"maker.", false},             {".pack", false},  {"Maker.pack", false},
                          {"maker.my pack", false},      {"maker my pack", false}};
    for (const Case& c : cases) {
        NewPackForm f{std::string(c.id), "Name", true};
        EXPECT_EQ(new_pack_form_valid(f), c.valid) << c.id;
        EXPECT_EQ(new_pack_id_problem(f).has_value(), !c.valid) << c.id;
    }
    // An empty id makes the form invalid but reports no problem, so a form not yet filled in shows
    // no error.
    NewPackForm f{"", "Name", true};
    EXPECT_FALSE(new_pack_id_problem(f));
    EXPECT_FALSE(new_pack_form_valid(f));
    // A name of spaces alone is as good as none, and no request comes of an invalid form even with
    // a parent folder given.
    f = {"you.p", "   ", true};
    EXPECT_FALSE(new_pack_form_valid(f));
    EXPECT_FALSE(new_pack_request(f, fs::path("/lib/packs")));
    f.name = "  My pack ";
    EXPECT_FALSE(new_pack_request(f, std::nullopt));  // no parent: nothing made
    auto r = new_pack_request(f, fs::path("/lib/packs"));
    ASSERT_TRUE(r);
    // The folder is the parent with the id added, not the name. The name is trimmed on its way
    // into the manifest.
    EXPECT_EQ(r->folder, fs::path("/lib/packs/you.p"));
    EXPECT_EQ(r->manifest.name, "My pack");
    EXPECT_EQ(r->manifest.version, "0.1.0");
    EXPECT_TRUE(r->in_library);
}

TEST(BumpVersion, RaisesOnePartAndDropsThePreRelease) {
    struct Case {
        std::string_view in;
        VersionPart part;
        std::string_view want;
    };
    // The parts below the raised one go back to 0, and build data after the "+" is kept although
    // the pre-release is dropped. Text that isn't three plain numbers, such as 1.2 or v1.2.3,
    // comes back unchanged.
    const Case cases[] = {
        {"1.2.3", VersionPart::Patch, "1.2.4"},      {"1.2.3", VersionPart::Minor, "1.3.0"},
        {"1.2.3", VersionPart::Major, "2.0.0"},      {"1.2.3-beta.1+build.5", VersionPart::Patch, "1.2.4+build.5"},
        {"1.2", VersionPart::Patch, "1.2"},          {"v1.2.3", VersionPart::Major, "v1.2.3"},
        {"", VersionPart::Minor, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(bump_version(c.in, c.part), c.want) << c.in;
}

// Gives each test a root folder of its own, with helpers for a pack on the disk and an editor
// whose library and profile lie below that root.
struct PackDir : ::testing::Test {
    fs::path root;
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-studio-packed-{}-{}", ::getpid(), rd());
        fs::create_directories(root);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Makes the pack directly below root and so outside the library, which is root/packs. A pack
    // in the library comes from make_pack instead.
    fs::path make(std::string_view id, std::vector<std::string> authors = {}) {
        Pack p = kro_packs::new_manifest(std::string(id), "Test");
        p.authors = std::move(authors);
        auto made = create_pack(root / id, p);
        // An EXPECT, because the ASSERT macros return without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(made) << made.error();
        return root / id;
    }
    PackEditor editor() {
        PackEditor e = PackEditor::make(Names{});
        // Set by hand so that making or turning on a pack writes below root and not to the user's
        // own library and profile.
        e.library = LibraryPaths{root / "packs", root / "profile.ron"};
        return e;
    }
};

TEST_F(PackDir, StartStateAndOpen) {
    PackEditor e = editor();
    EXPECT_EQ(e.manifest_form.id, "you.pack");
    EXPECT_EQ(e.manifest_form.name, "A pack");
    EXPECT_FALSE(e.open_pack);
    EXPECT_FALSE(e.is_dirty());
    EXPECT_EQ(e.model_turn, 30.0f);

    const fs::path first = make("me.first", {"Ann", "Bo"});
    e.open(first);
    EXPECT_EQ(e.status, fmt::format("Opened {}.", first.string()));
    EXPECT_EQ(e.authors_text, "Ann, Bo");
    EXPECT_EQ(e.requires_text, "");
    EXPECT_EQ(e.folder_text, first.string());
    EXPECT_EQ(e.open_text, first.string());  // the folder field shows it (--open too)
    // The build goes next to the pack by default: the pack is root/me.first, so this is root.
    EXPECT_EQ(e.build_into, root.string());
    EXPECT_FALSE(e.is_dirty());

    const fs::path second = make("me.second");
    e.open(second);
    EXPECT_EQ(e.manifest_form.id, "me.second");
    EXPECT_EQ(e.authors_text, "");  // not ", "
    ASSERT_TRUE(e.open_pack);
    EXPECT_EQ(e.open_pack->folder, second);

    // A failed open changes only the status line.
    const Pack form = e.manifest_form;
    // There is no such folder, so reading its manifest fails. The form and the open pack must both
    // stay those of the second pack, or a later save would mix the two.
    e.open(root / "nothing-here");
    EXPECT_NE(e.status.find("pack.ron"), std::string::npos) << e.status;
    EXPECT_EQ(e.manifest_form, form);
    EXPECT_EQ(e.open_pack->folder, second);
}

TEST_F(PackDir, EditSaveAndRevert) {
    PackEditor e = editor();
    const fs::path dir = make("me.pack");
    e.open(dir);
    // Spaces and empty items in a list text leave the pack clean.
    e.authors_text = " , ";
    EXPECT_FALSE(e.is_dirty());
    e.authors_text = "Ann ,, Bo";
    e.manifest_form.description = "New";
    EXPECT_TRUE(e.is_dirty());
    e.save();
    EXPECT_EQ(e.status, fmt::format("Saved {}.", (dir / "pack.ron").string()));
    // The text still has its double comma, but it yields Ann and Bo, which is what was saved.
    EXPECT_FALSE(e.is_dirty());
    EXPECT_EQ(e.authors_text, "Ann ,, Bo");  // the form is not tidied
    auto back = kro_packs::read_manifest(dir);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pack.authors, (Names{"Ann", "Bo"}));
    EXPECT_EQ(back->pack.description, "New");

    // An invalid form is not saved and stays dirty.
    e.manifest_form.id = "Bad";
    e.save();
    EXPECT_TRUE(e.status.starts_with("Not saved: ")) << e.status;
    EXPECT_TRUE(e.is_dirty());
    EXPECT_EQ(kro_packs::read_manifest(dir)->pack.id, "me.pack");

    // Revert reopens the saved pack.
    e.open(e.open_pack->folder);
    EXPECT_EQ(e.manifest_form.id, "me.pack");
    EXPECT_FALSE(e.is_dirty());
}

TEST_F(PackDir, AFailedWriteKeepsThePackDirty) {
    PackEditor e = editor();
    const fs::path dir = make("me.pack");
    e.open(dir);
    e.manifest_form.name = "Other";
    // A folder where the manifest goes: the write fails, for root too.
    const std::string text = kro_os::read_text(dir / "pack.ron").value().value();
    fs::remove(dir / "pack.ron");
    fs::create_directory(dir / "pack.ron");
    e.save();
    EXPECT_TRUE(e.status.starts_with((dir / "pack.ron").string() + ": ")) << e.status;
    EXPECT_TRUE(e.is_dirty());
    // The open pack takes over the form only once the write has worked. Were it updated before,
    // the form would look clean with nothing saved.
    EXPECT_EQ(e.open_pack->pack.name, "Test");
    EXPECT_TRUE(fs::is_directory(dir / "pack.ron"));
    // fs::remove takes a folder only when it is empty, so this line would throw if the failed save
    // had left something inside.
    fs::remove(dir / "pack.ron");
    ASSERT_TRUE(kro_os::save(dir / "pack.ron", text));
    EXPECT_EQ(kro_packs::read_manifest(dir)->pack.name, "Test");
}

// The pack check of the open pack reports a link out of the pack once, with
// the text the game's pack check gives.
TEST_F(PackDir, ALinkOutOfThePackIsOneError) {
    PackEditor e = editor();
    const fs::path dir = make("me.link");
    fs::create_directories(root / "elsewhere");
    // The link is made before the pack is opened, since opening runs the check that fills the
    // findings. Its goal exists, so the error is about the place and not about a broken link.
    fs::create_directory_symlink(root / "elsewhere", dir / "away");
    e.open(dir);
    ASSERT_TRUE(e.open_pack) << e.status;
    const std::string text = (dir / "away").string() + ": a link to a place outside the pack";
    const auto same = [&](const kro_packs::Finding& f) { return f.text == text; };
    EXPECT_EQ(std::count_if(e.findings.begin(), e.findings.end(), same), 1);
    const auto found = std::find_if(e.findings.begin(), e.findings.end(), same);
    ASSERT_NE(found, e.findings.end());
    EXPECT_EQ(found->level, kro_packs::FindingLevel::Error);
}

// A FIFO where the texture list goes neither blocks the pack's opening and
// check nor takes the place of a list.
TEST_F(PackDir, AFifoTextureListBlocksNothing) {
    PackEditor e = editor();
    const fs::path dir = make("me.fifo");
    fs::create_directories(dir / "textures");
    // Opening a FIFO to read waits until something opens it to write, and nothing here does. Code
    // that opened it without looking at the file type first would hang this test and not just fail
    // it.
    ASSERT_EQ(::mkfifo((dir / "textures" / "textures.txt").c_str(), 0600), 0);
    e.open(dir);
    ASSERT_TRUE(e.open_pack) << e.status;
    EXPECT_TRUE(e.replaced_textures.map.empty());
    // There is no a.png, yet the error is about the list.
    auto added = add_texture_line(dir, "a.fsh", dir / "textures" / "a.png");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), (dir / "textures" / "textures.txt").string() + ": not a regular file");
}

TEST_F(PackDir, RefreshReadsPartsAndReplacedTextures) {
    PackEditor e = editor();
    const fs::path dir = make("me.pack");
    e.open(dir);
    EXPECT_TRUE(e.replaced_textures.map.empty());
    ASSERT_TRUE(write_png_file(dir / "textures" / "a.png", 1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(add_texture_line(dir, "fe/A.fsh", dir / "textures" / "a.png"));
    // The editor reads the pack's files when it opens or refreshes, so the line just added is not
    // in the map before this call. The archive name is put in lower case as the key.
    e.refresh();
    ASSERT_EQ(e.replaced_textures.map.size(), 1u);
    EXPECT_EQ(e.replaced_textures.map.begin()->first, "fe/a.fsh");
    // An invalid list empties the map without a message.
    const std::string status = e.status;
    // The picture's path leads out of the pack, which makes the list invalid. The old entry must
    // go as well, or the editor would show a replacement the list no longer gives.
    ASSERT_TRUE(kro_os::save(texture_list_path(dir), std::string_view("../../out.png = x.fsh\n")));
    e.refresh();
    EXPECT_TRUE(e.replaced_textures.map.empty());
    EXPECT_EQ(e.status, status);
}

TEST_F(PackDir, MakePackInTheLibraryOpensAndTurnsItOn) {
    PackEditor e = editor();
    NewPackForm f{"you.new", " New ", true};
    auto r = new_pack_request(f, e.library->packs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->folder, root / "packs" / "you.new");
    e.make_pack(*r);
    ASSERT_TRUE(e.open_pack) << e.status;
    EXPECT_TRUE(e.in_library());
    EXPECT_EQ(e.status, fmt::format("Opened {}.", r->folder.string()));
    auto profile = kro_packs::read_profile(root / "profile.ron");
    ASSERT_TRUE(profile) << profile.error();
    ASSERT_FALSE(profile->packs.empty());
    // The new pack stands first in the profile, the top place.
    EXPECT_EQ(profile->packs.front().id, "you.new");

    // Making it again reports the pack that is there and writes nothing.
    const auto before = kro_os::read_text(r->folder / "pack.ron").value();
    // The request is the same, so the folder now holds a pack. The manifest's text is compared to
    // show that it was not written again.
    e.make_pack(*r);
    EXPECT_EQ(e.status, fmt::format("{}: a pack is there already", r->folder.string()));
    EXPECT_EQ(kro_os::read_text(r->folder / "pack.ron").value(), before);

    // An existing empty folder is used as it is.
    fs::create_directories(root / "elsewhere" / "you.other");
    auto made = create_pack(root / "elsewhere" / "you.other", kro_packs::new_manifest("you.other", "O"));
    ASSERT_TRUE(made) << made.error();
    e.open(made->folder);
    // The same kind of pack, but below root/elsewhere, so it isn't counted as one of the library.
    EXPECT_FALSE(e.in_library());
    EXPECT_FALSE(PackEditor::make(Names{}).enable_at_top() == std::nullopt);
}

}  // namespace
}  // namespace kro_studio

#include "kro_studio/pack_mode.hpp"

namespace kro_studio {
namespace {

// PackDir can be used here because an unnamed namespace opened again in the same source file is
// the same namespace. A mode given no folder has no subject; one given a folder opens it while it
// is made and takes the subject from the pack's name. Edits go through editor(), and save() writes
// them as the editor's own save does, after which the subject is the new name.
TEST_F(PackDir, ThePacksModeOpensAtStartAndSavesForTheShell) {
    const fs::path dir = make("me.pack");
    PackMode none(editor(), std::nullopt);
    EXPECT_FALSE(none.subject());
    PackMode mode(editor(), dir);
    EXPECT_EQ(mode.subject(), std::optional<std::string>("Test"));
    EXPECT_EQ(mode.status(), fmt::format("Opened {}.", dir.string()));
    mode.editor().manifest_form.name = "Renamed";
    EXPECT_TRUE(mode.is_dirty());
    mode.save();
    EXPECT_FALSE(mode.is_dirty());
    EXPECT_EQ(mode.subject(), std::optional<std::string>("Renamed"));
}

}  // namespace
}  // namespace kro_studio
