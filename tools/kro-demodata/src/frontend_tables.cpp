// The front end's screen flow, screen list, string index and tables, and the
// scripts of its three screens: the test kit's synthetic front end.

#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/frontend_writer.hpp"

#include <string>
#include <string_view>

#include "demodata.hpp"

namespace kro_demodata {

void write_frontend_tables(const fs::path& root) {
    for (auto [path, bytes] : kro_testkit::synthetic_front_end(true)) {
        // The flow also has a StartScreen node showing the title's layers,
        // where the studio starts by default; appended so the other nodes
        // and screens keep their places.
        if (path == "frontend/ScrnLst/game.flo") {
            kro_testkit::FlowBuilder flow;
            flow.open_group("Front");
            flow.node("Title", "Title");
            flow.link_node(1);
            flow.link_node(2);
            flow.node("Options", "Options");
            flow.link_node(0);
            flow.node("Credits", "Credits");
            flow.link_node(0);
            flow.node("StartScreen", "StartScreen");
            flow.link_node(1);
            flow.link_node(2);
            flow.close_group();
            bytes = kro_testkit::write_flow(flow.flow());
        } else if (path == "frontend/ScrnLst/Screens.lst") {
            std::string text(bytes.begin(), bytes.end());
            // The title also shows the puppet's layer (write_frontend_puppet).
            constexpr std::string_view TITLE_MENU = "    1 menu title_buttons.vso reload\r\n";
            if (const std::size_t at = text.find(TITLE_MENU); at != std::string::npos)
                text.insert(at + TITLE_MENU.size(), "    2 puppet title_puppet.vso reload\r\n");
            // StartScreen: the title's layers again, before the list's end.
            const std::size_t begin = text.find("Title {"), end = text.find("}\r\n}\r\n", begin);
            const std::size_t eof = text.rfind("EOF");
            if (begin != std::string::npos && end != std::string::npos && eof != std::string::npos) {
                std::string block = text.substr(begin, end + 6 - begin);
                block.replace(0, 5, "StartScreen");
                text.insert(eof, block);
            }
            bytes.assign(text.begin(), text.end());
        }
        write_file(root, path, bytes);
    }
}

}  // namespace kro_demodata
