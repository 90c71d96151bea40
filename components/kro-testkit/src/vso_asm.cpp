/*
 * Assembles line-based text into the bytes of a VSO module and a map of its labels. Each line is
 * split into tokens and handled by one branch of statement, which mostly appends to the current
 * section of a shared VsoWriter; a word that names no directive is tried as an instruction. Label
 * references are written as zero words and noted, and finish turns them into relocations after the
 * last line, so a label may be used before it is defined. Imports must be declared before use. The
 * first error stops the run and is returned with its line number.
 */
#include "kro_testkit/vso_asm.hpp"

#include <bit>
#include <cctype>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/vso_writer.hpp"

namespace kro_testkit {

namespace {

using kro_formats::VsoSection;

struct Token {
    std::string text;
    // Keeps quoted text that starts like a name or with @ from being taken as a label or an import
    // in word.
    bool quoted = false;
};

// Commas separate tokens just like white space. A semicolon starts a comment only outside quotes,
// because the string loop consumes everything up to the closing quote.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view line) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ';') break;
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
            continue;
        }
        if (c == '"') {
            Token t{{}, true};
            ++i;
            for (;;) {
                if (i >= line.size()) return std::unexpected(std::string("unterminated string"));
                char ch = line[i++];
                if (ch == '"') break;
                // Known escapes are \n, \0 and \x with two hex digits, so \x41 gives A. Any other
                // escaped character stands for itself, which is how quotes and backslashes get
                // into a string.
                if (ch == '\\' && i < line.size()) {
                    const char e = line[i++];
                    if (e == 'n') ch = '\n';
                    else if (e == '0') ch = '\0';
                    else if (e == 'x' && i + 2 <= line.size()) {
                        unsigned v = 0;
                        std::from_chars(line.data() + i, line.data() + i + 2, v, 16);
                        ch = static_cast<char>(v);
                        i += 2;
                    } else ch = e;
                }
                t.text.push_back(ch);
            }
            out.push_back(std::move(t));
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])) && line[j] != ',' &&
               line[j] != ';')
            ++j;
        out.push_back({std::string(line.substr(i, j - i)), false});
        i = j;
    }
    return out;
}

// Accepts a sign and decimal or 0x digits, and refuses the text unless all of it is consumed, so
// 12ab is no number.
std::optional<std::int64_t> parse_int(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Reading into 64 bits lets the full unsigned range, such as 0xFFFFFFFF, pass along with
    // negative numbers.
    std::uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

std::optional<float> parse_float(std::string_view s) {
    if (s.ends_with('f') || s.ends_with('F')) s.remove_suffix(1);
    float v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

bool looks_float(std::string_view s) {
    if (s.empty()) return false;
    const char c = s[0];
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '+' && c != '.') return false;
    // Hex has to be ruled out before the suffix test, since 0x1f would otherwise count as a float
    // for its last digit.
    if (s.starts_with("0x") || s.starts_with("-0x")) return false;
    return s.find('.') != std::string_view::npos || s.ends_with('f') || s.find("inf") != std::string_view::npos ||
           s.find("nan") != std::string_view::npos;
}

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

// The table is built once, on the first call, from the opcodes that opcode_info knows. If two
// opcodes had the same name, emplace would keep the lower one.
const std::map<std::string, std::uint8_t>& mnemonics() {
    static const std::map<std::string, std::uint8_t> m = [] {
        std::map<std::string, std::uint8_t> out;
        for (unsigned op = 0; op < 256; ++op)
            if (auto info = kro_formats::opcode_info(static_cast<std::uint8_t>(op)))
                out.emplace(std::string(info->name), static_cast<std::uint8_t>(op));
        return out;
    }();
    return m;
}

// A reference to a label, resolved once every label is known.
struct LabelUse {
    // The source line of the reference, kept because an unknown label is only noticed in finish,
    // long after the line was read.
    int line = 0;
    VsoSection section = VsoSection::Code;  // where the patched word lies
    std::uint32_t offset = 0;
    std::string label;
    // What the text adds to the label: 8 for table+8.
    std::int64_t plus = 0;
};

// An export waits here until finish, because its label may be defined further down. The hash and
// flags are already settled when it is stored.
struct ExportDecl {
    int line = 0;
    std::string name;
    std::uint32_t hash = 0;
    std::uint32_t flags = 0;
};

class Assembler {
public:
    std::expected<VsoAssembly, std::string> run(std::string_view source) {
        int line_no = 0;
        std::size_t pos = 0;
        // The comparison includes the end position, so a last line without a newline is handled
        // too. After a closing newline one more empty line is read, which does nothing.
        while (pos <= source.size()) {
            const std::size_t nl = source.find('\n', pos);
            const std::string_view line =
                source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            ++line_no;
            line_ = line_no;
            if (auto r = statement(line); !r) return std::unexpected(fmt::format("line {}: {}", line_no, r.error()));
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
        }
        return finish();
    }

private:
    using Status = std::expected<void, std::string>;

    // section_ only takes the values Code, Data and Lit, so the last branch means Lit here. Bss
    // has a size but no bytes.
    std::vector<std::uint8_t>& bytes(VsoSection s) {
        return s == VsoSection::Code ? w_.code : s == VsoSection::Data ? w_.data : w_.lit;
    }
    std::uint32_t here() { return static_cast<std::uint32_t>(bytes(section_).size()); }
    // Writes the low width bytes of v, lowest first. Bytes past the eighth are zero without
    // shifting, as a shift by 64 or more is undefined; calls like put(0, 28) depend on this.
    void put(std::uint64_t v, int width) {
        auto& b = bytes(section_);
        for (int k = 0; k < width; ++k) b.push_back(k < 8 ? static_cast<std::uint8_t>(v >> (8 * k)) : 0);
    }

    // All sections share one set of label names, so a name used in data cannot be used again in
    // code.
    Status define(const std::string& name, VsoSection s, std::uint32_t offset) {
        if (!labels_.emplace(name, std::pair{s, offset}).second) return std::unexpected("label " + name + " defined twice");
        return {};
    }

    // Floats yield their bit pattern and integers their low 32 bits: 1.0 gives 0x3F800000, 1 gives
    // 1 and -1 gives 0xFFFFFFFF.
    std::expected<std::uint32_t, std::string> number(const Token& t) {
        if (looks_float(t.text)) {
            if (auto f = parse_float(t.text)) return std::bit_cast<std::uint32_t>(*f);
        } else if (auto v = parse_int(t.text)) {
            return static_cast<std::uint32_t>(*v);
        }
        return std::unexpected("not a number: " + t.text);
    }

    // A hash is present only if the token does not start like a name. In "export f flags 1" the
    // word flags is therefore not taken for a hash, and the caller computes one from the name. A
    // token that is no number gives 0.
    std::optional<std::uint32_t> hash_arg(const std::vector<Token>& t, std::size_t i) {
        if (i < t.size() && !is_name_start(t[i].text[0])) return number(t[i]).value_or(0);
        return std::nullopt;
    }

    // A 4-byte word: number, @import or label[+n], at the current position.
    Status word(const Token& t) {
        const std::uint32_t at = here();
        if (!t.quoted && t.text.starts_with('@')) {
            const std::string name = t.text.substr(1);
            std::optional<std::uint32_t> index;
            // Only imports declared so far are searched, unlike labels. If a name was imported
            // twice, the later one is used.
            for (std::size_t k = 0; k < w_.imports.size(); ++k)
                if (w_.imports[k].name == name) index = static_cast<std::uint32_t>(k);
            if (!index) return std::unexpected("no import " + name);
            if (section_ != VsoSection::Code) return std::unexpected("import references live in code");
            w_.import_refs.push_back({at, *index});
            put(0, 4);
            return {};
        }
        if (!t.quoted && is_name_start(t.text[0]) && !looks_float(t.text)) {
            std::string label = t.text;
            std::int64_t plus = 0;
            // Splits table+8 into the label table and the number 8. The sign stays with the
            // number, so table-4 works the same way.
            if (const auto k = label.find_first_of("+-"); k != std::string::npos) {
                auto n = parse_int(label.substr(k));
                if (!n) return std::unexpected("bad label offset in " + label);
                plus = *n;
                label.resize(k);
            }
            uses_.push_back({line_, section_, at, label, plus});
            // The zero word holds the place, so that later offsets in the section are right before
            // the reference is resolved.
            put(0, 4);
            return {};
        }
        auto v = number(t);
        if (!v) return std::unexpected(v.error());
        put(*v, 4);
        return {};
    }

    // n counts the statement word itself, hence n - 1 operands in the message. t must not be
    // empty.
    Status need(const std::vector<Token>& t, std::size_t n) {
        if (t.size() < n) return std::unexpected(t[0].text + " needs " + std::to_string(n - 1) + " operand(s)");
        return {};
    }

    Status statement(std::string_view line) {
        auto toks = tokenize(line);
        if (!toks) return std::unexpected(toks.error());
        std::vector<Token>& t = *toks;
        if (t.empty()) return {};
        const std::string head = t[0].text;
        // A label has to stand alone on its line. With more tokens the line falls through to the
        // directives and then to the instructions.
        if (head.size() > 1 && head.back() == ':' && t.size() == 1) {
            if (section_ == VsoSection::Bss) return std::unexpected("labels in bss are made by reserve");
            return define(head.substr(0, head.size() - 1), section_, here());
        }
        if (head == ".code") return section_ = VsoSection::Code, Status{};
        if (head == ".data") return section_ = VsoSection::Data, Status{};
        if (head == ".lit") return section_ = VsoSection::Lit, Status{};
        // These set a value outright. In particular bss replaces the size that earlier reserve
        // lines added up, so it belongs before them.
        if (head == "header" || head == "bss" || head == "pad") {
            if (auto r = need(t, 2); !r) return r;
            auto v = number(t[1]);
            if (!v) return std::unexpected(v.error());
            (head == "header" ? w_.header_value : head == "bss" ? w_.bss_size : pad_) = *v;
            return {};
        }
        if (head == "packed") return w_.align_parts = false, Status{};
        if (head == "reserve") {
            if (auto r = need(t, 3); !r) return r;
            auto v = number(t[2]);
            if (!v) return std::unexpected(v.error());
            // The label takes the current size before it grows: "reserve a 4" and "reserve b 8"
            // put a at 0 and b at 4, and the total is 12.
            if (auto r = define(t[1].text, VsoSection::Bss, w_.bss_size); !r) return r;
            w_.bss_size += *v;
            return {};
        }
        if (head == "import") {
            if (auto r = need(t, 2); !r) return r;
            w_.imports.push_back({t[1].text, hash_arg(t, 2).value_or(kro_formats::name_hash(t[1].text))});
            return {};
        }
        if (head == "export" || head == "func") {
            if (auto r = need(t, 2); !r) return r;
            // func is an export that also defines its label at the current code position and
            // starts with flags 0x40. A plain export needs a label of the same name defined
            // elsewhere.
            ExportDecl d{line_, t[1].text, hash_arg(t, 2).value_or(kro_formats::name_hash(t[1].text)),
                         head == "func" ? 0x40u : 0u};
            // The search starts behind the name, so flags may follow either the name or an
            // explicit hash and replaces the default.
            for (std::size_t k = 2; k + 1 < t.size(); ++k)
                if (t[k].text == "flags") d.flags = number(t[k + 1]).value_or(0);
            if (head == "func") {
                if (section_ != VsoSection::Code) return std::unexpected("func outside .code");
                if (auto r = define(d.name, VsoSection::Code, here()); !r) return r;
            }
            exports_.push_back(std::move(d));
            return {};
        }
        if (head == "byte" || head == "half") {
            for (std::size_t k = 1; k < t.size(); ++k) {
                auto v = number(t[k]);
                if (!v) return std::unexpected(v.error());
                // Only the low 8 or 16 bits are kept; larger values are cut without an error.
                put(*v, head == "byte" ? 1 : 2);
            }
            return {};
        }
        if (head == "word" || head == "float") {
            for (std::size_t k = 1; k < t.size(); ++k)
                if (auto r = word(t[k]); !r) return r;
            return {};
        }
        if (head == "string") {
            if (auto r = need(t, 2); !r) return r;
            for (const char c : t[1].text) put(static_cast<std::uint8_t>(c), 1);
            put(0, 1);
            return {};
        }
        if (head == "zero" || head == "align") {
            if (auto r = need(t, 2); !r) return r;
            auto v = number(t[1]);
            if (!v) return std::unexpected(v.error());
            // Alignment is relative to the start of the section, not of the file. A value of 0 is
            // skipped because the remainder by 0 is undefined.
            if (head == "zero") bytes(section_).resize(bytes(section_).size() + *v, 0);
            else if (*v != 0)
                while (here() % *v) put(0, 1);
            return {};
        }
        if (head == "object" || head == "property") {
            if (auto r = need(t, 2); !r) return r;
            put(layer_tag(t[1].text), 4);
            // Operands up to the word tail are written as words, so labels and imports work here.
            // An object then ends with two more words, the ones after tail or two zeros; a
            // property has no such ending.
            std::size_t k = 2;
            for (; k < t.size() && t[k].text != "tail"; ++k)
                if (auto r = word(t[k]); !r) return r;
            if (head == "object") {
                if (k < t.size()) {  // "tail A B"
                    if (k + 2 >= t.size()) return std::unexpected(std::string("tail needs two words"));
                    if (auto r = word(t[k + 1]); !r) return r;
                    if (auto r = word(t[k + 2]); !r) return r;
                } else {
                    put(0, 8);
                }
            }
            return {};
        }
        if (head == "close") {
            if (auto r = need(t, 2); !r) return r;
            return word(t[1]);
        }
        if (head == "resource") {
            if (auto r = need(t, 5); !r) return r;
            if (section_ != VsoSection::Data) return std::unexpected(std::string("resource outside .data"));
            const std::uint32_t at = here();
            auto id = number(t[1]);
            auto kind = number(t[4]);
            if (!id || !kind) return std::unexpected(std::string("resource needs numbers for id and kind"));
            // The record is 28 bytes: id at 0, two text references at 4 and 8, kind at 12 and 12
            // zero bytes.
            put(*id, 4);
            put(0, 8);
            put(*kind, 4);
            put(0, 12);
            // Both texts go into the literal section, and the zero words at 4 and 8 get
            // relocations that point to them.
            for (const auto& [offset, text] : {std::pair{at + 4, t[2].text}, std::pair{at + 8, t[3].text}})
                w_.relocations.push_back(
                    {VsoSection::Data, offset, VsoSection::Lit, static_cast<std::int32_t>(w_.add_lit(text))});
            return {};
        }
        if (head == "resources_end") {
            // A zero record of the same 28 bytes as a resource closes the table.
            put(0, 28);
            return {};
        }
        return instruction(t);
    }

    Status instruction(const std::vector<Token>& t) {
        if (section_ != VsoSection::Code) return std::unexpected("instruction outside .code: " + t[0].text);
        // Mnemonics match regardless of case, because the text is raised to upper case first;
        // directives match only in lower case.
        const auto it = mnemonics().find(kro_formats::text::ascii_upper(t[0].text));
        if (it == mnemonics().end()) return std::unexpected("unknown statement " + t[0].text);
        const std::uint8_t op = it->second;
        // The operand size in the opcode table decides how many bytes follow the opcode and so
        // which branch below applies.
        const unsigned size = kro_formats::opcode_info(op)->operand_size;
        put(op, 1);
        if (size == 0) {
            if (t.size() > 1) return std::unexpected(t[0].text + " takes no operand");
            return {};
        }
        if (op == 0) {  // ENTER L O
            if (auto r = need(t, 3); !r) return r;
            auto l = number(t[1]), o = number(t[2]);
            if (!l || !o) return std::unexpected(std::string("ENTER needs two numbers"));
            put(*l, 2);
            put(*o, 2);
            return {};
        }
        if (auto r = need(t, 2); !r) return r;
        // Only 4-byte operands can be labels or imports, since those are patched as whole words.
        if (size == 4) return word(t[1]);
        if (size == 3) {  // ASGNB: a byte, then the u16 length
            auto a = number(t[1]);
            auto n = t.size() > 2 ? number(t[2]) : std::expected<std::uint32_t, std::string>(0u);
            if (!a || !n) return std::unexpected(std::string("ASGNB needs numbers"));
            // A single operand is the length and the leading byte becomes 0. "ASGNB 12" writes 00
            // 0C 00 after the opcode, "ASGNB 1 12" writes 01 0C 00.
            if (t.size() > 2) put(*a, 1), put(*n, 2);
            else put(0, 1), put(*a, 2);
            return {};
        }
        auto v = number(t[1]);
        if (!v) return std::unexpected(v.error());
        put(*v, static_cast<int>(size));
        return {};
    }

    std::expected<VsoAssembly, std::string> finish() {
        for (const LabelUse& u : uses_) {
            const auto it = labels_.find(u.label);
            if (it == labels_.end()) return std::unexpected(fmt::format("line {}: no label {}", u.line, u.label));
            // The target is a section plus an offset in it: a label at 0x20 used as label+4 gives
            // 0x24.
            const std::int64_t addend = std::int64_t{it->second.second} + u.plus;
            w_.relocations.push_back({u.section, u.offset, it->second.first, static_cast<std::int32_t>(addend)});
        }
        for (const ExportDecl& d : exports_) {
            const auto it = labels_.find(d.name);
            if (it == labels_.end()) return std::unexpected(fmt::format("line {}: no label {}", d.line, d.name));
            w_.symbols.push_back({d.name, it->second.first, it->second.second, d.hash, d.flags});
        }
        VsoAssembly out;
        out.bytes = w_.build();
        // The gaps can be filled only after build, because their positions are read from the
        // finished header.
        if (pad_ != 0) fill_gaps(out.bytes);
        out.labels = labels_;
        return out;
    }

    // Writes the pad byte into the gaps that alignment left between parts.
    void fill_gaps(std::vector<std::uint8_t>& file) const {
        auto rd = [&](std::size_t at) {
            return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
        };
        using namespace vso_header;
        // The parts are listed in the order the loop expects them in the file; each gap runs from
        // the end of one to the start of the next.
        const std::pair<std::uint32_t, std::uint32_t> parts[] = {
            {rd(CODE_OFFSET), rd(CODE_SIZE)}, {rd(DATA_OFFSET), rd(DATA_SIZE)}, {rd(LIT_OFFSET), rd(LIT_SIZE)},
            {rd(NAME_OFFSET), rd(NAME_SIZE)}, {rd(RELOC_OFFSET), rd(RELOC_SIZE)}, {rd(IREF_OFFSET), rd(IREF_SIZE)}};
        // If code ends at 0x47 and data starts at 0x50, nine bytes are filled. Parts that touch
        // leave the inner loop empty, and nothing is written after the last part.
        for (std::size_t k = 0; k + 1 < std::size(parts); ++k)
            for (std::uint32_t at = parts[k].first + parts[k].second; at < parts[k + 1].first; ++at)
                file[at] = static_cast<std::uint8_t>(pad_);
    }

    // Parts are aligned by default; the packed statement turns this off.
    VsoWriter w_ = [] {
        VsoWriter w;
        w.align_parts = true;
        return w;
    }();
    VsoSection section_ = VsoSection::Code;
    // Holds labels from colon lines, func and reserve alike. finish looks references and exports
    // up here and hands a copy to the caller.
    std::map<std::string, std::pair<VsoSection, std::uint32_t>> labels_;
    std::vector<LabelUse> uses_;
    std::vector<ExportDecl> exports_;
    // Zero means that the gaps stay as build wrote them. Otherwise the low byte is the filler.
    std::uint32_t pad_ = 0;
    int line_ = 0;
};

}  // namespace

std::expected<VsoAssembly, std::string> assemble_vso(std::string_view source) {
    // A new Assembler for each call means that no labels, imports or section choice carry over
    // from an earlier source.
    return Assembler{}.run(source);
}

}  // namespace kro_testkit
