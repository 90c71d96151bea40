#pragma once
// Writers of string tables (".STS") and the string index ("INDEX.SDX").

#include <cstdint>
#include <vector>

#include "kro_formats/strings.hpp"

namespace kro_testkit {

// A valid string table: directory, then records padded to multiples of 4.
std::vector<std::uint8_t> write_sts(const kro_formats::StsTable& table);

// A valid index: entries, name directory, then each name's text in order.
std::vector<std::uint8_t> write_sdx(const kro_formats::SdxIndex& index);

// Latin-1/ASCII text as UTF-16 code units (each byte one unit).
std::vector<std::uint16_t> utf16_units(std::string_view ascii);

}  // namespace kro_testkit
