// The studio's one save path: two studios saving one file, and no save
// anywhere in the studio that goes round it.
#include "kro_studio/save_path.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "kro_os/file.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_studio/pack_editor.hpp"
#include "kro_studio/packs_shaders.hpp"
#include "kro_studio/packs_tuning.hpp"

namespace kro_studio {
namespace {

// Runs save_file and the pack, tuning and shader editors on real files in a temporary directory,
// mostly with something else changing a file between an editor's read and its save. Each editor
// keeps its own UnreadableFiles: a save that needs an answer leaves the path in asking, and the
// same save goes through once that path is in replace_chosen and asking is cleared. Tests on this
// fixture start from a newly made pack, and its directory is removed afterwards. The last test
// needs no pack; it searches the studio's source text for saves that bypass this path.
struct TwoStudios : ::testing::Test {
    fs::path root, pack;
    void SetUp() override {
        std::random_device rd;
        // The process id and a random number keep test processes running at the same time, or a
        // directory left by a crashed run, from sharing one root.
        root = fs::temp_directory_path() / fmt::format("kro-studio-two-writers-{}-{}", ::getpid(), rd());
        pack = root / "packsrc" / "p1";
        // A fatal failure here makes the test framework skip the test body, so no test runs on a
        // half-made pack.
        ASSERT_TRUE(create_pack(pack, kro_packs::new_manifest("me.p1", "P one")));
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The result has two layers: a read error, and an optional that is empty without text. The
    // placeholder makes an unexpected absence show up as a readable mismatch.
    std::string read(const fs::path& p) { return kro_os::read_text(p).value().value_or("<missing>"); }
};

// The file B's save is held for: it is asked about, A's edit stays, and
// once B chose Replace its own save goes through.
void expect_held_then_replaced(UnreadableFiles& b, const fs::path& file, std::string_view status,
                               const std::function<void()>& save_b) {
    // Compared before save_b runs, because status may be a view into the editor's own status
    // string, which the second save rewrites.
    EXPECT_EQ(status, fmt::format("Not saved: {} {}", file.lexically_normal().string(), CHANGED_ON_DISK));
    // A fatal failure leaves only this helper, not the calling test: save_b is then never run and
    // the caller's later checks fail as well.
    ASSERT_TRUE(b.asking);
    EXPECT_EQ(*b.asking, file.lexically_normal());
    // The path must be copied out of asking before the reset; the other way round would
    // dereference an empty optional.
    b.replace_chosen.insert(*b.asking);  // the prompt's Replace
    b.asking.reset();
    save_b();
}

TEST_F(TwoStudios, PackRonIsNotSavedOverAnotherStudiosEdit) {
    PackEditor a = PackEditor::make(std::vector<std::string>{}), b = PackEditor::make(std::vector<std::string>{});
    a.open(pack);
    // Both editors read the same pack.ron before either saves, so A's save below is a change B has
    // not seen.
    b.open(pack);
    a.manifest_form.name = "P oneAAA";
    a.save();
    EXPECT_EQ(a.status, fmt::format("Saved {}.", (pack / "pack.ron").string()));
    // B edits a different field from A and is held all the same: the question is about the whole
    // file, not about clashing fields.
    b.authors_text = "Bob";
    b.save();
    EXPECT_EQ(kro_packs::read_manifest(pack).value().pack.name, "P oneAAA");
    EXPECT_TRUE(b.is_dirty()) << "B's edit is kept to save";
    expect_held_then_replaced(b.files, pack / "pack.ron", b.status, [&] { b.save(); });
    EXPECT_EQ(b.status, fmt::format("Saved {}.", (pack / "pack.ron").string()));
    EXPECT_EQ(kro_packs::read_manifest(pack).value().pack.authors, std::vector<std::string>{"Bob"});
    EXPECT_FALSE(b.is_dirty());
    // A saves again: now B's write is the one A never read.
    a.manifest_form.description = "mine";
    a.save();
    EXPECT_TRUE(a.status.starts_with("Not saved: ")) << a.status;
}

TEST_F(TwoStudios, ATuningScriptIsNotSavedOverAnotherStudiosEdit) {
    const fs::path script = make_script(pack, "match.cli");
    TuningEditor a, b;
    a.open(script);
    b.open(script);
    // Appending keeps the script's first line, so the expected file is that line plus the one
    // setting of whoever saved last.
    a.text += "Pitch.GoalHeight 40\n";
    ASSERT_TRUE(a.save().ok);
    b.text += "Pitch.GoalHeight 50\n";
    const SaveOutcome held = b.save();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(read(script), std::string(NEW_SCRIPT_LINE) + "Pitch.GoalHeight 40\n");
    EXPECT_TRUE(b.unsaved());
    SaveOutcome replaced;
    expect_held_then_replaced(b.files, script, held.message, [&] { replaced = b.save(); });
    EXPECT_TRUE(replaced.ok) << replaced.message;
    // Replace does not merge: A's 40 is gone and B's whole text stands.
    EXPECT_EQ(read(script), std::string(NEW_SCRIPT_LINE) + "Pitch.GoalHeight 50\n");
}

TEST_F(TwoStudios, AShaderAndTheShadersListAreNotSavedOverAnotherStudiosEdit) {
    const fs::path folder = pack / "shaders";
    // The list gets one post entry with the single number 1, which is why index 0 is opened and
    // checked below. An empty result means the write succeeded.
    ASSERT_EQ(write_shaders(folder, {{}, {{"post/glow.wgsl", {1.0f}}}}), std::nullopt);
    fs::create_directories(folder / "post");
    kro_os::save(folder / "post" / "glow.wgsl", std::string(POST_STARTER)).value();
    ShadersEditor a, b;
    // Both editors load the list and open the shader before any edit, so each has read both files
    // that are fought over.
    for (ShadersEditor* s : {&a, &b}) {
        ASSERT_TRUE(s->load(folder));
        s->open_entry(ShaderList::Post, 0);
        ASSERT_TRUE(s->open);
    }
    a.text += "// A\n";
    ASSERT_TRUE(a.save().ok);
    b.text += "// B\n";
    const SaveOutcome held = b.save();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(read(folder / "post" / "glow.wgsl"), std::string(POST_STARTER) + "// A\n");
    SaveOutcome replaced;
    expect_held_then_replaced(b.files, folder / "post" / "glow.wgsl", held.message, [&] { replaced = b.save(); });
    EXPECT_TRUE(replaced.ok) << replaced.message;
    EXPECT_EQ(read(folder / "post" / "glow.wgsl"), std::string(POST_STARTER) + "// B\n");

    // The list: A's numbers stay until B chose to replace them.
    a.numbers_text = "2";
    ASSERT_TRUE(a.edit_numbers().value().ok);
    b.numbers_text = "3";
    // The shader's text and the list are separate files with separate questions: B's Replace for
    // glow.wgsl does not cover shaders.ron.
    const SaveOutcome list_held = b.edit_numbers().value();
    EXPECT_FALSE(list_held.ok);
    EXPECT_EQ(kro_packs::read_shaders(folder).value().post.at(0).params, std::vector<float>{2.0f});
    std::optional<SaveOutcome> list_replaced;
    // The retry calls write_lists, not edit_numbers again. B's held 3 must therefore have survived
    // the first attempt for the file to end up with it.
    expect_held_then_replaced(b.files, folder / "shaders.ron", list_held.message,
                              [&] { list_replaced = b.write_lists(); });
    ASSERT_TRUE(list_replaced);
    EXPECT_TRUE(list_replaced->ok) << list_replaced->message;
    EXPECT_EQ(kro_packs::read_shaders(folder).value().post.at(0).params, std::vector<float>{3.0f});
}

TEST_F(TwoStudios, AFileThatIsNotThereIsSavedAndOneMadeMeanwhileIsAsked) {
    UnreadableFiles files;
    const fs::path file = root / "new.txt";
    // Noting a file that does not exist counts as a read: the first save creates it without a
    // question.
    files.note_read(file);
    ASSERT_TRUE(save_file(files, file, std::string_view("one")));
    EXPECT_EQ(read(file), "one");
    ASSERT_TRUE(save_file(files, file, std::string_view("two"))) << "its own write is the editor's";
    kro_os::save(file, "other").value();
    const auto held = save_file(files, file, std::string_view("three"));
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().asked);
    EXPECT_EQ(read(file), "other");
    // A write that fails names the file.
    UnreadableFiles none;
    // The folder is never made, so the write itself fails. That is reported as an error and not as
    // a question, since no answer could help.
    const auto failed = save_file(none, root / "missing" / "x.txt", std::string_view("x"));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().asked);
    EXPECT_TRUE(failure_text(failed.error(), root / "missing" / "x.txt")
                    .starts_with((root / "missing" / "x.txt").string() + ": "));
}

// What another program put at the file, or at a folder above it, between
// the editor's read and its save: the save writes the file, asks first, or
// is refused with one line, and nothing lands outside the folder read from.
TEST_F(TwoStudios, WhatWasPutAtTheFileOrItsFoldersSinceTheRead) {
    // Saved means a result, Asked means an error with asked set and a path in files.asking, and
    // Refused means an error with neither, so there is nothing to confirm.
    enum class Then { Saved, Asked, Refused };
    const fs::path outside = root / "outside";
    // Access time first, then modification time, the order utimensat expects, with nanoseconds
    // kept.
    const auto utimes_of = [](const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return std::array<timespec, 2>{st.st_atim, st.st_mtim};
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> meanwhile;
        Then then;
    };
    // The lambdas with a reference capture use this test's root, pack and outside, so the table
    // must not outlive the test body.
    const Case cases[] = {
        {"deleted", [](const fs::path& f) { fs::remove(f); }, Then::Saved},
        {"a folder", [](const fs::path& f) { fs::remove(f); fs::create_directory(f); }, Then::Refused},
        {"a FIFO", [](const fs::path& f) { fs::remove(f); ::mkfifo(f.c_str(), 0600); }, Then::Refused},
        {"a link to /dev/zero", [](const fs::path& f) { fs::remove(f); fs::create_symlink("/dev/zero", f); },
         Then::Refused},
        {"a link out of the pack",
         [&](const fs::path& f) { fs::remove(f); fs::create_symlink(outside / "theirs.txt", f); }, Then::Asked},
        {"a link to nothing", [&](const fs::path& f) { fs::remove(f); fs::create_symlink(outside / "none", f); },
         Then::Asked},
        {"rewritten in place, same size and times",
         [&](const fs::path& f) {
             const auto times = utimes_of(f);
             // Opening for both reading and writing avoids truncation, so "B" overwrites "A" and
             // the size stays one byte. The temporary stream closes at the end of the statement; a
             // later flush would undo the times restored next.
             std::ofstream(f, std::ios::in | std::ios::out) << "B";
             ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times.data(), 0), 0);
         },
         Then::Asked},
        {"its folder moved, another made",
         [&](const fs::path& f) { fs::rename(f.parent_path(), root / "moved"); fs::create_directory(f.parent_path()); },
         Then::Refused},
        {"its folder a link out of the pack",
         [&](const fs::path& f) {
             // The noted file now lies in moved, while its old path leads to outside. A save that
             // merely followed the path would create outside/a.txt.
             fs::rename(f.parent_path(), root / "moved");
             fs::create_directory_symlink(outside, f.parent_path());
         },
         Then::Refused},
        {"the pack a link out of itself",
         [&](const fs::path& f) {
             fs::rename(pack, root / "moved");
             // With this folder in place the old path still resolves through the link, so the
             // refusal cannot come from a missing directory.
             fs::create_directories(outside / "tuning");
             fs::create_directory_symlink(outside, pack);
             (void)f;
         },
         Then::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // The previous case may have left a link at pack; remove_all deletes the link itself and
        // does not follow it into outside.
        fs::remove_all(pack, ec);
        fs::remove_all(root / "moved", ec);
        fs::remove_all(outside, ec);
        fs::create_directories(outside);
        kro_os::save(outside / "theirs.txt", "theirs").value();
        const fs::path file = pack / "tuning" / "a.txt";
        fs::create_directories(file.parent_path());
        kro_os::save(file, "A").value();
        UnreadableFiles files;
        files.note_read(file);
        // Must run between note_read and save_file, as that gap is what each case is about.
        c.meanwhile(file);
        const auto saved = save_file(files, file, std::string_view("mine"));
        EXPECT_EQ(saved.has_value(), c.then == Then::Saved) << (saved ? "" : saved.error().text);
        if (!saved) {
            EXPECT_EQ(saved.error().asked, c.then == Then::Asked) << saved.error().text;
            EXPECT_EQ(files.asking.has_value(), c.then == Then::Asked);
            EXPECT_TRUE(failure_text(saved.error(), file).find(file.string()) != std::string::npos);
        }
        if (c.then == Then::Asked) {
            // Replace: the file is the editor's, in the folder read from.
            files.replace_chosen.insert(*files.asking);
            files.asking.reset();
            ASSERT_TRUE(save_file(files, file, std::string_view("mine")));
        }
        if (c.then != Then::Refused) {
            // symlink_status does not follow links, so a save that wrote through a link would
            // still show a link here.
            EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
            EXPECT_EQ(read(file), "mine");
        }
        // Nothing outside was written, nothing of the moved folder either.
        EXPECT_EQ(read(outside / "theirs.txt"), "theirs");
        // The next three paths are where a write would land through the linked folder, the linked
        // pack and the dangling link.
        EXPECT_FALSE(fs::exists(outside / "a.txt"));
        EXPECT_FALSE(fs::exists(outside / "tuning" / "a.txt"));
        EXPECT_FALSE(fs::exists(outside / "none"));
        if (fs::exists(root / "moved")) {
            // If only the tuning folder was moved, the file is directly in moved; if the whole
            // pack was, it is under moved/tuning.
            const fs::path old = fs::exists(root / "moved" / "a.txt") ? root / "moved" / "a.txt"
                                                                       : root / "moved" / "tuning" / "a.txt";
            EXPECT_EQ(read(old), "A");
        }
    }
}

// The author's link of the pack is replaced by a file of its own only
// once asked: the file it led to keeps its bytes.
TEST_F(TwoStudios, ASaveThroughAnInPackLinkAsksFirst) {
    kro_os::save(pack / "shared.ron", kro_packs::write_manifest(kro_packs::new_manifest("me.p1", "P one"))).value();
    fs::remove(pack / "pack.ron");
    // The relative target resolves beside the link, so it stays inside the pack, and the question
    // quotes it as written.
    fs::create_symlink("shared.ron", pack / "pack.ron");
    PackEditor e = PackEditor::make(std::vector<std::string>{});
    e.open(pack);
    e.manifest_form.name = "Linked";
    e.save();
    // This question has its own wording, so the shared helper, which expects the changed-on-disk
    // text, does not fit.
    EXPECT_EQ(e.status, fmt::format("Not saved: {} is a link to shared.ron: {}", (pack / "pack.ron").string(),
                                    REPLACE_LINK));
    EXPECT_EQ(fs::symlink_status(pack / "pack.ron").type(), fs::file_type::symlink);
    ASSERT_TRUE(e.files.asking);
    e.files.replace_chosen.insert(*e.files.asking);
    e.files.asking.reset();
    e.save();
    EXPECT_EQ(e.status, fmt::format("Saved {}.", (pack / "pack.ron").string()));
    EXPECT_EQ(fs::symlink_status(pack / "pack.ron").type(), fs::file_type::regular);
    EXPECT_EQ(kro_packs::read_manifest(pack).value().pack.name, "Linked");
    EXPECT_EQ(read(pack / "shared.ron"), kro_packs::write_manifest(kro_packs::new_manifest("me.p1", "P one")));
}

// The editors of the packs mode, their folder replaced by a link out of
// the pack after opening: nothing is written there.
TEST_F(TwoStudios, AnEditorWhoseFolderBecameALinkOutWritesNothingThere) {
    const fs::path script = make_script(pack, "match.cli");
    TuningEditor t;
    // Both editors must open while pack is still the real folder; the swap comes afterwards.
    t.open(script);
    PackEditor m = PackEditor::make(std::vector<std::string>{});
    m.open(pack);
    const fs::path outside = root / "outside";
    fs::create_directories(outside / "tuning");
    fs::rename(pack, root / "moved");
    fs::create_directory_symlink(outside, pack);
    t.text += "Pitch.GoalHeight 40\n";
    const SaveOutcome held = t.save();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.message, fmt::format("{}: not saved: its folder was moved or replaced since the file was read",
                                        script.string()));
    m.manifest_form.name = "Elsewhere";
    m.save();
    EXPECT_TRUE(m.status.find("its folder was moved or replaced") != std::string::npos) << m.status;
    EXPECT_TRUE(fs::is_empty(outside / "tuning"));
    EXPECT_FALSE(fs::exists(outside / "pack.ron"));
}

#ifdef KRO_STUDIO_SOURCE_DIR
// Every file the studio saves goes through save_path.cpp: a direct
// kro_os::save anywhere else in the studio's code is a save without the
// changed-on-disk question.
TEST(OneSavePath, NoStudioSourceSavesAroundIt) {
    const fs::path top = KRO_STUDIO_SOURCE_DIR;
    std::size_t looked = 0;
    for (const char* part : {"src", "include", "app"}) {
        std::error_code ec;
        if (!fs::is_directory(top / part, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top / part)) {
            if (!entry.is_regular_file()) continue;
            const fs::path& p = entry.path();
            if (p.extension() != ".cpp" && p.extension() != ".hpp") continue;
            ++looked;
            std::ifstream in(p);
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            const bool own = p.filename() == "save_path.cpp" || p.filename() == "save_path.hpp";
            // This is a plain text search, so a match in a comment or string fails too. The two
            // using forms would allow a call without the prefix that the first pattern misses, so
            // they are barred even in save_path's own files.
            for (const char* direct : {"kro_os::save(", "using kro_os::save", "using namespace kro_os"}) {
                if (own && std::string_view(direct) == "kro_os::save(") continue;
                EXPECT_EQ(s.find(direct), std::string::npos) << p << " holds " << direct;
            }
        }
    }
    // Missing folders are skipped above, so a wrong source path would otherwise pass with nothing
    // searched.
    EXPECT_GT(looked, 20u);
}
#endif

}  // namespace
}  // namespace kro_studio
