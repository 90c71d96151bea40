/*
 * Edits a pack's shader lists in shaders.ron and the text of the shader file that is open.
 * ShadersEditor::load fills lists, open_entry picks one entry by list and index and reads its
 * file, and save writes that file back. Changes to the lists are made in memory first and then go
 * through write, which puts the whole of shaders.ron on disk again. While list_error is set those
 * changes are refused, so the empty lists of a failed read cannot replace the file.
 */
#include "kro_studio/packs_shaders.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/layout.hpp"
#include "kro_ron/writer.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_studio/save_path.hpp"

namespace kro_studio {

namespace {

// The longest shader file the tab opens.
constexpr std::uint64_t MAX_SHADER = 4u << 20;

// Fills the editor's text boxes; split_list takes the same text apart at its commas.
std::string joined(const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ", ")); }

}  // namespace

// Both lists are written in their present order, and empty ones are written as empty lists. The
// order matters to the user, as move exists to change it.
std::expected<std::string, std::string> shaders_text(const kro_packs::Shaders& shaders) {
    kro_ron::Writer w(kro_ron::PRETTY_UNNAMED);
    const auto strings = [&](const std::vector<std::string>& list) {
        w.begin_list();
        for (const std::string& s : list) w.write_string(s);
        w.end_list();
    };
    w.begin_struct("Shaders");
    w.field("materials");
    w.begin_list();
    for (const kro_packs::Material& m : shaders.materials) {
        w.begin_struct("Material");
        w.field("file");
        w.write_string(m.file);
        w.field("textures");
        strings(m.textures);
        w.field("materials");
        strings(m.materials);
        w.end_struct();
    }
    w.end_list();
    w.field("post");
    w.begin_list();
    for (const kro_packs::Post& p : shaders.post) {
        w.begin_struct("Post");
        w.field("file");
        w.write_string(p.file);
        w.field("params");
        w.begin_list();
        for (float f : p.params) w.write_f32(f);
        w.end_list();
        w.end_struct();
    }
    w.end_list();
    w.end_struct();
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(text.error().to_string());
    return *text + "\n";
}

// Returns nothing on success. The text is made before any folder or file is touched, so a writer
// error changes nothing on disk.
std::optional<std::string> write_shaders(const fs::path& folder, const kro_packs::Shaders& shaders,
                                         UnreadableFiles* files) {
    auto text = shaders_text(shaders);
    if (!text) return text.error();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fmt::format("{}: {}", folder.string(), ec.message());
    const fs::path file = folder / "shaders.ron";
    // The shaders folder is the pack's own: nothing is written past a link out of it.
    if (auto in = inside_pack(folder.parent_path(), file); !in) return in.error();
    // Without a record of read files the file is saved as one the studio made. With one, save_file
    // is given the record that load filled for this same shaders.ron.
    if (files == nullptr) {
        if (auto saved = save_made_file(file, *text); !saved)
            return fmt::format("{}: {}", file.string(), kro_os::reason_of(saved.error(), file));
    } else if (auto saved = save_file(*files, file, *text); !saved) {
        return failure_text(saved.error(), file);
    }
    return std::nullopt;
}

// Turns a file name from the list into a path in the shaders folder. "materials\glow.wgsl" becomes
// "materials/glow.wgsl" first, so both spellings work. This test reads the words of the path;
// where links lead is left to inside_pack.
std::expected<fs::path, std::string> shader_file_path(const fs::path& folder, std::string_view file) {
    std::string rel(file);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const fs::path as_path(rel);
    // Parts are compared whole: "a/../b.wgsl" is refused although it would end up inside, while
    // "a..b.wgsl" is an ordinary name. A colon in second place catches drive letters, which are
    // not root names on Linux.
    bool climbs = false;
    for (const fs::path& part : as_path)
        if (part == "..") climbs = true;
    if (rel.empty() || as_path.is_absolute() || as_path.has_root_name() || rel.starts_with('/') || climbs ||
        (rel.size() > 1 && rel[1] == ':'))
        return std::unexpected(fmt::format("{}: a shader's file must lie inside the shaders folder", file));
    // A file found by pack_file gives the path as found. Otherwise the plain joined path is
    // returned, so a file that does not exist yet still has a place to be saved.
    if (auto found = kro_packs::pack_file(folder, rel)) return *found;
    return folder / as_path;
}

// Gives the bare name for a new shader, or nothing if the typed text cannot be one. The ending is
// removed as often as it occurs: "glow.wgsl.wgsl" gives "glow", and ".wgsl" alone gives nothing.
std::optional<std::string> new_shader_stem(std::string_view typed) {
    std::string_view s = kro_formats::text::ascii_trim(typed);
    while (s.ends_with(".wgsl")) s.remove_suffix(5);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!kro_formats::text::ascii_name_char(c))
            return std::nullopt;
    return std::string(s);
}

// Keeps the numbers in order and skips words that are not numbers, so "1,x,2" gives 1 and 2.
// Reading stops at eight values; a ninth is ignored.
std::vector<float> parse_params(std::string_view text) {
    std::vector<float> out;
    for (const std::string& part : split_list(text, ',')) {
        const std::optional<float> v = kro_formats::text::parse_f32_word(part);
        if (!v) continue;
        out.push_back(*v);
        if (out.size() == 8) break;
    }
    return out;
}

std::string params_text(const std::vector<float>& params) {
    std::vector<std::string> parts;
    for (float f : params) parts.push_back(short_number(static_cast<double>(f)));
    return joined(parts);
}

// Returns true only when the lists were read afresh and the editor was reset. It can be called
// repeatedly for one folder: once the lists have read, such calls return at once.
bool ShadersEditor::load(const fs::path& folder) {
    // A list that did not read is read again until it does.
    if (loaded_folder && loaded_folder->lexically_normal() == folder.lexically_normal() && !list_error) return false;
    // A folder change waits until nothing is unsaved, since the reset below would drop the text.
    if (unsaved()) return false;
    // A retry that fails again just renews the message and leaves the other fields alone. One that
    // succeeds goes on to the full load below.
    if (list_error && loaded_folder && loaded_folder->lexically_normal() == folder.lexically_normal()) {
        auto again = kro_packs::read_shaders(folder);
        if (!again) {
            list_error = again.error();
            return false;
        }
    }
    // The record is made before the lists are read, and write later passes it on to save_file.
    files.note_read(folder / "shaders.ron");
    auto read = kro_packs::read_shaders(folder);
    list_error.reset();
    if (read) {
        lists = std::move(*read);
    } else {
        // Emptied so that no entries of the earlier folder remain beside the new folder's error.
        lists = {};
        list_error = read.error();
    }
    open.reset();
    file_error.reset();
    text.clear();
    saved_text.clear();
    textures_text.clear();
    materials_text.clear();
    numbers_text.clear();
    show_interface = false;
    loaded_folder = folder;
    return true;
}

// Gives an empty string when nothing is open. The index is used without a test, so whatever
// changes the lists must keep open in step, as move and take_out do.
std::string ShadersEditor::open_file() const {
    if (!open) return {};
    return open->list == ShaderList::Material ? lists.materials[open->index].file : lists.post[open->index].file;
}

void ShadersEditor::open_entry(ShaderList list, std::size_t index) {
    const std::size_t count = list == ShaderList::Material ? lists.materials.size() : lists.post.size();
    // Unsaved text, an index past the end or no loaded folder leaves the present entry open.
    if (unsaved() || index >= count || !loaded_folder) return;
    // Set before the path is worked out, because open_file reads the name through open.
    open = OpenShader{list, index};
    file_error.reset();
    text.clear();
    auto path = shader_file_path(*loaded_folder, open_file());
    // A path that leads out of the pack becomes the file's error, and the file is then not read.
    // save refuses while file_error is set, so it is not written either.
    if (path)
        if (auto in = inside_pack(loaded_folder->parent_path(), *path); !in) path = std::unexpected(in.error());
    if (path) files.note_read(*path);
    if (!path) {
        file_error = path.error();
    } else if (auto read = kro_os::read_regular(*path, MAX_SHADER); !read) {
        file_error = read.error();
    } else if (*read) {
        text.assign((*read)->begin(), (*read)->end());
    }
    // Holds the text as last read or saved. When the read works but brings no content, both are
    // empty and there is no error, so save can write the file.
    saved_text = text;
    if (list == ShaderList::Material) {
        textures_text = joined(lists.materials[index].textures);
        materials_text = joined(lists.materials[index].materials);
    } else {
        numbers_text = params_text(lists.post[index].params);
    }
}

// With nothing open, or a file that did not read, this reports success with an empty message and
// writes nothing.
SaveOutcome ShadersEditor::save() {
    if (!open || file_error || !loaded_folder) return {true, ""};
    auto path = shader_file_path(*loaded_folder, open_file());
    if (!path) return {false, path.error()};
    if (auto saved = save_file(files, *path, text); !saved) return {false, failure_text(saved.error(), *path)};
    // Reached after a successful save only; a failed one keeps the old saved_text.
    saved_text = text;
    return {true, fmt::format("Saved {}.", path->string())};
}

// Nothing returned means nothing was tried; otherwise the outcome says whether shaders.ron was
// written.
std::optional<SaveOutcome> ShadersEditor::write() {
    if (!loaded_folder || list_error) return std::nullopt;
    if (auto err = write_shaders(*loaded_folder, lists, &files)) return SaveOutcome{false, *err};
    return SaveOutcome{true, ""};
}

// Works on material entries alone, as post entries have no textures. The list keeps the new names
// in memory even if the write fails.
std::optional<SaveOutcome> ShadersEditor::edit_textures() {
    if (!open || open->list != ShaderList::Material || list_error) return std::nullopt;
    lists.materials[open->index].textures = split_list(textures_text, ',');
    return write();
}

std::optional<SaveOutcome> ShadersEditor::edit_materials() {
    if (!open || open->list != ShaderList::Material || list_error) return std::nullopt;
    lists.materials[open->index].materials = split_list(materials_text, ',');
    return write();
}

// The post list's counterpart: the numbers go through parse_params, so at most eight are stored.
std::optional<SaveOutcome> ShadersEditor::edit_numbers() {
    if (!open || open->list != ShaderList::Post || list_error) return std::nullopt;
    lists.post[open->index].params = parse_params(numbers_text);
    return write();
}

// make depends on this test: it reads the stem and loaded_folder without checking them again.
bool ShadersEditor::can_make() const { return new_shader_stem(new_name) && !unsaved() && !list_error && loaded_folder; }

std::optional<SaveOutcome> ShadersEditor::make(ShaderList list) {
    if (!can_make()) return std::nullopt;
    const std::string stem = *new_shader_stem(new_name);
    const bool material = list == ShaderList::Material;
    const std::string sub = material ? "materials" : "post";
    std::error_code ec;
    fs::create_directories(*loaded_folder / sub, ec);
    // The list stores the path relative to the shaders folder with a forward slash: "glow" as a
    // material becomes "materials/glow.wgsl".
    const std::string rel = fmt::format("{}/{}.wgsl", sub, stem);
    const fs::path file = *loaded_folder / sub / fmt::format("{}.wgsl", stem);
    if (auto in = inside_pack(loaded_folder->parent_path(), file); !in) return SaveOutcome{false, in.error()};
    // The starter text goes only where nothing exists. A file already there, or a link, is kept
    // and simply listed.
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found)
        (void)save_made_file(file, material ? MATERIAL_STARTER : POST_STARTER);
    std::size_t index = 0;
    if (material) {
        lists.materials.push_back({rel, {}, {}});
        index = lists.materials.size() - 1;
    } else {
        lists.post.push_back({rel, {}});
        index = lists.post.size() - 1;
    }
    auto written = write();
    open.reset();
    // Works once the entry is in the list, as open_entry tests the index against the list's size.
    // The new entry is opened whatever write answered.
    open_entry(list, index);
    new_name.clear();
    return written;
}

// Moves the open entry one place, up for a negative step and down for a positive one; -3 also
// moves one place. Entries at the end they would move past stay put, and nothing is written.
std::optional<SaveOutcome> ShadersEditor::move(int step) {
    if (!open || list_error) return std::nullopt;
    const auto swap_in = [&](auto& list) -> bool {
        const std::size_t i = open->index;
        if (step < 0 && i == 0) return false;
        if (step > 0 && i + 1 >= list.size()) return false;
        const std::size_t j = step < 0 ? i - 1 : i + 1;
        std::swap(list[i], list[j]);
        // open follows the entry to its new index, so the text in the editor still belongs to the
        // file that save writes.
        open->index = j;
        return true;
    };
    const bool moved = open->list == ShaderList::Material ? swap_in(lists.materials) : swap_in(lists.post);
    if (!moved) return std::nullopt;
    return write();
}

// Takes the entry out of the list and leaves its shader file on disk.
std::optional<SaveOutcome> ShadersEditor::take_out() {
    if (!open || list_error) return std::nullopt;
    if (open->list == ShaderList::Material)
        lists.materials.erase(lists.materials.begin() + static_cast<std::ptrdiff_t>(open->index));
    else
        lists.post.erase(lists.post.begin() + static_cast<std::ptrdiff_t>(open->index));
    // After the erase the old index would name the next entry or lie past the end, so nothing
    // stays open.
    open.reset();
    file_error.reset();
    text.clear();
    saved_text.clear();
    return write();
}

}  // namespace kro_studio
