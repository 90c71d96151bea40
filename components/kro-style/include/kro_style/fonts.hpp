#pragma once
// The interface fonts: font data read from the remastered fonts folder, the
// named families built over it, and the faces baked into the toolkit's font
// atlas at the sizes the look uses.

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

// The definitions with "cinzel-bold", "cinzel", "cardo" and the symbol face
// "symbols" (DejaVuSans.ttf, last in every family), and the families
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
// toolkit context whose atlas holds the faces.
class FontBook {
public:
    // Bakes definitions into io.Fonts (cleared first); the atlas texture is
    // uploaded by the renderer on its next frame.
    static FontBook install(ImGuiIO& io, FontDefinitions definitions);

    struct Face {
        ImFont* font = nullptr;
        float size = 0.0f;  // the size to draw it at
    };
    Face face(std::string_view family, float size) const;
    const FontDefinitions& definitions() const { return definitions_; }

private:
    FontDefinitions definitions_;
    // family -> (baked size, font)
    std::map<std::string, std::vector<std::pair<float, ImFont*>>, std::less<>> baked_;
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
