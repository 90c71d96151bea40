// The studio's one save path: two studios saving one file, and no save
// anywhere in the studio that goes round it.
#include "kro_studio/save_path.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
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

struct TwoStudios : ::testing::Test {
    fs::path root, pack;
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-studio-two-writers-{}-{}", ::getpid(), rd());
        pack = root / "packsrc" / "p1";
        ASSERT_TRUE(create_pack(pack, kro_packs::new_manifest("me.p1", "P one")));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string read(const fs::path& p) { return kro_os::read_text(p).value().value_or("<missing>"); }
};

// The file B's save is held for: it is asked about, A's edit stays, and
// once B chose Replace its own save goes through.
void expect_held_then_replaced(UnreadableFiles& b, const fs::path& file, std::string_view status,
                               const std::function<void()>& save_b) {
    EXPECT_EQ(status, fmt::format("Not saved: {} {}", file.lexically_normal().string(), CHANGED_ON_DISK));
    ASSERT_TRUE(b.asking);
    EXPECT_EQ(*b.asking, file.lexically_normal());
    b.replace_chosen.insert(*b.asking);  // the prompt's Replace
    b.asking.reset();
    save_b();
}

TEST_F(TwoStudios, PackRonIsNotSavedOverAnotherStudiosEdit) {
    PackEditor a = PackEditor::make(std::vector<std::string>{}), b = PackEditor::make(std::vector<std::string>{});
    a.open(pack);
    b.open(pack);
    a.manifest_form.name = "P oneAAA";
    a.save();
    EXPECT_EQ(a.status, fmt::format("Saved {}.", (pack / "pack.ron").string()));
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
    EXPECT_EQ(read(script), std::string(NEW_SCRIPT_LINE) + "Pitch.GoalHeight 50\n");
}

TEST_F(TwoStudios, AShaderAndTheShadersListAreNotSavedOverAnotherStudiosEdit) {
    const fs::path folder = pack / "shaders";
    ASSERT_EQ(write_shaders(folder, {{}, {{"post/glow.wgsl", {1.0f}}}}), std::nullopt);
    fs::create_directories(folder / "post");
    kro_os::save(folder / "post" / "glow.wgsl", std::string(POST_STARTER)).value();
    ShadersEditor a, b;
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
    const SaveOutcome list_held = b.edit_numbers().value();
    EXPECT_FALSE(list_held.ok);
    EXPECT_EQ(kro_packs::read_shaders(folder).value().post.at(0).params, std::vector<float>{2.0f});
    std::optional<SaveOutcome> list_replaced;
    expect_held_then_replaced(b.files, folder / "shaders.ron", list_held.message,
                              [&] { list_replaced = b.write_lists(); });
    ASSERT_TRUE(list_replaced);
    EXPECT_TRUE(list_replaced->ok) << list_replaced->message;
    EXPECT_EQ(kro_packs::read_shaders(folder).value().post.at(0).params, std::vector<float>{3.0f});
}

TEST_F(TwoStudios, AFileThatIsNotThereIsSavedAndOneMadeMeanwhileIsAsked) {
    UnreadableFiles files;
    const fs::path file = root / "new.txt";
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
    const auto failed = save_file(none, root / "missing" / "x.txt", std::string_view("x"));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().asked);
    EXPECT_TRUE(failure_text(failed.error(), root / "missing" / "x.txt")
                    .starts_with((root / "missing" / "x.txt").string() + ": "));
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
            for (const char* direct : {"kro_os::save(", "using kro_os::save", "using namespace kro_os"}) {
                if (own && std::string_view(direct) == "kro_os::save(") continue;
                EXPECT_EQ(s.find(direct), std::string::npos) << p << " holds " << direct;
            }
        }
    }
    EXPECT_GT(looked, 20u);
}
#endif

}  // namespace
}  // namespace kro_studio
