#pragma once
// The Shaders tab's editor: the lists of a pack's shaders/shaders.ron, the
// open entry with its WGSL text and saved text, its fields as editable
// texts, new shaders from two starter texts, and the shaders.ron writer.
// A shader's file stays inside the shaders folder: an absolute name, or
// one that climbs with "..", is refused. Window thread only.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kro_packs/shaders.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/packs_tuning.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

inline constexpr std::string_view POST_STARTER =
    "// A post pass (docs/SHADERS.md): the picture as it is. param(0u) to param(7u) are shaders.ron's params.\n"
    "@fragment\n"
    "fn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n"
    "    let c = picture_at(in.uv);\n"
    "    return c;\n"
    "}\n";
inline constexpr std::string_view MATERIAL_STARTER =
    "// A material shader (docs/SHADERS.md): the stock shading, to change.\n"
    "@fragment\n"
    "fn fs_main(in: VsOut, @builtin(front_facing) front: bool) -> FsOut {\n"
    "    let texel = material_texel(in.uv);\n"
    "    if alpha_cut(texel.a * in.color.a) {\n"
    "        discard;\n"
    "    }\n"
    "    var o = shade(in, front, texel);\n"
    "    return o;\n"
    "}\n";

enum class ShaderList : std::uint8_t { Material, Post };

struct OpenShader {
    ShaderList list = ShaderList::Material;
    std::size_t index = 0;
    friend bool operator==(const OpenShader&, const OpenShader&) = default;
};

// shaders.ron's text: pretty RON without record names, CR LF, one LF after.
std::expected<std::string, std::string> shaders_text(const kro_packs::Shaders& shaders);
// Writes shaders.ron into the folder (made when missing), old-or-new; with
// the editor's record of its files, one changed on disk since it was read
// is written only once chosen.
std::optional<std::string> write_shaders(const fs::path& shaders_folder, const kro_packs::Shaders& shaders,
                                         UnreadableFiles* files = nullptr);
// The file a shaders.ron `file` names: found ignoring case, else the folder
// joined with it; an error for an absolute name or one with a ".." part.
std::expected<fs::path, std::string> shader_file_path(const fs::path& shaders_folder, std::string_view file);
// "New shader"'s stem: trimmed, every trailing ".wgsl" taken off; none
// unless it is ASCII letters, digits, "-" and "_" only.
std::optional<std::string> new_shader_stem(std::string_view typed);
// The params a numbers text stands for: the parts that read as numbers, the
// first eight.
std::vector<float> parse_params(std::string_view text);
std::string params_text(const std::vector<float>& params);

struct ShadersEditor {
    std::optional<OpenShader> open;
    kro_packs::Shaders lists;
    std::string text;
    std::string saved_text;
    std::string textures_text, materials_text, numbers_text;
    std::string new_name;
    std::optional<fs::path> loaded_folder;
    bool show_interface = false;
    // shaders.ron did not read: its error, and no list write until it is
    // mended, so the file is never written over from empty lists.
    std::optional<std::string> list_error;
    // The open file did not read (it is shown read-only, never saved over)
    // or lies outside the shaders folder.
    std::optional<std::string> file_error;
    // shaders.ron and the open shader's file as read or written last.
    UnreadableFiles files;

    bool unsaved() const { return open && !file_error && text != saved_text; }
    // Loads the folder's lists when it is not the loaded one and nothing is
    // unsaved; true when it did.
    bool load(const fs::path& shaders_folder);
    void open_entry(ShaderList list, std::size_t index);
    SaveOutcome save();
    // The open entry's file path relative to the shaders folder ("" when none).
    std::string open_file() const;
    // The list edits: each gives the outcome of writing shaders.ron (none
    // when nothing was written).
    std::optional<SaveOutcome> edit_textures();
    std::optional<SaveOutcome> edit_materials();
    std::optional<SaveOutcome> edit_numbers();
    std::optional<SaveOutcome> make(ShaderList list);
    std::optional<SaveOutcome> move(int step);
    std::optional<SaveOutcome> take_out();
    // Writes the lists again (after the author chose to replace shaders.ron).
    std::optional<SaveOutcome> write_lists() { return write(); }
    bool can_make() const;

    // The compile check's result for the open text, cached by the text;
    // check runs the given check (post or lighting) only when the text or
    // kind changed.
    template <typename Check>
    const std::optional<std::string>& compile(Check&& check) {
        if (checked_text_ != text || checked_of_ != open) {
            auto r = check(open->list, std::string_view(text));
            check_error_ = r ? std::nullopt : std::optional<std::string>(r.error());
            checked_text_ = text;
            checked_of_ = open;
        }
        return check_error_;
    }

private:
    std::optional<SaveOutcome> write();
    std::optional<std::string> checked_text_;
    std::optional<OpenShader> checked_of_;
    std::optional<std::string> check_error_;
};

}  // namespace kro_studio
