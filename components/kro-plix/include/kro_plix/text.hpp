#pragma once
// Texts of the front end: the scripts' printf, byte-to-text decoding and
// the narrowing of UTF-16 texts.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kro_plix {

class Vm;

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

}  // namespace kro_plix
