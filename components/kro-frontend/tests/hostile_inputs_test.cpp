// Scripts, string tables, layouts and crops as a hostile pack could ship
// them, each run in a child process with 768 MB of address space and a CPU
// time a few times its normal cost: each must end with its one-line outcome,
// in work and memory bounded by its input, instead of hanging, crashing,
// running out of memory or taking many times its due.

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
#include "kro_frontend/disc.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_frontend/session.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/screens.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/sanitizer.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/vso_asm.hpp"
#include "kro_testkit/limited_child.hpp"

namespace {

using namespace kro_plix;
using kro_formats::name_hash;
namespace fs = std::filesystem;

// A source that does not assemble gives a line on standard error and an empty module. The case
// then goes on with no bytes, so the cause stands in the output ahead of the outcome that does not
// match.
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
    // Index into fe.layers; 0 also when the layer could not be added.
    std::size_t layer = 0;

    // The text of `focus` goes straight in front of "end", so it has to finish with a line break.
    // The handler is tied to the sprite by the hash of its name, in the OVNT property with event
    // 3. The order of the calls matters: the module is linked, its imports are resolved against
    // the front end, and then the layer is built from the linked module.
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
        // Object 0 is the menu and object 1 the sprite. The size check covers a layer that failed
        // to build.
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
    // Local 0 is the entry's id: it is passed as the first argument and raised by one each round,
    // so each round asks for a new entry and none is found already there.
    const auto mod = vm.link("loop.vso", assemble("import DataStore_CreateEntry\n.code\nfunc Loop\nenter 4 16\n"
                                                  "again:\naddrl 0\nindiri4\nargi\ncnsti4 2\nargi\ncnsti4 1\nargi\n"
                                                  "cnsti4 1\nargi\ncnstp4 @DataStore_CreateEntry\ncallv\n"
                                                  "addrl 0\naddrl 0\nindiri4\ncnsti4 1\naddi\nasgni4\n"
                                                  "cnstp4 again\njumpv\nend\n"));
    vm.resolve_imports(fe);
    const auto r = vm.call_export(fe, mod.value_or(0), name_hash("Loop"), {});
    // The exact count depends on how many steps one round costs, so the outcome only tells whether
    // 200,000 was passed.
    const bool many = fe.store_entries.size() > 200'000;
    return fmt::format("{}; {} entries", r ? std::string("returned") : r.error().to_string(),
                       many ? "over 200000" : std::to_string(fe.store_entries.size()));
}

// The focus handler asks its menu to send focus to its items again.
std::string focus_requeues_itself() {
    // Object 0 is the menu, so each focus event delivered to the sprite leads to another one. No
    // single handler runs long here, so a step limit would not end it; the dispatch has to count
    // events. It delivers 1,024 and drops the one then waiting.
    Screen s(fmt::format("enter 0 4\ncnsti4 {:#x}\nargi\ncnstp4 @LayerObj_Menu_ForceChildUpdate\ncallv\nretv\n",
                         object_handle(0)));
    if (auto r = s.fe.start_layer(s.vm, s.layer); !r) return r.error().to_string();
    if (auto r = s.fe.dispatch_input(s.vm); !r) return r.error().to_string();
    return last_line(s.fe.log_lines);
}

std::string added_objects_naming_each_other() {
    Screen s;
    // The layer has two objects of its own, so id 90 gets index 2 and id 91 gets index 3. The
    // outcome names them in hex, as 0x5a and 0x5b.
    s.fe.added_objects[0xC0FFEE] = {{.id = 90, .parent = 91}, {.id = 91, .parent = 90}};
    s.fe.relayout();
    // The second pass meets objects that are already made, and the refusal has to hold again. The
    // draw after it goes through the tree, where two objects beneath each other would have no end.
    s.fe.relayout();
    (void)s.draw();
    const auto& roots = s.fe.layers[s.layer].roots;
    // 91 went under 90 first; 90 under 91 is refused and 90 stays a root.
    const bool kept = std::find(roots.begin(), roots.end(), 2) != roots.end() &&
                      s.fe.objects[3].parent == std::optional<std::size_t>{2};
    return fmt::format("{}{}", last_line(s.fe.log_lines), kept ? "" : " (the pair was lost)");
}

// Object 100 goes under the sprite (id 11) and each later one under the one before. The menu is
// level 1, the sprite 2 and object 100 level 3, so object 353 is at level 256 and object 354
// (0x162) is the first refused. It becomes a root, and the next refusal comes 256 objects later.
// For n = 10,000 that makes 39 refusals, told as the first "and 38 more"; for 60,000 it makes 234.
std::string chain_of_added_objects(std::uint32_t n, bool draw) {
    Screen s;
    std::vector<AddedObject> chain;
    for (std::uint32_t k = 0; k < n; ++k) chain.push_back({.id = 100 + k, .parent = k == 0 ? 11 : 99 + k});
    s.fe.added_objects[0xC0FFEE] = chain;
    s.fe.relayout();
    s.fe.relayout();  // found again: nothing moves
    if (draw) (void)s.draw();
    // The menu, the sprite and n added objects. More than that means the second relayout added the
    // chain again instead of finding it.
    if (s.fe.objects.size() != 2 + n) return "objects were made twice";
    return last_line(s.fe.log_lines);
}

// Nine strings, each with `inserts` inserts of the next; the last is plain.
std::string nested_string_inserts(std::uint16_t inserts) {
    // Answers a value id with the same number, held in the first of four bytes. The inserts below
    // ask for ids 101 to 108, which fit in one byte. As string 100 + n is entry n of the table, an
    // insert of value 101 brings in the string of entry 1.
    struct Ids : ValueSource {
        std::optional<ScriptValue> value(std::uint32_t id) const override {
            return ScriptValue{{static_cast<std::uint8_t>(id), 0, 0, 0}, 2, 1, 4};
        }
    } source;
    kro_formats::SdxIndex sdx;
    kro_formats::StsTable table;
    table.table = 7;
    // Each level multiplies the one beneath it. With 8 inserts a string, the last string would
    // appear 8^8 = 16,777,216 times in the first, which is over 134 million code units from its
    // eight letters alone; with 16 inserts it would appear 16^8 times, over four billion. The text
    // therefore has to be cut while it is being put together, not after.
    for (std::uint32_t n = 0; n < 9; ++n) {
        std::vector<kro_formats::StsInsert> list;
        if (n < 8)
            for (std::uint16_t k = 0; k < inserts; ++k) list.push_back({0, 1, 100 + n + 1, 0xA9CD9885});
        table.strings.push_back({n, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, std::move(list)});
        sdx.entries.push_back({{100 + n, 7, STRING_FORMATTED, n}});
    }
    LanguageStrings strings(sdx, table);
    const auto r = strings.request(100, 0, source);
    // The request can fail, or succeed without a text. Either gives an outcome that differs from
    // the expected note.
    if (!r || !*r) return r ? "no text" : r.error().to_string();
    const std::size_t length = strings.text(**r)->size();
    // A text past the limit is reported by its length in place of the note, so a note about
    // cutting does not hide a text that was kept too long.
    if (length > MAX_TEXT_UNITS) return fmt::format("{} code units", length);
    return last_line(strings.notes);
}

std::string modules_past_their_windows() {
    Vm vm;
    const auto bytes = assemble(".code\nfunc F\nenter 0 0\nretv\nend\n");
    // The loop has no end of its own and stops at the first module refused. Modules m0 to m239
    // take the 240 windows, so m240 is the one named. The modules differ in name alone.
    for (std::size_t i = 0;; ++i)
        if (auto r = vm.link(fmt::format("m{}.vso", i), bytes); !r)
            return fmt::format("{} linked; {}", vm.modules.size(), r.error().to_string());
}

std::string recursion_without_a_step_limit() {
    Vm vm;
    FrontEnd fe;
    const auto mod = vm.link("rec.vso", assemble(".code\nfunc Again\nenter 0 0\ncnstp4 Again\ncallv\nretv\nend\n"));
    // Zero turns the step limit off. The function calls itself before it can reach its return, so
    // the limit on call depth is what has to end it.
    vm.step_limit = 0;
    const auto r = vm.call_export(fe, mod.value_or(0), name_hash("Again"), {});
    return r ? std::string("returned") : r.error().to_string();
}

// The first record maps to 20,000 ids and the last to 1, so a record's list runs on to the end of
// the table. If each record kept a list of its own, 20,000 records would need 20,000 x 20,001 / 2
// = 200,010,000 ids. This is how a small script could ask for far more memory than its size
// suggests.
std::string catalogue_of_many_records(const kro_assets::GameData& data, std::uint32_t records) {
    std::string src = "header 0x55\n.data\n_ResourceData:\n";
    for (std::uint32_t k = 0; k < records; ++k) src += fmt::format("resource {} Pk s{} 0\n", k + 1, k);
    src += "resources_end\nexport _ResourceData\n";
    const std::vector<std::vector<std::uint8_t>> scripts{assemble(src)};
    const kro_frontend::Catalogue c = kro_frontend::build_frontend_catalogue(data, scripts, nullptr, nullptr, {});
    const auto first_at = c.tables.remap.find({0x55, 1});
    const auto last_at = c.tables.remap.find({0x55, records});
    // Without the two mappings there is nothing to measure. The script is parsed again here only
    // to say why: a module that does not parse, a resource table that does not read, or else the
    // number of records that were mapped.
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

// A screen "A" of the given screen-list layer lines, each naming one of the
// given layer scripts; the flow starts at it.
struct OneScreen {
    Vm vm;
    FrontEnd fe;
    // Empty until the end of the constructor, because it is made from the machine and the module
    // indices, which exist only once the scripts are linked and their imports resolved.
    std::optional<Screens> screens;

    // A script is linked once however many lines name it; the lines then refer to it by file name.
    // `lines` goes between the braces as it is, so each of its lines has to end with a line break.
    OneScreen(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& scripts, const std::string& lines) {
        kro_testkit::FlowBuilder b;
        b.open_group("Front");
        b.node("A", "A");
        b.close_group();
        const std::string text = "A {\n layers {\n" + lines + " }\n}\nEOF\n";
        auto list = kro_formats::ScreenList::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (!list) std::fprintf(stderr, "screen list: %s\n", list.error().to_string().c_str());
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> objects;
        // Screens takes each script as its module index together with its bytes. A script that
        // does not link is told on standard error and passed on with index 0.
        for (const auto& [name, bytes] : scripts) {
            const auto m = vm.link(name, bytes);
            if (!m) std::fprintf(stderr, "link: %s\n", m.error().to_string().c_str());
            objects.emplace_back(m.value_or(0), bytes);
        }
        vm.resolve_imports(fe);
        screens.emplace(b.flow(), list ? std::move(*list) : kro_formats::ScreenList{}, vm, std::move(objects));
        screens->start(0);
    }
    // One update is one tick of the screen's scripts. The cases count 24 of them as a second.
    void tick(int n) {
        for (int k = 0; k < n; ++k) screens->update(fe, vm);
    }
    // The flow log mixes several kinds of entry. This picks out the texts of script errors and
    // keeps their order.
    std::vector<std::string> script_errors() const {
        std::vector<std::string> out;
        for (const FlowLogEntry& e : screens->log)
            if (const auto* x = std::get_if<flow_log::ScriptError>(&e)) out.push_back(x->text);
        return out;
    }
};

// The count comes first so that an outcome expected to start with "1 line:" does not match when
// the same error is told again on a later tick.
std::string lines_told(const std::vector<std::string>& lines) {
    return fmt::format("{} line{}: {}", lines.size(), lines.size() == 1 ? "" : "s", last_line(lines));
}

// Ten screen-list lines naming one layer whose tick handler loops, for a
// second of ticks: each tick's steps end at its budget, and the handler is
// told once.
std::string looping_tick_handlers() {
    const auto layer = assemble(fmt::format("header {:#x}\n.code\nfunc Tick\nenter 0 0\nagain:\ncnstp4 again\njumpv\nend\n"
                                            ".data\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 10 {}\nclose 0\n"
                                            "export _LayerData\n",
                                            name_hash("loop"), name_hash("Tick")));
    std::string lines;
    // "reload" gives each line a layer of its own, so ten handlers loop in the same tick although
    // there is one script.
    for (int k = 0; k < 10; ++k) lines += fmt::format("  {} l{} loop.vso reload\n", k, k);
    OneScreen s({{"loop.vso", layer}}, lines);
    s.tick(24);
    return lines_told(s.script_errors());
}

// A layer "NAME.vso" of one object whose tick handler runs `body` in a loop,
// with the object's handle as its argument.
std::vector<std::uint8_t> looping_layer(const std::string& name, const std::string& imports, const std::string& body,
                                        const std::string& data = "", const std::string& lit = "") {
    // The pieces are joined as they are, so `imports`, `body`, `data` and `lit` each have to end
    // with a line break when they are not empty. `data` stands ahead of the layer's own records,
    // and the .lit section is written only when there is something to put in it. In `body`, "addrf
    // 0" is the address of the handler's argument.
    return assemble(fmt::format("header {:#x}\n{}.code\nfunc Tick\nenter 0 32\nagain:\n{}cnstp4 again\njumpv\nend\n"
                                ".data\n{}_LayerData:\nobject NULL tail 1 0\nproperty OVNT 10 {}\nclose 0\n"
                                "export _LayerData\n{}",
                                name_hash(name), imports, body, data, name_hash("Tick"), lit.empty() ? "" : ".lit\n" + lit));
}

// Shows the errors in the order they were told, so an unexpected one ahead of or between the
// expected ones changes the outcome.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : " | ") + l;
    return out.empty() ? "<no line>" : out;
}

// A tick handler creating data store entries of 4,000 bytes under new ids,
// for two seconds of ticks: the script memory total ends it, told once.
std::string store_entries_across_ticks() {
    // The counter is a word in the module's data, not a local, so it keeps its value from one tick
    // to the next and no id comes twice. An entry is 1000 values of 4 bytes. The 64 MiB total has
    // room for 16,777 of them at the most, so the early ticks end at the step limit and a later
    // one at the memory limit, which is why two errors are expected.
    const auto layer = looping_layer("heap", "import DataStore_CreateEntry\n",
                                     "addrg counter\nindiri4\nargi\ncnsti4 2\nargi\ncnsti4 1000\nargi\ncnsti4 4\nargi\n"
                                     "cnstp4 @DataStore_CreateEntry\ncallv\n"
                                     "addrg counter\naddrg counter\nindiri4\ncnsti4 1\naddi\nasgni4\n",
                                     "counter:\nword 1\n");
    OneScreen s({{"heap.vso", layer}}, "  0 l0 heap.vso reload\n");
    s.tick(48);
    // Checked apart from the message: the error could be told at the right moment while more than
    // the total was held.
    const bool within = s.vm.memory.held() <= MAX_SCRIPT_BYTES;
    return fmt::format("{}{}", joined(s.script_errors()), within ? "" : " (past the total)");
}

// A tick handler filling one of the host's queues in a loop, for a second of ticks.
std::string queue_filled_in_a_loop(const std::string& native, const std::string& args, Queue queue) {
    // `args` pushes the arguments of one call. The text "god on" is put in the module for each
    // queue, though only the console command case passes its address.
    const auto layer = looping_layer("fill", fmt::format("import {}\n", native),
                                     fmt::format("{}cnstp4 @{}\ncallv\n", args, native), "", "cmd:\nstring \"god on\"\n");
    OneScreen s({{"fill.vso", layer}}, "  0 l0 fill.vso reload\n");
    s.tick(24);
    // The case itself takes nothing out between ticks, so the count shows what a queue keeps over
    // the whole run. At 256 accepted a tick, 24 ticks could leave up to 6,144 host commands; the
    // 512 expected shows a limit on the total besides the one on a tick. Wipe watchers are kept by
    // the layers, so they are summed over them.
    std::size_t held = 0;
    switch (queue) {
        case Queue::HostCommands: held = s.fe.host_commands.end() - s.fe.host_commands.begin(); break;
        case Queue::AudioEvents: held = s.fe.audio_events.size(); break;
        case Queue::CliCommands: held = s.fe.cli_commands.size(); break;
        case Queue::FlowRequests: held = s.fe.flow_requests.size(); break;
        case Queue::WipeWatchers:
            for (const ScreenLayer& l : s.fe.layers) held += l.wipe.watchers.size();
            break;
    }
    return fmt::format("{}; {} held", joined(s.script_errors()), held);
}

// Ten layers whose tick handlers loop, then one whose handler counts its
// ticks: each looping handler is cut at its share and named; the last runs
// every tick and is not named.
std::string handlers_after_looping_ones() {
    const auto loop = assemble(fmt::format("header {:#x}\n.code\nfunc Tick\nenter 0 0\nagain:\ncnstp4 again\njumpv\nend\n"
                                           ".data\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 10 {}\nclose 0\n"
                                           "export _LayerData\n",
                                           name_hash("loop"), name_hash("Tick")));
    // Assembled directly, not through assemble(), which returns the bytes alone: the labels are
    // needed below to find the counter.
    const auto counting = kro_testkit::assemble_vso(fmt::format(
        "header {:#x}\n.code\nfunc Tick\nenter 0 0\naddrg ticks\naddrg ticks\nindiri4\ncnsti4 1\naddi\nasgni4\nretv\nend\n"
        ".data\nticks:\nword 0\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 10 {}\nclose 0\nexport _LayerData\n",
        name_hash("count"), name_hash("Tick")));
    if (!counting) return counting.error();
    std::string lines;
    for (int k = 0; k < 10; ++k) lines += fmt::format("  {} l{} loop.vso reload\n", k, k);
    // The counting layer has the last slot, after ten handlers that each use up whatever steps
    // they are given. It can run on each tick only if one handler's share is kept from the others.
    lines += "  10 l10 count.vso reload\n";
    OneScreen s({{"loop.vso", loop}, {"count.vso", counting->bytes}}, lines);
    s.tick(26);  // two ticks to build the screen, then 24
    std::uint32_t ticks = 0;
    // The counter is read out of script memory at the start of the module's data plus the offset
    // of the label `ticks`. A failed read counts as 0 ticks and so does not match the 24 expected.
    for (const Module& m : s.vm.modules)
        if (m.name == "count.vso")
            ticks = s.vm.memory.read_u32(m.data_base + counting->labels.at("ticks").second).value_or(0);
    return fmt::format("{}; counted {} ticks", joined(s.script_errors()), ticks);
}

// A tick handler asking in a loop to leave by an exit the node does not have.
std::string exits_not_linked_in_a_loop() {
    // The call passes the handler's object, the exit id 0x1234 and 0. Node "A" is the flow's one
    // node and has no exits.
    const auto layer = looping_layer("exit", "import General_RequestExitToNode\n",
                                     "addrf 0\nindiri4\nargi\ncnsti4 0x1234\nargi\ncnsti4 0\nargi\n"
                                     "cnstp4 @General_RequestExitToNode\ncallv\n");
    OneScreen s({{"exit.vso", layer}}, "  0 l0 exit.vso reload\n");
    s.tick(72);
    // The same exit is asked for over 72 ticks, and one entry is expected in all. Its text is
    // shown only when it is alone; any other number appears as a bare count.
    std::vector<std::string> problems;
    for (const FlowLogEntry& e : s.screens->log)
        if (const auto* p = std::get_if<flow_log::FlowProblem>(&e)) problems.push_back(p->text);
    return fmt::format("{}; {} flow problem{}", joined(s.script_errors()), problems.size(),
                       problems.size() == 1 ? ": " + problems[0] : "s");
}

// Sixteen objects whose tick handlers call `native` with `args` in a loop
// (the handler's first argument is its object), beside `sprites` sprites, for a second of ticks; the language's
// string 100 is `units` code units long. Each call's work counts against the
// steps, so the tick ends in its time.
std::string costly_native_in_a_loop(const std::string& native, const std::string& args, int sprites,
                                    std::size_t units, bool puppets = false, const std::string& bound = "") {
    // The root is object 0 and the sixteen objects with handlers are 1 to 16, ahead of the
    // sprites. With 16,000 sprites the sprite ids run from 10 to 16,009, so a lookup of 0x7777
    // (30,583) matches none of them and cannot stop early on a hit.
    std::string records = "object NULL tail 1 0\n";
    for (int k = 0; k < 16; ++k)
        records += fmt::format("object NULL tail {} 0\nproperty OVNT 10 {}\nclose 0\n", 1000 + k, name_hash("Tick"));
    for (int k = 0; k < sprites; ++k)
        records += fmt::format("object SPRT 0 5 0 0 0 0 0 0 0 0 tail {} 0\nclose 1\n", 10 + k);
    // `bound` follows the native's name on the import line and has to bring its own leading space.
    // The 4,000-letter `name` is in .data because the puppet case writes to it.
    const auto layer = assemble(fmt::format("header {:#x}\nimport {}{}\n.code\nfunc Tick\nenter 0 32\nagain:\n"
                                            "{}cnstp4 @{}\ncallv\ncnstp4 again\njumpv\nend\n"
                                            ".data\nname:\nstring \"{}\"\n_LayerData:\n{}close 0\nword 0\nexport _LayerData\n",
                                            name_hash("costly"), native, bound, args, native, std::string(4000, 'c'),
                                            records));
    OneScreen s({{"costly.vso", layer}}, "  0 l0 costly.vso reload\n");
    kro_formats::SdxIndex sdx;
    kro_formats::StsTable table;
    table.table = 7;
    table.strings.push_back({0, std::vector<std::uint16_t>(units, 'a'), {}});
    sdx.entries.push_back({{100, 7, 0, 0}});
    s.fe.text_state.emplace(sdx, table);
    // These two ticks build the screen. The puppets can be added only after that, when objects 1
    // to 16 exist, and indexing the map is enough to make an entry for each.
    s.tick(2);
    if (puppets)
        for (std::size_t k = 1; k <= 16 && k < s.fe.objects.size(); ++k) s.fe.puppets[k];
    s.tick(24);
    return fmt::format("{}{}", joined(s.script_errors()),
                       puppets ? fmt::format("; {} clip names kept", s.fe.missing_clips.size()) : "");
}

// Measures every code unit as 8 wide and 10 high (font 3).
class FixedFont : public FontMetrics {
public:
    std::int32_t advance(std::uint16_t) const override { return 8; }
    std::int32_t kerning(std::uint16_t, std::uint16_t) const override { return 0; }
    std::int32_t line_height() const override { return 10; }
};
// A disc on which only text can be shown: no texture has a size, no model is found, and an id
// other than 3 has no font. font() hands out a pointer into this object, so the disc has to
// outlive the frames drawn with it.
class FontDisc : public DiscResources {
public:
    FixedFont font_;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef&) override { return std::nullopt; }
    const FontMetrics* font(std::uint32_t id) const override { return id == 3 ? &font_ : nullptr; }
    bool model(const Chooser&) override { return false; }
};

// `objects` text objects of one layer, each showing a pack's text of 65,520
// code units, drawn for a second of frames.
std::string long_texts_drawn(int objects) {
    std::string records = "object NULL tail 1 0\n";
    for (int k = 0; k < objects; ++k) records += fmt::format("object TEXT 0 3 0 0 tail {} 0\nclose 1\n", 10 + k);
    const auto layer = assemble(fmt::format("header {:#x}\n.data\n_LayerData:\n{}close 1\nword 0\nexport _LayerData\n",
                                            name_hash("texts"), records));
    OneScreen s({{"texts.vso", layer}}, "  0 l0 texts.vso reload\n");
    FontDisc disc;
    // Overrides are found by the hash of the layer's name and the object's id, so the ids from 10
    // up have to match those in the records above. With 1,000 objects this is 65,520,000 code
    // units, about 131 MB of text before any layout; laying all of it out each frame is the work
    // the limit has to prevent.
    for (int k = 0; k < objects; ++k)
        s.fe.text_overrides[{name_hash("texts"), static_cast<std::uint32_t>(10 + k)}] = std::u16string(65'520, u'A');
    s.tick(2);
    // The limit holds for one frame, so the fullest frame is kept and not the sum. One text of
    // 65,520 units is already past the 32,768 allowed, so even the first object cannot be laid out
    // whole.
    std::size_t most = 0;
    for (int frame = 0; frame < 24; ++frame) {
        s.tick(1);
        const ScreenFrame f = s.screens->frame(s.fe, s.vm, &disc);
        std::size_t units = 0;
        for (const FrameText& t : f.texts) units += t.count;
        most = std::max(most, units);
    }
    return fmt::format("{}; at most {} units a frame; cache {}", joined(s.script_errors()), most,
                       s.fe.text_cache_bytes() <= MAX_TEXT_CACHE_BYTES ? "within its bytes" : "past its bytes");
}

// A layer script "sprites.vso" of a root and `sprites` sprites.
std::vector<std::uint8_t> layer_of_sprites(int sprites) {
    // The root counts as an object too: 16,383 sprites make 16,384 objects, which just fills a
    // screen, and one more would be left out. The sprite ids start at 10.
    std::string records = "object NULL tail 1 0\n";
    for (int k = 0; k < sprites; ++k)
        records += fmt::format("object SPRT 0 5 0 0 0 0 0 0 0 0 tail {} 0\nclose 1\n", 10 + k);
    return assemble(fmt::format("header {:#x}\n.data\n_LayerData:\n{}close 1\nword 0\nexport _LayerData\n",
                                name_hash("sprites"), records));
}

// Screen "A" of `lines` screen-list lines, each naming that layer (shared
// or reloaded); a pack adds `added` objects to it.
std::string many_layers_of_many_objects(int sprites, int lines, bool reload, std::uint32_t added = 0) {
    // For 2,000 sprites on 300 reloaded lines, a layer has 2,001 objects. Eight of them take
    // 16,008 of the 16,384 places, the ninth gets the last 376 and loses 1,625, and the other 291
    // layers are left out. For 10,000 shared sprites, a second set of 10,001 objects would not fit
    // beside the first, so it is dropped whole and 10,001 remain.
    std::string list;
    for (int k = 0; k < lines; ++k) list += fmt::format("  {} l{} sprites.vso {}\n", k, k, reload ? "reload" : "noreload");
    OneScreen s({{"sprites.vso", layer_of_sprites(sprites)}}, list);
    // The objects are added before the first tick, so they count while the screen is being built:
    // 16,001 + 1,000 is 617 past the room. Their ids start at 100,000, clear of the 16,000
    // sprites.
    for (std::uint32_t k = 0; k < added; ++k) s.fe.added_objects[name_hash("sprites")].push_back({.id = 100'000 + k});
    s.tick(3);
    const auto errors = s.script_errors();
    return fmt::format("{}; {} objects{}", lines_told(errors), s.fe.objects.size(),
                       errors.size() > 1 ? " (first: " + errors.front() + ")" : "");
}

// A pack's layout that changes after the screen is built adds past its room.
std::string objects_added_on_relayout() {
    OneScreen s({{"sprites.vso", layer_of_sprites(16'000)}}, "  0 l0 sprites.vso reload\n");
    s.tick(3);
    // The screen already stands with 16,001 objects, so 383 of the 1,000 fit and 617 are left out.
    // Here the refusal comes from relayout() and is read from the front end's log, not from the
    // flow log.
    for (std::uint32_t k = 0; k < 1000; ++k) s.fe.added_objects[name_hash("sprites")].push_back({.id = 100'000 + k});
    s.fe.relayout();
    return fmt::format("{}; {} objects", last_line(s.fe.log_lines), s.fe.objects.size());
}

// 200 resource records sharing one choice list whose selector loops.
std::string records_of_a_looping_selector(const kro_assets::GameData& data) {
    std::string records;
    // A record is seven words, the last of them the address of the shared choice list _C. The 28
    // zero bytes that follow the records make one more record of zeros.
    for (int k = 0; k < 200; ++k) records += fmt::format("word {} _Pk _S 0 0 0 _C\n", k + 1);
    const auto bytes = assemble(fmt::format("header 0x55\n.code\nfunc Pick\nenter 0 0\nagain:\ncnstp4 again\njumpv\nend\n"
                                            ".data\n_ResourceData:\n{}zero 28\n"
                                            "_C:\nword {:#x}\nword _Pk _V0 0 0\nword _Pk _V1 0 0\n"
                                            ".lit\n_Pk:\nstring \"FE_Common_Misc\"\n_S:\nstring \"Own\"\n"
                                            "_V0:\nstring \"v0\"\n_V1:\nstring \"v1\"\nexport _ResourceData\n",
                                            records, name_hash("Pick")));
    Vm vm;
    FrontEnd fe;
    (void)vm.link("pick.vso", bytes);
    vm.resolve_imports(fe);
    const std::vector<std::vector<std::uint8_t>> scripts{bytes};
    // The machine and the front end are passed so that selectors can run. Pick ends only at a step
    // limit, so running it afresh for each record would cost that limit 200 times over. As it
    // never returns a choice, all 200 sets are expected with none chosen.
    const kro_frontend::Catalogue c = kro_frontend::build_frontend_catalogue(data, scripts, &vm, &fe, {});
    return fmt::format("{} variant sets, {} chosen", c.variant_sets.size(), c.tables.selection->size());
}

// A start handler printing a text of 4,000 bytes in a loop, six ticks running.
std::string printing_in_a_loop() {
    Vm vm;
    FrontEnd fe;
    const auto mod = vm.link("print.vso", assemble(fmt::format("import PLIX_Printf 0x6462FA0B\n.code\nfunc Print\nenter 0 4\nagain:\n"
                                                               "addrg text\nargp\ncnstp4 @PLIX_Printf\ncallv\n"
                                                               "cnstp4 again\njumpv\nend\n.lit\ntext:\nstring \"{}\"\n",
                                                               std::string(4000, 'a'))));
    vm.resolve_imports(fe);
    std::string error;
    for (int tick = 0; tick < 6; ++tick) {
        // There is no Screens object here to run ticks, so each round sets the step budget and
        // opens a new log tick by hand. Without that, the six calls would share the allowance of
        // one.
        vm.budget_left = TICK_STEP_BUDGET;
        fe.begin_log_tick();
        const auto r = vm.call_export(fe, mod.value_or(0), name_hash("Print"), {});
        error = r ? "returned" : r.error().to_string();
    }
    // At 4,000 bytes a line, the 17th line of a tick passes 64 KiB. Six ticks of 17 lines and one
    // line that tells of the dropping make the 103 expected, so the notice has to come once and
    // not once a tick. It is searched for because it stands among the printed lines.
    const auto told = std::find_if(fe.log_lines.begin(), fe.log_lines.end(), [](const std::string& l) { return l.starts_with("log:"); });
    return fmt::format("{}; {} lines; {}", error, fe.log_lines.size(), told == fe.log_lines.end() ? "<none told>" : *told);
}

// Lines of 70,000 bytes, one a tick, until the log's total is reached.
std::string log_past_its_total() {
    FrontEnd fe;
    // The 257 lines expected are 256 of 64 KiB, which make up 16 MiB, and the closing notice. A
    // line of 70,000 bytes therefore counts as the 65,536 a tick may write; taken whole, the total
    // would be reached after 240. The 300 ticks go well past that point.
    for (int tick = 0; tick < 300; ++tick) {
        fe.begin_log_tick();
        fe.log(std::string(70'000, 'x'));
    }
    return fmt::format("{} lines; {}", fe.log_lines.size(), last_line(fe.log_lines));
}

std::string modules_of_large_bss() {
    Vm vm;
    // The bss is 4 MiB a module, though the script itself is tiny. Sixteen would fill the 64 MiB
    // of script memory with bss alone, leaving nothing for the rest of a module, so m15 is refused
    // after 15.
    const auto bytes = assemble("bss 4194304\n.code\nfunc F\nenter 0 0\nretv\nend\n");
    // 230 stays below the 240 module windows, so running out of windows cannot be what ends the
    // loop.
    for (std::size_t i = 0; i < 230; ++i)
        if (auto r = vm.link(fmt::format("m{}.vso", i), bytes); !r)
            return fmt::format("{} linked; {}", vm.modules.size(), r.error().to_string());
    return "all linked";
}

// A text object whose string inserts itself, drawn 1,000 times.
std::string string_inserting_itself() {
    Screen s;
    const auto at = s.vm.memory.alloc(4);
    (void)s.vm.memory.write_u32(at.value_or(0), 100);
    // Entry 0x1234 holds one four-byte value, 100, which is the id of the very string that inserts
    // it. Formatting string 100 thus asks for string 100 again, without end unless the depth is
    // limited.
    s.fe.store_entries.push_back({0x1234, 2, at.value_or(0), 1, 4});
    kro_formats::SdxIndex sdx;
    kro_formats::StsTable table;
    table.table = 7;
    table.strings.push_back({0, {'a', 'b'}, {{0, 1, 0x1234, 0xA9CD9885}}});
    sdx.entries.push_back({{100, 7, STRING_FORMATTED, 0}});
    s.fe.text_state.emplace(sdx, table);
    LayerObject text;
    text.kind = 3;
    text.id = 5;
    text.layer = s.layer;
    text.set_property(188, 100);  // the string list
    s.fe.objects.push_back(text);
    // The object is added by hand, so it has to be entered twice: in the front end's list, and by
    // its index there in the layer's own list, which is how the layer finds it.
    s.fe.layers[s.layer].objects.push_back(s.fe.objects.size() - 1);
    // Each of the 1,000 rounds meets the same error, and the log is expected to hold it once.
    for (int frame = 0; frame < 1000; ++frame) s.fe.format_layer_texts(s.vm, s.layer);
    return lines_told(s.fe.log_lines);
}

// What `run` writes to standard error (the death test's own capture stays in place around it).
std::string printed_by(const std::function<void()>& run) {
    // Flushed before the switch so that earlier output does not land in the file, and again after
    // `run` so that its output does not miss it. Descriptor 2 itself is redirected, and the saved
    // copy puts back whatever it pointed to before. Without a temporary file `run` is not called
    // at all, and the text returned says so.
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
    // The duplicated descriptor shares its position with the file, so after the writes that
    // position is at the end and has to go back to the start for reading.
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) out.push_back(static_cast<char>(c));
    std::fclose(file);
    return out;
}

// Eight pictures of a screen, room for three, drawn for 100 frames: the five
// that do not fit are left out once, not decoded again every frame.
std::string pictures_past_the_cache(const kro_assets::GameData& data, const fs::path& folder) {
    kro_frontend::Disc disc(data, {}, std::nullopt);
    const auto name = [&](int k) { return (folder / fmt::format("p{}.png", k)).string(); };
    (void)kro_frontend::disc_load(disc, {disc.intern_image(name(0)), kro_frontend::TAG_RTMR, 0});
    disc.finish_cuts();
    // One picture is loaded first and measured, so the budget follows what a picture really takes.
    // Half a picture on top leaves slack for three while a fourth still does not fit.
    const std::uint64_t one = disc.decoded_bytes();  // with its smaller levels
    disc.set_picture_budget(3 * one + one / 2);
    std::size_t drawn = 0;
    const std::string printed = printed_by([&] {
        for (int frame = 0; frame < 100; ++frame) {
            for (int k = 0; k < 8; ++k)
                if (kro_frontend::disc_load(disc, {disc.intern_image(name(k)), kro_frontend::TAG_RTMR, 0})) ++drawn;
            // In the first frame only picture 0 is ready, from the load above; the decodes of 1
            // and 2 are done at its end. The other 99 frames draw three each, so 1 + 99 x 3 = 298.
            // Each of the five pictures that do not fit gives one line.
            disc.finish_cuts();  // a frame's decodes are done by the next
        }
    });
    const auto told = std::count(printed.begin(), printed.end(), '\n');
    return fmt::format("{} drawn, {} lines, {} pictures kept", drawn, told, disc.decoded_bytes() / one);
}

// The folder's crops.ron holds two crops. "big" has too many corners and has to be left out with
// one printed line, while "small" has to survive beside it. The line's own ending is taken off so
// that the size of the cut can follow it in the outcome.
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

// A pack layout of 10,000 added pictures over 2,000 PNG files, read and applied.
std::string many_added_pictures(const kro_assets::GameData& data, const fs::path& screens) {
    // The layout names 2,000 files for 10,000 pictures, so each file is used by five of them.
    // load() reads the layout and apply() hands its pictures to the front end, where they are
    // counted over the layers they were listed for.
    kro_frontend::Layouts layouts = kro_frontend::Layouts::load(screens, {});
    FrontEnd fe;
    kro_frontend::Disc disc(data, {}, std::nullopt);
    layouts.apply(fe, disc);
    std::size_t added = 0;
    for (const auto& [hash, list] : fe.added_objects) added += list.size();
    return fmt::format("{} added", added);
}

// `run` is called in the death test's child process, so nothing it changes reaches the next case,
// and a crash or an exceeded limit ends that child alone.
struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;  // the outcome, or its start
    std::uint32_t cpu_seconds;  // a few times the case's normal cost
};

// 1 when the case ended as expected, else 0 (and what it gave on standard error).
int check(const Case& c) {
    const std::string got = c.run();
    // Searching backwards from position 0 can match only there, so this asks whether the outcome
    // starts with the expected text. What follows is left open, as with the length after
    // "formatted text cut at ".
    if (got.rfind(c.expected, 0) == 0) return 0;
    std::fprintf(stderr, "%s: %s\n  expected: %s\n", c.what, got.c_str(), c.expected.c_str());
    return 1;
}

// Sanitized builds run several times slower.
constexpr std::uint32_t SLOWDOWN = kro_testkit::ADDRESS_SANITIZER ? 5 : 1;

class HostileInputs : public kro_frontend::testing::TempFolder {};

TEST_F(HostileInputs, EachEndsWithItsOneLineInBoundedWorkAndMemory) {
    // Files are written here, so that only the front end's work runs under the limits.
    const kro_assets::GameData data = open();
    std::string corners;
    for (int k = 0; k < 200'000; ++k) corners += fmt::format("({}, {}), ", k % 1000, (k * 7) % 1000);
    std::string zigzag;
    // These are 1,024 corners, exactly as many as a crop may have. x grows by one at each corner
    // while y swings between 0 and 1024, so nearly all the edges cross each row of the picture,
    // which makes it a costly shape to cut for its number of corners.
    for (int k = 0; k < 512; ++k) zigzag += fmt::format("({}, {}), ({}, {}), ", 2 * k, 0, 2 * k + 1, 1024);
    // The game data was opened while the folder was still empty, so the files written from here on
    // are reached through the full paths that the cases pass.
    const fs::path crops_folder = root_ / "screens";
    const std::string crops_text = fmt::format(
        "{{\"big\": (texture: \"t.fsh\", points: [{}]), \"small\": (texture: \"t.fsh\", points: [{}])}}", corners,
        zigzag);
    write("screens/crops.ron", std::vector<std::uint8_t>(crops_text.begin(), crops_text.end()));
    const std::string crops_path = (crops_folder / "crops.ron").string();
    for (int k = 0; k < 8; ++k) write(fmt::format("pictures/p{}.png", k), png(512, 512));
    {
        const auto small = png(2, 2);
        for (int k = 0; k < 2000; ++k) write(fmt::format("many/screens/images/p{}.png", k), small);
        std::string adds;
        // The layout says "P0.PNG" where the file is "p0.png", so the names agree only when case
        // is ignored. k % 2000 comes round five times over the 10,000 pictures.
        for (int k = 0; k < 10'000; ++k)
            adds += fmt::format("(name: \"a{}\", image: \"P{}.PNG\", pos: ({}, 0), size: (2, 2)), ", k, k % 2000, k % 500);
        const std::string layout = fmt::format("(layer: \"menu\", adds: [{}])", adds);
        write("many/screens/menu.ron", std::vector<std::uint8_t>(layout.begin(), layout.end()));
    }

    // The lambdas hold `data` and the folders by reference, so the cases have to run inside this
    // test. The expected texts spell out the limits of the front end, such as 1024 events, 256
    // levels or 16384 objects; when a limit changes, the numbers worked out from it change here
    // too. Object ids appear in hex.
    const std::vector<Case> cases = {
        {"a script creating data store entries in a loop", allocating_loop,
         "step limit reached; over 200000 entries", 2},
        {"a focus handler that queues focus again", focus_requeues_itself,
         "input: 1024 events delivered in one tick; 1 more dropped", 1},
        {"two added pictures naming each other as parent", added_objects_naming_each_other,
         "screen.vso: added object 0x5a is not put under object 0x5b: that object lies beneath it", 1},
        // Each 256th link is refused (that object becomes a root) and the chain starts again beneath it.
        {"a chain of 10,000 added objects, drawn", [] { return chain_of_added_objects(10'000, true); },
         "screen.vso: added object 0x162 is not put under object 0x161: objects nest at most 256 deep (and 38 more)", 1},
        {"a chain of 60,000 added objects (near the table's room), applied twice",
         [] { return chain_of_added_objects(60'000, false); },
         "screen.vso: added object 0x162 is not put under object 0x161: objects nest at most 256 deep (and 233 more)", 1},
        {"nine strings of 8 nested inserts each", [] { return nested_string_inserts(8); },
         "string table 0x7, entry 0: formatted text cut at ", 1},
        {"nine strings of 16 nested inserts each", [] { return nested_string_inserts(16); },
         "string table 0x7, entry 0: formatted text cut at ", 1},
        {"more modules than the address space has windows", modules_past_their_windows,
         "240 linked; bad .vso: m240.vso: module 240 is past the 240 module windows", 1},
        {"a recursion without a step limit", recursion_without_a_step_limit, "calls nested too deeply", 1},
        {"a resource table of 20,000 records", [&] { return catalogue_of_many_records(data, 20'000); },
         "20000 ids from the first, 1 from the last, first id 1", 1},
        {"a crop of 200,000 corners beside one of 1,024", [&] { return crop_of_many_corners(crops_folder); },
         fmt::format("{}: crop big: 200000 corners, more than 1024; left out; cut 1024x1024", crops_path), 1},
        {"ten layers whose tick handlers loop, for a second", looping_tick_handlers,
         "1 line: loop.vso: process: step limit reached", 2},
        // The ninth layer is cut where the screen is full.
        {"a layer of 2,000 sprites on 300 screen-list lines", [] { return many_layers_of_many_objects(2000, 300, true); },
         "1 line: A: 1625 of the 2001 objects of sprites.vso and 291 of its 300 layers left out: a screen holds at "
         "most 64 layers and 16384 objects; 16384 objects", 1},
        {"a layer of 100,000 sprites, alone", [] { return many_layers_of_many_objects(100'000, 1, true); },
         "1 line: A: 83617 of the 100001 objects of sprites.vso left out: a screen holds at most 64 layers and "
         "16384 objects; 16384 objects", 2},
        {"a layer of 16,383 sprites, alone", [] { return many_layers_of_many_objects(16'383, 1, true); },
         "0 lines: <no line>; 16384 objects", 1},
        {"a layer of 16,000 sprites and 1,000 added objects", [] { return many_layers_of_many_objects(16'000, 1, true, 1000); },
         "1 line: A: 617 of the 17001 objects of sprites.vso left out: a screen holds at most 64 layers and "
         "16384 objects; 16384 objects", 1},
        {"1,000 objects added to a layer of 16,000 sprites later", objects_added_on_relayout,
         "sprites.vso: 617 added objects left out: the layer holds at most 16384 objects; 16384 objects", 1},
        // A shared layer is taken whole or not at all.
        {"a layer of 10,000 sprites, shared by two lines", [] { return many_layers_of_many_objects(10'000, 3, false); },
         "1 line: A: the 10001 objects of sprites.vso and 1 of its 3 layers left out: a screen holds at most 64 "
         "layers and 16384 objects; 10001 objects", 1},
        {"200 resource records sharing a looping selector", [&] { return records_of_a_looping_selector(data); },
         "200 variant sets, 0 chosen", 1},
        {"a handler printing 4,000 bytes in a loop, six ticks", printing_in_a_loop,
         "step limit reached; 103 lines; log: 64 KiB written in one tick; the rest of such ticks dropped", 1},
        {"a line of 70,000 bytes a tick for 300 ticks", log_past_its_total,
         "257 lines; log: 16 MiB written; later lines dropped", 1},
        {"230 modules of 4 MiB of bss each", modules_of_large_bss,
         "15 linked; bad .vso: m15.vso: ", 1},
        {"eight pictures of 512 x 512 where three fit, drawn 100 times",
         [&] { return pictures_past_the_cache(data, root_ / "pictures"); },
         "298 drawn, 5 lines, 3 pictures kept", 1},
        {"a string that inserts itself, drawn 1,000 times", string_inserting_itself,
         "1 line: screen.vso: text object 0x5: strings nested too deep", 1},
        {"a tick handler creating data store entries under new ids, two seconds", store_entries_across_ticks,
         "heap.vso: process: step limit reached | heap.vso: process: native: DataStore_CreateEntry: script memory "
         "full: the modules and the blocks they allocate hold at most 64 MiB", 4},
        {"a tick handler running console commands in a loop",
         [] { return queue_filled_in_a_loop("General_ExecuteCLICommand", "addrg cmd\nargp\n", Queue::CliCommands); },
         "fill.vso: process: step limit reached | console commands: more than 256 queued in one tick; the rest "
         "dropped; 256 held", 2},
        {"a tick handler asking the host for a loading screen in a loop",
         [] { return queue_filled_in_a_loop("General_LoadScreen", "cnsti4 0\nargi\n", Queue::HostCommands); },
         "fill.vso: process: step limit reached | host commands: more than 256 queued in one tick; the rest "
         "dropped; 512 held", 2},
        {"a tick handler sending audio events in a loop",
         [] { return queue_filled_in_a_loop("General_SendAudioEvent", "cnsti4 7\nargi\n", Queue::AudioEvents); },
         "fill.vso: process: step limit reached | audio events: more than 256 queued in one tick; the rest "
         "dropped; 512 held", 2},
        {"a tick handler adding wipe watchers in a loop",
         [] {
             // The handler's own object is the first argument, so all the watchers go to the one
             // layer. Its room of 64 is reached before the 256 a tick may take, and 64 is what
             // remains.
             return queue_filled_in_a_loop("LayerObj_AddWipeWatcher",
                                           "addrf 0\nindiri4\nargi\ncnsti4 5\nargi\ncnsti4 0\nargi\ncnsti4 1\nargi\n",
                                           Queue::WipeWatchers);
         },
         "fill.vso: process: step limit reached | wipe watchers: a layer holds at most 64 and takes at most 256 a "
         "tick; the rest dropped; 64 held", 2},
        {"a tick handler asking to leave by an exit the node lacks, in a loop", exits_not_linked_in_a_loop,
         "exit.vso: process: step limit reached | screen flow requests: more than 256 queued in one tick; the rest "
         "dropped; 1 flow problem: 00001234 is not linked to the current node", 3},
        {"ten looping tick handlers before one that counts", handlers_after_looping_ones,
         "loop.vso: process: step limit reached; counted 24 ticks", 4},
        {"a layout of 10,000 added pictures over 2,000 files", [&] { return many_added_pictures(data, root_ / "many" / "screens"); },
         "10000 added", 2},
        {"sixteen tick handlers looking up a missing object id in a loop beside 16,000 sprites",
         [] { return costly_native_in_a_loop("LayerObj_GetObject", "addrf 0\nindiri4\nargi\ncnsti4 0x7777\nargi\n", 16'000, 1); },
         "costly.vso: process: step limit reached", 3},
        {"sixteen tick handlers setting a text of 60,000 code units in a loop",
         [] { return costly_native_in_a_loop("LayerObj_Text_SetStringID", "addrf 0\nindiri4\nargi\ncnsti4 100\nargi\n", 0, 60'000); },
         "costly.vso: process: step limit reached", 3},
        {"sixteen puppets asked in a loop for clips of new 4,000-byte names",
         [] {
             // The first two lines add one to the first four bytes of the name, so each call asks
             // for a clip not seen before. Remembering all of them would take 4,000 bytes a call;
             // the 256 expected come to about 1 MB.
             return costly_native_in_a_loop("LayerObj_Puppet_PlayAnim",
                                            "addrg name\naddrg name\nindiri4\ncnsti4 1\naddi\nasgni4\n"
                                            "addrf 0\nindiri4\nargi\naddrg name\nargp\ncnsti4 0\nargi\n",
                                            0, 1, true);
         },
         "costly.vso: process: step limit reached; 256 clip names kept", 3},
        {"sixteen tick handlers taking the checksum of a 4,000-byte text in a loop",
         [] { return costly_native_in_a_loop("PLIX_CalcCRCFromCHAR", "addrg name\nargp\n", 0, 1, false, " 0xBF82FA90");
         },
         "costly.vso: process: step limit reached", 3},
        {"1,000 text objects of 65,520 code units each, a second of frames", [] { return long_texts_drawn(1000); },
         "texts: more than 32768 code units laid out in one frame or tick; the rest are not drawn; at most 32768 units a "
         "frame; cache within its bytes", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case allowed 2 seconds gets 10 under the address sanitizer. Exit code 0 is what
        // check() returns for a match; a child stopped by a signal or by its limits does not exit
        // that way. The empty pattern accepts whatever was printed. As this is EXPECT and not
        // ASSERT, the cases after one that fails still run.
        EXPECT_EXIT(kro_testkit::run_limited({.address_space = 768u << 20, .cpu_seconds = c.cpu_seconds * SLOWDOWN},
                                             [&] { return check(c); }),
                    ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(HostileInputs, AScriptThatDoesNotLinkIsNamedOnce) {
    for (const auto& [path, bytes] : kro_testkit::synthetic_front_end()) write(path, bytes);
    // The rest of the front end is whole, so this script is the one thing that can stop the
    // session from opening. It is written before open(), which takes the folder with the file
    // already in it.
    write("frontend/many/m96.vso", {'n', 'o', 't', ' ', 'a', ' ', 'v', 's', 'o'});
    const kro_assets::GameData data = open();
    const auto s = kro_frontend::open_session(data, {}, std::nullopt, std::nullopt);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().starts_with("bad .vso: frontend/many/m96.vso: ")) << s.error();
    // The first and the last place where the name occurs are the same, so it occurs once: a caller
    // that put the path in front of an error already naming it would be noticed. The reason after
    // the path is not checked.
    EXPECT_EQ(s.error().find("m96.vso"), s.error().rfind("m96.vso")) << s.error();
}

TEST_F(HostileInputs, AnEmptyScreenFlowIsNamedInTheError) {
    for (const auto& [path, bytes] : kro_testkit::synthetic_front_end()) write(path, bytes);
    // Opening the file for writing empties it, so whatever the synthetic front end put at this
    // path is gone and a file of 0 bytes is left.
    write("frontend/ScrnLst/game.flo", {});
    const kro_assets::GameData data = open();
    const auto s = kro_frontend::open_session(data, {}, std::nullopt, std::nullopt);
    ASSERT_FALSE(s.has_value());
    // The first read of the flow asks for four bytes at offset 0 and finds none. The path in front
    // is what tells a pack's owner which file to look at.
    EXPECT_EQ(s.error(), "frontend/ScrnLst/game.flo: read of 4 bytes at 0x0");
}

}  // namespace
