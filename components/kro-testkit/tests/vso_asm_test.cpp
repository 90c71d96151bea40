/*
 * Assembles small text sources into objects and reads them back with the parser, so the assembler
 * and the reader check each other. One sample covers the normal path from source to bytes to
 * decoded instructions, tables and records. Further sources assemble but must be refused by the
 * parser, and a last group must already fail in the assembler.
 */
#include "kro_testkit/vso_asm.hpp"

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/vso.hpp"

using kro_formats::Vso;
using kro_formats::VsoSection;
using kro_testkit::assemble_vso;

namespace {

// Two functions, a branch, an import call, a relocated global and the two
// data tables of a layer.
constexpr const char* SAMPLE = R"(
header 0xCAFE
import LayerObj_SetX
import Mystery 0x579695A0
reserve _Scratch 16
.code
func Main
    enter 8 8
    addrg _Value
    indiri4
    cnsti4 7
    eqi done          ; a branch to a label
    cnstp4 @LayerObj_SetX
    callv
done:
    cnstf4 1.5
    reti
    end
func Helper 0x12345678
    enter 0 0
    cnstp4 @Mystery
    calli
    retv
    end
.data
_LayerData:
    object BMNU 1
    property SIZE 640 480
    close 1
    word 0
_ResourceData:
    resource 3 FE_Common_Misc button 0
    resources_end
_Value:
    word 7
export _LayerData
export _ResourceData
export _Value
export _Scratch
)";

std::vector<std::string> names_of(const std::vector<kro_formats::VsoInstruction>& ins) {
    std::vector<std::string> out;
    for (const auto& i : ins) out.emplace_back(i.name);
    return out;
}

}  // namespace

TEST(VsoAsm, AssembledObjectParsesAndDecodesToItsMnemonics) {
    auto asm_ = assemble_vso(SAMPLE);
    ASSERT_TRUE(asm_.has_value()) << asm_.error();
    auto vso = Vso::parse(asm_->bytes);
    ASSERT_TRUE(vso.has_value()) << vso.error().to_string();

    // Decoding the whole code section also shows that operand sizes agree, since one wrong size
    // would put the following instructions out of step. The label makes no instruction, so Main
    // gives ten names and Helper five.
    auto ins = vso->decode_range(0, vso->code.size());
    ASSERT_TRUE(ins.has_value()) << ins.error().to_string();
    const std::vector<std::string> expected = {"ENTER", "ADDRG", "INDIRI4", "CNSTI4", "EQI", "CNSTP4", "CALLV",
                                               "CNSTF4", "RETI", "END", "ENTER", "CNSTP4", "CALLI", "RETV", "END"};
    EXPECT_EQ(names_of(*ins), expected);

    EXPECT_EQ(vso->header_value, 0xCAFEu);
    EXPECT_EQ(vso->bss_size, 16u);
    ASSERT_EQ(vso->imports.size(), 2u);
    // An import without a number gets the hash of its name, while one with a number keeps it as
    // written.
    EXPECT_EQ(vso->imports[0].value, kro_formats::name_hash("LayerObj_SetX"));
    EXPECT_EQ(vso->imports[1].value, 0x579695A0u);
    // Symbols: stored hashes, sections and the function flag.
    ASSERT_EQ(vso->symbols.size(), 6u);
    // The two functions come first in source order, then the four exports, which makes six. The
    // size field of a symbol carries the name hash, or the number written after the function name,
    // as for Helper.
    EXPECT_EQ(vso->symbols[0].name, "Main");
    EXPECT_EQ(vso->symbols[0].size, kro_formats::name_hash("Main"));
    EXPECT_EQ(vso->symbols[0].flags & 0x40, 0x40u);
    EXPECT_EQ(vso->symbols[1].size, 0x12345678u);
    EXPECT_EQ(vso->symbols[1].value, asm_->labels.at("Helper").second);
    // The last export, _Scratch, was reserved and not written out, so it lies in Bss and accounts
    // for the 16 bytes checked above.
    EXPECT_EQ(vso->symbols[5].section, VsoSection::Bss);
    EXPECT_EQ(vso->symbols[2].flags & 0x40, 0u);
    // The branch target and the ADDRG are code relocations; two import references.
    std::size_t code_relocs = 0;
    for (const auto& r : vso->relocations)
        if (r.section == VsoSection::Code) ++code_relocs;
    EXPECT_EQ(code_relocs, 2u);
    // One reference for each cnstp4 that names an import; these are kept apart from the
    // relocations counted above.
    EXPECT_EQ(vso->import_refs.size(), 2u);

    auto layer = vso->layer_records();
    ASSERT_TRUE(layer.has_value()) << layer.error().to_string();
    // Only the object line opens a record; its property, the close and the final zero word add
    // none.
    ASSERT_EQ(layer->records.size(), 1u);
    EXPECT_EQ(layer->records[0].kind, "BMNU");
    EXPECT_EQ(layer->records[0].fields, std::vector<std::uint32_t>{1});
    auto res = vso->resource_names();
    ASSERT_TRUE(res.has_value()) << res.error().to_string();
    ASSERT_EQ(res->size(), 1u);
    EXPECT_EQ((*res)[0].id, 3u);
    EXPECT_EQ((*res)[0].package, "FE_Common_Misc");
    EXPECT_EQ((*res)[0].stem, "button");
}

// Each source must assemble, so that the refusal comes from the parser and not from the assembler.
// The exact message is compared because an object refused for another reason would otherwise pass.
TEST(VsoAsm, EachReaderCheckFailsWithItsMessage) {
    struct Case {
        const char* what;
        const char* source;
        const char* message;
    };
    // In the padding case, the 88-byte header and one 16-byte symbol put the code at 0x68. Its six
    // bytes end at 0x6e, and alignment to four moves the data to 0x70. The parser accepts that gap
    // when it is zero, but not when filled with 0x11. In the stray ENTER case the message gives
    // the start of the enclosing function, not the place of the second ENTER.
    const Case cases[] = {
        {"stray ENTER", ".code\nfunc F\nenter 0 0\nenter 0 0\nend\n", "function at 0x0 is not ENTER ... END"},
        {"ADDRG without fix-up", ".code\nfunc F\nenter 0 0\naddrg 16\nretv\nend\n", "an ADDRG operand has no fix-up"},
        {"bad padding", "pad 0x11\n.code\nfunc F\nenter 0 0\nend\n.data\nword 1\n",
         "section at 0x70 does not follow the previous one (expected 0x6e)"},
        {"no END", ".code\nfunc F\nenter 0 0\nretv\n", "code ends inside a function"},
    };
    for (const Case& c : cases) {
        auto a = assemble_vso(c.source);
        ASSERT_TRUE(a.has_value()) << c.what << ": " << a.error();
        auto v = Vso::parse(a->bytes);
        ASSERT_FALSE(v.has_value()) << c.what;
        EXPECT_EQ(v.error().to_string(), c.message) << c.what;
    }
    // Without the pad byte the same object parses.
    EXPECT_TRUE(Vso::parse(assemble_vso(".code\nfunc F\nenter 0 0\nend\n.data\nword 1\n")->bytes).has_value());
}

TEST(VsoAsm, SourceMistakesNameTheirLine) {
    EXPECT_EQ(assemble_vso(".code\nfrob 1\n").error(), "line 2: unknown statement frob");
    EXPECT_EQ(assemble_vso(".code\ncnstp4 @Nope\n").error(), "line 2: no import Nope");
    EXPECT_EQ(assemble_vso(".code\neqi nowhere\n").error(), "line 2: no label nowhere");
}
