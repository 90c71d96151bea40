// The screen flow runner over a small synthetic front end.

#include <algorithm>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/screens.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/vso_asm.hpp"

using namespace kro_plix;
using kro_formats::name_hash;
namespace fl = kro_plix::flow_log;

namespace {

// A layer of one object whose start, destruct and transition handlers log
// "{name} {event}".
std::vector<std::uint8_t> logging_layer(const std::string& name) {
    const char* events[][2] = {{"1", "start"}, {"2", "destruct"}, {"7", "pre"}, {"8", "post"}};
    std::string code, lit, props;
    for (const auto& [slot, event] : events) {
        code += fmt::format("func {0}\nenter 0 4\naddrg fmt_{0}\nargp\ncnstp4 @PLIX_Printf\ncallv\nretv\nend\n", event);
        lit += fmt::format("fmt_{}:\nstring \"{} {}\"\n", event, name, event);
        props += fmt::format("property OVNT {} {}\n", slot, name_hash(event));
    }
    auto a = kro_testkit::assemble_vso(fmt::format("header {:#x}\nimport PLIX_Printf 0x6462FA0B\n.code\n{}.data\n"
                                                   "_LayerData:\nobject NULL tail 1 0\n{}close 0\n"
                                                   "export _LayerData\n.lit\n{}",
                                                   name_hash(name), code, props, lit));
    EXPECT_TRUE(a.has_value()) << a.error();
    return a ? a->bytes : std::vector<std::uint8_t>{};
}

// Nodes A (0), B (1) and C (2, no screen); links A -> B, A -> C, B -> A.
// Screens A and B share "shared" and each has a layer of its own.
struct Flow {
    Vm vm;
    FrontEnd fe;
    std::optional<Screens> screens;

    explicit Flow(std::string extra_screens = "") {
        kro_testkit::FlowBuilder b;
        b.open_group("Front");
        b.node("A", "A");
        b.link_node(1);
        b.link_node(2);
        b.node("B", "B");
        b.link_node(0);
        b.node("C", "C");
        b.close_group();
        const std::string list = "A {\n loadsets { one two }\n layers {\n  0 bg shared.vso noreload\n"
                                 "  1 own a_only.vso reload\n }\n}\n"
                                 "B {\n loadsets { two @dSets }\n layers {\n  0 bg shared.vso noreload\n"
                                 "  1 own b_only.vso reload\n }\n}\n" +
                                 extra_screens + "EOF\n";
        auto screen_list = kro_formats::ScreenList::parse(
            std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
        EXPECT_TRUE(screen_list.has_value());
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> objects;
        for (const char* name : {"shared", "a_only", "b_only"}) {
            auto bytes = logging_layer(name);
            const auto m = vm.link(fmt::format("{}.vso", name), bytes);
            EXPECT_TRUE(m.has_value());
            objects.emplace_back(m.value_or(0), std::move(bytes));
        }
        objects.emplace_back(7, logging_layer("a_only"));  // no such module: left out
        vm.resolve_imports(fe);
        screens.emplace(b.flow(), std::move(*screen_list), vm, std::move(objects));
        screens->start(0);
    }
    void tick(int n = 1) {
        for (int k = 0; k < n; ++k) screens->update(fe, vm);
    }
    std::vector<std::string> lines() { return std::exchange(fe.log_lines, {}); }
    // The layer index of a loaded script by its module name.
    std::size_t layer(const std::string& name) const {
        for (std::size_t l = 0; l < fe.layers.size(); ++l)
            if (fe.layers[l].name == name + ".vso" && fe.layers[l].active) return l;
        return SIZE_MAX;
    }
    std::vector<std::uint8_t> states_of(const char* screen) const {
        std::vector<std::uint8_t> out;
        for (const FlowLogEntry& e : screens->log)
            if (const auto* s = std::get_if<fl::ScreenState>(&e); s && s->hash == name_hash(screen))
                out.push_back(s->state);
        return out;
    }
    std::vector<std::string> problems() const {
        std::vector<std::string> out;
        for (const FlowLogEntry& e : screens->log) {
            if (const auto* p = std::get_if<fl::FlowProblem>(&e)) out.push_back(p->text);
            if (const auto* p = std::get_if<fl::ScriptError>(&e)) out.push_back(p->text);
        }
        return out;
    }
    void request(std::uint8_t kind, std::uint32_t value, std::uint8_t no_wait, const std::string& from) {
        fe.flow_requests.push_back({kind, no_wait, value, layer(from)});
    }
};

}  // namespace

TEST(Screens, BootLoadsThenConstructsAndEnters) {
    Flow f;
    f.tick();
    EXPECT_EQ(f.states_of("A"), (std::vector<std::uint8_t>{1}));
    ASSERT_EQ(f.screens->log.size(), 2u);
    EXPECT_EQ(f.screens->log[1], FlowLogEntry(fl::LoadSets{{name_hash("one"), name_hash("two")}, {}}));
    EXPECT_TRUE(f.fe.layers.empty());
    f.tick();
    EXPECT_EQ(f.states_of("A"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(f.screens->log.back(), FlowLogEntry(fl::Entered{0}));
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"shared start", "a_only start"}));
    ASSERT_EQ(f.fe.layers.size(), 2u);
    EXPECT_EQ(f.fe.layers[0].owning_screen, std::optional<std::size_t>{0});
    EXPECT_EQ(f.screens->current, std::optional<std::size_t>{0});
    EXPECT_FALSE(f.screens->entering);
    EXPECT_TRUE(f.problems().empty());
}

TEST(Screens, NoWaitExitRunsTheWholeTransitionAndKeepsTheSharedLayer) {
    Flow f;
    f.tick(2);
    f.lines();
    const std::size_t shared = f.layer("shared");
    f.request(FlowRequest::RequestExit, 0, 1, "a_only");
    f.tick();
    EXPECT_EQ(f.states_of("A"), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // The shared layer is still the leaving screen's own until the next one is built.
    EXPECT_EQ(f.lines(),
              (std::vector<std::string>{"shared destruct", "a_only destruct", "shared pre", "a_only pre"}));
    EXPECT_EQ(f.fe.layer_input_block[f.layer("a_only")], 1);
    f.tick();
    EXPECT_EQ(f.states_of("A"), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.fe.layers[shared].users, 2u);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"a_only post"}));  // shared by both now: skipped
    f.tick();
    EXPECT_EQ(f.states_of("A"), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(f.states_of("B"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"b_only start"}));
    EXPECT_EQ(f.fe.layers[shared].users, 1u);
    EXPECT_TRUE(f.fe.layers[shared].active);
    EXPECT_FALSE(f.fe.layers[1].active);  // a_only
    EXPECT_EQ(f.fe.layers.size(), 3u);   // shared was not loaded again
    EXPECT_FALSE(f.screens->instances[0].has_value());
    EXPECT_TRUE(f.screens->switching);
    f.tick();
    EXPECT_EQ(f.screens->log.back(), FlowLogEntry(fl::Entered{1}));
    EXPECT_FALSE(f.screens->switching);
    EXPECT_EQ(f.screens->current_node, 1u);
    // B asks for "two" and the unreadable global dSets (0); "one" is dropped.
    bool found = false;
    for (const FlowLogEntry& e : f.screens->log)
        if (e == FlowLogEntry(fl::LoadSets{{0}, {name_hash("one")}})) found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(f.screens->load_sets, (std::vector<std::uint32_t>{name_hash("two"), 0}));
    EXPECT_TRUE(f.problems().empty());
}

TEST(Screens, WaitingScreensMoveOnlyOnTheirScriptsRequests) {
    Flow f;
    f.tick(2);
    f.request(FlowRequest::RequestExit, 0, 0, "a_only");
    f.request(FlowRequest::RequestExit, 1, 0, "a_only");  // the screen is Leaving: ignored
    f.tick(3);
    EXPECT_EQ(f.states_of("A"), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(f.screens->to, std::optional<std::uint32_t>{1});
    f.request(FlowRequest::PreTransitionDone, 0, 0, "a_only");
    f.tick();
    EXPECT_EQ(f.states_of("A"), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    f.tick(2);
    EXPECT_EQ(f.states_of("A").back(), 6);
    f.request(FlowRequest::ReadyToExit, 0, 0, "a_only");
    f.tick();
    EXPECT_EQ(f.states_of("A").back(), 7);
    EXPECT_EQ(f.states_of("B").back(), 3);
}

TEST(Screens, BadTargetsAreLoggedAndChangeNothing) {
    Flow f;
    f.tick(2);
    f.request(FlowRequest::RequestExitToNode, 0x1234, 0, "a_only");
    f.request(FlowRequest::RequestExit, 5, 0, "a_only");
    f.request(FlowRequest::RequestJumpToNode, 0xBEEF, 0, "a_only");
    f.tick();
    EXPECT_EQ(f.problems(), (std::vector<std::string>{"00001234 is not linked to the current node",
                                                      "Exit(5) from node 0 leads nowhere",
                                                      "Node(48879) from node 0 leads nowhere"}));
    EXPECT_EQ(f.states_of("A").back(), 3);

    // The node that shows the current screen: from and to are set, nothing starts.
    f.request(FlowRequest::RequestJumpToNode, name_hash("A"), 0, "a_only");
    f.tick();
    EXPECT_EQ(f.screens->from, std::optional<std::uint32_t>{0});
    EXPECT_EQ(f.screens->to, std::optional<std::uint32_t>{0});
    EXPECT_EQ(f.states_of("A").back(), 3);
}

TEST(Screens, TargetWithoutAScreenIsRefusedInsteadOfStrandingTheScreen) {
    Flow f;
    f.tick(2);
    f.fe.layer_input_block.assign(f.fe.layer_input_block.size(), 1);  // as the exit native leaves it
    f.request(FlowRequest::RequestExitToNode, name_hash("C"), 1, "a_only");
    f.tick(3);
    EXPECT_EQ(f.problems(), (std::vector<std::string>{fmt::format("no screen for node C ({:08x})", name_hash("C"))}));
    // The current screen stays Active, takes input again and can still leave.
    EXPECT_EQ(f.states_of("A").back(), 3);
    EXPECT_FALSE(f.screens->to.has_value());
    EXPECT_EQ(f.fe.layer_input_block, (std::vector<std::uint8_t>{0, 0}));
    f.request(FlowRequest::RequestExit, 0, 1, "a_only");
    f.tick(4);
    EXPECT_EQ(f.screens->log.back(), FlowLogEntry(fl::Entered{1}));
}

TEST(Screens, RequestsWhileSwitchingWaitForTheSwitch) {
    Flow f;
    f.tick(2);
    f.request(FlowRequest::RequestExit, 0, 1, "a_only");
    f.tick(3);
    ASSERT_TRUE(f.screens->switching);
    // B is Active but the switch is not finished: both requests are deferred
    // and only the last is begun, once B is entered.
    f.request(FlowRequest::RequestJumpToNode, name_hash("C"), 0, "b_only");
    f.request(FlowRequest::RequestExit, 0, 1, "b_only");
    f.tick();
    EXPECT_FALSE(f.screens->pending.has_value());
    const auto& l = f.screens->log;
    const auto entered = std::find(l.begin(), l.end(), FlowLogEntry(fl::Entered{1}));
    ASSERT_NE(entered, l.end());
    EXPECT_EQ(*(entered + 1), FlowLogEntry(fl::Followed{1, 0}));
    EXPECT_EQ(f.states_of("B").back(), 4);
    EXPECT_TRUE(f.problems().empty());
}

TEST(Screens, MissingScriptsAndFailingHandlersAreLogged) {
    Flow f("D {\n layers {\n  0 x missing.vso reload\n }\n}\n");
    f.tick(2);
    f.fe.objects[0].event_handlers[10] = 0xBAD;  // the shared layer's tick handler
    f.tick();
    EXPECT_EQ(f.problems(), (std::vector<std::string>{"shared.vso: process: no function with hash 0x00000bad"}));
    // A screen whose script is not linked.
    Flow g("D {\n layers {\n  0 x missing.vso reload\n }\n}\n");
    g.screens->flow.nodes[0].hash = name_hash("D");
    g.tick(2);
    EXPECT_EQ(g.problems(), (std::vector<std::string>{"D: no script missing.vso"}));
}

TEST(Screens, RequestNativesQueueForTheScreenFlow) {
    Flow f;
    f.tick(2);
    const std::uint32_t h = object_handle(1);  // the a_only object
    auto call = [&](const char* name, std::vector<std::uint32_t> args) {
        ASSERT_TRUE(f.fe.call_native(f.vm, name_hash(name), args, 0).has_value());
    };
    call("General_RequestExit", {h, 3, 0x101});
    call("General_RequestExitToNode", {h, 0x77, 1});
    call("General_RequestJumpToNode", {h, 0x78, 0});
    call("General_PreTransitionDone", {h});
    call("General_ReadyToExit", {h});
    call("General_RequestExit", {0x1234});
    const std::size_t l = f.layer("a_only");
    EXPECT_EQ(f.fe.flow_requests, (std::vector<FlowRequest>{{0, 1, 3, l}, {1, 1, 0x77, l}, {2, 0, 0x78, l}, {3, 0, 0, l},
                                                           {4, 0, 0, l}}));
    EXPECT_EQ(f.fe.layer_input_block[l], 1);
}

TEST(Screens, UpdateStepsTheMemoryCard) {
    // A screen whose start handler switches the cards on, registers its
    // state callback and asks for a card check (operation 1).
    const std::string src = fmt::format(
        "header {:#x}\nimport PLIX_Printf 0x6462FA0B\nimport Memcard_EnableMemoryCards\n"
        "import Memcard_RegisterStateCB\nimport Memcard_ChangeState\n.code\n"
        "func start\nenter 0 8\ncnsti4 1\nargi\ncnstp4 @Memcard_EnableMemoryCards\ncallv\n"
        "addrf 0\nindiri4\nargi\ncnsti4 {:#x}\nargi\ncnstp4 @Memcard_RegisterStateCB\ncallv\n"
        "cnsti4 1\nargi\ncnstp4 @Memcard_ChangeState\ncallv\nretv\nend\n"
        "func Done\nenter 0 12\naddrg fmt\nargp\naddrf 4\nindiri4\nargi\naddrf 8\nindiri4\nargi\n"
        "cnstp4 @PLIX_Printf\ncallv\nretv\nend\n"
        ".data\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 1 {:#x}\nclose 0\nexport _LayerData\n"
        ".lit\nfmt:\nstring \"card %d %d\"\n",
        name_hash("card"), name_hash("Done"), name_hash("start"));
    auto a = kro_testkit::assemble_vso(src);
    ASSERT_TRUE(a.has_value()) << a.error();
    Vm vm;
    FrontEnd fe;
    const auto m = vm.link("card.vso", a->bytes);
    ASSERT_TRUE(m.has_value());
    vm.resolve_imports(fe);
    kro_testkit::FlowBuilder b;
    b.open_group("Front");
    b.node("M", "M");
    b.close_group();
    const std::string list = "M {\n layers {\n  0 card card.vso reload\n }\n}\nEOF\n";
    auto screen_list =
        kro_formats::ScreenList::parse(std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
    ASSERT_TRUE(screen_list.has_value());
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> objects;
    objects.emplace_back(*m, a->bytes);
    Screens screens(b.flow(), std::move(*screen_list), vm, std::move(objects));
    screens.start(0);
    for (int t = 0; t < 2; ++t) screens.update(fe, vm);  // load, then construct and start
    EXPECT_EQ(fe.memcard.state, 2u);                     // started after this tick's card step
    for (int t = 0; t < 3; ++t) screens.update(fe, vm);  // one step a tick up to the report
    EXPECT_EQ(fe.log_lines, (std::vector<std::string>{"card 10 1"}));
    EXPECT_EQ(fe.memcard.state, 1u);
}

// Ten layers whose tick handlers loop, and a panel whose pre-transition
// handler says it is done: the screen's own events have steps of their own,
// so the panel's screen leaves, and only the looping handler is named.
TEST(Screens, AScreensOwnEventsRunWhateverItsTickHandlersSpend) {
    Vm vm;
    FrontEnd fe;
    kro_testkit::FlowBuilder b;
    b.open_group("Front");
    b.node("A", "A");
    b.link_node(1);
    b.node("B", "B");
    b.link_node(0);
    b.close_group();
    std::string list = "A {\n layers {\n";
    for (int k = 0; k < 10; ++k) list += fmt::format("  {} l{} loop.vso reload\n", k, k);
    list += "  10 panel panel.vso reload\n }\n}\nB {\n layers {\n  0 panel panel.vso reload\n }\n}\nEOF\n";
    auto screen_list =
        kro_formats::ScreenList::parse(std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
    ASSERT_TRUE(screen_list.has_value());
    const auto loop = kro_testkit::assemble_vso(fmt::format(
        "header {:#x}\n.code\nfunc Tick\nenter 0 0\nagain:\ncnstp4 again\njumpv\nend\n.data\n_LayerData:\n"
        "object NULL tail 1 0\nproperty OVNT 10 {}\nclose 0\nexport _LayerData\n",
        name_hash("loop"), name_hash("Tick")));
    const auto panel = kro_testkit::assemble_vso(fmt::format(
        "header {:#x}\nimport General_PreTransitionDone\n.code\nfunc Pre\nenter 0 4\naddrf 0\nindiri4\nargi\n"
        "cnstp4 @General_PreTransitionDone\ncallv\nretv\nend\n.data\n_LayerData:\nobject NULL tail 1 0\n"
        "property OVNT 7 {}\nclose 0\nexport _LayerData\n",
        name_hash("panel"), name_hash("Pre")));
    ASSERT_TRUE(loop && panel);
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> objects;
    objects.emplace_back(vm.link("loop.vso", loop->bytes).value_or(0), loop->bytes);
    objects.emplace_back(vm.link("panel.vso", panel->bytes).value_or(0), panel->bytes);
    vm.resolve_imports(fe);
    Screens screens(b.flow(), std::move(*screen_list), vm, std::move(objects));
    screens.start(0);
    for (int k = 0; k < 3; ++k) screens.update(fe, vm);
    std::size_t panel_layer = 0;
    for (std::size_t l = 0; l < fe.layers.size(); ++l)
        if (fe.layers[l].name == "panel.vso") panel_layer = l;
    fe.flow_requests.push_back({FlowRequest::RequestExit, 0, 0, panel_layer});
    for (int k = 0; k < 3; ++k) screens.update(fe, vm);
    std::vector<std::uint8_t> states;
    std::vector<std::string> told;
    for (const FlowLogEntry& e : screens.log) {
        if (const auto* s = std::get_if<fl::ScreenState>(&e); s && s->hash == name_hash("A")) states.push_back(s->state);
        if (const auto* x = std::get_if<fl::ScriptError>(&e)) told.push_back(x->text);
    }
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(states[3], 4u);  // Leaving
    EXPECT_EQ(states[4], 5u);  // Left: the pre-transition handler ran
    EXPECT_EQ(told, std::vector<std::string>{"loop.vso: process: step limit reached"});
}

namespace {

// A layer of a root and `sprites` sprites whose tick handler asks, on every
// tick, to leave by exit 0 without waiting. With `data` words, each sprite
// keeps a user-data record of them (id 7, values k, k + 1, ...).
std::vector<std::uint8_t> leaving_layer(const std::string& name, int sprites, int data = 0) {
    std::string records;
    for (int k = 0; k < sprites; ++k) {
        records += fmt::format("object SPRT 0 5 0 0 0 0 0 0 0 0 tail {} 0\n", 10 + k);
        if (data > 0) {
            records += fmt::format("property UDTA {} 7", data);
            for (int v = 0; v < data; ++v) records += fmt::format(" {}", k + v);
            records += "\n";
        }
        records += "close 1\n";
    }
    auto a = kro_testkit::assemble_vso(fmt::format(
        "header {:#x}\nimport General_RequestExit\n.code\nfunc Tick\nenter 0 16\naddrf 0\nindiri4\nargi\n"
        "cnsti4 0\nargi\ncnsti4 1\nargi\ncnstp4 @General_RequestExit\ncallv\nretv\nend\n"
        ".data\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 10 {:#x}\n{}close 1\nword 0\nexport _LayerData\n",
        name_hash(name), name_hash("Tick"), records));
    EXPECT_TRUE(a.has_value()) << a.error();
    return a ? a->bytes : std::vector<std::uint8_t>{};
}

// Screens A and B, each of one reloaded layer (a.vso, b.vso), that leave for
// each other on every tick their scripts run.
struct Bounce {
    Vm vm;
    FrontEnd fe;
    std::optional<Screens> screens;
    std::size_t changes = 0;

    Bounce(int sprites, int data) {
        kro_testkit::FlowBuilder b;
        b.open_group("Front");
        b.node("A", "A");
        b.link_node(1);
        b.node("B", "B");
        b.link_node(0);
        b.close_group();
        const std::string list =
            "A {\n layers {\n  0 l a.vso reload\n }\n}\nB {\n layers {\n  0 l b.vso reload\n }\n}\nEOF\n";
        auto screen_list =
            kro_formats::ScreenList::parse(std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
        EXPECT_TRUE(screen_list.has_value());
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> scripts;
        for (const char* name : {"a", "b"}) {
            auto bytes = leaving_layer(name, sprites, data);
            const auto m = vm.link(fmt::format("{}.vso", name), bytes);
            EXPECT_TRUE(m.has_value());
            scripts.emplace_back(m.value_or(0), std::move(bytes));
        }
        vm.resolve_imports(fe);
        screens.emplace(b.flow(), std::move(*screen_list), vm, std::move(scripts));
        screens->start(0);
        screens->update(fe, vm);
        screens->update(fe, vm);
    }
    // One tick; whether the current node changed.
    bool tick() {
        const std::uint32_t before = screens->current_node;
        screens->update(fe, vm);
        if (screens->current_node == before) return false;
        ++changes;
        return true;
    }
    std::optional<std::size_t> shown_layer() const {
        if (!screens->current || !screens->instances[*screens->current]) return std::nullopt;
        const auto& own = screens->instances[*screens->current]->layers;
        if (own.empty()) return std::nullopt;
        return own.front();
    }
    VmResult<std::uint32_t> call(std::string_view native, std::vector<std::uint32_t> args) {
        return fe.call_native(vm, name_hash(std::string(native)), args, 0);
    }
};

}  // namespace

TEST(Screens, AFlowGoingBackAndForthHoldsOnlyItsShownScreensAndRefusesStaleHandles) {
    Bounce f(40, 0);
    ASSERT_EQ(f.fe.held_objects(), 41u);
    const std::uint32_t first_root = handle_of(f.fe.objects, f.fe.layers[0].roots.at(0));

    std::size_t most_objects = 0, most_layers = 0;
    for (int tick = 0; tick < 2000; ++tick) {
        f.tick();
        most_objects = std::max(most_objects, f.fe.held_objects());
        most_layers = std::max(most_layers, f.fe.held_layers());
        // Taken again and again, the root's slot never names an object for
        // the root's handle once it is gone: a slot is retired before its
        // generations wrap.
        if (f.changes > 0) ASSERT_FALSE(object_of_handle(f.fe.objects, first_root).has_value()) << "tick " << tick;
    }
    EXPECT_GT(f.changes, 300u);
    // Both screens' objects at most: the left screen's slots are taken
    // again, the table growing only by the retired ones.
    EXPECT_LE(most_objects, 82u);
    EXPECT_LE(most_layers, 2u);
    EXPECT_GT(f.fe.retired_objects, 0u);
    EXPECT_LE(f.fe.objects.size() - f.fe.retired_objects, 82u);
    EXPECT_LE(f.screens->log.end() - f.screens->log.begin(), static_cast<std::ptrdiff_t>(MAX_FLOW_LOG_ENTRIES));
    EXPECT_GT(f.screens->log.size(), MAX_FLOW_LOG_ENTRIES);

    const auto set = f.call("LayerObj_SetX", {first_root, 0});
    ASSERT_FALSE(set.has_value());
    EXPECT_NE(set.error().to_string().find("no object 0"), std::string::npos) << set.error().to_string();
    EXPECT_EQ(f.call("LayerObj_GetX", {first_root}).value_or(1), 0u);
    for (const FlowLogEntry& e : f.screens->log) EXPECT_FALSE(std::holds_alternative<fl::ScriptError>(e));
}

TEST(Screens, TenThousandScreenChangesKeepTheScriptMemoryFlatAndEveryScreenGetsItsObjectData) {
    // 40 sprites a layer, each with 64 words of user data: 10,000 changes
    // would allocate some 130 MB if the left screens' blocks were kept.
    Bounce f(40, 64);
    const auto first_layer = f.shown_layer();
    ASSERT_TRUE(first_layer.has_value());
    const std::uint32_t stale_layer = layer_handle(*first_layer, f.fe.layers[*first_layer].generation);
    ASSERT_EQ(f.call("General_FindObjectInLayer", {stale_layer, 10}).value_or(0),
              handle_of(f.fe.objects, f.fe.layers[*first_layer].objects.at(1)));

    // What the memory holds on each screen and how far its blocks reach,
    // first seen after a few changes.
    std::array<std::optional<std::uint64_t>, 2> held;
    std::array<std::optional<std::uint32_t>, 2> top;
    for (int tick = 0; f.changes < 10'000; ++tick) {
        ASSERT_LT(tick, 200'000);
        if (!f.tick()) continue;
        ASSERT_EQ(f.call("General_FindObjectInLayer", {stale_layer, 10}).value_or(1), 0u) << "change " << f.changes;
        if (f.changes < 10) continue;
        auto& seen = held[f.screens->current_node % 2];
        if (!seen) seen = f.vm.memory.held();
        ASSERT_EQ(f.vm.memory.held(), *seen) << "change " << f.changes;
        auto& reach = top[f.screens->current_node % 2];
        if (!reach) reach = f.vm.memory.next_free();
        ASSERT_EQ(f.vm.memory.next_free(), *reach) << "change " << f.changes;
    }
    EXPECT_GT(f.fe.retired_layers, 0u);

    // The last screen's sprites have their data, read through the natives.
    const auto last = f.shown_layer();
    ASSERT_TRUE(last.has_value());
    const std::vector<std::size_t> sprites = f.fe.layers[*last].objects;
    ASSERT_EQ(sprites.size(), 41u);
    const std::uint32_t length_at = STACK_BASE + 16;
    for (std::size_t k = 1; k < sprites.size(); ++k) {
        const auto block = f.call("LayerObj_GetUserParam", {handle_of(f.fe.objects, sprites[k]), 7, length_at});
        ASSERT_TRUE(block.has_value());
        ASSERT_NE(*block, 0u) << "sprite " << k;
        EXPECT_EQ(f.vm.memory.read_u32(length_at).value_or(0), 256u);
        EXPECT_EQ(f.vm.memory.read_u32(*block).value_or(0), k - 1);
        EXPECT_EQ(f.vm.memory.read_u32(*block + 252).value_or(0), k - 1 + 63);
    }
    for (const FlowLogEntry& e : f.screens->log)
        EXPECT_FALSE(std::holds_alternative<fl::ScriptError>(e)) << std::get<fl::ScriptError>(e).text;
}

namespace {

// A layer script whose root's tick handler prints `line` (every `every`th
// tick, asking to leave by exit 0 first without waiting, when `every` is not
// 0), over `sprites` sprites with two words of user data each.
std::vector<std::uint8_t> counted_layer(const std::string& name, const std::string& line, int sprites, int every = 0) {
    std::string records;
    for (int k = 0; k < sprites; ++k)
        records += fmt::format("object SPRT 0 5 0 0 0 0 0 0 0 0 tail {} 0\nproperty UDTA 2 7 {} {}\nclose 1\n", 10 + k, k,
                               k + 1);
    std::string leave;
    if (every > 0)
        leave = fmt::format("addrg count\naddrg count\nindiri4\ncnsti4 1\naddi\nasgni4\naddrg count\nindiri4\n"
                            "cnsti4 {}\nmodi\ncnsti4 0\nnei stay\naddrf 0\nindiri4\nargi\ncnsti4 0\nargi\ncnsti4 1\n"
                            "argi\ncnstp4 @General_RequestExit\ncallv\nstay:\n",
                            every);
    auto a = kro_testkit::assemble_vso(fmt::format(
        "header {:#x}\nimport General_RequestExit\nimport PLIX_Printf 0x6462FA0B\n.code\nfunc Tick\nenter 0 16\n{}"
        "addrg text\nargp\ncnstp4 @PLIX_Printf\ncallv\nretv\nend\n"
        ".data\ncount:\nword 0\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 10 {:#x}\n{}close 1\nword 0\n"
        "export _LayerData\n.lit\ntext:\nstring \"{}\"\n",
        name_hash(name), leave, name_hash("Tick"), records, line));
    EXPECT_TRUE(a.has_value()) << a.error();
    return a ? a->bytes : std::vector<std::uint8_t>{};
}

}  // namespace

TEST(Screens, ScreensTheirTickHandlersBuildPastTheirRoomAreCutAndToldOnceEachTimeAndTheRestRuns) {
    // A's first layer leaves for B every sixth tick, and B's for A. A lists
    // 70 layers of 401 objects, past the objects a screen holds; B 71 of one
    // object, past its layers.
    kro_testkit::FlowBuilder b;
    b.open_group("Front");
    b.node("A", "A");
    b.link_node(1);
    b.node("B", "B");
    b.link_node(0);
    b.close_group();
    std::string list = "A {\n layers {\n  0 go go.vso reload\n";
    for (int k = 1; k < 70; ++k) list += fmt::format("  {} l{} big.vso reload\n", k, k);
    list += " }\n}\nB {\n layers {\n  0 go go.vso reload\n";
    for (int k = 1; k < 71; ++k) list += fmt::format("  {} s{} small.vso reload\n", k, k);
    list += " }\n}\nEOF\n";
    auto screen_list =
        kro_formats::ScreenList::parse(std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
    ASSERT_TRUE(screen_list.has_value());
    Vm vm;
    FrontEnd fe;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> scripts;
    for (auto [name, bytes] : {std::pair{"go", counted_layer("go", "go", 0, 6)},
                               std::pair{"big", counted_layer("big", "big", 400)},
                               std::pair{"small", counted_layer("small", "small", 0)}}) {
        const auto m = vm.link(fmt::format("{}.vso", name), bytes);
        ASSERT_TRUE(m.has_value()) << m.error().to_string();
        scripts.emplace_back(*m, std::move(bytes));
    }
    vm.resolve_imports(fe);
    Screens screens(b.flow(), std::move(*screen_list), vm, std::move(scripts));
    screens.start(0);

    const std::string told_a = fmt::format("A: 58 of the 401 objects of big.vso and 28 of its 70 layers left out: a "
                                           "screen holds at most {} layers and {} objects",
                                           MAX_SCREEN_LAYERS, MAX_SCREEN_OBJECTS);
    const std::string told_b = fmt::format("B: 7 of its 71 layers left out: a screen holds at most {} layers and {} "
                                           "objects",
                                           MAX_SCREEN_LAYERS, MAX_SCREEN_OBJECTS);
    std::map<std::string, std::size_t> told, built, ran;
    std::size_t read = 0;
    std::array<std::optional<std::uint64_t>, 2> held;
    std::size_t most_objects = 0, most_layers = 0;
    for (int tick = 0; tick < 200; ++tick) {
        screens.update(fe, vm);
        for (; read < screens.log.size(); ++read) {
            const FlowLogEntry& e = screens.log[read];
            if (const auto* x = std::get_if<fl::ScriptError>(&e)) ++told[x->text];
            if (const auto* st = std::get_if<fl::ScreenState>(&e); st && st->state == 2)
                ++built[st->hash == name_hash("A") ? "A" : "B"];
        }
        // Every layer a screen made runs its tick handler, the cut one too.
        const std::vector<std::string> lines = std::exchange(fe.log_lines, {});
        std::map<std::string, std::size_t> printed;
        for (const std::string& l : lines) ++printed[l];
        for (const auto& [line, n] : printed) {
            if (line == "big") EXPECT_EQ(n, 41u) << "tick " << tick;
            if (line == "small") EXPECT_EQ(n, 63u) << "tick " << tick;
            ++ran[line];
        }
        most_objects = std::max(most_objects, fe.held_objects());
        most_layers = std::max(most_layers, fe.held_layers());

        // The shown screen holds what its room took; the script memory is
        // the same on each showing of a screen.
        if (!screens.current || !screens.instances[*screens.current] ||
            screens.instances[*screens.current]->state != ScreenStateKind::Active)
            continue;
        const ScreenInstance& shown = *screens.instances[*screens.current];
        std::size_t objects = 0;
        for (const std::size_t l : shown.layers) objects += fe.layers.at(l).objects.size();
        const bool on_a = shown.hash == name_hash("A");
        EXPECT_EQ(shown.layers.size(), on_a ? 42u : MAX_SCREEN_LAYERS) << "tick " << tick;
        EXPECT_EQ(objects, on_a ? MAX_SCREEN_OBJECTS : MAX_SCREEN_LAYERS) << "tick " << tick;
        auto& seen = held[on_a ? 0 : 1];
        if (built[on_a ? "A" : "B"] < 2) continue;
        if (!seen) seen = vm.memory.held();
        EXPECT_EQ(vm.memory.held(), *seen) << "tick " << tick;
    }
    // Built again and again, each screen tells its one line each time.
    EXPECT_GE(built["A"], 10u);
    EXPECT_GE(built["B"], 10u);
    EXPECT_EQ(told, (std::map<std::string, std::size_t>{{told_a, built["A"]}, {told_b, built["B"]}}));
    EXPECT_GE(ran["big"], 10u);
    EXPECT_GE(ran["small"], 10u);
    EXPECT_GE(ran["go"], 100u);
    // At most both screens at once: the left screen's objects and layers are let go.
    EXPECT_LE(most_objects, MAX_SCREEN_OBJECTS + MAX_SCREEN_LAYERS);
    EXPECT_LE(most_layers, 42u + MAX_SCREEN_LAYERS);
    EXPECT_LE(fe.objects.size(), MAX_SCREEN_OBJECTS + MAX_SCREEN_LAYERS);
}

TEST(Screens, AScreenWhoseObjectsFindNoSlotLeftSaysTheTableIsUsedUpOnce) {
    // All but 20 of the table's slots retired (each through its
    // generations): a screen of a 51-object layer gets 20 of them, and its
    // one line blames the table, not the screen's room.
    kro_testkit::FlowBuilder b;
    b.open_group("Front");
    b.node("A", "A");
    b.close_group();
    const std::string list = "A {\n layers {\n  0 big big.vso reload\n }\n}\nEOF\n";
    auto screen_list =
        kro_formats::ScreenList::parse(std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
    ASSERT_TRUE(screen_list.has_value());
    Vm vm;
    FrontEnd fe;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> scripts;
    auto bytes = counted_layer("big", "big", 50);
    const auto m = vm.link("big.vso", bytes);
    ASSERT_TRUE(m.has_value()) << m.error().to_string();
    scripts.emplace_back(*m, std::move(bytes));
    vm.resolve_imports(fe);
    fe.objects.resize(MAX_OBJECTS - 20, LayerObject{.generation = OBJECT_GENERATIONS, .released = true});
    fe.retired_objects = fe.objects.size();
    Screens screens(b.flow(), std::move(*screen_list), vm, std::move(scripts));
    screens.start(0);

    std::map<std::string, std::size_t> told;
    std::size_t read = 0;
    for (int tick = 0; tick < 20; ++tick) {
        screens.update(fe, vm);
        for (; read < screens.log.size(); ++read)
            if (const auto* x = std::get_if<fl::ScriptError>(&screens.log[read])) ++told[x->text];
    }
    EXPECT_EQ(told, (std::map<std::string, std::size_t>{
                        {"A: 31 of the 51 objects of big.vso left out: the front end's object table is used up", 1}}));
    ASSERT_EQ(fe.layers.size(), 1u);
    EXPECT_EQ(fe.layers[0].objects.size(), 20u);
    EXPECT_EQ(fe.objects.size(), MAX_OBJECTS);
}

namespace {

// What a native could change of the objects and layers in the slots that
// stale handles name.
std::string slot_state(const FrontEnd& fe, std::size_t object, std::size_t layer) {
    const LayerObject& o = fe.objects.at(object);
    std::string out = fmt::format("{} {} {} {} {} {} {} {} {}x{} {} {} {}", o.generation, o.released, o.flags,
                                  o.resource, o.position, o.colour, o.rotation, o.event_handlers, o.width, o.height,
                                  o.children, o.parent.value_or(SIZE_MAX), o.tab_stops);
    for (const auto& [k, v] : o.properties) out += fmt::format(" p{}={}", k, v);
    for (const Action& a : o.actions) out += fmt::format(" a{}/{}/{}", a.kind, a.duration, a.callback);
    for (const UserData& u : o.user_data) out += fmt::format(" u{}/{}", u.id, u.handle);
    out += fmt::format(" puppet {}", fe.puppets.contains(object));
    for (const ParticleSlot& p : fe.particles)
        if (p.live && p.emitter == object) out += " particle";
    const ScreenLayer& l = fe.layers.at(layer);
    out += fmt::format(" | {} {} {} {} {} {} {} {}", l.generation, l.active, l.users, l.objects, l.roots,
                       l.wipe.watchers.size(), l.wipe.callback, l.wipe.steps);
    out += fmt::format(" block {}", layer < fe.layer_input_block.size() ? fe.layer_input_block[layer] : 0);
    for (const ScriptCallback* c : {&fe.memcard.message_callback, &fe.memcard.state_callback})
        out += fmt::format(" cb {}/{}/{}", c->registered, c->layer, c->hash);
    return out;
}

}  // namespace

TEST(Screens, EveryNativeTakesAHandleKeptPastItsScreenAsItTakesNoHandle) {
    // After two changes screen A is shown again in the slots its first
    // showing let go: the first showing's handles name the slots of the new
    // objects and layer. Each native is called once with a stale handle and
    // once with the handle of a slot never used in the same place, on front
    // ends alike: the two calls fail alike, and leave the new objects alike.
    const auto stale = [] {
        Bounce f(3, 2);
        const std::size_t l = f.shown_layer().value();
        return std::pair{handle_of(f.fe.objects, f.fe.layers[l].objects.at(1)),
                         layer_handle(l, f.fe.layers[l].generation)};
    }();
    const auto fresh = [] {
        auto f = std::make_unique<Bounce>(3, 2);
        while (f->changes < 2) f->tick();
        return f;
    };
    for (const NativeName& native : native_table_names()) {
        for (const std::uint32_t handle : {stale.first, stale.second}) {
            for (std::size_t at = 0; at < 3; ++at) {
                auto kept = fresh(), none = fresh();
                const std::size_t object = object_handle_slot(stale.first), layer = layer_handle_slot(stale.second);
                ASSERT_FALSE(kept->fe.objects.at(object).released);
                ASSERT_NE(handle_of(kept->fe.objects, object), stale.first);
                ASSERT_NE(layer_handle(layer, kept->fe.layers.at(layer).generation), stale.second);
                std::vector<std::uint32_t> args(4, 0);
                args[at] = handle;
                const auto r_kept = kept->fe.call_native(kept->vm, native.hash, args, 0);
                args[at] = handle == stale.first ? object_handle(MAX_OBJECTS - 1, 0) : layer_handle(MAX_LAYERS - 1, 0);
                const auto r_none = none->fe.call_native(none->vm, native.hash, args, 0);
                const std::string where = fmt::format("{} with {:#x} as argument {}", native.name, handle, at);
                EXPECT_EQ(r_kept.has_value(), r_none.has_value()) << where;
                // Nor does it hand out the new object's or layer's handle.
                if (r_kept) {
                    EXPECT_NE(*r_kept, handle_of(kept->fe.objects, object)) << where;
                    EXPECT_NE(*r_kept, layer_handle(layer, kept->fe.layers[layer].generation)) << where;
                }
                EXPECT_EQ(slot_state(kept->fe, object, layer), slot_state(none->fe, object, layer)) << where;
            }
        }
    }
}

TEST(Screens, TextsATickSetShareTheFramesGlyphsAndAreToldOnce) {
    // 100 text objects whose tick handlers set, on every tick, a string of
    // 20,000 code units: the ticks lay them out (the disc has their font),
    // and each frame draws no more than the budget, whatever its tick spent.
    class Font final : public FontMetrics {
    public:
        std::int32_t advance(std::uint16_t) const override { return 10; }
        std::int32_t kerning(std::uint16_t, std::uint16_t) const override { return 0; }
        std::int32_t line_height() const override { return 12; }
    };
    class Disc final : public DiscResources {
    public:
        Font font_;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef&) override {
            return std::nullopt;
        }
        const FontMetrics* font(std::uint32_t id) const override { return id == 3 ? &font_ : nullptr; }
        bool model(const Chooser&) override { return false; }
    };
    std::string records = "object NULL tail 1 0\n";
    for (int k = 0; k < 100; ++k)
        records += fmt::format("object TEXT 0 3 0 0 tail {} 0\nproperty OVNT 10 {:#x}\nclose 1\n", 10 + k,
                               name_hash("Tick"));
    const auto layer = kro_testkit::assemble_vso(fmt::format(
        "header {:#x}\nimport LayerObj_Text_SetStringID\n.code\nfunc Tick\nenter 0 16\naddrf 0\nindiri4\nargi\n"
        "cnsti4 100\nargi\ncnstp4 @LayerObj_Text_SetStringID\ncallv\nretv\nend\n"
        ".data\n_LayerData:\n{}close 1\nword 0\nexport _LayerData\n",
        name_hash("texts"), records));
    ASSERT_TRUE(layer) << layer.error();
    Vm vm;
    FrontEnd fe;
    auto disc = std::make_shared<Disc>();
    fe.disc = disc;
    kro_formats::SdxIndex sdx;
    sdx.entries = {{{100, 0, 0, 0}}};
    kro_formats::StsTable table;
    table.strings = {{0, std::vector<std::uint16_t>(20'000, 'A'), {}}};
    fe.text_state.emplace(sdx, table);
    const auto module = vm.link("texts.vso", layer->bytes);
    ASSERT_TRUE(module) << module.error().to_string();
    vm.resolve_imports(fe);
    kro_testkit::FlowBuilder flow;
    flow.open_group("Front");
    flow.node("A", "A");
    flow.close_group();
    const std::string list_text = "A {\n layers {\n  0 l0 texts.vso reload\n }\n}\nEOF\n";
    auto list = kro_formats::ScreenList::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(list_text.data()), list_text.size()));
    ASSERT_TRUE(list) << list.error().to_string();
    Screens screens(flow.flow(), std::move(*list), vm, {{*module, layer->bytes}});
    screens.start(0);
    screens.update(fe, vm);
    screens.update(fe, vm);

    for (int frame = 0; frame < 4; ++frame) {
        screens.update(fe, vm);
        const ScreenFrame f = screens.frame(fe, vm, disc.get());
        std::size_t units = 0;
        std::set<std::size_t> shown;
        for (const FrameText& t : f.texts) {
            units += t.count;
            shown.insert(t.object);
        }
        // The first text whole and the second as far as the tick laid it
        // out: what the tick spent is drawn, not lost.
        EXPECT_EQ(units, MAX_FRAME_GLYPHS) << frame;
        EXPECT_EQ(shown.size(), 2u) << frame;
    }
    std::vector<std::string> told;
    for (const FlowLogEntry& e : screens.log)
        if (const auto* x = std::get_if<fl::ScriptError>(&e)) told.push_back(x->text);
    EXPECT_EQ(told, std::vector<std::string>{fmt::format(
                        "texts: more than {} code units laid out in one frame or tick; the rest are not drawn",
                        MAX_FRAME_GLYPHS)});
}
