/*
 * Checks how the catalogue picks one of several variants of a resource by asking a script
 * function, and what the tables hold when no valid answer comes. The tests assemble small script
 * objects, link them into a machine and build a catalogue over a temporary game folder. Choices
 * are kept per script header and resource id, while `keys` is shared between scripts by id alone.
 * The later tests change choices through reselect and call the script chooser directly.
 */
#include "kro_frontend/catalogue.hpp"

#include "fixture.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_frontend/session.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_testkit/vso_asm.hpp"

using namespace kro_frontend;
using kro_formats::name_hash;
using kro_frontend::testing::TempFolder;

namespace {

// A script object with resource 7 in three variants (chosen by `Pick`, which
// answers `pick`) followed by the plain resource 8.
std::vector<std::uint8_t> script(std::uint32_t header, std::int32_t pick, const char* selector = "Pick") {
    // The last word of row 7 points to _C, which holds the selector's hash and then the three
    // variants; row 8 has 0 there and so is plain. The 28 zero bytes make up one blank row of
    // seven words after the two real ones.
    const std::string src = fmt::format(
        "header {:#x}\n"
        ".code\nfunc Pick\nenter 0 0\ncnsti4 {}\nreti\nend\n"
        ".data\n_ResourceData:\n"
        "word 7 _Pk _S 0 0 0 _C\n"
        "word 8 _Pk _Plain 0 0 0 0\n"
        "zero 28\n"
        "_C:\nword {:#x}\nword _Pk _V0 0 0\nword _Pk _V1 0 0\nword _Pk _V2 0 0\n"
        ".lit\n_Pk:\nstring \"FE_Common_Misc\"\n_S:\nstring \"Own\"\n_Plain:\nstring \"plain\"\n"
        "_V0:\nstring \"v0\"\n_V1:\nstring \"V1\"\n_V2:\nstring \"v2\"\n"
        "export _ResourceData\n",
        header, pick, name_hash(selector));
    auto a = kro_testkit::assemble_vso(src);
    EXPECT_TRUE(a.has_value()) << a.error();
    // An assembly failure is recorded above, and the empty object lets the function still return a
    // value.
    return a ? a->bytes : std::vector<std::uint8_t>{};
}

class CatalogueTest : public TempFolder {
protected:
    // One byte per file is enough, as these tests look only at paths. The names on disc are in
    // lower case, while the object says "Own" and "V1", which shows whose spelling a table keeps.
    kro_assets::GameData files() {
        for (const char* f : {"frontend/Common/Misc/own.fsh", "frontend/Common/Misc/v0.fsh", "frontend/Common/Misc/v1.fsh",
                              "frontend/Common/Misc/v2.fsh", "frontend/Common/Misc/plain.fsh"})
            write(f, {1});
        return open();
    }
    // Links the objects into a machine, as the session does.
    Catalogue build(const kro_assets::GameData& data, const std::vector<std::vector<std::uint8_t>>& scripts) {
        for (std::size_t i = 0; i < scripts.size(); ++i) (void)vm_.link(fmt::format("m{}", i), scripts[i]);
        vm_.resolve_imports(fe_);
        return build_frontend_catalogue(data, scripts, &vm_, &fe_, {});
    }
    kro_plix::Vm vm_;
    kro_plix::FrontEnd fe_;
};

const std::string V0 = "frontend/Common/Misc/v0.fsh";
const std::string V1 = "frontend/Common/Misc/V1.fsh";  // the key as the object spells it
const std::string OWN = "frontend/Common/Misc/Own.fsh";

}  // namespace

// There are three variants, so answers 0 to 2 are valid. 3 and -1 fall outside, which leaves no
// selection and resolves resource 7 to its own name.
TEST_F(CatalogueTest, SelectorChoosesTheVariantThatIsResolved) {
    const auto data = files();
    struct Case {
        std::int32_t pick;
        std::optional<std::uint32_t> selection;
        std::string path;
    };
    const Case cases[] = {{1, 1u, V1}, {3, std::nullopt, OWN}, {-1, std::nullopt, OWN}, {0, 0u, V0}};
    for (const Case& c : cases) {
        // Each case needs a fresh machine: otherwise module 0 would still be the first case's
        // script, and its Pick would go on answering 1.
        vm_ = kro_plix::Vm();
        const Catalogue cat = build(data, {script(0x55, c.pick)});
        const auto& t = cat.tables;
        const auto chosen = t.selection->find({0x55, 7});
        EXPECT_EQ(chosen == t.selection->end() ? std::nullopt : std::optional(chosen->second), c.selection) << c.pick;
        EXPECT_EQ(t.keys.at(7), c.path) << c.pick;
        EXPECT_EQ(t.entries.at({0x55, 7}).key, c.path) << c.pick;
        EXPECT_EQ(t.entry_lists.at({0x55, 7}).size(), 3u);
        EXPECT_EQ(t.entry_lists.at({0x55, 7})[1].stem, "v1");  // lower-cased file text
        // The list for 7 runs on into row 8, so index 1 below means plain.fsh and not the variant
        // v1.
        EXPECT_EQ(t.variants.at(7), (std::vector<std::uint32_t>{7, 8}));
        EXPECT_EQ(t.variants.at(8), (std::vector<std::uint32_t>{8}));
        EXPECT_EQ(t.remap.at({0x55, 7}), (std::vector<std::uint32_t>{7, 8}));
        EXPECT_EQ(t.file(7, 1), "frontend/Common/Misc/plain.fsh");
        EXPECT_EQ(cat.variant_sets.at({0x55, 7}).selector, name_hash("Pick"));
        EXPECT_EQ(cat.variant_sets.at({0x55, 7}).count, 3u);
    }
}

TEST_F(CatalogueTest, BrokenObjectStillTakesItsModuleIndex) {
    const auto data = files();
    // The first object does not parse; the second one's selector is asked in module 1.
    std::vector<std::vector<std::uint8_t>> scripts = {{1, 2, 3}, script(0x66, 2)};
    // A machine that holds only the good object as module 0: asking module 1 finds no function.
    (void)vm_.link("m1", scripts[1]);
    vm_.resolve_imports(fe_);
    const Catalogue cat = build_frontend_catalogue(data, scripts, &vm_, &fe_, {});
    // Had the broken object not been counted, the module would be 0, Pick would answer 2 and v2
    // would be chosen.
    EXPECT_EQ(cat.variant_sets.at({0x66, 7}).module, 1u);
    EXPECT_FALSE(cat.tables.selection->contains({0x66, 7}));
    EXPECT_EQ(cat.tables.keys.at(7), OWN);
}

// Both objects declare resource 7 with different picks. The shared key stays with the first
// object, V1, while the entries and selections under each header keep their own result.
TEST_F(CatalogueTest, FirstDeclarationKeepsTheSharedTables) {
    const auto data = files();
    const Catalogue cat = build(data, {script(0x10, 1), script(0x20, 0)});
    EXPECT_EQ(cat.tables.keys.at(7), V1);
    EXPECT_EQ(cat.tables.entries.at({0x10, 7}).key, V1);
    EXPECT_EQ(cat.tables.entries.at({0x20, 7}).key, V0);
    EXPECT_EQ(cat.tables.selection->at({0x20, 7}), 0u);
}

// With no machine to ask, the selection table exists but is empty. files_by_name shows the path as
// it is on disc, unlike the object's spelling in `keys`.
TEST_F(CatalogueTest, WithoutAMachineNoChoiceIsMade) {
    const auto data = files();
    const Catalogue cat = build_frontend_catalogue(data, std::vector<std::vector<std::uint8_t>>{script(0x55, 1)}, nullptr, nullptr, {});
    EXPECT_TRUE(cat.tables.selection->empty());
    EXPECT_EQ(cat.tables.keys.at(7), OWN);
    EXPECT_EQ(cat.tables.files_by_name.at("v1.fsh"), (std::vector<std::string>{"frontend/Common/Misc/v1.fsh"}));
}

// The return value tells whether a stored choice changed: no answer and an answer past the last
// variant don't count, 2 counts once, and a second 2 changes nothing.
TEST_F(CatalogueTest, ReselectCountsOnlyNewChoices) {
    const auto data = files();
    Catalogue cat = build_frontend_catalogue(data, std::vector<std::vector<std::uint8_t>>{script(0x55, 1)}, nullptr, nullptr, {});
    EXPECT_FALSE(reselect(cat, [](std::uint64_t, std::uint32_t) { return std::nullopt; }));
    EXPECT_FALSE(reselect(cat, [](std::uint64_t, std::uint32_t) { return 3u; }));  // out of range
    EXPECT_TRUE(reselect(cat, [](std::uint64_t, std::uint32_t) { return 2u; }));
    EXPECT_FALSE(reselect(cat, [](std::uint64_t, std::uint32_t) { return 2u; }));
    EXPECT_EQ(cat.tables.resource(0x55, 7, 0, [](std::string_view) { return false; }), "frontend/Common/Misc/v2.fsh");

    // The clip source's copy shares the one selection.
    Catalogue copy = clip_source_copy(cat);
    // Clearing the copy's keys shows that this table is its own; the reselect after it shows that
    // the selection is not.
    copy.tables.keys.clear();
    EXPECT_FALSE(cat.tables.keys.empty());
    EXPECT_TRUE(reselect(cat, [](std::uint64_t, std::uint32_t) { return 0u; }));
    EXPECT_EQ(copy.tables.selection->at({0x55, 7}), 0u);

    // A catalogue with no variant sets has nothing to choose, so even a valid answer gives false.
    Catalogue none;
    EXPECT_FALSE(reselect(none, [](std::uint64_t, std::uint32_t) { return 0u; }));
}

// An unknown name, an export that is data and a module number past the last one all give no
// answer, and none of them counts as a choice of 0.
TEST_F(CatalogueTest, ScriptChooserRunsTheExportedFunction) {
    const auto data = files();
    Catalogue cat = build(data, {script(0x55, 1)});
    const Chooser choose = script_chooser(vm_, fe_);
    EXPECT_EQ(choose(0, name_hash("Pick")), 1u);
    EXPECT_EQ(choose(0, name_hash("Missing")), std::nullopt);
    EXPECT_EQ(choose(0, name_hash("_ResourceData")), std::nullopt);  // not a function
    EXPECT_EQ(choose(5, name_hash("Pick")), std::nullopt);
}
