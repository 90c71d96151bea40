#include "kro_style/fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "kro_os/file.hpp"
#include "kro_os/installed.hpp"
#include "kro_os/print.hpp"

namespace kro_style {

namespace {

constexpr std::uint64_t MAX_FONT_FILE = 32ull << 20;

// Latin, its supplement, general punctuation, the arrows, the geometric
// shapes and the miscellaneous symbols (the rating star).
constexpr ImWchar GLYPH_RANGES[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x205E, 0x2190, 0x21FF,
                                    0x25A0, 0x25FF, 0x2600, 0x26FF, 0};
constexpr std::size_t FIXED_RANGE_VALUES = std::size(GLYPH_RANGES) - 1;

bool in_fixed_ranges(unsigned int c) {
    for (std::size_t i = 0; i < FIXED_RANGE_VALUES; i += 2)
        if (c >= GLYPH_RANGES[i] && c <= GLYPH_RANGES[i + 1]) return true;
    return false;
}

std::vector<float> bake_sizes(std::string_view family) {
    if (family == HEADING) return {13.5f, 14.0f, 16.0f, 17.0f, 19.0f, 21.0f, 23.0f, 26.0f, 30.0f, 36.0f};
    if (family == TITLE) return {21.0f, 30.0f, 36.0f, 48.0f};
    if (family == MONOSPACE) return {13.0f, 14.0f};
    return {12.5f, 14.0f, 15.0f, 17.0f, 20.0f};
}

}  // namespace

// The characters each baked font takes beyond the fixed ranges. Only the
// font (family and size) that drew a character gets it: baking every CJK
// character noted at every baked size would fill the atlas many times over
// for sizes that never show it.
struct FontBook::Extras {
    struct Font {
        std::vector<int> configs;  // the atlas's configs of this font's faces of ours
        std::vector<ImWchar> extra;  // taken, in the order noted
        std::vector<ImWchar> pending;  // noted since the last bake
        std::unordered_set<ImWchar> asked;
        std::vector<ImWchar> ranges;  // the fixed ranges and `extra`, as the atlas reads them
    };
    ImFontAtlas* atlas = nullptr;
    bool current = true;  // false once another book took the atlas
    std::unordered_map<const ImFont*, Font> fonts;
    std::size_t taken = 0;
    std::size_t pending = 0;
    bool full = false;
    bool told = false;

    Extras() = default;
    Extras(const Extras&) = delete;
    Extras& operator=(const Extras&) = delete;
    ~Extras();

    void note(const ImFont* font, ImWchar c);
    void tell(std::string_view why);
    void point_ranges();
};

namespace {

// Atlas -> the state of the book installed in it. The draw hook finds the
// book of the text's font here; every access holds the lock.
std::mutex& books_lock() {
    static auto* lock = new std::mutex();  // kept to the end: books may outlive static objects
    return *lock;
}
std::unordered_map<const ImFontAtlas*, FontBook::Extras*>& books() {
    static auto* map = new std::unordered_map<const ImFontAtlas*, FontBook::Extras*>();
    return *map;
}

// Notes the characters of a text drawn in `font` that the font lacks.
void note_text(const ImDrawList* list, const ImFont* font, const char* begin, const char* end) {
    if (begin == nullptr) return;
    if (end == nullptr) end = begin + std::strlen(begin);
    const char* p = std::find_if(begin, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (p == end) return;
    if (font == nullptr && list->_Data != nullptr) font = list->_Data->Font;
    if (font == nullptr || font->ContainerAtlas == nullptr) return;
    std::unique_lock<std::mutex> lock(books_lock(), std::defer_lock);
    FontBook::Extras* book = nullptr;
    while (p < end) {
        unsigned int c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Decoded as the toolkit decodes it (past U+FFFF: U+FFFD).
        p += std::max(ImTextCharFromUtf8(&c, p, end), 1);
        if (c == 0) break;
        if (in_fixed_ranges(c) || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
        if (!lock.owns_lock()) {
            lock.lock();
            const auto found = books().find(font->ContainerAtlas);
            if (found == books().end()) return;
            book = found->second;
        }
        book->note(font, static_cast<ImWchar>(c));
    }
}

}  // namespace

FontBook::Extras::~Extras() {
    const std::lock_guard<std::mutex> lock(books_lock());
    const auto found = books().find(atlas);
    if (found != books().end() && found->second == this) books().erase(found);
}

void FontBook::Extras::note(const ImFont* font, ImWchar c) {
    if (!current) return;
    const auto found = fonts.find(font);
    if (found == fonts.end() || found->second.configs.empty()) return;
    Font& f = found->second;
    if (f.asked.contains(c)) return;
    if (full || taken >= MAX_EXTRA_GLYPHS) {
        tell(fmt::format("the interface fonts hold {} extra characters at most", MAX_EXTRA_GLYPHS));
        return;
    }
    f.asked.insert(c);
    f.pending.push_back(c);
    ++taken;
    ++pending;
}

void FontBook::Extras::tell(std::string_view why) {
    if (told) return;
    told = true;
    kro_os::print::err("{}; further characters draw as \"?\"", why);
}

void FontBook::Extras::point_ranges() {
    for (auto& [font, f] : fonts) {
        if (f.configs.empty()) continue;
        std::vector<ImWchar> sorted = f.extra;
        std::sort(sorted.begin(), sorted.end());
        f.ranges.assign(GLYPH_RANGES, GLYPH_RANGES + FIXED_RANGE_VALUES);
        for (const ImWchar c : sorted) {
            if (f.ranges.size() > FIXED_RANGE_VALUES && f.ranges.back() + 1 == c) {
                f.ranges.back() = c;
            } else {
                f.ranges.push_back(c);
                f.ranges.push_back(c);
            }
        }
        f.ranges.push_back(0);
        for (const int i : f.configs) atlas->ConfigData[i].GlyphRanges = f.ranges.data();
    }
}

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
    // The filling faces last in every family: each only fills in the glyphs
    // the faces before it lack.
    for (const auto& [name, file] : {std::pair{"symbols", "DejaVuSans.ttf"}, std::pair{"cjk", "DroidSansFallbackFull.ttf"},
                                     std::pair{"korean", "NanumGothic.ttf"}, std::pair{"emoji", "Symbola.ttf"}})
        if (const auto filling = load_font(d, root, name, file)) {
            d.families[PROPORTIONAL].push_back(*filling);
            d.families[MONOSPACE].push_back(*filling);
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
    auto extras = std::make_shared<Extras>();
    extras->atlas = &atlas;
    // The atlas copies a face's bytes for each font; the first copy serves
    // every size after it (the atlas frees it with its owner config).
    std::map<std::string, void*, std::less<>> held;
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
            std::vector<int> configs;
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
                    const auto copy = held.find(face);
                    void* bytes = const_cast<std::uint8_t*>(data->second->data());
                    if (copy != held.end()) {
                        bytes = copy->second;
                        config.FontDataOwnedByAtlas = true;  // no copy made
                    }
                    added = atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(data->second->size()), size, &config,
                                                       GLYPH_RANGES);
                    if (added != nullptr) {
                        ImFontConfig& stored = atlas.ConfigData.back();
                        if (copy == held.end())
                            held.emplace(face, stored.FontData);
                        else
                            stored.FontDataOwnedByAtlas = false;
                        configs.push_back(atlas.ConfigData.Size - 1);
                    }
                }
                if (font == nullptr) font = added;
            }
            if (font != nullptr) {
                book.baked_[family].emplace_back(size, font);
                extras->fonts[font].configs = std::move(configs);
            }
        }
    }
    atlas.Build();
    {
        const std::lock_guard<std::mutex> lock(books_lock());
        Extras*& slot = books()[&atlas];
        if (slot != nullptr) slot->current = false;
        slot = extras.get();
    }
    book.extras_ = std::move(extras);
    return book;
}

bool FontBook::bake_missing(std::uint32_t max_side) {
    if (!extras_) return false;
    const std::lock_guard<std::mutex> lock(books_lock());
    Extras& x = *extras_;
    if (!x.current || x.pending == 0 || x.atlas->Locked) return false;
    // (font, characters it held before) to undo a rebuild that grows too large.
    std::vector<std::pair<Extras::Font*, std::size_t>> grown;
    for (auto& [font, f] : x.fonts) {
        if (f.pending.empty()) continue;
        grown.emplace_back(&f, f.extra.size());
        f.extra.insert(f.extra.end(), f.pending.begin(), f.pending.end());
        f.pending.clear();
    }
    x.pending = 0;
    ImFontAtlas& atlas = *x.atlas;
    const auto build = [&] {
        x.point_ranges();
        atlas.ClearTexData();
        atlas.Build();
        atlas.SetTexID(nullptr);  // the renderer uploads it again
    };
    build();
    const std::uint32_t side = std::min(max_side, MAX_ATLAS_SIDE);
    if (static_cast<std::uint32_t>(atlas.TexWidth) > side || static_cast<std::uint32_t>(atlas.TexHeight) > side) {
        const std::string grew = fmt::format("{} x {}", atlas.TexWidth, atlas.TexHeight);
        // The characters stay asked: they are not tried again.
        for (const auto& [f, before] : grown) f->extra.resize(before);
        x.full = true;
        build();
        x.tell(fmt::format("the interface fonts' atlas would grow to {} texels, past {} a side", grew, side));
    }
    return true;
}

bool FontBook::has_missing() const {
    if (!extras_) return false;
    const std::lock_guard<std::mutex> lock(books_lock());
    return extras_->current && extras_->pending > 0;
}

std::size_t FontBook::extra_count() const {
    if (!extras_) return 0;
    const std::lock_guard<std::mutex> lock(books_lock());
    return extras_->taken;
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

// The toolkit's ImDrawList::AddText in both forms, which every text it draws
// passes through; the linker sends calls to these wrappers (--wrap in
// CMakeLists.txt), which note what the fonts lack and draw as before.
void kro_style_real_add_text(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 colour,
                             const char* begin, const char* end, float wrap_width, const ImVec4* clip)
    __asm__("__real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4");
void kro_style_real_add_text_plain(ImDrawList* list, const ImVec2& pos, ImU32 colour, const char* begin,
                                   const char* end) __asm__("__real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_");
void kro_style_add_text(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 colour,
                        const char* begin, const char* end, float wrap_width, const ImVec4* clip)
    __asm__("__wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4");
void kro_style_add_text_plain(ImDrawList* list, const ImVec2& pos, ImU32 colour, const char* begin, const char* end)
    __asm__("__wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_");

namespace {

// Bytes of text one call of the toolkit draws at most: at four vertices a
// character, well within the 65,536 one draw command indexes (the toolkit
// stops the program past them).
constexpr std::ptrdiff_t MAX_TEXT_CALL = 8192;

// A longer text drawn a line at a time as the toolkit breaks it (at line
// breaks, and where wrap_width is set at the places it wraps), the lines
// outside the clip rectangle left out and a line still longer in pieces.
// The glyphs land where the toolkit's one call puts them: its origin is
// rounded down once, its lines and pieces are not (each call rounds its own
// origin down, so each piece's vertices are moved back by that fraction).
void add_long_text(ImDrawList* list, const ImFont* font, float size, ImVec2 pos, ImU32 colour, const char* s,
                   const char* end, float wrap_width, const ImVec4* clip) {
    if (font == nullptr) font = list->_Data->Font;
    if (size == 0.0f) size = list->_Data->FontSize;
    if (font == nullptr || !(font->FontSize > 0.0f)) return;
    // As the toolkit: a clip given is within the list's.
    ImVec4 rect = list->_CmdHeader.ClipRect;
    if (clip != nullptr)
        rect = {std::max(rect.x, clip->x), std::max(rect.y, clip->y), std::min(rect.z, clip->z), std::min(rect.w, clip->w)};
    const float scale = size / font->FontSize;
    const float left = std::floor(pos.x);
    float y = std::floor(pos.y);
    const char* eol = nullptr;  // the end of the text's line that holds s, looked for once a line
    while (s < end && y <= rect.w) {
        if (eol == nullptr || s > eol) {
            const auto* newline = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
            eol = newline != nullptr ? newline : end;
        }
        const char* line_end = eol;
        if (wrap_width > 0.0f) {
            line_end = font->CalcWordWrapPositionA(scale, s, eol, wrap_width);
            // As the toolkit: a line takes at least one character.
            if (line_end == s && s < eol) {
                ++line_end;
                while (line_end < eol && (static_cast<unsigned char>(*line_end) & 0xC0) == 0x80) ++line_end;
            }
        }
        if (y + size >= rect.y) {
            float x = left;
            for (const char* piece = s; piece < line_end && x <= rect.z;) {
                const char* piece_end = line_end - piece > MAX_TEXT_CALL ? piece + MAX_TEXT_CALL : line_end;
                while (piece_end < line_end && (static_cast<unsigned char>(*piece_end) & 0xC0) == 0x80) ++piece_end;
                const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, piece, piece_end).x;
                if (x + width >= rect.x) {
                    const ImVec2 shift{x - std::floor(x), y - std::floor(y)};
                    const ImVec4 moved{rect.x - shift.x, rect.y - shift.y, rect.z - shift.x, rect.w - shift.y};
                    const int first = list->VtxBuffer.Size;
                    kro_style_real_add_text(list, font, size, {x, y}, colour, piece, piece_end, 0.0f,
                                            clip != nullptr ? &moved : nullptr);
                    for (int i = first; i < list->VtxBuffer.Size; ++i) {
                        list->VtxBuffer[i].pos.x += shift.x;
                        list->VtxBuffer[i].pos.y += shift.y;
                    }
                }
                x += width;
                piece = piece_end;
            }
        }
        y += size;
        s = line_end;
        if (line_end < eol) {
            // A wrap passes over the blanks after it, and a line break right behind them.
            while (s < end && (*s == ' ' || *s == '\t')) ++s;
            if (s < end && *s == '\n') ++s;
        } else if (eol < end) {
            s = eol + 1;
        }
    }
}

}  // namespace

void kro_style_add_text(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 colour,
                        const char* begin, const char* end, float wrap_width, const ImVec4* clip) {
    if ((colour & IM_COL32_A_MASK) == 0 || begin == nullptr) return;
    if (end == nullptr) end = begin + std::strlen(begin);
    kro_style::note_text(list, font, begin, end);
    if (end - begin > MAX_TEXT_CALL)
        add_long_text(list, font, size, pos, colour, begin, end, wrap_width, clip);
    else
        kro_style_real_add_text(list, font, size, pos, colour, begin, end, wrap_width, clip);
}

void kro_style_add_text_plain(ImDrawList* list, const ImVec2& pos, ImU32 colour, const char* begin, const char* end) {
    if ((colour & IM_COL32_A_MASK) == 0 || begin == nullptr) return;
    if (end == nullptr) end = begin + std::strlen(begin);
    kro_style::note_text(list, nullptr, begin, end);
    if (end - begin > MAX_TEXT_CALL)
        add_long_text(list, nullptr, 0.0f, pos, colour, begin, end, 0.0f, nullptr);
    else
        kro_style_real_add_text_plain(list, pos, colour, begin, end);
}
