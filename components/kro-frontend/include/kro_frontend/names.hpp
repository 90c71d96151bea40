#pragma once
// Readable names of the front end's layer objects, found again from their
// 32-bit name hashes: candidate strings of the script objects and of the
// program file are hashed, and one that matches an object's id and reads
// like a name becomes that object's display name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kro_frontend {

// The segments between zero bytes (and after the last) that are all of
// bytes 32..126 and at least `min_len` long, in order.
std::vector<std::string> printable_runs(std::span<const std::uint8_t> bytes, std::size_t min_len);
// Words cut at case and digit changes: HTMLParser -> HTML, Parser;
// item12Name -> item, 12, Name.
std::vector<std::string> split_name_words(std::string_view text);
// Parts between "_" (none empty), each of words that are plain (lower case,
// or a capital and lower case) with a vowel, or solid (all digits or all
// capitals); a one-letter word only alone in its part.
bool looks_like_name(std::string_view text);

// Object id to name over every script object (in load order) and the
// program file, if any. Files that are no script objects are skipped.
std::unordered_map<std::uint32_t, std::string> screen_display_names(
    std::span<const std::vector<std::uint8_t>> scripts, std::optional<std::span<const std::uint8_t>> program);

}  // namespace kro_frontend
