#pragma once
// Front-end frames to PNG files: render_fe_png draws one front-end frame on
// a headless GPU through a fresh host and writes it with save_png. Main
// thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_game/base/png.hpp"
#include "kro_game/frontend/fe_host.hpp"
#include "kro_plix/draw.hpp"
#include "kro_plix/frontend.hpp"

namespace kro_game {

// The script machine's scene switches and lights as the host reads them.
FeScene fe_scene(const kro_plix::FrontEnd& fe);
// MatchType (0 when missing) and whether the global 0x8817337D is set and
// not zero.
FlagContext fe_flag_context(const kro_plix::FrontEnd& fe, const kro_plix::Vm& vm);

// "{} sprites, {} text runs, {} models, {} puppets, {} particles".
std::string frame_counts_line(const kro_plix::ScreenFrame& frame);
// The camera's View in its multi-line debug form, one field a line.
std::string view_debug_text(const kro_plix::CameraView& words);

struct FePicture {
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    std::filesystem::path out;
    double seconds = 2.0;
    FlagContext flag_context{0, false};
    bool remastered = true;
    // The device that draws it, when the command opened one already.
    std::shared_ptr<kro_render::Gpu> gpu;
};

// Prints the counts (and the camera) line, draws the frame headless, saves
// it and prints "wrote {} ({} quads)"; a GPU, readback or file failure ends
// the program. The quads drawn.
std::size_t render_fe_png(const kro_plix::ScreenFrame& frame, const kro_plix::FrontEnd& fe,
                          kro_frontend::Disc& disc, const kro_assets::GameData& data, const FePicture& picture);

}  // namespace kro_game
