#include "kro_studio/screens_tools.hpp"
#include "kro_formats/text_helpers.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kro_studio {

namespace fs = std::filesystem;
namespace tx = kro_formats::text;

void dedup_names_ignore_case(std::vector<std::string>& names) {
    const auto last = std::unique(names.begin(), names.end(), tx::ascii_iequals);
    names.erase(last, names.end());
}

std::vector<std::string> movie_names(std::span<const std::string> paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        if (p.size() < 4 || !tx::ascii_iequals(std::string_view(p).substr(p.size() - 4), ".tgq")) continue;
        const std::size_t slash = p.rfind('/');
        const std::string_view last = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
        const std::size_t dot = last.find('.');
        if (dot == std::string_view::npos) continue;
        out.emplace_back(last.substr(0, dot));
    }
    return out;
}

std::vector<std::string> count_texts(const std::map<std::string, std::size_t>& counts) {
    std::vector<std::string> out;
    for (const auto& [word, count] : counts) out.push_back(fmt::format("{} {}", count, word));
    return out;
}

std::vector<fs::path> tuning_scripts_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || !tx::ascii_iequals(std::string_view(name).substr(dot + 1), "cli")) continue;
        out.push_back(folder / name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kro_studio
