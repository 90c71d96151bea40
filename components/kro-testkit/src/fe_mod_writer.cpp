/*
 * Writes a small front-end mod to disk: a script layer assembled from generated text, plus strings
 * or a screens pack for the kinds that use them. `write_fe_mod` chooses the imports, loop body and
 * child records for a kind, and `write_layer` sets them into one common script. Failures come back
 * as text in the `expected` result. The first one stops the work and leaves files already written
 * in place.
 */
#include "kro_testkit/fe_mod_writer.hpp"

#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/strings.hpp"
#include "kro_testkit/png_writer.hpp"
#include "kro_testkit/sts_writer.hpp"
#include "kro_testkit/vso_asm.hpp"

namespace kro_testkit {

namespace {

namespace fs = std::filesystem;
using kro_formats::name_hash;
using Written = std::expected<void, std::string>;

// Replaces an existing file. The directory error is not looked at: if the folder is missing, the
// open fails, the write does nothing and the stream test reports the path.
Written write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return std::unexpected(path.string() + ": not written");
    return {};
}

Written write_text(const fs::path& path, std::string_view text) {
    return write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The layer: a root that takes the first player's buttons, printing
// "pressed" for each press, and whose tick handler prints "tick", then runs
// `body` in a loop (with the root's handle as its argument) when it is not
// empty; `records` are the root's children.
Written write_layer(const FeMod& m, const fs::path& disc, const std::string& imports, const std::string& body,
                    const std::string& records, const std::string& data = "", const std::string& lit = "") {
    // With a body, the tick handler jumps back to `again` and never returns; without one it
    // returns after printing. The pieces are joined as text, so a body must end with a newline.
    const std::string loop = body.empty() ? "retv\n" : "again:\n" + body + "cnstp4 again\njumpv\n";
    // The arguments fill the braces by position and must stay in template order. `records` lands
    // just before the root's `close 1`, so it must close each object it opens. The three OVNT
    // properties bind 1, 9 and 10 to the hashed names of Start, Press and Tick, so renaming a
    // function means changing its hash too.
    auto a = assemble_vso(fmt::format(
        "header {:#x}\nimport PLIX_Printf 0x6462FA0B\nimport LayerObj_SetFlag\n{}.code\n"
        "func Start\nenter 0 16\naddrf 0\nindiri4\nargi\ncnsti4 0x80\nargi\ncnsti4 0\nargi\n"
        "cnstp4 @LayerObj_SetFlag\ncallv\nretv\nend\n"
        "func Press\nenter 0 4\naddrg pressed\nargp\ncnstp4 @PLIX_Printf\ncallv\nretv\nend\n"
        "func Tick\nenter 0 32\naddrg tick\nargp\ncnstp4 @PLIX_Printf\ncallv\n{}end\n"
        ".data\n{}_LayerData:\nobject NULL tail 1 0\nproperty OVNT 1 {:#x}\nproperty OVNT 9 {:#x}\n"
        "property OVNT 10 {:#x}\n{}close 1\nword 0\nexport _LayerData\n"
        ".lit\ntick:\nstring \"tick\"\npressed:\nstring \"pressed\"\n{}",
        name_hash(m.layer), imports, loop, data, name_hash("Start"), name_hash("Press"), name_hash("Tick"), records,
        lit));
    if (!a) return std::unexpected(m.layer_file + ": " + a.error());
    return write(disc / m.layer_file, a->bytes);
}

// The demo's two strings, and string 100: `units` digits (the demo font's glyphs).
Written write_long_string(const fs::path& disc, std::size_t units) {
    kro_formats::SdxIndex index;
    index.names = {{1, "FE_TITLE"}, {2, "FE_OPTIONS"}, {100, "FE_LONG"}};
    index.entries = {{{1, 1, 1, 0}}, {{2, 1, 2, 0}}, {{100, 1, 0, 2}}};
    kro_formats::StsTable table;
    table.header_a = name_hash("US");
    table.table = 1;
    table.strings = {{1, utf16_units("Title"), {}},
                     {2, utf16_units("Options"), {}},
                     {3, std::vector<std::uint16_t>(units, u'1'), {}}};
    if (auto w = write(disc / "language/INDEX.SDX", write_sdx(index)); !w) return w;
    return write(disc / "language/US/COMMON.STS", write_sts(table));
}

// A screens pack whose layout adds `adds` pictures to the layer, over
// `files` pictures of side `side` (one colour each).
Written write_screens(const FeMod& m, const fs::path& screens) {
    // At least one picture is made, since `k % files` below would otherwise divide by zero.
    const std::size_t files = m.pictures == 0 ? 1 : m.pictures;
    const std::uint32_t side = m.side;
    for (std::size_t k = 0; k < files; ++k) {
        std::vector<std::uint8_t> rgba(std::size_t{side} * side * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            // Red and green vary with `k` so that pictures differ, and both wrap at 256. Because
            // 13 is odd, red does not repeat within 256 pictures: picture 0 has 40, picture 1 has
            // 53, picture 17 has 5.
            rgba[i] = static_cast<std::uint8_t>(40 + 13 * k);
            rgba[i + 1] = static_cast<std::uint8_t>(200 - 7 * k);
            rgba[i + 2] = 90;
            rgba[i + 3] = 255;
        }
        if (auto w = write(screens / "images" / fmt::format("p{}.png", k), write_png_rgba(side, side, rgba)); !w)
            return w;
    }
    std::string list;
    // Adds fill a grid of 32 by 32 cells, 16 units apart: add 33 sits at (16, 16), and add 1024 is
    // back at (0, 0) on top of the first. Pictures are reused in turn when there are more adds
    // than files.
    for (std::size_t k = 0; k < m.adds; ++k)
        list += fmt::format("(name: \"a{}\", image: \"P{}.PNG\", pos: ({}, {}), size: (16, 16)), ", k, k % files,
                            16 * (k % 32), 16 * (k / 32 % 32));
    return write_text(screens / "menu.ron", fmt::format("(layer: \"{}\", adds: [{}])\n", m.layer, list));
}

}  // namespace

std::expected<FeModKind, std::string> fe_mod_kind(std::string_view name) {
    constexpr std::pair<std::string_view, FeModKind> KINDS[] = {
        {"texts", FeModKind::Texts}, {"cli", FeModKind::Cli},     {"host", FeModKind::Host},
        {"wipes", FeModKind::Wipes}, {"store", FeModKind::Store}, {"exits", FeModKind::Exits},
        {"pictures", FeModKind::Pictures}, {"adds", FeModKind::Adds}};
    // Names must match exactly, including case.
    for (const auto& [n, k] : KINDS)
        if (n == name) return k;
    return std::unexpected(std::string(name) + ": no such kind");
}

// `screens` is used just by the Pictures and Adds kinds; the others write under `disc` alone.
std::expected<void, std::string> write_fe_mod(const FeMod& m, const fs::path& disc, const fs::path& screens) {
    switch (m.kind) {
    case FeModKind::Texts: {
        std::string records;
        // Texts get ids from 10 up and stand 40 to a row, with coordinates scaled by 65536. Text
        // 41 is at x 12, y 20 before scaling, and positions repeat after 40 * 64 = 2560 texts.
        for (std::size_t k = 0; k < m.texts; ++k)
            records += fmt::format("object TEXT 100 2 0 0 tail {} 0\nproperty POS {} {} 0\nclose 1\n", 10 + k,
                                   (k % 40) * 12 * 65536, (k / 40 % 64) * 20 * 65536);
        if (auto w = write_layer(m, disc, "", "", records); !w) return w;
        return write_long_string(disc, m.text_units);
    }
    case FeModKind::Cli:
        return write_layer(m, disc, "import General_ExecuteCLICommand\n",
                           "addrg cmd\nargp\ncnstp4 @General_ExecuteCLICommand\ncallv\n", "", "",
                           "cmd:\nstring \"god on\"\n");
    case FeModKind::Host: {
        // Commands of no arguments, of one and of two.
        constexpr std::pair<std::string_view, std::string_view> COMMANDS[] = {
            {"General_RefreshWavyFlags", ""},
            {"General_TimeoutEnable", "cnsti4 1\nargi\n"},
            {"General_AudioVolumeEvent", "cnsti4 0\nargi\ncnsti4 0\nargi\n"}};
        // The index wraps, so any `host_command` selects an entry: 4 gives the second. The
        // argument code must push what that command takes.
        const auto& [name, args] = COMMANDS[m.host_command % std::size(COMMANDS)];
        return write_layer(m, disc, fmt::format("import {}\n", name), fmt::format("{}cnstp4 @{}\ncallv\n", args, name),
                           "");
    }
    // The counter is a word in the data section, so it keeps its value between passes. Adding 1 at
    // the end of the body gives successive watchers the ids 1, 2, 3 and so on.
    case FeModKind::Wipes:
        // Watchers of new ids on the root, each firing past one half.
        return write_layer(m, disc, "import LayerObj_AddWipeWatcher\n",
                           "addrf 0\nindiri4\nargi\naddrg counter\nindiri4\nargi\ncnsti4 0x3F000000\nargi\n"
                           "cnsti4 1\nargi\ncnsti4 0\nargi\ncnstp4 @LayerObj_AddWipeWatcher\ncallv\n"
                           "addrg counter\naddrg counter\nindiri4\ncnsti4 1\naddi\nasgni4\n",
                           "", "counter:\nword 1\n");
    // Uses the same kind of counter, so each pass creates an entry under a new number instead of
    // repeating one.
    case FeModKind::Store:
        return write_layer(m, disc, "import DataStore_CreateEntry\n",
                           "addrg counter\nindiri4\nargi\ncnsti4 2\nargi\ncnsti4 1000\nargi\ncnsti4 4\nargi\n"
                           "cnstp4 @DataStore_CreateEntry\ncallv\naddrg counter\naddrg counter\nindiri4\ncnsti4 1\naddi\n"
                           "asgni4\n",
                           "", "counter:\nword 1\n");
    case FeModKind::Exits:
        return write_layer(m, disc, "import General_RequestExitToNode\n",
                           fmt::format("addrf 0\nindiri4\nargi\ncnsti4 {:#x}\nargi\ncnsti4 0\nargi\n"
                                       "cnstp4 @General_RequestExitToNode\ncallv\n",
                                       name_hash("Title")),
                           "");
    // Both kinds take the same path with an idle layer; the load comes from `pictures`, `side` and
    // `adds` in the plan.
    case FeModKind::Pictures:
    case FeModKind::Adds:
        if (auto w = write_layer(m, disc, "", "", ""); !w) return w;
        return write_screens(m, screens);
    }
    // Reached when `kind` holds a value outside the listed enumerators, as a cast could produce.
    return std::unexpected(std::string("no such kind"));
}

}  // namespace kro_testkit
