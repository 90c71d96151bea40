#pragma once
// The window sides of the live front end: an SDL window with its GPU surface,
// or an offscreen virtual surface (timed captures without a display), each
// with the front end's render host; and the loops that drive a LiveApp.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/frontend/live.hpp"

namespace kro_game::live {

// What the render host is given besides the game data.
struct HostSetup {
    std::optional<kro_assets::TextureList> replacements;
    Bc7Cache bc7;
    bool remastered = true;
};

// A timed capture (--time with --out) draws into the virtual surface.
bool wants_virtual_surface(const LiveOptions& options);

std::unique_ptr<LiveView> open_virtual_surface(const kro_assets::GameData& data, std::uint32_t width,
                                               std::uint32_t height, const HostSetup& setup);

// Redraws on the virtual surface, one tick a frame on a fixed clock, until
// the app quits.
void run_virtual(LiveApp& app, const HostSetup& setup);
// The SDL event loop; the window is made on its first resumed event.
void run_window(LiveApp& app, const HostSetup& setup);

}  // namespace kro_game::live

namespace kro_game {
// The frontend subcommand: runs until the window closes or --time passes.
void frontend_command(const Args& args, const kro_assets::GameData& data);
}  // namespace kro_game
