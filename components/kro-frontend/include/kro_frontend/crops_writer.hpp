#pragma once
// The studio's side of the crops: the text of crops.ron and the writers that
// put the pack's crops into its screens folder.
//
//     {
//         "left": (
//             texture: "frontend/menus/panel.fsh",
//             points: [
//                 (0.0, 0.0),
//                 (64.0, 0.0),
//                 (0.0, 32.5),
//             ],
//             outside: true,
//         ),
//     }

#include <expected>
#include <filesystem>

#include "kro_frontend/crops.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_frontend/layout_writer.hpp"

namespace kro_frontend {

// The whole text of crops.ron for a set that is not empty.
std::string crops_ron_text(const Crops& crops);
// Writes folder/crops.ron (the folder made when missing), or removes it for
// an empty set; the file's path either way.
std::expected<std::filesystem::path, WriteError> write_crops_file(const std::filesystem::path& folder,
                                                                 const Crops& crops);
// Writes into the store's main folder the crops that its extras do not give
// in exactly that form, then has the store read the crops again.
std::expected<std::filesystem::path, WriteError> save_crops_into_pack(Layouts& store, const Crops& crops);

}  // namespace kro_frontend
