#include "demodata.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/ffn_writer.hpp"
#include "kro_testkit/vso_writer.hpp"

namespace kro_demodata {

namespace {

using kro_testkit::ByteWriter;
using kro_testkit::layer_tag;
using kro_testkit::VsoCode;
using kro_testkit::VsoWriter;
using kro_formats::VsoSection;
namespace op = kro_testkit::vso_op;

// The title screen's menu layer (title_menu.vso of the screen list): a menu
// with one text, a texture and a font resource, and an init function that
// takes the layer table's address and calls a native.
std::vector<std::uint8_t> title_layer() {
    VsoWriter w;
    ByteWriter data;
    data.u32(layer_tag("BMNU")).u32(1).u32(0).u32(0);
    data.u32(layer_tag("TEXT")).u32(320).u32(40).u32(0).u32(1).u32(0).u32(0);
    data.u32(layer_tag("POS ")).u32(0).u32(0).u32(0);
    data.u32(layer_tag("TEXt")).u32(7);
    data.u32(0);  // closes the text's items
    data.u32(layer_tag("SIZE")).u32(640).u32(480);
    data.u32(1);  // closes the menu's items
    data.u32(0);  // end of the chain
    const auto resources = static_cast<std::uint32_t>(data.size());
    data.u32(1).u32(0).u32(0).u32(0).zeros(12);  // texture FE_Common_Misc/button
    data.u32(2).u32(0).u32(0).u32(1).zeros(12);  // font Fonts/title
    data.zeros(28);
    w.data = data.bytes;

    auto text = [&w](std::uint32_t at, const char* s) {
        w.relocations.push_back({VsoSection::Data, at, VsoSection::Lit, static_cast<std::int32_t>(w.add_lit(s))});
    };
    text(resources + 4, "FE_Common_Misc");
    text(resources + 8, "button");
    text(resources + 28 + 4, "Fonts");
    text(resources + 28 + 8, "title");

    VsoCode body;
    const std::uint32_t addrg = 5 + body.pos() + 1;
    body.op(op::ADDRG, 0).op(op::ARGP);
    const std::uint32_t native = 5 + body.pos() + 1;
    body.op(op::CNSTP4, 0).op(op::CALLV).op(op::RETV);
    w.code = VsoCode{}.function(body).bytes;
    w.relocations.push_back({VsoSection::Code, addrg, VsoSection::Data, 0});
    w.imports = {{"Native_Log"}};
    w.import_refs = {{native, 0}};
    w.symbols = {{"Title_Init", VsoSection::Code, 0},
                 {"_LayerData", VsoSection::Data, 0},
                 {"_ResourceData", VsoSection::Data, resources}};
    w.align_parts = true;
    return w.build();
}

// A font of the digits 0-9, 4 x 6 texels each, in a 4-bit 64 x 8 texture.
std::vector<std::uint8_t> title_font() {
    kro_testkit::FfnPlan plan;
    plan.height_a = 6;
    plan.height_b = 1;
    std::vector<std::uint8_t> indices(64 * 8, 0);
    for (std::uint16_t d = 0; d < 10; ++d) {
        kro_testkit::FfnGlyphPlan g;
        g.code = static_cast<std::uint16_t>('0' + d);
        g.width = 4;
        g.height = 6;
        g.x = static_cast<std::uint16_t>(6 * d);
        g.y = 1;
        g.advance = 5;
        plan.glyphs.push_back(g);
        for (int row = 1; row < 7; ++row)  // a filled box per digit, brighter with the digit
            for (int col = 0; col < 4; ++col) indices[static_cast<std::size_t>(row * 64 + 6 * d + col)] = static_cast<std::uint8_t>(6 + d);
    }
    plan.glyphs[1].kerning_count = 1;  // '1' before '1' moves closer
    plan.kerning = std::vector<std::uint32_t>{kro_testkit::ffn_kerning_entry('1', -1, '1')};
    plan.texture = {kro_testkit::fsh_image_block(0x79, 64, 8, {kro_testkit::fsh_pixels_4bit(indices)}),
                    kro_testkit::fsh_grey_palette(16)};
    return kro_testkit::write_ffn(plan);
}

}  // namespace

void write_frontend_objects(const fs::path& root) {
    write_file(root, "frontend/Common/Title/title_menu.vso", title_layer());
    write_file(root, "frontend/Common/Fonts/Latin/title.ffn", title_font());
    // The layer's texture resource.
    kro_testkit::FshArchivePlan button;
    button.images = {{"btn", {kro_testkit::fsh_image_block(
                                 0x7D, 4, 4, {kro_testkit::fsh_pixels_32bit(std::vector<std::array<std::uint8_t, 4>>(
                                                 16, {200, 160, 40, 255}))})}}};
    write_file(root, "frontend/Common/Misc/button.fsh", kro_testkit::write_fsh(button));
    // The demo screens' pictures: the title's two menu items and the
    // options screen's panel, one colour each, at their size on the screen.
    const auto plain = [](const char* name, std::uint16_t w, std::uint16_t h, std::array<std::uint8_t, 4> c) {
        kro_testkit::FshArchivePlan plan;
        plan.images = {{name, {kro_testkit::fsh_image_block(
                                  0x7D, w, h, {kro_testkit::fsh_pixels_32bit(std::vector<std::array<std::uint8_t, 4>>(
                                                  std::size_t{w} * h, c))})}}};
        return kro_testkit::write_fsh(plan);
    };
    write_file(root, "frontend/Title/demobutton.fsh", plain("dbtn", 160, 40, {200, 160, 40, 255}));
    write_file(root, "frontend/Options/panel.fsh", plain("pnl", 256, 192, {40, 90, 200, 255}));
}

}  // namespace kro_demodata
