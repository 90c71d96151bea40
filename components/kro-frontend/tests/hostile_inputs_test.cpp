// Scripts, string tables, layouts and crops as a hostile pack could ship
// them, run in a child process with 768 MB of address space and a generous
// CPU-time backstop: each must end with its one-line outcome, in work and
// memory bounded by its input, instead of hanging, crashing or running out
// of memory.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/vso.hpp"
#include "kro_frontend/catalogue.hpp"
#include "kro_frontend/crops.hpp"
#include "kro_frontend/session.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/vso_asm.hpp"
#include "kro_testkit/limited_child.hpp"

namespace {

using namespace kro_plix;
using kro_formats::name_hash;
namespace fs = std::filesystem;

std::vector<std::uint8_t> assemble(const std::string& source) {
    auto a = kro_testkit::assemble_vso(source);
    if (!a) {
        std::fprintf(stderr, "assembly: %s\n", a.error().c_str());
        return {};
    }
    return a->bytes;
}

std::string last_line(const std::vector<std::string>& lines) { return lines.empty() ? "<no line>" : lines.back(); }

// One layer "screen.vso" (name hash 0xC0FFEE) of a menu (id 1) holding one
// selectable sprite (id 11) whose focus handler is `focus`.
struct Screen {
    Vm vm;
    FrontEnd fe;
    std::size_t layer = 0;

    explicit Screen(const std::string& focus = "enter 0 0\nretv\n") {
        const std::string src = fmt::format(
            "header 0xC0FFEE\nimport LayerObj_Menu_ForceChildUpdate\n.code\nfunc Focus\n{}end\n"
            ".data\n_LayerData:\n"
            "object BMNU 0 tail 1 0\n"
            "object SPRT 0 5 0 0 0 0 0 0 0 0 tail 11 0\nproperty OVNT 3 {}\nclose 0\n"
            "close 1\nword 0\nexport _LayerData\n",
            focus, name_hash("Focus"));
        const auto bytes = assemble(src);
        const auto mod = vm.link("screen.vso", bytes);
        if (!mod) std::fprintf(stderr, "link: %s\n", mod.error().to_string().c_str());
        vm.resolve_imports(fe);
        auto l = fe.add_layer(vm, mod.value_or(0), bytes);
        if (!l) std::fprintf(stderr, "layer: %s\n", l.error().to_string().c_str());
        layer = l.value_or(0);
        if (fe.objects.size() >= 2) fe.objects[1].flags = 0x10;  // selectable
    }
    ScreenFrame draw() {
        const std::size_t order[] = {layer};
        std::vector<std::size_t> drawn;
        return fe.draw_layers(order, drawn, nullptr);
    }
};

// A script that creates data store entries of one byte in a loop until the
// step limit ends it.
std::string allocating_loop() {
    Vm vm;
    FrontEnd fe;
    const auto mod = vm.link("loop.vso", assemble("import DataStore_CreateEntry\n.code\nfunc Loop\nenter 4 16\n"
                                                  "again:\naddrl 0\nindiri4\nargi\ncnsti4 2\nargi\ncnsti4 1\nargi\n"
                                                  "cnsti4 1\nargi\ncnstp4 @DataStore_CreateEntry\ncallv\n"
                                                  "addrl 0\naddrl 0\nindiri4\ncnsti4 1\naddi\nasgni4\n"
                                                  "cnstp4 again\njumpv\nend\n"));
    vm.resolve_imports(fe);
    const auto r = vm.call_export(fe, mod.value_or(0), name_hash("Loop"), {});
    const bool many = fe.store_entries.size() > 200'000;
    return fmt::format("{}; {} entries", r ? std::string("returned") : r.error().to_string(),
                       many ? "over 200000" : std::to_string(fe.store_entries.size()));
}

// The focus handler asks its menu to send focus to its items again.
std::string focus_requeues_itself() {
    Screen s(fmt::format("enter 0 4\ncnsti4 {:#x}\nargi\ncnstp4 @LayerObj_Menu_ForceChildUpdate\ncallv\nretv\n",
                         object_handle(0)));
    if (auto r = s.fe.start_layer(s.vm, s.layer); !r) return r.error().to_string();
    if (auto r = s.fe.dispatch_input(s.vm); !r) return r.error().to_string();
    return last_line(s.fe.log_lines);
}

std::string added_objects_naming_each_other() {
    Screen s;
    s.fe.added_objects[0xC0FFEE] = {{.id = 90, .parent = 91}, {.id = 91, .parent = 90}};
    s.fe.relayout();
    s.fe.relayout();
    (void)s.draw();
    const auto& roots = s.fe.layers[s.layer].roots;
    // 91 went under 90 first; 90 under 91 is refused and 90 stays a root.
    const bool kept = std::find(roots.begin(), roots.end(), 2) != roots.end() &&
                      s.fe.objects[3].parent == std::optional<std::size_t>{2};
    return fmt::format("{}{}", last_line(s.fe.log_lines), kept ? "" : " (the pair was lost)");
}

std::string chain_of_added_objects(std::uint32_t n, bool draw) {
    Screen s;
    std::vector<AddedObject> chain;
    for (std::uint32_t k = 0; k < n; ++k) chain.push_back({.id = 100 + k, .parent = k == 0 ? 11 : 99 + k});
    s.fe.added_objects[0xC0FFEE] = chain;
    s.fe.relayout();
    s.fe.relayout();  // found again: nothing moves
    if (draw) (void)s.draw();
    if (s.fe.objects.size() != 2 + n) return "objects were made twice";
    return last_line(s.fe.log_lines);
}

// Nine strings, each with `inserts` inserts of the next; the last is plain.
std::string nested_string_inserts(std::uint16_t inserts) {
    struct Ids : ValueSource {
        std::optional<ScriptValue> value(std::uint32_t id) const override {
            return ScriptValue{{static_cast<std::uint8_t>(id), 0, 0, 0}, 2, 1, 4};
        }
    } source;
    kro_formats::SdxIndex sdx;
    kro_formats::StsTable table;
    table.table = 7;
    for (std::uint32_t n = 0; n < 9; ++n) {
        std::vector<kro_formats::StsInsert> list;
        if (n < 8)
            for (std::uint16_t k = 0; k < inserts; ++k) list.push_back({0, 1, 100 + n + 1, 0xA9CD9885});
        table.strings.push_back({n, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, std::move(list)});
        sdx.entries.push_back({{100 + n, 7, STRING_FORMATTED, n}});
    }
    LanguageStrings strings(sdx, table);
    const auto r = strings.request(100, 0, source);
    if (!r || !*r) return r ? "no text" : r.error().to_string();
    const std::size_t length = strings.text(**r)->size();
    if (length > MAX_TEXT_UNITS) return fmt::format("{} code units", length);
    return last_line(strings.notes);
}

std::string modules_past_their_windows() {
    Vm vm;
    const auto bytes = assemble(".code\nfunc F\nenter 0 0\nretv\nend\n");
    for (std::size_t i = 0;; ++i)
        if (auto r = vm.link(fmt::format("m{}.vso", i), bytes); !r)
            return fmt::format("{} linked; {}", vm.modules.size(), r.error().to_string());
}

std::string recursion_without_a_step_limit() {
    Vm vm;
    FrontEnd fe;
    const auto mod = vm.link("rec.vso", assemble(".code\nfunc Again\nenter 0 0\ncnstp4 Again\ncallv\nretv\nend\n"));
    vm.step_limit = 0;
    const auto r = vm.call_export(fe, mod.value_or(0), name_hash("Again"), {});
    return r ? std::string("returned") : r.error().to_string();
}

std::string catalogue_of_many_records(const kro_assets::GameData& data, std::uint32_t records) {
    std::string src = "header 0x55\n.data\n_ResourceData:\n";
    for (std::uint32_t k = 0; k < records; ++k) src += fmt::format("resource {} Pk s{} 0\n", k + 1, k);
    src += "resources_end\nexport _ResourceData\n";
    const std::vector<std::vector<std::uint8_t>> scripts{assemble(src)};
    const kro_frontend::Catalogue c = kro_frontend::build_frontend_catalogue(data, scripts, nullptr, nullptr, {});
    const auto first_at = c.tables.remap.find({0x55, 1});
    const auto last_at = c.tables.remap.find({0x55, records});
    if (first_at == c.tables.remap.end() || last_at == c.tables.remap.end()) {
        const auto vso = kro_formats::Vso::parse(scripts[0]);
        if (!vso) return vso.error().to_string();
        const auto names = vso->resource_names();
        return names ? fmt::format("{} records mapped", c.tables.remap.size()) : names.error().to_string();
    }
    const auto& first = first_at->second;
    const auto& last = last_at->second;
    return fmt::format("{} ids from the first, {} from the last, first id {}", first.size(), last.size(), first[0]);
}

// What `run` writes to standard error (the death test's own capture stays in place around it).
std::string printed_by(const std::function<void()>& run) {
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return "<no temporary file>";
    const int saved = dup(2);
    dup2(fileno(file), 2);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) out.push_back(static_cast<char>(c));
    std::fclose(file);
    return out;
}

std::string crop_of_many_corners(const fs::path& folder) {
    kro_frontend::Crops set;
    std::string printed = printed_by([&] { set = kro_frontend::crops::load(folder); });
    if (!printed.empty() && printed.back() == '\n') printed.pop_back();
    if (set.contains("big") || !set.contains("small")) return "the crops left are wrong";
    // The crop kept, cut along every one of its corners.
    kro_frontend::RgbaTexture picture;
    picture.width = picture.height = 1024;
    picture.levels = {std::vector<std::uint8_t>(std::size_t{1024} * 1024 * 4, 255)};
    const auto cut = kro_frontend::crops::cut(picture, set.at("small"), 1024, 1024);
    return fmt::format("{}; cut {}x{}", printed, cut.width, cut.height);
}

struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;  // the outcome, or its start
};

// The number of cases that did not end as expected.
int run_all(const std::vector<Case>& cases) {
    int failures = 0;
    for (const Case& c : cases) {
        const std::string got = c.run();
        if (got.rfind(c.expected, 0) != 0) {
            std::fprintf(stderr, "%s: %s\n  expected: %s\n", c.what, got.c_str(), c.expected.c_str());
            ++failures;
        }
    }
    return failures;
}

class HostileInputs : public kro_frontend::testing::TempFolder {};

TEST_F(HostileInputs, EachEndsWithItsOneLineInBoundedWorkAndMemory) {
    // Files are written here, so that only the front end's work runs under the limits.
    const kro_assets::GameData data = open();
    std::string corners;
    for (int k = 0; k < 200'000; ++k) corners += fmt::format("({}, {}), ", k % 1000, (k * 7) % 1000);
    std::string zigzag;
    for (int k = 0; k < 512; ++k) zigzag += fmt::format("({}, {}), ({}, {}), ", 2 * k, 0, 2 * k + 1, 1024);
    const fs::path crops_folder = root_ / "screens";
    const std::string crops_text = fmt::format(
        "{{\"big\": (texture: \"t.fsh\", points: [{}]), \"small\": (texture: \"t.fsh\", points: [{}])}}", corners,
        zigzag);
    write("screens/crops.ron", std::vector<std::uint8_t>(crops_text.begin(), crops_text.end()));
    const std::string crops_path = (crops_folder / "crops.ron").string();

    const std::vector<Case> cases = {
        {"a script creating data store entries in a loop", allocating_loop,
         "step limit reached; over 200000 entries"},
        {"a focus handler that queues focus again", focus_requeues_itself,
         "input: 1024 events delivered in one tick; 1 more dropped"},
        {"two added pictures naming each other as parent", added_objects_naming_each_other,
         "screen.vso: added object 0x5a is not put under object 0x5b: that object lies beneath it"},
        // Each 256th link is refused (that object becomes a root) and the chain starts again beneath it.
        {"a chain of 10,000 added objects, drawn", [] { return chain_of_added_objects(10'000, true); },
         "screen.vso: added object 0x162 is not put under object 0x161: objects nest at most 256 deep (and 38 more)"},
        {"a chain of 100,000 added objects, applied twice", [] { return chain_of_added_objects(100'000, false); },
         "screen.vso: added object 0x162 is not put under object 0x161: objects nest at most 256 deep (and 389 more)"},
        {"nine strings of 8 nested inserts each", [] { return nested_string_inserts(8); },
         "string table 0x7, entry 0: formatted text cut at "},
        {"nine strings of 16 nested inserts each", [] { return nested_string_inserts(16); },
         "string table 0x7, entry 0: formatted text cut at "},
        {"more modules than the address space has windows", modules_past_their_windows,
         "240 linked; bad .vso: m240.vso: module 240 is past the 240 module windows"},
        {"a recursion without a step limit", recursion_without_a_step_limit, "calls nested too deeply"},
        {"a resource table of 20,000 records", [&] { return catalogue_of_many_records(data, 20'000); },
         "20000 ids from the first, 1 from the last, first id 1"},
        {"a crop of 200,000 corners beside one of 1,024", [&] { return crop_of_many_corners(crops_folder); },
         fmt::format("{}: crop big: 200000 corners, more than 1024; left out; cut 1024x1024", crops_path)},
    };
    // The CPU time is a backstop far above the work's need, which quadratic work overruns.
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 768u << 20, .cpu_seconds = 120}, [&] { return run_all(cases); }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(HostileInputs, AnEmptyScreenFlowIsNamedInTheError) {
    for (const auto& [path, bytes] : kro_testkit::synthetic_front_end()) write(path, bytes);
    write("frontend/ScrnLst/game.flo", {});
    const kro_assets::GameData data = open();
    const auto s = kro_frontend::open_session(data, {}, std::nullopt, std::nullopt);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), "frontend/ScrnLst/game.flo: read of 4 bytes at 0x0");
}

}  // namespace
