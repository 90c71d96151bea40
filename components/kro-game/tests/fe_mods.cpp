// Test helper: writes one heavy front-end mod over the demo data into a
// folder: its disc files (for --mods DIR) and, for the picture kinds, a
// screens pack (DIR/screens, for KRO_SCREEN_PACK). Each replaces the title's
// menu layer by one whose tick handler prints "tick" first, then:
//   texts     nothing more; the layer shows 1,000 texts of one 65,520-unit string
//   cli       runs a console command in a loop
//   store     creates data store entries under new ids in a loop
//   exits     asks to leave for the title, which the title is not linked to, in a loop
//   pictures  nothing more; the screens pack adds sixteen 4096 x 4096 pictures
//   adds      nothing more; the screens pack adds 10,000 pictures over 2,000 small files
// Usage: fe_mods KIND DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/strings.hpp"
#include "kro_testkit/png_writer.hpp"
#include "kro_testkit/sts_writer.hpp"
#include "kro_testkit/vso_asm.hpp"

namespace {

namespace fs = std::filesystem;
using kro_formats::name_hash;

bool write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool write_text(const fs::path& path, std::string_view text) {
    return write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The title's menu layer: a root that takes the first player's buttons,
// printing "pressed" for each press, and whose tick handler prints "tick",
// then runs `body` in a loop (with the root's handle as its argument) when it
// is not empty; `records` are the root's children.
bool write_layer(const fs::path& dir, const std::string& imports, const std::string& body, const std::string& records,
                 const std::string& data = "", const std::string& lit = "") {
    const std::string loop = body.empty() ? "retv\n" : "again:\n" + body + "cnstp4 again\njumpv\n";
    auto a = kro_testkit::assemble_vso(fmt::format(
        "header {:#x}\nimport PLIX_Printf 0x6462FA0B\nimport LayerObj_SetFlag\n{}.code\n"
        "func Start\nenter 0 16\naddrf 0\nindiri4\nargi\ncnsti4 0x80\nargi\ncnsti4 0\nargi\n"
        "cnstp4 @LayerObj_SetFlag\ncallv\nretv\nend\n"
        "func Press\nenter 0 4\naddrg pressed\nargp\ncnstp4 @PLIX_Printf\ncallv\nretv\nend\n"
        "func Tick\nenter 0 32\naddrg tick\nargp\ncnstp4 @PLIX_Printf\ncallv\n{}end\n"
        ".data\n{}_LayerData:\nobject NULL tail 1 0\nproperty OVNT 1 {:#x}\nproperty OVNT 9 {:#x}\n"
        "property OVNT 10 {:#x}\n{}close 1\nword 0\nexport _LayerData\n"
        ".lit\ntick:\nstring \"tick\"\npressed:\nstring \"pressed\"\n{}",
        name_hash("title_buttons"), imports, loop, data, name_hash("Start"), name_hash("Press"), name_hash("Tick"),
        records, lit));
    if (!a) {
        std::fprintf(stderr, "fe_mods: %s\n", a.error().c_str());
        return false;
    }
    return write(dir / "frontend/Title/title_buttons.vso", a->bytes);
}

// The demo's two strings, and string 100: 65,520 digits (the demo font's glyphs).
bool write_long_string(const fs::path& dir) {
    kro_formats::SdxIndex index;
    index.names = {{1, "FE_TITLE"}, {2, "FE_OPTIONS"}, {100, "FE_LONG"}};
    index.entries = {{{1, 1, 1, 0}}, {{2, 1, 2, 0}}, {{100, 1, 0, 2}}};
    kro_formats::StsTable table;
    table.header_a = name_hash("US");
    table.table = 1;
    table.strings = {{1, kro_testkit::utf16_units("Title"), {}},
                     {2, kro_testkit::utf16_units("Options"), {}},
                     {3, std::vector<std::uint16_t>(65'520, u'1'), {}}};
    return write(dir / "language/INDEX.SDX", kro_testkit::write_sdx(index)) &&
           write(dir / "language/US/COMMON.STS", kro_testkit::write_sts(table));
}

// A screens pack whose layout adds `adds` pictures to the title's menu layer,
// over `files` pictures of side `side` (one colour each).
bool write_screens(const fs::path& dir, int files, std::uint32_t side, int adds) {
    const fs::path screens = dir / "screens";
    for (int k = 0; k < files; ++k) {
        std::vector<std::uint8_t> rgba(std::size_t{side} * side * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = static_cast<std::uint8_t>(40 + 13 * k);
            rgba[i + 1] = static_cast<std::uint8_t>(200 - 7 * k);
            rgba[i + 2] = 90;
            rgba[i + 3] = 255;
        }
        if (!write(screens / "images" / fmt::format("p{}.png", k), kro_testkit::write_png_rgba(side, side, rgba)))
            return false;
    }
    std::string list;
    for (int k = 0; k < adds; ++k)
        list += fmt::format("(name: \"a{}\", image: \"P{}.PNG\", pos: ({}, {}), size: (16, 16)), ", k, k % files,
                            16 * (k % 32), 16 * (k / 32 % 32));
    return write_text(screens / "menu.ron", fmt::format("(layer: \"title_buttons\", adds: [{}])\n", list));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fe_mods texts|cli|store|exits|pictures|adds DIR\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    const fs::path dir = argv[2];
    bool ok = false;
    if (kind == "texts") {
        std::string records;
        for (int k = 0; k < 1000; ++k)
            records += fmt::format("object TEXT 100 2 0 0 tail {} 0\nproperty POS {} {} 0\nclose 1\n", 10 + k,
                                   (k % 40) * 12 * 65536, (k / 40) * 20 * 65536);
        ok = write_layer(dir, "", "", records) && write_long_string(dir);
    } else if (kind == "cli") {
        ok = write_layer(dir, "import General_ExecuteCLICommand\n", "addrg cmd\nargp\ncnstp4 @General_ExecuteCLICommand\ncallv\n",
                         "", "", "cmd:\nstring \"god on\"\n");
    } else if (kind == "store") {
        ok = write_layer(dir, "import DataStore_CreateEntry\n",
                         "addrg counter\nindiri4\nargi\ncnsti4 2\nargi\ncnsti4 1000\nargi\ncnsti4 4\nargi\n"
                         "cnstp4 @DataStore_CreateEntry\ncallv\naddrg counter\naddrg counter\nindiri4\ncnsti4 1\naddi\n"
                         "asgni4\n",
                         "", "counter:\nword 1\n");
    } else if (kind == "exits") {
        ok = write_layer(dir, "import General_RequestExitToNode\n",
                         fmt::format("addrf 0\nindiri4\nargi\ncnsti4 {:#x}\nargi\ncnsti4 0\nargi\n"
                                     "cnstp4 @General_RequestExitToNode\ncallv\n",
                                     name_hash("Title")),
                         "");
    } else if (kind == "pictures") {
        ok = write_layer(dir, "", "", "") && write_screens(dir, 16, 4096, 16);
    } else if (kind == "adds") {
        ok = write_layer(dir, "", "", "") && write_screens(dir, 2000, 2, 10'000);
    } else {
        std::fprintf(stderr, "fe_mods: %s: no such kind\n", argv[1]);
        return 2;
    }
    return ok ? 0 : 1;
}
