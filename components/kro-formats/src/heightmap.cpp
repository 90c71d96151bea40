#include "kro_formats/heightmap.hpp"

#include "kro_formats/text_helpers.hpp"
#include "reader_support.hpp"

namespace kro_formats {

namespace {

// The separators of this format; tabs and other white space are not.
constexpr std::string_view SPACE_COMMA_LF_CR = " ,\n\r";
// Decimal floats; inf, infinity and nan in any letter case.
constexpr text::NumberGrammar FLOAT_GRAMMAR{};

}  // namespace

std::expected<HeightMap, std::string> read_heightmap_csv(Bytes bytes) {
    KRO_READ_TRY(text, text::utf8_text(bytes));
    const auto items = text::split_at_any_of(text, SPACE_COMMA_LF_CR);
    constexpr std::size_t expected = HEIGHTMAP_ROWS * HEIGHTMAP_ROW_LEN;
    if (items.size() != expected) return std::unexpected(fmt::format("{} numbers, expected {}", items.size(), expected));
    HeightMap map;
    for (std::size_t i = 0; i < expected; ++i) {
        const auto v = text::parse_f64_word(items[i], FLOAT_GRAMMAR);
        if (!v) return std::unexpected(fmt::format("not a number: {}", items[i]));
        map.rows[i / HEIGHTMAP_ROW_LEN][i % HEIGHTMAP_ROW_LEN] = *v;
    }
    return map;
}

}  // namespace kro_formats
