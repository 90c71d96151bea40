#pragma once
// JBOF script objects (".vso"): sections, symbols, imports, relocations and
// the byte code of the front end's script machine, checked on read; plus the
// layer records and the resource list kept in an object's data section.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// The four sections of an object, by number.
enum class VsoSection : std::uint8_t { Code = 0, Data = 1, Bss = 2, Lit = 3 };

// "code", "data", "bss" or "lit".
std::string_view vso_section_name(VsoSection section);

struct VsoSymbol {
    std::string name;
    VsoSection section = VsoSection::Code;
    std::uint32_t size = 0;
    std::uint32_t value = 0;  // offset inside the section
    std::uint32_t flags = 0;  // the whole flags word
};

struct VsoImport {
    std::string name;
    std::uint32_t value = 0;
};

struct VsoRelocation {
    VsoSection section = VsoSection::Code;         // the section whose word is patched
    VsoSection target_section = VsoSection::Code;  // the section the word refers to
    std::uint32_t offset = 0;                      // position of the patched word
    std::int32_t addend = 0;                       // offset inside target_section
};

struct VsoImportRef {
    std::uint32_t import = 0;  // index into Vso::imports
    std::uint32_t offset = 0;  // position of the code word naming the import
};

struct OpcodeInfo {
    std::string_view name;
    std::uint8_t operand_size = 0;
};

// Name and operand size of a script-machine opcode; none for unknown ones.
std::optional<OpcodeInfo> opcode_info(std::uint8_t opcode);

struct VsoInstruction {
    std::uint8_t opcode = 0;
    std::string_view name;
    Bytes operand;            // view into the code section
    std::uint64_t position = 0;
};

struct VsoFunction {
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // just after the function's END
};

// ---- layer records and resources (read from a parsed object) ----

struct LayerItem;

// One object of a layer's tree.
struct LayerRecord {
    std::string kind;                    // the four letters of the object tag
    std::vector<std::uint32_t> fields;   // as many as the kind fixes
    std::array<std::uint32_t, 2> tail{};
    std::vector<LayerItem> items;        // children and properties, in file order
};

struct LayerProperty {
    std::string name;  // the property tag without trailing blanks ("POS ")
    std::vector<std::uint32_t> values;
};

struct LayerItem {
    std::variant<LayerRecord, LayerProperty> value;
};

struct LayerRecords {
    std::vector<LayerRecord> records;
    std::optional<std::string> note;  // how the table ended, when notable
};

// Layer objects nest at most this deep; deeper ones are refused.
inline constexpr std::size_t LAYER_NESTING_LIMIT = 256;

struct ResourceChoice {
    std::string package;
    std::string stem;
    std::uint32_t kind = 0;
};

struct ResourceChoices {
    std::uint32_t head = 0;
    std::vector<ResourceChoice> entries;
};

struct VsoResource {
    std::uint32_t id = 0;
    std::string package;
    std::string stem;
    std::uint32_t kind = 0;
    std::optional<ResourceChoices> choices;
};

// A parsed script object. The section views point into the file's bytes,
// which must outlive the object.
struct Vso {
    std::vector<VsoSymbol> symbols;
    std::vector<VsoImport> imports;
    std::vector<VsoRelocation> relocations;
    std::vector<VsoImportRef> import_refs;
    Bytes code;
    Bytes data;
    Bytes lit;
    std::uint32_t header_value = 0;
    std::uint32_t bss_size = 0;
    std::uint16_t version = 1;
    std::uint16_t reserved = 0;
    std::uint64_t file_size = 0;  // bytes of the whole file

    static Result<Vso> parse(Bytes file);

    // The instructions covering exactly [start, end) of the code.
    Result<std::vector<VsoInstruction>> decode_range(std::uint64_t start, std::uint64_t end) const;
    // The code split into functions at every END, named by code symbols.
    Result<std::vector<VsoFunction>> functions() const;

    // The layer tree found through the symbol "_LayerData".
    Result<LayerRecords> layer_records() const;
    // The resource list found through the symbol "_ResourceData".
    Result<std::vector<VsoResource>> resource_names() const;
};

struct LayerObjectRead {
    LayerRecord record;
    std::uint64_t end = 0;  // just after the object's terminator
};

// One layer object at a data offset, with everything nested in it.
Result<LayerObjectRead> read_layer_object(const Vso& vso, std::uint64_t offset);

}  // namespace kro_formats
