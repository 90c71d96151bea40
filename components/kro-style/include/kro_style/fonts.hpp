#pragma once
// The interface fonts: font data read from the remastered fonts folder, the
// named families built over it, and the faces baked into the toolkit's font
// atlas at the sizes the look uses, with the characters of the texts drawn
// that the fixed ranges lack baked on demand.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kro_style/theme.hpp"

namespace kro_style {

// The toolkit's own face, which has no bytes of ours.
inline constexpr const char* DEFAULT_FACE = "default";

// Characters baked on demand beyond the fixed ranges, in all faces and sizes
// together; past it a character draws as the fallback glyph.
inline constexpr std::size_t MAX_EXTRA_GLYPHS = 4096;
// The atlas texture's largest side with those characters (the device's
// limit when that is smaller): 4096 x 4096 RGBA is 64 MiB already.
inline constexpr std::uint32_t MAX_ATLAS_SIDE = 4096;

struct FontDefinitions {
    std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> font_data;
    // Family name to its faces, first choice first.
    std::map<std::string, std::vector<std::string>> families;

    // The toolkit's defaults: both families are its own face alone.
    static FontDefinitions defaults();
};

// Reads root/remastered/fonts/FILE into the definitions as NAME; NAME when
// read, none when reading failed.
std::optional<std::string> load_font(FontDefinitions& definitions, const std::filesystem::path& root,
                                     const std::string& name, std::string_view file);

// The definitions with "cinzel-bold", "cinzel", "cardo" and, last in every
// family, the faces that fill in what the others lack: "symbols"
// (DejaVuSans.ttf), "cjk" (DroidSansFallbackFull.ttf, Chinese and Japanese),
// "korean" (NanumGothic.ttf) and "emoji" (Symbola.ttf); and the families
// "heading" and "title" (missing files are skipped).
FontDefinitions interface_fonts(const std::filesystem::path& root);

// The folder that holds "remastered/fonts.txt": the first of the working
// folder and its ancestors, then the program's folder and its ancestors;
// else the working folder.
std::filesystem::path font_root();

const char* heading_family();
const char* title_family();

// The faces baked into the toolkit's atlas: each family at a few sizes;
// other sizes draw the nearest baked face scaled. Lives as long as the
// toolkit context whose atlas holds the faces (copies share one state).
// Window thread only.
class FontBook {
public:
    // Bakes definitions into io.Fonts (cleared first); the atlas texture is
    // uploaded by the renderer on its next frame. The faces' bytes are held
    // once by the atlas, however many sizes use them.
    static FontBook install(ImGuiIO& io, FontDefinitions definitions);

    // Between frames (not inside NewFrame..Render): when text drawn since
    // the last call had characters its baked face lacks, rebuilds the atlas
    // once with them added to that face (only the face and size that drew
    // them) and returns true; the renderer then uploads the atlas again.
    // At most MAX_EXTRA_GLYPHS characters are taken in all, and a rebuild
    // that would make the texture larger than max_side (or MAX_ATLAS_SIDE)
    // on a side is undone; past either limit characters keep drawing as the
    // fallback glyph, told once on the error stream.
    bool bake_missing(std::uint32_t max_side);
    // Characters noted that the next bake_missing takes.
    bool has_missing() const;
    // The extra characters taken so far (baked, or in no face).
    std::size_t extra_count() const;

    struct Face {
        ImFont* font = nullptr;
        float size = 0.0f;  // the size to draw it at
    };
    Face face(std::string_view family, float size) const;
    const FontDefinitions& definitions() const { return definitions_; }

    struct Extras;

private:
    FontDefinitions definitions_;
    // family -> (baked size, font)
    std::map<std::string, std::vector<std::pair<float, ImFont*>>, std::less<>> baked_;
    std::shared_ptr<Extras> extras_;
};

// Pushes the face of (family, size) as the current font for the scope.
class FontScope {
public:
    FontScope(const FontBook& book, std::string_view family, float size);
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
    ~FontScope();

private:
    float saved_size_ = 0.0f;
    float saved_base_ = 0.0f;
};

// Everything a look installation leaves in a toolkit context: the baked
// faces and the theme.
struct Look {
    FontBook fonts;
    Theme theme;
};

// Registers the fonts and families, bakes them and writes the theme into
// the context's style (dark, whatever the system prefers).
Look install_fonts(ImGuiContext& context, const std::filesystem::path& root, bool compact);

}  // namespace kro_style
