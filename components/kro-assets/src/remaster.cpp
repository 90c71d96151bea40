#include "kro_assets/remaster.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "file_io.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"

namespace kro_assets {

namespace {

// Lists nest at most this deep below the first one (the first is depth 0).
constexpr int MAX_LIST_DEPTH = 9;

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, len] = kro_formats::decode_utf8(text, i);
        if (c == 0xFFFD && len == 1) return false;
        i += len;
    }
    return true;
}

// Folder parts of a position below the folder of the first list.
using Position = std::vector<std::string>;

// The position `relative` leads to from `base`, or nothing when it is
// absolute or climbs above the first list's folder.
std::optional<Position> walk(const Position& base, const fs::path& relative) {
    if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
    Position pos = base;
    for (const auto& part : relative) {
        const std::string s = part.string();
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            if (pos.empty()) return std::nullopt;
            pos.pop_back();
        } else {
            pos.push_back(s);
        }
    }
    return pos;
}

struct PendingInclude {
    fs::path path;
    Position folder;
};

class ListLoader {
public:
    explicit ListLoader(TextureList& list) : list_(list) {}

    std::expected<void, std::string> load(const fs::path& path, int depth, const Position& at) {
        const std::string name = path.string();
        if (depth >= MAX_LIST_DEPTH) return std::unexpected(fmt::format("{}: lists included too deep", name));
        auto bytes = detail::read_file_bytes(path);
        if (!bytes) return std::unexpected(fmt::format("{}: {}", name, bytes.error()));
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (!valid_utf8(text)) return std::unexpected(fmt::format("{}: stream did not contain valid UTF-8", name));
        fs::path folder = path.parent_path();
        if (folder.empty()) folder = ".";

        std::vector<PendingInclude> includes;
        std::size_t start = 0;
        std::size_t number = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (auto r = read_line(line, number, folder, at, includes); !r)
                return std::unexpected(fmt::format("{}: {}", name, r.error()));
        }
        for (const auto& inc : includes)
            if (auto r = load(inc.path, depth + 1, inc.folder); !r) return r;
        return {};
    }

private:
    std::expected<void, std::string> read_line(std::string_view line, std::size_t number, const fs::path& folder,
                                               const Position& at, std::vector<PendingInclude>& includes) {
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = kro_formats::trim_space(line);
        if (line.empty()) return {};
        const auto eq = line.find('=');
        if (line.starts_with("include ") && eq == std::string_view::npos) {
            const std::string_view rest = kro_formats::trim_space(line.substr(8));
            const fs::path relative{std::string(rest)};
            const auto inside = walk(at, relative);
            const auto parent = walk(at, relative.parent_path());
            if (!inside || !parent) return std::unexpected(outside(number, rest));
            includes.push_back({folder / relative, *parent});
            return {};
        }
        if (eq == std::string_view::npos) return std::unexpected(fmt::format("line {}: no `=`", number));
        const std::string_view png = kro_formats::trim_space(line.substr(0, eq));
        const fs::path relative{std::string(png)};
        if (!walk(at, relative)) return std::unexpected(outside(number, png));
        const fs::path image = folder / relative;
        const auto names = kro_formats::text::split_words(line.substr(eq + 1));
        if (names.empty()) return std::unexpected(fmt::format("line {}: no textures after `=`", number));
        for (const auto n : names) {
            const auto [it, fresh] = list_.map.try_emplace(normalise_key(n), image);
            if (!fresh)
                return std::unexpected(
                    fmt::format("line {}: {} is replaced by {} already", number, n, it->second.string()));
        }
        list_.images.push_back(image);
        return {};
    }

    static std::string outside(std::size_t number, std::string_view path) {
        return fmt::format("line {}: {} is outside the folder of the list", number, path);
    }

    TextureList& list_;
};

}  // namespace

std::expected<TextureList, std::string> TextureList::parse(const fs::path& path) {
    TextureList list;
    ListLoader loader(list);
    if (auto r = loader.load(path, 0, {}); !r) return std::unexpected(r.error());
    return list;
}

std::expected<TextureList, std::string> TextureList::build(std::span<const fs::path> paths) {
    TextureList out;
    for (const auto& path : paths) {
        auto list = parse(path);
        if (!list) return std::unexpected(list.error());
        for (auto& [key, image] : list->map) out.map.insert_or_assign(key, image);
        for (auto& image : list->images)
            if (std::find(out.images.begin(), out.images.end(), image) == out.images.end())
                out.images.push_back(image);
    }
    return out;
}

std::optional<fs::path> TextureList::get(std::string_view texture) const {
    const auto it = map.find(normalise_key(texture));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> TextureList::check(const GameData& data) const {
    std::vector<std::string> problems;
    for (const auto& image : images) {
        std::error_code ec;
        if (!fs::is_regular_file(image, ec)) problems.push_back(fmt::format("{}: no such PNG", image.string()));
    }
    std::vector<std::string_view> keys;
    keys.reserve(map.size());
    for (const auto& [key, image] : map) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    for (const auto key : keys)
        if (!data.contains(key)) problems.push_back(fmt::format("{}: no such texture on the disc", key));
    return problems;
}

}  // namespace kro_assets
