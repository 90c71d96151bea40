#pragma once
// Small list routines of the pack tools: names without case twins, the
// movies of a pack's file index, counts as words, and the tuning scripts of
// a folder. No state.

#include <cstddef>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kro_studio {

// Drops each name equal, ASCII case ignored, to the one kept just before it.
void dedup_names_ignore_case(std::vector<std::string>& names);
// The stems (last component cut before its first ".") of the paths ending
// in ".tgq", ASCII case ignored, in order.
std::vector<std::string> movie_names(std::span<const std::string> paths);
// "{count} {word}" per entry, in key order.
std::vector<std::string> count_texts(const std::map<std::string, std::size_t>& counts);
// The entries directly in the folder whose extension is "cli" in any ASCII
// case, sorted; empty when the folder cannot be listed.
std::vector<std::filesystem::path> tuning_scripts_in(const std::filesystem::path& folder);

}  // namespace kro_studio
