#pragma once
// The screens editor's layout edits as data: the pruned copy that saves and
// comparisons use, the crops' equality, uses and renaming, the labels of
// front-end objects and the rows of the changes list. No state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro_frontend/crops.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_studio/helpers.hpp"

namespace kro_studio {

// Every layer normalised (changes-nothing objects dropped, the rest by id);
// layers left with no object and no add are dropped.
LayoutEdits pruned(const LayoutEdits& edits);
// Puts the layout under the hash; the one it replaces, if any.
std::optional<kro_frontend::LayerLayout> layout_insert(LayoutEdits& edits, std::uint32_t hash,
                                                       kro_frontend::LayerLayout layout);
// Drops every object change with the id, keeping the order of the rest.
void remove_object_layouts(std::vector<kro_frontend::ObjectLayout>& objects, std::uint32_t id);
// Drops every added sprite whose name hashes to the id, keeping the order
// of the rest.
void remove_added_sprites(std::vector<kro_frontend::AddLayout>& adds, std::uint32_t id);
// The layer's added sprite whose name hashes to the id, if any.
const kro_frontend::AddLayout* added_sprite(const LayoutEdits& edits, std::uint32_t layer, std::uint32_t id);

// Same names in order, same textures, outside flags and points (as floats).
bool crops_eq(const kro_frontend::Crops& a, const kro_frontend::Crops& b);
// Object changes and added sprites whose picture is the crop's reference.
std::size_t crop_use_count(const LayoutEdits& edits, std::string_view name);
// Moves the crop to the new name and points the references to it there;
// nothing when the old name is no crop.
void rename_crop(kro_frontend::Crops& crops, LayoutEdits& edits, const std::string& old_name,
                 const std::string& new_name);

// The word of a front-end object kind ("Sprite"); "Null" past the table.
std::string_view object_kind_word(std::uint8_t kind);
// "Sprite logo", "Text \"PLAY\"", "Menu 0000002a": the object's display
// name, else its picture's stem (sprites, animations), else its text
// (texts), else its id.
std::string object_label(const kro_plix::FrontEnd& front_end, const std::unordered_map<std::uint32_t, std::string>& names,
                         const std::unordered_map<std::size_t, std::string>& sprite_names, std::size_t object);
// "res:000000ff:00000000".
std::string resource_ref_text(std::uint32_t first, std::uint32_t second);

// The changes list's words for one object change: "hidden", or its moves,
// text, picture, scale and pins joined by ", ".
std::string describe_change(const kro_frontend::ObjectLayout& object);
struct ChangeRow {
    enum class Kind : std::uint8_t { Layer, Add, Object };
    Kind kind = Kind::Layer;
    std::uint32_t layer = 0;  // name hash
    std::uint32_t id = 0;     // the object's id (an add: the hash of its name)
    std::string text;
};
// The changes list's rows: each layer by its name, then its adds
// ("  + name (stem)") and its changes ("  title: words") in their order,
// each row one printed line (the names are a layout file's).
std::vector<ChangeRow> change_rows(const LayoutEdits& edits);

}  // namespace kro_studio
