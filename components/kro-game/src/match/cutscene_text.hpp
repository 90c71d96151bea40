#pragma once
// Text helpers of the cutscene player: splitting at Unicode white space in
// UTF-8 text, and numbers of script values.

#include <optional>
#include <string_view>
#include <vector>

namespace kro_game::cutscene::text {

// Pieces between white space and commas, empty ones included.
std::vector<std::string_view> split_space_comma(std::string_view s);
// The trimmed text as a decimal float.
std::optional<double> number(std::string_view s);

}  // namespace kro_game::cutscene::text
