#include "kro_style/fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kro_os/file.hpp"
#include "kro_os/installed.hpp"

namespace kro_style {

namespace {

constexpr std::uint64_t MAX_FONT_FILE = 32ull << 20;

// Latin, its supplement, general punctuation, the arrows, the geometric
// shapes and the miscellaneous symbols (the rating star).
constexpr ImWchar GLYPH_RANGES[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x205E, 0x2190, 0x21FF,
                                    0x25A0, 0x25FF, 0x2600, 0x26FF, 0};

std::vector<float> bake_sizes(std::string_view family) {
    if (family == HEADING) return {13.5f, 14.0f, 16.0f, 17.0f, 19.0f, 21.0f, 23.0f, 26.0f, 30.0f, 36.0f};
    if (family == TITLE) return {21.0f, 30.0f, 36.0f, 48.0f};
    if (family == MONOSPACE) return {13.0f, 14.0f};
    return {12.5f, 14.0f, 15.0f, 17.0f, 20.0f};
}

}  // namespace

FontDefinitions FontDefinitions::defaults() {
    FontDefinitions d;
    d.families[PROPORTIONAL] = {DEFAULT_FACE};
    d.families[MONOSPACE] = {DEFAULT_FACE};
    return d;
}

std::optional<std::string> load_font(FontDefinitions& definitions, const std::filesystem::path& root,
                                     const std::string& name, std::string_view file) {
    auto bytes = kro_os::read_regular(root / "remastered" / "fonts" / file, MAX_FONT_FILE);
    if (!bytes || !*bytes) return std::nullopt;
    definitions.font_data[name] = std::make_shared<const std::vector<std::uint8_t>>(std::move(**bytes));
    return name;
}

FontDefinitions interface_fonts(const std::filesystem::path& root) {
    FontDefinitions d = FontDefinitions::defaults();
    const auto bold = load_font(d, root, "cinzel-bold", "Cinzel-Bold.ttf");
    const auto regular = load_font(d, root, "cinzel", "Cinzel-Regular.ttf");
    const auto cardo = load_font(d, root, "cardo", "Cardo-Regular.ttf");
    if (cardo) {
        auto& list = d.families[PROPORTIONAL];
        list.insert(list.begin(), "cardo");
    }
    // The symbol face last in every family: it only fills in the glyphs the
    // faces before it lack.
    if (const auto symbols = load_font(d, root, "symbols", "DejaVuSans.ttf")) {
        d.families[PROPORTIONAL].push_back(*symbols);
        d.families[MONOSPACE].push_back(*symbols);
    }
    const std::vector<std::string> base = d.families[PROPORTIONAL];
    const auto family = [&](std::optional<std::string> front) {
        std::vector<std::string> list;
        if (front) list.push_back(*front);
        list.insert(list.end(), base.begin(), base.end());
        return list;
    };
    d.families[HEADING] = family(bold);
    d.families[TITLE] = family(regular);
    return d;
}

std::filesystem::path font_root() {
    // The root is the folder above "remastered/fonts.txt".
    if (const auto found = kro_os::find_installed(std::filesystem::path("remastered") / "fonts.txt"))
        return found->parent_path().parent_path();
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

const char* heading_family() { return HEADING; }
const char* title_family() { return TITLE; }

FontBook FontBook::install(ImGuiIO& io, FontDefinitions definitions) {
    FontBook book;
    book.definitions_ = std::move(definitions);
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.SetTexID(nullptr);  // the renderer uploads the new atlas
    // The body face first: it is the toolkit's default font.
    std::vector<std::string> order = {PROPORTIONAL};
    for (const auto& [name, faces] : book.definitions_.families)
        if (name != PROPORTIONAL) order.push_back(name);
    for (const std::string& family : order) {
        const auto faces_it = book.definitions_.families.find(family);
        if (faces_it == book.definitions_.families.end()) continue;
        std::vector<float> sizes = bake_sizes(family);
        if (family == PROPORTIONAL) {
            // 17 (the launcher's body) first, so it is the default font.
            std::stable_partition(sizes.begin(), sizes.end(), [](float s) { return s == 17.0f; });
        }
        for (float size : sizes) {
            ImFont* font = nullptr;
            for (const std::string& face : faces_it->second) {
                ImFontConfig config;
                config.SizePixels = size;
                config.MergeMode = font != nullptr;
                config.OversampleH = 2;
                config.OversampleV = 1;
                config.FontDataOwnedByAtlas = false;
                std::snprintf(config.Name, sizeof config.Name, "%s %s %.1f", family.c_str(), face.c_str(), size);
                ImFont* added = nullptr;
                if (face == DEFAULT_FACE) {
                    added = atlas.AddFontDefault(&config);
                } else {
                    const auto data = book.definitions_.font_data.find(face);
                    if (data == book.definitions_.font_data.end()) continue;
                    added = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data->second->data()),
                                                       static_cast<int>(data->second->size()), size, &config,
                                                       GLYPH_RANGES);
                }
                if (font == nullptr) font = added;
            }
            if (font != nullptr) book.baked_[family].emplace_back(size, font);
        }
    }
    atlas.Build();
    return book;
}

FontBook::Face FontBook::face(std::string_view family, float size) const {
    auto it = baked_.find(family);
    if (it == baked_.end()) it = baked_.find(PROPORTIONAL);
    if (it == baked_.end() || it->second.empty()) return {ImGui::GetFont(), size};
    // No size (0) is the face's baked size, as the toolkit would draw it.
    if (!(size > 0.0f) || !std::isfinite(size)) size = 0.0f;
    // The smallest baked face at least as large, else the largest.
    const std::pair<float, ImFont*>* best = nullptr;
    for (const auto& entry : it->second)
        if (entry.first >= size - 0.01f && (best == nullptr || entry.first < best->first)) best = &entry;
    if (best == nullptr)
        best = &*std::max_element(it->second.begin(), it->second.end(),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    return {best->second, size > 0.0f ? size : best->first};
}

FontScope::FontScope(const FontBook& book, std::string_view family, float size) {
    const FontBook::Face face = book.face(family, size);
    ImGuiContext& g = *GImGui;
    saved_size_ = g.FontSize;
    saved_base_ = g.FontBaseSize;
    ImGui::PushFont(face.font);
    g.FontBaseSize = face.size;
    g.FontSize = face.size * (g.CurrentWindow != nullptr ? g.CurrentWindow->FontWindowScale : 1.0f);
    g.DrawListSharedData.FontSize = g.FontSize;
}

FontScope::~FontScope() {
    ImGui::PopFont();
    // The outer scope may have drawn its face at a size of its own.
    ImGuiContext& g = *GImGui;
    g.FontSize = saved_size_;
    g.FontBaseSize = saved_base_;
    g.DrawListSharedData.FontSize = saved_size_;
}

Look install_fonts(ImGuiContext& context, const std::filesystem::path& root, bool compact) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(&context);
    Look look{FontBook::install(ImGui::GetIO(), interface_fonts(root)), theme_values(compact)};
    // The same values for the dark and the light style: the context has one.
    apply_theme(look.theme, ImGui::GetStyle());
    ImGui::SetCurrentContext(previous);
    return look;
}

}  // namespace kro_style
