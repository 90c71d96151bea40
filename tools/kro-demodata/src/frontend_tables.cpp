// The front end's string tables and index, screen list and screen flow.

#include "kro_formats/name_hash.hpp"
#include "kro_formats/strings.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/sts_writer.hpp"

#include "demodata.hpp"

namespace kro_demodata {

namespace {

constexpr std::uint32_t TABLE = 1;

kro_formats::StsTable strings(std::string_view play, std::string_view options, std::string_view player) {
    using kro_testkit::utf16_units;
    kro_formats::StsTable t;
    t.table = TABLE;
    t.strings.push_back({1, utf16_units(play), {}});
    t.strings.push_back({2, utf16_units(options), {}});
    // Player number inserted at the end of the text, formatted.
    const auto units = utf16_units(player);
    t.strings.push_back({3, units, {{static_cast<std::uint16_t>(units.size()), 1, 7, 0}}});
    return t;
}

}  // namespace

void write_frontend_tables(const fs::path& root) {
    kro_formats::SdxIndex index;
    index.names = {{1, "FE_PLAY"}, {2, "FE_OPTIONS"}, {3, "FE_PLAYER_N"}};
    for (const auto& [id, name] : index.names) index.entries.push_back({{id, TABLE, id, 0}});
    write_file(root, "language/INDEX.SDX", kro_testkit::write_sdx(index));
    write_file(root, "language/US/COMMON.STS", kro_testkit::write_sts(strings("Play", "Options", "Player ")));
    write_file(root, "language/FRENCH/COMMON.STS", kro_testkit::write_sts(strings("Jouer", "Options", "Joueur ")));

    write_text(root, "frontend/ScrnLst/Screens.lst",
               "Title {\r\n"
               "  loadsets { common @title }\r\n"
               "  layers {\r\n"
               "    0 background title_bg.vso noreload\r\n"
               "    1 menu title_menu.vso reload\r\n"
               "  }\r\n"
               "}\r\n"
               "Options {\r\n"
               "  loadsets { common }\r\n"
               "  layers {\r\n"
               "    0 background options_bg.vso noreload\r\n"
               "  }\r\n"
               "}\r\n"
               "EOF\r\n");

    // Front (Title, Options) with links both ways, and Exit in a group of its own.
    kro_testkit::FlowBuilder flow;
    flow.open_group("Front");
    flow.node("Title", "Title", "", "");
    flow.link_node(1);
    flow.link_group(1);
    flow.node("Options", "Options", "", "");
    flow.link_node(0);
    flow.close_group();
    flow.open_group("Leave");
    flow.node("Exit");
    flow.close_group();
    write_file(root, "frontend/ScrnLst/game.flo", kro_testkit::write_flow(flow.flow()));
}

}  // namespace kro_demodata
