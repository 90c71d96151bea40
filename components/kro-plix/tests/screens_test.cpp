// The screen flow runner over a small synthetic front end.

#include <algorithm>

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
// tick, to leave by exit 0 without waiting.
std::vector<std::uint8_t> leaving_layer(const std::string& name, int sprites) {
    std::string records;
    for (int k = 0; k < sprites; ++k) records += fmt::format("object SPRT 0 5 0 0 0 0 0 0 0 0 tail {} 0\nclose 1\n", 10 + k);
    auto a = kro_testkit::assemble_vso(fmt::format(
        "header {:#x}\nimport General_RequestExit\n.code\nfunc Tick\nenter 0 16\naddrf 0\nindiri4\nargi\n"
        "cnsti4 0\nargi\ncnsti4 1\nargi\ncnstp4 @General_RequestExit\ncallv\nretv\nend\n"
        ".data\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 10 {:#x}\n{}close 1\nword 0\nexport _LayerData\n",
        name_hash(name), name_hash("Tick"), records));
    EXPECT_TRUE(a.has_value()) << a.error();
    return a ? a->bytes : std::vector<std::uint8_t>{};
}

}  // namespace

TEST(Screens, AFlowGoingBackAndForthHoldsOnlyItsShownScreensAndRefusesStaleHandles) {
    // A and B leave for each other on every tick their scripts run.
    Vm vm;
    FrontEnd fe;
    kro_testkit::FlowBuilder b;
    b.open_group("Front");
    b.node("A", "A");
    b.link_node(1);
    b.node("B", "B");
    b.link_node(0);
    b.close_group();
    const std::string list = "A {\n layers {\n  0 l a.vso reload\n }\n}\nB {\n layers {\n  0 l b.vso reload\n }\n}\nEOF\n";
    auto screen_list =
        kro_formats::ScreenList::parse(std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
    ASSERT_TRUE(screen_list.has_value());
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> scripts;
    for (const char* name : {"a", "b"}) {
        auto bytes = leaving_layer(name, 40);
        const auto m = vm.link(fmt::format("{}.vso", name), bytes);
        ASSERT_TRUE(m.has_value());
        scripts.emplace_back(*m, std::move(bytes));
    }
    vm.resolve_imports(fe);
    Screens screens(b.flow(), std::move(*screen_list), vm, std::move(scripts));
    screens.start(0);
    screens.update(fe, vm);
    screens.update(fe, vm);
    ASSERT_EQ(fe.held_objects(), 41u);
    const std::uint32_t first_root = handle_of(fe.objects, fe.layers[0].roots.at(0));

    std::size_t changes = 0, most_objects = 0, most_layers = 0;
    std::uint32_t node = screens.current_node;
    for (int tick = 0; tick < 2000; ++tick) {
        screens.update(fe, vm);
        if (std::exchange(node, screens.current_node) != node) ++changes;
        most_objects = std::max(most_objects, fe.objects.size());
        most_layers = std::max(most_layers, fe.layers.size());
    }
    EXPECT_GT(changes, 300u);
    // Both screens' objects at most: the left screen's slots are taken again.
    EXPECT_LE(most_objects, 82u);
    EXPECT_LE(most_layers, 2u);
    EXPECT_LE(screens.log.end() - screens.log.begin(), static_cast<std::ptrdiff_t>(MAX_FLOW_LOG_ENTRIES));
    EXPECT_GT(screens.log.size(), MAX_FLOW_LOG_ENTRIES);

    // The first screen's root is gone: its handle names nothing, though its
    // slot was taken again since.
    EXPECT_NE(fe.objects.at(object_handle_slot(first_root)).generation, object_handle_generation(first_root));
    EXPECT_FALSE(object_of_handle(fe.objects, first_root).has_value());
    const std::uint32_t set_x[2] = {first_root, 0};
    const auto set = fe.call_native(vm, name_hash("LayerObj_SetX"), set_x, 0);
    ASSERT_FALSE(set.has_value());
    EXPECT_NE(set.error().to_string().find("no object 0"), std::string::npos) << set.error().to_string();
    const std::uint32_t get_x[1] = {first_root};
    EXPECT_EQ(fe.call_native(vm, name_hash("LayerObj_GetX"), get_x, 0).value_or(1), 0u);
    for (const FlowLogEntry& e : screens.log) EXPECT_FALSE(std::holds_alternative<fl::ScriptError>(e));
}
