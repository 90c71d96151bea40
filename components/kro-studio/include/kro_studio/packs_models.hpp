#pragma once
// The Models, Movies and Stadiums tabs' work on a pack folder: a
// replacement model read against the game's, a game model exported at its
// slot, the model preview drawn headless into a 420 x 420 target with the
// game's renderer, and stadium.ron's writer. Window thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_packs/stadium.hpp"
#include "kro_render/lib.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

inline constexpr std::uint32_t MODEL_PREVIEW_SIDE = 420;

// "{} meshes, {} vertices, {} morph channels" and what the import noted, or
// the error text of the game's model or of the import.
std::expected<std::string, std::string> check_pack_model(const kro_assets::GameData& data, std::string_view model,
                                                         const fs::path& glb);
// Writes the game's model as a .glb at the target; the status message
// either way.
std::string export_game_model(const kro_assets::GameData& data, std::string_view model, const fs::path& target);

// The preview camera round a box at a turn in degrees.
kro_render::Camera preview_camera(const std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>>& bounds,
                                  float turn_degrees);
// model_turn to the whole degree, halves away from zero, saturating; 0 for
// a value that is no number.
std::int32_t turn_key(float turn_degrees);

struct PreviewPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};
// The model as the game draws it (the pack's file in its place when given),
// into a 420 x 420 offscreen target on the device.
std::expected<PreviewPixels, std::string> render_model_preview(const kro_render::Gpu* gpu,
                                                               const kro_assets::GameData& data,
                                                               std::string_view model,
                                                               const std::optional<fs::path>& pack_file,
                                                               float turn_degrees);
// The device for previews and shader checks when the window shares none:
// made headless on first use, once ("previews: {}" on the standard error
// when it cannot be made).
const kro_render::Gpu* preview_gpu();

// stadium.ron's text: pretty RON with the record's name, CR LF, one LF after.
std::expected<std::string, std::string> stadium_text(const kro_packs::Stadium& stadium);
// Writes stadium.ron into an existing stadium folder, old-or-new.
std::optional<std::string> write_stadium(const kro_packs::Stadium& stadium, const fs::path& folder);
// A stadium folder's scenery files: its ".glb" entries (case ignored), in
// name order.
std::vector<std::string> stadium_scenery(const fs::path& folder);

}  // namespace kro_studio
