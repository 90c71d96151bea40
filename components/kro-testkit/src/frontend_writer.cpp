/*
 * Produces a small working front end as a list of paths and file contents: a flow of three
 * screens, the screen list, a string index with two languages, and four script layers. The layer
 * functions compose assembly text, which assemble_layer turns into bytes. The pieces refer to each
 * other by node index, name hash, file name and string id, so a change to one usually needs a
 * matching change elsewhere. With pictures on, the layers also name textures, which the caller has
 * to provide because the list holds none.
 */
#include "kro_testkit/frontend_writer.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/strings.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/sts_writer.hpp"
#include "kro_testkit/vso_asm.hpp"
#include "kro_os/print.hpp"

namespace kro_testkit {

namespace {

using kro_formats::name_hash;

// Calls a native with the handler's object handle and constant words.
std::string call_native(const std::string& native, std::initializer_list<std::uint32_t> values,
                        bool handle_first = true) {
    std::string s;
    // Arguments are pushed in order, the handle before the constants. The data store calls leave
    // the handle out.
    if (handle_first) s += "addrf 0\nindiri4\nargi\n";
    for (const std::uint32_t v : values) s += fmt::format("cnsti4 {:#x}\nargi\n", v);
    return s + fmt::format("cnstp4 @{}\ncallv\n", native);
}

// The body must be whole assembly lines ending in a newline, since the return is appended directly
// after it.
std::string handler(const std::string& name, const std::string& body) {
    return fmt::format("func {}\nenter 4 16\n{}retv\nend\n", name, body);
}

// Every layer gets the same list, which covers each native that the handlers name with @. A
// handler that calls a further native needs its name added here.
std::string imports() {
    std::string s;
    for (const char* n : {"General_RequestExit", "General_RequestExitToNode", "General_PreTransitionDone",
                          "General_ReadyToExit", "DataStore_CreateEntry", "DataStore_SetU32", "DataStore_GetU32",
                          "LayerObj_Menu_GetCurrentSelectionIndex", "LayerObj_Menu_SetCurrentSelectionIndex",
                          "LayerObj_SetFlag"})
        s += fmt::format("import {}\n", n);
    return s;
}

// Entries in the data store are addressed by hash alone, so creating, reading and writing one must
// go through the same constant.
const std::uint32_t VISITS = name_hash("dFE_Visits");
const std::uint32_t CHOICE = name_hash("dFE_LastChoice");

// The backdrop, shared by all three screens: creates and counts its starts.
std::string backdrop() {
    // After creating the entry, the handler reads the count into local 0 with 1 added, then stores
    // local 0 back. The local's address is pushed first because the assignment at the end consumes
    // it.
    const std::string start =
        call_native("DataStore_CreateEntry", {VISITS, 2, 1}, false) +
        fmt::format("addrl 0\ncnsti4 {0:#x}\nargi\ncnstp4 @DataStore_GetU32\ncalli\ncnsti4 1\naddi\nasgni4\n"
                    "cnsti4 {0:#x}\nargi\naddrl 0\nindiri4\nargi\ncnstp4 @DataStore_SetU32\ncallv\n",
                    VISITS);
    // An OVNT property binds an event number to the hash of a function's name, so the name given
    // to handler() and the one hashed for the property must be identical.
    return fmt::format("header {:#x}\n{}.code\n{}.data\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 1 {}\n"
                       "close 0\nexport _LayerData\n",
                       name_hash("fe_backdrop"), imports(), handler("Backdrop_Start", start),
                       name_hash("Backdrop_Start"));
}

// A sprite's position in screen units; it takes its texture's size.
std::string placed(int x, int y) { return fmt::format("property POS {} {} 0\n", x * 65536, y * 65536); }

// The layer's resource table: textures by file stem.
std::string picture_table(std::initializer_list<std::pair<int, const char*>> pictures) {
    std::string s = "_ResourceData:\n";
    // The id is what a SPRT line gives as its first number; two ids may share one texture, as the
    // title's buttons do.
    for (const auto& [id, stem] : pictures) s += fmt::format("resource {} FE_Demo {} 0\n", id, stem);
    return s + "resources_end\nexport _ResourceData\n";
}

// The title's menu: starts on its first item; a press remembers the item
// and follows the link of that number.
std::string title_buttons(bool pictures) {
    // The menu and its items take input from the first player; the items can be selected.
    const std::string start = call_native("DataStore_CreateEntry", {CHOICE, 2, 1}, false) +
                              call_native("LayerObj_SetFlag", {0x90, 1}) +
                              call_native("LayerObj_Menu_SetCurrentSelectionIndex", {0});
    // Local 0 holds the selected index, which is both stored and passed on as the link number. In
    // the flow built below, item 0 follows the title's first link to Options and item 1 its second
    // to Credits.
    const std::string press =
        "addrl 0\naddrf 0\nindiri4\nargi\ncnstp4 @LayerObj_Menu_GetCurrentSelectionIndex\ncalli\nasgni4\n" +
        fmt::format("cnsti4 {:#x}\nargi\naddrl 0\nindiri4\nargi\ncnstp4 @DataStore_SetU32\ncallv\n", CHOICE) +
        "addrf 0\nindiri4\nargi\naddrl 0\nindiri4\nargi\ncnsti4 1\nargi\ncnstp4 @General_RequestExit\ncallv\n";
    // Event 1 runs the start handler and event 9 the press handler. Without pictures the two items
    // remain, but with resource 0, no position and no resource table, so the menu keeps both
    // choices. The positions are scaled by 65536: x = 176 is written as 11534336.
    return fmt::format(
        "header {:#x}\n{}.code\n{}{}.data\n_LayerData:\nobject BMNU 0 tail 1 0\nproperty OVNT 1 {}\n"
        "property OVNT 9 {}\n"
        "object SPRT {} 5 0 0 0 0 0 0 0 0 tail 11 0\n{}close 1\n"
        "object SPRT {} 6 0 0 0 0 0 0 0 0 tail 12 0\n{}close 1\n"
        "close 0\n{}export _LayerData\n",
        name_hash("title_buttons"), imports(), handler("Title_Start", start), handler("Title_Press", press),
        name_hash("Title_Start"), name_hash("Title_Press"), pictures ? 5 : 0, pictures ? placed(176, 200) : "",
        pictures ? 6 : 0, pictures ? placed(176, 280) : "",
        pictures ? picture_table({{5, "demobutton"}, {6, "demobutton"}}) : "");
}

// The options panel takes the first player's input, goes back to the title
// when pressed and answers both transition events itself.
std::string options_panel(bool pictures) {
    // Resource 7 here must match the id in the picture table, and both appear only with pictures
    // on.
    const std::string panel =
        pictures ? "object SPRT 7 7 0 0 0 0 0 0 0 0 tail 2 0\n" + placed(128, 160) + "close 1\n" : "";
    // Events 7 and 8 are the two transition events, each answered at once by a single native call.
    // The exit names its destination by the hash of "Title", which is the hash FlowBuilder gives
    // the node of that name, so renaming the node breaks the way back.
    return fmt::format(
        "header {:#x}\n{}.code\n{}{}{}{}.data\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 1 {}\n"
        "property OVNT 7 {}\nproperty OVNT 8 {}\nproperty OVNT 9 {}\n{}close 0\n{}export _LayerData\n",
        name_hash("options_panel"), imports(), handler("Options_Start", call_native("LayerObj_SetFlag", {0x80, 0})),
        handler("Options_Pre", call_native("General_PreTransitionDone", {})),
        handler("Options_Post", call_native("General_ReadyToExit", {})),
        handler("Options_Press", call_native("General_RequestExitToNode", {name_hash("Title"), 0})),
        name_hash("Options_Start"), name_hash("Options_Pre"), name_hash("Options_Post"), name_hash("Options_Press"),
        panel, pictures ? picture_table({{7, "panel"}}) : "");
}

// The credits ask to go back to the title as soon as they start.
std::string credits_roll() {
    // Link 0 of the Credits node leads to Title, so this screen leaves without any input.
    return fmt::format("header {:#x}\n{}.code\n{}.data\n_LayerData:\nobject NULL tail 1 0\nproperty OVNT 1 {}\n"
                       "close 0\nexport _LayerData\n",
                       name_hash("credits_roll"), imports(),
                       handler("Credits_Start", call_native("General_RequestExit", {0, 1})),
                       name_hash("Credits_Start"));
}

// The ids 1 and 2 are the ones the string index names FE_TITLE and FE_OPTIONS, and they have to be
// the same in every language.
kro_formats::StsTable strings(std::uint32_t language, std::string_view title, std::string_view options) {
    kro_formats::StsTable t;
    t.header_a = language;
    t.table = 1;
    t.strings.push_back({1, utf16_units(title), {}});
    t.strings.push_back({2, utf16_units(options), {}});
    return t;
}

std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

// A source that doesn't assemble ends the process after printing the error, so callers get bytes
// or nothing and have no failure to handle.
std::vector<std::uint8_t> assemble_layer(const std::string& source) {
    auto a = assemble_vso(source);
    if (!a) {
        kro_os::print::err("synthetic front end: {}", a.error());
        std::abort();
    }
    return std::move(a->bytes);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> synthetic_front_end(bool pictures) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;

    FlowBuilder flow;
    flow.open_group("Front");
    flow.node("Title", "Title");
    // Links use node indexes in order of creation: Title is 0, Options 1 and Credits 2. These two
    // point forward to nodes that are added below, and reordering the nodes would change every
    // target.
    flow.link_node(1);
    flow.link_node(2);
    flow.node("Options", "Options");
    flow.link_node(0);
    flow.node("Credits", "Credits");
    flow.link_node(0);
    flow.close_group();
    out.emplace_back("frontend/ScrnLst/game.flo", write_flow(flow.flow()));

    // The screen names repeat the flow's node names, and the layer file names repeat those of the
    // assembled layers added at the end.
    out.emplace_back("frontend/ScrnLst/Screens.lst",
                     text_bytes("Title {\r\n"
                                "  loadsets { common title }\r\n"
                                "  layers {\r\n"
                                "    0 background fe_backdrop.vso noreload\r\n"
                                "    1 menu title_buttons.vso reload\r\n"
                                "  }\r\n"
                                "}\r\n"
                                "Options {\r\n"
                                "  loadsets { common }\r\n"
                                "  layers {\r\n"
                                "    0 background fe_backdrop.vso noreload\r\n"
                                "    1 panel options_panel.vso reload\r\n"
                                "  }\r\n"
                                "}\r\n"
                                "Credits {\r\n"
                                "  loadsets { }\r\n"
                                "  layers {\r\n"
                                "    0 background fe_backdrop.vso noreload\r\n"
                                "    1 roll credits_roll.vso reload\r\n"
                                "  }\r\n"
                                "}\r\n"
                                "EOF\r\n"));

    kro_formats::SdxIndex index;
    index.names = {{1, "FE_TITLE"}, {2, "FE_OPTIONS"}};
    // Name 2 becomes the entry {2, 1, 2, 0}, where 2 is also the id of its text in both language
    // tables.
    for (const auto& [id, name] : index.names) index.entries.push_back({{id, 1, id, 0}});
    out.emplace_back("language/INDEX.SDX", write_sdx(index));
    out.emplace_back("language/US/COMMON.STS", write_sts(strings(name_hash("US"), "Title", "Options")));
    out.emplace_back("language/FRENCH/COMMON.STS", write_sts(strings(name_hash("French"), "Titre", "Options")));

    out.emplace_back("frontend/Common/fe_backdrop.vso", assemble_layer(backdrop()));
    out.emplace_back("frontend/Title/title_buttons.vso", assemble_layer(title_buttons(pictures)));
    out.emplace_back("frontend/Options/options_panel.vso", assemble_layer(options_panel(pictures)));
    out.emplace_back("frontend/Credits/credits_roll.vso", assemble_layer(credits_roll()));
    return out;
}

}  // namespace kro_testkit
