#include "kro_studio/helpers.hpp"

#include <algorithm>
#include <exception>

#include "kro_formats/name_hash.hpp"

namespace kro_studio {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool inside(float x, float y, float x0, float y0, float x1, float y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

bool pickable(const PickBox& box, const LockedAt& locked) {
    for (std::size_t n = 1; n <= box.path.size(); ++n)
        if (locked(std::span<const std::size_t>(box.path.data(), n)).value_or(false)) return false;
    return true;
}

}  // namespace

void sort_names_ignore_case(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
        });
    });
}

std::optional<std::size_t> marked_screen_size(std::uint32_t width, std::uint32_t height) {
    for (std::size_t i = 0; i < SCREEN_SIZE_PRESETS.size(); ++i)
        if (SCREEN_SIZE_PRESETS[i].width == width && SCREEN_SIZE_PRESETS[i].height == height) return i;
    return std::nullopt;
}

std::string name_stem(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(last.substr(0, last.find('.')));
}

void index_names_by_hash(std::unordered_map<std::uint32_t, std::string>& names, std::span<const std::string> files) {
    for (const std::string& f : files) {
        std::string stem = name_stem(f);
        names[kro_formats::name_hash(stem)] = std::move(stem);
    }
}

void pack_build_worker(fs::path pack_folder, fs::path destination, std::shared_ptr<BuildSlot> slot) {
    std::expected<kro_packs::BuiltArchive, std::string> result = std::unexpected(std::string("the build did not run"));
    // An exception in the build must not end the studio: it becomes the
    // build's error text, and the slot always gets a result.
    try {
        result = kro_packs::build_archive(pack_folder, destination);
    } catch (const std::exception& e) {
        result = std::unexpected(std::string("the build failed: ") + e.what());
    } catch (...) {
        result = std::unexpected(std::string("the build failed"));
    }
    try {
        const std::lock_guard lock(slot->mutex);
        slot->result = std::move(result);
    } catch (...) {
        // A lock that cannot be taken leaves the slot as it was.
    }
}

std::vector<std::string> split_list(std::string_view text, char sep) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t at = text.find(sep);
        const std::string_view part = trim(text.substr(0, at));
        if (!part.empty()) out.emplace_back(part);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

bool is_glb_name(std::string_view name) { return name.size() >= 4 && iequals(name.substr(name.size() - 4), ".glb"); }

std::optional<std::size_t> pick_drawn(float x, float y, std::span<const DrawnRect> drawn, std::span<const PickBox> boxes,
                                      const LockedAt& locked) {
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
        if (inside(x, y, it->x0, it->y0, it->x1, it->y1) && it->box < boxes.size() && pickable(boxes[it->box], locked))
            return it->box;
    return std::nullopt;
}

std::optional<std::size_t> pick_box(float x, float y, std::span<const PickBox> boxes, const LockedAt& locked) {
    for (std::size_t i = boxes.size(); i-- > 0;) {
        const PickBox& b = boxes[i];
        if (b.shown && inside(x, y, b.x0, b.y0, b.x1, b.y1) && pickable(b, locked)) return i;
    }
    return std::nullopt;
}

std::string swap_left_right(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 4) == "left") {
            out += "right";
            i += 4;
        } else if (text.substr(i, 5) == "right") {
            out += "left";
            i += 5;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string mirror_texture_name(std::string_view name) {
    std::string out;
    while (true) {
        const std::size_t open = name.find('{'), close = name.find('}');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            out += name;
            return out;
        }
        out += name.substr(0, open);
        out += swap_left_right(name.substr(open, close - open + 1));
        name.remove_prefix(close + 1);
    }
}

std::optional<std::string> fsh_archive_stem(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || !iequals(last.substr(dot + 1), "fsh")) return std::nullopt;
    return std::string(last.substr(0, dot));
}

std::optional<std::string> bar_team_name(std::string_view key) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = key.find('/', at);
        parts.push_back(key.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) break;
        at = next + 1;
    }
    if (parts.size() != 3 || !iequals(parts[0], "teams") || !iequals(parts[2], "kro_gui_glimletbar.fsh"))
        return std::nullopt;
    return std::string(parts[1]);
}

}  // namespace kro_studio
