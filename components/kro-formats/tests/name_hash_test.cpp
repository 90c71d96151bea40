#include "kro_formats/name_hash.hpp"

#include <string>

#include <gtest/gtest.h>

using namespace kro_formats;

namespace {
Bytes bytes_of(std::string_view s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
}  // namespace

TEST(NameHash, KnownValues) {
    struct Case {
        std::string_view name;
        std::uint32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {std::string_view("\0\0\0", 3), 0},  // a zero register stays zero on zero bytes
        {"a", 0x3AB551CE},
        {"abc", 0xCA6598D0},
        {"ABC", 0x5CC2DA5A},
        {"123456789", 0x2DFD2D88},
        {"\xC3\xA9", 0xD9D65ADC},  // U+00E9 hashes as the single byte 0xE9
    };
    for (const auto& c : cases) EXPECT_EQ(name_hash(c.name), c.hash) << c.name;
}

TEST(NameHash, CharactersAboveLatin1HashAsTheirLowByte) {
    EXPECT_EQ(name_hash("x\xC4\x80y"), name_hash(std::string_view("x\0y", 3)));  // U+0100
    EXPECT_EQ(name_hash("\xE2\x82\xAC"), name_hash("\xC2\xAC"));               // U+20AC as U+00AC
    EXPECT_EQ(name_hash("a\xF0\x9F\x98\x81"), name_hash("a\x01"));          // U+1F601: one byte, 0x01
}

TEST(Crc32Continue, TableEntriesAndPieces) {
    struct Case {
        std::uint8_t byte;
        std::uint32_t entry;
    };
    // From a zero register, one byte b gives table entry b.
    const Case cases[] = {{1, 0x77073096}, {2, 0xEE0E612C}, {128, 0xEDB88320}, {255, 0x2D02EF8D}, {0x61, 0x3AB551CE}};
    for (const auto& c : cases) {
        const std::uint8_t b[] = {c.byte};
        EXPECT_EQ(crc32_continue(b, 0), c.entry) << int(c.byte);
    }
    EXPECT_EQ(crc32_continue(bytes_of("c"), crc32_continue(bytes_of("ab"), 0)), name_hash("abc"));
    EXPECT_EQ(crc32_continue(bytes_of("\xE9"), 0), name_hash("\xC3\xA9"));
    EXPECT_EQ(crc32_continue({}, 0x12345678), 0x12345678u);
}
