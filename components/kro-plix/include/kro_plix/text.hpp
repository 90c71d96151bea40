#pragma once
// Texts of the front end: the scripts' printf, byte-to-text decoding and
// the narrowing of UTF-16 texts.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/strings.hpp"
#include "kro_plix/memcard.hpp"
#include "kro_plix/resources.hpp"

namespace kro_plix {

class Vm;
class Memory;
class FrontEnd;

// The scripts' printf: flags, widths, precisions and lengths are skipped;
// each conversion has one fixed form; a missing argument reads as 0.
std::string format_printf(const Vm& vm, std::span<const std::uint8_t> format,
                          std::span<const std::uint32_t> args);

// UTF-8 with each invalid sequence (its longest valid prefix) replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
// Each byte as the character of the same code (U+0000..U+00FF), in UTF-8.
void append_latin1(std::string& out, std::uint8_t byte);
// The shortest decimal that reads back as the same float, never with an
// exponent ("100000000000000000000", "0.1", "-0", "NaN", "inf").
std::string shortest_float(float value);

// One byte per code unit: its low 8 bits.
std::vector<std::uint8_t> text_low_bytes(std::span<const std::uint16_t> text);

// ---- language strings and text formatting ----

// String flags of an index entry.
inline constexpr std::uint16_t STRING_FORMATTED = 0x0002;
inline constexpr std::uint16_t STRING_LIVE = 0x0004;
inline constexpr std::uint16_t STRING_LITERAL = 0x0008;
// Strings with inserts nest at most this deep below a request.
inline constexpr std::uint32_t MAX_TEXT_NESTING = 8;
// A formatted text keeps at most this many code units (text segments count
// in 16 bits); a longer one is cut there.
inline constexpr std::size_t MAX_TEXT_UNITS = 65535;
// Nested strings one request expands, all levels together; past it the
// text is cut where it has got to.
inline constexpr std::size_t MAX_TEXT_EXPANSIONS = 4096;

struct TextError {
    enum class Kind : std::uint8_t { UnknownId, NoEntry, UnknownKind, NestedTooDeep };
    Kind kind = Kind::UnknownId;
    std::uint32_t id = 0;      // UnknownId, NoEntry: the string id; UnknownKind: the value kind
    std::uint32_t offset = 0;  // NoEntry
    std::string to_string() const;
    friend bool operator==(const TextError&, const TextError&) = default;
};

template <class T>
using TextResult = std::expected<T, TextError>;

// A live value an insert puts into a text.
struct ScriptValue {
    std::vector<std::uint8_t> bytes;  // count x element size, little-endian
    std::uint32_t kind = 0;
    std::uint16_t count = 0;
    std::uint16_t element_size = 0;
};

class ValueSource {
public:
    virtual ~ValueSource() = default;
    virtual std::optional<ScriptValue> value(std::uint32_t id) const = 0;
};

// The front end's values: data store entries read out of script memory.
class StoreValues : public ValueSource {
public:
    StoreValues(const Memory& memory, std::span<const DataStoreEntry> entries) : memory_(memory), entries_(entries) {}
    // The front end's entries, found through its index.
    StoreValues(const Memory& memory, const FrontEnd& front_end);
    std::optional<ScriptValue> value(std::uint32_t id) const override;

private:
    const Memory& memory_;
    std::span<const DataStoreEntry> entries_;
    const FrontEnd* front_end_ = nullptr;
};

struct IndexEntry {
    std::uint32_t id = 0;
    std::uint16_t flags = 0;
    std::size_t entry = 0;  // table entry number
};

struct CachedText {
    std::optional<std::vector<std::uint16_t>> text;
    std::uint16_t uses = 0;
};

// The current language's strings with one shared, counted cache slot per
// table entry. Slot numbers are table entry numbers.
class LanguageStrings {
public:
    kro_formats::StsTable table;
    std::vector<IndexEntry> index;  // the index entries of the first table's id, in file order; fixed
    std::vector<CachedText> cache;
    // One line for each text that was cut short; the owner takes them.
    std::vector<std::string> notes;

    LanguageStrings(const kro_formats::SdxIndex& sdx, kro_formats::StsTable first);

    // A slot holding the formatted string with one more use counted; none
    // when an insert's value is missing (nothing cached, no use counted).
    TextResult<std::optional<std::size_t>> request(std::uint32_t id, std::uint32_t offset,
                                                   const ValueSource& source);
    void release(std::size_t slot);
    const std::vector<std::uint16_t>* text(std::size_t slot) const;
    // Swaps the table and formats every held text again, keeping its uses.
    void set_table(kro_formats::StsTable next, const ValueSource& source);
    // The first index entry with the string id, or with the table entry number; null when none.
    const IndexEntry* by_id(std::uint32_t id) const;
    const IndexEntry* by_entry(std::size_t entry) const;

    TextResult<std::optional<std::size_t>> format(std::size_t entry, std::uint16_t flags,
                                                  const ValueSource& source, std::uint32_t depth);
    // Appends the text of another string; true when a text was appended.
    TextResult<bool> append_string(std::uint32_t id, const ValueSource& source, std::vector<std::uint16_t>& out,
                                   std::uint32_t depth);

private:
    // Of the request being formatted (depth 0).
    std::size_t expansions_left_ = 0;
    bool cut_ = false;

    // Positions in `index` of the first entry by id and by entry number.
    std::unordered_map<std::uint32_t, std::size_t> first_by_id_;
    std::unordered_map<std::size_t, std::size_t> first_by_entry_;

    TextResult<bool> render_insert(const kro_formats::StsInsert& insert, const ScriptValue& value,
                                   const ValueSource& source, std::vector<std::uint16_t>& out, std::uint32_t depth);
};

// ---- text layout ----

struct TextLayoutOptions {
    std::array<std::uint16_t, 8> tab_stops{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint32_t flags = 0;  // 4: right-aligned, else 2: centred
    std::array<float, 2> origin{};
    std::uint16_t wrap_right = 512;
};

struct TextSegment {
    std::uint32_t has_colour = 0;
    std::array<float, 4> colour{};
    float x = 0.0f, y = 0.0f;
    std::uint16_t first = 0, count = 0;  // code units of the text
    friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

struct TextPicture {
    std::uint32_t id = 0;
    float x = 0.0f, y = 0.0f;
    friend bool operator==(const TextPicture&, const TextPicture&) = default;
};

struct TextLayout {
    std::vector<TextSegment> segments;
    std::vector<TextPicture> pictures;
    std::uint16_t width = 0, height = 0;
};

// A picture id's size in screen units, if it has one.
using PictureSize = std::function<std::optional<std::pair<std::uint16_t, std::uint16_t>>(std::uint32_t)>;

// Breaks a text with its control codes into positioned segments.
TextLayout layout_text(std::span<const std::uint16_t> text, const FontMetrics& font, const PictureSize& pictures,
                       const TextLayoutOptions& options);

// m:ss.t, m:ss,t or m'ss"t by the language in the source's value 0x01B23891.
std::string format_time(float seconds, const ValueSource& source);

}  // namespace kro_plix

template <>
struct fmt::formatter<kro_plix::TextError> : fmt::formatter<std::string> {
    auto format(const kro_plix::TextError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
