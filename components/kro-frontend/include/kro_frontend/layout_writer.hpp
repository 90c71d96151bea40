#pragma once
// The studio's side of the screen layouts: the text of a layer file and the
// writer that puts one layer's edits into the screens folder of the pack
// being edited, leaving out what the packs under it already give.
//
// A layer file as written (LF line ends, four-space indent, one final LF):
//
//     (
//         layer: "Main Menu",
//         hash: 587089628,
//         objects: [
//             (
//                 id: 17,
//                 offset: (12.0, -3.5),
//                 pin_x: At(0.25),
//             ),
//         ],
//     )

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kro_frontend/layout.hpp"

namespace kro_packs {
struct ActivePacks;
}

namespace kro_frontend {

// A failed write of the studio's layout or crops files: the system's reason,
// or one of the texts below.
struct WriteError {
    std::string text;
    std::string to_string() const { return text; }
};

inline constexpr std::string_view NO_PACK_TEXT =
    "no pack is on to save into: turn one on, or make one, in the Packs mode";

// The object change changes nothing (the note does not count).
bool is_default(const ObjectLayout& object);
// Drops the objects that change nothing, then orders them by id (stable).
void normalise(LayerLayout& layer);
// The first object change with the id.
ObjectLayout* object_mut(LayerLayout& layer, std::uint32_t id);
// The first object change with the id, appended with only its id set when missing.
ObjectLayout& object_mut_or_insert(LayerLayout& layer, std::uint32_t id);
// The key under which layers and objects are found by name.
std::uint32_t name_hash_string(std::string_view text);
// At least four bytes ending in ".png", ASCII case ignored.
bool is_png_name(std::string_view name);

// The layer name with every character other than an ASCII letter, digit or
// "-" as one "_"; "layer" for an empty name.
std::string layout_file_stem(std::string_view layer);
// The whole text of the layer's file.
std::string layout_ron_text(const LayerLayout& layer);

// The screens folder of the pack being edited: KRO_SCREEN_PACK when set,
// else the first active pack's "screens" folder that exists, else the first
// active pack's folder joined with "screens"; none when no pack is on.
std::optional<std::filesystem::path> screen_pack_dir(const kro_packs::ActivePacks& packs);

// Writes the layer's file in the store's main folder with what its base does
// not give (removes the file when nothing is left) and keeps the store's
// record and merged layers in step. The path written or removed; none when
// there was no file to remove. A layer whose name gives the file name of
// another layer's file goes to "{stem}_{hash:08x}.ron". A change of the
// packs under this one that the edits drop (a layout file cannot take it
// back) fails before anything is written.
std::expected<std::optional<std::filesystem::path>, WriteError> write_layer_layout(Layouts& store,
                                                                                   const LayerLayout& edits);

}  // namespace kro_frontend

template <>
struct fmt::formatter<kro_frontend::WriteError> : fmt::formatter<std::string> {
    auto format(const kro_frontend::WriteError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
