#pragma once
// Account pictures in the window: a decoded picture uploaded as a texture
// of the window (once per name and pixels, kept by the App), and the round
// picture with its ring that the profile page and the Play page draw.
// Window thread only.

#include <imgui.h>

#include "kro_launcher/window/app.hpp"
#include "kro_style/context.hpp"

namespace kro_launcher {

// The window's texture of `picture`, uploaded when its name is new or its
// pixels changed; none without an uploader or for an empty picture.
const kro_style::Texture* shown_picture(App& app, kro_style::Context& look, const Texture& picture);

// A disc of diameter d around centre: the picture over the whole square
// with its corners rounded by half the side, or without one a dark disc
// with the profile icon tinted gold; a bronze ring 1.5 wide last.
void profile_avatar(kro_style::Painter p, const kro_style::Art& art, const kro_style::Texture* picture, ImVec2 centre,
                    float d);

}  // namespace kro_launcher
