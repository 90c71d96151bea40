#pragma once
// The front end's per-language string tables (".STS") and the index shared
// by all languages ("INDEX.SDX"), plus the languages the front end knows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// The 8 bytes that open both files: u16 1, u16 1, u32 0x3F8443A3.
inline constexpr std::uint32_t STRING_FILE_MAGIC = 0x3F8443A3;

struct StsInsert {
    std::uint16_t position = 0;  // code-unit position in the text, at most its length
    std::uint16_t flags = 0;
    std::uint32_t value_id = 0;
    std::uint32_t format = 0;
    friend bool operator==(const StsInsert&, const StsInsert&) = default;
};

struct StsString {
    std::uint32_t id = 0;
    std::vector<std::uint16_t> units;  // UTF-16 code units, without the terminating 0
    std::vector<StsInsert> inserts;
    friend bool operator==(const StsString&, const StsString&) = default;
};

struct StsTable {
    std::vector<StsString> strings;
    std::uint32_t header_a = 0;
    std::uint32_t table = 0;  // matched against the second word of the index entries
    std::uint32_t header_b = 0;

    static Result<StsTable> parse(Bytes data);
    friend bool operator==(const StsTable&, const StsTable&) = default;
};

struct SdxEntry {
    std::array<std::uint32_t, 4> words{};
    friend bool operator==(const SdxEntry&, const SdxEntry&) = default;
};

struct SdxIndex {
    std::vector<SdxEntry> entries;
    std::vector<std::pair<std::uint32_t, std::string>> names;  // one per id, first-seen order

    static Result<SdxIndex> parse(Bytes data);
    friend bool operator==(const SdxIndex&, const SdxIndex&) = default;
};

struct Language {
    std::string_view folder;  // the folder under "language/"
    std::string_view name;    // what a user gives to choose it
    std::string_view title;
};

inline constexpr std::array<Language, 19> LANGUAGES = {{
    {"US", "US", "English (US)"},
    {"ENGLISH", "English", "English (UK)"},
    {"FRENCH", "French", "French"},
    {"GERMAN", "German", "German"},
    {"ITALIAN", "Italian", "Italian"},
    {"SPANISH", "Spanish", "Spanish"},
    {"DUTCH", "Dutch", "Dutch"},
    {"SWEDISH", "Swedish", "Swedish"},
    {"DANISH", "Danish", "Danish"},
    {"NORWAY", "Norway", "Norwegian"},
    {"POLISH", "Polish", "Polish"},
    {"CZECH", "Czech", "Czech"},
    {"PORTUGAL", "Portugal", "Portuguese (Portugal)"},
    {"BRAZIL", "Brazil", "Portuguese (Brazil)"},
    {"JAPANESE", "Japanese", "Japanese"},
    {"KOREAN", "Korean", "Korean"},
    {"THAI", "Thai", "Thai"},
    {"SIMCHINA", "SimChina", "Chinese (Simplified)"},
    {"TRACHINA", "TraChina", "Chinese (Traditional)"},
}};

}  // namespace kro_formats
